// The store operations on the reference store, on both engines side by side: the store file
// (SQLite, with its text index built, as a window keeps it) and the same store copied into a
// PostgreSQL server of the benchmark's own (velumark_postgres_cluster; copied once per run, minutes
// of work, then the server made as durable as the store file: fsync, synchronous commit and
// full-page writes back on for the rest of the run). Each change a user can make is one
// transaction with its commit (journal and sync included), named ".../sqlite" and ".../postgres".
// Every change is undone with the timing paused, so the store is the same after the run.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "benchstore.h"
#include "db.h"
#include "operations.h"
#include "paths.h"
#include "query.h"
#include "relink.h"
#include "searchindex.h"
#include "sqlitestore.h"
#include "storebackup.h"

#ifdef VELUMARK_BENCH_POSTGRES
#include "copystore.h"
#include "postgrescluster.h"
#endif

namespace {

namespace fs = std::filesystem;

enum class Engine { Sqlite, Postgres };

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

// The store file, its text index built once when it has none ready: the window's builder keeps it,
// and every change then brings it up to date inside its transaction.
Store* SqliteBenchStore(std::string& error) {
    static const bool ready = [] {
        if (!OpenBenchStore()) return false;
        if (SearchIndexReady(g_db)) return true;
        std::fprintf(stderr, "Building the reference store's text index...\n");
        SearchIndexBuilder builder;
        builder.Start(std::getenv("VELUMARK_BENCH_DB"));
        builder.Wait();
        return SearchIndexReady(g_db);
    }();
    if (!ready) error = "no reference store (or its text index could not be built)";
    return ready ? OpenedStore() : nullptr;
}

#ifdef VELUMARK_BENCH_POSTGRES
// The reference store copied into the database bench_ops of the benchmark's own server, opened.
Store* PgBenchStore(std::string& error) {
    static std::string failure;
    static const std::unique_ptr<Store> store = []() -> std::unique_ptr<Store> {
        std::string why;
        if (!SqliteBenchStore(why)) {
            failure = why;
            return nullptr;
        }
        if (!BenchPostgresServer().running() && !BenchPostgresServer().start()) {
            failure = "no PostgreSQL server: " + BenchPostgresServer().error();
            return nullptr;
        }
        if (!BenchPostgresServer().superuserExec("CREATE DATABASE bench_ops OWNER team ENCODING 'UTF8' TEMPLATE template0", why)) {
            failure = why;
            return nullptr;
        }
        std::fprintf(stderr, "Copying the reference store into PostgreSQL...\n");
        const std::string location = BenchPostgresServer().location("bench_ops");
        const CopyStoreResult copied = CopyStore(std::getenv("VELUMARK_BENCH_DB"), location, BenchSchemaSql());
        if (copied.status != CopyStoreStatus::Copied) {
            failure = copied.error;
            return nullptr;
        }
        // The cluster was made for throwaway tests; a team's server keeps its commits.
        for (const char* sql : {"ALTER SYSTEM SET fsync = on", "ALTER SYSTEM SET synchronous_commit = on",
                                "ALTER SYSTEM SET full_page_writes = on", "SELECT pg_reload_conf()",
                                "CHECKPOINT"}) {
            if (!BenchPostgresServer().superuserExec(sql, why)) {
                failure = why;
                return nullptr;
            }
        }
        std::unique_ptr<Store> opened = OpenStoreAt(location, why);
        if (!opened) failure = why;
        return opened;
    }();
    if (!store) error = failure;
    return store.get();
}
#endif

// The reference store on `engine`; null, with the benchmark skipped, when it is not there.
Store* BenchStore(benchmark::State& state, Engine engine) {
    std::string error = "built without the PostgreSQL engine";
    Store* store = nullptr;
    if (engine == Engine::Sqlite) store = SqliteBenchStore(error);
#ifdef VELUMARK_BENCH_POSTGRES
    else
        store = PgBenchStore(error);
#endif
    if (!store) state.SkipWithError(error.c_str());
    return store;
}

void FirstSaveBench(benchmark::State& state, Engine engine) {
    Store* store = BenchStore(state, engine);
    if (!store) return;
    const std::string time = CurrentTimeText();
    size_t i = 0;
    for (auto _ : state) {
        const std::string path = NewPath(i++);
        const SaveItemResult r = AddItem(*store, path, BenchItem("备注"), time);
        state.PauseTiming();
        if (Check(state, r)) Check(state, RemovePaths(*store, r.noteId, {path}));
        state.ResumeTiming();
    }
}

// A note set of one new path made with the timing paused, then `op` on it, timed, then the set
// removed again unless `op` removed it.
template <typename Op>
void OnScratchNoteSet(benchmark::State& state, Engine engine, Op op, bool removedByOp) {
    Store* store = BenchStore(state, engine);
    if (!store) return;
    const std::string time = CurrentTimeText();
    size_t i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string path = NewPath(i++);
        const SaveItemResult made = AddItem(*store, path, BenchItem("备注"), time);
        if (!Check(state, made)) break;
        state.ResumeTiming();
        Check(state, op(*store, made.noteId, path));
        if (removedByOp) continue;
        state.PauseTiming();
        Check(state, RemovePaths(*store, made.noteId, {path}));
        state.ResumeTiming();
    }
}

void RemoveLastPathBench(benchmark::State& state, Engine engine) {
    OnScratchNoteSet(
        state, engine, [](Store& store, long long id, const std::string& path) { return RemovePaths(store, id, {path}); },
        true);
}

// Item changes on recorded paths of the reference store: 0 add, 1 change (and delete), 2 delete.
void ItemBench(benchmark::State& state, Engine engine, int which) {
    Store* store = BenchStore(state, engine);
    if (!store) return;
    const std::string time = CurrentTimeText();
    const auto& paths = SamplePaths();
    const auto& ids = SampleNoteIds();
    size_t i = 0;
    for (auto _ : state) {
        const size_t k = i++ % paths.size();
        const ItemContent item = BenchItem("bench item");
        if (which == 0) {
            Check(state, AddItem(*store, paths[k], item, time));
            state.PauseTiming();
            Check(state, DeleteItem(*store, paths[k], ids[k], item.name));
            state.ResumeTiming();
        } else {
            state.PauseTiming();
            Check(state, AddItem(*store, paths[k], item, time));
            state.ResumeTiming();
            if (which == 1) Check(state, ChangeItem(*store, paths[k], ids[k], item, time));
            Check(state, DeleteItem(*store, paths[k], ids[k], item.name));
        }
    }
}

// 0: CopyNotes to one new path (removed again); 1: RemovePaths of one such path.
void CopyAndRemoveBench(benchmark::State& state, Engine engine, int which) {
    Store* store = BenchStore(state, engine);
    if (!store) return;
    const bool copy = which == 0;
    const std::string time = CurrentTimeText();
    const auto& ids = SampleNoteIds();
    size_t i = 0;
    for (auto _ : state) {
        const long long id = ids[i % ids.size()];
        const std::string target = NewPath(i++);
        if (copy) {
            Check(state, CopyNotes(*store, id, {target}, time));
            state.PauseTiming();
            Check(state, RemovePaths(*store, id, {target}));
            state.ResumeTiming();
        } else {
            state.PauseTiming();
            Check(state, CopyNotes(*store, id, {target}, time));
            state.ResumeTiming();
            Check(state, RemovePaths(*store, id, {target}));
        }
    }
}

void AdoptBench(benchmark::State& state, Engine engine) {
    Store* store = BenchStore(state, engine);
    if (!store) return;
    const auto& paths = SamplePaths();
    const auto& ids = SampleNoteIds();
    size_t i = 0;
    for (auto _ : state) {
        const size_t k = i % paths.size();
        const std::string path = NewPath(i++);
        Check(state, AdoptNotes(*store, path, paths[k], false, {paths[k]}));
        state.PauseTiming();
        Check(state, RemovePaths(*store, ids[k], {path}));
        state.ResumeTiming();
    }
}

// A recorded path of the reference store (none exists on this disk) given to a file that does:
// the relink of one found file, undone with the timing paused.
void RelinkBench(benchmark::State& state, Engine engine) {
    Store* store = BenchStore(state, engine);
    if (!store) return;
    const fs::path folder = fs::temp_directory_path() / ("velumark-ops-bench-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::string found = (folder / "找到的文件.txt").string();
    std::ofstream(found) << "x";
    const std::string time = CurrentTimeText();
    const auto& paths = SamplePaths();
    const auto& ids = SampleNoteIds();
    size_t i = 0;
    for (auto _ : state) {
        const size_t k = i++ % paths.size();
        const RelinkResult r = RelinkPaths(*store, {{paths[k], found}});
        if (!Check(state, r)) break;
        if (r.relinked.size() != 1) {
            state.SkipWithError("the path was not relinked");
            break;
        }
        state.PauseTiming();
        Check(state, CopyNotes(*store, ids[k], {paths[k]}, time));
        Check(state, RemovePaths(*store, ids[k], {found}));
        state.ResumeTiming();
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
}

void ClearLogBench(benchmark::State& state, Engine engine) {
    OnScratchNoteSet(state, engine, [](Store& store, long long id, const std::string&) { return ClearLog(store, id); },
                     false);
}

void TemplateBench(benchmark::State& state, Engine engine) {
    Store* store = BenchStore(state, engine);
    if (!store) return;
    const std::string name = "基准模板 " + std::to_string(getpid());
    for (auto _ : state) {
        Check(state, AddTemplate(*store, name));
        Check(state, DeleteTemplate(*store, name));
    }
}

// Each operation on the store file and then on PostgreSQL, so the two stand side by side.
template <typename Bench, typename... Args>
void OnBothEngines(const std::string& name, Bench bench, Args... args) {
    for (const auto& [engine, suffix] : {std::pair{Engine::Sqlite, "/sqlite"}, std::pair{Engine::Postgres, "/postgres"}})
        benchmark::RegisterBenchmark(("ops/" + name + suffix).c_str(),
                                     [bench, engine = engine, args...](benchmark::State& state) { bench(state, engine, args...); })
            ->Unit(benchmark::kMillisecond);
}

const int registered = [] {
    OnBothEngines("AddItem (first save)", FirstSaveBench);
    OnBothEngines("AddItem", ItemBench, 0);
    OnBothEngines("ChangeItem + DeleteItem", ItemBench, 1);
    OnBothEngines("DeleteItem", ItemBench, 2);
    OnBothEngines("CopyNotes (one target)", CopyAndRemoveBench, 0);
    OnBothEngines("RemovePaths (one path)", CopyAndRemoveBench, 1);
    OnBothEngines("RemovePaths (last path, note set deleted)", RemoveLastPathBench);
    OnBothEngines("RelinkPaths (one found file)", RelinkBench);
    OnBothEngines("AdoptNotes (same-name takeover)", AdoptBench);
    OnBothEngines("ClearLog", ClearLogBench);
    OnBothEngines("AddTemplate + DeleteTemplate", TemplateBench);
    return 0;
}();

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
