/*
 * Checks where the program keeps its files and how it moves and removes them. The path and folder
 * rules are functions of their arguments, so the Windows and POSIX tables run on either platform.
 * The tests that concern this process instead set environment variables first and then ask for
 * folders, inside a temporary folder. The later tests cover lock folders, time text and tree
 * deletion, and end with the scratch folders, which are named by process id and need one running
 * and one ended process to compare.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <span>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "paths.h"
#include "tempfolder.h"

namespace {

// The base is a folder with or without a final separator; an empty name gives an empty result
// instead of the base.
struct PathCase {
    const char* base;
    const char* name;
    const char* expected;
};

// Both separators are read and "\" is written. Going up stops at the drive, so "..\..\x" from
// "C:\prog\" is "C:\x". Only a drive makes a name absolute here: "\\server\x" is placed below the
// base.
const PathCase kWindowsCases[] = {
    {"C:\\prog\\velumark\\", "velumark.db", "C:\\prog\\velumark\\velumark.db"},
    {"C:\\prog\\velumark\\", "./log.txt", "C:\\prog\\velumark\\log.txt"},
    {"C:\\prog\\velumark\\", ".\\log.txt", "C:\\prog\\velumark\\log.txt"},
    {"C:\\prog\\velumark\\", "log.txt", "C:\\prog\\velumark\\log.txt"},
    {"C:\\prog\\velumark\\", "..\\x", "C:\\prog\\x"},
    {"C:\\prog\\velumark\\", "..\\..\\x", "C:\\x"},
    {"C:\\prog\\", "..\\..\\x", "C:\\x"},
    {"C:\\prog\\velumark\\", ".hidden", "C:\\prog\\velumark\\.hidden"},
    {"C:\\prog\\velumark\\", "..name", "C:\\prog\\velumark\\..name"},
    {"C:\\prog\\velumark\\", "./", "C:\\prog\\velumark\\"},
    {"C:\\prog\\velumark\\", "\\\\server\\x", "C:\\prog\\velumark\\server\\x"},
    {"C:\\prog\\velumark\\", "C:\\data\\x.db", "C:\\data\\x.db"},
    {"C:/prog/velumark", "a/b", "C:\\prog\\velumark\\a\\b"},
    {"C:\\程序\\velumark\\", "./注释.txt", "C:\\程序\\velumark\\注释.txt"},
    {"C:\\prog\\velumark\\", "", ""},
};

// A leading "/" makes a name absolute. A "\" in the name separates folders here too, so names
// written on Windows still resolve, and going up stops at "/".
const PathCase kPosixCases[] = {
    {"/opt/velumark/", "velumark.db", "/opt/velumark/velumark.db"},
    {"/opt/velumark/", "./log.txt", "/opt/velumark/log.txt"},
    {"/opt/velumark/", ".\\Attachments", "/opt/velumark/Attachments"},
    {"/opt/velumark/", "../x", "/opt/x"},
    {"/opt/velumark/", "..\\..\\x", "/x"},
    {"/opt/", "../../../x", "/x"},
    {"/opt/velumark/", ".hidden", "/opt/velumark/.hidden"},
    {"/opt/velumark/", "./", "/opt/velumark/"},
    {"/opt/velumark/", "/etc/x.db", "/etc/x.db"},
    {"/opt/velumark", "a\\b/c", "/opt/velumark/a/b/c"},
    {"/opt/注释/", "./注释.txt", "/opt/注释/注释.txt"},
    {"/opt/velumark/", "", ""},
    // A "\" in the program folder's own name is part of that name; only the name is normalised.
    {"/srv/a\\b/", "velumark.db", "/srv/a\\b/velumark.db"},
    {"/srv/a\\b", ".\\Attachments", "/srv/a\\b/Attachments"},
    {"/srv/a\\b/", "..\\x", "/srv/x"},
};

// The style is passed in, so these rules are checked on every platform the tests run on.
TEST(ProgramPath, windowsRules) {
    for (const auto& c : kWindowsCases)
        EXPECT_EQ(ResolveProgramPath(c.base, c.name, PathStyle::Windows), c.expected) << c.base << " + " << c.name;
}

TEST(ProgramPath, posixRules) {
    for (const auto& c : kPosixCases)
        EXPECT_EQ(ResolveProgramPath(c.base, c.name, PathStyle::Posix), c.expected) << c.base << " + " << c.name;
}

// MakeProgramPath takes the rules of the platform it runs on: the Windows ones on Windows.
TEST(ProgramPath, makeProgramPathFollowsTheNativeRules) {
    const std::span<const PathCase> cases =
        kNativePathStyle == PathStyle::Windows ? std::span<const PathCase>(kWindowsCases) : kPosixCases;
    for (const auto& c : cases) {
        // Set anew on each pass and restored at its end. The expected results differ by base, so
        // MakeProgramPath must not keep the folder of an earlier call.
        const ScopedEnvironment home("VELUMARK_HOME", c.base);
        EXPECT_EQ(MakeProgramPath(c.name), c.expected) << c.base << " + " << c.name;
    }
}

// Works on the string in place and leaves no final separator, even after a drive: "C:\a" becomes
// "C:". A separator already at the end is not counted as a level, so "/srv/a/" gives "/srv".
TEST(ProgramPath, parentFolder) {
    std::string a = "C:\\a\\b\\";
    ParentFolder(a, PathStyle::Windows);
    EXPECT_EQ(a, "C:\\a");
    std::string b = "C:\\a";
    ParentFolder(b, PathStyle::Windows);
    EXPECT_EQ(b, "C:");
    std::string c = "/srv/a/";
    ParentFolder(c, PathStyle::Posix);
    EXPECT_EQ(c, "/srv");
}

TEST(NotePath, aRelativeNameIsCompletedFromTheWorkingFolderAndAnAbsoluteOneKeptByteForByte) {
    // Completing also normalises: "./a/../b/" in "/home/u" becomes "/home/u/b". An absolute path
    // keeps even its "//" and "/./". Bytes that are not UTF-8 and quotation marks pass through as
    // part of the name, and an empty path stays empty.
    const struct {
        const char* path;
        const char* folder;
        const char* expected;
    } cases[] = {
        {"封面 图.png", "/home/u/相册", "/home/u/相册/封面 图.png"},
        {"./a/../b/", "/home/u", "/home/u/b"},
        {"../../../x", "/home", "/x"},
        {"..", "/home/u/", "/home"},
        {"\xb7\xe2.png", "/home/\xd5\xd5", "/home/\xd5\xd5/\xb7\xe2.png"},
        {"\"a b.txt\"", "/w", "/w/\"a b.txt\""},
        {"/data//a/./b/", "/w", "/data//a/./b/"},
        {"", "/w", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(CompleteNotePath(c.path, c.folder), c.expected) << c.path;
}

TEST(ProgramFolderRule, velumarkHomeThenAPortableFolderThenThePerUserFolder) {
    const struct {
        const char* what;
        // In order: the VELUMARK_HOME value, the program's own folder, whether a store lies in it,
        // the per-user data folder from the environment, and the home folder.
        ProgramFolderFacts facts;
        PathStyle style;
        const char* folder;
        ProgramFolderKind kind;
    } cases[] = {
        {"VELUMARK_HOME wins over a store beside the program", {"/data/notes", "/opt/v/", true, "/x", "/home/u"},
         PathStyle::Posix, "/data/notes/", ProgramFolderKind::Named},
        {"a folder holding a store (portable, the build folder)", {"", "/home/u/build/bin/", true, "/x", "/home/u"},
         PathStyle::Posix, "/home/u/build/bin/", ProgramFolderKind::Portable},
        {"a read-only folder without one: the per-user folder", {"", "/usr/bin/", false, "/x/data", "/home/u"},
         PathStyle::Posix, "/x/data/velumark/", ProgramFolderKind::PerUser},
        {"XDG_DATA_HOME unset", {"", "/usr/bin/", false, "", "/home/u"}, PathStyle::Posix,
         "/home/u/.local/share/velumark/", ProgramFolderKind::PerUser},
        {"XDG_DATA_HOME relative: ignored", {"", "/usr/bin/", false, "data", "/home/u/"}, PathStyle::Posix,
         "/home/u/.local/share/velumark/", ProgramFolderKind::PerUser},
        {"XDG_DATA_HOME with a trailing separator", {"", "/usr/bin/", false, "/x/data/", "/home/u"},
         PathStyle::Posix, "/x/data/velumark/", ProgramFolderKind::PerUser},
        {"a folder name with \\ kept", {"/srv/a\\b", "/usr/bin/", false, "", "/home/u"}, PathStyle::Posix,
         "/srv/a\\b/", ProgramFolderKind::Named},
        {"Windows, installed", {"", "C:\\Program Files\\Velumark\\", false, "C:\\Users\\u\\AppData\\Local", ""},
         PathStyle::Windows, "C:\\Users\\u\\AppData\\Local\\Velumark\\", ProgramFolderKind::PerUser},
        {"Windows, portable", {"", "D:\\Velumark", true, "C:\\Users\\u\\AppData\\Local", ""}, PathStyle::Windows,
         "D:\\Velumark\\", ProgramFolderKind::Portable},
    };
    for (const auto& c : cases) {
        // The folder comes back with a final separator whether or not the input had one, so
        // callers can append a file name directly. A relative XDG_DATA_HOME counts as unset.
        const ProgramFolderChoice choice = ChooseProgramFolder(c.facts, c.style);
        EXPECT_EQ(choice.folder, c.folder) << c.what;
        EXPECT_EQ(choice.kind, c.kind) << c.what;
    }
}

// An installed program on POSIX spreads its files over the freedesktop folders; any other keeps
// them in the program folder.
TEST(ProgramFolderRule, anInstalledProgramUsesTheFreedesktopFoldersAndNoOtherDoes) {
    const struct {
        const char* what;
        // The last three facts are the XDG folders for config, state and cache. They matter only
        // for a per-user choice on POSIX; in the named, portable and Windows cases all four
        // results are the same folder.
        ProgramFolderFacts facts;
        PathStyle style;
        const char *data, *config, *state, *cache;
    } cases[] = {
        {"XDG variables unset", {"", "/usr/bin/", false, "", "/home/u", "", "", ""}, PathStyle::Posix,
         "/home/u/.local/share/velumark/", "/home/u/.config/velumark/", "/home/u/.local/state/velumark/",
         "/home/u/.cache/velumark/"},
        {"XDG variables set", {"", "/usr/bin/", false, "/d", "/home/u", "/c/", "/s", "/k"}, PathStyle::Posix,
         "/d/velumark/", "/c/velumark/", "/s/velumark/", "/k/velumark/"},
        {"relative XDG values ignored", {"", "/usr/bin/", false, "", "/home/u", "c", "s", "k"}, PathStyle::Posix,
         "/home/u/.local/share/velumark/", "/home/u/.config/velumark/", "/home/u/.local/state/velumark/",
         "/home/u/.cache/velumark/"},
        {"VELUMARK_HOME: one folder", {"/n", "/usr/bin/", false, "/d", "/home/u", "/c", "/s", "/k"}, PathStyle::Posix,
         "/n/", "/n/", "/n/", "/n/"},
        {"portable: one folder", {"", "/p/", true, "/d", "/home/u", "/c", "/s", "/k"}, PathStyle::Posix, "/p/", "/p/",
         "/p/", "/p/"},
        {"Windows, installed: one folder", {"", "C:\\V\\", false, "C:\\L", "", "/c", "/s", "/k"}, PathStyle::Windows,
         "C:\\L\\Velumark\\", "C:\\L\\Velumark\\", "C:\\L\\Velumark\\", "C:\\L\\Velumark\\"},
    };
    for (const auto& c : cases) {
        const ProgramFolders folders = ChooseProgramFolders(c.facts, c.style);
        EXPECT_EQ(folders.data, c.data) << c.what;
        EXPECT_EQ(folders.config, c.config) << c.what;
        EXPECT_EQ(folders.state, c.state) << c.what;
        EXPECT_EQ(folders.cache, c.cache) << c.what;
        // Both functions must agree on the data folder, or the store would be looked for in two
        // places.
        EXPECT_EQ(folders.data, ChooseProgramFolder(c.facts, c.style).folder) << c.what;
    }
}

// On POSIX the last component is dropped and "share/velumark/" added, so the result follows any
// install prefix. On Windows the data lies in the program's own folder.
TEST(ProgramFolderRule, installedDataFolderIsShareBesideBin) {
    EXPECT_EQ(InstalledDataFolder("/usr/bin/", PathStyle::Posix), "/usr/share/velumark/");
    EXPECT_EQ(InstalledDataFolder("/tmp/my prefix/bin", PathStyle::Posix), "/tmp/my prefix/share/velumark/");
    EXPECT_EQ(InstalledDataFolder("C:\\Program Files\\Velumark\\", PathStyle::Windows),
              "C:\\Program Files\\Velumark\\");
}

#ifndef _WIN32
// Sets or unsets an environment variable for the life of the object.
class ScopedEnv {
  public:
    // A null value unsets the variable. The old text is copied, as the pointer from getenv may not
    // survive the setenv below, and had_ tells a variable that was empty from one that was not
    // set.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Objects in one scope are destroyed in reverse order, so two that change the same variable
    // still end at the first value.
    ~ScopedEnv() {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

  private:
    // Kept as a pointer, so the name must outlive the object; the tests pass literals.
    const char* name_;
    std::string old_;
    bool had_ = false;
};

TEST(ProgramFolderRule, thisProcessWithoutVelumarkHomeUsesItsPerUserFolderAndMakesIt) {
    TempProgramFolder scratch;  // only a temporary folder here; VELUMARK_HOME is unset below
    namespace fs = std::filesystem;
    // Only a path so far: the folder itself does not exist until something creates it.
    const std::string data = scratch.file("data");
    const ScopedEnv home("VELUMARK_HOME", nullptr);
    const ScopedEnv xdg("XDG_DATA_HOME", data.c_str());
    // The test program's folder holds no velumark.db.
    ASSERT_FALSE(fs::exists(ExecutableFolder() + "velumark.db"));
    // Reads the running program's path from /proc, which is Linux's way. parent_path has no final
    // "/", so one is added to compare.
    EXPECT_EQ(ExecutableFolder(), fs::read_symlink("/proc/self/exe").parent_path().string() + "/");
    EXPECT_EQ(ProgramFolder(), data + "/velumark/");
    EXPECT_EQ(MakeProgramPath("velumark.db"), data + "/velumark/velumark.db");
    // Asking for the folder or for a path in it must create nothing; only the next call does.
    EXPECT_FALSE(fs::exists(data + "/velumark"));
    EXPECT_TRUE(MakeProgramFolder());
    EXPECT_TRUE(fs::is_directory(data + "/velumark"));

    // The release notes: the program folder's when there, else the installed ones.
    EXPECT_EQ(ReleaseNotesFile(), InstalledDataFolder(ExecutableFolder(), PathStyle::Posix) + "updateinfo.txt");
    scratch.writeFile("data/velumark/updateinfo.txt", "notes");
    // The same call now gives another answer, so the choice depends on which files exist at the
    // time of the call.
    EXPECT_EQ(ReleaseNotesFile(), data + "/velumark/updateinfo.txt");
}

// The files an earlier version kept in the data folder move once to their own folders, however
// many processes start at the same moment; a file already at its new place is kept.
TEST(ProgramFolderRule, oldFilesMoveOnceEvenWhenManyProcessesStartTogether) {
    namespace fs = std::filesystem;
    TempProgramFolder scratch;
    // Stands in for the home folder, so the fallbacks under ".local" and ".cache" land inside the
    // temporary folder.
    const std::string root = scratch.file("home");
    // Has to be unset: a named folder keeps everything in one place, and there would be nothing to
    // move.
    const ScopedEnv named("VELUMARK_HOME", nullptr);
    const ScopedEnv home("HOME", root.c_str());
    const ScopedEnv data("XDG_DATA_HOME", nullptr);
    // Only this XDG variable is set, so the move is tested both with a folder from the environment
    // and with the defaults under HOME.
    const ScopedEnv config("XDG_CONFIG_HOME", (root + "/cfg").c_str());
    const ScopedEnv state("XDG_STATE_HOME", nullptr);
    const ScopedEnv cache("XDG_CACHE_HOME", nullptr);
    const std::string old = root + "/.local/share/velumark/";
    // The store and the backup belong to the data folder and must stay; the settings, the log and
    // Attachments each have a new folder to go to.
    scratch.writeFile("home/.local/share/velumark/velumark.db", "store");
    scratch.writeFile("home/.local/share/velumark/config.ini", "[store]\nlocation=x\n");
    scratch.writeFile("home/.local/share/velumark/log.txt", "old log\n");
    scratch.writeFile("home/.local/share/velumark/Attachments/12/a.png", "png");
    scratch.writeFile("home/.local/share/velumark/backup/1.bk", "bk");
    EXPECT_EQ(SettingsFile(), root + "/cfg/velumark/config.ini");
    EXPECT_EQ(LogFile(), root + "/.local/state/velumark/log.txt");
    // The scratch path ends in this process's id, whereas the old "Attachments/12" keeps its own
    // number when it moves.
    EXPECT_EQ(ScratchFolder(), root + "/.cache/velumark/Attachments/" + std::to_string(CurrentProcessId()));

    // Each child waits for the same byte, then moves at once.
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < 6; ++i) {
        // Forked after the variables are set, so each child inherits the same folders.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child must drop its own copy of the write end. While any process holds one open,
            // read sees no end of file and the children would wait forever.
            close(gate[1]);
            char c;
            (void)!read(gate[0], &c, 1);
            MoveOldProgramFiles();
            // Ends the child on the spot. Returning would carry it on into the test runner, and
            // exit would flush a second copy of any output buffered before the fork.
            _exit(0);
        }
        children.push_back(child);
    }
    close(gate[0]);
    close(gate[1]);  // end of file wakes them all together
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The exit status means something only after a normal exit, so a child killed by a signal
        // fails the first half.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // A file that cannot be opened reads as empty text, so a missing one fails the comparison
    // rather than throwing.
    const auto text = [](const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(text(root + "/cfg/velumark/config.ini"), "[store]\nlocation=x\n");
    EXPECT_EQ(text(root + "/.local/state/velumark/log.txt"), "old log\n");
    EXPECT_EQ(text(root + "/.cache/velumark/Attachments/12/a.png"), "png");
    // The old names must be gone, so the files were moved and not merely copied.
    for (const char* gone : {"config.ini", "log.txt", "Attachments"}) EXPECT_FALSE(fs::exists(old + gone)) << gone;
    for (const char* kept : {"velumark.db", "backup/1.bk"}) EXPECT_TRUE(fs::exists(old + kept)) << kept;
    // Each new folder should hold exactly one entry: config.ini, log.txt or Attachments. A
    // leftover temporary copy from one of the six processes would make it two.
    for (const std::string folder : {"/cfg/velumark", "/.local/state/velumark", "/.cache/velumark"}) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(root + folder)) names.push_back(entry.path().filename());
        EXPECT_EQ(names.size(), 1u) << folder;  // nothing doubled, no copy left half-way
    }

    // A file at its new place is never replaced by an old one found later.
    scratch.writeFile("home/.local/share/velumark/config.ini", "stale");
    // Both places now hold a config.ini. The new one wins, and the old one is neither merged nor
    // deleted, so its text is still there to look at.
    MoveOldProgramFiles();
    EXPECT_EQ(text(root + "/cfg/velumark/config.ini"), "[store]\nlocation=x\n");
    EXPECT_EQ(text(old + "config.ini"), "stale");
}

// A missing folder named by VELUMARK_HOME is left missing and the call still returns true, so true
// does not prove that the folder exists.
TEST(ProgramFolderRule, aNamedFolderIsNeverMadeByTheStart) {
    TempProgramFolder scratch;
    const std::string named = scratch.file("not/there");
    const ScopedEnv home("VELUMARK_HOME", named.c_str());
    EXPECT_TRUE(MakeProgramFolder());
    EXPECT_FALSE(std::filesystem::exists(named));
}
#endif

// The windows' lock files: in the user's runtime folder when there is one, a folder of their own
// for each program folder, so that windows of two stores never count as each other's.
TEST(WindowLocks, lieInTheRuntimeFolderOnePerProgramFolderElseInTheProgramFolder) {
    const std::string a = WindowLockFolderFor("/home/u/.local/share/velumark/", "/run/user/1000", PathStyle::Posix);
    // This runtime folder ends in "/" and the other does not; both must lead to the same prefix.
    const std::string b = WindowLockFolderFor("/media/stick/velumark/", "/run/user/1000/", PathStyle::Posix);
    const std::string prefix = "/run/user/1000/velumark/windows-";
    for (const std::string& folder : {a, b}) {
        EXPECT_EQ(folder.rfind(prefix, 0), 0u) << folder;
        EXPECT_EQ(folder.size(), prefix.size() + 17) << folder;  // 16 hex digits and "/"
        EXPECT_EQ(folder.back(), '/');
    }
    EXPECT_NE(a, b);
    // The name depends on nothing but the arguments, so separate processes using one store arrive
    // at the same lock folder.
    EXPECT_EQ(a, WindowLockFolderFor("/home/u/.local/share/velumark/", "/run/user/1000", PathStyle::Posix));
    // The fallback to the program folder applies when the runtime folder is empty or relative, and
    // under the Windows rules even when one is given.
    const struct {
        const char* runtime;
        PathStyle style;
        const char* program;
        const char* expected;
    } inProgramFolder[] = {
        {"", PathStyle::Posix, "/opt/velumark/", "/opt/velumark/windows/"},
        {"run/user/1000", PathStyle::Posix, "/opt/velumark/", "/opt/velumark/windows/"},
        {"C:\\run", PathStyle::Windows, "C:\\velumark\\", "C:\\velumark\\windows\\"},
    };
    for (const auto& c : inProgramFolder)
        EXPECT_EQ(WindowLockFolderFor(c.program, c.runtime, c.style), c.expected) << c.runtime;
}

// TempProgramFolder makes itself the program folder, as the results show. "./" resolves to that
// folder with its final separator kept.
TEST(ProgramPath, followsVelumarkHome) {
    TempProgramFolder folder;
    EXPECT_EQ(MakeProgramPath("./log.txt"), folder.file("log.txt"));
    EXPECT_EQ(MakeProgramPath("./"), folder.path().string() + (kNativePathStyle == PathStyle::Windows ? "\\" : "/"));
}

// Month, day and the time fields are padded to two digits, but the year is not padded to four: 987
// stays three digits long.
TEST(TimeText, formatsWithLeadingZeros) {
    EXPECT_EQ(FormatTimeText(2010, 3, 7, 9, 5, 0), "2010-03-07 09:05:00");
    EXPECT_EQ(FormatTimeText(987, 12, 31, 23, 59, 59), "987-12-31 23:59:59");
    const std::string now = CurrentTimeText();
    // Stops the test before the fixed positions are read. With a four-digit year the text is 19
    // characters long.
    ASSERT_EQ(now.size(), 19u) << now;
    EXPECT_EQ(now[4], '-');
    EXPECT_EQ(now[10], ' ');
    EXPECT_EQ(now[13], ':');
}

TEST(DeleteFolderTree, removesNestedFoldersAndReportsMissingOnes) {
    TempProgramFolder folder;
    namespace fs = std::filesystem;
    const fs::path root = folder.path() / "Attachments";
    fs::create_directories(root / "a" / "b" / "c");
    folder.writeFile("Attachments/top.png", "x");
    folder.writeFile("Attachments/a/b/deep.txt", "y");
    folder.writeFile("Attachments/a/b/c/deeper.txt", "z");
    // Never followed. Windows lets only some users make links: without one the rest still counts.
    std::error_code linkError;
    // The link leads to the folder that contains the tree itself, so a deletion that followed it
    // would reach files outside the tree. Passing an error code keeps a refused link from
    // throwing.
    fs::create_directory_symlink(folder.path(), root / "link", linkError);

    EXPECT_TRUE(DeleteFolderTree(root.string()));
    EXPECT_FALSE(fs::exists(root));
    EXPECT_TRUE(fs::exists(folder.path()));
    // A tree that is already gone is reported as false, unlike in RemoveScratchFolder, where a
    // second call is simply harmless.
    EXPECT_FALSE(DeleteFolderTree(root.string()));
}

#ifdef _WIN32
// A process of the command processor: ended at once, or created suspended, which keeps it
// running, doing nothing, until it is ended.
PROCESS_INFORMATION StartCommandProcessor(DWORD flags) {
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    // With the full path given, CreateProcessW does not search other folders for the program.
    const std::wstring program = std::wstring(system) + L"\\cmd.exe";
    // CreateProcessW may write into the command line, so it needs a modifiable buffer and not a
    // literal.
    std::wstring commandLine = L"cmd.exe /c exit 0";
    STARTUPINFOW startup{};
    // Windows reads this size to tell which form of the structure it was given, so it must be set
    // before the call.
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    EXPECT_TRUE(CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, flags | CREATE_NO_WINDOW,
                               nullptr, nullptr, &startup, &info))
        << GetLastError();
    return info;
}

// Another running process: another window still showing its pictures.
class RunningProcess {
  public:
    // A suspended main thread never reaches "exit 0", so the process counts as running for as long
    // as the test needs it.
    RunningProcess() : info_(StartCommandProcessor(CREATE_SUSPENDED)) {}
    // TerminateProcess returns before the process has ended. The wait makes sure it is gone, and
    // the handles are closed last because the wait still needs one.
    ~RunningProcess() {
        TerminateProcess(info_.hProcess, 0);
        WaitForSingleObject(info_.hProcess, INFINITE);
        CloseHandle(info_.hThread);
        CloseHandle(info_.hProcess);
    }
    // A copy would close the same handles a second time.
    RunningProcess(const RunningProcess&) = delete;
    RunningProcess& operator=(const RunningProcess&) = delete;
    long long id() const { return info_.dwProcessId; }

  private:
    PROCESS_INFORMATION info_;
};

// The id of a process that has ended; a handle kept open keeps the id from being reused.
struct EndedProcess {
    EndedProcess() : info(StartCommandProcessor(0)) { WaitForSingleObject(info.hProcess, INFINITE); }
    ~EndedProcess() {
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    }
    EndedProcess(const EndedProcess&) = delete;
    EndedProcess& operator=(const EndedProcess&) = delete;
    long long id() const { return info.dwProcessId; }
    PROCESS_INFORMATION info;
};
#else
// Another running process: another window still showing its pictures.
class RunningProcess {
  public:
    // The parent process serves as the other one, so nothing has to be started or ended here.
    long long id() const { return getppid(); }
};

// The id of a process that has ended: a child that exits at once, waited for.
class EndedProcess {
  public:
    EndedProcess() {
        const pid_t child = fork();
        // _exit keeps the child from running the rest of the tests.
        if (child == 0) _exit(0);
        int status = 0;
        // Until it is waited for, an ended child remains as a zombie and its id still counts as
        // existing, so a check for a live process could take it for a running one.
        waitpid(child, &status, 0);
        id_ = child;
    }
    long long id() const { return id_; }

  private:
    long long id_ = 0;
};
#endif

TEST(ScratchFolders, eachProcessHasItsOwnAndEndedProcessesFoldersGoAtTheNextStart) {
    TempProgramFolder folder;
    namespace fs = std::filesystem;
    const std::string mine = std::to_string(CurrentProcessId());
    EXPECT_EQ(ScratchFolder(), (folder.path() / "Attachments" / mine).string());

    // Both objects are declared before the folders are made and live to the end of the test, past
    // the cleanup that asks about their ids.
    const RunningProcess other;
    const EndedProcess ended;
    // A folder goes only if its whole name is a positive number that fits and no process with that
    // id is running. "12ab" is not wholly a number, "0" and "-1" are not positive, and the twenty
    // nines exceed 64 bits; all of these stay, as does this process's own folder.
    const struct {
        std::string name;
        bool stays;
    } cases[] = {
        {std::to_string(ended.id()), false},
        {mine, true},
        {std::to_string(other.id()), true},
        {"notes", true},
        {"12ab", true},
        {"0", true},
        {"-1", true},
        {"99999999999999999999", true},
    };
    for (const auto& c : cases) folder.writeFile("Attachments/" + c.name + "/a.png", "x");
    // A plain file directly in Attachments belongs to no process and must survive.
    folder.writeFile("Attachments/loose.png", "y");

    RemoveStaleScratchFolders();
    for (const auto& c : cases)
        EXPECT_EQ(fs::exists(folder.path() / "Attachments" / c.name / "a.png"), c.stays) << c.name;
    EXPECT_TRUE(fs::exists(folder.path() / "Attachments" / "loose.png"));
}

TEST(ScratchFolders, endingRemovesOnlyThisProcesssFolderAndAttachmentsOnceEmpty) {
    TempProgramFolder folder;
    namespace fs = std::filesystem;
    const fs::path attachments = folder.path() / "Attachments";
    const RunningProcess otherWindow;
    const std::string mine = std::to_string(CurrentProcessId());
    // Used for both writing and reading back, to show that the other window's picture is untouched
    // by this process's ending.
    const std::string other = "Attachments/" + std::to_string(otherWindow.id()) + "/b.png";
    folder.writeFile("Attachments/" + mine + "/sub/a.png", "x");
    folder.writeFile(other, "y");

    // The own folder goes with its subfolder, while Attachments has to stay because the other
    // process's folder is still in it.
    RemoveScratchFolder();
    EXPECT_FALSE(fs::exists(ScratchFolder()));
    EXPECT_EQ(folder.readFile(other), "y");

    // Clears the other folder by hand, so that the next removal leaves Attachments empty and must
    // take it away too.
    fs::remove_all(attachments / std::to_string(otherWindow.id()));
    folder.writeFile("Attachments/" + mine + "/a.png", "x");
    RemoveScratchFolder();
    EXPECT_FALSE(fs::exists(attachments));
    RemoveScratchFolder();  // nothing there: harmless
    // The clean-up stops at Attachments and does not go on to the program folder, although that is
    // empty now as well.
    EXPECT_TRUE(fs::exists(folder.path()));
}

}  // namespace
