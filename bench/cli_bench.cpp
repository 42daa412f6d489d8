// velumark-cli search as a user runs it: the whole process, from start to its last row written,
// beside grep over the same item text (`grep -c -F WORD DUMP | cat`). The two run in turn, and
// x_grep is the median of the ratios of each pair, so a busy moment of the machine weighs on both.
// peak_anon_mb is the most anonymous memory (the heap, not the store's mapped pages) the process
// held, read from /proc while it runs.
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

void CliSearch(benchmark::State& state, std::string word, bool json) {
    const char* store = std::getenv("VELUMARK_BENCH_DB");
    if (!store || !OpenBenchStore()) {
        state.SkipWithError("no reference store");
        return;
    }
    std::vector<std::string> cli = {VELUMARK_CLI, "--store", store, "search", "--content", word};
    if (json) cli.push_back("--json");
    const std::vector<std::string> grep = {"/bin/sh", "-c",
                                           "grep -c -F -e '" + word + "' '" + ItemTextDump() + "' | cat > /dev/null"};
    Run(cli);  // the store's pages in the page cache, as for a user who searched before
    std::vector<double> ratios, cliTimes, grepTimes;
    long peak = 0;
    for (auto _ : state) {
        const ProcessRun c = Run(cli);
        const ProcessRun g = Run(grep);
        if (!c.ok || !g.ok) {
            state.SkipWithError("velumark-cli or grep failed");
            return;
        }
        cliTimes.push_back(c.seconds);
        grepTimes.push_back(g.seconds);
        ratios.push_back(c.seconds / g.seconds);
        peak = std::max(peak, c.peakAnonKb);
    }
    state.counters["cli_ms"] = Median(cliTimes) * 1000;
    state.counters["grep_ms"] = Median(grepTimes) * 1000;
    state.counters["x_grep"] = Median(ratios);
    state.counters["peak_anon_mb"] = static_cast<double>(peak) / 1024;
}

const int registered = [] {
    for (const char* word : {"项目", "budget", "meeting", "北京上海广州", "e"})
        benchmark::RegisterBenchmark((std::string("cli/search ") + word).c_str(), CliSearch, std::string(word), false)
            ->Iterations(7)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    // The most rows the reference store gives, written as JSON: memory must not grow with them.
    benchmark::RegisterBenchmark("cli/search e --json", CliSearch, std::string("e"), true)
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    return 0;
}();

}  // namespace
