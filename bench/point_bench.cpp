// Point operations of the pages: note id of a path, a path's items, a note set's paths and log.
#include <benchmark/benchmark.h>

#include "db.h"
#include "sqlitestore.h"
#include "benchstore.h"
#include "query.h"
#include "samename.h"

namespace {

// Each iteration looks up the next sample path and wraps round at the end of the list, so the
// reported time averages over many paths instead of repeating one lookup. The modulo needs at
// least one sample.
void NoteIdOfPathBench(benchmark::State& state) {
    if (!OpenBenchStore()) return state.SkipWithError("no reference store");
    size_t i = 0;
    for (auto _ : state) {
        const auto& paths = SamplePaths();
        benchmark::DoNotOptimize(NoteIdOfPath(*OpenedStore(), paths[i++ % paths.size()]));
    }
}
BENCHMARK(NoteIdOfPathBench)->Name("point/NoteIdOfPath")->Unit(benchmark::kMicrosecond);

void LoadItemsBench(benchmark::State& state) {
    if (!OpenBenchStore()) return state.SkipWithError("no reference store");
    size_t i = 0;
    for (auto _ : state) {
        const auto& paths = SamplePaths();
        // Attach sits inside the timed loop, so the figure covers pointing the shared cache at the
        // next path as well as loading its items.
        g_itemCache.Attach(*OpenedStore(), paths[i++ % paths.size()]);
        benchmark::DoNotOptimize(g_itemCache.LoadItems());
    }
}
BENCHMARK(LoadItemsBench)->Name("point/LoadItems")->Unit(benchmark::kMicrosecond);

void NoteRowsBench(benchmark::State& state) {
    if (!OpenBenchStore()) return state.SkipWithError("no reference store");
    // The registered Arg arrives here as the query kind, which lets one body time both the paths
    // and the log query.
    const int kind = static_cast<int>(state.range(0));
    size_t i = 0;
    for (auto _ : state) {
        const auto& ids = SampleNoteIds();
        // A fresh QueryRows per iteration keeps one note's results from piling onto the next.
        QueryRows rows{kind, {}, ids[i++ % ids.size()]};
        benchmark::DoNotOptimize(QueryNoteRows(*OpenedStore(), rows));
    }
}
BENCHMARK(NoteRowsBench)->Name("point/QueryNoteRows(*OpenedStore(), paths)")->Arg(QUERY_NOTE_PATHS)->Unit(benchmark::kMicrosecond);
BENCHMARK(NoteRowsBench)->Name("point/QueryNoteRows(*OpenedStore(), log)")->Arg(QUERY_NOTE_LOG)->Unit(benchmark::kMicrosecond);

// The same-name check of a path that is not recorded: another drive's copy of a recorded path.
void SameNameBench(benchmark::State& state) {
    if (!OpenBenchStore()) return state.SkipWithError("no reference store");
    std::vector<std::pair<std::string, char>> suffixes;
    for (const std::string& p : SamplePaths()) {
        std::string other = p;
        // The new letter must differ from the old one: C:\a becomes Z:\a, while Z:\a becomes Y:\a.
        // A path without a colon in second place stays unchanged and counts as Posix.
        if (other.size() > 1 && other[1] == ':') other[0] = other[0] == 'Z' ? 'Y' : 'Z';
        const PathStyle style = other.size() > 1 && other[1] == ':' ? PathStyle::Windows : PathStyle::Posix;
        // Suffixes are worked out before the loop, so only FindSameNamePaths and its result
        // handling are timed.
        suffixes.emplace_back(SameNameSuffix(other, style, {"/", "/home"}), style == PathStyle::Windows ? '\\' : '/');
    }
    size_t i = 0, found = 0;
    for (auto _ : state) {
        QueryRows matches;
        const auto& [suffix, separator] = suffixes[i++ % suffixes.size()];
        FindSameNamePaths(*OpenedStore(), suffix, separator, matches);
        found += matches.values.size();
    }
    // kAvgIterations divides the total by the iterations: 30 values found over 10 iterations
    // report as 3.
    state.counters["matches"] = benchmark::Counter(static_cast<double>(found), benchmark::Counter::kAvgIterations);
}
BENCHMARK(SameNameBench)->Name("point/same-name check")->Unit(benchmark::kMillisecond);

}  // namespace
