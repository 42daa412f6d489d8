/*
 * Checks the basic store functions on a real SQLite file: opening and creating it, upgrading its
 * schema, looking up note ids and rows, caching the items of a path, and writing messages and log
 * rows. Tests that need another store close the current one, remove its file and open it again
 * before they add tables. The connection g_db and the cache g_itemCache are shared globals, so a
 * path once attached stays in effect until the next Attach or Detach. Failed lookups show in the
 * return value and in the text of the log.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "db.h"
#include "messages.h"
#include "log.h"
#include "query.h"
#include "record.h"
#include "state.h"
#include "storefixture.h"

namespace {

namespace fs = std::filesystem;

class Store : public StoreFixture {};

TEST_F(Store, upgradeOfOldStoreAddsColumnsReadingDefaults) {
    // Close before removing: Windows refuses to delete an open file, and elsewhere the old
    // connection would go on using the deleted one.
    CloseStore();
    // A store from before the dir and src columns.
    fs::remove(folder->path() / "velumark.db");
    std::string error;
    ASSERT_TRUE(OpenStore(error));
    // OpenStore leaves a new file without tables, so the old layout can be written by hand:
    // file_info without dir, item_info without src.
    exec("CREATE TABLE file_info (id INTEGER, pathname TEXT, description TEXT)");
    exec("CREATE TABLE item_info (id INTEGER, name TEXT, type TEXT, value, description TEXT)");
    exec("INSERT INTO file_info VALUES (1, '/old/a.txt', '2009-01-01 00:00:00')");
    exec("INSERT INTO item_info VALUES (1, '备注', '文本', 'old', '2009-01-01 00:00:00')");

    UpgradeSchema();
    EXPECT_EQ(rows("SELECT dir FROM file_info"), std::vector<std::string>{"0.0"});
    // The old row holds NULL in src, which is read as empty text; dir, in contrast, gets the real
    // value 0.0.
    EXPECT_EQ(rows("SELECT src FROM item_info"), std::vector<std::string>{""});
    // 0.0 is the code of neither a folder nor a file, so the message has to use the word that
    // covers both.
    EXPECT_EQ(MakeRecordMessage(TestStore(), RECORD_REMOVED, "/old/a.txt"), "从记录中移除文件(夹)【/old/a.txt】");
    // The lookup indexes come with the upgrade, as in the delivered store.
    EXPECT_EQ(scalar("SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master WHERE type = 'index' "
                     "AND name IN ('idx_file_info_pathname', 'idx_file_info_id', 'idx_item_info_id_name', "
                     "'idx_item_info_type_id', 'idx_file_info_rows') ORDER BY name)"),
              "idx_file_info_id idx_file_info_pathname idx_file_info_rows idx_item_info_id_name idx_item_info_type_id");
}

TEST_F(Store, upgradeOfCurrentStoreChangesNothingAndLogsNothing) {
    // The stored CREATE text of a table changes when a column is added, so comparing it shows new
    // columns as well as new indexes.
    const auto before = rows("SELECT sql FROM sqlite_master ORDER BY name");
    UpgradeSchema();
    UpgradeSchema();
    EXPECT_EQ(rows("SELECT sql FROM sqlite_master ORDER BY name"), before);
    EXPECT_EQ(logText(), "");
}

TEST_F(Store, folderAndFileCodesReadBackAsReals) {
    // The last argument is the kind code, 1 for a folder and 2 for a file. It goes in as an
    // integer and comes back as a real, so whoever compares the text has to expect 1.0 and not 1.
    addNoteSet("/a", {}, 1);
    addNoteSet("/b", {}, 2);
    EXPECT_EQ(rows("SELECT dir FROM file_info ORDER BY pathname"), (std::vector<std::string>{"1.0", "2.0"}));
}

TEST_F(Store, numberColumnsReadAsSQLiteWritesThem) {
    // Whole numbers and integers take a shortcut; every value must read exactly as SQLite's own text.
    exec("CREATE TABLE r (v)");
    // The column has no declared type, so each literal keeps its own storage class. The reals lie
    // on both sides of 15 digits, the usual precision of SQLite's text for reals:
    // 999999999999999.0 is still written out, while 1e15 turns into exponent form. The integers
    // include both ends of the 64-bit range.
    for (const char* v : {"0.0", "1.0", "2.0", "-3.0", "-0.0", "1.5", "99999999999999.0", "999999999999999.0", "1e15",
                          "1e300", "0.1", "123456789012345.0", "-1e14", "0", "7", "-42", "9223372036854775807",
                          "-9223372036854775808"})
        exec(std::string("INSERT INTO r VALUES (") + v + ")");
    // Both statements read the same rows in rowid order and are stepped together, so each shortcut
    // text meets SQLite's own text for the same value.
    Statement ours(g_db, "SELECT v FROM r ORDER BY rowid");
    Statement theirs(g_db, "SELECT CAST(v AS TEXT) FROM r ORDER BY rowid");
    while (ours.step() == SQLITE_ROW) {
        ASSERT_EQ(theirs.step(), SQLITE_ROW);
        EXPECT_EQ(ours.columnText(0), theirs.columnText(0));
    }
}

TEST_F(Store, missingStoreIsCreatedEmptyAndEveryFailedQueryLogsOneLine) {
    CloseStore();
    fs::remove(folder->path() / "velumark.db");
    std::string error;
    ASSERT_TRUE(OpenStore(error));
    EXPECT_TRUE(fs::exists(folder->path() / "velumark.db"));
    UpgradeSchema();
    EXPECT_EQ(logText(), "");

    // A failed lookup returns 0, the same value as a path that is not recorded; only the log tells
    // the two apart.
    EXPECT_EQ(NoteIdOfPath(TestStore(), "/x"), 0);
    QueryRows paths{QUERY_NOTE_PATHS, {}, 1};
    EXPECT_NE(QueryNoteRows(TestStore(), paths), 0);
    // Attach adds no line of its own to the log. The six lines counted below belong to the six
    // calls that query: NoteIdOfPath, QueryNoteRows, LoadItems, PathIsRecorded, LoadTemplateNames
    // and LastNoteId.
    g_itemCache.Attach(TestStore(), "/x");
    EXPECT_NE(g_itemCache.LoadItems(), 0);
    EXPECT_FALSE(g_itemCache.PathIsRecorded());
    QueryRows names;
    EXPECT_NE(g_itemCache.LoadTemplateNames(names), 0);
    EXPECT_EQ(LastNoteId(), 0);  // sqlite_sequence is missing too

    const std::string log = logText();
    size_t lines = 0;
    // Steps over each line end it finds; without the += 2 the search would find the same one for
    // ever.
    for (size_t p = 0; (p = log.find("\r\n", p)) != std::string::npos; p += 2) ++lines;
    EXPECT_EQ(lines, 6u) << log;
    EXPECT_NE(log.find("no such table: file_info"), std::string::npos) << log;
}

TEST_F(Store, openingFailsWithTheDatabasesText) {
    CloseStore();
    std::string error;
    // SQLite creates a missing file but not a missing folder. It usually hands out a handle even
    // when opening fails, so g_db has to be null afterwards for later code to see that no store is
    // open.
    EXPECT_FALSE(OpenStoreFile((folder->path() / "missing" / "velumark.db").string(), error));
    EXPECT_EQ(g_db, nullptr);
    EXPECT_EQ(error, "unable to open database file");
}

TEST_F(Store, noteIdLookupsAndTheirFallbacks) {
    EXPECT_EQ(LastNoteId(), 0);
    const long long first = addNoteSet("/data/plan.txt");
    const long long second = addNoteSet("/data/other.txt");
    addPath(second, "/data/plan.txt");  // a second row of the same path: the earlier one wins
    EXPECT_EQ(NoteIdOfPath(TestStore(), "/data/plan.txt"), first);
    // Paths are compared exactly: a trailing space or other letter case is a different path,
    // unlike in the search, which ignores ASCII case.
    EXPECT_EQ(NoteIdOfPath(TestStore(), "/data/plan.txt "), 0);
    EXPECT_EQ(NoteIdOfPath(TestStore(), "/DATA/plan.txt"), 0);
    EXPECT_EQ(NoteIdOfPath(TestStore(), ""), 0);
    EXPECT_EQ(LastNoteId(), second);

    // Ids are never reused after the highest note set is deleted.
    exec("DELETE FROM file_note WHERE id = " + std::to_string(second));
    // NULL lets AUTOINCREMENT choose the id. It continues from the highest id ever given, which
    // SQLite keeps in sqlite_sequence, and not from the highest row still present.
    exec("INSERT INTO file_note VALUES (NULL, 0, 'x')");
    EXPECT_EQ(LastNoteId(), second + 1);
    EXPECT_EQ(logText(), "");
}

TEST_F(Store, noteRowsComeInRecordedOrder) {
    // Paths and log lines are inserted out of alphabetical order, so sorting by text would show.
    const long long id = addNoteSet("/z/last-recorded-first.txt");
    addPath(id, "/a/second.txt");
    addPath(id, "/m/third");
    exec("INSERT INTO file_log VALUES (" + std::to_string(id) + ", 'line 2', 'x')");
    exec("INSERT INTO file_log VALUES (" + std::to_string(id) + ", 'line 1', 'x')");
    QueryRows paths{QUERY_NOTE_PATHS, {}, id};
    EXPECT_EQ(QueryNoteRows(TestStore(), paths), 0);
    EXPECT_EQ(paths.values, (std::vector<std::string>{"/z/last-recorded-first.txt", "/a/second.txt", "/m/third"}));
    QueryRows log{QUERY_NOTE_LOG, {}, id};
    EXPECT_EQ(QueryNoteRows(TestStore(), log), 0);
    EXPECT_EQ(log.values, (std::vector<std::string>{"line 2", "line 1"}));
    // A kind without a query of its own counts as success with no rows, not as an error.
    QueryRows other{3, {}, id};
    EXPECT_EQ(QueryNoteRows(TestStore(), other), 0);
    EXPECT_TRUE(other.values.empty());
}

TEST_F(Store, collectRowsTakesAllColumnsOrTheFirst) {
    addNoteSet("/a.txt");
    // The NULL in dir is read as empty text, the last value expected below.
    exec("INSERT INTO file_info (id, pathname, description, dir) VALUES (9, '/b', 't', NULL)");
    QueryRows all{QUERY_ALL_COLUMNS, {}, 0};
    EXPECT_EQ(CollectRows("SELECT * FROM file_info ORDER BY rowid", all), 0);
    EXPECT_EQ(all.values, (std::vector<std::string>{"1", "/a.txt", "2010-03-07 09:05:00", "2.0", "9", "/b", "t", ""}));
    // A default QueryRows keeps only the first column of each row, while QUERY_ALL_COLUMNS puts
    // all columns one after another into the same flat list.
    QueryRows first;
    EXPECT_EQ(CollectRows("SELECT pathname, id FROM file_info ORDER BY rowid", first), 0);
    EXPECT_EQ(first.values, (std::vector<std::string>{"/a.txt", "/b"}));
    QueryRows bad;
    std::string error;
    EXPECT_NE(CollectRows("SELECT x FROM nowhere", bad, &error), 0);
    EXPECT_EQ(error, "no such table: nowhere");
}

TEST_F(Store, itemCacheListsItemsWithPicturePlaceholder) {
    EXPECT_EQ(g_itemCache.Cell(0, 0), "Out of Bound");
    g_itemCache.Detach();
    EXPECT_EQ(g_itemCache.LoadItems(), 0);  // before any Attach: nothing
    QueryRows none;
    EXPECT_EQ(g_itemCache.LoadTemplateNames(none), 0);
    EXPECT_TRUE(none.values.empty());

    // The value of the text item has the same words as the picture placeholder and must still come
    // back exactly as typed.
    const long long id = addNoteSet("/p/a.txt", {{"备注", "点击显示图片"}, {"作者", "张三\r\n李四"}});
    Statement pic(g_db, "INSERT INTO item_info VALUES (?, '照片', '图片', ?, 't', 'a.png')");
    pic.bindInt(1, id);
    pic.bindBlob(2, "\x89PNG", 4);
    ASSERT_EQ(pic.step(), SQLITE_DONE);

    g_itemCache.Attach(TestStore(), "/p/a.txt");
    EXPECT_TRUE(g_itemCache.PathIsRecorded());
    EXPECT_EQ(g_itemCache.LoadItems(), 0);
    ASSERT_EQ(g_itemCache.RowCount(), 3);
    EXPECT_EQ(g_itemCache.Cell(0, 1), "点击显示图片");
    EXPECT_EQ(g_itemCache.Cell(1, 0), "作者");
    EXPECT_EQ(g_itemCache.Cell(1, 1), "张三\r\n李四");
    EXPECT_EQ(g_itemCache.Cell(2, 0), "照片");
    EXPECT_EQ(PlainText(g_itemCache.Cell(2, 1)), "点击显示图片");
    EXPECT_EQ(g_itemCache.Cell(2, 2), "图片");
    // A column past the item data gives empty text, but a row past the end gives the words Out of
    // Bound.
    EXPECT_EQ(g_itemCache.Cell(0, 3), "");
    EXPECT_EQ(g_itemCache.Cell(3, 0), "Out of Bound");

    QueryRows names;
    EXPECT_EQ(g_itemCache.LoadTemplateNames(names), 0);
    // 照片 is missing here although an item of this path has that name.
    EXPECT_EQ(names.values, (std::vector<std::string>{"备注", "作者", "来源", "版本", "说明"}));

    g_itemCache.Attach(TestStore(), "/p/unrecorded.txt");
    // A path that is not recorded is a normal answer, so nothing is logged for it.
    EXPECT_FALSE(g_itemCache.PathIsRecorded());
    EXPECT_EQ(logText(), "");
}

TEST_F(Store, itemCacheListsTheItemsOfEveryRowOfThePath) {
    const long long a = addNoteSet("/dup", {{"one", "1"}});
    addNoteSet("/other", {{"two", "2"}});
    // Relies on ids being given in sequence: the second note set has the id a + 1. The path then
    // has three rows, for a, a + 1 and a again, and the items of a are listed twice.
    addPath(a + 1, "/dup");
    addPath(a, "/dup");
    g_itemCache.Attach(TestStore(), "/dup");
    g_itemCache.LoadItems();
    std::vector<std::string> names;
    for (int r = 0; r < g_itemCache.RowCount(); ++r) names.push_back(g_itemCache.Cell(r, 0));
    EXPECT_EQ(names, (std::vector<std::string>{"one", "two", "one"}));
}

TEST_F(Store, recordMessagesUseTheKindWords) {
    const fs::path dir = folder->path() / "资料";
    fs::create_directory(dir);
    // For an added path the kind is read from the disk, and a path that does not exist counts as a
    // file. For a removed path it comes from the stored code, as the path may be gone by then.
    EXPECT_EQ(MakeRecordMessage(TestStore(), RECORD_ADDED, dir.string()), "新增文件夹【" + dir.string() + "】到记录中");
    EXPECT_EQ(MakeRecordMessage(TestStore(), RECORD_ADDED, "/no/such/文件.txt"), "新增文件【/no/such/文件.txt】到记录中");

    addNoteSet("/gone/folder", {}, 1);
    addNoteSet("/gone/file.txt", {}, 2);
    addNoteSet("/gone/old", {}, 0);
    EXPECT_EQ(MakeRecordMessage(TestStore(), RECORD_REMOVED, "/gone/folder"), "从记录中移除文件夹【/gone/folder】");
    EXPECT_EQ(MakeRecordMessage(TestStore(), RECORD_REMOVED, "/gone/file.txt"), "从记录中移除文件【/gone/file.txt】");
    EXPECT_EQ(MakeRecordMessage(TestStore(), RECORD_REMOVED, "/gone/old"), "从记录中移除文件(夹)【/gone/old】");
    EXPECT_EQ(MakeRecordMessage(TestStore(), RECORD_REMOVED, "/never"), "从记录中移除文件(夹)【/never】");
    // An unknown message kind gives empty text.
    EXPECT_EQ(MakeRecordMessage(TestStore(), 2, "/gone/file.txt"), "");

    const std::string line = MakeLogLine("m");
    // 19 characters of time, a space and the one-letter message make 21.
    EXPECT_EQ(line.size(), 21u);
    EXPECT_EQ(line.substr(19), " m");
}

TEST_F(Store, logRowsAreWrittenAndFailuresReported) {
    EXPECT_EQ(AddLogRow(TestStore(), 7, "2010-03-07 09:05:00 新增文件【/a】到记录中", "2010-03-07 09:05:00"), 0);
    EXPECT_EQ(rows("SELECT id, log, description FROM file_log"),
              std::vector<std::string>{"7|2010-03-07 09:05:00 新增文件【/a】到记录中|2010-03-07 09:05:00"});
    // With the table gone the insert must fail, and the database's own text has to reach the
    // caller.
    exec("DROP TABLE file_log");
    std::string error;
    EXPECT_NE(AddLogRow(TestStore(), 7, "x", "y", &error), 0);
    EXPECT_EQ(error, "no such table: file_log");
}

TEST_F(Store, failedRemovalLookupLogsAndFallsBack) {
    exec("DROP TABLE file_info");
    // The message is still made, with the word for an unknown kind, so a failed lookup does not
    // stop a removal from being described.
    EXPECT_EQ(MakeRecordMessage(TestStore(), RECORD_REMOVED, "/a"), "从记录中移除文件(夹)【/a】");
    EXPECT_NE(logText().find("no such table: file_info\r\n"), std::string::npos);
}

}  // namespace
