#include "registration.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Key-file string escaping; it is undone before the Exec line's quoting is read.
std::string KeyFileEscaped(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (const char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

std::string DesktopExecProgram(const std::string& program) {
    // Byte by byte: every character escaped here is ASCII, and no byte of a longer UTF-8
    // character is.
    std::string quoted = "\"";
    for (const char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
        if (c == '%') quoted += '%';
    }
    quoted += '"';
    return KeyFileEscaped(quoted);
}

std::string ShellQuoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// The texts are put together piece by piece: a program path is never searched for placeholders.
std::string DesktopEntryText(const std::string& exec) {
    return std::string(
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
               "Exec=") +
           exec + " %f\n" + "Icon=" + kIconName + "\n" +
           "Terminal=false\n"
           "Categories=Utility;\n";
}

std::string DolphinServiceMenuText(const std::string& exec) {
    // all/all offers the entry on files and folders alike; TopLevel keeps it out of the
    // "Actions" submenu, where the Windows context menu would not hide it either.
    return std::string(
               "[Desktop Entry]\n"
               "Type=Service\n"
               "MimeType=all/all;\n"
               "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
               "X-KDE-Priority=TopLevel\n"
               "Actions=annotate;\n"
               "\n"
               "[Desktop Action annotate]\n"
               "Name=") +
           kMenuText + "\n" + "Icon=" + kIconName + "\n" + "Exec=" + exec + " %f\n" + "Name[en]=" + kMenuTextEnglish +
           "\n";
}

std::string NautilusScriptText(const std::string& program) {
    // Nautilus passes the selected names as arguments and runs the script in the shown folder;
    // a relative name is made absolute there, since the program keys its notes by full path.
    return "#!/bin/sh\n"
           "# Starts Velumark for the chosen file or folder.\n"
           "[ \"$#\" -gt 0 ] || exit 0\n"
           "case \"$1\" in\n"
           "    /*) chosen=$1 ;;\n"
           "    *) case \"$PWD\" in\n"
           "           */) chosen=$PWD$1 ;;\n"
           "           *) chosen=$PWD/$1 ;;\n"
           "       esac ;;\n"
           "esac\n"
           "exec " +
           ShellQuoted(program) + " \"$chosen\"\n";
}

std::string NemoActionText(const std::string& exec) {
    // Quote=double keeps a chosen path with blanks in one argument.
    return std::string("[Nemo Action]\nName=") + kMenuText + "\n" +
           "Comment=用Velumark为所选文件或文件夹添加注释\n"
           "Name[en]=" +
           kMenuTextEnglish +
           "\n"
           "Comment[en]=Add notes to the chosen file or folder with Velumark\n"
           "Exec=" +
           exec + " %F\n" + "Icon-Name=" + kIconName + "\n" +
           "Selection=s\n"
           "Extensions=any;\n"
           "Quote=double\n";
}

bool AppPathValueData(const std::string& programPath, std::string& data) {
    data.clear();
    if (programPath.size() > kAppPathBufferSize - 2) return false;
    data = programPath;
    data.push_back('\0');
    data.push_back('\0');
    return true;
}

#ifdef _WIN32
RepairResult WriteAppPathValue(const std::string& programPath) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kAppPathsKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS &&
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, kAppPathsKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return RepairResult::KeyNotCreated;
    std::string data;
    const bool written =
        AppPathValueData(programPath, data) &&
        RegSetValueExA(key, kAppPathsValueName, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(data.data()),
                       static_cast<DWORD>(data.size())) == ERROR_SUCCESS;
    RegCloseKey(key);
    return written ? RepairResult::Repaired : RepairResult::ValueNotWritten;
}
#endif
