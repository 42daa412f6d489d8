/*
 * These tests drive CLogPage::CheckSameName, which looks for recorded paths sharing the current
 * path's name on another drive or mount point and opens a CCopyMsgBox when it finds some. They
 * fill the store, start a page for an unrecorded path, press a button in the prompt, and then
 * compare the store, the globals, the page's lists and the reload signal with what that button
 * promises. Setup order matters: the note sets go in before the page starts, and the path rules
 * are given to the page before the check runs. The later tests make SQLite refuse a step halfway,
 * to prove that a takeover is kept whole or not at all.
 */
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <filesystem>

#include "copymsgbox.h"
#include "managefixture.h"

namespace {

using Lines = std::vector<std::string>;

// Used for log lines, which begin with the time of the change, so a test can fix only their tail.
// The size test comes first because the subtraction is unsigned and would wrap around for a text
// shorter than the tail.
bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

class SameName : public ManagePage {
  protected:
    // Starts the page for an unrecorded path with the given path rules, as the main window does.
    void startUnrecorded(const std::string& path, PathStyle style, std::vector<std::string> mounts = {}) {
        // start() builds a new page and a new reload spy, so the rules have to be set after it,
        // and reload counts begin at zero again on each call.
        start(path);
        page->SetSameNameRules(style, std::move(mounts));
    }
    // Runs the check; `act` gets the prompt when one opens. Returns the lines the prompt listed,
    // or nothing when no prompt opened.
    std::optional<Lines> check(const std::function<void(CCopyMsgBox*)>& act) {
        // Staying nullopt means that no prompt opened, which a test can tell apart from a prompt
        // with an empty list.
        std::optional<Lines> shown;
        // CheckSameName does not return while its prompt is open, so withModal's timer finds the
        // dialog from inside the prompt's own event loop and runs the second function there.
        withModal<CCopyMsgBox>([&] { page->CheckSameName(); },
                               [&](CCopyMsgBox* prompt) {
                                   auto* list = prompt->findChild<CXListBox*>("matchList");
                                   Lines lines;
                                   for (int i = 0; i < list->count(); ++i)
                                       lines.push_back(list->GetLineText(i).toStdString());
                                   // Stored before `act` runs, because `act` usually closes the
                                   // prompt.
                                   shown = lines;
                                   act(prompt);
                               });
        return shown;
    }
    // The returned function keeps the bare pointer, so `name` has to outlive it; the callers pass
    // string literals.
    static std::function<void(CCopyMsgBox*)> click(const char* name) {
        return [name](CCopyMsgBox* prompt) { prompt->findChild<QPushButton*>(name)->click(); };
    }
};

// On Windows rules both paths reduce to "docs\plan.txt", so the D: path matches the E: one, while
// "docs\other.txt" in the second note set does not.
TEST_F(SameName, copyingSharesTheNoteSetOfARecordedPathOnAnotherDrive) {
    const long long id = addNoteSet("D:\\docs\\plan.txt", {{"作者", "ann"}});
    addLog(id, "2010-03-07 09:05:00 新增文件【D:\\docs\\plan.txt】到记录中");
    addNoteSet("D:\\docs\\other.txt");
    startUnrecorded("E:\\docs\\plan.txt", PathStyle::Windows);
    // Counting starts after the setup, so the single commit expected below covers the new path row
    // together with its log line.
    countCommits();
    std::string title;
    const auto shown = check([&](CCopyMsgBox* prompt) {
        title = prompt->windowTitle().toStdString();
        EXPECT_EQ(prompt->findChild<QLabel*>("matchLabel")->text(), "记录中存在和当前文件(夹)同名的文件(夹)：");
        EXPECT_EQ(prompt->findChild<QGroupBox*>("actionGroup")->title(), "请选择操作");
        prompt->findChild<QPushButton*>("copyButton")->click();
    });
    ASSERT_TRUE(shown);
    EXPECT_EQ(*shown, Lines{"D:\\docs\\plan.txt"});
    EXPECT_EQ(title, "同名提示");

    EXPECT_EQ(g_currentNoteId, id);
    EXPECT_EQ(commits, 1);
    // The "2.0" is the dir value of a file; the folder test below expects "1.0".
    EXPECT_EQ(rows("SELECT pathname, dir FROM file_info WHERE id=" + std::to_string(id) + " ORDER BY rowid"),
              (Lines{"D:\\docs\\plan.txt|2.0", "E:\\docs\\plan.txt|2.0"}));
    const Lines log = storedLog(id);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_TRUE(EndsWith(log[1], " 新增文件【E:\\docs\\plan.txt】到记录中"));
    // The new path row and its log line must carry the same description. Ordering by rowid makes
    // back() the newest log row.
    EXPECT_EQ(scalar("SELECT description FROM file_info WHERE pathname='E:\\docs\\plan.txt'"),
              rows("SELECT description FROM file_log WHERE id=" + std::to_string(id) + " ORDER BY rowid").back());
    // The note page reloads, and this page lists both paths with the current one selected.
    EXPECT_EQ(reloads->count(), 1);
    EXPECT_EQ(pathTexts(), (Lines{"D:\\docs\\plan.txt", "E:\\docs\\plan.txt"}));
    EXPECT_EQ(selectedPathRow(), 1);
    EXPECT_EQ(logTexts(), log);
    EXPECT_TRUE(button("exportButton")->isEnabled());
    EXPECT_TRUE(button("copyButton")->isEnabled());
    EXPECT_TRUE(platform.prompts().messages.empty());
}

// With these mounts the current path reduces to "docs/plan.txt". That matches the path on disk1
// but not "keep/other.txt", which belongs to the same note set and must survive the removal.
TEST_F(SameName, copyingAndRemovingAcrossTwoMountPointsLeavesOnlyTheCurrentPath) {
    const long long id = addNoteSet("/media/disk1/docs/plan.txt", {{"作者", "ann"}});
    addPath(id, "/media/disk1/keep/other.txt");
    addLog(id, "first");
    const std::vector<std::string> mounts = {"/", "/media/disk1", "/media/disk2"};
    startUnrecorded("/media/disk2/docs/plan.txt", PathStyle::Posix, mounts);
    const auto shown = check(click("copyRemoveButton"));
    ASSERT_TRUE(shown);
    EXPECT_EQ(*shown, Lines{"/media/disk1/docs/plan.txt"});

    EXPECT_EQ(storedPaths(id), (Lines{"/media/disk1/keep/other.txt", "/media/disk2/docs/plan.txt"}));
    // The note item stays with the note set when the matched path leaves it: neither lost nor
    // doubled.
    EXPECT_EQ(scalar("SELECT count(*) FROM item_info WHERE id=" + std::to_string(id)), "1");
    const Lines log = storedLog(id);
    // The line added by the test, then the addition, then the removal: the new path is logged
    // before the old one goes.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_TRUE(EndsWith(log[1], " 新增文件【/media/disk2/docs/plan.txt】到记录中"));
    EXPECT_TRUE(EndsWith(log[2], " 从记录中移除文件【/media/disk1/docs/plan.txt】"));
    EXPECT_EQ(reloads->count(), 1);
    EXPECT_EQ(pathTexts(), (Lines{"/media/disk1/keep/other.txt", "/media/disk2/docs/plan.txt"}));
    EXPECT_EQ(selectedPathRow(), 1);
}

TEST_F(SameName, twoMatchesFromDifferentNoteSetsActOnTheFirst) {
    const long long first = addNoteSet("D:\\docs\\plan.txt");
    const long long second = addNoteSet("F:\\docs\\plan.txt");
    addLog(second, "second's line");
    startUnrecorded("E:\\docs\\plan.txt", PathStyle::Windows);
    const auto shown = check([](CCopyMsgBox* prompt) {
        // Choosing a line of the list changes nothing about what is copied.
        prompt->findChild<CXListBox*>("matchList")->setCurrentRow(1);
        prompt->findChild<QPushButton*>("copyRemoveButton")->click();
    });
    ASSERT_TRUE(shown);
    EXPECT_EQ(*shown, (Lines{"D:\\docs\\plan.txt", "F:\\docs\\plan.txt"}));
    EXPECT_EQ(g_currentNoteId, first);
    EXPECT_EQ(storedPaths(first), Lines{"E:\\docs\\plan.txt"});
    EXPECT_EQ(storedPaths(second), Lines{"F:\\docs\\plan.txt"});
    // Only the path that left the note set gets a removal line in its log.
    const Lines log = storedLog(first);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_TRUE(EndsWith(log[0], " 新增文件【E:\\docs\\plan.txt】到记录中"));
    EXPECT_TRUE(EndsWith(log[1], " 从记录中移除文件【D:\\docs\\plan.txt】"));
    EXPECT_EQ(storedLog(second), Lines{"second's line"});
}

TEST_F(SameName, abandoningWritesNothing) {
    const long long id = addNoteSet("D:\\docs\\plan.txt", {{"作者", "ann"}});
    startUnrecorded("E:\\docs\\plan.txt", PathStyle::Windows);
    // Taken after the page has started, so the comparison covers just the prompt and its button.
    const Lines before = storeDump();
    ASSERT_TRUE(check(click("abandonButton")));
    EXPECT_EQ(storeDump(), before);
    EXPECT_EQ(reloads->count(), 0);
    EXPECT_TRUE(pathTexts().empty());
    EXPECT_FALSE(button("copyButton")->isEnabled());
    // The note id stays that of the first match; the page was not reloaded for it.
    EXPECT_EQ(g_currentNoteId, id);
}

TEST_F(SameName, whichPathsMatch) {
    // Several of these records are near misses. As a LIKE wildcard, the "_" of "plan_1.txt" would
    // match "plan-1.txt", and "50%_plan.txt" would match "50xyplan.txt". "oldplan.txt" ends in
    // "plan.txt", and "mydocs/report.txt" ends in "docs/report.txt", without a separator before
    // the match.
    addNoteSet("D:\\docs\\plan-1.txt");
    addNoteSet("D:\\DOCS\\Plan.TXT");
    addNoteSet("D:\\docs\\unrelated.txt");
    addNoteSet("D:\\docs\\oldplan.txt");
    addNoteSet("D:\\50%_plan.txt");
    addNoteSet("D:\\50xyplan.txt");
    addNoteSet("/media/old/docs/report.txt");
    addNoteSet("/home/ann/mydocs/report.txt");
    struct Case {
        const char* path;
        PathStyle style;
        Lines listed;  // empty: no prompt
    } cases[] = {
        // Whole names: "_" and "%" are plain characters, and LIKE ignores the case of ASCII letters.
        {"E:\\docs\\plan_1.txt", PathStyle::Windows, {}},
        {"E:\\docs\\plan.txt", PathStyle::Windows, {"D:\\DOCS\\Plan.TXT"}},
        {"E:\\50%_plan.txt", PathStyle::Windows, {"D:\\50%_plan.txt"}},
        // A bare name looks for recorded paths whose last name is it, not names that end in it.
        {"unrelated.txt", PathStyle::Windows, {"D:\\docs\\unrelated.txt"}},
        {"plan.txt", PathStyle::Windows, {"D:\\DOCS\\Plan.TXT"}},
        {"E:\\docs\\missing.txt", PathStyle::Windows, {}},
        // Below a mount point: the name after the mount, starting at a separator.
        {"/media/usb/docs/report.txt", PathStyle::Posix, {"/media/old/docs/report.txt"}},
        // A drive root would match every path.
        {"E:\\", PathStyle::Windows, {}},
        {"", PathStyle::Windows, {}},
    };
    // The cases share one store. They can follow one another because abandoning a prompt writes
    // nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        platform.prompts().messages.clear();
        startUnrecorded(c.path, c.style, {"/", "/media/usb"});
        const auto shown = check(click("abandonButton"));
        if (c.listed.empty()) {
            EXPECT_FALSE(shown);
            // Without a match the note id stays 0, unlike an abandoned prompt, which leaves it at
            // the first match.
            EXPECT_EQ(g_currentNoteId, 0);
        } else {
            ASSERT_TRUE(shown);
            EXPECT_EQ(*shown, c.listed);
        }
    }
}

// Abandoning leaves the recorded path in the store, so a match still exists when the same page
// checks again; the second check must stay silent all the same.
TEST_F(SameName, thePromptIsShownAtMostOnce) {
    addNoteSet("D:\\docs\\plan.txt");
    startUnrecorded("E:\\docs\\plan.txt", PathStyle::Windows);
    EXPECT_TRUE(check(click("abandonButton")));
    EXPECT_FALSE(check(click("abandonButton")));
}

TEST_F(SameName, aFolderJoinsWithItsDirCodeAndWord) {
    const std::filesystem::path current = folder->path() / "docs";
    std::filesystem::create_directory(current);
    // If the current folder is /tmp/x/docs, the recorded path is /media/disk1/tmp/x/docs. Below
    // their mounts "/" and "/media/disk1" both reduce to "tmp/x/docs", so they match.
    const std::string recorded = "/media/disk1" + current.string();
    const long long id = addNoteSet(recorded, {}, 1);
    startUnrecorded(current.string(), PathStyle::Posix, {"/", "/media/disk1"});
    ASSERT_TRUE(check(click("copyButton")));
    EXPECT_EQ(scalar("SELECT dir FROM file_info WHERE pathname='" + current.string() + "'"), "1.0");
    EXPECT_TRUE(EndsWith(storedLog(id).back(), " 新增文件夹【" + current.string() + "】到记录中"));
}

TEST_F(SameName, aFailedCopyIsRolledBackAndKeepsThePromptOpen) {
    exec("CREATE TEMP TRIGGER refuse_log BEFORE INSERT ON file_log BEGIN SELECT RAISE(ABORT, 'refused'); END");
    for (const std::string action : {"copyButton", "copyRemoveButton"}) {
        SCOPED_TRACE(action);
        platform.prompts().messages.clear();
        // The button name serves as the directory, so the record left by the first round does not
        // match in the second.
        const long long id = addNoteSet("D:\\" + action + "\\plan.txt");
        const std::string current = "E:\\" + action + "\\plan.txt";
        startUnrecorded(current, PathStyle::Windows);
        const Lines before = storeDump();
        bool stayedOpen = false;
        ASSERT_TRUE(check([&](CCopyMsgBox* prompt) {
            prompt->findChild<QPushButton*>(action.c_str())->click();
            // Read before the abandon click, which closes the prompt and would hide whether the
            // failure had left it open.
            stayedOpen = prompt->isVisible();
            prompt->findChild<QPushButton*>("abandonButton")->click();
        }));
        EXPECT_TRUE(stayedOpen);
        // The path inserted before the failure is gone again, and the matched record stays.
        EXPECT_EQ(storeDump(), before);
        EXPECT_EQ(storedPaths(id).size(), 1u);
        // SQLite reports autocommit only while no transaction is open, so this shows that the
        // failed one was ended.
        EXPECT_TRUE(sqlite3_get_autocommit(g_db));
        ASSERT_EQ(platform.prompts().messages.size(), 1u);
        EXPECT_EQ(platform.prompts().messages[0].text, "refused");
        EXPECT_EQ(platform.prompts().messages[0].caption, "错误");
        EXPECT_EQ(platform.prompts().messages[0].icon, PromptIcon::Error);
        EXPECT_NE(logText().find("路径：" + current + " 原因：refused"), std::string::npos);
        EXPECT_EQ(reloads->count(), 0);
    }
}

TEST_F(SameName, aFailedCommitIsRolledBack) {
    const long long id = addNoteSet("D:\\docs\\plan.txt");
    startUnrecorded("E:\\docs\\plan.txt", PathStyle::Windows);
    // Armed after addNoteSet, whose own insert into file_info would otherwise trip the guard.
    failCommitAfterPathInsert();
    const Lines before = storeDump();
    ASSERT_TRUE(check(click("copyRemoveButton")));
    // A COMMIT refused for a deferred foreign key leaves the transaction open, so the page has to
    // roll back explicitly for this to hold.
    EXPECT_TRUE(sqlite3_get_autocommit(g_db));
    EXPECT_EQ(storeDump(), before);
    EXPECT_EQ(storedPaths(id), Lines{"D:\\docs\\plan.txt"});
    ASSERT_EQ(platform.prompts().messages.size(), 1u);
    EXPECT_NE(platform.prompts().messages[0].text.indexOf("FOREIGN KEY"), -1);
}

TEST_F(SameName, aFailedRemovalUndoesTheWholeTakeoverAndKeepsThePromptOpen) {
    const long long id = addNoteSet("D:\\docs\\plan.txt");
    // A second path of the same note set that also ends in "docs\plan.txt", so the takeover has
    // more than one path to remove while just the D: one is refused.
    addPath(id, "C:\\docs\\plan.txt");
    startUnrecorded("E:\\docs\\plan.txt", PathStyle::Windows);
    refuse("file_info", "DELETE", "pathname", "D:\\docs\\plan.txt");
    bool open = false;
    ASSERT_TRUE(check([&](CCopyMsgBox* prompt) {
        prompt->findChild<QPushButton*>("copyRemoveButton")->click();
        open = prompt->isVisible();
        prompt->reject();
    }));
    EXPECT_TRUE(open);
    // Copy and removals are one change: nothing of it stays.
    EXPECT_EQ(storedPaths(id), (Lines{"D:\\docs\\plan.txt", "C:\\docs\\plan.txt"}));
    // The log lines belong to the same transaction, so the addition's line has to vanish along
    // with the path.
    EXPECT_TRUE(storedLog(id).empty());
    ASSERT_EQ(platform.prompts().messages.size(), 1u);
    EXPECT_EQ(platform.prompts().messages[0].text, "refused");
    EXPECT_NE(logText().find("路径：E:\\docs\\plan.txt 原因：refused"), std::string::npos);
    EXPECT_EQ(reloads->count(), 0);
    EXPECT_TRUE(sqlite3_get_autocommit(g_db));
}

}  // namespace
