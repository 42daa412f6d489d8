#include <gtest/gtest.h>

#include <functional>

#include "db.h"
#include "operations.h"
#include "query.h"
#include "storefixture.h"

namespace {

// A second connection on the same store file: another window or a script.
class OtherWindow {
public:
    explicit OtherWindow(const std::string& file) {
        sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(db_, kStoreBusyTimeoutMs);
    }
    ~OtherWindow() { sqlite3_close_v2(db_); }
    void exec(const std::string& sql) {
        std::string error;
        ASSERT_EQ(ExecSql(db_, sql, &error), SQLITE_OK) << sql << ": " << error;
    }
    std::string scalar(const std::string& sql) {
        Statement st(db_, sql);
        return st.step() == SQLITE_ROW ? st.columnText(0) : std::string();
    }
    // Holds a read transaction, as a window does while it lists or searches.
    void holdReadLock() {
        exec("BEGIN");
        scalar("SELECT count(*) FROM file_info");
    }
    sqlite3* db() const { return db_; }

private:
    sqlite3* db_ = nullptr;
};

class Operations : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        // Short waits keep the lock tests quick; the program waits kStoreBusyTimeoutMs.
        sqlite3_busy_timeout(g_db, 200);
    }
    std::string storeFile() const { return folder->file("velumark.db"); }
    long long count(const std::string& sql) { return TextToId(scalar(sql)); }
};

TEST_F(Operations, firstSaveMakesNoteSetPathLogLineAndItemAsOneUnit) {
    const SaveItemResult r = AddItem(TestStore(), "/home/me/a.txt", TextItem("备注", "第一条"), "2026-12-15 10:00:00");
    ASSERT_TRUE(r.done()) << r.error;
    EXPECT_TRUE(r.createdNoteSet);
    EXPECT_GT(r.noteId, 0);
    EXPECT_EQ(rows("SELECT id, pathname, description, dir FROM file_info"),
              std::vector<std::string>{std::to_string(r.noteId) + "|/home/me/a.txt|2026-12-15 10:00:00|2.0"});
    EXPECT_EQ(rows("SELECT log FROM file_log"), std::vector<std::string>{r.logLine});
    EXPECT_NE(r.logLine.find("新增文件【/home/me/a.txt】到记录中"), std::string::npos);
    EXPECT_EQ(rows("SELECT name, value FROM item_info"), std::vector<std::string>{"备注|第一条"});

    // The second save joins the note set; the same name replaces the item.
    const SaveItemResult again = AddItem(TestStore(), "/home/me/a.txt", TextItem("备注", "改过"), "2026-12-15 10:01:00");
    ASSERT_TRUE(again.done());
    EXPECT_FALSE(again.createdNoteSet);
    EXPECT_TRUE(again.replaced);
    EXPECT_EQ(rows("SELECT name, value FROM item_info"), std::vector<std::string>{"备注|改过"});
    EXPECT_EQ(count("SELECT count(*) FROM file_note"), 1);
}

TEST_F(Operations, firstSaveJoinsTheNoteSetAnotherWindowMadeMeanwhile) {
    OtherWindow other(storeFile());
    other.exec("INSERT INTO file_note VALUES (NULL, 0, 't')");
    other.exec("INSERT INTO file_info VALUES (1, '/p', 't', 2)");
    // This window still believes the path has no note set.
    const SaveItemResult r = AddItem(TestStore(), "/p", TextItem("作者", "我"), "t");
    ASSERT_TRUE(r.done());
    EXPECT_FALSE(r.createdNoteSet);
    EXPECT_EQ(r.noteId, 1);
    EXPECT_EQ(count("SELECT count(*) FROM file_note"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM file_info"), 1);
}

TEST_F(Operations, picturesStoreTheirBytesAndSourceName) {
    const std::string bytes("\x89PNG\0\x01\x02", 7);
    ItemContent picture;
    picture.name = "图";
    picture.type = "图片";
    picture.picture = true;
    picture.blob = bytes.data();
    picture.blobSize = static_cast<int>(bytes.size());
    picture.src = "a.png";
    ASSERT_TRUE(AddItem(TestStore(), "/p", picture, "t").done());
    Statement st(g_db, "SELECT value, src, typeof(value) FROM item_info");
    ASSERT_EQ(st.step(), SQLITE_ROW);
    const std::vector<unsigned char> stored = st.columnBlob(0);
    EXPECT_EQ(std::string(stored.begin(), stored.end()), bytes);
    EXPECT_EQ(st.columnText(1), "a.png");
    EXPECT_EQ(st.columnText(2), "blob");
}

TEST_F(Operations, changesOfWhatAnotherWindowRemovedAreGoneAndStoreNothing) {
    const long long id = addNoteSet("/p", {{"备注", "old"}});
    addNoteSet("/elsewhere", {{"备注", "other"}});
    struct Case {
        const char* what;
        std::function<OpStatus()> run;
    };
    const std::vector<Case> cases = {
        {"change of a deleted item", [&] { return ChangeItem(TestStore(), "/p", id, TextItem("作者", "x"), "t").status; }},
        {"delete of a deleted item", [&] { return DeleteItem(TestStore(), "/p", id, "作者").status; }},
        {"change after the path left the note set", [&] { return ChangeItem(TestStore(), "/q", id, TextItem("备注", "x"), "t").status; }},
        {"change in a note set the path no longer has", [&] { return ChangeItem(TestStore(), "/p", id + 7, TextItem("备注", "x"), "t").status; }},
        {"removal of paths already removed", [&] { return RemovePaths(TestStore(), id, {"/gone"}).status; }},
        {"copy from a note set without paths", [&] { return CopyNotes(TestStore(), id + 7, {"/new"}, "t").status; }},
        {"clearing the log of a deleted note set", [&] { return ClearLog(TestStore(), id + 7).status; }},
        {"takeover of a path no longer recorded", [&] { return AdoptNotes(TestStore(), "/new", "/gone", false, {"/gone"}).status; }},
        {"takeover for a path that got notes of its own", [&] { return AdoptNotes(TestStore(), "/elsewhere", "/p", true, {"/p"}).status; }},
        {"delete of a deleted template", [&] { return DeleteTemplate(TestStore(), "没有这个").status; }},
    };
    const std::vector<std::string> before = rows("SELECT * FROM item_info UNION ALL SELECT id, pathname, description, dir, '', '' FROM file_info");
    for (const Case& c : cases) {
        EXPECT_EQ(c.run(), OpStatus::Gone) << c.what;
        EXPECT_NE(sqlite3_get_autocommit(g_db), 0) << c.what;
    }
    EXPECT_EQ(rows("SELECT * FROM item_info UNION ALL SELECT id, pathname, description, dir, '', '' FROM file_info"), before);
}

TEST_F(Operations, removingEveryListedPathKeepsTheNoteSetWhenAnotherWindowAddedOne) {
    const long long id = addNoteSet("/a", {{"备注", "keep"}});
    addPath(id, "/b");
    OtherWindow other(storeFile());
    other.exec("INSERT INTO file_info VALUES (" + std::to_string(id) + ", '/c', 't', 2)");

    // The list on screen showed /a and /b only.
    const RemoveResult r = RemovePaths(TestStore(), id, {"/a", "/b"});
    ASSERT_TRUE(r.done()) << r.error;
    EXPECT_FALSE(r.noteSetDeleted);
    EXPECT_EQ(r.removed.size(), 2u);
    EXPECT_EQ(rows("SELECT pathname FROM file_info"), std::vector<std::string>{"/c"});
    EXPECT_EQ(rows("SELECT value FROM item_info"), std::vector<std::string>{"keep"});
    EXPECT_EQ(count("SELECT count(*) FROM file_log WHERE log LIKE '%从记录中移除%'"), 2);

    // The last path takes the note set with it.
    const RemoveResult last = RemovePaths(TestStore(), id, {"/c", "/never"});
    ASSERT_TRUE(last.done());
    EXPECT_TRUE(last.noteSetDeleted);
    EXPECT_EQ(last.gone, std::vector<std::string>{"/never"});
    for (const char* table : {"file_info", "file_note", "item_info", "file_log"})
        EXPECT_EQ(count(std::string("SELECT count(*) FROM ") + table), 0) << table;
}

TEST_F(Operations, aLockedStoreFailsTheChangeWholeAndTheNextSaveIsCommitted) {
    const long long id = addNoteSet("/a", {{"备注", "x"}});
    addPath(id, "/b");
    OtherWindow other(storeFile());
    other.holdReadLock();

    // The write lock is taken, but the commit cannot get past the reader.
    const RemoveResult r = RemovePaths(TestStore(), id, {"/a", "/b"});
    EXPECT_EQ(r.status, OpStatus::Failed);
    EXPECT_NE(r.error.find("locked"), std::string::npos) << r.error;
    EXPECT_NE(sqlite3_get_autocommit(g_db), 0);
    other.exec("COMMIT");
    EXPECT_EQ(other.scalar("SELECT count(*) FROM file_info"), "2");
    EXPECT_EQ(other.scalar("SELECT count(*) FROM file_log"), "0");

    // A writer in the other window makes BEGIN IMMEDIATE wait and then fail.
    other.exec("BEGIN IMMEDIATE");
    EXPECT_EQ(AddItem(TestStore(), "/a", TextItem("作者", "y"), "t").status, OpStatus::Failed);
    EXPECT_EQ(AddTemplate(TestStore(), "模板").status, OpStatus::Failed);
    EXPECT_NE(sqlite3_get_autocommit(g_db), 0);
    other.exec("ROLLBACK");

    // Nothing stays open: the next save reaches the file, as the other connection sees.
    ASSERT_TRUE(AddItem(TestStore(), "/a", TextItem("作者", "y"), "t").done());
    EXPECT_EQ(other.scalar("SELECT value FROM item_info WHERE name = '作者'"), "y");
}

TEST_F(Operations, copyRecordsEachNewTargetOnceWithItsLogLine) {
    const long long id = addNoteSet("/a", {{"备注", "x"}});
    addNoteSet("/own", {{"备注", "自己的"}});
    const CopyResult r = CopyNotes(TestStore(), id, {"/t1", "/a", "/own", "/t2", "/t1"}, "2026-12-15 10:00:00");
    ASSERT_TRUE(r.done()) << r.error;
    ASSERT_EQ(r.recorded.size(), 2u);
    EXPECT_EQ(r.skipped, (std::vector<std::pair<std::string, CopySkip>>{
                             {"/a", CopySkip::AlreadyInSet}, {"/own", CopySkip::HasOwnNotes}, {"/t1", CopySkip::AlreadyInSet}}));
    EXPECT_EQ(count("SELECT count(*) FROM file_info WHERE pathname = '/own'"), 1);
    EXPECT_EQ(rows("SELECT pathname FROM file_info WHERE id = " + std::to_string(id) + " ORDER BY rowid"),
              (std::vector<std::string>{"/a", "/t1", "/t2"}));
    EXPECT_EQ(rows("SELECT log FROM file_log ORDER BY rowid"),
              (std::vector<std::string>{r.recorded[0].second, r.recorded[1].second}));
}

TEST_F(Operations, takeoverJoinsTheMatchAndCanRemoveTheOtherMatches) {
    const long long id = addNoteSet("/mnt/old/a.txt", {{"备注", "x"}});
    addNoteSet("/else/a.txt");
    const AdoptResult r = AdoptNotes(TestStore(), "/media/new/a.txt", "/mnt/old/a.txt", true, {"/mnt/old/a.txt", "/else/a.txt"});
    ASSERT_TRUE(r.done()) << r.error;
    EXPECT_EQ(r.noteId, id);
    ASSERT_EQ(r.removed.size(), 1u);
    EXPECT_EQ(rows("SELECT pathname FROM file_info WHERE id = " + std::to_string(id)),
              std::vector<std::string>{"/media/new/a.txt"});
    // The match of another note set stays there.
    EXPECT_EQ(count("SELECT count(*) FROM file_info WHERE pathname = '/else/a.txt'"), 1);
    EXPECT_EQ(rows("SELECT log FROM file_log WHERE id = " + std::to_string(id) + " ORDER BY rowid"),
              (std::vector<std::string>{r.addedLine, r.removed[0].second}));
}

TEST_F(Operations, templatesIgnoreAsciiCaseAndRowsHaveNoColumnList) {
    // An older store whose second column has another name.
    exec("DROP TABLE item_template");
    exec("CREATE TABLE item_template (item_name TEXT, flag INTEGER)");
    EXPECT_TRUE(AddTemplate(TestStore(), "Note").changed);
    EXPECT_FALSE(AddTemplate(TestStore(), "NOTE").changed);
    EXPECT_TRUE(AddTemplate(TestStore(), "备注").changed);
    EXPECT_EQ(rows("SELECT * FROM item_template ORDER BY rowid"), (std::vector<std::string>{"Note|0", "备注|0"}));
    EXPECT_TRUE(DeleteTemplate(TestStore(), "Note").changed);
    EXPECT_EQ(ClearLog(TestStore(), 0).status, OpStatus::Gone);
}

TEST_F(Operations, firstSaveWorksOnAStoreWhoseNoteTableNamesItsSecondColumnOtherwise) {
    exec("DROP TABLE file_note");
    exec("CREATE TABLE file_note (id INTEGER PRIMARY KEY AUTOINCREMENT, kind INTEGER, description TEXT)");
    const SaveItemResult r = AddItem(TestStore(), "/p", TextItem("备注", "x"), "t");
    ASSERT_TRUE(r.done()) << r.error;
    EXPECT_EQ(rows("SELECT * FROM file_note"), std::vector<std::string>{std::to_string(r.noteId) + "|0|t"});
}

TEST_F(Operations, watchSeesOnlyOtherConnectionsCommits) {
    StoreWatch watch;
    EXPECT_FALSE(watch.ChangedElsewhere(TestStore()));  // takes note
    ASSERT_TRUE(AddTemplate(TestStore(), "自己的").done());
    EXPECT_FALSE(watch.ChangedElsewhere(TestStore()));
    OtherWindow other(storeFile());
    other.exec("INSERT INTO item_template VALUES ('别人的', 0)");
    EXPECT_TRUE(watch.ChangedElsewhere(TestStore()));
    EXPECT_FALSE(watch.ChangedElsewhere(TestStore()));
}

}  // namespace
