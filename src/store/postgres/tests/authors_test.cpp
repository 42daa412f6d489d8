// Who saved each item and who wrote each log line on a PostgreSQL store: the server's name of the
// member and this machine's host name, a revision counted up by every save, and no author left of
// an item or log line that is gone, whichever operation removed it. Older stores get the tables.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "copystore.h"
#include "operations.h"
#include "pgconnection.h"
#include "pgschema.h"
#include "pgstore.h"
#include "postgresserver.h"
#include "storefixture.h"
#include "tempfolder.h"

namespace fs = std::filesystem;

namespace {

class PgAuthorsTest : public PostgresTest {
  protected:
    void SetUp() override {
        PostgresTest::SetUp();
        location_ = FreshDatabase("authors");
        std::string error;
        store_ = OpenStoreAt(location_, error);
        ASSERT_TRUE(store_) << error;
        ASSERT_TRUE(sql_.open(location_)) << sql_.error();
    }
    std::string disk(const std::string& name) {
        const fs::path at = folder_.path() / name;
        std::ofstream(at) << name;
        return at.string();
    }
    // A second member of the team: a role of its own with the rights to write.
    std::unique_ptr<Store> OtherMember(const std::string& role) {
        std::string error;
        EXPECT_TRUE(TestPostgresServer().superuserExec("CREATE ROLE " + role + " LOGIN", error)) << error;
        EXPECT_TRUE(sql_.exec("GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO " + role).ok());
        EXPECT_TRUE(sql_.exec("GRANT USAGE ON ALL SEQUENCES IN SCHEMA public TO " + role).ok());
        std::unique_ptr<Store> other =
            OpenStoreAt(location_.substr(0, location_.rfind(" user=")) + " user=" + role, error);
        EXPECT_TRUE(other) << error;
        return other;
    }
    // Item authors as "name|author|host|saved|revision", in item order.
    std::vector<std::string> ItemAuthors() {
        return Rows(sql_.exec(
            "SELECT convert_from(i.name, 'UTF8'), a.author, convert_from(a.host, 'UTF8'),"
            " convert_from(a.saved, 'UTF8'), a.revision FROM item_author a JOIN item_info i ON i.rowid = a.item_rowid"
            " ORDER BY i.rowid"));
    }
    // Author rows whose item or log line is gone, and items or log lines without an author.
    std::vector<std::string> Inconsistencies() {
        return Rows(sql_.exec(
            "SELECT 'item without author ' || rowid FROM item_info WHERE rowid NOT IN (SELECT item_rowid FROM item_author)"
            " UNION ALL SELECT 'author without item ' || item_rowid FROM item_author"
            "  WHERE item_rowid NOT IN (SELECT rowid FROM item_info)"
            " UNION ALL SELECT 'log without author ' || rowid FROM file_log WHERE rowid NOT IN (SELECT log_rowid FROM log_author)"
            " UNION ALL SELECT 'author without log ' || log_rowid FROM log_author"
            "  WHERE log_rowid NOT IN (SELECT rowid FROM file_log)"));
    }
    std::string Me() { return sql_.exec("SELECT session_user").text(0, 0); }

    std::string location_;
    TempProgramFolder folder_;
    std::unique_ptr<Store> store_;
    PgConnection sql_;
};

ItemContent Text(const std::string& name, const std::string& text) {
    ItemContent item;
    item.name = name;
    item.type = "文本";
    item.text = text;
    return item;
}

// Each operation in turn on one store: after every one each item and log line has exactly one
// author row, and the item authors read as expected.
TEST_F(PgAuthorsTest, everyOperationKeepsOneAuthorPerItemAndLogLine) {
    const std::string a = disk("a.txt"), b = disk("b.txt"), c = disk("c.txt");
    const std::string me = Me(), host = PgClientHostName();
    const auto mine = [&](const std::string& name, const std::string& saved, int revision) {
        return name + "|" + me + "|" + host + "|" + saved + "|" + std::to_string(revision);
    };
    ASSERT_FALSE(host.empty());
    long long id = 0;
    std::unique_ptr<Store> other;
    struct Step {
        const char* what;
        std::function<void()> run;
        std::function<std::vector<std::string>()> expected;
    };
    const std::vector<Step> steps = {
        {"first save", [&] { id = AddItem(*store_, a, Text("备注", "一"), "2026-12-16 10:00:01").noteId; },
         [&] { return std::vector<std::string>{mine("备注", "2026-12-16 10:00:01", 1)}; }},
        {"second item", [&] { AddItem(*store_, a, Text("作者", "li"), "2026-12-16 10:00:02"); },
         [&] {
             return std::vector<std::string>{mine("备注", "2026-12-16 10:00:01", 1), mine("作者", "2026-12-16 10:00:02", 1)};
         }},
        {"change", [&] { ChangeItem(*store_, a, id, Text("备注", "二"), "2026-12-16 10:00:03"); },
         [&] {
             return std::vector<std::string>{mine("备注", "2026-12-16 10:00:03", 2), mine("作者", "2026-12-16 10:00:02", 1)};
         }},
        {"add over the same name", [&] { AddItem(*store_, a, Text("备注", "三"), "2026-12-16 10:00:04"); },
         [&] {
             return std::vector<std::string>{mine("备注", "2026-12-16 10:00:04", 3), mine("作者", "2026-12-16 10:00:02", 1)};
         }},
        {"another member saves",
         [&] {
             other = OtherMember("member_" + sql_.exec("SELECT current_database()").text(0, 0));
             ChangeItem(*other, a, id, Text("作者", "wang"), "2026-12-16 10:00:05");
         },
         [&] {
             const std::string role = "member_" + sql_.exec("SELECT current_database()").text(0, 0);
             return std::vector<std::string>{mine("备注", "2026-12-16 10:00:04", 3),
                                             "作者|" + role + "|" + host + "|2026-12-16 10:00:05|2"};
         }},
        {"delete an item", [&] { DeleteItem(*store_, a, id, "作者"); },
         [&] { return std::vector<std::string>{mine("备注", "2026-12-16 10:00:04", 3)}; }},
        {"copy to other paths", [&] { CopyNotes(*store_, id, {b, c}, "2026-12-16 10:00:06"); },
         [&] { return std::vector<std::string>{mine("备注", "2026-12-16 10:00:04", 3)}; }},
        {"same-name takeover",
         [&] {
             const std::string d = disk("d.txt");
             AdoptNotes(*store_, d, b, true, {b});
         },
         [&] { return std::vector<std::string>{mine("备注", "2026-12-16 10:00:04", 3)}; }},
        {"clear the log", [&] { ClearLog(*store_, id); },
         [&] { return std::vector<std::string>{mine("备注", "2026-12-16 10:00:04", 3)}; }},
        {"remove some paths", [&] { RemovePaths(*store_, id, {a, c}); },
         [&] { return std::vector<std::string>{mine("备注", "2026-12-16 10:00:04", 3)}; }},
        {"remove the last path", [&] { EXPECT_TRUE(RemovePaths(*store_, id, {disk("d.txt")}).noteSetDeleted); },
         [&] { return std::vector<std::string>{}; }},
    };
    for (const Step& step : steps) {
        step.run();
        EXPECT_EQ(ItemAuthors(), step.expected()) << step.what;
        EXPECT_EQ(Inconsistencies(), std::vector<std::string>{}) << step.what;
    }
    EXPECT_EQ(Rows(sql_.exec("SELECT count(*) FROM log_author")), std::vector<std::string>{"0"});
}

// Log lines keep their fixed texts; the writer is beside them. The store reads an item's author
// back, and nothing for an item that has none.
TEST_F(PgAuthorsTest, logLinesAndItemsReadBackTheirWriters) {
    const std::string a = disk("a.txt");
    const long long id = AddItem(*store_, a, Text("备注", "一"), "2026-12-16 10:20:03").noteId;
    EXPECT_EQ(Rows(sql_.exec("SELECT a.author, convert_from(a.host, 'UTF8') FROM log_author a"
                             " JOIN file_log l ON l.rowid = a.log_rowid WHERE l.id = " + std::to_string(id))),
              std::vector<std::string>{Me() + "|" + PgClientHostName()});
    ItemAuthor author;
    std::string error;
    ASSERT_EQ(store_->ReadItemAuthor(id, "备注", author, error), kStoreOk) << error;
    EXPECT_EQ(author.author, Me());
    EXPECT_EQ(author.host, PgClientHostName());
    EXPECT_EQ(author.saved, "2026-12-16 10:20:03");
    EXPECT_EQ(author.revision, 1);
    ASSERT_EQ(store_->ReadItemAuthor(id, "没有", author, error), kStoreOk) << error;
    EXPECT_FALSE(author.known());
}

// A change that names the revision it read saves only when no other save came between; else it
// saves nothing and tells whose save came between.
TEST_F(PgAuthorsTest, aChangeOfAnOlderRevisionSavesNothingAndTellsWhoSavedSince) {
    const std::string a = disk("a.txt");
    const SaveItemResult added = AddItem(*store_, a, Text("备注", "一"), "2026-12-16 10:00:00");
    ASSERT_EQ(added.author.revision, 1);
    const long long id = added.noteId;
    std::unique_ptr<Store> other = OtherMember("li_" + sql_.exec("SELECT current_database()").text(0, 0));
    const SaveItemResult theirs = ChangeItem(*other, a, id, Text("备注", "李的"), "2026-12-16 10:20:03", 1);
    ASSERT_EQ(theirs.status, OpStatus::Done);
    EXPECT_EQ(theirs.author.revision, 2);

    const SaveItemResult stale = ChangeItem(*store_, a, id, Text("备注", "我的"), "2026-12-16 10:30:00", 1);
    EXPECT_EQ(stale.status, OpStatus::Gone);
    EXPECT_TRUE(stale.overtaken);
    EXPECT_EQ(stale.author.author, "li_" + sql_.exec("SELECT current_database()").text(0, 0));
    EXPECT_EQ(stale.author.saved, "2026-12-16 10:20:03");
    EXPECT_EQ(Rows(sql_.exec("SELECT convert_from(value_bytes, 'UTF8') FROM item_info")),
              std::vector<std::string>{"李的"});

    const SaveItemResult over = ChangeItem(*store_, a, id, Text("备注", "我的"), "2026-12-16 10:30:00", 2);
    EXPECT_EQ(over.status, OpStatus::Done);
    EXPECT_FALSE(over.overtaken);
    EXPECT_EQ(over.author.revision, 3);
    EXPECT_EQ(Rows(sql_.exec("SELECT convert_from(value_bytes, 'UTF8') FROM item_info")),
              std::vector<std::string>{"我的"});
}

// A store made by the version before authors were kept gets the tables when opened, and its
// items show no author until saved again.
TEST_F(PgAuthorsTest, aStoreOfTheVersionBeforeGetsTheAuthorTables) {
    const std::string a = disk("a.txt");
    const long long id = AddItem(*store_, a, Text("备注", "旧"), "2026-12-16 09:00:00").noteId;
    store_.reset();
    ASSERT_TRUE(sql_.exec("DROP TABLE item_author").ok());
    ASSERT_TRUE(sql_.exec("DROP TABLE log_author").ok());
    ASSERT_TRUE(sql_.exec("UPDATE velumark_schema SET version = 1").ok());

    std::string error;
    store_ = OpenStoreAt(location_, error);
    ASSERT_TRUE(store_) << error;
    EXPECT_EQ(Rows(sql_.exec("SELECT version FROM velumark_schema")),
              std::vector<std::string>{std::to_string(kPgSchemaVersion)});
    EXPECT_EQ(ItemAuthors(), std::vector<std::string>{});
    ASSERT_EQ(ChangeItem(*store_, a, id, Text("备注", "新"), "2026-12-16 09:30:00").status, OpStatus::Done);
    EXPECT_EQ(ItemAuthors(), std::vector<std::string>{"备注|" + Me() + "|" + PgClientHostName() + "|2026-12-16 09:30:00|1"});
}

// A store file copied into the team store: its items and log lines were written by the copier.
TEST_F(PgAuthorsTest, aCopiedStoreFilesItemsAndLinesHaveTheCopierAsAuthor) {
    folder_.writeDeliveredStore("velumark.db");
    const std::string file = folder_.file("velumark.db");
    {
        std::string error;
        std::unique_ptr<Store> local = OpenStoreAt(file, error);
        ASSERT_TRUE(local) << error;
        ASSERT_EQ(AddItem(*local, disk("a.txt"), Text("备注", "本地"), "2026-12-16 08:00:00").status, OpStatus::Done);
    }
    const std::string team = FreshDatabase("authors_copy");
    const CopyStoreResult copied = CopyStore(file, team, DeliveredSchemaSql());
    ASSERT_EQ(copied.status, CopyStoreStatus::Copied) << copied.error;
    ASSERT_TRUE(sql_.open(team)) << sql_.error();
    EXPECT_EQ(ItemAuthors(), std::vector<std::string>{"备注|" + Me() + "|" + PgClientHostName() + "|2026-12-16 08:00:00|1"});
    EXPECT_EQ(Inconsistencies(), std::vector<std::string>{});
    EXPECT_EQ(Rows(sql_.exec("SELECT count(*) FROM log_author")), std::vector<std::string>{"1"});
}

}  // namespace
