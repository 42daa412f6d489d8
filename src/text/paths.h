// Program-folder paths, the time text, the recursive folder deletion and the scratch folders.
#pragma once

#include <filesystem>
#include <string>

enum class PathStyle { Posix, Windows };

#ifdef _WIN32
constexpr PathStyle kNativePathStyle = PathStyle::Windows;
#else
constexpr PathStyle kNativePathStyle = PathStyle::Posix;
#endif

// The path rules, apart from where the program folder is: `base` is the program folder.
// Windows: a name with a drive colon is absolute; "/" becomes "\"; leading ".\", "..\" and "\"
// are consumed ("..\" climbs one folder); a dot that begins a name stops the loop.
// POSIX: a name beginning with "/" is absolute; "\" and "/" both separate inside the name, the same
// loop runs on "/". Only the name is normalised: the base is a real folder and kept as it is, a
// "\" in a folder's own name included.
std::string ResolveProgramPath(const std::string& base, const std::string& name, PathStyle style);

// Changes a folder path to its parent: a trailing separator is dropped, then the path is cut
// before its last separator (none: unchanged).
void ParentFolder(std::string& path, PathStyle style = kNativePathStyle);

// What decides where the program keeps its files, gathered from the environment and the file
// system by CurrentProgramFolderFacts so that the rule itself stays a pure function.
struct ProgramFolderFacts {
    std::string velumarkHome;                 // $VELUMARK_HOME; empty when unset
    std::string executableFolder;             // the folder of the running program file
    bool executableFolderHoldsStore = false;  // a velumark.db lies beside the program (portable use)
    std::string dataHome;  // POSIX: $XDG_DATA_HOME; Windows: %LOCALAPPDATA%. Empty when unset
    std::string home;      // POSIX: $HOME (the user database's entry when unset)
    std::string configHome;  // POSIX: $XDG_CONFIG_HOME; empty when unset
    std::string stateHome;   // POSIX: $XDG_STATE_HOME
    std::string cacheHome;   // POSIX: $XDG_CACHE_HOME
};

enum class ProgramFolderKind {
    Named,     // $VELUMARK_HOME
    Portable,  // the executable's folder, which holds the store (the build folder is one)
    PerUser,   // the per-user data folder of an installed program
};

struct ProgramFolderChoice {
    std::string folder;  // with a trailing separator
    ProgramFolderKind kind = ProgramFolderKind::Named;
};

// The program-folder rule: $VELUMARK_HOME when set; otherwise the executable's folder when it
// holds a velumark.db; otherwise the per-user folder, UserDataHome()/velumark on POSIX and
// %LOCALAPPDATA%\Velumark on Windows (the executable's folder when that is unset too).
ProgramFolderChoice ChooseProgramFolder(const ProgramFolderFacts& facts, PathStyle style);

// Where each kind of file lies, each folder with a trailing separator. An installed program on
// POSIX (the per-user folder) follows the freedesktop base directories: the store and backup/ in
// the data folder, config.ini in $XDG_CONFIG_HOME/velumark (~/.config), log.txt in
// $XDG_STATE_HOME/velumark (~/.local/state), Attachments/ in $XDG_CACHE_HOME/velumark (~/.cache).
// A named or portable folder, and Windows, keep everything in the program folder.
struct ProgramFolders {
    std::string data;
    std::string config;
    std::string state;
    std::string cache;
    ProgramFolderKind kind = ProgramFolderKind::Named;
};
ProgramFolders ChooseProgramFolders(const ProgramFolderFacts& facts, PathStyle style);

// The XDG folder `xdgValue` when it is an absolute path, otherwise `home`/`fallback` (such as
// ".config"). No trailing separator.
std::string UserXdgHome(const std::string& xdgValue, const std::string& home, const std::string& fallback);

// The per-user data folder of the XDG rules: `xdgDataHome` when it is an absolute path, otherwise
// `home`/.local/share (an empty or relative value is ignored). No trailing separator.
std::string UserDataHome(const std::string& xdgDataHome, const std::string& home);

// The running program's facts: the environment, /proc/self/exe (Windows: the module file name)
// and whether velumark.db exists beside it.
ProgramFolderFacts CurrentProgramFolderFacts();

// The folder of the running program file, with a trailing separator.
std::string ExecutableFolder();

// The program folder of this process, with a trailing separator (ChooseProgramFolder on the
// current facts).
std::string ProgramFolder();

// Creates the per-user program folder when the rule chose it and it is missing; a named or a
// portable folder is used as it is. False when the folder cannot be made. The per-user folders and
// the files in them that hold notes or where they are (PrivateProgramFiles) are made, and kept,
// readable by the user alone.
bool MakeProgramFolder();

// Whether what this process writes that holds notes (the store, backups, the log) is for the user
// alone: so for the per-user folder on POSIX. A named or a portable folder may be shared on
// purpose and keeps the umask.
bool PrivateProgramFiles();
// The mode such a file is made with: 0600 for the per-user folder, otherwise 0644 (the umask
// applies to both), as SQLite makes a store.
int NoteFileMode();
// Takes the group's and others' rights from the per-user folders and from the files in them that
// hold notes or where they are: velumark.db and its journals, backup/*.bk, log.txt and config.ini
// (a team store's location may carry a password). Links are left alone. Nothing for a named or
// portable folder.
void KeepProgramFilesPrivate(const ProgramFolders& folders);

// FNV-1a of `text` as 16 hex digits: the same for every build and platform; no secret rests on it.
std::string Fnv1aHex(const std::string& text);

// Where the open windows of this program folder keep their lock files: in $XDG_RUNTIME_DIR, which
// is the user's own and empties at logout, as velumark/windows-HASH (HASH of the program folder,
// so that two program folders never share one); the program folder's "windows" when the runtime
// folder is unset or not absolute. With a trailing separator.
std::string WindowLockFolderFor(const std::string& programFolder, const std::string& runtimeFolder,
                                PathStyle style);
std::string WindowLockFolder();

// Where an installed program's shared files lie (the release notes, the delivered store): the
// data folder of the installation, found from the executable's folder (bin/ -> share/velumark/);
// on Windows the executable's folder itself. With a trailing separator.
std::string InstalledDataFolder(const std::string& executableFolder, PathStyle style);

// The release notes: updateinfo.txt of the program folder when it exists there, otherwise the
// one of the installed data folder.
std::string ReleaseNotesFile();

// The folders of this process (ChooseProgramFolders on the current facts).
ProgramFolders CurrentProgramFolders();
// config.ini, log.txt and the Attachments folder of this process.
std::string SettingsFile();
std::string LogFile();
std::string ScratchRootFolder();

// Moves config.ini, log.txt and Attachments/ from the data folder, where an earlier version kept
// them, to their own folders, once: a file already at the new place is never replaced. Several
// processes may start at once: the move runs under a lock on a file in the data folder, so that
// none is lost or doubled. Creates a folder only to move something into it. Nothing to do for a
// named or portable folder, nor on Windows.
void MoveOldProgramFiles();

// `name` resolved against the program folder in the native style; empty gives empty.
std::string MakeProgramPath(const std::string& name);

// "%d-%02d-%02d %02d:%02d:%02d" of the current local time.
std::string CurrentTimeText();
// The same form for a given broken-down time (year, month 1-12, ...).
std::string FormatTimeText(int year, int month, int day, int hour, int minute, int second);

// Deletes a folder with all it holds; true when the folder itself was removed.
bool DeleteFolderTree(const std::string& path);

// The id of the running process.
long long CurrentProcessId();

// This process's folder for scratch copies (pictures handed to other programs): Attachments/<pid>
// in the program folder. Every window is a process of its own, so one never deletes what another
// still shows. Not created here.
std::string ScratchFolder();
// Removes the folders Attachments/<pid> left by processes that no longer run (ended without
// cleaning up). Anything else in Attachments is left alone.
void RemoveStaleScratchFolders();
// Removes this process's scratch folder, then Attachments itself when nothing else is left in it.
void RemoveScratchFolder();

// A filesystem path for a UTF-8 text (the program's texts are UTF-8 on every platform).
std::filesystem::path PathFromUtf8(const std::string& text);

// The path a note is kept under, for a path named on a command line (the window's or
// velumark-cli's): an empty or absolute path keeps its exact bytes, as file managers pass it; a
// relative one is completed from `workingFolder`, "." and ".." taken out by their letters (no
// symbolic link is followed) and no separator left at its end.
std::string CompleteNotePath(const std::string& path, const std::string& workingFolder);
// The same from this process's working folder; unchanged when that cannot be read.
std::string CompleteNotePath(const std::string& path);
