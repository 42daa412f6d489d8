// The settings dialog as the user reaches it: the about page's 配置 button.
#include <gtest/gtest.h>

#include <QTableWidget>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "sqlitestore.h"
#include "db.h"
#include "checklistboxex.h"
#include "configpage.h"
#include "identity.h"
#include "logpage.h"
#include "notepage.h"
#include "relinkdlg.h"
#include "query.h"
#include "state.h"
#include "tabsheet.h"
#include "windowfixture.h"

namespace {

// Opens the modal settings dialog through the about page's button and works it from inside its own
// event loop. runSettings queues a callback, clicks the button and comes back once the dialog has
// closed, so checks placed after it see the finished result. The tests follow that result into the
// store, the item cache and the note and management pages. Answers to file prompts are queued
// before the dialog is driven, and notes are prepared before start() opens the window.
class SettingsWindow : public WindowFixture {
  protected:
    // Clicks 配置 and runs `drive` on the dialog once it is up; the dialog must be closed by it.
    void runSettings(const std::function<void(CConfigPage&)>& drive) {
        CTabSheet* tabs = window->tabSheet();
        tabs->setCurrentIndex(3);
        auto* configButton = tabs->widget(3)->findChild<QPushButton*>("configButton");
        ASSERT_NE(configButton, nullptr);
        bool driven = false;
        // This must be queued before the click: the click doesn't return while the modal dialog is
        // up, so only that dialog's event loop can run the callback. Capturing locals by reference
        // works because they outlive the click.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<CConfigPage*>(QApplication::activeModalWidget());
            if (!dialog) {
                // Some other modal widget came up, so it is closed to let the click return; driven
                // stays false and the check at the end fails.
                if (QWidget* other = QApplication::activeModalWidget()) other->close();
                return;
            }
            driven = true;
            drive(*dialog);
            // A failed ASSERT inside drive leaves only drive, with the dialog still open.
            // Rejecting it keeps the test from hanging.
            if (dialog->isVisible()) dialog->reject();
        });
        QTest::mouseClick(configButton, Qt::LeftButton);
        EXPECT_TRUE(driven);
    }
};

TEST_F(SettingsWindow, configButtonOpensTheDialogAndItsTemplatesReachTheStore) {
    start("/docs/a.txt");
    runSettings([](CConfigPage& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Velumark设置");
        EXPECT_TRUE(dialog.isModal());
        auto* list = dialog.findChild<QListWidget*>("templateList");
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->count(), 5);
        auto* edit = dialog.findChild<QLineEdit*>("nameEdit");
        edit->setFocus();
        // The characters have no key code of their own, so the event carries them as text with
        // Key_unknown.
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, "页数", Qt::NoModifier);
        QTest::mouseClick(dialog.findChild<QPushButton*>("addButton"), Qt::LeftButton);
        EXPECT_EQ(list->count(), 6);
        QTest::mouseClick(dialog.findChild<QPushButton*>("okButton"), Qt::LeftButton);
    });
    EXPECT_EQ(scalar("SELECT count(*) FROM item_template WHERE item_name = '页数'"), "1");
    EXPECT_TRUE(platform.prompts().messages.empty());
}

TEST_F(SettingsWindow, restoreLeavesTheWindowOnTheRestoredStore) {
    long long restoredId = 0;
    prepare([&] {
        addNoteSet("/docs/other.txt");
        restoredId = addNoteSet("/docs/a.txt", {{"备注", "恢复的"}});
    });
    // The copy is taken between the two prepare steps. It holds the note under restoredId, while
    // the live store goes on to get a new note for the same path.
    const std::string backup = folder->file("saved.bk");
    std::filesystem::copy_file(folder->path() / "velumark.db", backup);
    prepare([&] {
        exec("DELETE FROM file_info WHERE pathname = '/docs/a.txt'");
        addNoteSet("/docs/a.txt", {{"备注", "后来的"}});
    });
    start("/docs/a.txt");
    // The ids must differ at this point, or finding restoredId after the restore would prove
    // nothing.
    ASSERT_NE(g_currentNoteId, restoredId);

    platform.prompts().files.push_back(QString::fromStdString(backup));
    runSettings([](CConfigPage& dialog) {
        QTest::mouseClick(dialog.findChild<QPushButton*>("restoreButton"), Qt::LeftButton);
        QTest::mouseClick(dialog.findChild<QPushButton*>("okButton"), Qt::LeftButton);
    });
    // The cache and g_db have to share one connection after the restore. The conditional avoids
    // dereferencing a cache without a store.
    EXPECT_EQ((g_itemCache.store() ? SqliteHandle(*g_itemCache.store()) : nullptr), g_db);
    EXPECT_EQ(g_currentNoteId, restoredId);
    ASSERT_EQ(g_itemCache.LoadItems(), SQLITE_OK);
    ASSERT_EQ(g_itemCache.RowCount(), 1);
    EXPECT_EQ(g_itemCache.Cell(0, 1), "恢复的");
    EXPECT_NE(logText().find("恢复成功"), std::string::npos);
    // The note page shows the restored notes at once, and the window stays on the about page.
    auto* list = window->notePage()->findChild<QTableWidget*>();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->rowCount(), 1);
    EXPECT_EQ(list->item(0, 1)->text(), "恢复的");
    EXPECT_EQ(window->tabSheet()->currentIndex(), 3);
}

TEST_F(SettingsWindow, aWindowKeepsItsPathsIdentityAndFindsItsNotesAgainAfterARename) {
    namespace fs = std::filesystem;
    const fs::path tree = folder->path() / "tree";
    fs::create_directories(tree / "docs");
    const std::string before = (tree / "docs" / "plan.txt").string();
    const std::string after = (tree / "docs" / "plan-final.txt").string();
    folder->writeFile("tree/docs/plan.txt", "plan");
    // Recorded by an older version: no identity until a window opens on it.
    long long id = 0;
    prepare([&] { id = addNoteSet(before, {{"备注", "计划"}}); });
    start(before);
    FileIdentity kept, now;
    ASSERT_TRUE(StoredIdentity(TestStore(), before, kept));
    ASSERT_TRUE(ReadFileIdentity(before, now));
    EXPECT_EQ(kept, now);
    // The first window is gone before the rename, so the second start has to find the file under
    // its new name by itself.
    window.reset();

    fs::rename(before, after);
    start(after);
    // Nothing is stored for the new path yet, which makes the id found after the relink
    // meaningful.
    ASSERT_EQ(g_currentNoteId, 0);
    platform.prompts().files.push_back(QString::fromStdString(tree.string()));
    runSettings([](CConfigPage& dialog) {
        // The results dialog opens while the click on relinkButton is still running. The timer
        // looks every 10 ms and presses updateButton once that dialog is the active modal widget;
        // until then the cast gives null and the tick does nothing.
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [] {
            if (auto* results = qobject_cast<CRelinkDlg*>(QApplication::activeModalWidget()))
                QTest::mouseClick(results->findChild<QPushButton*>("updateButton"), Qt::LeftButton);
        });
        poll.start();
        QTest::mouseClick(dialog.findChild<QPushButton*>("relinkButton"), Qt::LeftButton);
        QTest::mouseClick(dialog.findChild<QPushButton*>("okButton"), Qt::LeftButton);
    });
    // The window on the new path shows the notes at once, and its management page lists it.
    EXPECT_EQ(g_currentNoteId, id);
    auto* list = window->notePage()->findChild<QTableWidget*>("propertyList");
    ASSERT_EQ(list->rowCount(), 1);
    EXPECT_EQ(list->item(0, 1)->text(), "计划");
    auto* paths = window->logPage()->findChild<CCheckListBoxEx*>("pathList");
    ASSERT_EQ(paths->count(), 1);
    EXPECT_EQ(paths->GetText(0).toStdString(), after);
}

}  // namespace
