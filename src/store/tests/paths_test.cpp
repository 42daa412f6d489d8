/*
 * Checks how program-relative names become full paths, how a path is cut to its parent, how time
 * text is laid out and how folder trees and per-process scratch folders are removed. The path
 * rules are tables run against the resolver with an explicit style, and the native table is run
 * again through the VELUMARK_HOME variable. The scratch tests need process ids in a known state,
 * so two helper types supply a running one and an ended one, each built differently on Windows and
 * POSIX. The scratch functions take no folder argument, so a TempProgramFolder must exist before
 * they are called.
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
#include "storefixture.h"

namespace {

struct PathCase {
    const char* base;
    const char* name;
    const char* expected;
};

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

// A backslash separates here too, so "a\b/c" becomes a/b/c. Unlike on Windows, a leading slash
// makes the name absolute and the base is ignored.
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
};

// The style is an argument, so both tables can be checked on either platform. The loop goes on
// after a failed row, hence the base and name in the message.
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
    // The tables have 15 and 12 rows, so they are arrays of different types. Making one branch a
    // span lets the other convert to it.
    const std::span<const PathCase> cases =
        kNativePathStyle == PathStyle::Windows ? std::span<const PathCase>(kWindowsCases) : kPosixCases;
    for (const auto& c : cases) {
        // Lives for one pass of the loop. MakeProgramPath has to read the variable on each call; a
        // base remembered from the first row would fail the later ones.
        const ScopedEnvironment home("VELUMARK_HOME", c.base);
        EXPECT_EQ(MakeProgramPath(c.name), c.expected) << c.base << " + " << c.name;
    }
}

// ParentFolder edits its argument in place. A trailing separator does not count as a level:
// "C:\a\b\" becomes "C:\a", not "C:\a\b". The result carries no trailing separator, even when only
// the drive is left.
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

TEST(ProgramPath, followsVelumarkHome) {
    TempProgramFolder folder;
    EXPECT_EQ(MakeProgramPath("./log.txt"), folder.file("log.txt"));
    // path() has no trailing separator, while "./" resolves to the folder with one, so the native
    // one is added.
    EXPECT_EQ(MakeProgramPath("./"), folder.path().string() + (kNativePathStyle == PathStyle::Windows ? "\\" : "/"));
}

TEST(TimeText, formatsWithLeadingZeros) {
    EXPECT_EQ(FormatTimeText(2010, 3, 7, 9, 5, 0), "2010-03-07 09:05:00");
    // The year is not padded: 987 stays three digits, which makes this text 18 characters long
    // instead of 19.
    EXPECT_EQ(FormatTimeText(987, 12, 31, 23, 59, 59), "987-12-31 23:59:59");
    const std::string now = CurrentTimeText();
    // Must stop the test on failure, because the lines below index up to position 13. 19 is 10 for
    // the date, 1 for the space and 8 for the time.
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
    // The link points at the parent of the tree being deleted, so following it would take the
    // whole program folder along; the check that folder.path() still exists would catch that. The
    // error_code overload keeps a refused link from throwing.
    fs::create_directory_symlink(folder.path(), root / "link", linkError);

    EXPECT_TRUE(DeleteFolderTree(root.string()));
    EXPECT_FALSE(fs::exists(root));
    EXPECT_TRUE(fs::exists(folder.path()));
    EXPECT_FALSE(DeleteFolderTree(root.string()));
}

#ifdef _WIN32
// A process of the command processor: ended at once, or created suspended, which keeps it
// running, doing nothing, until it is ended.
PROCESS_INFORMATION StartCommandProcessor(DWORD flags) {
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    const std::wstring program = std::wstring(system) + L"\\cmd.exe";
    // CreateProcessW may write into its command line, so this has to be a modifiable buffer and
    // not a literal.
    std::wstring commandLine = L"cmd.exe /c exit 0";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // EXPECT, because ASSERT cannot be used in a function that returns a value. The caller owns
    // both handles in the result and must close them.
    EXPECT_TRUE(CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, flags | CREATE_NO_WINDOW,
                               nullptr, nullptr, &startup, &info))
        << GetLastError();
    return info;
}

// Another running process: another window still showing its pictures.
class RunningProcess {
  public:
    RunningProcess() : info_(StartCommandProcessor(CREATE_SUSPENDED)) {}
    ~RunningProcess() {
        TerminateProcess(info_.hProcess, 0);
        // TerminateProcess only starts the ending; the wait makes sure the process is gone before
        // the handles are closed.
        WaitForSingleObject(info_.hProcess, INFINITE);
        CloseHandle(info_.hThread);
        CloseHandle(info_.hProcess);
    }
    // A copy would close the same two handles a second time.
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
    // The parent of the test process serves as the other one, so nothing has to be started or
    // ended here.
    long long id() const { return getppid(); }
};

// The id of a process that has ended: a child that exits at once, waited for.
class EndedProcess {
  public:
    EndedProcess() {
        const pid_t child = fork();
        // _exit skips the exit handlers and stream flushing, so the child does not write out test
        // output buffered before the fork.
        if (child == 0) _exit(0);
        int status = 0;
        // Until it is waited for, the ended child stays a zombie whose id still exists.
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

    const RunningProcess other;
    const EndedProcess ended;
    // Only a folder whose whole name is the id of a process no longer running may go. "12ab", "0",
    // "-1" and a number too large for 64 bits are not such ids, so those folders stay like "notes"
    // does.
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
    const std::string other = "Attachments/" + std::to_string(otherWindow.id()) + "/b.png";
    // The file lies one level deeper, so the removal has to be recursive.
    folder.writeFile("Attachments/" + mine + "/sub/a.png", "x");
    folder.writeFile(other, "y");

    // The other process's folder is still there, so Attachments is not empty and must survive this
    // call.
    RemoveScratchFolder();
    EXPECT_FALSE(fs::exists(ScratchFolder()));
    EXPECT_EQ(folder.readFile(other), "y");

    // With the other folder gone, removing this process's own leaves Attachments empty, and the
    // same call must then take it too.
    fs::remove_all(attachments / std::to_string(otherWindow.id()));
    folder.writeFile("Attachments/" + mine + "/a.png", "x");
    RemoveScratchFolder();
    EXPECT_FALSE(fs::exists(attachments));
    RemoveScratchFolder();  // nothing there: harmless
    EXPECT_TRUE(fs::exists(folder.path()));
}

}  // namespace
