// velumark-cli search through the real binary, on a store file and on a team's PostgreSQL database
// holding the same notes: the same searches print the same rows and fail the same way.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "clirunner.h"
#include "postgresserver.h"
#include "storefixture.h"
#include "tempfolder.h"

namespace {

// Fills a store file and a PostgreSQL database with the same notes, then runs each search on both
// and compares exit code, output and error text with one expectation. SetUp does the filling
// through the CLI itself, so a broken add or copy stops a test before its searches start. The
// tests loop over `locations`, and their bodies only search, so both stores keep the contents that
// the expected rows rely on.
class SearchCli : public PostgresTest {
protected:
    void SetUp() override {
        PostgresTest::SetUp();
        folder = std::make_unique<TempProgramFolder>();
        folder->writeDeliveredStore();
        const std::string name = "cli_search";
        std::string error;
        // The name is fixed, so a database left by an earlier test has to go first. Drop and
        // create are separate calls because PostgreSQL refuses CREATE DATABASE inside a
        // transaction block, which several statements sent as one string would form.
        ASSERT_TRUE(server().superuserExec("DROP DATABASE IF EXISTS " + name, error)) << error;
        ASSERT_TRUE(
            server().superuserExec("CREATE DATABASE " + name + " OWNER team ENCODING 'UTF8' TEMPLATE template0", error))
            << error;
        // The order matters: the plain-form check below takes index 1 as the database.
        locations = {folder->file("velumark.db"), server().location(name) + " password=secret"};
        const std::string home = folder->path().string();
        a = MakeTestFile(home, "甲.txt");
        b = MakeTestFile(home, "乙.txt");
        c = MakeTestFile(home, "丙.txt");
        const std::string png = MakeTestFile(home, "p.png", "PNG");
        // The same notes in both stores: a text, and a picture in a note set with two paths.
        for (const std::string& store : locations) {
            // The copy comes last because it needs b's picture note to exist; afterwards b and c
            // both answer to that picture.
            for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
                     {"add", a, "备注", "红色苹果"}, {"add", b, "封面", "--picture", png}, {"copy", b, c}}) {
                std::vector<std::string> all = {"--store", store};
                all.insert(all.end(), args.begin(), args.end());
                const CliRun run = RunCli(all);
                ASSERT_EQ(run.code, 0) << store << ": " << run.err;
            }
        }
    }

    std::unique_ptr<TempProgramFolder> folder;
    std::vector<std::string> locations;
    std::string a, b, c;
};

TEST_F(SearchCli, searchesAStoreFileAndTheTeamDatabaseAlike) {
    // `args` must hold an option and its value, since the trace line reads both; `paths` may be in
    // any order.
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> paths;
    };
    const std::vector<Case> cases = {
        {{"--content", "苹果"}, {a}},
        {{"--content", "没有"}, {}},
        {{"--names", "封面,备注"}, {a, b, c}},
        {{"--path", "丙"}, {c}},
        {{"--picture", "yes"}, {b, c}},
        {{"--picture", "no"}, {a}},
    };
    for (const std::string& store : locations) {
        for (const Case& k : cases) {
            std::vector<std::string> args = {"--store", store, "search", "--json"};
            args.insert(args.end(), k.args.begin(), k.args.end());
            SCOPED_TRACE(store + " " + k.args[0] + " " + k.args[1]);
            const CliRun run = RunCli(args);
            ASSERT_EQ(run.code, 0) << run.err;
            EXPECT_EQ(run.err, "");
            std::vector<std::string> paths;
            for (const QJsonValue& row : run.json()["rows"].toArray()) {
                paths.push_back(S(row["path"]));
                EXPECT_EQ(S(row["kind"]), "file");
            }
            std::vector<std::string> expected = k.paths;
            // Row order is not part of the check, but a missing or doubled path still fails.
            std::sort(paths.begin(), paths.end());
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(paths, expected);
        }
    }
    // The plain form: the time the path was recorded, a tab and the path.
    const CliRun plain = RunCli({"--store", locations[1], "search", "--content", "苹果"});
    ASSERT_EQ(plain.code, 0) << plain.err;
    // The time fills the first 19 characters and differs from run to run, so it is cut off, not
    // compared.
    EXPECT_EQ(plain.out.substr(19), "\t" + a + "\n");
}

TEST_F(SearchCli, aSearchTextTooLongGetsTheSearchPagesSentenceOnEitherStore) {
    std::string text;
    // Each character takes three bytes in UTF-8, so the text has 60000 bytes; 20000 one-byte
    // letters would stay under the limit.
    for (int i = 0; i < 20000; ++i) text += "中";  // over the 50000 bytes a LIKE pattern may have
    for (const std::string& store : locations) {
        SCOPED_TRACE(store);
        const CliRun run = RunCli({"--store", store, "search", "--content", text});
        EXPECT_EQ(run.code, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "velumark-cli: 查询的文字太长，请缩短后再查询。\n");
    }
}

}  // namespace
