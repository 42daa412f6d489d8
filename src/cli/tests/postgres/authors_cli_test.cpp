// `show --json` tells who saved each item of a team store (the server's name of the member, the
// machine and the time); a store file keeps no authors and the fields are absent.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QJsonArray>
#include <QJsonObject>
#include <climits>
#include <fstream>
#include <string>
#include <vector>

#include "clirunner.h"
#include "pgconnection.h"
#include "postgresserver.h"
#include "tempfolder.h"

namespace {

class AuthorsCli : public PostgresTest, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        PostgresTest::SetUp();
        location_ = GetParam() ? FreshDatabase("authors_cli") : folder_.file("velumark.db");
    }
    CliRun Cli(std::vector<std::string> args) {
        args.insert(args.begin(), {"--home", folder_.path().string(), "--store", location_});
        return RunCli(args);
    }
    TempProgramFolder folder_;
    std::string location_;
};

TEST_P(AuthorsCli, showJsonTellsTheLastWriterOnATeamStoreOnly) {
    const std::string path = (folder_.path() / "规范.pdf").string();
    std::ofstream(folder_.path() / "规范.pdf") << "pdf";
    ASSERT_EQ(Cli({"add", path, "备注", "第一版"}).code, 0);
    ASSERT_EQ(Cli({"add", path, "备注", "第二版"}).code, 0);
    const CliRun shown = Cli({"show", path, "--json"});
    ASSERT_EQ(shown.code, 0) << shown.err;
    const QJsonArray items = shown.json().value("items").toArray();
    ASSERT_EQ(items.size(), 1) << shown.out;
    const QJsonObject item = items.at(0).toObject();
    if (!GetParam()) {
        for (const char* key : {"author", "host", "saved", "saved_iso"}) EXPECT_FALSE(item.contains(key)) << key;
        return;
    }
    PgConnection team;
    ASSERT_TRUE(team.open(location_)) << team.error();
    char host[HOST_NAME_MAX + 1] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    EXPECT_EQ(item.value("author").toString().toStdString(), team.exec("SELECT session_user").text(0, 0));
    EXPECT_EQ(item.value("host").toString().toStdString(), std::string(host));
    EXPECT_EQ(item.value("saved").toString(), item.value("time").toString());
    EXPECT_FALSE(item.value("saved").toString().isEmpty());
    // The server's save time in ISO 8601 beside it, as every time is.
    EXPECT_FALSE(item.value("saved_iso").toString().isEmpty()) << shown.out;
    EXPECT_EQ(item.value("saved_iso"), item.value("time_iso"));
}

INSTANTIATE_TEST_SUITE_P(BothEngines, AuthorsCli, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "team" : "file"; });

}  // namespace
