// velumark-cli check, reindex, backup and restore on a team's PostgreSQL store, through the real
// binary: what a script and a person at the command line see, and what the store holds after.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QJsonArray>
#include <QJsonObject>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "clirunner.h"
#include "pgconnection.h"
#include "postgresserver.h"
#include "tempfolder.h"

namespace fs = std::filesystem;

namespace {

// The first column of every row of `sql` on a store file.
std::vector<std::string> FileRows(const std::string& file, const std::string& sql) {
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK) << file;
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        rows.push_back(text ? text : "NULL");
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

class TeamStoreCli : public PostgresTest {
  protected:
    void SetUp() override {
        PostgresTest::SetUp();
        folder = std::make_unique<TempProgramFolder>();
        static int made = 0;
        database = "cli_tools_" + std::to_string(++made);
        std::string error;
        ASSERT_TRUE(server().superuserExec("DROP DATABASE IF EXISTS " + database, error)) << error;
        ASSERT_TRUE(server().superuserExec(
            "CREATE DATABASE " + database + " OWNER team ENCODING 'UTF8' TEMPLATE template0", error))
            << error;
        // A password the server does not ask for: it must never be shown.
        team = server().location(database) + " password=secret";
        ASSERT_TRUE(pg.open(team)) << pg.error();
    }

    // velumark-cli on the team store; no output shows the password.
    CliRun cli(std::vector<std::string> args) {
        args.insert(args.begin() + 1, {"--store", team});
        CliRun run = RunCli(args);
        EXPECT_EQ(run.out.find("secret"), std::string::npos) << run.out;
        EXPECT_EQ(run.err.find("secret"), std::string::npos) << run.err;
        return run;
    }
    CliRun ok(const std::vector<std::string>& args) {
        CliRun run = cli(args);
        EXPECT_EQ(run.code, 0) << run.err;
        return run;
    }
    void exec(const std::string& sql, const std::vector<PgParam>& params = {}) {
        const PgResult result = pg.exec(sql, params);
        ASSERT_TRUE(result.ok()) << result.error() << "\n" << sql;
    }
    std::string file(const std::string& name) {
        folder->writeFile(name, "x");
        return folder->file(name);
    }

    std::unique_ptr<TempProgramFolder> folder;
    std::string database;
    std::string team;
    PgConnection pg;
};

// check lists each kind of fault the command line can see on a team store, in text and JSON, and
// always says that the pages are left to the server's tools; reindex mends the pairs it found.
TEST_F(TeamStoreCli, checkFindsEachKindOfFaultAndReindexMendsThePairs) {
    const std::string path = file("报告.txt");
    ok({"add", path, "备注", "第二版"});
    const CliRun sound = ok({"check"});
    EXPECT_NE(sound.out.find("只能用 PostgreSQL 服务器自己的工具检查"), std::string::npos) << sound.out;
    EXPECT_NE(sound.out.find("amcheck"), std::string::npos) << sound.out;
    QJsonObject report = ok({"check", "--json"}).json();
    EXPECT_TRUE(report["sound"].toBool());
    EXPECT_EQ(S(report["engine"]), "postgres");
    EXPECT_TRUE(report["integrity"].isNull());
    EXPECT_TRUE(report["search_index"].isNull());
    ASSERT_EQ(report["not_checked"].toArray().size(), 1);
    EXPECT_EQ(S(report["not_checked"].toArray()[0].toObject()["check"]), "pages");

    exec("INSERT INTO file_info (id, pathname, dir) VALUES (1, $1, 2.0)", {PgParam::Bytes("/gone/away.txt")});
    exec("INSERT INTO file_note (id, state) VALUES (7, 0)");
    exec("INSERT INTO file_info (id, pathname, dir) VALUES (8, $1, 1.0)", {PgParam::Bytes("/")});
    exec("INSERT INTO item_info (id, name, type, value_kind, value_bytes, pairs) VALUES"
         " (9, $1, $2, 'text', $3, '{}'), (1, $4, $2, 'text', $3, '{1,2}'), (1, $5, $2, 'text', $3, NULL)",
         {PgParam::Bytes("孤儿"), PgParam::Bytes("文本"), PgParam::Bytes(""), PgParam::Bytes("错"),
          PgParam::Bytes("未算")});

    const CliRun found = cli({"check", "--json"});
    EXPECT_EQ(found.code, 1);
    report = found.json();
    EXPECT_FALSE(report["sound"].toBool());
    const auto first = [&](const char* key) { return report[key].toArray().at(0).toObject(); };
    const struct {
        const char* key;
        std::string text;
    } faults[] = {
        {"missing_paths", "/gone/away.txt"},
        {"paths_without_note_set", "/"},
        {"items_without_note_set", "孤儿"},
    };
    for (const auto& f : faults) {
        EXPECT_EQ(report[f.key].toArray().size(), 1) << f.key;
        EXPECT_EQ(S(first(f.key)[f.key == std::string("items_without_note_set") ? "name" : "path"]), f.text) << f.key;
    }
    ASSERT_EQ(report["note_sets_without_path"].toArray().size(), 1);
    EXPECT_EQ(report["note_sets_without_path"].toArray()[0].toInteger(), 7);
    const QJsonObject pairs = report["pairs"].toObject();
    ASSERT_EQ(pairs["wrong"].toArray().size(), 1);
    EXPECT_EQ(S(pairs["wrong"].toArray()[0].toObject()["name"]), "错");
    EXPECT_EQ(pairs["wrong"].toArray()[0].toObject()["note_id"].toInteger(), 1);
    EXPECT_EQ(pairs["not_computed"].toInteger(), 1);
    const std::string text = cli({"check"}).out;
    for (const char* part : {"已记录但不存在的路径：\n  [1] /gone/away.txt\n", "没有路径的注释：\n  [7]\n",
                             "注释已不存在的注释项：\n  [9] 孤儿\n", "字符对与内容不符的注释项", "  [1] 错\n",
                             "1 个注释项的字符对尚未计算", "amcheck"})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;

    const QJsonObject reindexed = ok({"reindex", "--json"}).json();
    EXPECT_EQ(reindexed["items"].toInteger(), 4);
    EXPECT_EQ(reindexed["updated"].toInteger(), 2);
    EXPECT_EQ(ok({"reindex"}).out, "字符对已重新计算：4 个注释项，其中 0 个有改动\n");
    report = cli({"check", "--json"}).json();
    EXPECT_EQ(report["pairs"].toObject()["wrong"].toArray().size(), 0);
    EXPECT_EQ(report["pairs"].toObject()["not_computed"].toInteger(), 0);
}

// backup writes a store file that opens as one; restore asks for --yes (naming the server and the
// database) and without it changes nothing; with it the notes come back, the store as it was kept
// as a store file in the backup folder; a bad file changes nothing.
TEST_F(TeamStoreCli, backupAndRestoreATeamStore) {
    const std::string path = file("报告.txt");
    ok({"add", path, "备注", "备份前"});
    const std::string backups = folder->file("backups");
    const std::string backup = S(ok({"backup", backups, "--json"}).json()["file"]);
    ASSERT_TRUE(fs::exists(backup)) << backup;
    EXPECT_EQ(fs::path(backup).parent_path(), fs::path(backups));
    EXPECT_EQ(FileRows(backup, "SELECT value FROM item_info"), std::vector<std::string>{"备份前"});
    EXPECT_EQ(FileRows(backup, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});

    ok({"add", path, "备注", "备份后"});
    const CliRun unconfirmed = cli({"restore", backup});
    EXPECT_EQ(unconfirmed.code, 2);
    EXPECT_NE(unconfirmed.err.find("数据库 " + database), std::string::npos) << unconfirmed.err;
    EXPECT_NE(unconfirmed.err.find(server().folder()), std::string::npos) << unconfirmed.err;
    EXPECT_NE(unconfirmed.err.find("全体成员的注释"), std::string::npos) << unconfirmed.err;
    EXPECT_NE(unconfirmed.err.find("--yes"), std::string::npos) << unconfirmed.err;
    EXPECT_EQ(ok({"show", path, "备注"}).out, "备份后");

    folder->writeFile("bogus.bk", "not a store");
    const CliRun bogus = cli({"restore", folder->file("bogus.bk"), "--yes"});
    EXPECT_EQ(bogus.code, 1);
    EXPECT_NE(bogus.err.find("恢复失败：" + folder->file("bogus.bk")), std::string::npos) << bogus.err;
    EXPECT_EQ(ok({"show", path, "备注"}).out, "备份后");
    EXPECT_FALSE(fs::exists(folder->file("backup")));

    const QJsonObject restored = ok({"restore", backup, "--yes", "--json"}).json();
    EXPECT_EQ(ok({"show", path, "备注"}).out, "备份前");
    const std::string safetyCopy = S(restored["safety_copy"]);
    EXPECT_EQ(fs::path(safetyCopy).parent_path(), fs::path(folder->file("backup")));
    EXPECT_TRUE(safetyCopy.ends_with(" 恢复前.bk")) << safetyCopy;
    EXPECT_EQ(FileRows(safetyCopy, "SELECT value FROM item_info"), std::vector<std::string>{"备份后"});
}

}  // namespace
