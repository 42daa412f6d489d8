#include "pgsearch.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <mutex>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "pgconnection.h"
#include "pgpairs.h"
#include "pgschema.h"
#include "postgresserver.h"
#include "query.h"
#include "searchquery.h"
#include "searchrun.h"
#include "sqlitelike.h"
#include "tempfolder.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

// An item's value with its storage class.
struct Value {
    enum class Kind { Null, Integer, Real, Text, Blob } kind = Kind::Null;
    long long integer = 0;
    double real = 0;
    std::string bytes;

    // The text LIKE reads of it.
    std::string likeText() const {
        if (kind == Kind::Integer) return std::to_string(integer);
        if (kind == Kind::Real) return SqliteRealText(real);
        return bytes;
    }
};

using Text = std::optional<std::string>;

std::string RealLiteral(double v) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    return buffer;
}

PgParam Bytes(const Text& t) { return t ? PgParam::Bytes(*t) : PgParam::Null(); }

void BindText(sqlite3_stmt* st, int index, const Text& t) {
    if (t)
        sqlite3_bind_text(st, index, t->data(), static_cast<int>(t->size()), SQLITE_TRANSIENT);
    else
        sqlite3_bind_null(st, index);
}

// The same rows in a SQLite store file made from the delivered schema and in a PostgreSQL store,
// each written with raw SQL (numbers, blobs and NULL values in item_info.value, as other tools
// leave them).
class TwinStores {
  public:
    TwinStores(const std::string& sqliteFile, PgConnection& pg) : pg_(pg) {
        EXPECT_EQ(sqlite3_open_v2(sqliteFile.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        exec("BEGIN");
        EXPECT_TRUE(pg_.exec("BEGIN").ok());
    }
    ~TwinStores() { sqlite3_close(db_); }
    sqlite3* db() const { return db_; }

    void commit() {
        exec("COMMIT");
        const PgResult done = pg_.exec("COMMIT");
        EXPECT_TRUE(done.ok()) << done.error();
    }

    void note(long long id, const Text& description) {
        run("INSERT INTO file_note (id, state, description) VALUES (?1, 0, ?2)", [&](sqlite3_stmt* st) {
            sqlite3_bind_int64(st, 1, id);
            BindText(st, 2, description);
        });
        pgRun("INSERT INTO file_note (id, state, description) VALUES ($1::bigint, 0, $2)",
              {PgParam::Text(std::to_string(id)), Bytes(description)});
    }

    void path(std::optional<long long> id, const Text& pathname, const Text& description, std::optional<double> dir) {
        run("INSERT INTO file_info VALUES (?1, ?2, ?3, ?4)", [&](sqlite3_stmt* st) {
            if (id) sqlite3_bind_int64(st, 1, *id);
            BindText(st, 2, pathname);
            BindText(st, 3, description);
            if (dir) sqlite3_bind_double(st, 4, *dir);
        });
        pgRun("INSERT INTO file_info (id, pathname, description, dir) VALUES ($1::bigint, $2, $3, $4::float8)",
              {id ? PgParam::Text(std::to_string(*id)) : PgParam::Null(), Bytes(pathname), Bytes(description),
               dir ? PgParam::Text(RealLiteral(*dir)) : PgParam::Null()});
    }

    // `pairs`: the pairs column as the program computes it, or NULL (not computed).
    void item(std::optional<long long> id, const Text& name, const Text& type, const Value& value, bool pairs = true) {
        using K = Value::Kind;
        run("INSERT INTO item_info VALUES (?1, ?2, ?3, ?4, NULL, NULL)", [&](sqlite3_stmt* st) {
            if (id) sqlite3_bind_int64(st, 1, *id);
            BindText(st, 2, name);
            BindText(st, 3, type);
            if (value.kind == K::Integer) sqlite3_bind_int64(st, 4, value.integer);
            if (value.kind == K::Real) sqlite3_bind_double(st, 4, value.real);
            if (value.kind == K::Text) BindText(st, 4, value.bytes);
            if (value.kind == K::Blob)
                sqlite3_bind_blob(st, 4, value.bytes.data(), static_cast<int>(value.bytes.size()), SQLITE_TRANSIENT);
        });
        static const char* const kinds[] = {"null", "integer", "real", "text", "blob"};
        pgRun("INSERT INTO item_info (id, name, type, value_kind, value_integer, value_real, value_bytes, pairs)"
              " VALUES ($1::bigint, $2, $3, $4, $5::bigint, $6::float8, $7, $8::bigint[])",
              {id ? PgParam::Text(std::to_string(*id)) : PgParam::Null(), Bytes(name), Bytes(type),
               PgParam::Text(kinds[static_cast<int>(value.kind)]),
               value.kind == K::Integer ? PgParam::Text(std::to_string(value.integer)) : PgParam::Null(),
               value.kind == K::Real ? PgParam::Text(RealLiteral(value.real)) : PgParam::Null(),
               value.kind == K::Text || value.kind == K::Blob ? PgParam::Bytes(value.bytes) : PgParam::Null(),
               pairs ? PgParam::Text(PgPairsLiteral(type.value_or(""), value.kind == K::Null, value.likeText()))
                     : PgParam::Null()});
    }

    // The same rows written by a statement of each engine's own.
    void both(const std::string& sqliteSql, const std::string& pgSql) {
        exec(sqliteSql.c_str());
        pgRun(pgSql.c_str(), {});
    }

  private:
    void exec(const char* sql) { EXPECT_EQ(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; }
    template <class Bind>
    void run(const char* sql, Bind bind) {
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db_, sql, -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
        bind(st);
        EXPECT_EQ(sqlite3_step(st), SQLITE_DONE) << sqlite3_errmsg(db_);
        sqlite3_finalize(st);
    }
    void pgRun(const char* sql, const std::vector<PgParam>& params) {
        const PgResult done = pg_.exec(sql, params);
        EXPECT_TRUE(done.ok()) << done.error();
    }

    sqlite3* db_ = nullptr;
    PgConnection& pg_;
};

Rows Grouped(const std::vector<std::string>& values) {
    Rows rows;
    for (size_t k = 0; k + 3 < values.size(); k += 4) rows.push_back({values[k], values[k + 1], values[k + 2], values[k + 3]});
    std::sort(rows.begin(), rows.end());
    return rows;
}

// A text with its bytes that are not printable ASCII written as \xNN, for failure messages.
std::string Shown(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
            out += buffer;
        }
    }
    return out;
}

std::string Shown(const SearchFields& f) {
    const char* pictures[] = {"any", "with", "without"};
    return "content=\"" + Shown(f.content) + "\" names=\"" + Shown(f.names) + "\" path=\"" + Shown(f.path) +
           "\" time=\"" + Shown(f.year) + "|" + Shown(f.month) + "|" + Shown(f.day) + "|" + Shown(f.hour) +
           "\" picture=" + pictures[static_cast<int>(f.picture)];
}

SearchFields Content(std::string text) {
    SearchFields f;
    f.content = std::move(text);
    return f;
}

// Each test gets a PostgreSQL database of its own with the schema, and a SQLite store file.
class PgSearchTest : public PostgresTest {
  protected:
    void SetUp() override {
        PostgresTest::SetUp();
        location_ = FreshDatabase("search");
        std::string error;
        ASSERT_TRUE(pg_.open(location())) << pg_.error();
        ASSERT_TRUE(EnsurePgSchema(pg_, error)) << error;
        folder_ = std::make_unique<TempProgramFolder>();
        folder_->writeDeliveredStore("search.db");
        twins_ = std::make_unique<TwinStores>(folder_->file("search.db"), pg_);
    }

    const std::string& location() const { return location_; }

    // The rows of the plain statement on the SQLite store; nullopt when it failed.
    std::optional<Rows> sqliteRows(const SearchStatement& s) {
        QueryRows rows{QUERY_ALL_COLUMNS, {}, 0};
        if (RunSearchStatement(twins_->db(), s, rows) != SQLITE_OK) return std::nullopt;
        return Grouped(rows.values);
    }

    // The rows of a PostgreSQL search; nullopt when it failed.
    std::optional<Rows> pgRows(PgSearchSession& session, const SearchStatement& s) {
        std::vector<std::string> values;
        std::string error;
        const int outcome = session.Run(s, [&](std::vector<std::string>&& v) {
            values.insert(values.end(), v.begin(), v.end());
        }, &error);
        EXPECT_NE(outcome, kSearchStopped);
        if (outcome != kSearchDone) return std::nullopt;
        return Grouped(values);
    }

    std::string location_;
    PgConnection pg_;
    std::unique_ptr<TempProgramFolder> folder_;
    std::unique_ptr<TwinStores> twins_;
};

// Texts data and patterns are made of: ASCII in both cases, LIKE's wildcards and SQL's quotes,
// the backslash (PostgreSQL's default LIKE escape), bytes that are not UTF-8, zero bytes, number
// texts, Chinese words of two characters and of one.
const std::vector<std::string> kPieces = {
    "ab", "AB", "Ab", "x", "X", "_", "%", "\\", "'", "\"", "a_b", "a%b", "a\\b", " ", "-", ":",
    "\xFF", "\xFE\xFF", "\xC3", "\x80", "\xC3\xA9", "\xC3\x89", "é", "项目", "项", "目", "合同", "同", "北京",
    std::string("a\0b", 3), std::string("\0", 1), std::string("项\0目", 7), "1.5", "2.0", "12", "-7", "e+20",
    "2015", "03"};

// Item names, the two types besides the picture, and the creation times of note sets.
const std::vector<Text> kNames = {"备注", "作者", "Status", "status", "STATUS", "a_b", "项目", "", std::nullopt,
                                  std::string("St\0atus", 7), "\xFF" "Owner", "Owner"};
const std::vector<Text> kTypes = {"文本", "文本", "文本", "是或否", std::nullopt, std::string("图片\0", 7)};
const std::vector<Text> kTimes = {"2015-03-07 09:05:00", "2015-12-31 23:59:59", "2008-01-01 00:00:00",
                                  "3000-10-17 10:00:00", "2015-3-7 9:05:00", "", std::nullopt, "项目-ab-x y:z"};

class Generator {
  public:
    explicit Generator(unsigned seed) : rng_(seed) {}
    size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
    bool chance(int percent) { return static_cast<int>(below(100)) < percent; }
    template <class T>
    const T& pick(const std::vector<T>& v) { return v[below(v.size())]; }

    std::string pieces(size_t most) {
        std::string out;
        for (size_t n = 1 + below(most); n; --n) out += pick(kPieces);
        return out;
    }

    Value value() {
        Value v;
        const size_t kind = below(10);
        if (kind == 0) return v;
        if (kind == 1) {
            v.kind = Value::Kind::Integer;
            v.integer = std::vector<long long>{0, 12, -7, 150, 2015, 1234567890123}[below(6)];
        } else if (kind == 2) {
            v.kind = Value::Kind::Real;
            v.real = std::vector<double>{1.5, 2.0, -3.25, 1e20, 0.1, 12.0, 123456789.125, 1e15, 2.5e-7}[below(9)];
        } else if (kind == 3) {
            v.kind = Value::Kind::Blob;
            v.bytes = pieces(3);
        } else {
            v.kind = Value::Kind::Text;
            v.bytes = chance(5) ? "" : pieces(4);
        }
        return v;
    }

  private:
    std::mt19937 rng_;
};

// The same store and the same searches on both engines give the same rows: content, names, path,
// creation time and picture choice, alone and together, over values of every storage class and
// awkward bytes, with items whose pairs were never computed among them.
TEST_F(PgSearchTest, findsTheRowsTheSqliteStatementFinds) {
    Generator g(20260611);
    constexpr long long kNotes = 60;
    for (long long id = 1; id <= kNotes; ++id) {
        twins_->note(id, g.pick(kTimes));
        for (size_t paths = 1 + g.below(2); paths; --paths) {
            const Text pathname = g.chance(5) ? Text() : Text("/home/" + g.pieces(2) + "/" + std::to_string(id));
            const Text description = g.chance(30) ? Text() : Text(g.pick(kTimes).value_or("x"));
            const std::optional<double> dir =
                g.chance(10) ? std::nullopt : std::optional<double>(std::vector<double>{1.0, 2.0, 0.0, 1.5}[g.below(4)]);
            twins_->path(id, pathname, description, dir);
            // A row recorded twice is listed once; an empty description and a NULL one are two rows.
            if (g.chance(15)) twins_->path(id, pathname, description, dir);
            if (g.chance(10) && pathname) twins_->path(id, pathname, description ? Text() : Text(""), dir);
        }
    }
    // Paths without a note set, items without a path or without a note id, a note set whose only
    // item has no name and one without items.
    twins_->path(99, "/home/ab/orphan", "2015-03-07 09:05:00", 2.0);
    for (long long id : {kNotes + 1, kNotes + 2}) {
        twins_->note(id, "2015-03-07 09:05:00");
        twins_->path(id, "/home/ab/" + std::to_string(id), "", 1.0);
    }
    twins_->item(kNotes + 1, std::nullopt, "图片", {Value::Kind::Blob, 0, 0, "ab"});
    for (int k = 0; k < 420; ++k) {
        const long long id = k < 400 ? 1 + static_cast<long long>(g.below(kNotes)) : (k % 2 ? 98 : 0);
        const bool picture = g.chance(10);
        Value value = g.value();
        if (picture && g.chance(70)) value = {Value::Kind::Blob, 0, 0, "\x89PNG" + g.pieces(3)};
        twins_->item(k >= 410 ? std::nullopt : std::optional<long long>(id), g.pick(kNames),
                     picture ? Text("图片") : g.pick(kTypes), value, !g.chance(12));
    }
    // Many note sets alike, whose pairs were never computed: searches that find thousands of note
    // sets read their paths in one pass.
    const std::string bulk = "2500";
    for (const auto& [table, sqliteValues, pgValues] : std::vector<std::array<std::string, 3>>{
             {"file_note (id, state, description)", "1000 + k, 0, '2015-03-07 09:05:00'",
              "1000 + k, 0, convert_to('2015-03-07 09:05:00', 'UTF8')"},
             {"file_info (id, pathname, description, dir)", "1000 + k, '/bulk/' || k, CASE WHEN k % 3 THEN '' END, 2.0",
              "1000 + k, convert_to('/bulk/' || k, 'UTF8'), CASE WHEN k % 3 <> 0 THEN ''::bytea END, 2.0"},
             // A path recorded twice, and one whose description is empty beside one without.
             {"file_info (id, pathname, description, dir)", "1000 + k, '/bulk/' || k, CASE WHEN k % 3 THEN '' END, 2.0",
              "1000 + k, convert_to('/bulk/' || k, 'UTF8'), CASE WHEN k % 3 <> 0 THEN ''::bytea END, 2.0"},
             {"file_info (id, pathname, description, dir)", "1000 + k, '/bulk/' || k, CASE WHEN k % 5 = 0 THEN '' END, 2.0",
              "1000 + k, convert_to('/bulk/' || k, 'UTF8'), CASE WHEN k % 5 = 0 THEN ''::bytea END, 2.0"},
             {"item_info (id, name, type, value)", "1000 + k, '备注', CASE WHEN k % 4 THEN '文本' ELSE '图片' END, 'bulk Ab ' || k",
              "1000 + k, convert_to('备注', 'UTF8'), convert_to(CASE WHEN k % 4 <> 0 THEN '文本' ELSE '图片' END, 'UTF8'),"
              " 'text', convert_to('bulk Ab ' || k, 'UTF8')"}}) {
        const std::string pgColumns = table.rfind("item_info", 0) == 0
                                          ? "item_info (id, name, type, value_kind, value_bytes)"
                                          : table;
        twins_->both("WITH RECURSIVE g(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM g WHERE k < " + bulk + ") INSERT INTO " +
                         table + " SELECT " + sqliteValues + " FROM g",
                     "INSERT INTO " + pgColumns + " SELECT " + pgValues + " FROM generate_series(1, " + bulk + ") AS k");
    }
    twins_->commit();

    std::vector<SearchFields> searches;
    // Cases written out: numbers as LIKE reads them, a zero byte ending the pattern, wildcards,
    // one Chinese character and two, a broken byte.
    for (const char* content : {"1.5", "2.0", "e+20", "12", "0.1", "1e", "3456789012", "-3.2", "ab", "aB", "a_b",
                                "a\\b", "'", "\"", "_", "%", "项", "项目", "目合", "\xFF", "\xC3", "é", "É", "Ab%x", "bulk", "ulk ab 1"})
        searches.push_back(Content(content));
    searches.push_back(Content(std::string("a\0zz", 4)));
    searches.push_back(Content(std::string("项\0", 4)));
    for (const char* names : {"Status", "status,作者", "，", ",Owner", "a_b", "项", "Own"}) {
        SearchFields f;
        f.names = names;
        searches.push_back(f);
    }
    for (PictureChoice picture : {PictureChoice::With, PictureChoice::Without}) {
        SearchFields f;
        f.picture = picture;
        searches.push_back(f);
        f.content = "ab";
        searches.push_back(f);
    }
    // Generated ones.
    for (int k = 0; k < 500; ++k) {
        SearchFields f;
        if (g.chance(60)) {
            f.content = g.pieces(2);
            if (g.chance(20)) f.content.insert(g.below(f.content.size() + 1), g.chance(50) ? "%" : "_");
            if (g.chance(10)) f.content = "  " + f.content + " ";
        }
        if (g.chance(30)) {
            for (size_t n = 1 + g.below(3); n; --n) {
                const Text& name = g.pick(kNames);
                f.names += name ? name->substr(0, 1 + g.below(name->size() + 1)) : "";
                if (n > 1) f.names += g.chance(50) ? "," : "，";
            }
        }
        if (g.chance(25)) f.path = g.pick(kPieces);
        if (g.chance(15)) f.year = g.pick(std::vector<std::string>{"2015", "2008", "3000", "20", "0", " "});
        if (g.chance(15)) f.month = g.pick(std::vector<std::string>{"3", "03", "12", "1", " "});
        if (g.chance(10)) f.day = g.pick(std::vector<std::string>{"7", "07", "31"});
        if (g.chance(10)) f.hour = g.pick(std::vector<std::string>{"9", "09", "0", "23"});
        if (g.chance(30)) f.picture = g.chance(50) ? PictureChoice::With : PictureChoice::Without;
        searches.push_back(f);
    }

    PgSearchSession session;
    std::string error;
    ASSERT_TRUE(session.Open(location(), error)) << error;
    bool anyFound = false;
    for (const SearchFields& f : searches) {
        const SearchStatement s = BuildSearchStatement(f);
        if (s.kind != SearchStatement::Kind::Query) continue;
        const std::optional<Rows> expected = sqliteRows(s);
        ASSERT_TRUE(expected) << Shown(f);
        EXPECT_EQ(pgRows(session, s), expected) << Shown(f);
        anyFound = anyFound || !expected->empty();
    }
    EXPECT_TRUE(anyFound);

    // A pattern longer than SQLite's LIKE takes fails on both.
    const SearchStatement tooLong = BuildSearchStatement(Content(std::string(50001, 'a')));
    EXPECT_FALSE(sqliteRows(tooLong));
    EXPECT_FALSE(pgRows(session, tooLong));
}

// The server narrows by the pairs column: an item whose pairs are not computed is read all the
// same, while one whose pairs lack the pattern's is never a candidate (so the narrowing is real);
// a pattern without two-character runs reads every item.
TEST_F(PgSearchTest, itemsWithoutPairsAreReadAndThePairsNarrow) {
    // Many items recorded first: a search reads the first items in recorded order in full before
    // it narrows.
    ASSERT_TRUE(pg_.exec("INSERT INTO item_info (id, name, type, value_kind, value_bytes, pairs)"
                         " SELECT 3, convert_to('备注', 'UTF8'), convert_to('文本', 'UTF8'), 'text', 'filler', '{}'"
                         " FROM generate_series(1, 5000)")
                    .ok());
    twins_->note(1, "2015-03-07 09:05:00");
    twins_->path(1, "/notes/uncomputed", "", 2.0);
    twins_->item(1, "备注", "文本", {Value::Kind::Text, 0, 0, "a needle here"}, false);
    twins_->note(2, "2015-03-07 09:05:00");
    twins_->path(2, "/notes/computed", "", 2.0);
    twins_->item(2, "备注", "文本", {Value::Kind::Text, 0, 0, "a needle there"});
    twins_->commit();
    // Pairs that do not hold the value's: the search must not read the item.
    ASSERT_TRUE(pg_.exec("UPDATE item_info SET pairs = '{}' WHERE id = 2").ok());

    PgSearchSession session;
    std::string error;
    ASSERT_TRUE(session.Open(location(), error)) << error;
    const struct {
        const char* content;
        std::vector<std::string> paths;
    } cases[] = {
        {"needle", {"/notes/uncomputed"}},
        {"n%e%d", {"/notes/computed", "/notes/uncomputed"}},
    };
    for (const auto& c : cases) {
        const std::optional<Rows> rows = pgRows(session, BuildSearchStatement(Content(c.content)));
        ASSERT_TRUE(rows) << c.content;
        std::vector<std::string> paths;
        for (const auto& row : *rows) paths.push_back(row[1]);
        std::sort(paths.begin(), paths.end());
        std::sort(paths.begin(), paths.end());
        EXPECT_EQ(paths, c.paths) << c.content;
    }
}

// A store of many note sets, every one of whose items holds "common".
void AddManyNotes(PgConnection& pg, int notes) {
    const std::string n = std::to_string(notes);
    for (const std::string& sql : {
             "INSERT INTO file_note (id, state, description) SELECT g, 0, convert_to('2015-03-07 09:05:00', 'UTF8')"
             " FROM generate_series(1, " + n + ") AS g",
             "INSERT INTO file_info (id, pathname, description, dir) SELECT g, convert_to('/data/' || g, 'UTF8'),"
             " NULL, 2 FROM generate_series(1, " + n + ") AS g",
             "INSERT INTO item_info (id, name, type, value_kind, value_bytes) SELECT g % " + n + " + 1,"
             " convert_to('备注', 'UTF8'), convert_to('文本', 'UTF8'), 'text', convert_to('common text ' || g, 'UTF8')"
             " FROM generate_series(1, " + std::to_string(notes * 3) + ") AS g"}) {
        const PgResult done = pg.exec(sql);
        ASSERT_TRUE(done.ok()) << done.error();
    }
}

// The first rows reach the sink while the search goes on: a sink that stops the search at its
// first call from another thread ends it with part of the rows, and an unstopped search hands
// the rest on in later calls.
TEST_F(PgSearchTest, handsOnTheFirstRowsBeforeTheSearchEnds) {
    twins_->commit();
    constexpr int kNotes = 6000;
    AddManyNotes(pg_, kNotes);
    PgSearchSession session;
    std::string error;
    ASSERT_TRUE(session.Open(location(), error)) << error;
    const SearchStatement common = BuildSearchStatement(Content("common"));

    std::mutex mutex;
    std::condition_variable changed;
    bool firstCall = false, stopped = false;
    size_t stoppedRows = 0;
    std::thread stopper([&] {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return firstCall; });
        session.Stop();
        stopped = true;
        changed.notify_all();
    });
    const int outcome = session.Run(common, [&](std::vector<std::string>&& values) {
        stoppedRows += values.size() / 4;
        std::unique_lock<std::mutex> lock(mutex);
        firstCall = true;
        changed.notify_all();
        changed.wait(lock, [&] { return stopped; });
    }, &error, 50);
    stopper.join();
    EXPECT_EQ(outcome, kSearchStopped) << error;
    EXPECT_GT(stoppedRows, 0u);
    EXPECT_LT(stoppedRows, static_cast<size_t>(kNotes));

    std::vector<size_t> calls;
    EXPECT_EQ(session.Run(common, [&](std::vector<std::string>&& values) { calls.push_back(values.size() / 4); },
                          &error, 50),
              kSearchDone)
        << error;
    ASSERT_GT(calls.size(), 1u);
    EXPECT_LE(calls.front(), 50u);
    size_t all = 0;
    for (size_t c : calls) all += c;
    EXPECT_EQ(all, static_cast<size_t>(kNotes));
}

// A search session whose connection the server ended fails at most one search with a message,
// then searches on a new connection, with the statements it keeps made again there.
TEST_F(PgSearchTest, aSessionWhoseConnectionWasEndedSearchesAgainOnANewOne) {
    twins_->commit();
    AddManyNotes(pg_, 400);
    PgSearchSession session;
    std::string error;
    ASSERT_TRUE(session.Open(location(), error)) << error;
    const SearchStatement common = BuildSearchStatement(Content("common"));
    const std::optional<Rows> before = pgRows(session, common);
    ASSERT_TRUE(before.has_value());
    ASSERT_EQ(before->size(), 400u);

    const std::string mine = pg_.exec("SELECT pg_backend_pid()").text(0, 0);
    ASSERT_TRUE(server().superuserExec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" +
                                           pg_.exec("SELECT current_database()").text(0, 0) + "' AND pid <> " + mine,
                                       error))
        << error;
    const int outcome = session.Run(common, [](std::vector<std::string>&&) {}, &error);
    if (outcome != kSearchDone) {
        EXPECT_EQ(outcome, kSearchFailed);
        EXPECT_FALSE(error.empty());
    }
    EXPECT_EQ(pgRows(session, common), before);
}

// Stop() from another thread cancels the statement the server is running (here one waiting for
// a lock another client holds), and the next Run finds every row; a Stop() after the ticket was
// read stops the Run it was read for before it starts.
TEST_F(PgSearchTest, stopCancelsTheRunningStatementAndTheNextRunWorks) {
    twins_->commit();
    constexpr int kNotes = 300;
    AddManyNotes(pg_, kNotes);
    PgSearchSession session;
    std::string error;
    ASSERT_TRUE(session.Open(location(), error)) << error;
    const SearchStatement common = BuildSearchStatement(Content("common"));
    size_t rows = 0;
    const auto count = [&](std::vector<std::string>&& values) { rows += values.size() / 4; };

    PgConnection locker;
    ASSERT_TRUE(locker.open(location())) << locker.error();
    ASSERT_TRUE(locker.exec("BEGIN").ok());
    ASSERT_TRUE(locker.exec("LOCK TABLE item_info IN ACCESS EXCLUSIVE MODE").ok());
    int outcome = -1;
    std::thread search([&] { outcome = session.Run(common, count, &error); });
    // Waits until the search's statement waits for the lock.
    for (;;) {
        const PgResult waiting = pg_.exec(
            "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND wait_event_type = 'Lock'");
        ASSERT_TRUE(waiting.ok()) << waiting.error();
        if (waiting.text(0, 0) != "0") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    session.Stop();
    search.join();
    EXPECT_EQ(outcome, kSearchStopped) << error;
    EXPECT_EQ(rows, 0u);
    ASSERT_TRUE(locker.exec("COMMIT").ok());

    const unsigned ticket = session.stopTicket();
    session.Stop();
    EXPECT_EQ(session.Run(common, count, &error, 200, ticket), kSearchStopped);
    EXPECT_EQ(rows, 0u);
    EXPECT_EQ(session.Run(common, count, &error, 200, session.stopTicket()), kSearchDone) << error;
    EXPECT_EQ(rows, static_cast<size_t>(kNotes));
}

}  // namespace
