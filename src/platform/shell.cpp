#include "shell.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "codepage.h"
#include "paths.h"
#endif

namespace {
std::unique_ptr<Shell>& current() {
    static std::unique_ptr<Shell> s = std::make_unique<QtShell>();
    return s;
}
}  // namespace

Shell& shell() { return *current(); }

std::unique_ptr<Shell> installShell(std::unique_ptr<Shell> s) {
    std::swap(current(), s);
    return s;
}

bool QtShell::Open(const QString& pathOrAddress) {
    if (pathOrAddress.isEmpty()) return false;
    const QUrl url(pathOrAddress);
    // Addresses with a scheme (http:, mailto:) open as they are; everything else is a local path.
    const bool isAddress = url.isValid() && url.scheme().size() > 1 && !QFileInfo::exists(pathOrAddress);
    return QDesktopServices::openUrl(isAddress ? url : QUrl::fromLocalFile(pathOrAddress));
}

bool QtShell::IsExistingFolder(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

QString QtShell::ProgramFile() {
    const QString file = QCoreApplication::applicationFilePath();
    return file;
}

#ifdef _WIN32
RepairResult QtShell::RepairIntegration(QString& failedFile) {
    failedFile.clear();
    // The extension reads the value with the system's ANSI calls, so the path goes in GBK.
    const RepairResult written =
        WriteAppPathValue(ConvertCodePage(MakeProgramPath("./Velumark.exe"), CP_UTF8_PAGE, CP_GBK));
    if (written != RepairResult::Repaired) return written;
    const std::string folder = ConvertCodePage(MakeProgramPath("./"), CP_UTF8_PAGE, CP_GBK);
    // Neither waited for nor checked: the tool shows its own messages.
    ShellExecuteA(nullptr, nullptr, "C:\\Windows\\system32\\regsvr32.exe", "VelumarkExt.DLL", folder.c_str(), SW_HIDE);
    return RepairResult::Repaired;
}
#else
namespace {

// Writes the files in order, each whole or not at all, creating their folders. Stops at the
// first one that cannot be written and names it in `failedFile`.
bool WriteIntegrationFiles(const std::vector<IntegrationFile>& files, QString& failedFile) {
    for (const IntegrationFile& file : files) {
        failedFile = fromStore(file.path);
        if (!QDir().mkpath(QFileInfo(failedFile).absolutePath())) return false;
        // A file replaced whole: a menu entry that was there before is never left half written.
        QSaveFile out(failedFile);
        if (!out.open(QIODevice::WriteOnly)) return false;
        const QByteArray content = QByteArray::fromStdString(file.content);
        if (out.write(content) != content.size()) {
            out.cancelWriting();
            return false;
        }
        if (!out.commit()) return false;
        if (file.executable) {
            const auto runnable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser |
                                  QFile::WriteUser | QFile::ExeUser | QFile::ReadGroup | QFile::ExeGroup |
                                  QFile::ReadOther | QFile::ExeOther;
            if (!QFile::setPermissions(failedFile, runnable)) return false;
        }
    }
    failedFile.clear();
    return true;
}

}  // namespace

RepairResult QtShell::RepairIntegration(QString& failedFile) {
    const std::string dataHome =
        DataHomeFolder(toStore(qEnvironmentVariable("XDG_DATA_HOME")), toStore(QDir::homePath()));
    const bool written = WriteIntegrationFiles(IntegrationFiles(dataHome, toStore(ProgramFile())), failedFile);
    return written ? RepairResult::Repaired : RepairResult::FileNotWritten;
}
#endif
