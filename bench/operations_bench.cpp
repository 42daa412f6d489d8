// The store operations on the reference store: each change a user can make, one transaction with
// its commit (journal and sync included). Every change is undone with the timing paused, so the
// store is the same after the run.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "benchstore.h"
#include "db.h"
#include "sqlitestore.h"
#include "operations.h"
#include "paths.h"
#include "query.h"
#include "storebackup.h"

namespace {

ItemContent BenchItem(const std::string& name) {
    ItemContent item;
    item.name = name;
    item.type = "文本";
    item.text = "基准测试 benchmark text of a modest length, as users type it.";
    return item;
}

std::string NewPath(size_t i) { return "/bench/new path " + std::to_string(getpid()) + "-" + std::to_string(i); }

bool Check(benchmark::State& state, const OpResult& r) {
    if (r.done()) return true;
    state.SkipWithError(("operation did not complete: " + r.error).c_str());
    return false;
}

void FirstSaveBench(benchmark::State& state) {
    if (!OpenBenchStore()) return state.SkipWithError("no reference store");
    const std::string time = CurrentTimeText();
    size_t i = 0;
    for (auto _ : state) {
        const std::string path = NewPath(i++);
        const SaveItemResult r = AddItem(*OpenedStore(), path, BenchItem("备注"), time);
        state.PauseTiming();
        if (Check(state, r)) Check(state, RemovePaths(*OpenedStore(), r.noteId, {path}));
        state.ResumeTiming();
    }
}
BENCHMARK(FirstSaveBench)->Name("ops/AddItem (first save)")->Unit(benchmark::kMillisecond);

// A note set of one new path made with the timing paused, then `op` on it, timed, then the set
// removed again unless `op` removed it.
template <typename Op>
void OnScratchNoteSet(benchmark::State& state, Op op, bool removedByOp) {
    if (!OpenBenchStore()) return state.SkipWithError("no reference store");
    const std::string time = CurrentTimeText();
    size_t i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string path = NewPath(i++);
        const SaveItemResult made = AddItem(*OpenedStore(), path, BenchItem("备注"), time);
        if (!Check(state, made)) break;
        state.ResumeTiming();
        Check(state, op(made.noteId, path));
        if (removedByOp) continue;
        state.PauseTiming();
        Check(state, RemovePaths(*OpenedStore(), made.noteId, {path}));
        state.ResumeTiming();
    }
}

void RemoveLastPathBench(benchmark::State& state) {
    OnScratchNoteSet(state, [](long long id, const std::string& path) { return RemovePaths(*OpenedStore(), id, {path}); }, true);
}
BENCHMARK(RemoveLastPathBench)->Name("ops/RemovePaths (last path, note set deleted)")->Unit(benchmark::kMillisecond);

// Item changes on recorded paths of the reference store.
void ItemBench(benchmark::State& state) {
    if (!OpenBenchStore()) return state.SkipWithError("no reference store");
    const int which = static_cast<int>(state.range(0));  // 0 add, 1 change, 2 delete
    const std::string time = CurrentTimeText();
    const auto& paths = SamplePaths();
    const auto& ids = SampleNoteIds();
    size_t i = 0;
    for (auto _ : state) {
        const size_t k = i++ % paths.size();
        const ItemContent item = BenchItem("bench item");
        if (which == 0) {
            Check(state, AddItem(*OpenedStore(), paths[k], item, time));
            state.PauseTiming();
            Check(state, DeleteItem(*OpenedStore(), paths[k], ids[k], item.name));
            state.ResumeTiming();
        } else {
            state.PauseTiming();
            Check(state, AddItem(*OpenedStore(), paths[k], item, time));
            state.ResumeTiming();
            if (which == 1) Check(state, ChangeItem(*OpenedStore(), paths[k], ids[k], item, time));
            Check(state, DeleteItem(*OpenedStore(), paths[k], ids[k], item.name));
        }
    }
}
BENCHMARK(ItemBench)->Name("ops/AddItem")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(ItemBench)->Name("ops/ChangeItem + DeleteItem")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ItemBench)->Name("ops/DeleteItem")->Arg(2)->Unit(benchmark::kMillisecond);

void CopyAndRemoveBench(benchmark::State& state) {
    if (!OpenBenchStore()) return state.SkipWithError("no reference store");
    const bool copy = state.range(0) == 0;
    const std::string time = CurrentTimeText();
    const auto& ids = SampleNoteIds();
    size_t i = 0;
    for (auto _ : state) {
        const long long id = ids[i % ids.size()];
        const std::string target = NewPath(i++);
        if (copy) {
            Check(state, CopyNotes(*OpenedStore(), id, {target}, time));
            state.PauseTiming();
            Check(state, RemovePaths(*OpenedStore(), id, {target}));
            state.ResumeTiming();
        } else {
            state.PauseTiming();
            Check(state, CopyNotes(*OpenedStore(), id, {target}, time));
            state.ResumeTiming();
            Check(state, RemovePaths(*OpenedStore(), id, {target}));
        }
    }
}
BENCHMARK(CopyAndRemoveBench)->Name("ops/CopyNotes (one target)")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(CopyAndRemoveBench)->Name("ops/RemovePaths (one path)")->Arg(1)->Unit(benchmark::kMillisecond);

void AdoptBench(benchmark::State& state) {
    if (!OpenBenchStore()) return state.SkipWithError("no reference store");
    const auto& paths = SamplePaths();
    const auto& ids = SampleNoteIds();
    size_t i = 0;
    for (auto _ : state) {
        const size_t k = i % paths.size();
        const std::string path = NewPath(i++);
        Check(state, AdoptNotes(*OpenedStore(), path, paths[k], false, {paths[k]}));
        state.PauseTiming();
        Check(state, RemovePaths(*OpenedStore(), ids[k], {path}));
        state.ResumeTiming();
    }
}
BENCHMARK(AdoptBench)->Name("ops/AdoptNotes (same-name takeover)")->Unit(benchmark::kMillisecond);

void ClearLogBench(benchmark::State& state) {
    OnScratchNoteSet(state, [](long long id, const std::string&) { return ClearLog(*OpenedStore(), id); }, false);
}
BENCHMARK(ClearLogBench)->Name("ops/ClearLog")->Unit(benchmark::kMillisecond);

void TemplateBench(benchmark::State& state) {
    if (!OpenBenchStore()) return state.SkipWithError("no reference store");
    const std::string name = "基准模板 " + std::to_string(getpid());
    for (auto _ : state) {
        Check(state, AddTemplate(*OpenedStore(), name));
        Check(state, DeleteTemplate(*OpenedStore(), name));
    }
}
BENCHMARK(TemplateBench)->Name("ops/AddTemplate + DeleteTemplate")->Unit(benchmark::kMillisecond);

// A backup copies the whole store: its time grows with the store, so it is measured apart and
// reported with its throughput rather than against the point operations' budget.
void BackupBench(benchmark::State& state) {
    if (!OpenBenchStore()) return state.SkipWithError("no reference store");
    const std::string target = std::string(std::getenv("VELUMARK_BENCH_DB")) + ".bench-backup.bk";
    std::error_code ec;
    std::uintmax_t bytes = 0;
    for (auto _ : state) {
        std::filesystem::remove(target, ec);
        std::string reason;
        if (!BackupStoreTo(g_db, target, reason)) state.SkipWithError(reason.c_str());
        state.PauseTiming();
        bytes += std::filesystem::file_size(target, ec);
        std::filesystem::remove(target, ec);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BackupBench)->Name("ops/BackupStoreTo (whole store)")->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
