#include "shellintegration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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

QByteArray DesktopEntry(const QString& exec) {
    return QStringLiteral(
               "[Desktop Entry]\n"
               "Type=Application\n"
               "Version=1.0\n"
               "Name=Velumark\n"
               "GenericName=文件注释\n"
               "Comment=为文件和文件夹添加注释\n"
               "Exec=%1 %f\n"
               "Terminal=false\n"
               "Categories=Utility;\n")
        .arg(exec)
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
               "Exec=%2 %f\n")
        .arg(kMenuText, exec)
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
               "Selection=s\n"
               "Extensions=any;\n"
               "Quote=double\n")
        .arg(kMenuText, exec)
        .toUtf8();
}

}  // namespace

QString DataHomeFolder(const QString& xdgDataHome, const QString& home) {
    if (!xdgDataHome.isEmpty() && QDir::isAbsolutePath(xdgDataHome)) return QDir::cleanPath(xdgDataHome);
    return QDir::cleanPath(home + QStringLiteral("/.local/share"));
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

std::vector<IntegrationFile> IntegrationFiles(const QString& dataHome, const QString& program) {
    const QString exec = DesktopExecProgram(program);
    return {
        {dataHome + QStringLiteral("/applications/velumark.desktop"), DesktopEntry(exec), false},
        // Dolphin ignores a service menu of the user's own folder unless it may be run.
        {dataHome + QStringLiteral("/kio/servicemenus/velumark.desktop"), DolphinServiceMenu(exec), true},
        {dataHome + QStringLiteral("/nautilus/scripts/") + kMenuText, NautilusScript(program), true},
        {dataHome + QStringLiteral("/nemo/actions/velumark.nemo_action"), NemoAction(exec), false},
    };
}

bool WriteIntegrationFiles(const std::vector<IntegrationFile>& files, QString& failedFile) {
    for (const IntegrationFile& file : files) {
        failedFile = file.path;
        if (!QDir().mkpath(QFileInfo(file.path).absolutePath())) return false;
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
