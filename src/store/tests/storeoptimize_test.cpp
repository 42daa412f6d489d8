// The page size of new stores and the conversion of an older store: what it refuses, where it stops,
// and that each step that fails leaves the store as it was. (Searches on a converted store:
// searchindex_test.cpp; other processes writing meanwhile: process_test.cpp.)
#include "storeoptimize.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "db.h"
#include "messages.h"
#include "query.h"
#include "searchindex.h"
#include "storebackup.h"
#include "storefile.h"
#include "storefixture.h"

namespace fs = std::filesystem;

namespace {

using Strings = std::vector<std::string>;

// Every store the program makes has the page size, whichever way it is made.
TEST(StorePages, newStoresHaveSixteenKilobytePages) {
    TempProgramFolder folder;
    std::string error;
    ASSERT_EQ(CreateStoreIfMissing(folder.file("made.db"), DeliveredSchemaSql(), error), StoreCreation::Created)
        << error;
    folder.writeDeliveredStore("delivered.db");
    for (const char* name : {"made.db", "delivered.db"}) EXPECT_EQ(StorePageSize(folder.file(name)), kStorePageSize) << name;
}

// A backup is a copy of the pages as they are, and so is a restore: each keeps the page size of
// the store it copies.
TEST(StorePages, backupAndRestoreKeepThePageSizeOfWhatTheyCopy) {
    TempProgramFolder folder;
    folder.writeDeliveredStore("new.db");
    folder.writeDeliveredStore("old.db");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(folder.file("old.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(ExecSql(db, "PRAGMA page_size = 4096; VACUUM"), SQLITE_OK);
    sqlite3_close(db);
    ASSERT_EQ(StorePageSize(folder.file("old.db")), 4096);

    for (const auto& [store, pageSize] : {std::pair{"new.db", kStorePageSize}, {"old.db", 4096}}) {
        SCOPED_TRACE(store);
        std::string error;
        ASSERT_TRUE(OpenStoreFile(folder.file(store), error)) << error;
        ASSERT_TRUE(BackupStoreTo(g_db, folder.file(std::string(store) + ".bk"), error)) << error;
        EXPECT_EQ(StorePageSize(folder.file(std::string(store) + ".bk")), pageSize);
        // Each store restored from the other's backup takes its pages.
        const std::string other = std::string(store) == "new.db" ? "old.db.bk" : "new.db.bk";
        if (fs::exists(folder.file(other))) {
            ASSERT_TRUE(RestoreStoreFrom(g_db, folder.file(other), folder.file("safety.bk"), error)) << error;
            EXPECT_EQ(StorePageSize(folder.file(store)), pageSize == 4096 ? kStorePageSize : 4096);
        }
        CloseStore();
    }
}

class Optimize : public StoreFixture {
  protected:
    void SetUp() override {
        StoreFixture::SetUp();
        // A store of an earlier version: SQLite's default pages.
        exec("PRAGMA page_size = 4096");
        exec("VACUUM");
        for (int n = 0; n < 20; ++n) addNoteSet("/docs/" + std::to_string(n), {{"备注", "第" + std::to_string(n) + "版"}});
        ASSERT_EQ(RebuildSearchIndex(g_db, {}, nullptr), SQLITE_OK);
        options.backupFolder = folder->file("backup");
        options.timeText = "2024-05-06 07:08:09";
    }
    Strings everything() {
        Strings all;
        for (const char* sql : {"SELECT * FROM file_info ORDER BY rowid", "SELECT * FROM item_info ORDER BY rowid",
                                "SELECT * FROM file_log ORDER BY rowid", "SELECT value FROM search_terms_state"})
            for (std::string& row : rows(sql)) all.push_back(row);
        return all;
    }
    Strings backups() {
        Strings names;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder->file("backup"), ec))
            names.push_back(entry.path().filename().string());
        return names;
    }

    OptimizeOptions options;
};

// A store in WAL mode keeps every connection's lock while any is open, and only a store without one
// can leave WAL mode for the VACUUM: with another connection open nothing is changed and the user is
// told why; alone, it is converted and back in WAL mode.
TEST_F(Optimize, aStoreInWalModeIsConvertedWhenNoOtherConnectionHoldsIt) {
    exec("PRAGMA journal_mode = WAL");
    const Strings before = everything();
    const std::string file = folder->file("velumark.db");
    OptimizeResult result = OptimizeStore(TestStore(), options);
    EXPECT_EQ(result.outcome, OptimizeOutcome::Failed);
    EXPECT_EQ(result.step, OptimizeStep::Vacuum);
    EXPECT_EQ(PlainText(result.message).rfind("转换数据页失败，数据文件没有改变：数据文件使用 WAL 日志模式", 0), 0u)
        << PlainText(result.message);
    EXPECT_EQ(StorePageSize(file), 4096);
    EXPECT_EQ(scalar("PRAGMA journal_mode"), "wal");

    CloseTestStore();
    result = OptimizeStoreFile(file, options);
    EXPECT_EQ(result.outcome, OptimizeOutcome::Done) << PlainText(result.message);
    EXPECT_EQ(result.pageSizeBefore, 4096);
    EXPECT_EQ(result.pageSizeAfter, kStorePageSize);
    std::string error;
    ASSERT_TRUE(OpenTestStore(error)) << error;
    EXPECT_EQ(scalar("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(StorePageSize(file), kStorePageSize);
    EXPECT_EQ(everything(), before);
    EXPECT_TRUE(SearchIndexReady(g_db));
}

// What stops the conversion before it changes the store, and what a failing step leaves: the store
// as it was (the index as the VACUUM left it when only its rebuild failed), the step named.
TEST_F(Optimize, eachStopOrFailureLeavesTheStoreAsItWasAndSaysWhere) {
    struct Case {
        const char* what;
        std::function<void(OptimizeOptions&)> prepare;
        std::function<bool(const OptimizeProgress&)> progress;
        OptimizeOutcome outcome;
        OptimizeStep step;
        const char* message;  // the beginning of what the user is told
        int pageSize;         // afterwards
        size_t backups;       // in the backup folder afterwards
    };
    sqlite3* other = nullptr;
    const Case cases[] = {
        {"too little room for the store's copies and the backup",
         [](OptimizeOptions& o) { o.freeSpace = [](const std::string&) { return std::optional<std::uintmax_t>(100000); }; },
         {}, OptimizeOutcome::Refused, OptimizeStep::Space, "磁盘空间不足，没有优化：", 4096, 0},
        {"room that cannot be told is not counted against it",
         [](OptimizeOptions& o) { o.freeSpace = [](const std::string&) { return std::optional<std::uintmax_t>(); }; },
         [](const OptimizeProgress& p) { return p.step != OptimizeStep::Backup; }, OptimizeOutcome::Cancelled,
         OptimizeStep::Backup, "已取消优化，数据文件没有改变", 4096, 0},
        {"no backup folder", [](OptimizeOptions& o) { o.backupFolder.clear(); }, {}, OptimizeOutcome::Failed,
         OptimizeStep::Backup, "备份失败，没有优化：", 4096, 0},
        {"stopped when the vacuum was about to start", {},
         [](const OptimizeProgress& p) { return p.step != OptimizeStep::Vacuum; }, OptimizeOutcome::Cancelled,
         OptimizeStep::Vacuum, "已取消优化，数据文件没有改变（备份已保存：", 4096, 1},
        {"another connection reading all along (the vacuum waits for it, then gives up)",
         [&](OptimizeOptions&) {
             ASSERT_EQ(sqlite3_open(folder->file("velumark.db").c_str(), &other), SQLITE_OK);
             ASSERT_EQ(ExecSql(other, "BEGIN; SELECT count(*) FROM item_info"), SQLITE_OK);
         },
         {}, OptimizeOutcome::Failed, OptimizeStep::Vacuum, "转换数据页失败，数据文件没有改变：", 4096, 2},
        {"a table of another tool in the index's way",
         [&](OptimizeOptions&) { exec("DROP INDEX search_terms_items; CREATE TABLE search_terms_items(x)"); }, {},
         OptimizeOutcome::Failed, OptimizeStep::Index, "数据页已转换，但重建文本索引失败", kStorePageSize, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OptimizeOptions o = options;
        if (c.prepare) c.prepare(o);
        const Strings before = everything();
        const OptimizeResult result = OptimizeStore(TestStore(), o, c.progress);
        sqlite3_close(other);
        other = nullptr;
        EXPECT_EQ(result.outcome, c.outcome) << PlainText(result.message);
        EXPECT_EQ(result.step, c.step);
        EXPECT_EQ(PlainText(result.message).rfind(c.message, 0), 0u) << PlainText(result.message);
        EXPECT_EQ(StorePageSize(folder->file("velumark.db")), c.pageSize);
        EXPECT_EQ(backups().size(), c.backups);
        EXPECT_EQ(everything(), before);
        EXPECT_EQ(sqlite3_get_autocommit(g_db), 1);
    }
}

}  // namespace
