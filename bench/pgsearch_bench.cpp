// Searching the reference store loaded into PostgreSQL ($VELUMARK_BENCH_PG, a location; bench/pgrun.sh
// starts a server of its own and sets it), beside the same search on the SQLite reference store as
// the program runs it (SearchSession with the text index), in the same run: the time to the first
// 200 rows and to the end on both, and their ratio.
//
// The reference store is copied into PostgreSQL the simplest way, on the first run that finds the
// database without it: every row read from the SQLite store and inserted with bound parameters,
// the pairs computed by the program, the pairs indexes made after the rows are in.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "benchstore.h"
#include "db.h"
#include "pgconnection.h"
#include "pgpairs.h"
#include "pgschema.h"
#include "pgsearch.h"
#include "query.h"
#include "searchindex.h"
#include "searchquery.h"
#include "searchrun.h"
#include "sqlitelike.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

const char* PgLocation() { return std::getenv("VELUMARK_BENCH_PG"); }

std::string RealLiteral(double v) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    return buffer;
}

bool Exec(PgConnection& pg, const std::string& sql, const std::vector<PgParam>& params = {}) {
    const PgResult result = pg.exec(sql, params);
    if (!result.ok()) std::fprintf(stderr, "%s\n", result.error().c_str());
    return result.ok();
}

// Copies one table: every row of `select` on the SQLite store, inserted `perInsert` rows at a time
// into `table (columns)` with `casts` (one per column, "" for a bytea) on the bound parameters.
// `row` turns the statement's current row into the parameters.
template <class Row>
bool CopyTable(PgConnection& pg, const char* select, const std::string& table, const std::vector<std::string>& casts,
               size_t perInsert, Row row) {
    Statement st(g_db, select);
    std::vector<PgParam> params;
    size_t rows = 0;
    auto flush = [&]() {
        if (!rows) return true;
        std::string sql = "INSERT INTO " + table + " VALUES ";
        size_t n = 1;
        for (size_t r = 0; r < rows; ++r) {
            sql += r ? ",(" : "(";
            for (size_t c = 0; c < casts.size(); ++c) sql += (c ? ",$" : "$") + std::to_string(n++) + casts[c];
            sql += ")";
        }
        const bool ok = Exec(pg, sql, params);
        params.clear();
        rows = 0;
        return ok;
    };
    if (!Exec(pg, "BEGIN")) return false;
    while (st.step() == SQLITE_ROW) {
        row(st, params);
        if (++rows == perInsert && !flush()) return false;
    }
    return flush() && Exec(pg, "COMMIT");
}

PgParam TextOrNull(Statement& st, int column) {
    return st.columnIsNull(column) ? PgParam::Null() : PgParam::Bytes(st.columnText(column));
}

PgParam NumberOrNull(Statement& st, int column) {
    if (st.columnIsNull(column)) return PgParam::Null();
    const int type = sqlite3_column_type(st.handle(), column);
    if (type == SQLITE_FLOAT) return PgParam::Text(RealLiteral(sqlite3_column_double(st.handle(), column)));
    return PgParam::Text(std::to_string(sqlite3_column_int64(st.handle(), column)));
}

// The PostgreSQL reference store, loaded when its row counts differ from the SQLite store's.
bool EnsurePgReference() {
    static const bool ready = [] {
        if (!PgLocation()) {
            std::fprintf(stderr, "VELUMARK_BENCH_PG is not set (bench/pgrun.sh sets it)\n");
            return false;
        }
        if (!OpenBenchStore()) return false;
        PgConnection pg;
        std::string error;
        if (!pg.open(PgLocation()) || !EnsurePgSchema(pg, error)) {
            std::fprintf(stderr, "%s%s\n", pg.error().c_str(), error.c_str());
            return false;
        }
        const std::string counts = "SELECT (SELECT count(*) FROM file_note), (SELECT count(*) FROM file_info),"
                                   " (SELECT count(*) FROM item_info)";
        QueryRows sqliteCounts{QUERY_ALL_COLUMNS, {}, 0};
        CollectRows(counts, sqliteCounts);
        const PgResult pgCounts = pg.exec(counts);
        if (pgCounts.ok() && sqliteCounts.values.size() == 3 && pgCounts.text(0, 0) == sqliteCounts.values[0] &&
            pgCounts.text(0, 1) == sqliteCounts.values[1] && pgCounts.text(0, 2) == sqliteCounts.values[2])
            return true;

        std::fprintf(stderr, "Loading the reference store into PostgreSQL...\n");
        const auto start = Clock::now();
        if (!Exec(pg, "TRUNCATE file_note, file_info, item_info, file_log") ||
            !Exec(pg, "DROP INDEX IF EXISTS idx_item_info_pairs") ||
            !Exec(pg, "DROP INDEX IF EXISTS idx_item_info_pairs_missing"))
            return false;
        bool ok = CopyTable(pg, "SELECT id, state, description FROM file_note", "file_note (id, state, description)",
                            {"::bigint", "::bigint", ""}, 1000, [](Statement& st, std::vector<PgParam>& p) {
                                p.push_back(NumberOrNull(st, 0));
                                p.push_back(NumberOrNull(st, 1));
                                p.push_back(TextOrNull(st, 2));
                            });
        ok = ok && CopyTable(pg, "SELECT id, pathname, description, dir FROM file_info ORDER BY rowid",
                             "file_info (id, pathname, description, dir)", {"::bigint", "", "", "::float8"}, 1000,
                             [](Statement& st, std::vector<PgParam>& p) {
                                 p.push_back(NumberOrNull(st, 0));
                                 p.push_back(TextOrNull(st, 1));
                                 p.push_back(TextOrNull(st, 2));
                                 p.push_back(NumberOrNull(st, 3));
                             });
        ok = ok && CopyTable(
                       pg, "SELECT id, name, type, value, description, src FROM item_info ORDER BY rowid",
                       "item_info (id, name, type, value_kind, value_integer, value_real, value_bytes, description, src,"
                       " pairs)",
                       {"::bigint", "", "", "", "::bigint", "::float8", "", "", "", "::bigint[]"}, 200,
                       [](Statement& st, std::vector<PgParam>& p) {
                           sqlite3_stmt* h = st.handle();
                           const int type = sqlite3_column_type(h, 3);
                           const std::string itemType = st.columnText(2);
                           std::string likeText;
                           p.push_back(NumberOrNull(st, 0));
                           p.push_back(TextOrNull(st, 1));
                           p.push_back(TextOrNull(st, 2));
                           if (type == SQLITE_INTEGER) {
                               likeText = std::to_string(sqlite3_column_int64(h, 3));
                               p.insert(p.end(), {PgParam::Text("integer"), PgParam::Text(likeText), PgParam::Null(),
                                                  PgParam::Null()});
                           } else if (type == SQLITE_FLOAT) {
                               likeText = SqliteRealText(sqlite3_column_double(h, 3));
                               p.insert(p.end(), {PgParam::Text("real"), PgParam::Null(),
                                                  PgParam::Text(RealLiteral(sqlite3_column_double(h, 3))),
                                                  PgParam::Null()});
                           } else if (type == SQLITE_NULL) {
                               p.insert(p.end(), {PgParam::Text("null"), PgParam::Null(), PgParam::Null(), PgParam::Null()});
                           } else {
                               const auto* data = static_cast<const char*>(type == SQLITE_BLOB ? sqlite3_column_blob(h, 3)
                                                                                               : sqlite3_column_text(h, 3));
                               likeText.assign(data ? data : "", static_cast<size_t>(sqlite3_column_bytes(h, 3)));
                               p.insert(p.end(), {PgParam::Text(type == SQLITE_BLOB ? "blob" : "text"), PgParam::Null(),
                                                  PgParam::Null(), PgParam::Bytes(likeText)});
                           }
                           p.push_back(TextOrNull(st, 4));
                           p.push_back(TextOrNull(st, 5));
                           p.push_back(PgParam::Text(PgPairsLiteral(itemType, type == SQLITE_NULL, likeText)));
                       });
        ok = ok && Exec(pg, "CREATE INDEX idx_item_info_pairs ON item_info USING gin (pairs)") &&
             Exec(pg, "CREATE INDEX idx_item_info_pairs_missing ON item_info (rowid) WHERE pairs IS NULL") &&
             Exec(pg, "VACUUM ANALYZE file_note, file_info, item_info");
        std::fprintf(stderr, "Loaded in %.0f s\n", Seconds(start));
        return ok;
    }();
    return ready;
}

// The SQLite reference store with its text index complete, built when missing.
bool EnsureSqliteIndex() {
    if (!OpenBenchStore()) return false;
    if (SearchIndexReady(g_db)) return true;
    SearchIndexBuilder builder;
    builder.Start(std::getenv("VELUMARK_BENCH_DB"));
    builder.Wait();
    return SearchIndexReady(g_db);
}

// One search, `iterations` times on each engine; first200_ms is when the first batch was handed on,
// the median of the runs: a few milliseconds, which a scheduling hiccup of this machine doubles in
// one run out of five.
struct Timing {
    double seconds = 0;
    std::vector<double> first;
    size_t rows = 0;
    double medianFirst() {
        if (first.empty()) return 0;
        std::sort(first.begin(), first.end());
        const size_t n = first.size();
        return n % 2 ? first[n / 2] : (first[n / 2 - 1] + first[n / 2]) / 2;
    }
};

template <class Session>
bool Time(Session& session, const SearchStatement& statement, int expectedOutcome, Timing& t, std::string& error) {
    const auto start = Clock::now();
    double first = -1;
    size_t found = 0;
    // The rows are kept, as the page's list keeps them, and freed after the timing.
    std::vector<std::vector<std::string>> kept;
    const int rc = session.Run(statement, [&](std::vector<std::string>&& values) {
        found += values.size() / 4;
        if (first < 0) first = Seconds(start);
        kept.push_back(std::move(values));
    }, &error);
    if (rc != expectedOutcome) return false;
    t.seconds += Seconds(start);
    t.first.push_back(first < 0 ? Seconds(start) : first);
    t.rows = found;
    return true;
}

void RunPgSearch(benchmark::State& state, SearchFields fields) {
    if (!EnsurePgReference()) return state.SkipWithError("no PostgreSQL reference store");
    if (!EnsureSqliteIndex()) return state.SkipWithError("no SQLite reference store");
    const SearchStatement statement = BuildSearchStatement(fields);
    PgSearchSession pg;
    SearchSession sqlite;
    std::string error;
    if (!pg.Open(PgLocation(), error) || !sqlite.Open(std::getenv("VELUMARK_BENCH_DB"), error))
        return state.SkipWithError(error.c_str());
    // Each engine searches in turn, and its first search after the other engine's is timed; then
    // it searches again at once, and that search's first rows are timed as "again". The first is
    // the search of someone who did something else before; on this test machine it pays for the
    // server's cold caches and pages (a separate process idle while the other engine ran), a
    // few milliseconds, which a search right after its own does not.
    Timing onPg, onSqlite, pgAgain, sqliteAgain;
    // Each session's first search (connections, caches) is not timed.
    Timing warm;
    if (!Time(pg, statement, kSearchDone, warm, error) || !Time(sqlite, statement, SQLITE_OK, warm, error))
        return state.SkipWithError(error.c_str());
    for (auto _ : state) {
        if (!Time(pg, statement, kSearchDone, onPg, error)) return state.SkipWithError(error.c_str());
        state.PauseTiming();
        if (!Time(pg, statement, kSearchDone, pgAgain, error) || !Time(sqlite, statement, SQLITE_OK, onSqlite, error) ||
            !Time(sqlite, statement, SQLITE_OK, sqliteAgain, error))
            return state.SkipWithError(error.c_str());
        state.ResumeTiming();
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["rows"] = static_cast<double>(onPg.rows);
    state.counters["sqlite_rows"] = static_cast<double>(onSqlite.rows);
    const double pgFirst = onPg.medianFirst(), sqliteFirst = onSqlite.medianFirst();
    const double pgFirstAgain = pgAgain.medianFirst(), sqliteFirstAgain = sqliteAgain.medianFirst();
    state.counters["first200_ms"] = pgFirst * 1000;
    state.counters["sqlite_first200_ms"] = sqliteFirst * 1000;
    state.counters["sqlite_ms"] = onSqlite.seconds / n * 1000;
    state.counters["x_sqlite"] = onPg.seconds / onSqlite.seconds;
    state.counters["first200_x_sqlite"] = pgFirst / sqliteFirst;
    state.counters["again_first200_ms"] = pgFirstAgain * 1000;
    state.counters["again_sqlite_first200_ms"] = sqliteFirstAgain * 1000;
    state.counters["again_first200_x_sqlite"] = pgFirstAgain / sqliteFirstAgain;
}

SearchFields Content(const char* text) {
    SearchFields f;
    f.content = text;
    return f;
}

void RegisterPgSearches() {
    SearchFields names;
    names.names = "作者,Status";
    SearchFields withPicture;
    withPicture.picture = PictureChoice::With;
    SearchFields withoutPicture;
    withoutPicture.picture = PictureChoice::Without;
    SearchFields time;
    time.year = "2015";
    time.month = "3";
    SearchFields path;
    path.path = "合同";
    SearchFields contentAndName = Content("budget");
    contentAndName.names = "Status";
    // The same searches as the SQLite benchmarks: two common words, a rare one (19 items), and
    // every other kind of search.
    const std::pair<const char*, SearchFields> searches[] = {
        {"content 项目", Content("项目")},
        {"content budget", Content("budget")},
        {"content 北京上海广州 (rare)", Content("北京上海广州")},
        {"names 作者,Status", names},
        {"picture 是", withPicture},
        {"picture 否", withoutPicture},
        {"time 2015-03", time},
        {"path 合同", path},
        {"content budget + name Status", contentAndName},
        {"content e (one character: no pairs)", Content("e")},
        {"content 项_ (no two-character run)", Content("项_")},
        {"content Q1%Q2 (two runs)", Content("Q1%Q2")},
    };
    for (const auto& [name, fields] : searches)
        benchmark::RegisterBenchmark((std::string("pgsearch/") + name).c_str(), RunPgSearch, fields)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(9)
            ->UseRealTime();
}

const int registered = (RegisterPgSearches(), 0);

}  // namespace
