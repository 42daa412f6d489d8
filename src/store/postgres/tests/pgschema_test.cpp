#include "pgschema.h"
#include "messages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "pgconnection.h"
#include "postgresserver.h"

namespace {

// Each test gets a database of its own, made empty by the superuser and owned by the team's
// ordinary role, which is the role every connection of the test uses.
class PgSchemaTest : public PostgresTest {
  protected:
    void SetUp() override {
        PostgresTest::SetUp();
        location_ = FreshDatabase("schema");
    }

    PgConnection Connect() {
        PgConnection connection;
        EXPECT_TRUE(connection.open(location_)) << connection.error();
        return connection;
    }

    std::string location_;
};

// Every relation of the database's own with the identity and the transaction of its catalog row:
// any table made, dropped or altered again shows here.
std::vector<std::string> Relations(PgConnection& connection) {
    return Rows(connection.exec(
        "SELECT n.nspname || '.' || c.relname || ' ' || c.relkind::text || ' ' || pg_get_userbyid(c.relowner)"
        " || ' ' || c.oid || ' ' || c.xmin FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace"
        " WHERE n.nspname NOT IN ('pg_catalog', 'information_schema') AND n.nspname NOT LIKE 'pg\\_%'"
        " ORDER BY 1"));
}

std::vector<std::string> Names(PgConnection& connection, const std::string& relkind) {
    return Rows(connection.exec(
        "SELECT c.relname FROM pg_class c WHERE c.relnamespace = 'public'::regnamespace AND c.relkind = $1"
        " ORDER BY 1",
        {PgParam::Text(relkind)}));
}

// An empty database gets every table, index and sequence, owned by the ordinary role that
// connected, the templates and the version record; ensuring again changes nothing, rows and the
// note id sequence included.
TEST_F(PgSchemaTest, anEmptyDatabaseGetsTheSchemaOnceAndKeepsIt) {
    PgConnection connection = Connect();
    std::string error;
    ASSERT_TRUE(EnsurePgSchema(connection, error)) << error;
    EXPECT_EQ(error, "");

    EXPECT_EQ(Names(connection, "r"),
              (std::vector<std::string>{"file_info", "file_log", "file_note", "item_author", "item_info", "item_template",
                                        "log_author", "path_identity", "velumark_schema", "velumark_xattr"}));
    EXPECT_EQ(Names(connection, "S"),
              (std::vector<std::string>{"file_info_rowid_seq", "file_log_rowid_seq", "file_note_id_seq",
                                        "item_info_rowid_seq", "item_template_rowid_seq",
                                        "path_identity_rowid_seq"}));
    EXPECT_EQ(Names(connection, "i"),
              (std::vector<std::string>{"file_info_rowid_key", "file_log_rowid_key", "file_note_pkey",
                                        "idx_file_info_id", "idx_file_info_pathname", "idx_file_log_id",
                                        "idx_item_info_id_name", "idx_item_info_pairs", "idx_item_info_pairs_missing",
                                        "idx_item_info_type_id", "item_author_pkey",
                                        "item_info_rowid_key", "item_template_rowid_key", "log_author_pkey", "path_identity_pkey",
                                        "path_identity_rowid_key", "velumark_schema_pkey", "velumark_xattr_pkey"}));
    EXPECT_EQ(Rows(connection.exec("SELECT version FROM velumark_schema")), std::vector<std::string>{"2"});
    EXPECT_EQ(Rows(connection.exec("SELECT convert_from(item_name, 'UTF8'), state FROM item_template ORDER BY item_name")),
              (std::vector<std::string>{"作者|0", "备注|0", "来源|0", "版本|0", "说明|0"}));
    EXPECT_EQ(Rows(connection.exec("SELECT DISTINCT pg_get_userbyid(relowner), pg_get_userbyid(relowner) = 'team'"
                                   " FROM pg_class WHERE relnamespace = 'public'::regnamespace")),
              std::vector<std::string>{"team|t"});
    // One transaction made it all.
    EXPECT_EQ(Rows(connection.exec("SELECT count(DISTINCT xmin::text) FROM pg_class"
                                   " WHERE relnamespace = 'public'::regnamespace")),
              std::vector<std::string>{"1"});

    ASSERT_TRUE(connection.exec("INSERT INTO file_note (state) VALUES (0), (0)").ok());
    ASSERT_TRUE(connection.exec("DELETE FROM file_note WHERE id = 2").ok());
    const std::vector<std::string> before = Relations(connection);
    for (int again = 0; again < 2; ++again) {
        PgConnection other = Connect();
        ASSERT_TRUE(EnsurePgSchema(other, error)) << error;
        EXPECT_EQ(Relations(other), before);
    }
    EXPECT_EQ(Rows(connection.exec("SELECT id FROM file_note")), std::vector<std::string>{"1"});
    EXPECT_EQ(Rows(connection.exec("SELECT count(*) FROM item_template")), std::vector<std::string>{"5"});
    EXPECT_EQ(Rows(connection.exec("INSERT INTO file_note (state) VALUES (0) RETURNING id")),
              std::vector<std::string>{"3"});
}

// Two first starts at once: both wait on the schema lock (held here until both are waiting),
// both succeed, and the tables are made once, by one transaction.
TEST_F(PgSchemaTest, twoClientsEnsuringAtOnceBothSucceedAndCreateOnce) {
    PgConnection holder = Connect();
    ASSERT_TRUE(holder.exec("SELECT pg_advisory_lock(" + std::to_string(kPgSchemaLockKey) + ")").ok());

    bool ok[2] = {false, false};
    std::string errors[2];
    std::latch connected(2);
    std::vector<std::thread> clients;
    for (int i = 0; i < 2; ++i)
        clients.emplace_back([&, i] {
            PgConnection connection;
            const bool opened = connection.open(location_);
            connected.count_down();
            if (!opened) {
                errors[i] = connection.error();
                return;
            }
            ok[i] = EnsurePgSchema(connection, errors[i]);
        });
    connected.wait();
    // Waits (with a generous bound, not a timing check) until both clients queue on the lock.
    std::string waiting;
    for (int tries = 0; tries < 600 && waiting != "2"; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        waiting = holder.exec("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND NOT granted").text(0, 0);
    }
    EXPECT_EQ(waiting, "2");
    ASSERT_TRUE(holder.exec("SELECT pg_advisory_unlock(" + std::to_string(kPgSchemaLockKey) + ")").ok());
    for (std::thread& client : clients) client.join();

    EXPECT_TRUE(ok[0]) << errors[0];
    EXPECT_TRUE(ok[1]) << errors[1];
    EXPECT_EQ(Rows(holder.exec("SELECT count(*), count(DISTINCT xmin::text) FROM pg_class"
                               " WHERE relnamespace = 'public'::regnamespace AND relkind = 'r'")),
              std::vector<std::string>{"10|1"});
    EXPECT_EQ(Rows(holder.exec("SELECT version FROM velumark_schema")), std::vector<std::string>{"2"});
    EXPECT_EQ(Rows(holder.exec("SELECT count(*) FROM item_template")), std::vector<std::string>{"5"});
}

// A store of a newer version, or one whose version record is gone, is refused with a message
// naming the versions, and nothing in it changes.
TEST_F(PgSchemaTest, aNewerOrUnreadableVersionIsRefusedAndLeftAlone) {
    struct Case {
        const char* change;
        std::string message;
        std::vector<std::string> version;
    };
    const Case cases[] = {
        {"UPDATE velumark_schema SET version = 7",
         "团队库的结构版本是 7，本程序认识的版本是 2：这个库由更新的 Velumark 建立，请使用更新的 Velumark "
         "打开它。本程序没有改动这个库。",
         {"7"}},
        {"DELETE FROM velumark_schema", "团队库的版本记录缺失或无法读取，本程序没有改动它。", {}},
    };
    for (const Case& c : cases) {
        SetUp();
        PgConnection connection = Connect();
        std::string error;
        ASSERT_TRUE(EnsurePgSchema(connection, error)) << error;
        ASSERT_TRUE(connection.exec(c.change).ok()) << c.change;
        ASSERT_TRUE(connection.exec("INSERT INTO file_note (state) VALUES (3)").ok());
        const std::vector<std::string> before = Relations(connection);

        PgConnection later = Connect();
        EXPECT_FALSE(EnsurePgSchema(later, error)) << c.change;
        EXPECT_EQ(PlainText(error), c.message);
        EXPECT_EQ(Relations(later), before) << c.change;
        EXPECT_EQ(Rows(later.exec("SELECT version FROM velumark_schema")), c.version) << c.change;
        EXPECT_EQ(Rows(later.exec("SELECT id, state FROM file_note")), std::vector<std::string>{"1|3"});
        // The refusal ended its transaction: the connection is usable and holds no lock.
        EXPECT_EQ(Rows(later.exec("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory'")),
                  std::vector<std::string>{"0"});
    }
}

// A database holding another program's table, view or sequence (in any schema) but no version
// record is not a Velumark store: refused, naming what it found, and left as it was.
TEST_F(PgSchemaTest, aDatabaseOfAnotherProgramIsRefusedAndLeftAlone) {
    struct Case {
        std::vector<const char*> made;
        const char* named;
    };
    const Case cases[] = {
        {{"CREATE TABLE orders (id int, customer text)", "INSERT INTO orders VALUES (1, 'x')"}, "public.orders"},
        {{"CREATE SCHEMA billing", "CREATE TABLE billing.invoice (id int)"}, "billing.invoice"},
        {{"CREATE VIEW answer AS SELECT 42 AS value"}, "public.answer"},
        {{"CREATE SEQUENCE ticket"}, "public.ticket"},
    };
    for (const Case& c : cases) {
        SetUp();
        PgConnection connection = Connect();
        for (const char* statement : c.made) ASSERT_TRUE(connection.exec(statement).ok()) << statement;
        const std::vector<std::string> before = Relations(connection);

        std::string error;
        EXPECT_FALSE(EnsurePgSchema(connection, error)) << c.named;
        EXPECT_EQ(PlainText(error), std::string("这个数据库里已有别的表（") + c.named +
                             "），却没有 Velumark 的版本记录：它不是 Velumark 的库。本程序没有改动它，"
                             "请使用一个空的数据库作为团队库。");
        EXPECT_EQ(Relations(connection), before) << c.named;
    }
}

// Paths, names, values and log lines holding NUL bytes and bytes that are not UTF-8 come back
// exactly; an item's value keeps its kind; a path's kind is a real number; note ids are bigint
// from a sequence whose next value can be set and that never hands out an id twice.
TEST_F(PgSchemaTest, everyByteTheSqliteStoreHoldsSurvives) {
    PgConnection connection = Connect();
    std::string error;
    ASSERT_TRUE(EnsurePgSchema(connection, error)) << error;

    // A copied store carries SQLite's sqlite_sequence over.
    ASSERT_TRUE(connection.exec("SELECT setval('file_note_id_seq', 5000000000)").ok());
    const std::vector<std::string> note =
        Rows(connection.exec("INSERT INTO file_note (state, description) VALUES (0, $1) RETURNING id, pg_typeof(id)",
                             {PgParam::Bytes("\xe5\xa4\x87\xff")}));
    ASSERT_EQ(note, std::vector<std::string>{"5000000001|bigint"});
    const std::string id = "5000000001";

    const std::string path("/home/\xc4\xea\xb6\xc8\0plan\xff\xfe.txt", 20);  // GBK, NUL, never UTF-8
    const std::string name("\xb1\xb8\0\xd7\xa2", 5);
    const std::string log("2024-01-02 03:04:05 \xff\0moved", 27);
    const std::string blob("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    ASSERT_TRUE(connection
                    .exec("INSERT INTO file_info (id, pathname, description, dir) VALUES ($1, $2, $3, 2.0)",
                          {PgParam::Text(id), PgParam::Bytes(path), PgParam::Bytes(name)})
                    .ok());
    ASSERT_TRUE(connection
                    .exec("INSERT INTO file_log (id, log, description) VALUES ($1, $2, $3)",
                          {PgParam::Text(id), PgParam::Bytes(log), PgParam::Null()})
                    .ok());
    ASSERT_TRUE(connection
                    .exec("INSERT INTO path_identity VALUES ($1, -1, 9223372036854775807, 0, 1, 1)",
                          {PgParam::Bytes(path)})
                    .ok());
    struct Item {
        const char* kind;
        const char* column;
        PgParam value;
        const char* shown;
    };
    const Item items[] = {
        {"null", nullptr, PgParam::Null(), ""},
        {"integer", "value_integer", PgParam::Text("-9223372036854775808"), "-9223372036854775808"},
        {"real", "value_real", PgParam::Text("0.1"), "0.1"},
        {"text", "value_bytes", PgParam::Bytes(name), nullptr},
        {"blob", "value_bytes", PgParam::Bytes(blob), nullptr},
    };
    for (const Item& item : items) {
        const std::string sql =
            item.column ? "INSERT INTO item_info (id, name, type, value_kind, " + std::string(item.column) +
                              ", pairs) VALUES ($1, $2, $3, $4, $5, ARRAY[1, 4294967296]::bigint[])"
                        : std::string("INSERT INTO item_info (id, name, type, value_kind) VALUES ($1, $2, $3, $4)");
        std::vector<PgParam> params = {PgParam::Text(id), PgParam::Bytes(name + item.kind), PgParam::Bytes(name),
                                       PgParam::Text(item.kind)};
        if (item.column) params.push_back(item.value);
        const PgResult inserted = connection.exec(sql, params);
        ASSERT_TRUE(inserted.ok()) << item.kind << ": " << inserted.error();
    }
    // A value in a column that is not its kind's is refused.
    EXPECT_FALSE(connection
                     .exec("INSERT INTO item_info (id, value_kind, value_integer) VALUES (1, 'text', 3)")
                     .ok());

    const PgResult info = connection.exec(
        "SELECT pathname, description, dir, pg_typeof(dir) FROM file_info WHERE pathname = $1",
        {PgParam::Bytes(path)});
    ASSERT_TRUE(info.ok() && info.rows() == 1) << info.error();
    EXPECT_EQ(info.bytes(0, 0), path);
    EXPECT_EQ(info.bytes(0, 1), name);
    EXPECT_EQ(info.text(0, 2), "2");
    EXPECT_EQ(info.text(0, 3), "double precision");
    const PgResult logged = connection.exec("SELECT log FROM file_log WHERE id = $1", {PgParam::Text(id)});
    ASSERT_TRUE(logged.ok() && logged.rows() == 1) << logged.error();
    EXPECT_EQ(logged.bytes(0, 0), log);
    EXPECT_EQ(Rows(connection.exec("SELECT device, inode FROM path_identity WHERE pathname = $1",
                                   {PgParam::Bytes(path)})),
              std::vector<std::string>{"-1|9223372036854775807"});

    for (const Item& item : items) {
        const PgResult read = connection.exec(
            "SELECT name, type, value_kind, value_integer, value_real, value_bytes FROM item_info"
            " WHERE id = $1 AND name = $2",
            {PgParam::Text(id), PgParam::Bytes(name + item.kind)});
        ASSERT_TRUE(read.ok() && read.rows() == 1) << item.kind << ": " << read.error();
        EXPECT_EQ(read.bytes(0, 0), name + item.kind);
        EXPECT_EQ(read.bytes(0, 1), name);
        EXPECT_EQ(read.text(0, 2), item.kind);
        const int column = item.column == nullptr ? -1 : std::string(item.column) == "value_integer" ? 3
                                                     : std::string(item.column) == "value_real"      ? 4
                                                                                                     : 5;
        for (int c = 3; c <= 5; ++c) EXPECT_EQ(read.isNull(0, c), c != column) << item.kind << " column " << c;
        if (column == 5) {
            EXPECT_EQ(read.bytes(0, 5), item.value.value) << item.kind;
        } else if (column > 0) {
            EXPECT_EQ(read.text(0, column), item.shown) << item.kind;
        }
    }
    // Items whose pairs hold a pair are found through the array column; the others have none.
    EXPECT_EQ(Rows(connection.exec("SELECT count(*), count(*) FILTER (WHERE pairs IS NULL) FROM item_info"
                                   " WHERE pairs @> ARRAY[4294967296]::bigint[] OR pairs IS NULL")),
              std::vector<std::string>{"5|1"});

    // Ids are never handed out twice, after a delete either.
    ASSERT_TRUE(connection.exec("DELETE FROM file_note").ok());
    EXPECT_EQ(Rows(connection.exec("INSERT INTO file_note (state) VALUES (0) RETURNING id")),
              std::vector<std::string>{"5000000002"});
}

}  // namespace
