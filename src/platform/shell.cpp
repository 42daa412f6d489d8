#include "shell.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include "shellintegration.h"

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "codepage.h"
#include "paths.h"
#endif

// The icon lives in a static library: its resources must be registered by hand.
static void InitIconResource() { Q_INIT_RESOURCE(velumark); }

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

QUrl LocalFileUrl(const std::string& path) {
#ifdef _WIN32
    return QUrl::fromLocalFile(fromStore(path));
#else
    return QUrl::fromEncoded("file://" + pathBytes(path).toPercentEncoding("/"), QUrl::StrictMode);
#endif
}

bool QtShell::OpenPath(const std::string& path) {
    if (path.empty()) return false;
    return QDesktopServices::openUrl(LocalFileUrl(path));
}

QByteArray ProgramIcon() {
    InitIconResource();
    QFile file(QStringLiteral(":/velumark.png"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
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
RepairResult QtShell::RepairIntegration(QString& failedFile) {
    const QString dataHome = DataHomeFolder(qEnvironmentVariable("XDG_DATA_HOME"), QDir::homePath());
    const bool written = WriteIntegrationFiles(IntegrationFiles(dataHome, ProgramFile(), ProgramIcon()), failedFile);
    return written ? RepairResult::Repaired : RepairResult::FileNotWritten;
}
#endif
