// A team on one PostgreSQL store: 32 clients, each a thread with a store connection (and a search
// session) of its own, mixing the store operations a window makes for a bounded time
// (VELUMARK_BENCH_TEAM_SECONDS, 20 s by default) on a small generated store in a fresh database of
// the benchmark's own server, made as durable as a team's server is.
//
// Half of the writes go to a pool of paths every client shares, so several clients really contend
// for the same paths and note sets (there a change may find its target gone: that is counted apart
// as "gone", not as a failure); the other half go to a few paths only that client writes, for which
// the client keeps a model of what its completed operations must have left. At the end every
// client's model is compared with the store ("lost": each path, note set or item that differs) and
// the store is checked as `velumark-cli check` checks it, plus log lines of no note set
// ("orphans"). Either one not 0 fails the benchmark. Each kind's latency (p50, p99) and rate, and
// every failed operation with the database's text, are reported.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "benchstore.h"
#include "operations.h"
#include "paths.h"
#include "pgtools.h"
#include "postgrescluster.h"
#include "query.h"
#include "record.h"
#include "searchquery.h"
#include "storesearch.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kClients = 32;
constexpr int kSeedNoteSets = 3000;
constexpr int kSharedPaths = 48;
constexpr int kOwnPaths = 16;  // per client

enum Kind { FirstSave, ItemAdd, ItemChange, ItemDelete, Copy, RemovePath, RemoveLastPath, Search, kKinds };
const char* const kKindNames[kKinds] = {"first_save", "item_add",    "item_change", "item_delete",
                                        "copy",       "remove_path", "remove_last", "search"};

const char* const kItemNames[] = {"备注", "作者", "说明", "状态", "版本"};
const char* const kWords[] = {"项目", "预算", "会议", "合同", "设计", "测试",   "报告",     "客户",
                              "budget", "meeting", "draft", "review", "invoice", "schedule", "release", "notes"};
// Two common words and a rare one (about one item in two hundred holds it).
const char* const kSearchWords[] = {"项目", "budget", "珍稀样本"};

std::string SharedPath(int i) { return "/team/shared/文档 " + std::to_string(i) + ".txt"; }
std::string OwnPath(int client, int i) {
    return "/team/client " + std::to_string(client) + "/笔记 " + std::to_string(i) + ".txt";
}

template <typename Rng>
std::string Sentence(Rng& rng, int words) {
    std::string text;
    for (int w = 0; w < words; ++w) {
        if (w) text += ' ';
        text += kWords[rng() % std::size(kWords)];
    }
    if (rng() % 200 == 0) text += " 珍稀样本";
    return text;
}

ItemContent TextItem(const std::string& name, const std::string& text) {
    ItemContent item;
    item.name = name;
    item.type = kTextType;
    item.text = text;
    return item;
}

// The generated store, written in one transaction through the store's own statements: note sets
// under /team/archive (one in ten with a second path) and half of the shared paths, each with
// three items and the added-path log line of each path.
bool SeedStore(Store& store, std::string& error) {
    std::mt19937 rng(20240601);
    const std::string time = CurrentTimeText();
    StoreTransaction tx(store);
    if (!tx.ok()) {
        error = tx.error();
        return false;
    }
    auto seedSet = [&](const std::vector<std::string>& paths) {
        long long id = 0;
        if (store.CreateNoteSet(time, id, error) != kStoreOk) return false;
        for (const std::string& path : paths) {
            StoreStatement st(store, "INSERT INTO file_info VALUES (?, ?, ?, ?)");
            st.bindInt(1, id);
            st.bindText(2, path);
            st.bindText(3, time);
            st.bindInt(4, 2);
            if (st.step() != kStoreDone) {
                error = st.errorText();
                return false;
            }
            if (AddLogRow(store, id, MakeLogLine(MakeRecordMessage(store, RECORD_ADDED, path)), time, &error) !=
                kStoreOk)
                return false;
        }
        bool changed = false;
        for (const ItemContent& item : {TextItem("备注", Sentence(rng, 6 + rng() % 10)),
                                        TextItem("作者", "user " + std::to_string(rng() % 40)),
                                        TextItem("状态", Sentence(rng, 2))})
            if (store.WriteItem(false, id, item, time, changed, error) != kStoreOk) return false;
        return true;
    };
    for (int i = 0; i < kSeedNoteSets; ++i) {
        std::vector<std::string> paths{"/team/archive/" + std::to_string(i % 50) + "/记录 " + std::to_string(i) + ".txt"};
        if (i % 10 == 0) paths.push_back("/team/archive/copies/记录 " + std::to_string(i) + ".txt");
        if (!seedSet(paths)) return false;
    }
    for (int i = 0; i < kSharedPaths; i += 2)
        if (!seedSet({SharedPath(i)})) return false;
    if (tx.Commit() != kStoreOk) {
        error = tx.error();
        return false;
    }
    return true;
}

// What a client's completed operations must have left on its own paths.
struct Model {
    struct NoteSet {
        std::set<std::string> paths;
        std::map<std::string, std::string> items;  // name, text
    };
    std::map<long long, NoteSet> sets;
    std::map<std::string, long long> noteOf;  // path, its note set
};

struct Client {
    int index = 0;
    std::unique_ptr<Store> store;
    std::unique_ptr<StoreSearch> search;
    std::vector<std::string> own;
    const std::vector<std::string>* shared = nullptr;
    std::mt19937 rng;
    Model model;
    long long serial = 0;  // makes every text this client writes its own

    std::array<std::vector<double>, kKinds> latencyMs;
    std::array<long long, kKinds> gone{};
    std::vector<std::string> failures;  // kind: the database's text

    template <typename Op>
    auto Timed(double& ms, Op op) {
        const auto start = Clock::now();
        auto result = op();
        ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        return result;
    }
    void Note(Kind kind, double ms, const OpResult& r) {
        latencyMs[kind].push_back(ms);
        if (r.status == OpStatus::Gone) ++gone[kind];
        if (r.status == OpStatus::Failed) failures.push_back(std::string(kKindNames[kind]) + ": " + r.error);
    }
    template <typename Op>
    auto Measure(Kind kind, Op op) {
        double ms = 0;
        auto result = Timed(ms, op);
        Note(kind, ms, result);
        return result;
    }
    ItemContent NewItem(const std::string& name) {
        return TextItem(name, "client " + std::to_string(index) + " #" + std::to_string(++serial) + " " +
                                  Sentence(rng, 3 + rng() % 8));
    }
    template <typename C>
    auto& Pick(C& c) {
        return *std::next(std::begin(c), rng() % std::size(c));
    }

    void Run(Clock::time_point deadline) {
        while (Clock::now() < deadline) {
            const unsigned dice = rng() % 100;
            if (dice < 10)
                SearchStep();
            else if (dice < 55)
                OwnStep();
            else
                SharedStep();
        }
    }

    void SearchStep() {
        SearchFields fields;
        fields.content = kSearchWords[rng() % std::size(kSearchWords)];
        const SearchStatement statement = BuildSearchStatement(fields);
        std::string error;
        double ms = 0;
        const int outcome = Timed(ms, [&] { return search->Run(statement, [](std::vector<std::string>&&) {}, &error); });
        OpResult r;
        if (outcome != kSearchDone) {
            r.status = OpStatus::Failed;
            r.error = error;
        }
        Note(Search, ms, r);
    }

    // A path of this client's own: the operation is chosen, and its effect expected, by the model.
    void OwnStep() {
        const std::string& path = Pick(own);
        const std::string time = CurrentTimeText();
        const auto found = model.noteOf.find(path);
        if (found == model.noteOf.end()) {
            if (!model.sets.empty() && rng() % 4 == 0) {
                const long long id = Pick(model.sets).first;
                const CopyResult r = Measure(Copy, [&] { return CopyNotes(*store, id, {path}, time); });
                if (r.done()) {
                    model.sets[id].paths.insert(path);
                    model.noteOf[path] = id;
                }
                return;
            }
            const ItemContent item = NewItem(Pick(kItemNames));
            const SaveItemResult r = Measure(FirstSave, [&] { return AddItem(*store, path, item, time); });
            if (r.done()) {
                model.sets[r.noteId] = {{path}, {{item.name, item.text}}};
                model.noteOf[path] = r.noteId;
            }
            return;
        }
        const long long id = found->second;
        Model::NoteSet& set = model.sets[id];
        const unsigned dice = rng() % 100;
        if (dice < 25 || set.items.empty()) {
            const ItemContent item = NewItem(Pick(kItemNames));
            const SaveItemResult r = Measure(ItemAdd, [&] { return AddItem(*store, path, item, time); });
            if (r.done()) set.items[item.name] = item.text;
        } else if (dice < 50) {
            const ItemContent item = NewItem(Pick(set.items).first);
            const SaveItemResult r = Measure(ItemChange, [&] { return ChangeItem(*store, path, id, item, time); });
            if (r.done()) set.items[item.name] = item.text;
        } else if (dice < 70) {
            const std::string name = Pick(set.items).first;
            const OpResult r = Measure(ItemDelete, [&] { return DeleteItem(*store, path, id, name); });
            if (r.done()) set.items.erase(name);
        } else if (const std::string& target = Pick(own); dice < 85 && !model.noteOf.count(target)) {
            const CopyResult r = Measure(Copy, [&] { return CopyNotes(*store, id, {target}, time); });
            if (r.done()) {
                set.paths.insert(target);
                model.noteOf[target] = id;
            }
        } else {
            const bool last = set.paths.size() == 1;
            const RemoveResult r = Measure(last ? RemoveLastPath : RemovePath,
                                           [&] { return RemovePaths(*store, id, {path}); });
            if (r.done()) {
                set.paths.erase(path);
                model.noteOf.erase(path);
                if (last) model.sets.erase(id);  // `set` and `path` are not used after this
            }
        }
    }

    // A shared path: the operation is chosen by what the store holds just now, as a window sees
    // it, and others may change it before the operation runs.
    void SharedStep() {
        const std::string& path = Pick(*shared);
        const std::string time = CurrentTimeText();
        const long long id = NoteIdOfPath(*store, path);
        if (id == 0) {
            const long long source = rng() % 4 == 0 ? NoteIdOfPath(*store, Pick(*shared)) : 0;
            if (source != 0) {
                Measure(Copy, [&] { return CopyNotes(*store, source, {path}, time); });
            } else {
                const ItemContent item = NewItem(Pick(kItemNames));
                Measure(FirstSave, [&] { return AddItem(*store, path, item, time); });
            }
            return;
        }
        const unsigned dice = rng() % 100;
        if (dice < 25) {
            const ItemContent item = NewItem(Pick(kItemNames));
            Measure(ItemAdd, [&] { return AddItem(*store, path, item, time); });
        } else if (dice < 50) {
            const ItemContent item = NewItem(Pick(kItemNames));
            Measure(ItemChange, [&] { return ChangeItem(*store, path, id, item, time); });
        } else if (dice < 70) {
            const std::string name = Pick(kItemNames);
            Measure(ItemDelete, [&] { return DeleteItem(*store, path, id, name); });
        } else if (dice < 85) {
            const std::string& target = Pick(*shared);
            Measure(Copy, [&] { return CopyNotes(*store, id, {target}, time); });
        } else {
            double ms = 0;
            const RemoveResult r = Timed(ms, [&] { return RemovePaths(*store, id, {path}); });
            Note(r.noteSetDeleted ? RemoveLastPath : RemovePath, ms, r);
        }
    }
};

// How many paths and items of `client`'s own paths differ from its model; the first few are told.
long long CompareWithModel(Store& store, const Client& client, int& told) {
    long long differences = 0;
    auto tell = [&](const std::string& what) {
        ++differences;
        if (told++ < 10) std::fprintf(stderr, "team/load: client %d: %s\n", client.index, what.c_str());
    };
    for (const std::string& path : client.own) {
        const auto expected = client.model.noteOf.find(path);
        const long long expectedId = expected == client.model.noteOf.end() ? 0 : expected->second;
        long long id = 0;
        std::string error;
        if (FindNoteId(store, path, id, error) != kStoreOk) {
            tell(path + ": " + error);
            continue;
        }
        if (id != expectedId) {
            tell(path + ": note set " + std::to_string(id) + ", expected " + std::to_string(expectedId));
            continue;
        }
        if (id == 0) continue;
        std::vector<ItemDetail> items;
        if (ReadItemDetails(store, path, items, error) != kStoreOk) {
            tell(path + ": " + error);
            continue;
        }
        std::map<std::string, std::string> stored;
        for (const ItemDetail& item : items) stored[item.name] = item.text;
        const auto& want = client.model.sets.at(id).items;
        for (const auto& [name, text] : want)
            if (auto it = stored.find(name); it == stored.end() || it->second != text) tell(path + ": item " + name);
        for (const auto& [name, text] : stored)
            if (!want.count(name)) tell(path + ": unexpected item " + name);
    }
    return differences;
}

// The rows of no note set and the note sets of no path, as the check finds them, and log lines of
// no note set. -1 when the store could not be read.
long long Orphans(Store& store) {
    StoreCheckReport report;
    std::string error;
    if (!CheckPgStore(store, report, error)) {
        std::fprintf(stderr, "team/load: the check failed: %s\n", error.c_str());
        return -1;
    }
    QueryRows logs;
    if (CollectRows(store,
                    "SELECT count(*) FROM file_log WHERE NOT EXISTS (SELECT 1 FROM file_note WHERE file_note.id = "
                    "file_log.id)",
                    {}, logs, &error) != kStoreOk ||
        logs.values.size() != 1) {
        std::fprintf(stderr, "team/load: counting log lines failed: %s\n", error.c_str());
        return -1;
    }
    return static_cast<long long>(report.noteSetsWithoutPath.size() + report.pathsWithoutNoteSet.size() +
                                  report.itemsWithoutNoteSet.size()) +
           TextToId(logs.values[0]);
}

double Percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(share * static_cast<double>(values.size())))];
}

void TeamLoadBench(benchmark::State& state) {
    double seconds = 20;
    if (const char* text = std::getenv("VELUMARK_BENCH_TEAM_SECONDS"); text && std::atof(text) > 0)
        seconds = std::atof(text);

    std::string error;
    PostgresServer& server = BenchPostgresServer();
    if (!server.running() && !server.start()) return state.SkipWithError(("no PostgreSQL server: " + server.error()).c_str());
    if (!server.superuserExec("DROP DATABASE IF EXISTS bench_team", error) ||
        !server.superuserExec("CREATE DATABASE bench_team OWNER team ENCODING 'UTF8' TEMPLATE template0", error))
        return state.SkipWithError(error.c_str());
    const std::string location = server.location("bench_team");
    {
        std::unique_ptr<Store> seed = OpenStoreAt(location, error);
        if (!seed || !SeedStore(*seed, error)) return state.SkipWithError(("seeding the store: " + error).c_str());
    }
    // The cluster was made for throwaway tests; a team's server keeps its commits.
    for (const char* sql : {"ALTER SYSTEM SET fsync = on", "ALTER SYSTEM SET synchronous_commit = on",
                            "ALTER SYSTEM SET full_page_writes = on", "SELECT pg_reload_conf()", "CHECKPOINT"})
        if (!server.superuserExec(sql, error)) return state.SkipWithError(error.c_str());

    std::vector<std::string> shared;
    for (int i = 0; i < kSharedPaths; ++i) shared.push_back(SharedPath(i));
    std::vector<Client> clients(kClients);
    for (int c = 0; c < kClients; ++c) {
        Client& client = clients[c];
        client.index = c;
        client.rng.seed(1000 + c);
        client.shared = &shared;
        for (int i = 0; i < kOwnPaths; ++i) client.own.push_back(OwnPath(c, i));
        client.store = OpenStoreAt(location, error);
        if (client.store) client.search = OpenStoreSearch(*client.store, error);
        if (!client.search) return state.SkipWithError(("client " + std::to_string(c) + ": " + error).c_str());
    }

    double elapsed = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const auto deadline = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        std::vector<std::thread> threads;
        for (Client& client : clients) threads.emplace_back([&client, deadline] { client.Run(deadline); });
        for (std::thread& t : threads) t.join();
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    }

    std::unique_ptr<Store> checker = OpenStoreAt(location, error);
    if (!checker) return state.SkipWithError(error.c_str());
    long long lost = 0;
    int told = 0;
    for (const Client& client : clients) lost += CompareWithModel(*checker, client, told);
    const long long orphans = Orphans(*checker);

    long long total = 0, gone = 0;
    std::map<std::string, long long> failures;
    for (int k = 0; k < kKinds; ++k) {
        std::vector<double> all;
        for (const Client& client : clients) {
            all.insert(all.end(), client.latencyMs[k].begin(), client.latencyMs[k].end());
            gone += client.gone[k];
        }
        total += static_cast<long long>(all.size());
        const std::string name = kKindNames[k];
        state.counters[name + "_per_s"] = static_cast<double>(all.size()) / elapsed;
        state.counters[name + "_p50_ms"] = Percentile(all, 0.50);
        state.counters[name + "_p99_ms"] = Percentile(all, 0.99);
    }
    for (const Client& client : clients)
        for (const std::string& failure : client.failures) ++failures[failure];
    long long failed = 0;
    for (const auto& [text, count] : failures) {
        failed += count;
        std::fprintf(stderr, "team/load: failed %lld times: %s\n", count, text.c_str());
    }
    state.counters["ops_per_s"] = static_cast<double>(total) / elapsed;
    state.counters["clients"] = kClients;
    state.counters["gone"] = static_cast<double>(gone);
    state.counters["failures"] = static_cast<double>(failed);
    state.counters["lost"] = static_cast<double>(lost);
    state.counters["orphans"] = static_cast<double>(orphans);
    if (!failures.empty()) state.SetLabel("first failure: " + failures.begin()->first);
    if (lost != 0 || orphans != 0)
        state.SkipWithError(("lost " + std::to_string(lost) + ", orphans " + std::to_string(orphans)).c_str());
}
BENCHMARK(TeamLoadBench)->Name("team/load")->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
