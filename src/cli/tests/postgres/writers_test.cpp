// Four command-line writers at once on one store, a store file and a team's PostgreSQL database
// alike: every operation that said it was done is in the store, first saves of one new path made
// one note set, and no row was left without its note set.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "clirunner.h"
#include "postgresserver.h"
#include "query.h"
#include "store.h"
#include "tempfolder.h"

namespace {

class Writers : public PostgresTest, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        PostgresTest::SetUp();
        if (GetParam()) {
            location_ = FreshDatabase("writers");
        } else {
            location_ = folder_.file("velumark.db");
        }
    }

    CliRun Cli(std::vector<std::string> args) {
        args.insert(args.begin(), {"--home", folder_.path().string(), "--store", location_});
        return RunCli(args);
    }

    long long Count(Store& store, const std::string& sql) {
        StoreStatement st(store, sql);
        EXPECT_EQ(st.step(), kStoreRow) << st.errorText();
        return st.columnInt(0);
    }

    TempProgramFolder folder_;
    std::string location_;
};

TEST_P(Writers, fourWritersLoseNothingAndLeaveNoOrphan) {
    constexpr int kWriters = 4;
    constexpr int kRounds = 12;
    std::vector<std::vector<std::string>> failures(kWriters);
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            for (int i = 0; i < kRounds; ++i) {
                const std::string name = "w" + std::to_string(w) + "-" + std::to_string(i);
                // First saves of a few new paths, all writers at once.
                const std::string shared = "/shared/p" + std::to_string(i % 3);
                // The paths are made up: no file stands behind them.
                CliRun run = Cli({"add", "--missing-ok", shared, name, "内容 " + name});
                if (run.code != 0) failures[w].push_back("add " + name + ": " + run.err);
                // A copy of the first path's notes to a path of this writer's own, and the
                // previous one removed again.
                if (i % 3 == 2) {
                    run = Cli({"copy", "/shared/p0", "/copies/" + name});
                    if (run.code != 0) failures[w].push_back("copy " + name + ": " + run.err);
                    if (i >= 5) {
                        const std::string previous = "/copies/w" + std::to_string(w) + "-" + std::to_string(i - 3);
                        run = Cli({"unlink", previous});
                        if (run.code != 0) failures[w].push_back("unlink " + previous + ": " + run.err);
                    }
                }
            }
        });
    for (std::thread& t : writers) t.join();
    for (const auto& list : failures) EXPECT_TRUE(list.empty()) << list.front();

    std::string error;
    std::unique_ptr<Store> store = OpenStoreAt(location_, error);
    ASSERT_TRUE(store) << error;
    // Every item saved is there, each path in one note set.
    EXPECT_EQ(Count(*store, "SELECT count(*) FROM item_info"), kWriters * kRounds);
    for (int p = 0; p < 3; ++p) {
        const std::string path = "/shared/p" + std::to_string(p);
        StoreStatement st(*store, "SELECT count(*) FROM file_info WHERE pathname = ?");
        st.bindText(1, path);
        ASSERT_EQ(st.step(), kStoreRow);
        EXPECT_EQ(st.columnInt(0), 1) << path;
        std::vector<ItemDetail> items;
        ASSERT_EQ(ReadItemDetails(*store, path, items, error), kStoreOk) << error;
        EXPECT_EQ(items.size(), static_cast<size_t>(kWriters * kRounds / 3)) << path;
    }
    // Of each writer's copies only the last is left.
    EXPECT_EQ(Count(*store, "SELECT count(*) FROM file_info WHERE pathname LIKE '/copies/%'"), kWriters);
    EXPECT_EQ(Count(*store, "SELECT count(*) FROM file_note"), 3);
    // No orphans.
    EXPECT_EQ(Count(*store, "SELECT count(*) FROM file_note WHERE id NOT IN (SELECT id FROM file_info)"), 0);
    EXPECT_EQ(Count(*store, "SELECT count(*) FROM file_info WHERE id NOT IN (SELECT id FROM file_note)"), 0);
    EXPECT_EQ(Count(*store, "SELECT count(*) FROM item_info WHERE id NOT IN (SELECT id FROM file_note)"), 0);
    EXPECT_EQ(Count(*store, "SELECT count(*) FROM file_log WHERE id NOT IN (SELECT id FROM file_note)"), 0);
}

INSTANTIATE_TEST_SUITE_P(BothEngines, Writers, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "postgres" : "storeFile";
                         });

}  // namespace
