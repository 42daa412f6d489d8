// The search for moved files (找回移动的文件) over a generated tree of 100,000 files with 10,000 missing
// recorded paths, beside `find FOLDER -printf '%i %s %T@ %p\n' > /dev/null` on the same tree, both
// measured in the same run. The tree and its store are made once in the temporary folder and
// removed at the end; the reference store is not used.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "sqlitestore.h"
#include "db.h"
#include "identity.h"
#include "relink.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kTopFolders = 100;
constexpr int kSubFolders = 10;
constexpr int kFilesPerFolder = 100;  // 100 × 10 × 100 = 100,000 files
constexpr int kMissing = 10000;

struct BenchTree {
    fs::path root;
    std::string store;
    bool ok = false;
};

void RemoveTree();

// Files of varied size (sparse: no data is written) and modification time, in 1,000 folders. The
// store records 10,000 paths that no longer exist; their kept identities are those of tree files,
// a third each as a move (same inode), a copy (same name, size and time) and a copy under another
// name (same size and time).
const BenchTree& Tree() {
    static BenchTree tree = [] {
        BenchTree t;
        t.root = fs::temp_directory_path() / ("velumark-relink-bench-" + std::to_string(getpid()));
        t.store = (t.root.string() + ".db");
        std::atexit(RemoveTree);
        std::mt19937_64 random(20260101);
        const std::int64_t now = 1767225600;  // 2026-01-01
        std::vector<std::pair<std::string, FileIdentity>> files;
        files.reserve(kTopFolders * kSubFolders * kFilesPerFolder);
        for (int top = 0; top < kTopFolders; ++top) {
            for (int sub = 0; sub < kSubFolders; ++sub) {
                const fs::path folder = t.root / ("项目" + std::to_string(top)) / ("part-" + std::to_string(sub));
                fs::create_directories(folder);
                for (int f = 0; f < kFilesPerFolder; ++f) {
                    const std::string path = (folder / ("文件-" + std::to_string(f) + ".dat")).string();
                    const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
                    if (fd < 0) return t;
                    const off_t size = static_cast<off_t>(random() % (1 << 20));
                    timespec times[2];
                    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(now - static_cast<std::int64_t>(random() % (3 * 365 * 86400)));
                    times[0].tv_nsec = times[1].tv_nsec = static_cast<long>(random() % 1000000000);
                    const bool written = ftruncate(fd, size) == 0 && futimens(fd, times) == 0;
                    close(fd);
                    if (!written) return t;
                    FileIdentity id;
                    if (!ReadFileIdentity(path, id)) return t;
                    files.emplace_back(path, id);
                }
            }
        }
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(t.store.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) return t;
        std::ifstream schemaFile(VELUMARK_SCHEMA_FILE, std::ios::binary);
        std::stringstream schema;
        schema << schemaFile.rdbuf();
        ExecSql(db, schema.str());
        UpgradeSchemaOn(db);
        ExecSql(db, "BEGIN");
        Statement note(db, "INSERT INTO file_note VALUES (?, 0, '2026-01-01 00:00:00')");
        Statement info(db, "INSERT INTO file_info VALUES (?, ?, '2026-01-01 00:00:00', 2)");
        Statement identity(db, "INSERT INTO path_identity VALUES (?, ?, ?, ?, ?, 0)");
        const std::size_t stride = files.size() / kMissing;
        for (int i = 0; i < kMissing; ++i) {
            const auto& [path, id] = files[static_cast<std::size_t>(i) * stride + static_cast<std::size_t>(i % 7)];
            const std::string name = fs::path(path).filename().string();
            const std::string old = "/home/me/旧的位置/" + std::to_string(i) + "/" + (i % 3 == 2 ? "别的名字.dat" : name);
            FileIdentity kept = id;
            if (i % 3 != 0) kept.inode = id.inode + 50000000;  // a copy: an inode of its own
            for (Statement* st : {&note, &info, &identity}) sqlite3_reset(st->handle());
            note.bindInt(1, i + 1);
            info.bindInt(1, i + 1);
            info.bindText(2, old);
            identity.bindText(1, old);
            identity.bindInt(2, kept.device);
            identity.bindInt(3, kept.inode);
            identity.bindInt(4, kept.size);
            identity.bindInt(5, kept.mtimeNs);
            if (note.step() != SQLITE_DONE || info.step() != SQLITE_DONE || identity.step() != SQLITE_DONE) return t;
        }
        ExecSql(db, "COMMIT");
        sqlite3_close_v2(db);
        t.ok = true;
        return t;
    }();
    return tree;
}

void RemoveTree() {
    std::error_code ec;
    fs::remove_all(Tree().root, ec);
    fs::remove(Tree().store, ec);
}

// One run of find over the tree, its output thrown away; started without a shell.
double FindSeconds() {
    const std::string root = Tree().root.string();
    std::vector<char*> argv = {const_cast<char*>("find"), const_cast<char*>(root.c_str()),
                               const_cast<char*>("-printf"), const_cast<char*>("%i %s %T@ %p\n"), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "find", &actions, nullptr, argv.data(), environ);
    int status = 0;
    if (rc == 0) waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

double MedianFindSeconds() {
    std::vector<double> times;
    for (int i = 0; i < 7; ++i) times.push_back(FindSeconds());
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void BM_relink_find(benchmark::State& state) {
    if (!Tree().ok) {
        state.SkipWithError("the tree could not be made");
        return;
    }
    for (auto _ : state) {
        const double seconds = FindSeconds();
        if (seconds < 0) {
            state.SkipWithError("find failed");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

void BM_relink_search(benchmark::State& state) {
    if (!Tree().ok) {
        state.SkipWithError("the tree could not be made");
        return;
    }
    sqlite3* db = nullptr;
    sqlite3_open_v2(Tree().store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    // find's time in this same run, on the same (warm) tree.
    const double find = MedianFindSeconds();
    std::size_t entries = 0, missing = 0, matches = 0, ticked = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        MovedFileSearch search;
        std::string error;
        if (!search.Load(*OpenedStore(), error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        search.Start(Tree().root.string());
        while (search.Step(SIZE_MAX)) {
        }
        const std::vector<MovedFileMatch> found = search.Matches();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        entries = search.entriesSeen();
        missing = search.missingCount();
        matches = found.size();
        ticked = static_cast<std::size_t>(std::count_if(found.begin(), found.end(), [](const MovedFileMatch& m) { return m.ticked; }));
        benchmark::DoNotOptimize(found.data());
    }
    sqlite3_close_v2(db);
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["missing"] = static_cast<double>(missing);
    state.counters["matches"] = static_cast<double>(matches);
    state.counters["ticked"] = static_cast<double>(ticked);
    state.counters["find_ms"] = find * 1000;
    // The search's time as a multiple of find's.
    state.counters["x_find"] = seconds / static_cast<double>(state.iterations()) / find;
}

BENCHMARK(BM_relink_find)->Name("relink/find")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_relink_search)->Name("relink/search")->Unit(benchmark::kMillisecond);

}  // namespace
