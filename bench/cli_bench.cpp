// velumark-cli search as a user runs it: the whole process, from start to its last row written,
// beside grep and ripgrep over the same item text (`grep -c -F WORD DUMP | cat`, `rg -c -F ...`).
// They run in turn, and x_grep (x_rg) is the median of the ratios of each pair, so a busy moment of
// the machine weighs on both. peak_anon_mb is the most anonymous memory (the heap, not the store's
// mapped pages) the process held, read from /proc while it runs; the search of 300,000 rows runs
// on a store of its own made for it (next to the reference store).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include "benchstore.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct ProcessRun {
    double seconds = 0;
    long peakAnonKb = 0;
    bool ok = false;
};

long AnonKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("RssAnon:", 0) == 0) return std::atol(line.c_str() + 8);
    return 0;
}

// Runs `args` with standard output to /dev/null, watching its anonymous memory every millisecond.
ProcessRun Run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ProcessRun run;
    pid_t pid = 0;
    const auto start = Clock::now();
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return run;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    for (;;) {
        run.peakAnonKb = std::max(run.peakAnonKb, AnonKb(pid));
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// A store of 300,000 paths, each with one text item that holds 项目: a search for it lists every
// path. Made once from the delivered schema, beside the reference store.
std::string ManyRowsStore() {
    std::string file = std::getenv("VELUMARK_BENCH_DB");
    file = file.substr(0, file.find_last_of('/') + 1) + "rows-300k.db";
    std::ifstream exists(file);
    if (exists) return file;
    const std::string partial = file + ".partial";
    std::remove(partial.c_str());
    sqlite3* db = nullptr;
    if (sqlite3_open(partial.c_str(), &db) != SQLITE_OK) return {};
    const std::string sql = BenchSchemaSql() +
                            "; BEGIN;"
                            " CREATE TEMP TABLE n AS WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k"
                            " WHERE i < 300000) SELECT i FROM k;"
                            " INSERT INTO file_note(id, state, description) SELECT i, 0, '2021-03-04 05:06:07' FROM n;"
                            " INSERT INTO file_info(id, pathname, description, dir) SELECT i, '/home/user/projects/p' ||"
                            " (i / 1000) || '/document ' || i || '.txt', '2021-03-04 05:06:07', 0 FROM n;"
                            " INSERT INTO item_info(id, name, type, value) SELECT i, '备注', '文本',"
                            " '项目 ' || i || ' notes' FROM n; COMMIT;";
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) std::fprintf(stderr, "%s: %s\n", partial.c_str(), message ? message : "failed");
    sqlite3_free(message);
    sqlite3_close(db);
    if (rc != SQLITE_OK || std::rename(partial.c_str(), file.c_str()) != 0) return {};
    return file;
}

void CliSearch(benchmark::State& state, std::string word, bool json, bool manyRows) {
    std::string store = std::getenv("VELUMARK_BENCH_DB") ? std::getenv("VELUMARK_BENCH_DB") : "";
    if (store.empty() || !OpenBenchStore()) {
        state.SkipWithError("no reference store");
        return;
    }
    if (manyRows && (store = ManyRowsStore()).empty()) {
        state.SkipWithError("the store of 300,000 rows could not be made");
        return;
    }
    std::vector<std::string> cli = {VELUMARK_CLI, "--store", store, "search", "--content", word};
    if (json) cli.push_back("--json");
    const std::vector<std::string> grep = {"/bin/sh", "-c", GrepCommand(word)};
    const std::vector<std::string> rg = {"/bin/sh", "-c", RgCommand(word)};
    const bool withRg = HaveRg() && !manyRows;
    Run(cli);  // the store's pages in the page cache, as for a user who searched before
    std::vector<double> ratios, rgRatios, cliTimes, grepTimes, rgTimes;
    long peak = 0;
    for (auto _ : state) {
        const ProcessRun c = Run(cli);
        const ProcessRun g = manyRows ? ProcessRun{1, 0, true} : Run(grep);
        const ProcessRun r = withRg ? Run(rg) : ProcessRun{1, 0, true};
        if (!c.ok || !g.ok || !r.ok) {
            state.SkipWithError("velumark-cli, grep or rg failed");
            return;
        }
        cliTimes.push_back(c.seconds);
        grepTimes.push_back(g.seconds);
        rgTimes.push_back(r.seconds);
        ratios.push_back(c.seconds / g.seconds);
        rgRatios.push_back(c.seconds / r.seconds);
        peak = std::max(peak, c.peakAnonKb);
    }
    state.counters["cli_ms"] = Median(cliTimes) * 1000;
    if (!manyRows) {
        state.counters["grep_ms"] = Median(grepTimes) * 1000;
        state.counters["x_grep"] = Median(ratios);
    }
    if (withRg) {
        state.counters["rg_ms"] = Median(rgTimes) * 1000;
        state.counters["x_rg"] = Median(rgRatios);
    }
    state.counters["peak_anon_mb"] = static_cast<double>(peak) / 1024;
}

const int registered = [] {
    for (const char* word : {"项目", "budget", "meeting", "北京上海广州", "e"})
        benchmark::RegisterBenchmark((std::string("cli/search ") + word).c_str(), CliSearch, std::string(word), false,
                                     false)
            ->Iterations(7)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    // The most rows the reference store gives, written as JSON: memory must not grow with them.
    benchmark::RegisterBenchmark("cli/search e --json", CliSearch, std::string("e"), true, false)
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("cli/search 300,000 rows", CliSearch, std::string("项目"), false, true)
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    return 0;
}();

}  // namespace
