/*
 * Drives the real main window and checks what a user or the rest of the program can observe: the
 * title, the tabs, the globals for path, note id and store, the recorded prompts and shell calls,
 * and files in the test's folder. A typical test may record notes with prepare(), calls start(),
 * acts on widgets found by their object names and then reads that state. Destroying the window is
 * a step of its own, because it empties the current path and removes the scratch folder, so tests
 * that start several windows reset the old one first. A few tests need no window and call path,
 * URL or tab functions directly.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <filesystem>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "aboutdlg.h"
#include "addresses.h"
#include "db.h"
#include "log.h"
#include "paths.h"
#include "shell.h"
#include "query.h"
#include "state.h"
#include "tabsheet.h"
#include "velumarkapp.h"
#include "windowfixture.h"

namespace {

namespace fs = std::filesystem;

class MainWindow : public WindowFixture {
protected:
    // Counts pages with isVisibleTo, which ignores whether the window itself is on screen, so the
    // count also holds before show(). With four pages and one selected tab the result must be 1.
    int visiblePages(CVelumarkDlg& w) {
        int n = 0;
        for (int i = 0; i < w.tabSheet()->pageCount(); ++i) n += w.tabSheet()->page(i)->isVisibleTo(&w) ? 1 : 0;
        return n;
    }
};

// The title is the command line exactly as given plus a suffix: quotes stay, and a trailing blank
// stays too, which is why one expected title has two blanks before the dash. An empty command line
// gives the bare program name without a dash.
TEST_F(MainWindow, titleFollowsTheCommandLine) {
    struct Case {
        std::string commandLine;
        QString title;
    };
    const Case cases[] = {
        {"/some/path", "/some/path - Velumark"},
        {"", "Velumark"},
        {"\"/home/u/my file.txt\"", "\"/home/u/my file.txt\" - Velumark"},
        {"/home/u/资料 ", "/home/u/资料  - Velumark"},
    };
    for (const Case& c : cases) {
        CVelumarkDlg& w = start(c.commandLine);
        EXPECT_EQ(w.windowTitle(), c.title);
        EXPECT_EQ(g_currentPath, c.commandLine);
        EXPECT_EQ(g_currentNoteId, 0);
        // The destructor empties g_currentPath, so the old window has to be gone before the next
        // one sets it.
        window.reset();
    }
}

// The count includes the program name, which is left out of the result: 4 gives the three
// arguments joined, 1 gives an empty text. A blank inside a file name that the shell split in two
// comes back as one blank.
TEST_F(MainWindow, commandLineJoinsArgumentsWithSingleBlanks) {
    char prog[] = "velumark", a[] = "/home/u/my", b[] = "file.txt", style[] = "-style";
    char* argv[] = {prog, a, b, style, nullptr};
    EXPECT_EQ(CVelumarkApp::CommandLineOf(4, argv), "/home/u/my file.txt -style");
    EXPECT_EQ(CVelumarkApp::CommandLineOf(1, argv), "");
}

TEST_F(MainWindow, aRelativeStartPathIsCompletedFromTheWorkingFolderAndAnAbsoluteOneKeptAsItIs) {
    const fs::path work = folder->path() / "工作 目录";
    fs::create_directories(work);
    const ScopedWorkingFolder in(work);
    // Read back after the change of folder instead of reusing `work`: the system reports the
    // resolved path, which differs when the temporary folder is reached through a symbolic link.
    const std::string here = fs::current_path().string();
    const struct {
        std::vector<std::string> args;
        std::string path;
    } cases[] = {
        {{}, ""},
        {{"封面 图.png"}, here + "/封面 图.png"},
        {{"封面", "图.png"}, here + "/封面 图.png"},
        // An absolute path, as a file manager passes it, keeps every byte.
        {{"/data//a/./b/"}, "/data//a/./b/"},
        {{"/data/a", "b.txt"}, "/data/a b.txt"},
        // A first "--" ends the options: a name that looks like one is annotated.
        {{"--", "--help"}, here + "/--help"},
        {{"--", "/data/-v"}, "/data/-v"},
        {{"--"}, ""},
        {{"a", "--"}, here + "/a --"},
    };
    for (const auto& c : cases) {
        // A writable copy, since argv holds char* and the cases are const. The pointers lead into
        // these strings, so the vector must not change or go away before the call below.
        std::vector<std::string> args = c.args;
        std::vector<char*> argv{const_cast<char*>("velumark")};
        for (std::string& a : args) argv.push_back(a.data());
        // The closing null is not part of the count: two arguments give a count of 3 and an array
        // of 4 entries.
        argv.push_back(nullptr);
        EXPECT_EQ(CVelumarkApp::CurrentPathOf(static_cast<int>(args.size()) + 1, argv.data()), c.path)
            << (args.empty() ? "" : args.front());
    }
}

// The lookup compares the path as text, quotes included. The same path without quotes is a
// different one and finds no note set, so the id falls back to 0.
TEST_F(MainWindow, recordedPathIsLookedUpWithItsQuotes) {
    long long id = 0;
    prepare([&] { id = addNoteSet("\"/data/a b.txt\"", {{"备注", "x"}}); });
    start("\"/data/a b.txt\"");
    EXPECT_EQ(g_currentNoteId, id);
    window.reset();
    start("/data/a b.txt");
    EXPECT_EQ(g_currentNoteId, 0);
}

TEST_F(MainWindow, fourTabsAndExactlyOnePageVisible) {
    CVelumarkDlg& w = start("/some/path");
    // isVisible() is true only when the window is shown as well, so the checks on single pages
    // below need this.
    w.show();
    CTabSheet* tabs = w.tabSheet();
    ASSERT_EQ(tabs->count(), 4);
    const QStringList titles = {"注释", "管理", "查询", "关于"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(tabs->tabText(i), titles[i]);
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(visiblePages(w), 1);
    EXPECT_TRUE(tabs->page(0)->isVisible());

    // Mouse and keyboard alike: the page shown follows the selected tab.
    for (int i : {2, 3, 1}) {
        // Clicks the middle of the tab's own rectangle, so the test depends neither on the tab's
        // width nor on the style.
        QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(i).center());
        EXPECT_EQ(tabs->currentIndex(), i);
        EXPECT_TRUE(tabs->page(i)->isVisible());
        EXPECT_EQ(visiblePages(w), 1);
    }
    // The clicks ended on tab 1, so a single step to the right has to land on tab 2. The key goes
    // to the tab bar, which gets the focus first.
    tabs->tabBar()->setFocus();
    QTest::keyClick(tabs->tabBar(), Qt::Key_Right);
    EXPECT_EQ(tabs->currentIndex(), 2);
    EXPECT_TRUE(tabs->page(2)->isVisible());
    EXPECT_EQ(visiblePages(w), 1);
    EXPECT_TRUE(platform.prompts().messages.empty());
}

// Pages are first registered with AddPage and become tabs in CreatePages. The limit applies at
// registration: the seventeenth call returns false and leaves the count at 16.
TEST_F(MainWindow, tabSheetRefusesASeventeenthPage) {
    CTabSheet sheet;
    std::vector<std::unique_ptr<QWidget>> pages;
    for (int i = 0; i < 16; ++i) {
        pages.push_back(std::make_unique<QWidget>());
        EXPECT_TRUE(sheet.AddPage(QString::number(i), pages.back().get(), 100 + i));
    }
    QWidget extra;
    EXPECT_FALSE(sheet.AddPage("17", &extra, 200));
    EXPECT_EQ(sheet.pageCount(), 16);
    sheet.CreatePages();
    EXPECT_EQ(sheet.count(), 16);
    // The remaining tabs move down after each removal, so index 0 takes them all in turn.
    // QTabWidget does not delete the page of a removed tab.
    for (int i = 0; i < 16; ++i) sheet.removeTab(0);  // the pages belong to the test
    // Removed pages are still children of the tab widget's inner stack; without a parent, the
    // unique_ptr is their only owner.
    for (auto& p : pages) p->setParent(nullptr);
}

TEST_F(MainWindow, switchToCurrentPathShowsTheNewPathOnTheFirstPage) {
    long long id = 0;
    prepare([&] { id = addNoteSet("/data/found.txt", {{"备注", "x"}}); });
    CVelumarkDlg& w = start("/data/start.txt");
    // Leaves the first page, so that the index 0 checked at the end shows that the switch itself
    // went back to it.
    w.tabSheet()->setCurrentIndex(2);
    // SwitchToCurrentPath takes its path from this global, so the caller sets it first. Title,
    // note id and item cache must then all agree on the new path.
    g_currentPath = "/data/found.txt";
    w.SwitchToCurrentPath();
    EXPECT_EQ(w.windowTitle(), "/data/found.txt - Velumark");
    EXPECT_EQ(g_currentNoteId, id);
    EXPECT_EQ(g_itemCache.path(), "/data/found.txt");
    EXPECT_EQ(w.tabSheet()->currentIndex(), 0);
}

TEST_F(MainWindow, storeThatCannotBeOpenedShowsOneErrorAndNoTabs) {
    // SQLite creates a missing database file but no missing folders, so the open fails with its
    // own text, which the prompt passes on unchanged.
    const fs::path unreachable = folder->path() / "no" / "such" / "folder";
    setenv("VELUMARK_HOME", unreachable.c_str(), 1);
    CVelumarkDlg& w = start("/some/path");
    ASSERT_EQ(platform.prompts().messages.size(), 1u);
    const ShownMessage& m = platform.prompts().messages.front();
    EXPECT_EQ(m.text, "unable to open database file");
    EXPECT_EQ(m.caption, "错误");
    EXPECT_EQ(m.icon, PromptIcon::Error);
    EXPECT_EQ(w.windowTitle(), "Velumark");
    EXPECT_EQ(w.tabSheet()->count(), 0);
    EXPECT_EQ(g_db, nullptr);

    // The window stays usable without a store: the title no longer names the path, yet the open
    // button still hands it to the shell.
    w.findChild<QPushButton*>("openButton")->click();
    EXPECT_EQ(platform.shell().openedPaths, std::vector<std::string>{"/some/path"});
    // Shown first, or the later check that the window is not visible would hold without any click.
    w.show();
    w.findChild<QPushButton*>("exitButton")->click();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.result(), QDialog::Rejected);
}

TEST_F(MainWindow, unwritableLogDoesNotStopTheStart) {
    g_log.Close();
    fs::remove(folder->path() / "log.txt");
    // A folder under the log's name makes opening it for writing fail whatever the user's rights,
    // which a read-only file would not do for root.
    fs::create_directory(folder->path() / "log.txt");
    // The capture covers only the start, where the log is opened, and the call after it ends it
    // again.
    testing::internal::CaptureStderr();
    CVelumarkDlg& w = start("/some/path");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(w.tabSheet()->count(), 4);
    EXPECT_NE(err.find("Error opening log file"), std::string::npos);
    EXPECT_TRUE(platform.prompts().messages.empty());
}

// Cleaning up has two stages: the exit button closes the store at once, while the scratch folder
// stays until the window is destroyed. The shared parent folder then goes too, as no other process
// has a folder in it.
TEST_F(MainWindow, exitClosesTheStoreAndTheScratchFolderGoes) {
    CVelumarkDlg& w = start("/some/path");
    folder->writeFile("Attachments/" + std::to_string(CurrentProcessId()) + "/sub/a.png", "x");
    w.show();
    w.findChild<QPushButton*>("exitButton")->click();
    EXPECT_EQ(g_db, nullptr);
    EXPECT_TRUE(fs::exists(ScratchFolder()));
    window.reset();
    EXPECT_FALSE(fs::exists(folder->path() / "Attachments"));
    EXPECT_EQ(g_currentPath, "");
}

#ifndef _WIN32
TEST_F(MainWindow, scratchFoldersOfOtherWindowsSurviveAndThoseOfEndedOnesGoAtStart) {
    // A process that has ended, leaving its folder behind.
    const pid_t ended = fork();
    // _exit ends the child without running exit handlers or flushing the buffers it copied from
    // the test process.
    if (ended == 0) _exit(0);
    // An ended child keeps its process id until it is waited for, so without this it could still
    // pass for a running process.
    waitpid(ended, nullptr, 0);
    const std::string left = "Attachments/" + std::to_string(ended) + "/a.png";
    // The parent process outlives this test and is not the test process, so its id stands for
    // another running window.
    const std::string running = "Attachments/" + std::to_string(getppid()) + "/b.png";
    folder->writeFile(left, "x");
    folder->writeFile(running, "y");

    start("/some/path");
    EXPECT_FALSE(fs::exists(folder->path() / left));
    EXPECT_TRUE(fs::exists(folder->path() / running));
    // The window's own folder is created after the start, so the last checks tell it apart from
    // the neighbour's, which must keep its content.
    folder->writeFile("Attachments/" + std::to_string(CurrentProcessId()) + "/c.png", "z");
    window.reset();
    EXPECT_FALSE(fs::exists(ScratchFolder()));
    EXPECT_EQ(folder->readFile(running), "y");
}
#endif

TEST_F(MainWindow, enterNeverEndsTheWindowEscapeDoes) {
    CVelumarkDlg& w = start("/some/path");
    w.show();
    // A QDialog normally presses its default button on Return, and on the keypad's Enter, which is
    // a separate key code. Neither may close this window or its store.
    QTest::keyClick(&w, Qt::Key_Return);
    QTest::keyClick(&w, Qt::Key_Enter);
    EXPECT_TRUE(w.isVisible());
    EXPECT_NE(g_db, nullptr);
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(g_db, nullptr);
    // Written after Escape has closed the window, to show that the folder is removed on
    // destruction and not on closing.
    folder->writeFile("Attachments/" + std::to_string(CurrentProcessId()) + "/a.png", "x");
    window.reset();
    EXPECT_FALSE(fs::exists(folder->path() / "Attachments"));
}

TEST_F(MainWindow, openButtonOpensTheCurrentPathsBytes) {
    // "中文.txt" in GBK: not UTF-8, as names from archives and old disks often are.
    for (const std::string& path : {std::string("/data/a b.txt"), std::string("/data/\xD6\xD0\xCE\xC4.txt")}) {
        // The recorder adds up over the windows of this loop, so it is emptied to compare one path
        // at a time.
        platform.shell().openedPaths.clear();
        CVelumarkDlg& w = start(path);
        w.findChild<QPushButton*>("openButton")->click();
        EXPECT_EQ(platform.shell().openedPaths, std::vector<std::string>{path});
        window.reset();
    }
}

// Bytes outside ASCII are encoded one by one, whether or not they form UTF-8. The characters %, #
// and ? must be encoded too: a bare # would start a fragment and a bare ? a query, cutting the
// path short.
TEST(LocalFileUrl, percentEncodesThePathsBytes) {
    struct Case {
        std::string path;
        QByteArray url;
    } cases[] = {
        {"/data/a b.txt", "file:///data/a%20b.txt"},
        {"/data/\xD6\xD0\xCE\xC4.txt", "file:///data/%D6%D0%CE%C4.txt"},
        {"/data/\xE4\xB8\xAD.txt", "file:///data/%E4%B8%AD.txt"},
        {"/data/50%#?.txt", "file:///data/50%25%23%3F.txt"},
    };
    for (const Case& c : cases) {
        const QUrl url = LocalFileUrl(c.path);
        EXPECT_TRUE(url.isValid()) << c.path;
        EXPECT_EQ(url.toEncoded(), c.url) << c.path;
        // Compared in encoded form and decoded to bytes here, because a detour through decoded
        // QString text would lose bytes that are not UTF-8.
        EXPECT_EQ(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()),
                  pathBytes(c.path));
    }
}

// An empty notes file shows nothing, while a missing one shows a message. Line ends become single
// newlines, and text stops at a zero byte: the 12 bytes of that case (6 + 1 + 5) need an explicit
// length, or the string would already end at the zero in the test.
TEST_F(MainWindow, aboutPageShowsVersionAndReleaseNotes) {
    const std::string gbkNotes = "Velumark 0.06\r\n\xD0\xC2\xB9\xA6\xC4\xDC\r\n";  // 新功能 in GBK
    struct Case {
        bool present;
        std::string bytes;
        QString shown;
    };
    const Case cases[] = {
        {true, gbkNotes, "Velumark 0.06\n新功能\n"},
        {true, "", ""},
        {true, std::string("before\0after", 12), "before"},
        {false, "", "UpdateInfo.txt丢失，重新安装解决该问题"},
    };
    for (const Case& c : cases) {
        // Takes away the file of the previous case; removing one that is not there is no error.
        fs::remove(folder->path() / "updateinfo.txt");
        if (c.present) folder->writeFile("updateinfo.txt", c.bytes);
        CVelumarkDlg& w = start("/p");
        CAboutDlg* about = w.aboutPage();
        EXPECT_EQ(about->findChild<QLabel*>("versionLabel")->text(), "Velumark 版本 0.06");
        EXPECT_EQ(about->findChild<QPlainTextEdit*>("releaseNotesEdit")->toPlainText(), c.shown);
        // The store by its own path: the per-user data folder of an installed program is no program folder.
        EXPECT_EQ(about->findChild<QLabel*>("termsLabel")->text(),
                  "本软件免费提供，使用风险由用户自行承担。所有注释都保存在数据文件 " +
                      QString::fromStdString(folder->file("velumark.db")) + " 中，请定期备份该文件，以免数据丢失。");
        window.reset();
    }
}

TEST_F(MainWindow, aboutPageButtonsOpenTheMakersAddresses) {
    CVelumarkDlg& w = start("/p");
    CAboutDlg* about = w.aboutPage();
    about->findChild<QPushButton*>("homePageButton")->click();
    about->findChild<QPushButton*>("newVersionButton")->click();
    about->findChild<QPushButton*>("feedbackButton")->click();
    // Three clicks, two addresses: the home page and new version buttons lead to the same one. The
    // order of the list is the order of the clicks.
    EXPECT_EQ(platform.shell().opened, (QStringList{kHomePageAddress, kHomePageAddress, kFeedbackAddress}));
}

}  // namespace
