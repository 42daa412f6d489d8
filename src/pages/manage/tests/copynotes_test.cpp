/*
 * Exercises copying the current note set to further paths, both through the page's copy button
 * with its modal dialog and by calling CopyNotesTo directly. The tests start the page on the
 * second path of a shared note set and, where a choice is needed, queue the choosers' answers
 * before clicking. Results are then read back from the tables, the page's lists and the recorded
 * prompts, which must agree with one another.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "copynotedlg.h"
#include "managefixture.h"

namespace {

using Lines = std::vector<std::string>;

bool EndsWith(const std::string& text, const std::string& tail) {
    // The length test comes first because the subtraction is unsigned: for a text shorter than the
    // tail it would wrap, and compare() would throw.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

class CopyNotes : public ManagePage {
  protected:
    // A note set shared by two paths, the second one current.
    long long startShared() {
        // The rows are written before start(), since the page lists what it finds in the store
        // when it loads.
        const long long id = addNoteSet("/data/a.txt", {{"作者", "ann"}});
        addPath(id, "/data/b.txt");
        addLog(id, "first");
        start("/data/b.txt");
        return id;
    }
};

TEST_F(CopyNotes, copiesToAFileAndAFolderInOneTransaction) {
    const long long id = startShared();
    const std::string targetFolder = folder->file("shared folder");
    // The folder has to exist on disk, because DirCodeOf gives 1 only for an existing folder and 2
    // for everything else.
    std::filesystem::create_directory(targetFolder);
    const std::string targetFile = folder->file("计划.txt");
    folder->writeFile("计划.txt", "x");
    // The answers are used in the order of the clicks below: the file chooser takes the first, the
    // folder chooser the second.
    platform.prompts().files = {QString::fromStdString(targetFile), QString::fromStdString(targetFolder)};
    countCommits();

    // The click on copyButton opens the dialog, and the second callback works it from inside. The
    // result is asserted afterwards, because the expectations in the callback say nothing if no
    // dialog came up.
    const bool seen = withModal<CCopyNoteDlg>([&] { button("copyButton")->click(); },
                                              [&](CCopyNoteDlg* dialog) {
                                                  EXPECT_EQ(dialog->windowTitle(), "复制注释");
                                                  EXPECT_EQ(dialog->targetList()->count(), 0);
                                                  dialog->findChild<QPushButton*>("addFileButton")->click();
                                                  dialog->findChild<QPushButton*>("addFolderButton")->click();
                                                  dialog->findChild<QPushButton*>("okButton")->click();
                                              });
    ASSERT_TRUE(seen);
    ASSERT_EQ(platform.prompts().dialogs.size(), 2u);
    EXPECT_EQ(platform.prompts().dialogs[0].kind, ShownFileDialog::Open);
    EXPECT_EQ(platform.prompts().dialogs[0].title, "请选择需要复制当前注释的文件");
    EXPECT_EQ(platform.prompts().dialogs[0].filters, "所有文件(*.*) (*)");
    EXPECT_EQ(platform.prompts().dialogs[1].kind, ShownFileDialog::Folder);
    EXPECT_EQ(platform.prompts().dialogs[1].title, "请选择需要复制当前注释的文件夹");

    // Two targets, one commit: the step of a single target nests in the copy's transaction and
    // does not commit by itself.
    EXPECT_EQ(commits, 1);
    // Rows 0 and 1 come from startShared, so the copied targets are rows 2 and 3.
    const Lines recorded =
        rows("SELECT pathname, dir, description FROM file_info WHERE id=" + std::to_string(id) + " ORDER BY rowid");
    ASSERT_EQ(recorded.size(), 4u);
    // The time text is the last column, after the last '|'. It is taken from row 2, so it is the
    // comparison with row 3 and with the log row that proves one time serves the whole copy.
    const std::string timeText = recorded[2].substr(recorded[2].rfind('|') + 1);
    // The dir codes 2 and 1 read back from the table as 2.0 and 1.0.
    EXPECT_EQ(recorded[2], targetFile + "|2.0|" + timeText);
    EXPECT_EQ(recorded[3], targetFolder + "|1.0|" + timeText);
    const Lines log = storedLog(id);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_TRUE(EndsWith(log[1], " 新增文件【" + targetFile + "】到记录中"));
    EXPECT_TRUE(EndsWith(log[2], " 新增文件夹【" + targetFolder + "】到记录中"));
    EXPECT_EQ(rows("SELECT description FROM file_log WHERE id=" + std::to_string(id) + " ORDER BY rowid").back(),
              timeText);
    // Both appear at the end of the page's lists, unticked; the selection stays on the current path.
    EXPECT_EQ(pathTexts(), (Lines{"/data/a.txt", "/data/b.txt", targetFile, targetFolder}));
    EXPECT_FALSE(pathList()->IsChecked(2));
    EXPECT_FALSE(pathList()->IsChecked(3));
    EXPECT_EQ(selectedPathRow(), 1);
    EXPECT_EQ(logTexts(), log);
    EXPECT_TRUE(platform.prompts().messages.empty());
}

TEST_F(CopyNotes, targetsAlreadyRecordedAreSkippedAndListedInOneMessage) {
    const long long id = startShared();
    addNoteSet("/data/own.txt", {{"备注", "自己的"}});
    // One path already in this note set, one with a note set of its own, and a new one given
    // twice. By the time the second /data/new.txt is handled the first is recorded, so the message
    // lists it as already present.
    platform.prompts().files = {"/data/a.txt", "/data/own.txt", "/data/new.txt", "/data/new.txt"};
    withModal<CCopyNoteDlg>([&] { button("copyButton")->click(); },
                            [&](CCopyNoteDlg* dialog) {
                                for (int i = 0; i < 4; ++i) dialog->findChild<QPushButton*>("addFileButton")->click();
                                dialog->findChild<QPushButton*>("okButton")->click();
                            });
    EXPECT_EQ(storedPaths(id), (Lines{"/data/a.txt", "/data/b.txt", "/data/new.txt"}));
    // Still one row in the whole table: the path stays in its own note set and does not join this
    // one as well.
    EXPECT_EQ(scalar("SELECT count(*) FROM file_info WHERE pathname = '/data/own.txt'"), "1");
    EXPECT_EQ(pathTexts(), (Lines{"/data/a.txt", "/data/b.txt", "/data/new.txt"}));
    ASSERT_EQ(platform.prompts().messages.size(), 1u);
    EXPECT_EQ(platform.prompts().messages[0].text.toStdString(),
              "以下文件(夹)没有复制注释：\n/data/a.txt：已在这些注释中\n/data/own.txt：已有自己的注释\n"
              "/data/new.txt：已在这些注释中\n\n已有自己注释的文件(夹)，要在移除它自己的注释后才能加入。");
    EXPECT_EQ(platform.prompts().messages[0].caption, "提示");
}

TEST_F(CopyNotes, aFailedTargetLeavesOneDiagnosticLineAndTheOthersRecorded) {
    const long long id = startShared();
    // This target fails on its file_info row; the trigger below makes the next one fail on its log
    // row instead.
    refuse("file_info", "INSERT", "pathname", "/data/refused-path");
    // A target whose log line cannot be written does not join either.
    exec(
        "CREATE TEMP TRIGGER refuse_log BEFORE INSERT ON file_log WHEN NEW.log LIKE '%/data/refused-log%' "
        "BEGIN SELECT RAISE(ABORT, 'no log'); END");
    // The two failing targets stand between two good ones, so a failure may neither undo /data/ok1
    // nor keep /data/ok2 from being recorded.
    CopyNotesTo(TestStore(), {"/data/ok1", "/data/refused-path", "/data/refused-log", "/data/ok2"}, page.get(), pathList(),
                logList());

    // /data/refused-log is missing here although its own file_info insert is not refused: the step
    // takes both rows back together.
    EXPECT_EQ(storedPaths(id), (Lines{"/data/a.txt", "/data/b.txt", "/data/ok1", "/data/ok2"}));
    EXPECT_EQ(pathTexts(), (Lines{"/data/a.txt", "/data/b.txt", "/data/ok1", "/data/ok2"}));
    const Lines log = storedLog(id);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_TRUE(EndsWith(log[1], "新增文件【/data/ok1】到记录中"));
    EXPECT_TRUE(EndsWith(log[2], "新增文件【/data/ok2】到记录中"));
    EXPECT_EQ(logTexts(), log);
    // This is the program's diagnostic text, not the note set's log in file_log that storedLog
    // reads.
    const std::string diagnostics = logText();
    EXPECT_NE(diagnostics.find("路径：/data/refused-path   错误：refused\r\n"), std::string::npos);
    EXPECT_NE(diagnostics.find("路径：/data/refused-log   错误：no log\r\n"), std::string::npos);
    EXPECT_EQ(diagnostics.find("/data/ok"), std::string::npos);
    EXPECT_TRUE(platform.prompts().messages.empty());
    EXPECT_TRUE(sqlite3_get_autocommit(g_db));
}

TEST_F(CopyNotes, aFailedCommitIsRolledBackAndReported) {
    const long long id = startShared();
    // The inserts pass and the COMMIT is what fails, on a foreign key. SQLite keeps the
    // transaction open after such a failure, so the copy has to roll it back.
    failCommitAfterPathInsert();
    const Lines before = storeDump();
    CopyNotesTo(TestStore(), {"/data/c", "/data/d"}, page.get(), pathList(), logList());

    ASSERT_EQ(platform.prompts().messages.size(), 1u);
    EXPECT_EQ(platform.prompts().messages[0].caption, "复制错误");
    EXPECT_EQ(platform.prompts().messages[0].icon, PromptIcon::Error);
    EXPECT_NE(platform.prompts().messages[0].text.indexOf("FOREIGN KEY"), -1);
    // The transaction is over: nothing of it stays and later statements commit by themselves.
    EXPECT_TRUE(sqlite3_get_autocommit(g_db));
    EXPECT_EQ(storeDump(), before);
    // Targets that the database gave up must not remain as rows in the page's lists.
    EXPECT_EQ(pathTexts(), (Lines{"/data/a.txt", "/data/b.txt"}));
    EXPECT_EQ(logTexts(), Lines{"first"});
    EXPECT_EQ(storedPaths(id).size(), 2u);
}

TEST_F(CopyNotes, aTransactionThatCannotBeginRecordsNothing) {
    startShared();
    // SQLite has no nested BEGIN, so with this transaction open the one that the copy tries to
    // start fails.
    exec("BEGIN;");
    const Lines before = storeDump();
    CopyNotesTo(TestStore(), {"/data/c"}, page.get(), pathList(), logList());
    ASSERT_EQ(platform.prompts().messages.size(), 1u);
    EXPECT_EQ(platform.prompts().messages[0].caption, "复制错误");
    EXPECT_EQ(storeDump(), before);
    EXPECT_EQ(pathTexts().size(), 2u);
    // Ends the transaction that the test opened itself.
    exec("ROLLBACK;");
}

TEST_F(CopyNotes, theDialogsListAndItsEmptyOrCancelledEnd) {
    const long long id = startShared();
    const Lines before = storeDump();
    // Cancelled, and confirmed with an empty list: nothing is copied.
    for (const char* end : {"cancelButton", "okButton"}) {
        // Queued anew in each round, as the round before has used its answer up.
        platform.prompts().files = {"/data/c"};
        ASSERT_TRUE(withModal<CCopyNoteDlg>([&] { button("copyButton")->click(); },
                                            [&](CCopyNoteDlg* dialog) {
                                                auto* list = dialog->targetList();
                                                dialog->findChild<QPushButton*>("addFileButton")->click();
                                                ASSERT_EQ(list->count(), 1);
                                                // The list is emptied only in the okButton round. In
                                                // the cancelButton round the target is still listed
                                                // when the dialog closes, which shows that
                                                // cancelling drops it.
                                                if (std::string(end) == "okButton") {
                                                    // 移除 with nothing selected does nothing.
                                                    dialog->findChild<QPushButton*>("removeButton")->click();
                                                    EXPECT_EQ(list->count(), 1);
                                                    // The remove button acts on the selected row, so the
                                                    // same click works now.
                                                    list->setCurrentRow(0);
                                                    dialog->findChild<QPushButton*>("removeButton")->click();
                                                    EXPECT_EQ(list->count(), 0);
                                                }
                                                dialog->findChild<QPushButton*>(end)->click();
                                            }));
    }
    EXPECT_EQ(storeDump(), before);
    EXPECT_EQ(pathTexts().size(), 2u);

    // A cancelled file chooser adds nothing; the same path added twice is recorded once.
    CCopyNoteDlg dialog;
    platform.prompts().files = {"", "/data/twice", "/data/twice"};
    for (int i = 0; i < 3; ++i) dialog.findChild<QPushButton*>("addFileButton")->click();
    // Three answers were queued and this is the fourth click, so the folder chooser returns
    // without a choice and the count stays at 2.
    dialog.findChild<QPushButton*>("addFolderButton")->click();
    EXPECT_EQ(dialog.targetList()->count(), 2);
    dialog.accept();
    // The dialog hands over duplicates unchanged; it is CopyNotesTo that records the path once.
    EXPECT_EQ(dialog.targets(), (QStringList{"/data/twice", "/data/twice"}));
    CopyNotesTo(TestStore(), dialog.targets(), page.get(), pathList(), logList());
    EXPECT_EQ(storedPaths(id), (Lines{"/data/a.txt", "/data/b.txt", "/data/twice"}));
    // The line "first" and a single line for /data/twice.
    EXPECT_EQ(storedLog(id).size(), 2u);
}

TEST_F(CopyNotes, theChoosersOpenInTheCurrentPathsFolder) {
    startShared();
    // No answer is queued, so both choosers end without a choice; only the way they were opened
    // matters here.
    CCopyNoteDlg dialog;
    dialog.findChild<QPushButton*>("addFileButton")->click();
    dialog.findChild<QPushButton*>("addFolderButton")->click();
    ASSERT_EQ(platform.prompts().dialogs.size(), 2u);
    // The current path is /data/b.txt, so both choosers are to start in /data.
    for (const ShownFileDialog& shown : platform.prompts().dialogs)
        EXPECT_EQ(shown.proposedName, "/data") << shown.title.toStdString();
    EXPECT_EQ(platform.prompts().dialogs[0].filters, "所有文件(*.*) (*)");
}

}  // namespace
