// Moving the reference store to a team's PostgreSQL database and back (velumark-cli copy-store):
// the store file to an empty database, then the database to a new store file, each leg timed, and
// the new file checked equal to the reference, table by table, row for row and byte for byte.
// The server is one of the benchmark's own (the test server's cluster, in the temporary folder),
// started at the first run and stopped at exit; the reference store is only read.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "benchstore.h"
#include "copystore.h"
#include "postgrescluster.h"

namespace {

namespace fs = std::filesystem;

// Whether two values are the same storage class and the same value (a REAL's bits, a text's or
// blob's bytes).
bool SameValue(sqlite3_stmt* a, sqlite3_stmt* b, int column) {
    const int type = sqlite3_column_type(a, column);
    if (type != sqlite3_column_type(b, column)) return false;
    switch (type) {
        case SQLITE_NULL:
            return true;
        case SQLITE_INTEGER:
            return sqlite3_column_int64(a, column) == sqlite3_column_int64(b, column);
        case SQLITE_FLOAT: {
            const double x = sqlite3_column_double(a, column);
            const double y = sqlite3_column_double(b, column);
            return std::memcmp(&x, &y, sizeof x) == 0;
        }
        default: {
            const void* x = sqlite3_column_blob(a, column);
            const void* y = sqlite3_column_blob(b, column);
            const int size = sqlite3_column_bytes(a, column);
            return size == sqlite3_column_bytes(b, column) && (size == 0 || std::memcmp(x, y, size) == 0);
        }
    }
}

// "" when every table of `copy` holds the rows of `reference` as they are, else what differs.
std::string Difference(const std::string& reference, const std::string& copy) {
    sqlite3* a = nullptr;
    sqlite3* b = nullptr;
    sqlite3_open_v2(reference.c_str(), &a, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_open_v2(copy.c_str(), &b, SQLITE_OPEN_READONLY, nullptr);
    std::string difference;
    for (const char* sql :
         {"SELECT id, state, description FROM file_note ORDER BY id",
          "SELECT rowid, id, pathname, description, dir FROM file_info ORDER BY rowid",
          "SELECT rowid, id, name, type, value, description, src FROM item_info ORDER BY rowid",
          "SELECT rowid, id, log, description FROM file_log ORDER BY rowid",
          "SELECT rowid, item_name, state FROM item_template ORDER BY rowid",
          "SELECT rowid, pathname, device, inode, size, mtime_ns, folder FROM path_identity ORDER BY rowid",
          "SELECT seq FROM sqlite_sequence WHERE name = 'file_note'"}) {
        sqlite3_stmt* x = nullptr;
        sqlite3_stmt* y = nullptr;
        if (sqlite3_prepare_v2(a, sql, -1, &x, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(b, sql, -1, &y, nullptr) != SQLITE_OK) {
            difference = std::string(sql) + ": " + sqlite3_errmsg(a) + " / " + sqlite3_errmsg(b);
        }
        for (long long row = 0; difference.empty(); ++row) {
            const int rx = sqlite3_step(x);
            const int ry = sqlite3_step(y);
            if (rx != ry) difference = std::string(sql) + ": a different number of rows";
            if (rx != SQLITE_ROW) break;
            for (int c = 0; c < sqlite3_column_count(x) && difference.empty(); ++c)
                if (!SameValue(x, y, c)) difference = std::string(sql) + ": row " + std::to_string(row) + " differs";
        }
        sqlite3_finalize(x);
        sqlite3_finalize(y);
        if (!difference.empty()) break;
    }
    sqlite3_close(a);
    sqlite3_close(b);
    return difference;
}

void BM_CopyStoreRoundTrip(benchmark::State& state) {
    const char* reference = std::getenv("VELUMARK_BENCH_DB");
    if (!reference) {
        state.SkipWithError("VELUMARK_BENCH_DB is not set (bench/run.sh sets it)");
        return;
    }
    if (!BenchPostgresServer().running() && !BenchPostgresServer().start()) {
        state.SkipWithError(("no PostgreSQL server: " + BenchPostgresServer().error()).c_str());
        return;
    }
    const std::string schema = BenchSchemaSql();
    const std::string back = std::string(reference) + ".round-trip";
    double toTeam = 0, fromTeam = 0;
    CopyStoreCounts counts;
    for (auto _ : state) {
        state.PauseTiming();
        std::string error;
        if (!BenchPostgresServer().superuserExec("DROP DATABASE IF EXISTS bench_copy", error) ||
            !BenchPostgresServer().superuserExec("CREATE DATABASE bench_copy OWNER team ENCODING 'UTF8' TEMPLATE template0",
                                    error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        fs::remove(back);
        const std::string team = BenchPostgresServer().location("bench_copy");
        state.ResumeTiming();

        const auto start = std::chrono::steady_clock::now();
        const CopyStoreResult up = CopyStore(reference, team, schema);
        const auto middle = std::chrono::steady_clock::now();
        const CopyStoreResult down = CopyStore(team, back, schema);
        const auto end = std::chrono::steady_clock::now();

        state.PauseTiming();
        if (up.status != CopyStoreStatus::Copied || down.status != CopyStoreStatus::Copied) {
            state.SkipWithError((up.error + down.error).c_str());
            break;
        }
        if (const std::string difference = Difference(reference, back); !difference.empty()) {
            state.SkipWithError(("the round trip changed the store: " + difference).c_str());
            break;
        }
        toTeam = std::chrono::duration<double>(middle - start).count();
        fromTeam = std::chrono::duration<double>(end - middle).count();
        counts = up.counts;
        state.ResumeTiming();
    }
    fs::remove(back);
    state.counters["to_team_s"] = toTeam;
    state.counters["from_team_s"] = fromTeam;
    state.counters["items"] = static_cast<double>(counts.items);
    state.counters["paths"] = static_cast<double>(counts.paths);
    BenchPostgresServer().stop();
}

}  // namespace

// One round trip is minutes of work on the reference store: once, whatever the repetitions asked.
BENCHMARK(BM_CopyStoreRoundTrip)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(1)->UseRealTime();
