#include "shellintegration.h"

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

// The absolute POSIX path without empty, "." and ".." steps and without a trailing "/".
std::string CleanPosixPath(const std::string& path) {
    std::vector<std::string> steps;
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string step = path.substr(start, end - start);
        if (step == "..") {
            if (!steps.empty()) steps.pop_back();
        } else if (!step.empty() && step != ".") {
            steps.push_back(step);
        }
        start = end + 1;
    }
    std::string out;
    for (const std::string& step : steps) out += "/" + step;
    return out.empty() ? "/" : out;
}

const std::string kMenuText = "Velumark注释";

std::string DesktopEntry(const std::string& exec) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Version=1.0\n"
           "Name=Velumark\n"
           "GenericName=文件注释\n"
           "Comment=为文件和文件夹添加注释\n"
           "Exec=" + exec + " %f\n"
           "Terminal=false\n"
           "Categories=Utility;\n";
}

std::string DolphinServiceMenu(const std::string& exec) {
    // all/all offers the entry on files and folders alike; TopLevel keeps it out of the
    // "Actions" submenu, where the Windows context menu would not hide it either.
    return "[Desktop Entry]\n"
           "Type=Service\n"
           "MimeType=all/all;\n"
           "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
           "X-KDE-Priority=TopLevel\n"
           "Actions=annotate;\n"
           "\n"
           "[Desktop Action annotate]\n"
           "Name=" + kMenuText + "\n"
           "Exec=" + exec + " %f\n";
}

std::string NautilusScript(const std::string& program) {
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
           "exec " + ShellQuoted(program) + " \"$chosen\"\n";
}

std::string NemoAction(const std::string& exec) {
    // Quote=double keeps a chosen path with blanks in one argument.
    return "[Nemo Action]\n"
           "Name=" + kMenuText + "\n"
           "Comment=用Velumark为所选文件或文件夹添加注释\n"
           "Exec=" + exec + " %F\n"
           "Selection=s\n"
           "Extensions=any;\n"
           "Quote=double\n";
}

}  // namespace

std::string DataHomeFolder(const std::string& xdgDataHome, const std::string& home) {
    if (!xdgDataHome.empty() && xdgDataHome[0] == '/') return CleanPosixPath(xdgDataHome);
    return CleanPosixPath(home + "/.local/share");
}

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

std::vector<IntegrationFile> IntegrationFiles(const std::string& dataHome, const std::string& program) {
    const std::string exec = DesktopExecProgram(program);
    return {
        {dataHome + "/applications/velumark.desktop", DesktopEntry(exec), false},
        // Dolphin ignores a service menu of the user's own folder unless it may be run.
        {dataHome + "/kio/servicemenus/velumark.desktop", DolphinServiceMenu(exec), true},
        {dataHome + "/nautilus/scripts/" + kMenuText, NautilusScript(program), true},
        {dataHome + "/nemo/actions/velumark.nemo_action", NemoAction(exec), false},
    };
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
