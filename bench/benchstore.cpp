#include "benchstore.h"

#ifdef VELUMARK_BENCH_POSTGRES
#include "postgrescluster.h"
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <vector>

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

// One line per text item, line breaks as blanks: the text a content search looks through.
std::string ItemTextDump() {
    static const std::string file = [] {
        const char* env = std::getenv("VELUMARK_BENCH_DUMP");
        std::string name = env ? env : "item-text.dump";
        if (!std::filesystem::exists(name)) {
            std::ofstream out(name + ".partial", std::ios::binary);
            Statement st(g_db, "SELECT value FROM item_info WHERE type <> '图片'");
            while (st.step() == SQLITE_ROW) {
                std::string v = st.columnText(0);
                for (char& c : v)
                    if (c == '\n' || c == '\r') c = ' ';
                out << v << '\n';
            }
            out.close();
            std::filesystem::rename(name + ".partial", name);
        }
        return name;
    }();
    return file;
}

std::string GrepCommand(const std::string& literal) {
    return "grep -c -F -e '" + literal + "' '" + ItemTextDump() + "' | cat > /dev/null";
}

std::string RgCommand(const std::string& literal) {
    return "rg -c -F -e '" + literal + "' '" + ItemTextDump() + "' | cat > /dev/null";
}

bool HaveRg() {
    static const bool have = std::system("rg --version > /dev/null 2>&1") == 0;
    return have;
}

namespace {

// Median wall time of a shell command, in seconds, measured once per command.
double CommandSeconds(const std::string& command) {
    static std::map<std::string, double> cache;
    if (auto it = cache.find(command); it != cache.end()) return it->second;
    std::vector<double> times;
    for (int i = 0; i < 7; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) < 0) return 0;
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return cache[command] = times[times.size() / 2];
}

}  // namespace

// Median wall time of `grep -c -F literal dump | cat`, in seconds, measured once per literal. The
// pipe makes grep read the whole dump, as it does for a user who looks at its count.
double GrepSeconds(const std::string& literal) { return CommandSeconds(GrepCommand(literal)); }

double RgSeconds(const std::string& literal) { return HaveRg() ? CommandSeconds(RgCommand(literal)) : 0; }
