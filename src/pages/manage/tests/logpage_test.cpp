/*
 * Drives the management page through its buttons and lists and compares the screen with the store.
 * The note sets are laid down in the database first and start() then opens the page on a path,
 * because the page shows what it read at that time or at a later reload. Prompts and file dialogs
 * are answered from queues: a question with no answer queued counts as agreed, a file dialog with
 * none as cancelled. The remove button follows the ticks as they stood when the selection last
 * changed, so tests tick first and select afterwards.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QStyle>
#include <QStyleOptionViewItem>

#include "codepage.h"
#include "managefixture.h"

namespace {

using Lines = std::vector<std::string>;

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A log line as the program writes it: a time text, a blank, the message.
::testing::AssertionResult IsLogLine(const std::string& line, const std::string& message) {
    // The time text has 19 characters, as in "2010-03-07 09:05:00", so the blank is at index 19
    // and the message starts at 20. Sizes are in bytes on both sides, so Chinese text in the
    // message does not upset the sum.
    if (line.size() == 20 + message.size() && line[19] == ' ' && EndsWith(line, message))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "'" << line << "' is not a log line for '" << message << "'";
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class LogPage : public ManagePage {};

TEST_F(LogPage, listsTheNoteSetsPathsInRecordedOrderWithTheCurrentPathSelected) {
    // Runs with note sets of one, two and three paths in the same store, so the sets of earlier
    // rounds are there as well and must not show up.
    for (int shared = 1; shared <= 3; ++shared) {
        SCOPED_TRACE(shared);
        const std::string first = "/data/n" + std::to_string(shared) + "/p0";
        const long long id = addNoteSet(first, {{"作者", "ann"}});
        Lines paths = {first};
        for (int i = 1; i < shared; ++i) {
            paths.push_back("/data/n" + std::to_string(shared) + "/p" + std::to_string(i));
            addPath(id, paths.back());
        }
        addLog(id, "2010-03-07 09:05:00 新增文件【" + first + "】到记录中");
        addLog(id, "2010-03-08 10:00:00 second");
        addLog(id, "2010-03-09 11:00:00 third");
        // A foreign note set with a log line, to catch a query that forgets the note id.
        const long long other = addNoteSet("/elsewhere/" + std::to_string(shared));
        addLog(other, "another note set's line");

        // The last path is the current one, so the selected row is shared - 1: row 2 for three
        // paths. A page that just selects the first row would pass only in the first round.
        start(paths.back());
        EXPECT_EQ(pathTexts(), paths);
        EXPECT_EQ(selectedPathRow(), shared - 1);
        EXPECT_EQ(logTexts(), (Lines{"2010-03-07 09:05:00 新增文件【" + first + "】到记录中",
                                     "2010-03-08 10:00:00 second", "2010-03-09 11:00:00 third"}));
        for (int i = 0; i < shared; ++i) EXPECT_FALSE(pathList()->IsChecked(i));
        EXPECT_TRUE(button("exportButton")->isEnabled());
        EXPECT_TRUE(button("clearLogButton")->isEnabled());
        EXPECT_TRUE(button("copyButton")->isEnabled());
        // Nothing is ticked yet, so there is nothing to remove, while the other actions need no
        // tick.
        EXPECT_FALSE(button("removeButton")->isEnabled());
    }
}

TEST_F(LogPage, pathsGoneFromDiskAreMarkedInTheirTextOnlyAndActionsStillUseTheirBytes) {
    const std::string here = folder->file("here.txt");
    folder->writeFile("here.txt", "x");
    const std::string gone = folder->file("gone.txt");
    // These bytes are not valid UTF-8, so the shown text cannot be turned back into the path; only
    // the bytes kept with the row can.
    const std::string goneNotUtf8 = folder->file("\xC4\xE3\xBA\xC3.txt");  // GBK, not on disk
    const long long id = addNoteSet(here);
    addPath(id, gone);
    addPath(id, goneNotUtf8);
    start(here);
    const QString mark = QStringLiteral("（已不存在）");
    EXPECT_EQ(pathList()->GetText(0), QString::fromStdString(here));
    EXPECT_EQ(pathList()->GetText(1), mark + QString::fromStdString(gone));
    // Only the mark is compared, as what follows it is the decoded form of bytes that are not
    // UTF-8.
    EXPECT_TRUE(pathList()->GetText(2).startsWith(mark));
    // pathTexts gives the kept bytes, which carry no mark.
    EXPECT_EQ(pathTexts(), (Lines{here, gone, goneNotUtf8}));
    EXPECT_EQ(selectedPathRow(), 0);

    // Removing the marked rows removes the recorded paths themselves.
    tickAndSelect({1, 2}, 0);
    platform.prompts().answers.push_back(PromptAnswer::Yes);
    button("removeButton")->click();
    // Had the shown text been used for the deletion, the mark would have kept it from matching any
    // row and both paths would still be here.
    EXPECT_EQ(storedPaths(id), Lines{here});
    EXPECT_EQ(pathTexts(), Lines{here});
}

TEST_F(LogPage, withoutANoteSetNothingIsListedAndTheActionsAreOff) {
    const long long id = addNoteSet("/data/a");
    addLog(id, "line");
    // The path has no note set, although the store holds one for another path.
    start("/data/unrecorded");
    EXPECT_TRUE(pathTexts().empty());
    EXPECT_TRUE(logTexts().empty());
    EXPECT_FALSE(button("exportButton")->isEnabled());
    EXPECT_FALSE(button("removeButton")->isEnabled());
    EXPECT_FALSE(button("copyButton")->isEnabled());
    // Clearing with no path listed asks nothing.
    button("clearLogButton")->click();
    EXPECT_TRUE(platform.prompts().messages.empty());

    // A switch from a note set to a path without one leaves nothing of the old set on screen.
    g_currentPath = "/data/a";
    // ReloadPaths works from the globals, so the test sets the path and the note id together
    // before each call.
    g_currentNoteId = id;
    page->ReloadPaths();
    // Makes sure that the old set really was on screen; otherwise the empty lists below would
    // prove nothing.
    ASSERT_EQ(pathTexts(), Lines{"/data/a"});
    ASSERT_TRUE(button("copyButton")->isEnabled());
    g_currentPath = "/data/unrecorded";
    g_currentNoteId = 0;
    page->ReloadPaths();
    EXPECT_TRUE(pathTexts().empty());
    EXPECT_TRUE(logTexts().empty());
    EXPECT_FALSE(button("exportButton")->isEnabled());
    EXPECT_FALSE(button("removeButton")->isEnabled());
    EXPECT_FALSE(button("copyButton")->isEnabled());
}

TEST_F(LogPage, selectingAnotherRowShowsTheSameLogAndTheCurrentRowKeepsIt) {
    const long long id = addNoteSet("/data/a");
    addPath(id, "/data/b");
    addLog(id, "first");
    start("/data/a");
    ASSERT_EQ(logTexts(), Lines{"first"});
    // Goes straight into the store, so the page shows it only after reading the log again.
    addLog(id, "written meanwhile");
    // Row 1 is not the current path's row, and selecting it reads the log anew.
    pathList()->setCurrentRow(1);
    EXPECT_EQ(logTexts(), (Lines{"first", "written meanwhile"}));
    addLog(id, "not reloaded");
    // Back on the current path's row with the log on screen: the log stays as it is.
    pathList()->setCurrentRow(0);
    EXPECT_EQ(logTexts(), (Lines{"first", "written meanwhile"}));
}

TEST_F(LogPage, tickingChangesNoButtonUntilTheSelectionChanges) {
    const long long id = addNoteSet("/data/a");
    addPath(id, "/data/b");
    start("/data/a");
    // The selection stays on row 0, so the button is not worked out again and remains off.
    pathList()->SetCheck(1, true);
    EXPECT_FALSE(button("removeButton")->isEnabled());
    // The selection moves from row 0 to row 1, and now the tick counts.
    clickRow(1);
    EXPECT_TRUE(button("removeButton")->isEnabled());
    // Unticking alone leaves the button on, just as ticking alone left it off.
    pathList()->SetCheck(1, false);
    EXPECT_TRUE(button("removeButton")->isEnabled());
    clickRow(0);
    EXPECT_FALSE(button("removeButton")->isEnabled());
    // A click on the check box of the selected row ticks it and changes no button...
    QStyleOptionViewItem option;
    option.initFrom(pathList());
    option.rect = pathList()->visualItemRect(pathList()->item(0));
    // The style lays out a check box only for an option with this feature, and its rectangle is
    // where the click has to land.
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    const QRect box = pathList()->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, pathList());
    // Mouse events of an item view go to its viewport, and visualItemRect is in the viewport's
    // coordinates too.
    QTest::mouseClick(pathList()->viewport(), Qt::LeftButton, {}, box.center());
    ASSERT_TRUE(pathList()->IsChecked(0));
    EXPECT_FALSE(button("removeButton")->isEnabled());
    // ...a click on its text does, also in a list of one row.
    clickRow(0);
    EXPECT_TRUE(button("removeButton")->isEnabled());
}

TEST_F(LogPage, removingAdjacentTickedRowsWritesALineInTheRecordedWordForEach) {
    const long long id = addNoteSet("/data/folder", {{"作者", "ann"}}, 1);
    // The word in the removal line comes from the recorded dir code: 1 gives 文件夹 and 0 the
    // undecided 文件(夹).
    addPath(id, "/data/old", 0);
    addPath(id, "/data/current.txt", 2);
    addLog(id, "first");
    start("/data/current.txt");
    // The ticked rows are neighbours on purpose: once row 0 is gone, row 1 moves up to 0, and a
    // loop that simply counts on would miss it.
    tickAndSelect({0, 1}, 2);
    button("removeButton")->click();

    ASSERT_EQ(platform.prompts().messages.size(), 1u);
    const ShownMessage& ask = platform.prompts().messages[0];
    EXPECT_EQ(ask.text, "确定要移除选中文件(夹)吗？\n一旦移除，该文件(夹)将不再拥有这些注释");
    EXPECT_EQ(ask.caption, "提示");
    EXPECT_EQ(ask.icon, PromptIcon::Question);
    EXPECT_EQ(ask.buttons, PromptButtons::YesNo);

    EXPECT_EQ(pathTexts(), Lines{"/data/current.txt"});
    EXPECT_EQ(storedPaths(id), Lines{"/data/current.txt"});
    const Lines stored = storedLog(id);
    // The line "first" and one line for each removed path, in list order.
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_TRUE(IsLogLine(stored[1], "从记录中移除文件夹【/data/folder】"));
    EXPECT_TRUE(IsLogLine(stored[2], "从记录中移除文件(夹)【/data/old】"));
    EXPECT_EQ(logTexts(), stored);
    // One path is left, so the note set keeps its items.
    EXPECT_EQ(scalar("SELECT count(*) FROM item_info WHERE id=" + std::to_string(id)), "1");
    // The current path was not among the removed ones, so the note page has nothing to reload.
    EXPECT_EQ(reloads->count(), 0);
}

TEST_F(LogPage, removingTheCurrentPathAsksTheNotePageToReload) {
    const long long id = addNoteSet("/data/a.txt");
    addPath(id, "/data/b.txt");
    start("/data/a.txt");
    // The ticked row is also the selected, current one; the set lives on through /data/b.txt.
    tickAndSelect({0}, 0);
    button("removeButton")->click();
    EXPECT_EQ(pathTexts(), Lines{"/data/b.txt"});
    const Lines stored = storedLog(id);
    ASSERT_EQ(stored.size(), 1u);
    // The path was recorded with the fixture's default dir code, which gives the word 文件.
    EXPECT_TRUE(IsLogLine(stored[0], "从记录中移除文件【/data/a.txt】"));
    EXPECT_EQ(logTexts(), stored);
    EXPECT_EQ(reloads->count(), 1);
}

TEST_F(LogPage, removingEveryPathDeletesTheNoteSet) {
    const long long id = addNoteSet("/data/a", {{"作者", "ann"}, {"来源", "web"}});
    addPath(id, "/data/b");
    addPath(id, "/data/c");
    addLog(id, "first");
    const long long other = addNoteSet("/data/other", {{"作者", "bob"}});
    addLog(other, "other's line");
    start("/data/b");
    // Row 1 is the current path, so this covers the deletion of the set and the loss of the
    // current path at once.
    tickAndSelect({0, 1, 2}, 1);
    button("removeButton")->click();

    const std::string where = " WHERE id=" + std::to_string(id);
    // All four tables are checked, since a row left in one of them would belong to a note set that
    // no longer has a path. The removal lines go with the rest of the log.
    EXPECT_EQ(scalar("SELECT count(*) FROM file_info" + where), "0");
    EXPECT_EQ(scalar("SELECT count(*) FROM file_log" + where), "0");
    EXPECT_EQ(scalar("SELECT count(*) FROM item_info" + where), "0");
    EXPECT_EQ(scalar("SELECT count(*) FROM file_note" + where), "0");
    // The other set has an item of the same name, so a deletion by name instead of by id would
    // show here.
    EXPECT_EQ(storedPaths(other), Lines{"/data/other"});
    EXPECT_EQ(storedLog(other), Lines{"other's line"});
    EXPECT_EQ(scalar("SELECT value FROM item_info WHERE id=" + std::to_string(other)), "bob");
    EXPECT_TRUE(pathTexts().empty());
    EXPECT_TRUE(logTexts().empty());
    // Three paths are removed, but the request is sent once.
    EXPECT_EQ(reloads->count(), 1);
}

TEST_F(LogPage, removingWithNothingTickedChangesNothing) {
    const long long id = addNoteSet("/data/a", {{"作者", "ann"}});
    addPath(id, "/data/b");
    addLog(id, "first");
    start("/data/a");
    // Ticked when the selection last changed, unticked since: the button is on, nothing is ticked.
    tickAndSelect({1}, 0);
    pathList()->SetCheck(1, false);
    ASSERT_TRUE(button("removeButton")->isEnabled());
    const Lines before = storeDump();
    button("removeButton")->click();
    // The question is asked even though nothing is ticked; agreeing to it then changes nothing.
    ASSERT_EQ(platform.prompts().messages.size(), 1u);
    EXPECT_EQ(storeDump(), before);
    EXPECT_EQ(pathTexts(), (Lines{"/data/a", "/data/b"}));
    EXPECT_EQ(logTexts(), Lines{"first"});
    EXPECT_EQ(reloads->count(), 0);

    // An empty list (a note set whose paths are all gone) does not delete its items either.
    exec("DELETE FROM file_info");
    page->ReloadPaths();
    ASSERT_TRUE(pathTexts().empty());
    // An empty list has no unticked row, so a test for "all rows ticked" holds for it. The click
    // below must still not be taken as the removal of the last path.
    ASSERT_TRUE(button("removeButton")->isEnabled());
    const Lines emptied = storeDump();
    button("removeButton")->click();
    ASSERT_EQ(platform.prompts().messages.size(), 2u);
    EXPECT_EQ(storeDump(), emptied);
    EXPECT_EQ(scalar("SELECT count(*) FROM file_note WHERE id=" + std::to_string(id)), "1");

    // Answering No removes nothing either.
    exec("INSERT INTO file_info VALUES (" + std::to_string(id) + ", '/data/a', '', 2)");
    page->ReloadPaths();
    tickAndSelect({0}, 0);
    ASSERT_TRUE(button("removeButton")->isEnabled());
    platform.prompts().answers.push_back(PromptAnswer::No);
    const Lines kept = storeDump();
    button("removeButton")->click();
    EXPECT_EQ(storeDump(), kept);
    EXPECT_EQ(pathTexts(), Lines{"/data/a"});
}

TEST_F(LogPage, aFailedRemovalRemovesNoneOfTheTickedPaths) {
    const long long id = addNoteSet("/data/a");
    addPath(id, "/data/b");
    addPath(id, "/data/c");
    start("/data/c");
    // The refused path is the middle one: /data/a comes before it in the list, so its removal has
    // to be taken back.
    refuse("file_info", "DELETE", "pathname", "/data/b");
    tickAndSelect({0, 1, 2}, 2);
    button("removeButton")->click();

    // The first message is the question, the second the error.
    ASSERT_EQ(platform.prompts().messages.size(), 2u);
    const ShownMessage& error = platform.prompts().messages[1];
    EXPECT_EQ(error.text, "refused");
    EXPECT_EQ(error.caption, "错误");
    EXPECT_EQ(error.icon, PromptIcon::Error);
    // The database's text goes to the diagnostic log as well as to the user.
    EXPECT_NE(logText().find("refused"), std::string::npos);
    // The ticked paths leave together or not at all: /data/a is back with no removal line.
    EXPECT_EQ(storedPaths(id), (Lines{"/data/a", "/data/b", "/data/c"}));
    EXPECT_EQ(pathTexts(), (Lines{"/data/a", "/data/b", "/data/c"}));
    EXPECT_TRUE(storedLog(id).empty());
    EXPECT_TRUE(logTexts().empty());
    // All three rows were ticked, which would have deleted the note set had the removal succeeded.
    EXPECT_EQ(scalar("SELECT count(*) FROM file_note WHERE id=" + std::to_string(id)), "1");
    EXPECT_EQ(reloads->count(), 0);
    // The transaction was ended on the failure path too, so later statements commit by themselves.
    EXPECT_TRUE(sqlite3_get_autocommit(g_db));
}

TEST_F(LogPage, clearingTheLogAsksOnceAndEmptiesOnlyThisNoteSetsLog) {
    // /data/b was recorded earlier in another note set too; that set keeps its log.
    const long long older = addNoteSet("/data/b");
    addLog(older, "older set's line");
    const long long id = addNoteSet("/data/a");
    addPath(id, "/data/b");
    addLog(id, "first");
    addLog(id, "second");
    start("/data/a");

    // Serves the first click only; the second click finds the queue empty and is taken as agreed.
    platform.prompts().answers.push_back(PromptAnswer::No);
    button("clearLogButton")->click();
    EXPECT_EQ(storedLog(id).size(), 2u);
    EXPECT_EQ(logTexts().size(), 2u);

    button("clearLogButton")->click();
    ASSERT_EQ(platform.prompts().messages.size(), 2u);
    const ShownMessage& ask = platform.prompts().messages[1];
    EXPECT_EQ(ask.text, "确定要清除操作日志吗");
    EXPECT_EQ(ask.caption, "提示");
    EXPECT_EQ(ask.icon, PromptIcon::Question);
    EXPECT_EQ(ask.buttons, PromptButtons::YesNo);
    EXPECT_TRUE(storedLog(id).empty());
    EXPECT_TRUE(logTexts().empty());
    EXPECT_EQ(storedLog(older), Lines{"older set's line"});
    // Clearing the log leaves the paths of the set alone.
    EXPECT_EQ(pathTexts(), (Lines{"/data/a", "/data/b"}));

    // The next export gives an empty file.
    const std::string file = folder->file("empty.txt");
    platform.prompts().files.push_back(QString::fromStdString(file));
    button("exportButton")->click();
    // Checked before the content, because empty content alone would not tell an empty export from
    // none at all.
    ASSERT_TRUE(QFile::exists(QString::fromStdString(file)));
    EXPECT_EQ(folder->readFile("empty.txt"), "");
}

TEST_F(LogPage, exportWritesEachLineInGbkEndedByOneLineFeed) {
    const long long id = addNoteSet("/data/计划.txt");
    addLog(id, "2010-03-24 10:15:02 新增文件【/data/计划.txt】到记录中");
    addLog(id, "2010-03-25 08:00:00 从记录中移除文件夹【/data/旧】");
    start("/data/计划.txt");
    // The export has to replace this text whole; any byte left of it, or a \r\n line end, would
    // break the comparison below.
    folder->writeFile("log-export.txt", "old content that is longer than nothing\r\n");
    platform.prompts().files.push_back(QString::fromStdString(folder->file("log-export.txt")));
    button("exportButton")->click();

    ASSERT_EQ(platform.prompts().dialogs.size(), 1u);
    const ShownFileDialog& dialog = platform.prompts().dialogs[0];
    EXPECT_EQ(dialog.kind, ShownFileDialog::Save);
    EXPECT_EQ(dialog.title, "保存导出的日志");
    EXPECT_EQ(dialog.filters, "");
    EXPECT_EQ(dialog.proposedName, "");
    // An existing file may be chosen, so the dialog has to ask before it is overwritten.
    EXPECT_TRUE(dialog.confirmOverwrite);
    // Both lines end in a single \n, the last one too, and the whole text is converted from UTF-8
    // to GBK.
    const std::string expected = ConvertCodePage(
        "2010-03-24 10:15:02 新增文件【/data/计划.txt】到记录中\n2010-03-25 08:00:00 从记录中移除文件夹【/data/旧】\n",
        CP_UTF8_PAGE, CP_GBK);
    // 计 in GBK, as a check that the conversion really ran.
    ASSERT_NE(expected.find("\xBC\xC6"), std::string::npos);
    EXPECT_EQ(folder->readFile("log-export.txt"), expected);
    EXPECT_TRUE(platform.prompts().messages.empty());

    // Cancelling the dialog writes nothing; a file that cannot be made is reported.
    button("exportButton")->click();
    // The folder in this path was never made, so the file cannot be created in it.
    platform.prompts().files.push_back(QString::fromStdString(folder->file("no-such-folder/log.txt")));
    button("exportButton")->click();
    // One message for two clicks: the cancelled dialog reports nothing, only the failed export
    // does.
    ASSERT_EQ(platform.prompts().messages.size(), 1u);
    EXPECT_EQ(platform.prompts().messages[0].text, "日志导出失败");
    EXPECT_EQ(platform.prompts().messages[0].caption, "错误");
    EXPECT_EQ(platform.prompts().messages[0].icon, PromptIcon::Error);
    // Neither the cancelled nor the failed export touched the file written before.
    EXPECT_EQ(folder->readFile("log-export.txt"), expected);
}

}  // namespace
