/*
 * Alters the schema of store files as other programs might and compares what restoring, copying,
 * opening and checking make of them. A table of SQL changes drives the largest test: each change
 * goes into a fresh backup, and the refusal text in its row, or null for acceptance, decides what
 * the other results are held against. The remaining tests work on the fixture's own store and
 * cover the objects of the text index, a note numbering that has run out, and imported ids close
 * to that end. The copy between store files takes part only in builds with VELUMARK_POSTGRES.
 */
#include "schemaobjects.h"
#include "messages.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#ifdef VELUMARK_POSTGRES
// A copy between store files is the team engine's copy-store, built with it.
#include "copystore.h"
#endif
#include "db.h"
#include "exchange.h"
#include "operations.h"
#include "searchindex.h"
#include "sqlitestore.h"
#include "storebackup.h"
#include "storecheck.h"
#include "storefixture.h"

namespace {

// Runs `sql` on the store file `file` through a connection of its own.
void ExecOn(const std::string& file, const std::string& sql) {
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE a wrong path fails here instead of making an empty file. A failed
    // ASSERT leaves only this helper; the calling test runs on.
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    std::string error;
    // EXPECT rather than ASSERT, so that a failing statement still reaches the close below.
    EXPECT_EQ(ExecSql(db, sql, &error), SQLITE_OK) << sql << ": " << error;
    sqlite3_close(db);
}

// The text in named is the restore's refusal word for word. The test cuts the other expected texts
// out of it, so it has to start with 备份中 and end with ，没有恢复.
struct Crafted {
    const char* what;
    const char* sql;    // what another program did to a copy of the store
    const char* named;  // what the refusal, the warning and the check name; null: accepted as it is
};

// Stores as hostile or careless programs leave them, and stores that only look odd.
const Crafted kCrafted[] = {
    {"a trigger that deletes the other notes",
     "CREATE TRIGGER evil AFTER INSERT ON item_info BEGIN DELETE FROM item_info WHERE id <> NEW.id; END",
     "备份中有不属于 Velumark 的触发器 evil，没有恢复"},
    {"a recursive trigger",
     "PRAGMA recursive_triggers = ON; CREATE TRIGGER again AFTER UPDATE ON item_info BEGIN"
     " UPDATE item_info SET description = description WHERE rowid = NEW.rowid; END",
     "备份中有不属于 Velumark 的触发器 again，没有恢复"},
    {"an old index trigger's name with other SQL",
     "CREATE TRIGGER search_queue_insert AFTER INSERT ON item_info BEGIN DELETE FROM file_note; END",
     "备份中有不属于 Velumark 的触发器 search_queue_insert，没有恢复"},
    {"a view standing in for the change table",
     "DROP TABLE velumark_changes; CREATE VIEW velumark_changes AS SELECT 1 AS serial, 1 AS note_id",
     "备份中有不属于 Velumark 的视图 velumark_changes，没有恢复"},
    {"a log table without rowid",
     "DROP TABLE file_log; CREATE TABLE file_log (id INTEGER, log TEXT, description TEXT, PRIMARY KEY (id, log))"
     " WITHOUT ROWID",
     "备份中数据表 file_log 是 WITHOUT ROWID 表，没有恢复"},
    {"a strict template table",
     "DROP TABLE item_template; CREATE TABLE item_template (item_name TEXT, state INTEGER) STRICT",
     "备份中数据表 item_template 是 STRICT 表，没有恢复"},
    {"a generated column",
     "ALTER TABLE file_info ADD COLUMN shout TEXT GENERATED ALWAYS AS (upper(pathname)) VIRTUAL",
     "备份中数据表 file_info 的列 shout 是生成列，没有恢复"},
    {"a numbering at its end", "UPDATE sqlite_sequence SET seq = 9223372036854775807 WHERE name = 'file_note'",
     "备份中的注释编号已用到 9223372036854775807，接近编号的上限，没有恢复"},
    {"a table and an index of another program", "CREATE TABLE my_notes (x); CREATE INDEX my_index ON file_info(description)",
     nullptr},
    {"statistics of ANALYZE", "ANALYZE", nullptr},
};

class SchemaObjects : public StoreFixture {
  protected:
    // A backup of the store with `sql` applied to it.
    std::string crafted(const Crafted& c) {
        const std::string file = folder->file(std::string("crafted-") + std::to_string(made_++) + ".bk");
        std::string reason;
        // The backup is taken from the store as it is now, so after an accepted case it carries
        // whatever that restore brought in.
        EXPECT_TRUE(BackupStoreTo(g_db, file, reason)) << reason;
        ExecOn(file, c.sql);
        return file;
    }
    // Numbers the crafted files, so that no case writes over the file of the one before.
    int made_ = 0;
};

TEST_F(SchemaObjects, restoreAndCopyRefuseWhatCanChangeOrBreakSavesAndAHomeStoreSaysSo) {
    // One item in each of the two note sets: these are the 2 rows counted after a refusal.
    addNoteSet("/docs/a.txt", {{"备注", "one"}});
    addNoteSet("/docs/b.txt", {{"备注", "two"}});
    for (const Crafted& c : kCrafted) {
        SCOPED_TRACE(c.what);
        const std::string file = crafted(c);

        std::string reason;
        const bool restored = RestoreStoreFrom(g_db, file, folder->file("safety.bk"), reason);
        // Removed whether or not the restore went through, so that the next case starts without a
        // safety copy.
        std::remove(folder->file("safety.bk").c_str());
#ifdef VELUMARK_POSTGRES
        const CopyStoreResult copy = CopyStore(file, folder->file("copy.db"), DeliveredSchemaSql());
        std::remove(folder->file("copy.db").c_str());
#endif

        // The crafted file as a home store, on a connection beside the test's own.
        sqlite3* const testDb = g_db;
        std::string error;
        std::unique_ptr<SqliteStore> home = SqliteStore::Open(file, error);
        // Opening has to succeed even for the harmful cases: a home store is not refused, it
        // reports the trouble through its warning and the check.
        ASSERT_TRUE(home) << error;
        StoreCheckReport report;
        ASSERT_TRUE(CheckSqliteStore(*home, report, error)) << error;
        const std::string warning = PlainText(home->SchemaWarning());
        home.reset();
        // Restored once the home store is gone, because the next case's backup and restore go
        // through g_db.
        g_db = testDb;

        if (!c.named) {
            EXPECT_TRUE(restored) << PlainText(reason);
#ifdef VELUMARK_POSTGRES
            EXPECT_EQ(copy.status, CopyStoreStatus::Copied) << PlainText(copy.error);
#endif
            EXPECT_EQ(warning, "");
            EXPECT_FALSE(report.schema.harmful());
            EXPECT_TRUE(report.schema.numberingHasRoom());
            continue;
        }
        EXPECT_FALSE(restored);
        // Compared whole, while the copy's error and the warning only have to contain their part.
        EXPECT_EQ(PlainText(reason), c.named);
        // The store is as it was.
        EXPECT_EQ(scalar("SELECT count(*) FROM item_info"), "2");
#ifdef VELUMARK_POSTGRES
        EXPECT_EQ(copy.status, CopyStoreStatus::Failed);
        std::string copyText = c.named;
        // The copy words its refusal for a source store: 备份中有…触发器 evil，没有恢复 becomes 源库中有…触发器
        // evil，没有复制.
        copyText.replace(copyText.find("备份"), std::string("备份").size(), "源库");
        copyText.replace(copyText.find("没有恢复"), std::string("没有恢复").size(), "没有复制");
        EXPECT_NE(PlainText(copy.error).find(copyText), std::string::npos) << PlainText(copy.error);
#endif
        EXPECT_FALSE(report.sound());
        if (report.schema.numberingHasRoom()) {
            // The warning and the check name the same thing the refusal does.
            std::string named = c.named;
            // Cuts the refusal down to the object: 备份中有不属于 Velumark 的触发器 evil，没有恢复 leaves 触发器
            // evil, and the log table's case leaves 数据表 file_log 是 WITHOUT ROWID 表.
            named = named.substr(named.find("备份中") + std::string("备份中").size());
            named = named.substr(0, named.find("，没有恢复"));
            if (named.starts_with("有不属于 Velumark 的")) named = named.substr(std::string("有不属于 Velumark 的").size());
            EXPECT_NE(warning.find(named), std::string::npos) << warning;
        } else {
            // A numbering at its end makes the check unsound but gives no schema warning.
            EXPECT_EQ(warning, "");
        }
    }
}

TEST_F(SchemaObjects, theIndexOfThisAndOlderVersionsIsOnTheList) {
    addNoteSet("/docs/a.txt", {{"备注", "one"}});
    long long items = 0;
    ASSERT_EQ(RebuildSearchIndexAtOnce(g_db, {}, &items), SQLITE_OK);
    // The same trigger name with a different body is refused in the table above, so a known name
    // alone is not enough to pass.
    ExecOn(folder->file("velumark.db"),
           "CREATE TABLE search_queue(seq INTEGER PRIMARY KEY, item INTEGER, old);"
           "CREATE TRIGGER search_queue_insert AFTER INSERT ON item_info BEGIN"
           " INSERT INTO search_queue(item, old) VALUES (new.rowid, NULL); END");
    SchemaInspection inspection;
    std::string error;
    ASSERT_TRUE(InspectStoreSchema(g_db, inspection, error)) << error;
    // The message, and with it front(), is evaluated only when the expectation fails, so an empty
    // list is never read.
    EXPECT_TRUE(inspection.foreign.empty()) << inspection.foreign.front().name;
    EXPECT_TRUE(inspection.faults.empty()) << PlainText(inspection.faults.front());
}

TEST_F(SchemaObjects, aNumberingAtItsEndRefusesNewNoteSetsOnlyAndCheckSaysSo) {
    addNoteSet("/docs/a.txt", {{"备注", "one"}});
    // The note set has to exist first: SQLite adds the file_note row to sqlite_sequence on the
    // first insert, and without it this UPDATE would change nothing. The value is the largest
    // 64-bit rowid, so no higher one can follow.
    exec("UPDATE sqlite_sequence SET seq = 9223372036854775807 WHERE name = 'file_note'");

    const SaveItemResult added = AddItem(TestStore(), "/docs/new.txt", TextItem("备注", "x"), "2010-03-07 09:05:00");
    EXPECT_FALSE(added.done());
    EXPECT_EQ(PlainText(added.error),
              "注释编号已用到 9223372036854775807，接近编号的上限，不能再添加新的注释；已有的注释仍可修改。");
    // The refused save left no note set behind.
    EXPECT_EQ(scalar("SELECT count(*) FROM file_note"), "1");

    // This path already has a note set, so the item needs no new note id.
    const SaveItemResult kept = AddItem(TestStore(), "/docs/a.txt", TextItem("作者", "me"), "2010-03-07 09:05:00");
    EXPECT_TRUE(kept.done()) << PlainText(kept.error);

    StoreCheckReport report;
    std::string error;
    ASSERT_TRUE(CheckSqliteStore(TestStore(), report, error)) << error;
    EXPECT_FALSE(report.schema.numberingHasRoom());
    EXPECT_FALSE(report.sound());
}

TEST_F(SchemaObjects, anImportedIdPastTheKeptBoundGetsANewIdAndTheNumberingKeepsItsRoom) {
    struct Case {
        long long wanted;
        bool kept;
    };
    // The bound last: the ids handed out after a kept one follow it.
    const Case cases[] = {{LLONG_MAX, false}, {kLargestKeptNoteId + 1, false}, {kLargestKeptNoteId, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wanted);
        ExchangeNoteSet set;
        set.id = c.wanted;
        set.created = "2010-03-07 09:05:00";
        // The wanted id is part of the path, so no case meets a path imported by an earlier one.
        set.paths.push_back({"/docs/" + std::to_string(c.wanted), "2010-03-07 09:05:00", "2.0"});
        const ImportResult result = ImportNoteSets(TestStore(), {set}, false);
        ASSERT_TRUE(result.done()) << PlainText(result.error);
        ASSERT_EQ(result.added.size(), 1u);
        // Compares two truth values: LLONG_MAX must come back as some other id, the bound itself
        // unchanged.
        EXPECT_EQ(result.added[0].noteId == c.wanted, c.kept) << result.added[0].noteId;
        // Would fail for the replaced ids if the bound were imported first, since they would then
        // be numbered past it.
        EXPECT_LE(result.added[0].noteId, kLargestKeptNoteId);
    }
    // New note sets are still handed out.
    EXPECT_GT(addNoteSet("/docs/after.txt"), 0);
}

}  // namespace
