// What registers the program with the desktop, without Qt, so that it is built and checked on
// every platform, Windows included: the texts of the Linux menu entries and the Windows App Paths
// value with its writer. Texts are UTF-8. shellintegration.h puts the files together and writes them.
#pragma once

#include <cstddef>
#include <string>

// How the repair of the desktop integration ended; the settings dialog turns it into its message.
enum class RepairResult {
    Repaired,
    KeyNotCreated,    // Windows: the App Paths key can be neither opened nor created
    ValueNotWritten,  // Windows: the "path" value cannot be written (or the path is too long for it)
    FileNotWritten,   // Linux: a desktop entry, menu or script file cannot be written
};

// The program as the command of an Exec line, in the form desktop entries, Dolphin's service
// menus and Nemo's actions all parse: double-quoted (so blanks work), with '"', '`', '$' and
// '\' escaped inside the quotes, '%' doubled, then escaped once more as a key-file string.
std::string DesktopExecProgram(const std::string& program);

// One word for a POSIX shell, single-quoted.
std::string ShellQuoted(const std::string& text);

// The name of the file-manager menu entries: Chinese unless the desktop's language is English, as
// the window chooses.
inline constexpr const char* kMenuText = "Velumark注释";
inline constexpr const char* kMenuTextEnglish = "Velumark Notes";
// The icon's name in the icon theme; the installation and the repair both put it there.
inline constexpr const char* kIconName = "velumark";

// The texts of the files that start the program for a chosen file or folder. `exec` is the
// command as an Exec line takes it (DesktopExecProgram, or a bare name found on the search path);
// the Nautilus script takes the program's own path.
std::string DesktopEntryText(const std::string& exec);
std::string DolphinServiceMenuText(const std::string& exec);
std::string NautilusScriptText(const std::string& program);
std::string NemoActionText(const std::string& exec);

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
