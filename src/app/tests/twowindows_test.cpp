// Two windows on one store, each with its own connection, as when the file manager starts one
// program per path. The process-wide state (connection, current path, note id, item cache) is
// swapped in for the window the user is working in.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <filesystem>

#include "backup.h"
#include "checklistboxex.h"
#include "db.h"
#include "logpage.h"
#include "notepage.h"
#include "query.h"
#include "state.h"
#include "storebackup.h"
#include "windowfixture.h"

namespace {

using Lines = std::vector<std::string>;

struct WindowState {
    sqlite3* db = nullptr;
    std::string path;
    long long noteId = 0;
    CItemCache cache;
};

class TwoWindows : public WindowFixture {
protected:
    void TearDown() override {
        for (int w : {0, 1}) {
            if (!windows_[w]) continue;
            use(w);
            windows_[w].reset();  // its store closes its connection
            g_db = nullptr;
            g_itemCache.Detach();
        }
        WindowFixture::TearDown();
    }

    // Starts window 0 for `first` and window 1 for `second`; window 1 is in use afterwards.
    void startBoth(const std::string& first, const std::string& second) {
        for (int w : {0, 1}) {
            if (w == 1) {
                save(0);
                g_db = nullptr;  // the second window opens a connection of its own
            }
            windows_[w] = std::make_unique<CVelumarkDlg>(w == 0 ? first : second);
            QApplication::processEvents();
        }
        inUse_ = 1;
    }
    // Makes window `w` the one the user works in.
    // `activate` false: the user goes on in a window that is already in front (another window or a
    // script changed the store meanwhile).
    CVelumarkDlg& use(int w, bool activate = true) {
        if (inUse_ != w) {
            save(inUse_);
            const WindowState& s = states_[w];
            g_db = s.db;
            g_currentPath = s.path;
            g_currentNoteId = s.noteId;
            g_itemCache = s.cache;
            inUse_ = w;
            if (!activate) return *windows_[w];
            // Coming to the front, as the window system tells it; the activation is handled
            // before the test goes on (one late under load reloaded the pages mid-step).
            windows_[w]->show();
            windows_[w]->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(windows_[w].get()));
            QApplication::processEvents();
        }
        return *windows_[w];
    }

    static void commit(QWidget* w, const QString& text) {
        QInputMethodEvent event;
        event.setCommitString(text);
        QApplication::sendEvent(w, &event);
    }
    CNotePage* notePage() { return windows_[inUse_]->notePage(); }
    QTableWidget* itemList() { return notePage()->findChild<QTableWidget*>("propertyList"); }
    Lines itemNames() {
        Lines out;
        for (int row = 0; row < itemList()->rowCount(); ++row) out.push_back(itemList()->item(row, 0)->text().toStdString());
        return out;
    }
    void clickItem(int row) {
        itemList()->setCurrentCell(row, 0);
        QTest::keyClick(itemList(), Qt::Key_Return);
    }
    void typeContent(const QString& content) {
        auto* box = notePage()->findChild<QPlainTextEdit*>("contentEdit");
        box->selectAll();
        commit(box, content);
    }
    void typeName(const QString& name) {
        QLineEdit* edit = notePage()->findChild<QComboBox*>("nameCombo")->lineEdit();
        edit->selectAll();
        commit(edit, name);
    }
    void pressNote(const char* button) {
        auto* b = notePage()->findChild<QPushButton*>(button);
        ASSERT_TRUE(b->isEnabled()) << button;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    CCheckListBoxEx* pathList() { return windows_[inUse_]->logPage()->findChild<CCheckListBoxEx*>("pathList"); }
    Lines listedPaths() {
        Lines out;
        for (int i = 0; i < pathList()->count(); ++i) out.push_back(pathList()->GetData(i).toStdString());
        return out;
    }
    void pressRemove() {
        // A click on a row's text makes the page look at the ticks.
        const QRect rect = pathList()->visualItemRect(pathList()->item(0));
        QTest::mouseClick(pathList()->viewport(), Qt::LeftButton, {}, QPoint(rect.right() - 10, rect.center().y()));
        platform.prompts().answers.push_back(PromptAnswer::Yes);
        windows_[inUse_]->logPage()->findChild<QPushButton*>("removeButton")->click();
    }
    void removeEveryListedPath() {
        for (int i = 0; i < pathList()->count(); ++i) pathList()->SetCheck(i, true);
        pressRemove();
    }
    // A read of the store through its own connection, apart from both windows.
    std::string read(const std::string& sql) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(folder->file("velumark.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        std::string value;
        {
            Statement st(db, sql);
            if (st.step() == SQLITE_ROW) value = st.columnText(0);
        }
        sqlite3_close(db);
        return value;
    }
    const std::vector<ShownMessage>& messages() { return platform.prompts().messages; }

private:
    void save(int w) {
        WindowState& s = states_[w];
        s.db = g_db;
        s.path = g_currentPath;
        s.noteId = g_currentNoteId;
        s.cache = g_itemCache;
    }

    std::unique_ptr<CVelumarkDlg> windows_[2];
    WindowState states_[2];
    int inUse_ = 0;
};

TEST_F(TwoWindows, aWindowComingToTheFrontFollowsTheStoreAndItsRemovalKeepsTheOtherPath) {
    long long id = 0;
    prepare([&] {
        id = addNoteSet("/data/a", {{"备注", "留着"}});
        addPath(id, "/data/b");
    });
    startBoth("/data/a", "/data/a");
    // Window 1 shares the notes with /data/c; window 0's list still shows /data/a and /data/b.
    use(1);
    ASSERT_TRUE(CopyNotes(TestStore(), id, {"/data/c"}, CurrentTimeText()).done());

    use(0);
    // Its list follows the store when it comes to the front.
    EXPECT_EQ(listedPaths(), (Lines{"/data/a", "/data/b", "/data/c"}));
    pathList()->SetCheck(0, true);
    pathList()->SetCheck(1, true);
    pressRemove();

    EXPECT_EQ(read("SELECT group_concat(pathname) FROM file_info"), "/data/c");
    EXPECT_EQ(read("SELECT value FROM item_info WHERE id = " + std::to_string(id)), "留着");
    EXPECT_EQ(read("SELECT count(*) FROM file_log WHERE log LIKE '%从记录中移除%'"), "2");
    EXPECT_EQ(listedPaths(), Lines{"/data/c"});
    ASSERT_EQ(messages().size(), 1u);  // the confirmation only
}

TEST_F(TwoWindows, aStaleRemovalOfEveryPathNeverDeletesTheNoteSetOfAPathAddedMeanwhile) {
    long long id = 0;
    prepare([&] { id = addNoteSet("/data/a", {{"备注", "留着"}}); });
    startBoth("/data/a", "/data/a");
    use(0);
    // Another window adds a path between the last look and the removal: no activation comes.
    {
        sqlite3* other = nullptr;
        sqlite3_open_v2(folder->file("velumark.db").c_str(), &other, SQLITE_OPEN_READWRITE, nullptr);
        ASSERT_EQ(ExecSql(other, "INSERT INTO file_info VALUES (" + std::to_string(id) + ", '/data/c', 't', 2)"),
                  SQLITE_OK);
        sqlite3_close(other);
    }
    removeEveryListedPath();
    EXPECT_EQ(read("SELECT group_concat(pathname) FROM file_info"), "/data/c");
    EXPECT_EQ(read("SELECT count(*) FROM file_note"), "1");
    EXPECT_EQ(read("SELECT value FROM item_info"), "留着");
}

TEST_F(TwoWindows, changingAnItemAnotherWindowDeletedSaysSoAndKeepsWhatWasTypedForAdd) {
    prepare([&] { addNoteSet("/data/a", {{"备注", "旧"}, {"作者", "ann"}}); });
    startBoth("/data/a", "/data/a");
    use(0);
    clickItem(0);
    typeContent("新内容");

    use(1);
    clickItem(0);
    pressNote("deleteButton");
    EXPECT_EQ(itemNames(), Lines{"作者"});

    // Back in window 0 without it noticing (the user clicks 修改 straight away).
    use(0, false);
    pressNote("saveButton");
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text.toStdString(), "注释项“备注”已在其他窗口中被删除或移走，没有保存。页面将重新载入。");
    EXPECT_EQ(messages()[0].caption, "提示");
    EXPECT_EQ(read("SELECT count(*) FROM item_info WHERE name = '备注'"), "0");
    EXPECT_EQ(itemNames(), Lines{"作者"});
    // The list follows the store; what the user typed stays, ready to be added again.
    auto* name = notePage()->findChild<QComboBox*>("nameCombo");
    auto* content = notePage()->findChild<QPlainTextEdit*>("contentEdit");
    auto* save = notePage()->findChild<QPushButton*>("saveButton");
    EXPECT_EQ(name->currentText(), "备注");
    EXPECT_EQ(content->toPlainText(), "新内容");
    EXPECT_EQ(save->text(), "添加(&A)");
    pressNote("saveButton");
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(read("SELECT value FROM item_info WHERE name = '备注'"), "新内容");
    EXPECT_EQ(itemNames(), (Lines{"作者", "备注"}));

    // Deleting what the other window deleted says so too.
    clickItem(0);
    use(1);
    clickItem(0);
    pressNote("deleteButton");
    use(0, false);
    pressNote("deleteButton");
    ASSERT_EQ(messages().size(), 2u);
    EXPECT_EQ(messages()[1].text.toStdString(), "注释项“作者”已在其他窗口中被删除。页面将重新载入。");
    EXPECT_EQ(itemNames(), Lines{"备注"});
}

TEST_F(TwoWindows, aLockHeldDuringARemovalFailsItWholeAndTheNextSaveIsKept) {
    long long id = 0;
    prepare([&] {
        id = addNoteSet("/data/a", {{"备注", "x"}});
        addPath(id, "/data/b");
    });
    startBoth("/data/a", "/data/b");
    use(0);
    sqlite3_busy_timeout(g_db, 300);  // the program waits 5 s; the outcome is the same

    // Window 1 (or a script) reads in a long transaction.
    use(1);
    ASSERT_EQ(ExecSql(g_db, "BEGIN"), SQLITE_OK);
    {
        Statement st(g_db, "SELECT count(*) FROM file_info");
        st.step();
    }
    use(0);
    removeEveryListedPath();
    ASSERT_EQ(messages().size(), 2u);
    EXPECT_EQ(messages()[1].text.toStdString(), "database is locked");
    EXPECT_EQ(messages()[1].caption, "错误");
    EXPECT_NE(sqlite3_get_autocommit(g_db), 0);
    EXPECT_EQ(listedPaths(), (Lines{"/data/a", "/data/b"}));

    use(1);
    ASSERT_EQ(ExecSql(g_db, "COMMIT"), SQLITE_OK);
    use(0);
    typeName("作者");
    typeContent("保存了");
    pressNote("saveButton");
    EXPECT_EQ(messages().size(), 2u);
    EXPECT_EQ(read("SELECT value FROM item_info WHERE name = '作者'"), "保存了");
    EXPECT_EQ(read("SELECT count(*) FROM file_info"), "2");
    EXPECT_EQ(read("SELECT count(*) FROM file_log"), "0");
}

TEST_F(TwoWindows, aRestoreInOneWindowReachesTheOtherWhoseNextSaveGoesIntoTheRestoredStore) {
    long long id = 0;
    prepare([&] { id = addNoteSet("/data/a", {{"备注", "备份里的"}}); });
    startBoth("/data/a", "/data/a");
    // A backup, then more notes in window 1.
    use(0);
    const std::string backup = folder->file("before.bk");
    std::string reason;
    ASSERT_TRUE(BackupStoreTo(g_db, backup, reason)) << reason;
    use(1);
    typeName("作者");
    typeContent("备份后的");
    pressNote("saveButton");
    EXPECT_EQ(itemNames(), (Lines{"备注", "作者"}));
    // Window 1 starts another note and leaves it unsaved.
    typeName("来源");
    typeContent("正在写");

    // Window 0 restores: nothing is renamed under window 1's connection.
    use(0);
    QString why;
    ASSERT_TRUE(RestoreStore(*use(0).store(), QString::fromStdString(backup), QString::fromStdString(folder->file("backup")), why))
        << why.toStdString();
    EXPECT_EQ(read("SELECT group_concat(name) FROM item_info"), "备注");
    EXPECT_EQ(std::filesystem::is_directory(folder->path() / "backup"), true);

    // Window 1 comes to the front: its list follows the restored store, its unsaved note stays.
    use(1);
    EXPECT_EQ(itemNames(), Lines{"备注"});
    pressNote("saveButton");
    EXPECT_EQ(read("SELECT group_concat(name || '=' || value) FROM item_info WHERE id = " + std::to_string(id)),
              "备注=备份里的,来源=正在写");
    EXPECT_EQ(itemNames(), (Lines{"备注", "来源"}));
    EXPECT_TRUE(messages().empty());
}

}  // namespace
