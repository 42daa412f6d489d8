#include "copystore.h"
#include "messages.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "exchange.h"
#include "operations.h"
#include "query.h"
#include "storecheck.h"
#include "pgconnection.h"
#include "pgpairs.h"
#include "pgschema.h"
#include "paths.h"
#include "pgstore.h"
#include "postgresserver.h"
#include "storebackup.h"
#include "storefixture.h"
#include "storetools.h"
#include "tempfolder.h"

namespace fs = std::filesystem;

namespace {

// A value bound to a statement of the test, in one of SQLite's storage classes.
struct Bound {
    enum class Kind { Null, Integer, Real, Text, Blob } kind;
    std::int64_t integer = 0;
    double real = 0;
    std::string bytes;
};
Bound I(std::int64_t v) { return {Bound::Kind::Integer, v, 0, {}}; }
Bound R(double v) { return {Bound::Kind::Real, 0, v, {}}; }
Bound T(std::string v) { return {Bound::Kind::Text, 0, 0, std::move(v)}; }
Bound B(std::string v) { return {Bound::Kind::Blob, 0, 0, std::move(v)}; }

// Runs `sql` on the store file (made when missing) with the values bound in order; it must succeed.
void Exec(const std::string& file, const std::string& sql, const std::vector<Bound>& values = {}) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK)
        << file;
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const Bound& v = values[i];
        const int at = static_cast<int>(i + 1);
        switch (v.kind) {
            case Bound::Kind::Null:
                sqlite3_bind_null(statement, at);
                break;
            case Bound::Kind::Integer:
                sqlite3_bind_int64(statement, at, v.integer);
                break;
            case Bound::Kind::Real:
                sqlite3_bind_double(statement, at, v.real);
                break;
            case Bound::Kind::Text:
                sqlite3_bind_text(statement, at, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_TRANSIENT);
                break;
            case Bound::Kind::Blob:
                sqlite3_bind_blob(statement, at, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_TRANSIENT);
                break;
        }
    }
    EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE) << sqlite3_errmsg(db) << "\n" << sql;
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

std::string Hex(const void* data, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        const auto byte = static_cast<const unsigned char*>(data)[i];
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

// Every row of every table of a store file, in row-number order: each value as its storage class
// and its exact value (a REAL's bits, a text's or blob's bytes); and the largest note id handed out.
std::map<std::string, std::vector<std::string>> Dump(const std::string& file) {
    std::map<std::string, std::vector<std::string>> dump;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK) << file;
    const char* const queries[][2] = {
        {"file_note", "SELECT id, state, description FROM file_note ORDER BY id"},
        {"file_info", "SELECT rowid, id, pathname, description, dir FROM file_info ORDER BY rowid"},
        {"item_info", "SELECT rowid, id, name, type, value, description, src FROM item_info ORDER BY rowid"},
        {"file_log", "SELECT rowid, id, log, description FROM file_log ORDER BY rowid"},
        {"item_template", "SELECT rowid, item_name, state FROM item_template ORDER BY rowid"},
        {"path_identity",
         "SELECT rowid, pathname, device, inode, size, mtime_ns, folder FROM path_identity ORDER BY rowid"},
        {"sqlite_sequence", "SELECT name, seq FROM sqlite_sequence ORDER BY name"},
    };
    for (const auto& [table, sql] : queries) {
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        std::vector<std::string>& rows = dump[table];
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::string row;
            for (int c = 0; c < sqlite3_column_count(statement); ++c) {
                row += c ? " | " : "";
                switch (sqlite3_column_type(statement, c)) {
                    case SQLITE_NULL:
                        row += "null";
                        break;
                    case SQLITE_INTEGER:
                        row += "integer " + std::to_string(sqlite3_column_int64(statement, c));
                        break;
                    case SQLITE_FLOAT: {
                        const double v = sqlite3_column_double(statement, c);
                        std::uint64_t bits;
                        std::memcpy(&bits, &v, sizeof bits);
                        row += "real " + std::to_string(bits);
                        break;
                    }
                    default: {
                        const bool text = sqlite3_column_type(statement, c) == SQLITE_TEXT;
                        const void* data = sqlite3_column_blob(statement, c);
                        row += (text ? "text " : "blob ") +
                               Hex(data, static_cast<std::size_t>(sqlite3_column_bytes(statement, c)));
                    }
                }
            }
            rows.push_back(row);
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return dump;
}

std::string FileBytes(const std::string& file) {
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (!in) return {};
    std::string bytes;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) bytes.append(buffer, n);
    std::fclose(in);
    return bytes;
}

std::string RefusalText(const CopyStoreRefusal& r) {
    return r.table + " " + std::to_string(r.rowid) + " " + r.column + " " + r.value;
}

std::vector<std::string> RefusalTexts(const CopyStoreResult& result) {
    std::vector<std::string> texts;
    for (const CopyStoreRefusal& r : result.refused) texts.push_back(RefusalText(r));
    return texts;
}

class CopyStoreTest : public PostgresTest {
  protected:
    void SetUp() override {
        PostgresTest::SetUp();
        folder = std::make_unique<TempProgramFolder>();
    }

    // A store file made from the delivered schema.
    std::string store(const std::string& name) {
        folder->writeDeliveredStore(name);
        return folder->file(name);
    }

    // A new, empty database owned by the team's role; its location.
    std::string database() {
        return FreshDatabase("copy");
    }

    // Every row of the team store `location` as Dump reads a store file (its next note id too):
    // what a backup of it holds.
    std::map<std::string, std::vector<std::string>> TeamRows(const std::string& location) {
        static int made = 0;
        const std::string file = folder->file("rows-" + std::to_string(++made) + ".db");
        const CopyStoreResult copied = CopyStore(location, file, DeliveredSchemaSql());
        EXPECT_EQ(copied.status, CopyStoreStatus::Copied) << copied.error;
        return Dump(file);
    }

    static PgConnection Connect(const std::string& location) {
        PgConnection connection;
        EXPECT_TRUE(connection.open(location)) << connection.error();
        return connection;
    }

    std::unique_ptr<TempProgramFolder> folder;
};

const std::string kNul("a\0b\0", 4);
const std::string kGbk = "\xb1\xa8\xb8\xe6.txt";  // a name in GBK: no UTF-8
const std::string kPicture("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\x00", 18);

// A small store holding every kind of row the program and other tools leave behind.
void FillEveryKindOfRow(const std::string& file) {
    Exec(file, "DELETE FROM item_template");
    Exec(file, "INSERT INTO item_template (rowid, item_name, state) VALUES (4, ?, 0), (2, ?, NULL), (9, ?, 1)",
         {T("作者"), T(kGbk), T(kNul)});
    // Note ids with gaps; ids up to 12 were handed out once.
    Exec(file, "INSERT INTO file_note (id, state, description) VALUES (1, 0, ?), (2, NULL, ?), (5, 7, NULL), (9, 0, ?)",
         {T("2024-01-02 03:04:05"), T("第一行\r\n第二行"), T(kNul)});
    Exec(file, "UPDATE sqlite_sequence SET seq = 12 WHERE name = 'file_note'");
    // A file, a folder, an older store's kind, a kind no program wrote, and a path another tool
    // stored as a BLOB.
    Exec(file,
         "INSERT INTO file_info (rowid, id, pathname, description, dir) VALUES"
         " (3, 1, ?, ?, 2.0), (7, 2, ?, ?, 1.0), (8, 5, ?, NULL, NULL), (20, 9, ?, '', 3.25), (21, 9, ?, 't', 0)",
         {T("/home/u/报告.docx"), T("2024-01-02 03:04:05"), T("/srv/" + kGbk), T("x\r\n"), T(kNul),
          T("C:\\文档\\a b"), B("/blob/path")});
    Exec(file,
         "INSERT INTO item_info (rowid, id, name, type, value, description, src) VALUES"
         " (2, 1, '备注', '文本', ?, '2024-01-02', NULL),"
         " (3, 1, '大小', '文本', ?, '', NULL),"
         " (5, 2, 'min', '文本', ?, '', NULL),"
         " (6, 2, 'sum', '文本', ?, '', NULL),"
         " (7, 2, 'whole', '是或否', ?, '', NULL),"
         " (8, 5, 'huge', '文本', ?, '', NULL),"
         " (9, 5, 'inf', '文本', ?, '', NULL),"
         " (10, 9, '封面', '图片', ?, '2024', 'cover.png'),"
         " (11, 9, '空图', '图片', ?, '2024', ''),"
         " (12, 9, 'nul', '文本', ?, ?, ?),"
         " (13, 9, ?, ?, ?, '', NULL),"
         " (14, 9, 'none', '文本', NULL, NULL, NULL),"
         " (15, 9, '', '', '', '', '')",
         {T("第一行\r\n第二行 ab"), I(42), I(std::numeric_limits<std::int64_t>::min()), R(0.1 + 0.2), R(2.0),
          R(1e300), R(-std::numeric_limits<double>::infinity()), B(kPicture), B(""), T(kNul), T(kNul), T(kNul),
          T(kGbk), T(kGbk), T(kGbk)});
    Exec(file, "INSERT INTO file_log (rowid, id, log, description) VALUES (1, 1, ?, ?), (4, 2, ?, NULL), (6, 9, ?, '')",
         {T("2024-01-02 03:04:05 新增文件【/home/u/报告.docx】到记录中"), T("2024-01-02 03:04:05"), T("/srv/" + kGbk),
          T("a\r\nb")});
    Exec(file,
         "INSERT INTO path_identity (rowid, pathname, device, inode, size, mtime_ns, folder) VALUES"
         " (2, '/home/u/报告.docx', 2049, 1234567, 0, 1700000000123456789, 0), (5, ?, NULL, -1, ?, NULL, 1)",
         {T("/srv/" + kGbk), I(std::numeric_limits<std::int64_t>::max())});
}

// A round trip keeps every table row for row and byte for byte, the next note id included; so do a
// copy from file to file and one from database to database. Only a text column's BLOB arrives as
// TEXT, with its bytes. The source is never written; the database's numberings go on past what
// was copied, and its pairs are the program's.
TEST_F(CopyStoreTest, aRoundTripThroughTheTeamStoreKeepsEveryRowByteForByte) {
    const std::string source = store("source.db");
    FillEveryKindOfRow(source);
    const std::string sourceBytes = FileBytes(source);
    const std::string schema = DeliveredSchemaSql();

    const std::string team = database();
    std::int64_t lastDone = -1, lastTotal = -1;
    CopyStoreResult toTeam =
        CopyStore(source, team, schema, [&](std::int64_t done, std::int64_t total) {
            EXPECT_GE(done, lastDone);
            lastDone = done;
            lastTotal = total;
        });
    ASSERT_EQ(toTeam.status, CopyStoreStatus::Copied) << toTeam.error;
    EXPECT_EQ(toTeam.error, "");
    EXPECT_EQ(toTeam.nextNoteId, 13);
    const CopyStoreCounts& n = toTeam.counts;
    EXPECT_EQ((std::vector<std::int64_t>{n.noteSets, n.paths, n.items, n.logLines, n.templates, n.identities}),
              (std::vector<std::int64_t>{4, 5, 13, 3, 3, 2}));
    EXPECT_EQ(lastDone, 30);
    EXPECT_EQ(lastTotal, 30);

    PgConnection connection = Connect(team);
    EXPECT_EQ(Rows(connection.exec("SELECT last_value, is_called FROM file_note_id_seq")),
              std::vector<std::string>{"12|t"});
    for (const auto& [sequence, largest] : {std::pair{"file_info_rowid_seq", "21"}, {"item_info_rowid_seq", "15"},
                                            {"file_log_rowid_seq", "6"}, {"item_template_rowid_seq", "9"},
                                            {"path_identity_rowid_seq", "5"}})
        EXPECT_EQ(Rows(connection.exec(std::string("SELECT last_value, is_called FROM ") + sequence)),
                  std::vector<std::string>{std::string(largest) + "|t"})
            << sequence;
    const struct {
        int rowid;
        std::string type;
        bool isNull;
        std::string text;
    } pairs[] = {  // the value's text as LIKE reads it: a REAL's as SQLite writes it{2, "文本", false, "第一行\r\n第二行 ab"}, {3, "文本", false, "42"},
                 {6, "文本", false, "0.3"}, {7, "是或否", false, "2.0"},
                 {10, "图片", false, kPicture}, {13, kGbk, false, kGbk}, {14, "文本", true, ""}};
    for (const auto& p : pairs)
        EXPECT_EQ(Rows(connection.exec("SELECT pairs::text FROM item_info WHERE rowid = " + std::to_string(p.rowid))),
                  std::vector<std::string>{PgPairsLiteral(p.type, p.isNull, p.text)})
            << p.rowid;

    const std::string back = folder->file("back.db");
    const CopyStoreResult fromTeam = CopyStore(team, back, schema);
    ASSERT_EQ(fromTeam.status, CopyStoreStatus::Copied) << fromTeam.error;
    EXPECT_EQ(fromTeam.nextNoteId, 13);

    const std::string direct = folder->file("direct.db");
    ASSERT_EQ(CopyStore(source, direct, schema).status, CopyStoreStatus::Copied);
    const std::string team2 = database();
    ASSERT_EQ(CopyStore(team, team2, schema).status, CopyStoreStatus::Copied);
    const std::string back2 = folder->file("back2.db");
    ASSERT_EQ(CopyStore(team2, back2, schema).status, CopyStoreStatus::Copied);

    EXPECT_EQ(FileBytes(source), sourceBytes);
    Exec(source, "UPDATE file_info SET pathname = CAST(pathname AS TEXT) WHERE typeof(pathname) = 'blob'");
    const auto expected = Dump(source);
    EXPECT_EQ(expected.at("file_info").back(), "integer 21 | integer 9 | text " + Hex("/blob/path", 10) +
                                                   " | text 74 | real 0");
    EXPECT_EQ(expected.at("sqlite_sequence"), std::vector<std::string>{"text 66696c655f6e6f7465 | integer 12"});
    for (const std::string& copy : {back, direct, back2}) {
        const auto got = Dump(copy);
        for (const auto& [table, rows] : expected) EXPECT_EQ(got.at(table), rows) << copy << ": " << table;
    }
    // The next note set of the copy gets the next id.
    Exec(back, "INSERT INTO file_note (state) VALUES (0)");
    EXPECT_EQ(Dump(back).at("file_note").back(), "integer 13 | integer 0 | null");
}

// Values the target cannot hold are all listed, by table, row and column, before anything is
// written: a database gets no tables, a missing store file is not made. A file holds a NULL
// identity path; a database holds a NaN, which a file would turn into NULL.
TEST_F(CopyStoreTest, rowsTheTargetCannotHoldAreListedAndNothingIsWritten) {
    const std::string source = store("source.db");
    Exec(source, "INSERT INTO file_note (id, state) VALUES (1, 0), (3, 'abc')");
    Exec(source, "INSERT INTO file_info (rowid, id, pathname, dir) VALUES (4, 'x1', '/a', 2.0), (6, 3, '/b', 'folder')");
    Exec(source, "INSERT INTO item_info (rowid, id, name, type, value) VALUES (8, 1.5, 'n', '文本', 'v')");
    Exec(source, "INSERT INTO file_log (rowid, id, log) VALUES (2, X'01', 'l')");
    Exec(source, "INSERT INTO item_template (rowid, item_name, state) VALUES (7, 't', 'no')");
    Exec(source, "INSERT INTO path_identity (rowid, pathname, device, inode, size, mtime_ns, folder) VALUES"
                 " (5, NULL, 1, 'big', 0, 0, 0)");
    const std::vector<std::string> unfit = {
        "file_note 3 state 'abc'",  "file_info 4 id 'x1'",    "file_info 6 dir 'folder'", "item_info 8 id 1.5",
        "file_log 2 id X'01'",      "item_template 7 state 'no'", "path_identity 5 inode 'big'"};

    const std::string team = database() + " password=secret";
    const CopyStoreResult toTeam = CopyStore(source, team, DeliveredSchemaSql());
    EXPECT_EQ(toTeam.status, CopyStoreStatus::Refused);
    std::vector<std::string> withNullPath = unfit;
    withNullPath.insert(withNullPath.end() - 1, "path_identity 5 pathname NULL");
    EXPECT_EQ(RefusalTexts(toTeam), withNullPath);
    EXPECT_NE(toTeam.error.find(source), std::string::npos) << toTeam.error;
    EXPECT_NE(toTeam.error.find("password=***"), std::string::npos) << toTeam.error;
    EXPECT_EQ(toTeam.error.find("secret"), std::string::npos) << toTeam.error;
    PgConnection connection = Connect(team);
    EXPECT_EQ(Rows(connection.exec("SELECT count(*) FROM pg_class WHERE relnamespace = 'public'::regnamespace")),
              std::vector<std::string>{"0"});

    const std::string file = folder->file("missing.db");
    const CopyStoreResult toFile = CopyStore(source, file, DeliveredSchemaSql());
    EXPECT_EQ(toFile.status, CopyStoreStatus::Refused);
    EXPECT_EQ(RefusalTexts(toFile), unfit);
    EXPECT_FALSE(fs::exists(file));

    // A team's store with NaN, back to a file.
    const std::string clean = store("clean.db");
    Exec(clean, "INSERT INTO file_info (rowid, id, pathname, dir) VALUES (1, 1, '/a', 2.0), (2, 1, '/b', 1.0)");
    Exec(clean, "INSERT INTO item_info (rowid, id, name, type, value) VALUES (1, 1, 'a', '文本', 1.5), (3, 1, 'b', '文本', 2)");
    const std::string nan = database();
    ASSERT_EQ(CopyStore(clean, nan, DeliveredSchemaSql()).status, CopyStoreStatus::Copied);
    PgConnection nanConnection = Connect(nan);
    ASSERT_TRUE(nanConnection.exec("UPDATE file_info SET dir = 'NaN' WHERE rowid = 2").ok());
    ASSERT_TRUE(nanConnection.exec("UPDATE item_info SET value_real = 'NaN' WHERE rowid = 1").ok());
    const CopyStoreResult fromNan = CopyStore(nan, file, DeliveredSchemaSql());
    EXPECT_EQ(fromNan.status, CopyStoreStatus::Refused);
    EXPECT_EQ(RefusalTexts(fromNan), (std::vector<std::string>{"file_info 2 dir NaN", "item_info 1 value NaN"}));
    EXPECT_FALSE(fs::exists(file));
}

// A target holding any note set, path, item, log line or identity is refused, named with what it
// holds, and left as it was: its templates too, which a copy would replace.
TEST_F(CopyStoreTest, aTargetThatIsNotEmptyIsRefusedUntouched) {
    const std::string source = store("source.db");
    Exec(source, "INSERT INTO file_note (id, state) VALUES (1, 0)");
    Exec(source, "INSERT INTO item_template (item_name, state) VALUES ('源', 0)");
    const struct {
        const char* insert;
        const char* held;
    } cases[] = {
        {"INSERT INTO file_note (id, state) VALUES (4, 0)", "已有 1 个注释）"},
        {"INSERT INTO file_info (id, pathname, dir) VALUES (4, '/a', 2.0)", "已有 1 个路径）"},
        {"INSERT INTO item_info (id, name, type, value) VALUES (4, 'n', '文本', 'v')", "已有 1 个注释项）"},
        {"INSERT INTO file_log (id, log) VALUES (4, 'l')", "已有 1 行日志）"},
        {"INSERT INTO path_identity (pathname, inode) VALUES ('/a', 1)", "已有 1 个路径标识）"},
    };
    int made = 0;
    for (const auto& c : cases) {
        const std::string target = store("target" + std::to_string(++made) + ".db");
        Exec(target, c.insert);
        const std::string before = FileBytes(target);
        const CopyStoreResult result = CopyStore(source, target, DeliveredSchemaSql());
        EXPECT_EQ(result.status, CopyStoreStatus::NotEmpty) << c.insert;
        EXPECT_NE(PlainText(result.error).find("“" + target + "”不是空的（" + c.held), std::string::npos) << PlainText(result.error);
        EXPECT_EQ(FileBytes(target), before) << c.insert;
    }

    const std::string team = database();
    PgConnection connection = Connect(team);
    std::string error;
    ASSERT_TRUE(EnsurePgSchema(connection, error)) << error;
    ASSERT_TRUE(connection.exec("INSERT INTO file_log (id, log) VALUES (1, 'l'), (2, 'm')").ok());
    const std::string everything =
        "SELECT (SELECT string_agg(rowid || ':' || encode(item_name, 'hex'), ',' ORDER BY rowid) FROM item_template),"
        " (SELECT string_agg(rowid || ':' || id, ',' ORDER BY rowid) FROM file_log),"
        " (SELECT last_value FROM file_note_id_seq), (SELECT count(*) FROM file_note)";
    const std::vector<std::string> before = Rows(connection.exec(everything));
    const CopyStoreResult result = CopyStore(source, team, DeliveredSchemaSql());
    EXPECT_EQ(result.status, CopyStoreStatus::NotEmpty);
    EXPECT_NE(PlainText(result.error).find("不是空的（已有 2 行日志）"), std::string::npos) << PlainText(result.error);
    EXPECT_EQ(Rows(connection.exec(everything)), before);
}

// A store file of an older version, without the kind of a path, the source of a picture and the
// identities, is copied as the upgrade would read it: every path of kind 0, no source, no identity.
// It is only read, so it stays as old as it was.
TEST_F(CopyStoreTest, anOlderStoreIsCopiedAsItsUpgradeWouldReadIt) {
    const std::string old = folder->file("old.db");
    Exec(old, "CREATE TABLE file_note (id INTEGER PRIMARY KEY AUTOINCREMENT, state INTEGER, description TEXT)");
    Exec(old, "CREATE TABLE file_info (id INTEGER, pathname TEXT, description TEXT)");
    Exec(old, "CREATE TABLE item_info (id INTEGER, name TEXT, type TEXT, value, description TEXT)");
    Exec(old, "CREATE TABLE file_log (id INTEGER, log TEXT, description TEXT)");
    Exec(old, "CREATE TABLE item_template (item_name TEXT, state INTEGER)");
    Exec(old, "INSERT INTO file_note (state) VALUES (0)");
    Exec(old, "INSERT INTO file_info VALUES (1, '/a', 't')");
    Exec(old, "INSERT INTO item_info VALUES (1, '备注', '文本', 'x', 't')");
    const std::string before = FileBytes(old);

    const std::string team = database();
    const CopyStoreResult result = CopyStore(old, team, DeliveredSchemaSql());
    ASSERT_EQ(result.status, CopyStoreStatus::Copied) << result.error;
    EXPECT_EQ(result.counts.identities, 0);
    EXPECT_EQ(FileBytes(old), before);
    PgConnection connection = Connect(team);
    EXPECT_EQ(Rows(connection.exec("SELECT rowid, id, dir FROM file_info")), std::vector<std::string>{"1|1|0"});
    EXPECT_EQ(Rows(connection.exec("SELECT rowid, src IS NULL FROM item_info")), std::vector<std::string>{"1|t"});
}

// A copy that fails half-way leaves the target as it was: a file whose rows do not add up at the
// end (a trigger of another tool drops log lines), a database that refuses a row late in the copy.
TEST_F(CopyStoreTest, aFailedCopyLeavesTheTargetAsItWas) {
    const std::string source = store("source.db");
    FillEveryKindOfRow(source);

    const std::string target = store("target.db");
    Exec(target, "CREATE TRIGGER drop_log AFTER INSERT ON file_log BEGIN DELETE FROM file_log WHERE rowid = new.rowid; END");
    const auto before = Dump(target);
    const CopyStoreResult counted = CopyStore(source, target, DeliveredSchemaSql());
    EXPECT_EQ(counted.status, CopyStoreStatus::Failed);
    EXPECT_NE(PlainText(counted.error).find("复制后表 file_log 有 0 行，源库有 3 行"), std::string::npos) << PlainText(counted.error);
    EXPECT_EQ(Dump(target), before);

    const std::string team = database();
    PgConnection connection = Connect(team);
    std::string error;
    ASSERT_TRUE(EnsurePgSchema(connection, error)) << error;
    ASSERT_TRUE(connection.exec("ALTER TABLE path_identity ADD CHECK (folder = 0)").ok());
    const std::string everything =
        "SELECT (SELECT string_agg(rowid || ':' || encode(item_name, 'hex'), ',' ORDER BY rowid) FROM item_template),"
        " (SELECT count(*) FROM file_note) + (SELECT count(*) FROM file_info) + (SELECT count(*) FROM item_info)"
        " + (SELECT count(*) FROM file_log) + (SELECT count(*) FROM path_identity)";
    const std::vector<std::string> teamBefore = Rows(connection.exec(everything));
    const CopyStoreResult refused = CopyStore(source, team, DeliveredSchemaSql());
    EXPECT_EQ(refused.status, CopyStoreStatus::Failed);
    EXPECT_NE(refused.error.find("path_identity"), std::string::npos) << refused.error;
    EXPECT_EQ(Rows(connection.exec(everything)), teamBefore);
}

// A team store's backup is a store file holding its rows, as a copy of it would; restoring it
// replaces every row of the store by the file's while the store as it was is kept as a store file,
// and the next note set never gets an id handed out before the restore.
TEST_F(CopyStoreTest, aTeamStoreIsBackedUpAndRestoredRowForRow) {
    const std::string source = store("source.db");
    FillEveryKindOfRow(source);
    const std::string schema = DeliveredSchemaSql();
    const std::string team = database() + " password=secret";
    ASSERT_EQ(CopyStore(source, team, schema).status, CopyStoreStatus::Copied);
    std::string error;
    std::unique_ptr<Store> teamStore = OpenPgStore(team, error);
    ASSERT_TRUE(teamStore) << error;

    // A store under the backup's temporary name, left by an earlier process of the same id.
    const std::string backup = folder->file("backup/team.bk");
    fs::create_directory(folder->file("backup"));
    fs::copy_file(source, backup + ".part-" + std::to_string(CurrentProcessId()));
    std::string reason;
    ASSERT_TRUE(BackupStoreTo(*teamStore, backup, schema, reason)) << reason;
    EXPECT_EQ(std::distance(fs::directory_iterator(folder->file("backup")), fs::directory_iterator()), 1);
    EXPECT_TRUE(ValidateStoreFile(backup, reason)) << reason;
    const auto backedUp = Dump(backup);
    EXPECT_EQ(backedUp, TeamRows(team));
    const std::string backupBytes = FileBytes(backup);
    EXPECT_FALSE(BackupStoreTo(*teamStore, backup, schema, reason));
    EXPECT_EQ(PlainText(reason), "文件已存在：" + backup);
    EXPECT_EQ(FileBytes(backup), backupBytes);

    // Changed after the backup: a new note set (id 13), a path gone, a template more.
    ASSERT_TRUE(AddItem(*teamStore, "/later.txt", TextItem("备注", "之后"), "2024-05-06 07:08:09").done());
    ASSERT_EQ(teamStore->Exec("DELETE FROM file_info WHERE rowid = 3"), kStoreOk);
    ASSERT_EQ(teamStore->Exec("INSERT INTO item_template (item_name, state) VALUES ('\\x6e6577', 0)"), kStoreOk);
    const auto before = TeamRows(team);
    ASSERT_EQ(before.at("sqlite_sequence"), std::vector<std::string>{"text 66696c655f6e6f7465 | integer 13"});

    std::string safetyCopy;
    ASSERT_TRUE(RestoreStoreKeepingCopy(*teamStore, backup, folder->file("backup"), "2024-05-06 07:08:10", schema,
                                        safetyCopy, reason))
        << reason;
    EXPECT_EQ(safetyCopy, folder->file("backup") + "/2024-05-06 07-08-10 恢复前.bk");
    EXPECT_TRUE(ValidateStoreFile(safetyCopy, reason)) << reason;
    EXPECT_EQ(Dump(safetyCopy), before);

    const auto restored = TeamRows(team);
    for (const auto& [table, rows] : backedUp) {
        if (table != "sqlite_sequence") {
            EXPECT_EQ(restored.at(table), rows) << table;
        }
    }
    EXPECT_EQ(restored.at("sqlite_sequence"), before.at("sqlite_sequence"));
    const SaveItemResult next = AddItem(*teamStore, "/next.txt", TextItem("备注", "恢复后"), "2024-05-06 07:08:11");
    ASSERT_TRUE(next.done()) << next.error;
    EXPECT_EQ(next.noteId, 14);
}

// A restore that is refused leaves every row and every numbering of the team store as it was and
// keeps no copy: a file that is no store, a file holding a value the team store cannot hold, no
// backup folder, a backup folder where none can be made. No message shows the password.
TEST_F(CopyStoreTest, aRefusedRestoreLeavesTheTeamStoreUntouched) {
    const std::string source = store("source.db");
    FillEveryKindOfRow(source);
    const std::string schema = DeliveredSchemaSql();
    const std::string team = database() + " password=secret";
    ASSERT_EQ(CopyStore(source, team, schema).status, CopyStoreStatus::Copied);
    std::string error;
    std::unique_ptr<Store> teamStore = OpenPgStore(team, error);
    ASSERT_TRUE(teamStore) << error;
    const auto before = TeamRows(team);
    PgConnection connection = Connect(team);
    const std::string numberings =
        "SELECT (SELECT last_value FROM item_info_rowid_seq), (SELECT last_value FROM file_note_id_seq)";
    const std::vector<std::string> numbered = Rows(connection.exec(numberings));

    folder->writeFile("picture.bk", "\x89PNG not a database at all");
    const std::string unfit = store("unfit.bk");
    Exec(unfit, "INSERT INTO file_note (id, state) VALUES (3, 'abc')");
    const std::string good = store("good.bk");
    folder->writeFile("plain", "x");
    const std::string backups = folder->file("backup");
    const struct {
        std::string file;
        std::string backupFolder;
        std::string reasonPart;
    } cases[] = {
        {folder->file("picture.bk"), backups, "file is not a database"},
        {unfit, backups, "表 file_note，第 3 行，列 state：'abc'"},
        {good, "", "备份目录为空"},
        {good, folder->file("plain/sub"), "无法保存恢复前的备份，没有恢复"},
    };
    for (const auto& c : cases) {
        std::string safetyCopy, reason;
        EXPECT_FALSE(RestoreStoreKeepingCopy(*teamStore, c.file, c.backupFolder, "2024-05-06 07:08:09", schema,
                                             safetyCopy, reason))
            << c.file;
        EXPECT_NE(PlainText(reason).find(c.reasonPart), std::string::npos) << PlainText(reason);
        EXPECT_EQ(reason.find("secret"), std::string::npos) << reason;
        EXPECT_EQ(TeamRows(team), before) << c.file;
        EXPECT_EQ(Rows(connection.exec(numberings)), numbered) << c.file;
        EXPECT_FALSE(fs::exists(backups)) << c.file;
    }
}

// A copy that replaces the target's rows holds off the store's writers before it calls back and
// changes nothing when the call back stops it.
TEST_F(CopyStoreTest, aReplacingCopyHoldsOffEveryWriterFirst) {
    const std::string source = store("source.db");
    FillEveryKindOfRow(source);
    const std::string team = database();
    ASSERT_EQ(CopyStore(source, team, DeliveredSchemaSql()).status, CopyStoreStatus::Copied);
    const auto before = TeamRows(team);
    PgConnection writer = Connect(team);
    ASSERT_TRUE(writer.exec("SET lock_timeout = '100ms'").ok());

    CopyStoreMode mode;
    mode.replace = true;
    int calls = 0;
    mode.beforeReplacing = [&](std::string& why) {
        ++calls;
        EXPECT_EQ(Rows(writer.exec("SELECT pg_try_advisory_lock(" + std::to_string(kPgWriterLockKey) + ")")),
                  std::vector<std::string>{"f"});
        EXPECT_FALSE(writer.exec("DELETE FROM file_log").ok());
        why = "没有恢复";
        return false;
    };
    const CopyStoreResult result = CopyStore(store("other.db"), team, DeliveredSchemaSql(), {}, mode);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(result.status, CopyStoreStatus::Failed);
    EXPECT_EQ(result.error, "没有恢复");
    EXPECT_EQ(TeamRows(team), before);
}

}  // namespace

namespace {

constexpr std::int64_t kPastBound = (std::int64_t{1} << 60);

// A store file holding note set 5 and one past the kept bound, each with a path, an item and a log line.
std::string WithIdPastTheBound(const std::string& file) {
    Exec(file, "INSERT INTO file_note (id, state, description) VALUES (5, 0, 't'), (?, 0, 't')", {I(kPastBound)});
    Exec(file, "INSERT INTO file_info (id, pathname, description, dir) VALUES (5, '/five', 't', 2), (?, '/far', 't', 2)",
         {I(kPastBound)});
    Exec(file, "INSERT INTO item_info (id, name, type, value, description, src) VALUES (?, '备注', '文本', 'far', 't', '')",
         {I(kPastBound)});
    Exec(file, "INSERT INTO file_log (id, log, description) VALUES (?, 'far', 't')", {I(kPastBound)});
    return file;
}

}  // namespace

// Note ids past the kept bound and a numbering at its end are handled on the way into a team
// store as on the way into a store file: new ids for the first, a refusal for the second; and a
// team store whose sequence is at its end refuses new note sets with the numbering's words.
TEST_F(CopyStoreTest, aNumberingWithoutRoomNeverReachesATeamStoreAndIsNamedWhereItIs) {
    const std::string schema = DeliveredSchemaSql();
    for (const bool toTeam : {true, false}) {
        SCOPED_TRACE(toTeam);
        const std::string source = WithIdPastTheBound(store(toTeam ? "far-team.db" : "far-file.db"));
        const std::string target = toTeam ? database() : folder->file("far-copy.db");
        const CopyStoreResult copied = CopyStore(source, target, schema);
        ASSERT_EQ(copied.status, CopyStoreStatus::Copied) << PlainText(copied.error);
        ASSERT_EQ(copied.renumbered, (std::vector<std::pair<std::int64_t, std::int64_t>>{{kPastBound, 6}}));
        EXPECT_EQ(copied.nextNoteId, 7);
        std::string error;
        std::unique_ptr<Store> copy = OpenStoreAt(target, error);
        ASSERT_TRUE(copy) << error;
        QueryRows rows;
        ASSERT_EQ(CollectRows(*copy,
                              "SELECT (SELECT count(*) FROM file_info WHERE id = 6) + (SELECT count(*) FROM item_info"
                              " WHERE id = 6) + (SELECT count(*) FROM file_log WHERE id = 6)",
                              {}, rows, &error),
                  kStoreOk)
            << error;
        EXPECT_EQ(rows.values, std::vector<std::string>{"3"});
        const SaveItemResult next = AddItem(*copy, "/next", TextItem("备注", "x"), "2024-05-06 07:08:09");
        ASSERT_TRUE(next.done()) << PlainText(next.error);
        EXPECT_EQ(next.noteId, 7);
    }

    const std::string full = store("full.db");
    Exec(full, "INSERT INTO sqlite_sequence (name, seq) VALUES ('file_note', 9223372036854775807)");
    const std::string team = database();
    const CopyStoreResult refused = CopyStore(full, team, schema);
    EXPECT_EQ(refused.status, CopyStoreStatus::Failed);
    EXPECT_NE(PlainText(refused.error).find("源库中的注释编号已用到 9223372036854775807，接近编号的上限，没有复制"),
              std::string::npos)
        << PlainText(refused.error);

    // An import's id past the bound gets a new id on the team store too.
    std::string error;
    std::unique_ptr<Store> teamStore = OpenPgStore(team, error);
    ASSERT_TRUE(teamStore) << error;
    ExchangeNoteSet set;
    set.id = std::numeric_limits<long long>::max();
    set.created = "2024-05-06 07:08:09";
    set.paths.push_back({"/imported", "2024-05-06 07:08:09", "2.0"});
    const ImportResult imported = ImportNoteSets(*teamStore, {set}, false);
    ASSERT_TRUE(imported.done()) << PlainText(imported.error);
    ASSERT_EQ(imported.added.size(), 1u);
    EXPECT_EQ(imported.added[0].noteId, 1);

    // A sequence moved to its end elsewhere: new note sets are refused, the existing ones still take saves.
    PgConnection connection = Connect(team);
    ASSERT_TRUE(connection.exec("SELECT setval('file_note_id_seq', 9223372036854775807)").ok());
    const SaveItemResult added = AddItem(*teamStore, "/new", TextItem("备注", "x"), "2024-05-06 07:08:09");
    EXPECT_FALSE(added.done());
    EXPECT_EQ(PlainText(added.error),
              "注释编号已用到 9223372036854775807，接近编号的上限，不能再添加新的注释；已有的注释仍可修改。");
    const SaveItemResult kept = AddItem(*teamStore, "/imported", TextItem("备注", "x"), "2024-05-06 07:08:09");
    EXPECT_TRUE(kept.done()) << PlainText(kept.error);
    StoreCheckReport report;
    ASSERT_TRUE(CheckStoreOf(*teamStore, report, error)) << error;
    EXPECT_FALSE(report.schema.numberingHasRoom());
    EXPECT_FALSE(report.sound());
}
