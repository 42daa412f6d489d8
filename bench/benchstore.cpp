#include "benchstore.h"

#ifdef VELUMARK_BENCH_POSTGRES
#include "postgrescluster.h"
#endif

#include <sstream>

#include <fstream>

#include <cstdio>
#include <cstdlib>

#include "db.h"
#include "sqlitestore.h"
#include "query.h"

bool OpenBenchStore() {
    static const bool opened = [] {
        const char* file = std::getenv("VELUMARK_BENCH_DB");
        if (!file) {
            std::fprintf(stderr, "VELUMARK_BENCH_DB is not set (bench/run.sh sets it)\n");
            return false;
        }
        // VELUMARK_BENCH_PLAIN=1: a bare connection (SQLite's own LIKE, no memory mapping, no
        // upgrade), for the figures before.
        if (const char* plain = std::getenv("VELUMARK_BENCH_PLAIN"); plain && *plain == '1')
            return sqlite3_open_v2(file, &g_db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
        std::string error;
        if (!OpenStoreFile(file, error)) {
            std::fprintf(stderr, "%s: %s\n", file, error.c_str());
            return false;
        }
        UpgradeSchema();
        return true;
    }();
    return opened;
}

const std::vector<std::string>& SamplePaths() {
    static const std::vector<std::string> paths = [] {
        QueryRows rows;
        CollectRows("SELECT pathname FROM file_info WHERE rowid % 9973 = 1", rows);
        return rows.values;
    }();
    return paths;
}

const std::vector<long long>& SampleNoteIds() {
    static const std::vector<long long> ids = [] {
        std::vector<long long> out;
        for (const std::string& p : SamplePaths()) out.push_back(NoteIdOfPath(*OpenedStore(), p));
        return out;
    }();
    return ids;
}

std::string BenchSchemaSql() {
    std::ifstream in(VELUMARK_SCHEMA_FILE, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

#ifdef VELUMARK_BENCH_POSTGRES
PostgresServer& BenchPostgresServer() {
    static PostgresServer server;
    return server;
}
#endif
