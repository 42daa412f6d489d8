// velumark-cli copy-store through the real binary: a store file to a team's PostgreSQL database and
// back, and the refusals a script sees.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QJsonArray>
#include <QJsonObject>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "clirunner.h"
#include "postgresserver.h"
#include "storefixture.h"
#include "tempfolder.h"

namespace fs = std::filesystem;

namespace {

// Runs `sql` on a store file, the texts bound in order; it must succeed.
void Exec(const std::string& file, const std::string& sql, const std::vector<std::string>& texts = {}) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK) << file;
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    for (std::size_t i = 0; i < texts.size(); ++i)
        sqlite3_bind_text(statement, static_cast<int>(i + 1), texts[i].data(), static_cast<int>(texts[i].size()),
                          SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE) << sqlite3_errmsg(db);
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

// Every row of the note tables, each value with its storage class and bytes, and the largest note
// id handed out.
std::vector<std::string> Everything(const std::string& file) {
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK) << file;
    for (const char* sql :
         {"SELECT 'n', id, typeof(state), hex(state), hex(description) FROM file_note ORDER BY id",
          "SELECT 'p', rowid, id, hex(pathname), typeof(pathname), hex(description), typeof(dir), dir FROM file_info"
          " ORDER BY rowid",
          "SELECT 'i', rowid, id, hex(name), hex(type), typeof(value), hex(value), hex(description), typeof(src),"
          " hex(src) FROM item_info ORDER BY rowid",
          "SELECT 'l', rowid, id, hex(log), hex(description) FROM file_log ORDER BY rowid",
          "SELECT 't', rowid, hex(item_name), state FROM item_template ORDER BY rowid",
          "SELECT 'd', rowid, hex(pathname), device, inode, size, mtime_ns, folder FROM path_identity ORDER BY rowid",
          "SELECT 's', seq FROM sqlite_sequence WHERE name = 'file_note'"}) {
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::string row;
            for (int c = 0; c < sqlite3_column_count(statement); ++c) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
                row += std::string(c ? "|" : "") + (text ? text : "NULL");
            }
            rows.push_back(row);
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return rows;
}

std::string FileBytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class CopyStoreCli : public PostgresTest {
  protected:
    void SetUp() override {
        PostgresTest::SetUp();
        folder = std::make_unique<TempProgramFolder>();
    }

    // A store file made from the delivered schema holding a few note sets: a path that is not
    // UTF-8, a text with CR LF and a NUL byte, a picture, a number, gaps in the note ids.
    std::string sourceStore() {
        folder->writeDeliveredStore("source.db");
        const std::string file = folder->file("source.db");
        Exec(file, "INSERT INTO file_note (id, state, description) VALUES (2, 0, '2024-05-06 07:08:09'), (7, 0, ?)",
             {std::string("a\r\nb\0c", 6)});
        Exec(file, "UPDATE sqlite_sequence SET seq = 9 WHERE name = 'file_note'");
        Exec(file, "INSERT INTO file_info (rowid, id, pathname, description, dir) VALUES (4, 2, ?, 't', 2.0),"
                   " (9, 7, '/home/u/文件夹', 't', 1.0)",
             {"/srv/\xb1\xa8\xb8\xe6.txt"});
        Exec(file, "INSERT INTO item_info (rowid, id, name, type, value, description, src) VALUES"
                   " (3, 2, '备注', '文本', ?, 't', NULL), (5, 2, '封面', '图片', X'89504E470D0A1A0A00', 't', 'c.png'),"
                   " (6, 7, '页数', '文本', 12, 't', NULL)",
             {"第一行\r\n第二行"});
        Exec(file, "INSERT INTO file_log (rowid, id, log) VALUES (2, 2, ?)", {"新增文件【/srv/\xb1\xa8】到记录中"});
        Exec(file, "INSERT INTO path_identity (pathname, device, inode, size, mtime_ns, folder) VALUES"
                   " ('/home/u/文件夹', 2049, 77, 0, 1700000000123456789, 1)");
        return file;
    }

    // A new, empty database owned by the team's role; its location, with a password the server
    // does not ask for.
    std::string database() {
        return FreshDatabase("cli_copy") + " password=secret";
    }

    std::unique_ptr<TempProgramFolder> folder;
};

// A store file to the team's database and back to a new file: every row arrives as it was, the
// next note id too; the counts are reported, the password never shown, no progress line written
// where standard error is no terminal.
TEST_F(CopyStoreCli, copyStoreMovesAStoreToTheTeamDatabaseAndBack) {
    const std::string source = sourceStore();
    const std::string team = database();
    const CliRun up = RunCli({"copy-store", source, team, "--json"});
    ASSERT_EQ(up.code, 0) << up.err;
    EXPECT_EQ(up.err, "");
    const QJsonObject counts = up.json();
    EXPECT_EQ(S(counts["from"]), source);
    EXPECT_NE(S(counts["to"]).find("password=***"), std::string::npos) << up.out;
    EXPECT_EQ(up.out.find("secret"), std::string::npos) << up.out;
    for (const auto& [key, value] : {std::pair{"note_sets", 2}, {"paths", 2}, {"items", 3}, {"log_lines", 1},
                                     {"templates", 5}, {"identities", 1}, {"next_note_id", 10}})
        EXPECT_EQ(counts[key].toInteger(), value) << key;

    const std::string back = folder->file("back.db");
    const CliRun down = RunCli({"copy-store", team, back});
    ASSERT_EQ(down.code, 0) << down.err;
    EXPECT_EQ(down.err, "");
    EXPECT_EQ(down.out, "已复制到“" + back + "”：2 个注释、2 个路径、3 个注释项、1 行日志、5 个名称模板、"
                        "1 个路径标识；下一个注释编号是 10\n");
    EXPECT_EQ(Everything(back), Everything(source));
}

// What a script sees when the copy is refused: exit status 1, the reason on standard error naming
// the location (its password masked), each value the target cannot hold listed, and nothing
// written; a command line without both locations is a usage error.
TEST_F(CopyStoreCli, copyStoreRefusesAndSaysWhy) {
    const std::string source = sourceStore();
    const std::string team = database();
    ASSERT_EQ(RunCli({"copy-store", source, team}).code, 0);
    folder->writeDeliveredStore("full.db");
    const std::string full = folder->file("full.db");
    ASSERT_EQ(RunCli({"copy-store", team, full}).code, 0);
    const std::string before = FileBytes(full);

    const CliRun intoFull = RunCli({"copy-store", source, full});
    EXPECT_EQ(intoFull.code, 1);
    EXPECT_EQ(intoFull.out, "");
    EXPECT_EQ(intoFull.err, "velumark-cli: 目标库“" + full +
                                "”不是空的（已有 2 个注释、2 个路径、3 个注释项、1 行日志、1 个路径标识），"
                                "没有复制，也没有改动它。\n");
    EXPECT_EQ(FileBytes(full), before);

    const CliRun intoTeam = RunCli({"copy-store", source, team});
    EXPECT_EQ(intoTeam.code, 1);
    EXPECT_NE(intoTeam.err.find("password=***"), std::string::npos) << intoTeam.err;
    EXPECT_NE(intoTeam.err.find("不是空的"), std::string::npos) << intoTeam.err;
    EXPECT_EQ(intoTeam.err.find("secret"), std::string::npos) << intoTeam.err;

    Exec(source, "INSERT INTO file_note (id, state) VALUES (8, 'abc')");
    const std::string missing = folder->file("new.db");
    const CliRun unfit = RunCli({"copy-store", source, missing, "--json"});
    EXPECT_EQ(unfit.code, 1);
    EXPECT_NE(unfit.err.find("\n  表 file_note，第 8 行，列 state：'abc'\n"), std::string::npos) << unfit.err;
    const QJsonArray refused = unfit.json()["refused"].toArray();
    ASSERT_EQ(refused.size(), 1);
    EXPECT_EQ(S(refused[0].toObject()["value"]), "'abc'");
    EXPECT_FALSE(fs::exists(missing));

    EXPECT_EQ(RunCli({"copy-store", source}).code, 2);
    EXPECT_EQ(RunCli({"copy-store", source, ""}).code, 2);
}

TEST_F(CopyStoreCli, helpAndManPageDescribeCopyStore) {
    EXPECT_NE(RunCli({"--help"}).out.find("\n  copy-store "), std::string::npos);
    const CliRun help = RunCli({"copy-store", "--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("velumark-cli copy-store [选项] FROM TO"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("--json"), std::string::npos) << help.out;
    const std::string man = VELUMARK_MANPAGE;
    ASSERT_FALSE(man.empty()) << "help2man missing: no man page";
    EXPECT_NE(FileBytes(man).find("\n.SS copy-store\n"), std::string::npos);
}

}  // namespace

// A note id past 2^53 gets the id after the largest one kept (the source's record of ids handed out
// went past the bound with it), and the command says which.
TEST_F(CopyStoreCli, aNoteIdPastTheKeptBoundIsListedWithItsNewId) {
    const std::string source = sourceStore();
    Exec(source, "INSERT INTO file_note (id, state, description) VALUES (1152921504606846976, 0, 't')");
    Exec(source, "INSERT INTO file_info (id, pathname, description, dir) VALUES (1152921504606846976, '/far', 't', 2)");
    const CliRun json = RunCli({"copy-store", source, database(), "--json"});
    ASSERT_EQ(json.code, 0) << json.err;
    const QJsonArray renumbered = json.json()["renumbered"].toArray();
    ASSERT_EQ(renumbered.size(), 1);
    EXPECT_EQ(renumbered[0]["source_note_id"].toInteger(), 1152921504606846976LL);
    EXPECT_EQ(renumbered[0]["note_id"].toInteger(), 8);
    EXPECT_EQ(json.json()["next_note_id"].toInteger(), 9);
    const CliRun text = RunCli({"copy-store", source, folder->file("copy.db")});
    ASSERT_EQ(text.code, 0) << text.err;
    EXPECT_EQ(text.out.rfind("注释 8（源库中为 1152921504606846976，超过可保留的编号上限）\n", 0), 0u) << text.out;
}
