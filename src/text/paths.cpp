/*
 * Decides where the program's files lie and does the file work that depends on it. Facts from the
 * environment and the file system go into pure rules that yield the folders, and the functions for
 * single files build their paths from these. Nothing is cached: each call gathers the facts again,
 * so a changed environment variable shows at the next call. At start the folders are made first,
 * then old files are moved, then rights are narrowed. Scratch folders are named by process id,
 * which is how leftovers of ended processes are told from those in use.
 */
#include "paths.h"

#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <vector>

// The installed data folder relative to the installed program's folder (set by the build from
// its install directories).
#ifndef VELUMARK_DATA_FROM_BIN
#define VELUMARK_DATA_FROM_BIN "../share/velumark"
#endif

namespace fs = std::filesystem;

namespace {

// Attachments in the program folder, the parent of every process's scratch folder.
std::string ScratchRoot() { return ScratchRootFolder(); }

// The process id a scratch folder's name stands for; 0 when the name is not one (letters, a sign,
// an empty name, a number no process id can have).
long long ProcessIdOfName(const std::string& name) {
    // The whole name must be digits: for "12a" from_chars stops at the "a", short of the end, and
    // the result is 0. The upper bound keeps the later cast to pid_t from changing the number.
    long long pid = 0;
    const char* end = name.data() + name.size();
    const auto [stop, ec] = std::from_chars(name.data(), end, pid);
    if (name.empty() || name[0] == '-' || name[0] == '+' || ec != std::errc() || stop != end) return 0;
    return pid > 0 && pid <= INT_MAX ? pid : 0;
}

// Expects a positive id, as ProcessIdOfName gives: on POSIX, kill with 0 or a negative number
// addresses process groups instead of one process. Signal 0 delivers nothing and only asks whether
// the process exists.
bool ProcessIsRunning(long long pid) {
#ifdef _WIN32
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    // Another user's process cannot be opened but runs all the same.
    if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    // A handle held elsewhere keeps an ended process openable.
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
#else
    // EPERM: it runs under another user.
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
#endif
}

char Separator(PathStyle style) { return style == PathStyle::Windows ? '\\' : '/'; }

void Normalise(std::string& text, PathStyle style) {
    const char sep = Separator(style);
    for (char& c : text)
        if (c == '/' || (style == PathStyle::Posix && c == '\\')) c = sep;
}

}  // namespace

void ParentFolder(std::string& path, PathStyle style) {
    const char sep = Separator(style);
    // Drops one trailing separator, so "/a/b/" and "/a/b" both become "/a". "/a" becomes empty,
    // and callers put the separator back.
    if (!path.empty() && path.back() == sep) path.pop_back();
    const auto last = path.rfind(sep);
    if (last != std::string::npos) path.erase(last);
}

// Only the beginning of the name is worked through; a ".." further inside, as in "a/../b", stays
// in the result. Example for POSIX: base "/a/b/" and name "../c.txt" cut the folder to "/a", leave
// "c.txt" and give "/a/c.txt".
std::string ResolveProgramPath(const std::string& base, const std::string& name, PathStyle style) {
    if (name.empty()) return {};
    if (style == PathStyle::Windows && name.size() >= 2 && name[1] == ':') return name;
    if (style == PathStyle::Posix && name[0] == '/') return name;

    const char sep = Separator(style);
    std::string folder = base;
    std::string rest = name;
    // A POSIX folder may hold "\" in its own name; only the relative name uses it as a separator.
    if (style == PathStyle::Windows) Normalise(folder, style);
    Normalise(rest, style);
    const std::string climb = std::string("..") + sep;
    const std::string here = std::string(".") + sep;
    // Each round either removes at least one character from the front of the name or breaks, so
    // the loop ends.
    while (!rest.empty() && (rest[0] == '.' || rest[0] == sep)) {
        if (rest.starts_with(climb)) {
            // Climbing past the root keeps the root: "/" (POSIX) or the drive (Windows).
            if (style == PathStyle::Posix && folder.find(sep, 1) == std::string::npos) {
                folder.assign(1, sep);
            } else {
                // For "C:\" on Windows this leaves "C:", and a further climb finds no separator
                // and changes nothing; the separator added at the end restores the drive's root.
                ParentFolder(folder, style);
            }
            rest.erase(0, 3);
        } else if (rest.starts_with(here)) {
            rest.erase(0, 2);
        } else if (rest[0] == sep) {
            rest.erase(0, 1);
        } else {
            break;  // a dot that begins a name, such as .hidden or ..name
        }
    }
    if (folder.empty() || folder.back() != sep) folder.push_back(sep);
    return folder + rest;
}

namespace {

std::string WithSeparator(std::string folder, PathStyle style) {
    const char sep = Separator(style);
    if (folder.empty() || folder.back() != sep) folder.push_back(sep);
    return folder;
}

// An unset variable and an empty one look the same to the callers, which treat both as not given.
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

#ifndef _WIN32
// The home folder when $HOME is unset: the user database's entry.
std::string HomeOfUser() {
    // Holds the strings that the entry points to, so the folder must be copied into the returned
    // string before this buffer goes.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return {};
}
#endif

}  // namespace

std::string UserXdgHome(const std::string& xdgValue, const std::string& home, const std::string& fallback) {
    // A relative value is passed over like an empty one. For an absolute one the trailing slashes
    // go, but "/" itself keeps its only character.
    if (!xdgValue.empty() && xdgValue[0] == '/') {
        std::string folder = xdgValue;
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        return folder;
    }
    std::string folder = home;
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    return folder + "/" + fallback;
}

std::string UserDataHome(const std::string& xdgDataHome, const std::string& home) {
    return UserXdgHome(xdgDataHome, home, ".local/share");
}

ProgramFolders ChooseProgramFolders(const ProgramFolderFacts& facts, PathStyle style) {
    const ProgramFolderChoice choice = ChooseProgramFolder(facts, style);
    // All four folders start out the same; only the per-user folder on POSIX is then split up. The
    // data folder stays as chosen, so the store is found by the same rule as through
    // ProgramFolder.
    ProgramFolders folders{choice.folder, choice.folder, choice.folder, choice.folder, choice.kind};
    if (choice.kind != ProgramFolderKind::PerUser || style == PathStyle::Windows) return folders;
    folders.config = UserXdgHome(facts.configHome, facts.home, ".config") + "/velumark/";
    folders.state = UserXdgHome(facts.stateHome, facts.home, ".local/state") + "/velumark/";
    folders.cache = UserXdgHome(facts.cacheHome, facts.home, ".cache") + "/velumark/";
    return folders;
}

// The order is the precedence: a named folder wins even when a store lies beside the executable,
// and that store wins over the per-user folder. Each result ends with a separator, which lets
// callers append a file name directly.
ProgramFolderChoice ChooseProgramFolder(const ProgramFolderFacts& facts, PathStyle style) {
    if (!facts.velumarkHome.empty()) return {WithSeparator(facts.velumarkHome, style), ProgramFolderKind::Named};
    if (facts.executableFolderHoldsStore)
        return {WithSeparator(facts.executableFolder, style), ProgramFolderKind::Portable};
    if (style == PathStyle::Windows) {
        if (facts.dataHome.empty())
            return {WithSeparator(facts.executableFolder, style), ProgramFolderKind::Portable};
        return {WithSeparator(WithSeparator(facts.dataHome, style) + "Velumark", style), ProgramFolderKind::PerUser};
    }
    return {UserDataHome(facts.dataHome, facts.home) + "/velumark/", ProgramFolderKind::PerUser};
}

std::string ExecutableFolder() {
    std::string folder;
#ifdef _WIN32
    wchar_t buffer[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    // The path goes out as UTF-8, the form PathFromUtf8 expects when the text becomes a path
    // again.
    const std::u8string text = fs::path(buffer).parent_path().u8string();
    folder.assign(text.begin(), text.end());
#else
    std::error_code ec;
    folder = fs::read_symlink("/proc/self/exe", ec).parent_path().string();
#endif
    return WithSeparator(folder, kNativePathStyle);
}

ProgramFolderFacts CurrentProgramFolderFacts() {
    ProgramFolderFacts facts;
    facts.velumarkHome = Environment("VELUMARK_HOME");
    facts.executableFolder = ExecutableFolder();
    std::error_code ec;
    // The error code form does not throw for a file system error: a store that cannot be looked at
    // counts as not there.
    facts.executableFolderHoldsStore = fs::is_regular_file(PathFromUtf8(facts.executableFolder + "velumark.db"), ec);
#ifdef _WIN32
    facts.dataHome = Environment("LOCALAPPDATA");
#else
    facts.dataHome = Environment("XDG_DATA_HOME");
    facts.home = Environment("HOME");
    facts.configHome = Environment("XDG_CONFIG_HOME");
    facts.stateHome = Environment("XDG_STATE_HOME");
    facts.cacheHome = Environment("XDG_CACHE_HOME");
    // Only an unset or empty $HOME leads to the user database.
    if (facts.home.empty()) facts.home = HomeOfUser();
#endif
    return facts;
}

std::string ProgramFolder() { return ChooseProgramFolder(CurrentProgramFolderFacts(), kNativePathStyle).folder; }

ProgramFolders CurrentProgramFolders() { return ChooseProgramFolders(CurrentProgramFolderFacts(), kNativePathStyle); }

std::string SettingsFile() { return CurrentProgramFolders().config + "config.ini"; }
std::string LogFile() { return CurrentProgramFolders().state + "log.txt"; }
std::string ScratchRootFolder() { return CurrentProgramFolders().cache + "Attachments"; }

void MoveOldProgramFiles() {
#ifndef _WIN32
    const ProgramFolders folders = CurrentProgramFolders();
    // With the data and config folders equal, source and target would be the same file.
    if (folders.kind != ProgramFolderKind::PerUser || folders.config == folders.data) return;
    std::error_code ec;
    const struct {
        const char* name;
        const std::string& to;
    } moves[] = {{"config.ini", folders.config}, {"log.txt", folders.state}, {"Attachments", folders.cache}};
    // Asked before the lock is taken, so that an ordinary start with nothing to move neither
    // creates the lock file nor waits. symlink_status looks at the link itself, so a dangling link
    // counts as something to move.
    const auto anyToMove = [&] {
        for (const auto& m : moves)
            if (fs::exists(fs::symlink_status(PathFromUtf8(folders.data + m.name), ec))) return true;
        return false;
    };
    if (!anyToMove()) return;
    // One process at a time: the others wait, then find nothing left to move.
    const int lock = open((folders.data + ".velumark-move.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) return;
    // A signal may interrupt the wait for the lock; it is then taken up again.
    while (flock(lock, LOCK_EX) != 0 && errno == EINTR) {
    }
    for (const auto& m : moves) {
        const fs::path from = PathFromUtf8(folders.data + m.name);
        const fs::path to = PathFromUtf8(m.to + m.name);
        // Looked at again under the lock, because another process may have moved the file during
        // the wait. A target that exists, even as a dangling link, wins, and the old file stays
        // where it is.
        if (!fs::exists(fs::symlink_status(from, ec)) || fs::exists(fs::symlink_status(to, ec))) continue;
        fs::create_directories(PathFromUtf8(m.to), ec);
        fs::rename(from, to, ec);
        if (!ec) continue;
        // Another file system: a copy beside the target, renamed into place, then the old one goes.
        const fs::path part = PathFromUtf8(m.to + m.name + ".moving");
        // A copy cut short in an earlier run may have left this name behind; it must go before a
        // new copy starts.
        fs::remove_all(part, ec);
        fs::copy(from, part, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
        if (ec) {
            fs::remove_all(part, ec);
            continue;
        }
        // The copy gets its final name only when it is complete, so a half-copied file is never
        // seen there. The old one is deleted only after this rename succeeded; until then it
        // remains the source for another try.
        fs::rename(part, to, ec);
        if (!ec) fs::remove_all(from, ec);
    }
    // Closing the descriptor releases the lock. The lock file stays: if it were deleted, a waiting
    // process could hold the old file while a newcomer locks a new one.
    close(lock);
#endif
}

bool MakeProgramFolder() {
    const ProgramFolders folders = CurrentProgramFolders();
    if (folders.kind != ProgramFolderKind::PerUser) return true;
    std::error_code ec;
    for (const std::string* folder : {&folders.config, &folders.state, &folders.cache})
        fs::create_directories(PathFromUtf8(*folder), ec);
    // Must come before the move, whose lock file lies in the data folder.
    fs::create_directories(PathFromUtf8(folders.data), ec);
    MoveOldProgramFiles();
    // At every start, not once: a folder made by an earlier version, or by hand, is taken in too.
    KeepProgramFilesPrivate(folders);
    // Only the data folder decides the result; a config, state or cache folder that could not be
    // made does not stop the start.
    return fs::is_directory(PathFromUtf8(folders.data), ec);
}

bool PrivateProgramFiles() {
#ifdef _WIN32
    return false;
#else
    return CurrentProgramFolders().kind == ProgramFolderKind::PerUser;
#endif
}

int NoteFileMode() { return PrivateProgramFiles() ? 0600 : 0644; }

namespace {

#ifndef _WIN32
// Takes the group's and others' rights from `path` when it is a folder or a regular file of this
// user; a link, or what is not there, is left alone.
void TakeOthersRights(const std::string& path) {
    // lstat describes the link and not its target, so a link fails the type test below and what it
    // points to keeps its rights. Files of another owner are passed over first.
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || st.st_uid != ::geteuid()) return;
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return;
    // The user's own bits and the special bits stay: 0644 becomes 0600 and 0755 becomes 0700.
    // Nothing is written when the group and others have no rights already.
    if ((st.st_mode & 077) != 0) ::chmod(path.c_str(), st.st_mode & 07700);
}
#endif

}  // namespace

void KeepProgramFilesPrivate(const ProgramFolders& folders) {
#ifndef _WIN32
    if (folders.kind != ProgramFolderKind::PerUser) return;
    for (const std::string* folder : {&folders.data, &folders.config, &folders.state, &folders.cache})
        TakeOthersRights(*folder);
    for (const char* name : {"velumark.db", "velumark.db-journal", "velumark.db-wal", "velumark.db-shm", "backup"})
        TakeOthersRights(folders.data + name);
    TakeOthersRights(folders.state + "log.txt");
    TakeOthersRights(folders.config + "config.ini");
    std::error_code ec;
    // A missing backup folder sets the error code and the loop body never runs.
    for (fs::directory_iterator it(PathFromUtf8(folders.data + "backup"), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.ends_with(".bk")) TakeOthersRights(it->path().string());
    }
#else
    (void)folders;
#endif
}

// The hash is taken over the exact letters of the program folder, so "/a" and "/a/" would get
// different lock folders. Every caller must pass the same spelling; WindowLockFolder uses
// ProgramFolder, which always ends with a separator.
std::string WindowLockFolderFor(const std::string& programFolder, const std::string& runtimeFolder,
                                PathStyle style) {
    if (runtimeFolder.empty() || style == PathStyle::Windows || runtimeFolder[0] != '/')
        return ResolveProgramPath(programFolder, "windows", style) + Separator(style);
    // The same name from every build of the program.
    return UserXdgHome(runtimeFolder, "", "") + "/velumark/windows-" + Fnv1aHex(programFolder) + "/";
}

std::string Fnv1aHex(const std::string& text) {
    std::uint64_t hash = 14695981039346656037ull;
    // Read as unsigned char: where char is signed, a byte from 0x80 up would be widened with its
    // sign, change the upper bits of the hash and give another name on another platform.
    for (const unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    // 16 digits and the closing zero; the format pads with zeros, so the length is the same for
    // every hash.
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    return digits;
}

std::string WindowLockFolder() {
    return WindowLockFolderFor(ProgramFolder(), Environment("XDG_RUNTIME_DIR"), kNativePathStyle);
}

std::string InstalledDataFolder(const std::string& executableFolder, PathStyle style) {
    if (style == PathStyle::Windows) return WithSeparator(executableFolder, style);
    // The added "/" gives the result its trailing separator. With the default setting, "/usr/bin/"
    // climbs to "/usr" and becomes "/usr/share/velumark/".
    return ResolveProgramPath(executableFolder, VELUMARK_DATA_FROM_BIN "/", style);
}

std::string ReleaseNotesFile() {
    const std::string own = MakeProgramPath("updateinfo.txt");
    std::error_code ec;
    if (fs::exists(PathFromUtf8(own), ec)) return own;
    return InstalledDataFolder(ExecutableFolder(), kNativePathStyle) + "updateinfo.txt";
}

std::string MakeProgramPath(const std::string& name) {
    return ResolveProgramPath(ProgramFolder(), name, kNativePathStyle);
}

// All parts but the year are padded to two digits, so hour 7 and minute 5 read "07:05", and for
// years of four digits the texts sort in order of time.
std::string FormatTimeText(int year, int month, int day, int hour, int minute, int second) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
    return buffer;
}

std::string CurrentTimeText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    // tm counts years from 1900 and months from 0.
    return FormatTimeText(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                          local.tm_sec);
}

long long CurrentProcessId() {
#ifdef _WIN32
    return static_cast<long long>(GetCurrentProcessId());
#else
    return static_cast<long long>(getpid());
#endif
}

std::string ScratchFolder() {
    return ResolveProgramPath(ScratchRoot(), std::to_string(CurrentProcessId()), kNativePathStyle);
}

void RemoveStaleScratchFolders() {
    const fs::path root = PathFromUtf8(ScratchRoot());
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        // Kept apart from the loop's own error code, so that trouble with one entry skips that
        // entry and does not end the walk.
        std::error_code entryError;
        if (!it->is_directory(entryError) || it->is_symlink(entryError)) continue;
        const std::u8string name = it->path().filename().u8string();
        const long long pid = ProcessIdOfName(std::string(name.begin(), name.end()));
        // An id may have been given to an unrelated process since; its folder then counts as in
        // use and stays until a later call finds the id free.
        if (pid == 0 || pid == CurrentProcessId() || ProcessIsRunning(pid)) continue;
        DeleteFolderTree(reinterpret_cast<const char*>(it->path().u8string().c_str()));
    }
}

void RemoveScratchFolder() {
    // Its own folder goes first, since the shared root can only be removed when it is empty.
    DeleteFolderTree(ScratchFolder());
    // Fails while another window's folder (or anything else) is still in it, as it should.
    std::error_code ec;
    fs::remove(PathFromUtf8(ScratchRoot()), ec);
}

fs::path PathFromUtf8(const std::string& text) {
    // The char8_t form tells the path class that the bytes are UTF-8; from plain char, Windows
    // would read them in the system's code page.
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

bool DeleteFolderTree(const std::string& path) {
    std::error_code ec;
    const fs::path folder = PathFromUtf8(path);
    // A link given as the path itself is refused here, and so is a file or a missing folder:
    // nothing is deleted and the answer is false.
    if (!fs::is_directory(fs::symlink_status(folder, ec))) return false;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code entryError;
        // A link to a folder is removed as a link, never followed.
        if (it->is_directory(entryError) && !it->is_symlink(entryError))
            DeleteFolderTree(reinterpret_cast<const char*>(it->path().u8string().c_str()));
        else
            fs::remove(it->path(), entryError);
    }
    // Errors inside the loop are not collected: whatever could not be deleted keeps the folder
    // from being empty, so this remove fails and the caller gets false.
    return fs::remove(folder, ec) && !ec;
}

std::string CompleteNotePath(const std::string& path, const std::string& workingFolder) {
    if (path.empty() || path.front() == '/') return path;
    // By the letters alone, "/" the only separator, so that a name's bytes (GBK, a "\\") stay as they
    // are on every system: empty parts and "." go, ".." takes back the part before it (never the root).
    std::vector<std::string> parts;
    // Example: "/home/u" and "../x/./y" join to "/home/u/../x/./y"; "u" is taken back by "..", "."
    // goes, and the result is "/home/x/y".
    const std::string joined = workingFolder + "/" + path;
    // The last part has no slash after it: end is then set to the text's length, start becomes one
    // more than that and the loop stops.
    for (size_t start = 0; start <= joined.size();) {
        size_t end = joined.find('/', start);
        if (end == std::string::npos) end = joined.size();
        const std::string part = joined.substr(start, end - start);
        if (part == "..") {
            // A ".." with nothing before it to take back is dropped under a rooted folder but kept
            // under a relative one: "a" and "../../b" give "../b". A kept ".." is never taken back
            // by the next one.
            if (!parts.empty() && parts.back() != "..") parts.pop_back();
            else if (workingFolder.empty() || workingFolder.front() != '/') parts.push_back(part);
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    const bool rooted = !workingFolder.empty() && workingFolder.front() == '/';
    std::string text;
    for (const std::string& part : parts) text += (text.empty() && !rooted ? "" : "/") + part;
    // Everything was taken back: the root stays "/", and a relative folder is named by ".".
    if (text.empty()) return rooted ? "/" : ".";
    return text;
}

std::string CompleteNotePath(const std::string& path) {
    if (path.empty() || path.front() == '/') return path;
    std::error_code ec;
#ifdef _WIN32
    // A drive or network path ("C:\\a", "\\\\server\\share") is absolute there and kept as it is.
    if (PathFromUtf8(path).is_absolute() || path.front() == '\\') return path;
    const fs::path completed = (fs::current_path(ec) / PathFromUtf8(path)).lexically_normal();
    if (ec) return path;
    const std::u8string text = completed.u8string();
    return std::string(text.begin(), text.end());
#else
    // The working folder may have been deleted or be unreadable; the path then goes back as it
    // came.
    const fs::path cwd = fs::current_path(ec);
    if (ec) return path;
    return CompleteNotePath(path, cwd.string());
#endif
}
