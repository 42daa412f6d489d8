#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#ifndef _WIN32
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

TEST(ProgramPath, windowsRules) {
    const PathCase cases[] = {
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
        {"C:\\prog\\velumark\\", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResolveProgramPath(c.base, c.name, PathStyle::Windows), c.expected) << c.base << " + " << c.name;
}

TEST(ProgramPath, posixRules) {
    const PathCase cases[] = {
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
        {"/opt/velumark/", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResolveProgramPath(c.base, c.name, PathStyle::Posix), c.expected) << c.base << " + " << c.name;
}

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
    EXPECT_EQ(MakeProgramPath("./"), folder.path().string() + "/");
}

TEST(TimeText, formatsWithLeadingZeros) {
    EXPECT_EQ(FormatTimeText(2010, 3, 7, 9, 5, 0), "2010-03-07 09:05:00");
    EXPECT_EQ(FormatTimeText(987, 12, 31, 23, 59, 59), "987-12-31 23:59:59");
    const std::string now = CurrentTimeText();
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
    fs::create_directory_symlink(folder.path(), root / "link");  // never followed

    EXPECT_TRUE(DeleteFolderTree(root.string()));
    EXPECT_FALSE(fs::exists(root));
    EXPECT_TRUE(fs::exists(folder.path()));
    EXPECT_FALSE(DeleteFolderTree(root.string()));
}

#ifndef _WIN32
// The id of a process that has ended: a child that exits at once, waited for.
long long EndedProcessId() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}

TEST(ScratchFolders, eachProcessHasItsOwnAndEndedProcessesFoldersGoAtTheNextStart) {
    TempProgramFolder folder;
    namespace fs = std::filesystem;
    const std::string mine = std::to_string(getpid());
    EXPECT_EQ(ScratchFolder(), folder.file("Attachments/" + mine));

    const struct {
        std::string name;
        bool stays;
    } cases[] = {
        {std::to_string(EndedProcessId()), false},
        {mine, true},
        {std::to_string(getppid()), true},  // another window still showing its pictures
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
    const std::string other = "Attachments/" + std::to_string(getppid()) + "/b.png";
    folder.writeFile("Attachments/" + std::to_string(getpid()) + "/sub/a.png", "x");
    folder.writeFile(other, "y");

    RemoveScratchFolder();
    EXPECT_FALSE(fs::exists(ScratchFolder()));
    EXPECT_EQ(folder.readFile(other), "y");

    fs::remove_all(attachments / std::to_string(getppid()));
    folder.writeFile("Attachments/" + std::to_string(getpid()) + "/a.png", "x");
    RemoveScratchFolder();
    EXPECT_FALSE(fs::exists(attachments));
    RemoveScratchFolder();  // nothing there: harmless
    EXPECT_TRUE(fs::exists(folder.path()));
}
#endif

}  // namespace
