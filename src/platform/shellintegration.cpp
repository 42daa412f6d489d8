#include "shellintegration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cstdio>

#include "paths.h"

namespace {

// Key-file string escaping; it is undone before the Exec line's quoting is read.
QString KeyFileEscaped(const QString& text) {
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
            case '\\':
                out += QLatin1String("\\\\");
                break;
            case '\n':
                out += QLatin1String("\\n");
                break;
            case '\t':
                out += QLatin1String("\\t");
                break;
            case '\r':
                out += QLatin1String("\\r");
                break;
            default:
                out += c;
        }
    }
    return out;
}

const QString kMenuText = QStringLiteral("Velumark注释");

// The icon's name in the icon theme; the installation and the repair both put it there.
const QString kIconName = QStringLiteral("velumark");

QByteArray DesktopEntry(const QString& exec) {
    return QStringLiteral(
               "[Desktop Entry]\n"
               "Type=Application\n"
               "Version=1.0\n"
               "Name=Velumark\n"
               "Name[zh_CN]=Velumark文件注释\n"
               "GenericName=File Notes\n"
               "GenericName[zh_CN]=文件注释\n"
               "Comment=Attach notes to files and folders\n"
               "Comment[zh_CN]=为文件和文件夹添加注释\n"
               "Keywords=notes;annotate;files;folders;\n"
               "Keywords[zh_CN]=注释;笔记;文件;文件夹;\n"
               "Exec=%1 %f\n"
               "Icon=%2\n"
               "Terminal=false\n"
               "Categories=Utility;\n")
        .arg(exec, kIconName)
        .toUtf8();
}

QByteArray DolphinServiceMenu(const QString& exec) {
    // all/all offers the entry on files and folders alike; TopLevel keeps it out of the
    // "Actions" submenu, where the Windows context menu would not hide it either.
    return QStringLiteral(
               "[Desktop Entry]\n"
               "Type=Service\n"
               "MimeType=all/all;\n"
               "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
               "X-KDE-Priority=TopLevel\n"
               "Actions=annotate;\n"
               "\n"
               "[Desktop Action annotate]\n"
               "Name=%1\n"
               "Icon=%3\n"
               "Exec=%2 %f\n")
        .arg(kMenuText, exec, kIconName)
        .toUtf8();
}

QByteArray NautilusScript(const QString& program) {
    // Nautilus passes the selected names as arguments and runs the script in the shown folder;
    // a relative name is made absolute there, since the program keys its notes by full path.
    return QStringLiteral(
               "#!/bin/sh\n"
               "# Starts Velumark for the chosen file or folder.\n"
               "[ \"$#\" -gt 0 ] || exit 0\n"
               "case \"$1\" in\n"
               "    /*) chosen=$1 ;;\n"
               "    *) case \"$PWD\" in\n"
               "           */) chosen=$PWD$1 ;;\n"
               "           *) chosen=$PWD/$1 ;;\n"
               "       esac ;;\n"
               "esac\n"
               "exec %1 \"$chosen\"\n")
        .arg(ShellQuoted(program))
        .toUtf8();
}

QByteArray NemoAction(const QString& exec) {
    // Quote=double keeps a chosen path with blanks in one argument.
    return QStringLiteral(
               "[Nemo Action]\n"
               "Name=%1\n"
               "Comment=用Velumark为所选文件或文件夹添加注释\n"
               "Exec=%2 %F\n"
               "Icon-Name=%3\n"
               "Selection=s\n"
               "Extensions=any;\n"
               "Quote=double\n")
        .arg(kMenuText, exec, kIconName)
        .toUtf8();
}

}  // namespace

QString DataHomeFolder(const QString& xdgDataHome, const QString& home) {
    return QDir::cleanPath(
        QString::fromStdString(UserDataHome(xdgDataHome.toStdString(), QDir::cleanPath(home).toStdString())));
}

QString DesktopExecProgram(const QString& program) {
    QString quoted = QStringLiteral("\"");
    for (const QChar c : program) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    quoted.replace(QLatin1String("%"), QLatin1String("%%"));
    return KeyFileEscaped(quoted);
}

QString ShellQuoted(const QString& text) {
    QString out = text;
    out.replace(QLatin1String("'"), QLatin1String("'\\''"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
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
    const QString exec = DesktopExecProgram(started);
    files.push_back({dataHome + QStringLiteral("/icons/hicolor/64x64/apps/") + kIconName + QStringLiteral(".png"), icon,
                     false});
    files.push_back({dataHome + QStringLiteral("/applications/velumark.desktop"), DesktopEntry(exec), false});
    // Dolphin ignores a service menu of the user's own folder unless it may be run.
    files.push_back({dataHome + QStringLiteral("/kio/servicemenus/velumark.desktop"), DolphinServiceMenu(exec), true});
    files.push_back({dataHome + QStringLiteral("/nautilus/scripts/") + kMenuText, NautilusScript(program), true});
    files.push_back({dataHome + QStringLiteral("/nemo/actions/velumark.nemo_action"), NemoAction(exec), false});
    return files;
}

std::vector<IntegrationFile> InstalledMenuFiles(const QString& shareFolder, const QString& command) {
    return {
        {shareFolder + QStringLiteral("/applications/velumark.desktop"), DesktopEntry(command), false},
        {shareFolder + QStringLiteral("/kio/servicemenus/velumark.desktop"), DolphinServiceMenu(command), false},
        {shareFolder + QStringLiteral("/nemo/actions/velumark.nemo_action"), NemoAction(command), false},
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

bool AppPathValueData(const std::string& programPath, std::string& data) {
    data.clear();
    if (programPath.size() > kAppPathBufferSize - 2) return false;
    data = programPath;
    data.push_back('\0');
    data.push_back('\0');
    return true;
}
