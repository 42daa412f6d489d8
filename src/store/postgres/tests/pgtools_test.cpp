// The check and the pairs recomputing on a team's store: every kind of fault found, the pairs column
// mended in batches.
#include "pgtools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "operations.h"
#include "pgconnection.h"
#include "pgpairs.h"
#include "pgstore.h"
#include "postgresserver.h"
#include "messages.h"
#include "storefixture.h"
#include "storeoptimize.h"
#include "tempfolder.h"

namespace {

class PgToolsTest : public PostgresTest {
  protected:
    void SetUp() override {
        PostgresTest::SetUp();
        folder = std::make_unique<TempProgramFolder>();
        std::string error;
        store = OpenPgStore(FreshDatabase("tools"), error);
        ASSERT_TRUE(store) << error;
        pg = PgConnectionOf(*store);
    }

    // Runs `sql` on the store's database; it must succeed.
    void exec(const std::string& sql, const std::vector<PgParam>& params = {}) {
        const PgResult result = pg->exec(sql, params);
        ASSERT_TRUE(result.ok()) << result.error() << "\n" << sql;
    }

    // An item of note set `noteId` written as another tool would, with the given pairs (NULL when
    // none are given).
    void item(long long noteId, const std::string& name, const std::string& kind, const std::string& value,
              const char* pairs) {
        const std::string column = kind == "integer" ? "value_integer" : kind == "real" ? "value_real" : "value_bytes";
        const std::string cast = kind == "integer" ? "bigint" : kind == "real" ? "float8" : "bytea";
        exec("INSERT INTO item_info (id, name, type, value_kind, " + column + ", pairs) VALUES ($1, $2, $3, $4, $5::" +
                 cast + ", $6::bigint[])",
             {PgParam::Text(std::to_string(noteId)), PgParam::Bytes(name), PgParam::Bytes("文本"), PgParam::Text(kind),
              kind == "text" ? PgParam::Bytes(value) : PgParam::Text(value),
              pairs ? PgParam::Text(pairs) : PgParam::Null()});
    }

    StoreCheckReport check() {
        StoreCheckReport report;
        std::string error;
        EXPECT_TRUE(CheckPgStore(*store, report, error)) << error;
        return report;
    }

    std::unique_ptr<TempProgramFolder> folder;
    std::unique_ptr<Store> store;
    PgConnection* pg = nullptr;
};

// A store saved by the program is sound, whatever the kind of its values (a REAL's pairs are those
// of SQLite's text of it, "2.0"); each kind of fault is listed where it is; NULL pairs are counted
// apart and are no fault. The pages are never claimed checked.
TEST_F(PgToolsTest, checkFindsEachKindOfFault) {
    const std::string onDisk = folder->file("报告.txt");
    folder->writeFile("报告.txt", "x");
    ASSERT_TRUE(AddItem(*store, onDisk, TextItem("备注", "第二版 ab"), "2024-01-02 03:04:05").done());
    item(1, "页数", "integer", "42", PgPairsLiteral("文本", false, "42").c_str());
    item(1, "比例", "real", "2", PgPairsLiteral("文本", false, "2.0").c_str());
    StoreCheckReport sound = check();
    EXPECT_TRUE(sound.sound());
    EXPECT_FALSE(sound.pagesChecked);
    EXPECT_EQ(sound.engine, StoreEngine::Postgres);
    EXPECT_EQ(sound.pairsNotComputed, 0);

    exec("INSERT INTO file_info (id, pathname, dir) VALUES (1, $1, 2.0)", {PgParam::Bytes("/no/such/报告.txt")});
    exec("INSERT INTO file_note (id, state) VALUES (7, 0)");
    exec("INSERT INTO file_info (id, pathname, dir) VALUES (8, $1, 2.0)", {PgParam::Bytes(onDisk)});
    item(9, "孤", "text", "x", PgPairsLiteral("文本", false, "x").c_str());
    item(1, "错", "text", "第二版", "{1,2}");
    item(1, "未算", "text", "第二版", nullptr);
    exec("UPDATE item_info SET pairs = '{}' WHERE name = $1", {PgParam::Bytes("页数")});

    const StoreCheckReport report = check();
    EXPECT_FALSE(report.sound());
    EXPECT_TRUE(report.integrity.empty());
    EXPECT_EQ(report.missingPaths, (std::vector<std::pair<long long, std::string>>{{1, "/no/such/报告.txt"}}));
    EXPECT_EQ(report.noteSetsWithoutPath, std::vector<long long>{7});
    EXPECT_EQ(report.pathsWithoutNoteSet, (std::vector<std::pair<long long, std::string>>{{8, onDisk}}));
    EXPECT_EQ(report.itemsWithoutNoteSet, (std::vector<std::pair<long long, std::string>>{{9, "孤"}}));
    std::vector<std::pair<long long, std::string>> wrong;
    for (const auto& fault : report.wrongPairs) wrong.emplace_back(fault.noteId, fault.name);
    EXPECT_EQ(wrong, (std::vector<std::pair<long long, std::string>>{{1, "页数"}, {1, "错"}}));
    EXPECT_EQ(report.pairsNotComputed, 1);
}

// Recomputing mends every wrong or missing pairs column, past the first batch too, commits nothing
// when nothing is wrong, and leaves each item's pairs those of its value.
TEST_F(PgToolsTest, recomputingThePairsMendsEveryItem) {
    ASSERT_TRUE(AddItem(*store, "/a", TextItem("备注", "第二版"), "2024-01-02 03:04:05").done());
    exec("INSERT INTO item_info (id, name, type, value_kind, value_bytes)"
         " SELECT 1, convert_to('n' || g, 'UTF8'), convert_to('文本', 'UTF8'), 'text', convert_to('值 ' || g, 'UTF8')"
         " FROM generate_series(1, 1200) g");
    item(1, "错", "text", "第二版", "{1,2}");
    exec("UPDATE velumark_schema SET changes = 0");

    long long items = 0, updated = 0;
    std::vector<double> shares;
    std::string error;
    ASSERT_EQ(RecomputePgPairs(*store, [&](double done) { shares.push_back(done); }, items, updated, error), kStoreOk)
        << error;
    EXPECT_EQ(items, 1202);
    EXPECT_EQ(updated, 1201);
    ASSERT_GT(shares.size(), 1u);
    EXPECT_EQ(shares.back(), 1.0);
    const StoreCheckReport report = check();
    EXPECT_TRUE(report.wrongPairs.empty());
    EXPECT_EQ(report.pairsNotComputed, 0);
    EXPECT_EQ(Rows(pg->exec("SELECT pairs::text FROM item_info WHERE name = convert_to('n1000', 'UTF8')")),
              std::vector<std::string>{PgPairsLiteral("文本", false, "值 1000")});
    // Each mended batch was its own commit, counted for the windows that watch the store.
    const std::vector<std::string> commits = Rows(pg->exec("SELECT changes FROM velumark_schema"));
    EXPECT_EQ(commits, std::vector<std::string>{"3"});

    ASSERT_EQ(RecomputePgPairs(*store, {}, items, updated, error), kStoreOk) << error;
    EXPECT_EQ(updated, 0);
    EXPECT_EQ(Rows(pg->exec("SELECT changes FROM velumark_schema")), commits);
}

// The page conversion is a store file's: a team store is refused with a message and left alone.
TEST_F(PgToolsTest, optimizeRefusesATeamStore) {
    OptimizeOptions options;
    options.backupFolder = folder->file("backup");
    bool asked = false;
    const OptimizeResult result = OptimizeStore(*store, options, [&](const OptimizeProgress&) { return asked = true; });
    EXPECT_EQ(result.outcome, OptimizeOutcome::Refused);
    EXPECT_EQ(PlainText(result.message), "团队库（PostgreSQL）的数据页由服务器管理，优化只用于数据文件");
    EXPECT_FALSE(asked);
    EXPECT_FALSE(std::filesystem::exists(folder->file("backup")));
}

}  // namespace
