// What registers the program with the desktop: the files written for the Linux desktops and
// the file managers, and the App Paths value written on Windows. Pure functions apart from
// WriteIntegrationFiles, so the texts and bytes are checked on every platform.
#pragma once

#include <QByteArray>
#include <QString>
#include <string>
#include <vector>

// The per-user data folder: $XDG_DATA_HOME when it holds an absolute path, otherwise
// ~/.local/share (an empty or relative value is to be ignored).
QString DataHomeFolder(const QString& xdgDataHome, const QString& home);

// The program as the command of an Exec line, in the form desktop entries, Dolphin's service
// menus and Nemo's actions all parse: double-quoted (so blanks work), with '"', '`', '$' and
// '\' escaped inside the quotes, '%' doubled, then escaped once more as a key-file string.
QString DesktopExecProgram(const QString& program);

// One word for a POSIX shell, single-quoted.
QString ShellQuoted(const QString& text);

struct IntegrationFile {
    QString path;
    QByteArray content;
    bool executable = false;  // the file manager runs or trusts it only with its run bits
};

// The menu entries under `dataHome` that start `program` with the chosen file or folder:
// the desktop entry, a Dolphin service menu, a Nautilus script and a Nemo action.
std::vector<IntegrationFile> IntegrationFiles(const QString& dataHome, const QString& program);

// Writes the files in order, each whole or not at all, creating their folders. Stops at the
// first one that cannot be written and names it in `failedFile`.
bool WriteIntegrationFiles(const std::vector<IntegrationFile>& files, QString& failedFile);

// Windows: the key under HKEY_LOCAL_MACHINE and the value the context-menu extension reads.
inline constexpr const char* kAppPathsKey = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Velumark32";
inline constexpr const char* kAppPathsValueName = "path";
// The value's data is built in a buffer of this size: the path and the two zero bytes that
// end a multi-string, so a path may have at most 254 bytes.
inline constexpr std::size_t kAppPathBufferSize = 256;

// The REG_MULTI_SZ data of the value: the path's bytes followed by two zero bytes, its
// length counting both. False, with `data` empty, for a path longer than 254 bytes.
bool AppPathValueData(const std::string& programPath, std::string& data);
