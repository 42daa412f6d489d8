// velumark-cli optimize as a person and a script use it: the question and its answers, --yes, the
// steps on standard error, -q, JSON, a store that needs nothing, a failing step's exit status.
#include <gtest/gtest.h>

#include <filesystem>

#include "clirunner.h"
#include "storefixture.h"
#include "storeoptimize.h"

namespace fs = std::filesystem;

namespace {

class CliOptimize : public StoreFixture {
  protected:
    void SetUp() override {
        StoreFixture::SetUp();
        // A store of an earlier version: SQLite's default pages.
        exec("PRAGMA page_size = 4096");
        exec("VACUUM");
        path = MakeTestFile(folder->path().string(), "报告.txt");
        ASSERT_EQ(RunCli({"add", path, "备注", "第二版，已交"}).code, 0);
    }
    int pageSize() { return StorePageSize(folder->file("velumark.db")); }
    size_t backups() {
        std::error_code ec;
        size_t n = 0;
        for (auto it = fs::directory_iterator(folder->file("backup"), ec); !ec && it != fs::directory_iterator(); ++it) ++n;
        return n;
    }
    std::string path;
};

const std::string kQuestion = "优化将把数据文件转换为 16 KB 的数据页";

TEST_F(CliOptimize, asksFirstAndConvertsOnlyOnYes) {
    // No answer, or anything but yes: nothing is changed and the status says so.
    for (const std::string& input : {std::string(), std::string("n\n"), std::string("是否\n")}) {
        const CliRun run = RunCli({"optimize"}, input);
        EXPECT_EQ(run.code, 1) << input;
        EXPECT_EQ(run.err.rfind(kQuestion, 0), 0u) << run.err;
        EXPECT_NE(run.err.find("velumark-cli: 没有确认，没有优化（不提问时加 --yes）\n"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(pageSize(), 4096);
        EXPECT_EQ(backups(), 0u);
    }

    const CliRun run = RunCli({"optimize"}, "y\n");
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(pageSize(), kStorePageSize);
    EXPECT_EQ(backups(), 1u);
    EXPECT_EQ(run.out.rfind("已优化：数据页 4 KB → 16 KB，数据文件 ", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("，文本索引包含 1 个注释项\n优化前的备份：" + folder->file("backup") + "/"), std::string::npos)
        << run.out;
    // The steps, in order, after the question.
    size_t at = 0;
    for (const char* step : {"[y/N] ", "正在备份…\n", "正在转换数据页（VACUUM）…\n", "正在重建文本索引…\n"}) {
        const size_t found = run.err.find(step, at);
        EXPECT_NE(found, std::string::npos) << step << " in " << run.err;
        at = found == std::string::npos ? at : found;
    }
    EXPECT_EQ(RunCli({"search", "--content", "已交"}).out.substr(20), path + "\n");

    // Nothing to do: no question, no backup.
    const CliRun again = RunCli({"optimize", "--json"});
    EXPECT_EQ(again.code, 0);
    EXPECT_EQ(again.err, "");
    EXPECT_FALSE(again.json()["optimized"].toBool());
    EXPECT_EQ(again.json()["page_size"].toInt(), kStorePageSize);
    EXPECT_EQ(RunCli({"optimize"}).out, "数据文件的页已是 16 KB，不需要优化\n");
    EXPECT_EQ(backups(), 1u);
}

TEST_F(CliOptimize, yesAndQuietForScriptsAndAFailingStepEndsWithStatusOne) {
    // The backup folder is a file: the backup fails, and the store is left as it was.
    folder->writeFile("not-a-folder", "x");
    folder->writeFile("config.ini", "[backup]\npath=" + folder->file("not-a-folder") + "\n");
    CliRun run = RunCli({"optimize", "--yes"});
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("velumark-cli: 备份失败，没有优化："), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(kQuestion), std::string::npos) << run.err;
    EXPECT_EQ(pageSize(), 4096);

    folder->writeFile("config.ini", "[backup]\npath=" + folder->file("backup") + "\n");
    run = RunCli({"optimize", "--yes", "-q"});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(pageSize(), kStorePageSize);
    EXPECT_EQ(backups(), 1u);

    exec("PRAGMA page_size = 4096");
    exec("VACUUM");
    const QJsonObject json = RunCli({"optimize", "--yes", "--json"}).json();
    EXPECT_TRUE(json["optimized"].toBool());
    EXPECT_EQ(json["page_size_before"].toInt(), 4096);
    EXPECT_EQ(json["page_size"].toInt(), kStorePageSize);
    EXPECT_EQ(json["items"].toInt(), 1);
    EXPECT_TRUE(fs::exists(S(json["backup"])));
}

}  // namespace
