// 找回移动的文件 in the settings dialog: the folder, the progress dialog, the rows offered, 更新.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>

#include "configpage.h"
#include "db.h"
#include "operations.h"
#include "query.h"
#include "relinkdlg.h"
#include "scriptedprompts.h"
#include "shell.h"
#include "storefixture.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Fixture for one settings page on the test store, with scripted answers in place of the real
// prompts. A search blocks inside the click that starts it, so each test sets up its reactions
// beforehand, as callbacks that timers run while the dialogs are open.
class FindMovedFiles : public TreeFixture {
protected:
    // The page was built on the test store, so it goes before the base class takes its own things
    // down.
    void TearDown() override {
        page.reset();
        TreeFixture::TearDown();
    }


    CConfigPage& open() {
        page = std::make_unique<CConfigPage>(TestStore());
        // The spy is connected before the page is shown or clicked, so its count covers the whole
        // life of the page.
        relinked = std::make_unique<QSignalSpy>(page.get(), &CConfigPage::pathsRelinked);
        page->show();
        return *page;
    }
    // Chooses the tree in the folder browser and clicks 找回移动的文件; `onResults` runs on the
    // result dialog once it is up (it must close it).
    void findIn(const fs::path& where, const std::function<void(CRelinkDlg&)>& onResults = {}) {
        // One queued path answers one folder browser. With nothing queued the browser counts as
        // cancelled, which the first test relies on.
        platform.prompts().files.push_back(QString::fromStdString(where.string()));
        QTimer poll;
        poll.setInterval(10);
        // The click below returns only after the modal dialogs are closed. Until then their event
        // loops keep this timer running, which is the way to reach the result dialog from here.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // The cast gives null for other modal windows, so the progress dialog is passed over
            // and the timer tries again.
            auto* dialog = qobject_cast<CRelinkDlg*>(QApplication::activeModalWidget());
            if (!dialog) return;
            ++resultDialogs;
            if (onResults) onResults(*dialog);
            // A callback that left the dialog open, for example through a failed ASSERT that
            // returned early, would otherwise block the click for good.
            if (dialog->isVisible()) dialog->reject();
        });
        poll.start();
        QTest::mouseClick(page->findChild<QPushButton*>("relinkButton"), Qt::LeftButton);
    }
    // Turns each row into "old -> new | reason", with " | ticked" added when its box is checked,
    // so a whole table can be compared at once.
    static Lines shownRows(CRelinkDlg& dialog) {
        auto* list = dialog.findChild<QTableWidget*>("matchList");
        Lines out;
        for (int row = 0; row < list->rowCount(); ++row)
            out.push_back(list->item(row, 0)->text().toStdString() + " -> " + list->item(row, 1)->text().toStdString() +
                          " | " + list->item(row, 2)->text().toStdString() +
                          (list->item(row, 0)->checkState() == Qt::Checked ? " | ticked" : ""));
        return out;
    }

    // Declared before the page, so it is there first and outlives it.
    ScriptedPlatform platform;
    std::unique_ptr<CConfigPage> page;
    std::unique_ptr<QSignalSpy> relinked;
    // Adds up over all the searches of one test; it is not set back between them.
    int resultDialogs = 0;
};

TEST_F(FindMovedFiles, theButtonSitsWithBackupAndRestoreAndAskForAFolderFirst) {
    open();
    auto* button = page->findChild<QPushButton*>("relinkButton");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "找回移动的文件");
    EXPECT_EQ(button->parentWidget(), page->findChild<QGroupBox*>("backupGroup"));
    // The Tab key goes from 恢复's button straight to this one.
    EXPECT_EQ(page->findChild<QPushButton*>("restoreButton")->nextInFocusChain(), button);

    // Cancelling the folder browser does nothing at all.
    const Lines before = everything();
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(platform.prompts().dialogs.size(), 1u);
    EXPECT_EQ(platform.prompts().dialogs[0].kind, ShownFileDialog::Folder);
    EXPECT_TRUE(platform.prompts().messages.empty());
    EXPECT_EQ(everything(), before);
}

TEST_F(FindMovedFiles, sureMatchesAreTickedAndUpdateGivesTheTickedRowsTheirNotes) {
    write("docs/plan.txt", "plan");
    write("docs/list.txt", "a list of things");
    const long long plan = annotate("docs/plan.txt", "计划");
    const long long list = annotate("docs/list.txt", "清单");
    // A rename keeps the identity of the file, so this is a sure match and comes up ticked.
    fs::rename(at("docs/plan.txt"), at("docs/plan-final.txt"));
    // list.txt copied under another name with its time kept, then deleted: a guess only.
    fs::create_directories(at("other"));
    fs::copy_file(at("docs/list.txt"), at("other/things.txt"));
    // A copy gets a new time of its own. The old one is put back to make size and time agree, and
    // this must happen before the original is removed, as it is read from there.
    fs::last_write_time(at("other/things.txt"), fs::last_write_time(at("docs/list.txt")));
    fs::remove(at("docs/list.txt"));

    open();
    findIn(tree, [&](CRelinkDlg& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "找回移动的文件");
        EXPECT_EQ(shownRows(dialog), (Lines{at("docs/plan.txt") + " -> " + at("docs/plan-final.txt") + " | 同一文件 | ticked",
                                            at("docs/list.txt") + " -> " + at("other/things.txt") + " | 大小和时间相同"}));
        QTest::mouseClick(dialog.findChild<QPushButton*>("updateButton"), Qt::LeftButton);
    });
    EXPECT_EQ(resultDialogs, 1);
    EXPECT_EQ(NoteIdOfPath(TestStore(), at("docs/plan-final.txt")), plan);
    // 0 means that no notes belong to the path: they moved with their id and were not copied.
    EXPECT_EQ(NoteIdOfPath(TestStore(), at("docs/plan.txt")), 0);
    // The unticked guess stayed as it was.
    EXPECT_EQ(NoteIdOfPath(TestStore(), at("docs/list.txt")), list);
    EXPECT_EQ(NoteIdOfPath(TestStore(), at("other/things.txt")), 0);
    ASSERT_EQ(platform.prompts().messages.size(), 1u);
    EXPECT_EQ(platform.prompts().messages[0].text, "已更新 1 个路径。");
    EXPECT_EQ(relinked->count(), 1);

    // Ticked by hand, the guess is taken too.
    findIn(tree, [&](CRelinkDlg& dialog) {
        auto* rows = dialog.findChild<QTableWidget*>("matchList");
        // Only the guess is left, because the plan's path was brought up to date by the first
        // search.
        ASSERT_EQ(rows->rowCount(), 1);
        rows->item(0, 0)->setCheckState(Qt::Checked);
        QTest::mouseClick(dialog.findChild<QPushButton*>("updateButton"), Qt::LeftButton);
    });
    EXPECT_EQ(NoteIdOfPath(TestStore(), at("other/things.txt")), list);
    const Lines log = rows("SELECT log FROM file_log WHERE id = " + std::to_string(list) + " ORDER BY rowid");
    // The entry from before the search, then two for the update: the old path removed and the new
    // one added, both under the same id.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_NE(log[1].find("从记录中移除文件【" + at("docs/list.txt") + "】"), std::string::npos);
    EXPECT_NE(log[2].find("新增文件【" + at("other/things.txt") + "】到记录中"), std::string::npos);
    EXPECT_EQ(relinked->count(), 2);
}

TEST_F(FindMovedFiles, cancellingTheSearchOrTheResultsChangesNothing) {
    // The sizes run from 0 to 19 bytes, all different, so f3 with its 3 bytes cannot be taken for
    // another file by size. Twenty files also give the search enough steps to be cancelled in.
    for (int i = 0; i < 20; ++i) write("docs/f" + std::to_string(i) + ".txt", std::string(static_cast<size_t>(i), 'x'));
    annotate("docs/f3.txt", "x");
    fs::rename(at("docs/f3.txt"), at("docs/g3.txt"));
    const Lines before = everything();
    open();

    // One entry per step: the click on 取消 is taken between two steps.
    page->SetRelinkStepEntries(1);
    bool cancelled = false;
    QTimer watch;
    // An interval of 0 fires whenever the event loop has nothing else to do, which includes the
    // gaps between two steps.
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* progress = page->findChild<QProgressDialog*>("relinkProgress");
        // The progress dialog does not exist until the search begins, and it may be found again
        // after the click; the flag keeps it to one click.
        if (cancelled || !progress) return;
        EXPECT_TRUE(progress->isVisible());
        QPushButton* cancel = progress->findChild<QPushButton*>();
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel->text(), "取消");
        cancelled = true;
        QTest::mouseClick(cancel, Qt::LeftButton);
    });
    watch.start();
    findIn(tree);
    watch.stop();
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(resultDialogs, 0);
    EXPECT_TRUE(platform.prompts().messages.empty());
    EXPECT_EQ(everything(), before);
    // The dialog must be gone, as the next search looks it up under the same name.
    EXPECT_EQ(page->findChild<QProgressDialog*>("relinkProgress"), nullptr);

    // Found, then 取消 on the results.
    page->SetRelinkStepEntries(SIZE_MAX);
    findIn(tree, [](CRelinkDlg& dialog) {
        QTest::mouseClick(dialog.findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
    });
    EXPECT_EQ(resultDialogs, 1);
    EXPECT_EQ(everything(), before);
    EXPECT_EQ(relinked->count(), 0);
    // SQLite returns nonzero outside a transaction, so cancelling has left none open.
    EXPECT_NE(sqlite3_get_autocommit(g_db), 0);
}

TEST_F(FindMovedFiles, nothingToOfferSaysWhatWasLookedAt) {
    write("a.txt", "a");
    annotate("a.txt", "x");
    fs::rename(at("a.txt"), at("b.txt"));
    annotate("b.txt", "its own");                         // the only candidate has notes of its own
    addNoteSet(at("recorded-before-identities.txt"));     // missing, and never had an identity
    open();
    findIn(tree);
    EXPECT_EQ(resultDialogs, 0);
    ASSERT_EQ(platform.prompts().messages.size(), 1u);
    // The one file seen is b.txt. The two missing paths are a.txt and
    // recorded-before-identities.txt, and only the second has no identity to search by.
    EXPECT_EQ(platform.prompts().messages[0].text.toStdString(),
              "没有找到移动的文件。\n查看了 1 个文件(夹)；记录中有 2 个路径已不存在。\n其中 1 个在记录时没有保存文件信息，无法查找。");
    EXPECT_EQ(platform.prompts().messages[0].caption, "提示");
    EXPECT_EQ(relinked->count(), 0);
}

}  // namespace
