#include "shellintegration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cstdio>

#include "paths.h"

namespace {

QByteArray Bytes(const std::string& text) { return QByteArray::fromStdString(text); }

}  // namespace

QString DataHomeFolder(const QString& xdgDataHome, const QString& home) {
    return QDir::cleanPath(
        QString::fromStdString(UserDataHome(xdgDataHome.toStdString(), QDir::cleanPath(home).toStdString())));
}

QString LauncherLink(const QString& dataHome) { return dataHome + QStringLiteral("/velumark/bin/velumark"); }

std::vector<IntegrationFile> IntegrationFiles(const QString& dataHome, const QString& program, const QByteArray& icon) {
    std::vector<IntegrationFile> files;
    // GLib looks for the Exec line's program before it expands "%%", so a program whose path holds
    // "%" is not found there. The entries then start it through a link of a plain name.
    QString started = program;
    if (program.contains(QLatin1Char('%'))) {
        started = LauncherLink(dataHome);
        IntegrationFile link{started, {}, false};
        link.linkTarget = program;
        files.push_back(link);
    }
    const std::string exec = DesktopExecProgram(started.toStdString());
    files.push_back({dataHome + QStringLiteral("/icons/hicolor/64x64/apps/") + QLatin1String(kIconName) +
                         QStringLiteral(".png"),
                     icon, false});
    files.push_back({dataHome + QStringLiteral("/applications/velumark.desktop"), Bytes(DesktopEntryText(exec)), false});
    // Dolphin ignores a service menu of the user's own folder unless it may be run.
    files.push_back(
        {dataHome + QStringLiteral("/kio/servicemenus/velumark.desktop"), Bytes(DolphinServiceMenuText(exec)), true});
    files.push_back({dataHome + QStringLiteral("/nautilus/scripts/") + QString::fromUtf8(kMenuText),
                     Bytes(NautilusScriptText(program.toStdString())), true});
    files.push_back(
        {dataHome + QStringLiteral("/nemo/actions/velumark.nemo_action"), Bytes(NemoActionText(exec)), false});
    return files;
}

std::vector<IntegrationFile> InstalledMenuFiles(const QString& shareFolder, const QString& command) {
    const std::string exec = command.toStdString();
    return {
        {shareFolder + QStringLiteral("/applications/velumark.desktop"), Bytes(DesktopEntryText(exec)), false},
        {shareFolder + QStringLiteral("/kio/servicemenus/velumark.desktop"), Bytes(DolphinServiceMenuText(exec)), false},
        {shareFolder + QStringLiteral("/nemo/actions/velumark.nemo_action"), Bytes(NemoActionText(exec)), false},
    };
}

bool WriteIntegrationFiles(const std::vector<IntegrationFile>& files, QString& failedFile) {
    for (const IntegrationFile& file : files) {
        failedFile = file.path;
        if (!QDir().mkpath(QFileInfo(file.path).absolutePath())) return false;
        if (!file.linkTarget.isEmpty()) {
            // Made beside and renamed over the old link, so the link is never missing.
            const QString partial = file.path + QStringLiteral(".new");
            QFile::remove(partial);
            if (!QFile::link(file.linkTarget, partial)) return false;
            if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(file.path).constData()) != 0) {
                QFile::remove(partial);
                return false;
            }
            continue;
        }
        // A file replaced whole: a menu entry that was there before is never left half written.
        QSaveFile out(file.path);
        if (!out.open(QIODevice::WriteOnly)) return false;
        if (out.write(file.content) != file.content.size()) {
            out.cancelWriting();
            return false;
        }
        if (!out.commit()) return false;
        if (file.executable) {
            const auto runnable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser |
                                  QFile::WriteUser | QFile::ExeUser | QFile::ReadGroup | QFile::ExeGroup |
                                  QFile::ReadOther | QFile::ExeOther;
            if (!QFile::setPermissions(file.path, runnable)) return false;
        }
    }
    failedFile.clear();
    return true;
}
