// What registers the program with the desktop: the files written for the Linux desktops and
// the file managers, and the App Paths value written on Windows. No Qt: the texts, the bytes
// and the registry writer are built and checked on every platform, Windows included. Texts
// and paths are UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// How the repair of the desktop integration ended; the settings dialog turns it into its message.
enum class RepairResult {
    Repaired,
    KeyNotCreated,    // Windows: the App Paths key can be neither opened nor created
    ValueNotWritten,  // Windows: the "path" value cannot be written (or the path is too long for it)
    FileNotWritten,   // Linux: a desktop entry, menu or script file cannot be written
};

// The per-user data folder: $XDG_DATA_HOME when it holds an absolute path, otherwise
// ~/.local/share (an empty or relative value is to be ignored).
std::string DataHomeFolder(const std::string& xdgDataHome, const std::string& home);

// The program as the command of an Exec line, in the form desktop entries, Dolphin's service
// menus and Nemo's actions all parse: double-quoted (so blanks work), with '"', '`', '$' and
// '\' escaped inside the quotes, '%' doubled, then escaped once more as a key-file string.
std::string DesktopExecProgram(const std::string& program);

// One word for a POSIX shell, single-quoted.
std::string ShellQuoted(const std::string& text);

struct IntegrationFile {
    std::string path;
    std::string content;
    bool executable = false;  // the file manager runs or trusts it only with its run bits
};

// The menu entries under `dataHome` that start `program` with the chosen file or folder:
// the desktop entry, a Dolphin service menu, a Nautilus script and a Nemo action.
std::vector<IntegrationFile> IntegrationFiles(const std::string& dataHome, const std::string& program);

// Windows: the key under HKEY_LOCAL_MACHINE and the value the context-menu extension reads.
inline constexpr const char* kAppPathsKey = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Velumark32";
inline constexpr const char* kAppPathsValueName = "path";
// The value's data is built in a buffer of this size: the path and the two zero bytes that
// end a multi-string, so a path may have at most 254 bytes.
inline constexpr std::size_t kAppPathBufferSize = 256;

// The REG_MULTI_SZ data of the value: the path's bytes followed by two zero bytes, its
// length counting both. False, with `data` empty, for a path longer than 254 bytes.
bool AppPathValueData(const std::string& programPath, std::string& data);

#ifdef _WIN32
// Writes `programPath` (in the bytes the extension reads: GBK) as the App Paths value, opening
// the key or else creating it; the key's other values stay as they are. Repaired,
// KeyNotCreated or ValueNotWritten.
RepairResult WriteAppPathValue(const std::string& programPath);
#endif
