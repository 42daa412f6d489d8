// Several processes on one store: real velumark-storeworker processes run the store operations
// side by side while the store is backed up and restored, and are killed at random moments. Each
// worker journals what it was told was done (storework.h); afterwards the store must hold all of
// it, whole, and nothing half done.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "db.h"
#include "messages.h"
#include "searchindex.h"
#include "searchquery.h"
#include "searchrun.h"
#include "storebackup.h"
#include "storefixture.h"
#include "storeoptimize.h"
#include "storework.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using storework::Entry;

constexpr long long kForever = std::numeric_limits<long long>::max();

// ---- processes -------------------------------------------------------------------------------

pid_t Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, VELUMARK_STOREWORKER, nullptr, nullptr, argv.data(), environ);
    EXPECT_EQ(rc, 0) << "cannot start " << VELUMARK_STOREWORKER;
    return rc == 0 ? pid : -1;
}

// The exit code, or -1 when it ended by a signal or did not end within `limit` (then it is killed).
int WaitForExit(pid_t pid, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (r < 0) return -1;
        if (std::chrono::steady_clock::now() > until) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "worker " << pid << " still ran after " << limit.count() << " s";
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

unsigned long long SeedFromEnvironment() {
    if (const char* seed = std::getenv("VELUMARK_PROCESS_SEED")) return std::strtoull(seed, nullptr, 10);
    return std::random_device{}();
}

// `count` workers changing `store` at random for `seconds`, worker w with its journal "journalW" in
// `folder` and the seed `seed` + w.
std::vector<pid_t> SpawnStressWorkers(const TempProgramFolder& folder, const std::string& store, int count,
                                      unsigned long long seed, double seconds) {
    std::vector<pid_t> pids;
    for (int w = 1; w <= count; ++w)
        pids.push_back(Spawn({"velumark-storeworker", "stress", store, folder.file("journal" + std::to_string(w)),
                              std::to_string(w), std::to_string(seed + static_cast<unsigned long long>(w)),
                              std::to_string(seconds)}));
    return pids;
}

// ---- what a store holds ----------------------------------------------------------------------

struct Value {
    bool blob = false;
    std::string bytes;
    bool operator==(const Value&) const = default;
};

Value Expected(const std::string& tag, bool picture, int size) {
    return Value{picture, storework::ItemValue(tag, picture, size)};
}

// Every row of the five tables, read at once (the stores of these tests are small).
struct StoreView {
    std::string integrity;
    std::map<std::string, std::vector<long long>> pathRows;  // path: the note ids of its rows
    std::map<long long, std::vector<std::string>> paths;     // note id: its paths
    std::set<long long> sets;
    std::map<std::pair<long long, std::string>, std::vector<Value>> items;
    std::map<long long, std::vector<std::string>> logs;  // oldest first
    std::map<std::string, int> templates;

    long long noteIdOf(const std::string& path) const {
        const auto it = pathRows.find(path);
        return it == pathRows.end() || it->second.empty() ? 0 : it->second.front();
    }
    bool hasItems(long long noteId) const {
        const auto it = items.lower_bound({noteId, std::string()});
        return it != items.end() && it->first.first == noteId;
    }
};

StoreView ReadStore(sqlite3* db) {
    StoreView v;
    {
        Statement st(db, "PRAGMA integrity_check");
        while (st.step() == SQLITE_ROW) v.integrity += (v.integrity.empty() ? "" : "; ") + st.columnText(0);
    }
    Statement paths(db, "SELECT id, pathname FROM file_info ORDER BY rowid");
    while (paths.step() == SQLITE_ROW) {
        const long long id = sqlite3_column_int64(paths.handle(), 0);
        v.pathRows[paths.columnText(1)].push_back(id);
        v.paths[id].push_back(paths.columnText(1));
    }
    Statement sets(db, "SELECT id FROM file_note");
    while (sets.step() == SQLITE_ROW) v.sets.insert(sqlite3_column_int64(sets.handle(), 0));
    Statement items(db, "SELECT id, name, value FROM item_info ORDER BY rowid");
    while (items.step() == SQLITE_ROW) {
        sqlite3_stmt* s = items.handle();
        Value value;
        value.blob = sqlite3_column_type(s, 2) == SQLITE_BLOB;
        const auto* data = static_cast<const char*>(sqlite3_column_blob(s, 2));
        if (data) value.bytes.assign(data, static_cast<size_t>(sqlite3_column_bytes(s, 2)));
        v.items[{sqlite3_column_int64(s, 0), items.columnText(1)}].push_back(std::move(value));
    }
    Statement logs(db, "SELECT id, log FROM file_log ORDER BY rowid");
    while (logs.step() == SQLITE_ROW) v.logs[sqlite3_column_int64(logs.handle(), 0)].push_back(logs.columnText(1));
    Statement templates(db, "SELECT item_name FROM item_template");
    while (templates.step() == SQLITE_ROW) ++v.templates[templates.columnText(0)];
    return v;
}

StoreView ReadStoreFile(const std::string& file) {
    // Read-write: a store whose writer was killed mid-commit is rolled back by its next reader.
    sqlite3* db = nullptr;
    StoreView v;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, kStoreBusyTimeoutMs);
        v = ReadStore(db);
    } else {
        v.integrity = std::string("cannot open: ") + sqlite3_errmsg(db);
    }
    sqlite3_close(db);
    return v;
}

std::string Describe(const std::vector<long long>& ids) {
    std::string text = "[";
    for (long long id : ids) text += (text.size() > 1 ? " " : "") + std::to_string(id);
    return text + "]";
}

// What holds whatever the workers did: a path belongs to an existing note set, a note set has a
// path, items and log lines belong to an existing note set, one item per name.
//
// A note set is made by a first save together with its first item, but DeleteItem may delete the
// last item of a set: a window deletes what it shows, and two windows may each delete one of the
// last two items at once, so the worker cannot avoid it either. A note set without items is
// therefore accepted exactly when a DeleteItem on it was journalled (`itemsDeleted`); any other
// is the remains of a first save that was not whole.
std::vector<std::string> StructuralFaults(const StoreView& v, const std::set<long long>& itemsDeleted) {
    std::vector<std::string> faults;
    if (v.integrity != "ok") faults.push_back("integrity_check: " + v.integrity);
    for (const auto& [id, paths] : v.paths)
        if (!v.sets.count(id)) faults.push_back("path " + paths.front() + " in note set " + std::to_string(id) + " that has no file_note row");
    for (long long id : v.sets) {
        if (!v.paths.count(id)) faults.push_back("note set " + std::to_string(id) + " without a path");
        if (!v.hasItems(id) && !itemsDeleted.count(id))
            faults.push_back("note set " + std::to_string(id) + " without an item, and none was deleted from it");
    }
    for (const auto& [key, values] : v.items) {
        if (!v.sets.count(key.first)) faults.push_back("item " + key.second + " of missing note set " + std::to_string(key.first));
        if (values.size() > 1) faults.push_back("item " + key.second + " twice in note set " + std::to_string(key.first));
    }
    for (const auto& [id, lines] : v.logs)
        if (!v.sets.count(id)) faults.push_back("log line of missing note set " + std::to_string(id) + ": " + lines.front());
    return faults;
}

std::string Join(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += "  " + l + "\n";
    return text;
}

// ---- the stress run's journals ---------------------------------------------------------------
//
// Only the journalling worker ever touches its own paths, item names and templates (the shared
// paths and the shared item name belong to everyone), so the events on such a key come from one
// worker, one after the other, in journal order. Each event is a committed state of the key: an
// own path is in note set X or not recorded; an own item (X, name) holds a value or not; an own
// template exists or not. Shared paths only get the structural checks.
//
// An event's commit lies between its t0 and t1. A snapshot taken somewhere in [lo, hi] holds the
// state of the last event with t1 < lo, provided the next event began after hi; otherwise it may
// hold either and the key is not judged (counted as undecided).
//
// The restore replaces the store with a backup B (taken within [B.t0, B.t1]) somewhere in
// [R.t0, R.t1]. A snapshot taken after it (a later backup, the store at the end) holds for a key:
//   - the state of the last event before the snapshot, when that began after the restore had ended
//     (t0 > R.t1);
//   - undecided, when an event overlaps the restore: it may have committed on either side of it;
//   - otherwise every event up to the snapshot had committed before the restore began, and the key
//     holds what B holds: the rule above for the window [B.t0, B.t1]. This also proves that the
//     restore undid the changes made after the backup.
// Items keep a note id: ids are never handed out twice (AUTOINCREMENT), except those first handed
// out after B was taken and lost with the restore; events with such ids are never the deciding ones
// from before the restore, and after it the id means the new set, whose events come later.

struct Event {
    long long t0 = 0;
    long long t1 = 0;
    bool present = false;
    long long noteId = 0;  // path: its note set
    Value value;           // item: its value
    std::string line;      // the journal line, for messages
};

struct Decision {
    bool known = false;
    const Event* event = nullptr;  // null: no event before, the key's first state (absent)
};

Decision StateAt(const std::vector<Event>& events, long long lo, long long hi) {
    const Event* last = nullptr;
    size_t i = 0;
    for (; i < events.size() && events[i].t1 < lo; ++i) last = &events[i];
    if (i < events.size() && events[i].t0 <= hi) return {};
    return {true, last};
}

struct Window {
    long long t0 = 0;
    long long t1 = 0;
    std::string file;
};

// The state of a key in a snapshot taken within [lo, hi], when `restore` brought back the backup
// `restored` (both null: no restore).
Decision Decide(const std::vector<Event>& events, long long lo, long long hi, const Window* restore,
                const Window* restored) {
    const Decision now = StateAt(events, lo, hi);
    if (!restore || hi < restore->t0 || !now.known) return now;
    if (now.event && now.event->t0 > restore->t1) return now;
    for (const Event& e : events)
        if (e.t1 >= restore->t0 && e.t0 <= restore->t1) return {};
    return StateAt(events, restored->t0, restored->t1);
}

struct Journals {
    std::map<std::string, std::vector<Event>> keys;      // "path\t..", "item\tX\tname", "tpl\t.."
    std::set<long long> itemsDeleted;                    // note sets a DeleteItem was done on
    std::map<long long, std::vector<long long>> deletedSets;  // note id: t0 of each set deletion
    std::vector<Window> backups;
    std::optional<Window> restore;
    std::string safetyCopy;  // the store as it was just before the restore
    long long done = 0, gone = 0, failed = 0, copyTargetsFailed = 0, lines = 0;
    int workersWithFigures = 0;

    // Some journalled RemovePaths deleted note set `id`, begun before `before`.
    bool setDeleted(long long id, long long before) const {
        const auto it = deletedSets.find(id);
        if (it == deletedSets.end()) return false;
        for (long long t0 : it->second)
            if (t0 < before) return true;
        return false;
    }
    const Window* backup(const std::string& file) const {
        for (const Window& b : backups)
            if (b.file == file) return &b;
        return nullptr;
    }
};

std::string PathKey(const std::string& path) { return "path\t" + path; }
std::string ItemKey(long long noteId, const std::string& name) { return "item\t" + std::to_string(noteId) + "\t" + name; }
std::string TemplateKey(const std::string& name) { return "tpl\t" + name; }

// Every own path and template of `workers` workers is judged, also those never journalled (they
// must be absent).
void JudgeEveryOwnKey(Journals& j, int workers) {
    for (int w = 1; w <= workers; ++w) {
        for (int k = 0; k < storework::kOwnPaths; ++k) j.keys[PathKey(storework::OwnPath(w, k))];
        for (int k = 0; k < storework::kOwnTemplates; ++k) j.keys[TemplateKey(storework::OwnTemplateName(w, k))];
    }
}

void ReadWorkerJournal(Journals& j, int worker, const std::string& file) {
    size_t offset = 0;
    for (const Entry& e : storework::ReadJournal(file, offset, worker)) {
        ++j.lines;
        auto add = [&](const std::string& key, bool present, long long noteId = 0, Value value = {}) {
            std::string line = "worker " + std::to_string(worker) + ": " + e.kind;
            for (const std::string& f : e.f) line += " | " + (f.size() > 80 ? f.substr(0, 80) + "..." : f);
            j.keys[key].push_back(Event{e.t0, e.t1, present, noteId, std::move(value), line});
        };
        auto own = [&](const std::string& path) { return storework::OwnerOfPath(path) == worker; };
        auto ownName = [&](const std::string& name) { return storework::OwnerOfName(name) == worker; };
        const auto& f = e.f;
        if ((e.kind == "save" && f.size() >= 8) || (e.kind == "change" && f.size() >= 6)) {
            const size_t n = e.kind == "save" ? 3 : 2;  // where name, tag, picture, size begin
            const long long id = std::atoll(f[1].c_str());
            if (own(f[0])) add(PathKey(f[0]), true, id);
            if (ownName(f[n]))
                add(ItemKey(id, f[n]), true, id, Expected(f[n + 1], f[n + 2] == "1", std::atoi(f[n + 3].c_str())));
        } else if (e.kind == "delitem" && f.size() >= 3) {
            const long long id = std::atoll(f[1].c_str());
            j.itemsDeleted.insert(id);
            if (own(f[0])) add(PathKey(f[0]), true, id);
            if (ownName(f[2])) add(ItemKey(id, f[2]), false, id);
        } else if (e.kind == "copy" && f.size() >= 2) {
            if (own(f[1])) add(PathKey(f[1]), true, std::atoll(f[0].c_str()));
        } else if (e.kind == "adopt" && f.size() >= 2) {
            if (own(f[0])) add(PathKey(f[0]), true, std::atoll(f[1].c_str()));
        } else if (e.kind == "remove" && f.size() >= 2) {
            if (own(f[1])) add(PathKey(f[1]), false);
        } else if (e.kind == "setdeleted" && !f.empty()) {
            j.deletedSets[std::atoll(f[0].c_str())].push_back(e.t0);
        } else if (e.kind == "tpladd" && !f.empty()) {
            if (storework::OwnerOfTemplate(f[0]) == worker) add(TemplateKey(f[0]), true);
        } else if (e.kind == "tpldel" && !f.empty()) {
            if (storework::OwnerOfTemplate(f[0]) == worker) add(TemplateKey(f[0]), false);
        } else if (e.kind == "stats" && f.size() >= 4) {
            --j.lines;
            ++j.workersWithFigures;
            j.done += std::atoll(f[0].c_str());
            j.gone += std::atoll(f[1].c_str());
            j.failed += std::atoll(f[2].c_str());
            j.copyTargetsFailed += std::atoll(f[3].c_str());
        }
    }
}

void ReadBackupJournal(Journals& j, const std::string& file) {
    size_t offset = 0;
    for (const Entry& e : storework::ReadJournal(file, offset)) {
        if (e.kind == "backup" && !e.f.empty()) j.backups.push_back(Window{e.t0, e.t1, e.f[0]});
        if (e.kind == "restore" && e.f.size() >= 2) {
            j.restore = Window{e.t0, e.t1, e.f[0]};
            j.safetyCopy = e.f[1];
        }
    }
}

struct Tally {
    long long checked = 0;
    long long undecided = 0;
    std::vector<std::string> lost;
};

// Judges one key of `v` by the deciding event; `before` bounds the set deletions that may explain
// a missing note set (the end of the snapshot's window).
void CheckKey(const StoreView& v, const Journals& j, const std::string& key, const Decision& d, long long before,
              Tally& tally) {
    if (!d.known) {
        ++tally.undecided;
        return;
    }
    ++tally.checked;
    const Event* e = d.event;
    const std::string cause = e ? e->line : "never changed";
    const std::string kind = key.substr(0, key.find('\t'));
    const std::string rest = key.substr(key.find('\t') + 1);
    if (kind == "path") {
        const auto it = v.pathRows.find(rest);
        const std::vector<long long> rows = it == v.pathRows.end() ? std::vector<long long>{} : it->second;
        const std::vector<long long> want = e && e->present ? std::vector<long long>{e->noteId} : std::vector<long long>{};
        if (rows != want)
            tally.lost.push_back("path " + rest + " is in note sets " + Describe(rows) + ", expected " + Describe(want) +
                                 " after " + cause);
    } else if (kind == "item") {
        const long long id = std::atoll(rest.c_str());
        const std::string name = rest.substr(rest.find('\t') + 1);
        const auto it = v.items.find({id, name});
        const size_t count = it == v.items.end() ? 0 : it->second.size();
        if (!e || !e->present) {
            if (count != 0) tally.lost.push_back("item " + name + " of note set " + std::to_string(id) + " still there after " + cause);
        } else if (!v.sets.count(id)) {
            if (!j.setDeleted(id, before))
                tally.lost.push_back("note set " + std::to_string(id) + " gone though no removal deleted it; item " + name +
                                     " was written by " + cause);
        } else if (count != 1 || !(it->second.front() == e->value)) {
            tally.lost.push_back("item " + name + " of note set " + std::to_string(id) + " does not hold the value of " +
                                 cause + (count == 1 ? " (holds another value)" : " (rows: " + std::to_string(count) + ")"));
        }
    } else if (kind == "tpl") {
        const auto it = v.templates.find(rest);
        const int count = it == v.templates.end() ? 0 : it->second;
        if (count != (e && e->present ? 1 : 0))
            tally.lost.push_back("template " + rest + " is there " + std::to_string(count) + " times after " + cause);
    }
}

// ---- the firstsave worker's journal, replayed ------------------------------------------------
//
// One worker alone on the store, so the whole store is known: the note sets, their paths, items and
// log lines, as the journal says. The worker announces each operation before it runs it; when it is
// killed, the store must equal the replay either without or with the operation in flight (whole),
// and nothing between.

struct LogLine {
    std::string text;
    bool messageOnly = false;  // of an operation in flight: its time text is not known
    bool matches(const std::string& line) const {
        if (!messageOnly) return line == text;
        return line.size() > text.size() + 1 && line.compare(line.size() - text.size() - 1, std::string::npos, " " + text) == 0;
    }
};

struct SetModel {
    std::vector<std::string> paths;
    std::map<std::string, Value> items;
    std::vector<LogLine> log;
};

using Model = std::map<long long, SetModel>;

long long NoteIdIn(const Model& m, const std::string& path) {
    for (const auto& [id, set] : m)
        for (const std::string& p : set.paths)
            if (p == path) return id;
    return 0;
}

// Applies a done line; false with `why` when the journal contradicts what came before it.
bool ApplyDone(Model& m, const Entry& e, std::string& why) {
    const auto& f = e.f;
    if (e.kind == "save" && f.size() >= 8) {
        const long long id = std::atoll(f[1].c_str());
        if (f[2] == "1") {
            if (m.count(id) || NoteIdIn(m, f[0])) return why = "first save into a known note set or path: " + f[0], false;
            m[id] = SetModel{{f[0]}, {}, {{f[7], false}}};
        } else if (NoteIdIn(m, f[0]) != id) {
            return why = "save on " + f[0] + " reported note set " + f[1], false;
        }
        m[id].items[f[3]] = Expected(f[4], f[5] == "1", std::atoi(f[6].c_str()));
    } else if (e.kind == "copy" && f.size() >= 3) {
        const long long id = std::atoll(f[0].c_str());
        if (!m.count(id) || NoteIdIn(m, f[1])) return why = "copy to " + f[1] + " of unknown set or known path", false;
        m[id].paths.push_back(f[1]);
        m[id].log.push_back({f[2], false});
    } else if (e.kind == "remove" && f.size() >= 3) {
        auto it = m.find(std::atoll(f[0].c_str()));
        if (it == m.end()) return why = "removal from unknown note set " + f[0], false;
        auto& paths = it->second.paths;
        paths.erase(std::remove(paths.begin(), paths.end(), f[1]), paths.end());
        it->second.log.push_back({f[2], false});
    } else if (e.kind == "setdeleted" && !f.empty()) {
        const auto it = m.find(std::atoll(f[0].c_str()));
        if (it == m.end() || !it->second.paths.empty()) return why = "note set " + f[0] + " deleted with paths left", false;
        m.erase(it);
    }
    return true;
}

// The replay with the operation in flight applied, as it would have committed: `pending` are its
// announcement lines (fields: kind, operation, then as the done line). Nothing when it cannot have
// committed into this store (a first save of a path the store does not hold).
std::optional<Model> WithPending(Model m, const std::vector<Entry>& pending, const StoreView& v) {
    const std::string kind = pending.front().f[0];
    auto f = [&](const Entry& e, size_t i) { return e.f.size() > i + 2 ? e.f[i + 2] : std::string(); };
    const Entry& first = pending.front();
    if (kind == "save") {
        const std::string path = f(first, 0);
        long long id = NoteIdIn(m, path);
        if (id == 0) {
            id = v.noteIdOf(path);
            if (id == 0 || m.count(id)) return std::nullopt;
            m[id] = SetModel{{path}, {}, {{storework::AddedMessage(path), true}}};
        }
        m[id].items[f(first, 3)] = Expected(f(first, 4), f(first, 5) == "1", std::atoi(f(first, 6).c_str()));
    } else if (kind == "copy") {
        const auto it = m.find(std::atoll(f(first, 0).c_str()));
        if (it == m.end()) return std::nullopt;
        for (const Entry& e : pending) {
            it->second.paths.push_back(f(e, 1));
            it->second.log.push_back({storework::AddedMessage(f(e, 1)), true});
        }
    } else if (kind == "remove") {
        const auto it = m.find(std::atoll(f(first, 0).c_str()));
        if (it == m.end()) return std::nullopt;
        auto& paths = it->second.paths;
        for (const Entry& e : pending) {
            const auto at = std::find(paths.begin(), paths.end(), f(e, 1));
            if (at == paths.end()) continue;
            paths.erase(at);
            it->second.log.push_back({storework::RemovedMessage(f(e, 1)), true});
        }
        if (paths.empty()) m.erase(it);
    }
    return m;
}

// The first difference between the replay and the store; "" when they agree.
std::string Difference(const Model& m, const StoreView& v) {
    std::set<long long> ids;
    for (const auto& [id, set] : m) ids.insert(id);
    if (ids != v.sets) {
        std::string text = "note sets differ: expected";
        for (long long id : ids) text += " " + std::to_string(id);
        text += ", stored";
        for (long long id : v.sets) text += " " + std::to_string(id);
        return text;
    }
    for (const auto& [id, set] : m) {
        const std::string name = "note set " + std::to_string(id) + ": ";
        std::vector<std::string> want = set.paths;
        const auto paths = v.paths.find(id);
        std::vector<std::string> have = paths == v.paths.end() ? std::vector<std::string>{} : paths->second;
        std::sort(want.begin(), want.end());
        std::sort(have.begin(), have.end());
        if (want != have) return name + "paths differ";
        for (const auto& [key, values] : v.items)
            if (key.first == id && !set.items.count(key.second)) return name + "unexpected item " + key.second;
        for (const auto& [item, value] : set.items) {
            const auto it = v.items.find({id, item});
            if (it == v.items.end()) return name + "item " + item + " is missing";
            if (it->second.size() != 1 || !(it->second.front() == value)) return name + "item " + item + " has another value";
        }
        const auto logs = v.logs.find(id);
        const std::vector<std::string> lines = logs == v.logs.end() ? std::vector<std::string>{} : logs->second;
        if (lines.size() != set.log.size())
            return name + std::to_string(lines.size()) + " log lines, expected " + std::to_string(set.log.size());
        for (size_t i = 0; i < lines.size(); ++i)
            if (!set.log[i].matches(lines[i])) return name + "log line " + lines[i] + ", expected " + set.log[i].text;
    }
    return {};
}

// A first save is whole: each recorded path's set has an item and the path's added line. (The
// replay's comparison covers this too; this names the fault plainly.)
std::vector<std::string> FirstSaveFaults(const StoreView& v) {
    std::vector<std::string> faults;
    for (const auto& [id, paths] : v.paths) {
        if (!v.hasItems(id)) faults.push_back("note set " + std::to_string(id) + " has no item");
        const auto logs = v.logs.find(id);
        for (const std::string& p : paths) {
            bool found = false;
            if (logs != v.logs.end())
                for (const std::string& line : logs->second)
                    found = found || line.find(storework::AddedMessage(p)) != std::string::npos;
            if (!found) faults.push_back("path " + p + " has no added line in note set " + std::to_string(id));
        }
    }
    return faults;
}

// ---- the tests -------------------------------------------------------------------------------

// The workers write a store whose text index is in place: every operation brings it up to date in
// its own transaction.
void WithSearchIndex(const std::string& store) {
    std::string error;
    ASSERT_TRUE(OpenStoreFile(store, error)) << error;
    ASSERT_EQ(ResetSearchIndex(g_db, &error), SQLITE_OK) << error;
    ASSERT_EQ(BuildSearchIndexStep(g_db), SQLITE_DONE);
    CloseStore();
}

std::vector<std::string> SortedRows(const std::vector<std::string>& values) {
    std::vector<std::string> rows;
    for (size_t i = 0; i + 4 <= values.size(); i += 4)
        rows.push_back(values[i] + "|" + values[i + 1] + "|" + values[i + 2] + "|" + values[i + 3]);
    std::sort(rows.begin(), rows.end());
    return rows;
}

// After the workers the text index is still complete, holds one entry per text item with nothing
// left queued, and a search through it finds what the plain statement finds.
void ExpectIndexAgrees(const std::string& store) {
    std::string error;
    ASSERT_TRUE(OpenStoreFile(store, error)) << error;
    RegisterSearchTokenizer(g_db);
    EXPECT_TRUE(SearchIndexReady(g_db));
    auto count = [](const char* sql) {
        Statement st(g_db, sql);
        return st.step() == SQLITE_ROW ? sqlite3_column_int64(st.handle(), 0) : -1;
    };
    EXPECT_EQ(count("SELECT count(*) FROM search_terms_queue"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM search_terms_docsize"),
              count("SELECT count(*) FROM item_info WHERE type IS NOT '图片' AND value IS NOT NULL"));
    // The store check's full look: every item found by its own terms, FTS5's integrity-check passed.
    SearchIndexHealth health;
    ASSERT_EQ(VerifySearchIndex(g_db, SearchIndexLook::Full, health), SQLITE_OK);
    EXPECT_EQ(health.state, SearchIndexState::Sound) << static_cast<int>(health.fault) << " " << health.detail;
    SearchSession session;
    ASSERT_TRUE(session.Open(store, error)) << error;
    for (const char* content : {"内容", "第二行", "w0-", "w1-", "-1\r", "3\r\n第", "W2-"}) {
        SearchFields fields;
        fields.content = content;
        const SearchStatement statement = BuildSearchStatement(fields);
        QueryRows plain;
        ASSERT_EQ(RunSearchStatement(g_db, statement, plain, &error), SQLITE_OK) << error;
        std::vector<std::string> indexed;
        ASSERT_EQ(session.Run(statement, [&](std::vector<std::string>&& rows) {
            indexed.insert(indexed.end(), rows.begin(), rows.end());
        }, &error), SQLITE_OK) << error;
        EXPECT_EQ(SortedRows(indexed), SortedRows(plain.values)) << content;
        // The index names every item that holds the text (a small store may be searched without it).
        const std::string match = SearchIndexMatch(statement.contentPattern);
        if (match.empty()) continue;
        std::set<long long> named;
        Statement candidates(g_db, "SELECT rowid FROM search_terms WHERE search_terms MATCH ?");
        candidates.bindText(1, match);
        while (candidates.step() == SQLITE_ROW) named.insert(sqlite3_column_int64(candidates.handle(), 0));
        Statement holding(g_db, "SELECT rowid FROM item_info WHERE type IS NOT '图片' AND value LIKE ?");
        holding.bindText(1, statement.contentPattern);
        while (holding.step() == SQLITE_ROW)
            EXPECT_TRUE(named.count(sqlite3_column_int64(holding.handle(), 0))) << content;
    }
    session.Close();
    CloseStore();
}

TEST(StoreProcesses, fourWorkersWithBackupsAndARestoreLoseNoReportedChange) {
    constexpr int kWorkers = 4;
    constexpr double kSeconds = 8.0;
    TempProgramFolder folder;
    folder.writeDeliveredStore();
    const std::string store = folder.file("velumark.db");
    WithSearchIndex(store);
    const std::string backups = folder.file("backup");
    fs::create_directories(backups);
    const unsigned long long seed = SeedFromEnvironment();
    std::cout << "stress seed " << seed << " (VELUMARK_PROCESS_SEED repeats the choices)\n";

    std::vector<pid_t> pids = SpawnStressWorkers(folder, store, kWorkers, seed, kSeconds);
    pids.push_back(Spawn({"velumark-storeworker", "backup", store, folder.file("journal-backup"), backups,
                          std::to_string(seed), std::to_string(kSeconds)}));
    for (size_t i = 0; i < pids.size(); ++i) {
        ASSERT_GT(pids[i], 0);
        // Exit 0 includes every autocommit check the worker made after each operation.
        EXPECT_EQ(WaitForExit(pids[i], std::chrono::seconds(90)), 0)
            << (i < kWorkers ? "worker " + std::to_string(i + 1) : std::string("backup process"));
    }

    Journals j;
    for (int w = 1; w <= kWorkers; ++w) ReadWorkerJournal(j, w, folder.file("journal" + std::to_string(w)));
    ReadBackupJournal(j, folder.file("journal-backup"));
    EXPECT_EQ(j.workersWithFigures, kWorkers);
    ASSERT_TRUE(j.restore.has_value()) << "the backup process made no restore";
    const Window* restored = j.backup(j.restore->file);
    ASSERT_NE(restored, nullptr) << j.restore->file;
    JudgeEveryOwnKey(j, kWorkers);

    // The store at the end.
    const StoreView end = ReadStoreFile(store);
    EXPECT_EQ(StructuralFaults(end, j.itemsDeleted), std::vector<std::string>{});
    Tally tally;
    const Window& r = *j.restore;
    for (const auto& [key, events] : j.keys)
        CheckKey(end, j, key, Decide(events, kForever, kForever, &r, restored), kForever, tally);

    // Every backup, and the safety copy the restore took of the store it replaced, is a consistent
    // snapshot holding what was done before it was taken.
    Tally backupTally;
    auto checkSnapshot = [&](const std::string& file, long long lo, long long hi, const Window* restore) {
        const StoreView v = ReadStoreFile(file);
        const auto faults = StructuralFaults(v, j.itemsDeleted);
        EXPECT_TRUE(faults.empty()) << file << ":\n" << Join(faults);
        for (const auto& [key, events] : j.keys)
            CheckKey(v, j, key, Decide(events, lo, hi, restore, restored), hi, backupTally);
    };
    for (const Window& b : j.backups) checkSnapshot(b.file, b.t0, b.t1, &r);
    checkSnapshot(j.safetyCopy, r.t0, r.t1, nullptr);

    long long sharedTwice = 0;
    for (const auto& [path, rows] : end.pathRows)
        if (storework::OwnerOfPath(path) == 0 && rows.size() > 1) ++sharedTwice;
    std::cout << "processes: " << kWorkers << " workers and 1 backup process for " << kSeconds << " s\n"
              << "operations done: " << j.done << " (journal lines " << j.lines << "), gone meanwhile: " << j.gone
              << ", failed: " << j.failed << ", copy targets refused: " << j.copyTargetsFailed << "\n"
              << "backups: " << j.backups.size() << ", restore of " << fs::path(r.file).filename().string() << " in "
              << (r.t1 - r.t0) / 1000000 << " ms\n"
              << "final store: keys checked " << tally.checked << ", undecided by the restore " << tally.undecided
              << ", lost " << tally.lost.size() << "\n"
              << "backups and safety copy: keys checked " << backupTally.checked << ", undecided " << backupTally.undecided << ", lost "
              << backupTally.lost.size() << "\n"
              << "note sets " << end.sets.size() << ", recorded paths " << end.pathRows.size()
              << ", shared paths recorded in two note sets " << sharedTwice << "\n";
    RecordProperty("operations", std::to_string(j.done));
    RecordProperty("lost", std::to_string(tally.lost.size() + backupTally.lost.size()));
    EXPECT_GT(j.done, 0);
    EXPECT_TRUE(tally.lost.empty()) << Join(tally.lost);
    EXPECT_TRUE(backupTally.lost.empty()) << Join(backupTally.lost);
    ExpectIndexAgrees(store);
}

// A store made with 4 KB pages is converted while workers change it: the VACUUM holds the write lock
// itself, so their changes wait (and fail after the busy timeout, which they report as failed);
// nothing one was told was saved is lost, and the index rebuilt afterwards agrees with the store.
TEST(StoreProcesses, workersChangingTheStoreDuringAnOptimizeLoseNoReportedChange) {
    constexpr int kWorkers = 3;
    constexpr double kSeconds = 6.0;
    TempProgramFolder folder;
    folder.writeDeliveredStore();
    const std::string store = folder.file("velumark.db");
    {
        // Some megabytes of other notes, so that the VACUUM takes a while.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(store.c_str(), &db), SQLITE_OK);
        std::string error;
        ASSERT_EQ(ExecSql(db,
                          "PRAGMA page_size = 4096; VACUUM; BEGIN;"
                          " INSERT INTO file_note VALUES (NULL, 0, '2020-01-01 00:00:00');"
                          " INSERT INTO file_info VALUES (last_insert_rowid(), '/filler', '2020-01-01 00:00:00', 2);"
                          " WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)"
                          " INSERT INTO item_info SELECT (SELECT max(id) FROM file_note), 'filler' || i, '文本',"
                          " printf('%.400c', '填') || i, '2020-01-01 00:00:00', '' FROM n;"
                          " COMMIT",
                          &error),
                  SQLITE_OK)
            << error;
        sqlite3_close(db);
    }
    WithSearchIndex(store);
    const unsigned long long seed = SeedFromEnvironment();
    std::cout << "stress seed " << seed << " (VELUMARK_PROCESS_SEED repeats the choices)\n";

    std::vector<pid_t> pids = SpawnStressWorkers(folder, store, kWorkers, seed, kSeconds);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    OptimizeOptions options;
    options.backupFolder = folder.file("backup");
    options.timeText = "2024-05-06 07:08:09";
    const auto t0 = std::chrono::steady_clock::now();
    const OptimizeResult result = OptimizeStoreFile(store, options);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    EXPECT_EQ(result.outcome, OptimizeOutcome::Done) << PlainText(result.message);
    for (size_t i = 0; i < pids.size(); ++i) {
        ASSERT_GT(pids[i], 0);
        EXPECT_EQ(WaitForExit(pids[i], std::chrono::seconds(90)), 0) << "worker " << i + 1;
    }

    Journals j;
    for (int w = 1; w <= kWorkers; ++w) ReadWorkerJournal(j, w, folder.file("journal" + std::to_string(w)));
    EXPECT_EQ(j.workersWithFigures, kWorkers);
    JudgeEveryOwnKey(j, kWorkers);
    const StoreView end = ReadStoreFile(store);
    EXPECT_EQ(StructuralFaults(end, j.itemsDeleted), std::vector<std::string>{});
    Tally tally;
    for (const auto& [key, events] : j.keys)
        CheckKey(end, j, key, Decide(events, kForever, kForever, nullptr, nullptr), kForever, tally);
    std::cout << "optimize in " << took.count() << " ms while " << kWorkers << " workers ran for " << kSeconds
              << " s: operations done " << j.done << ", failed " << j.failed << "; keys checked " << tally.checked
              << ", lost " << tally.lost.size() << "\n";
    EXPECT_GT(j.done, 0);
    EXPECT_TRUE(tally.lost.empty()) << Join(tally.lost);
    EXPECT_EQ(StorePageSize(store), kStorePageSize);
    ExpectIndexAgrees(store);
}

TEST(StoreProcesses, killedWorkerLeavesEachOperationWholeOrNotAtAll) {
    constexpr int kRounds = 30;
    TempProgramFolder folder;
    folder.writeDeliveredStore();
    const std::string store = folder.file("velumark.db");
    WithSearchIndex(store);
    const std::string journal = folder.file("journal");
    const unsigned long long seed = SeedFromEnvironment();
    std::cout << "crash seed " << seed << " (VELUMARK_PROCESS_SEED repeats the delays)\n";
    std::mt19937_64 rng(seed);

    Model model;
    size_t offset = 0;
    long long operations = 0, inFlightCommitted = 0, inFlightNot = 0, hotJournals = 0, lost = 0;
    for (int round = 0; round < kRounds; ++round) {
        const pid_t pid = Spawn({"velumark-storeworker", "firstsave", store, journal, "1",
                                 std::to_string(seed * 1000 + static_cast<unsigned long long>(round)), "20"});
        ASSERT_GT(pid, 0);
        // The delay runs from the worker's first announced operation, so that each kill lands
        // among operations rather than in the start of the process.
        const auto startLimit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        auto journalSize = [&] {
            std::error_code ec;
            const auto size = fs::file_size(journal, ec);
            return ec ? 0 : static_cast<size_t>(size);
        };
        while (journalSize() <= offset && std::chrono::steady_clock::now() < startLimit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const int delay = std::uniform_int_distribution<int>(5, 150)(rng);
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the worker ended by itself, exit code " << WEXITSTATUS(status);

        const std::vector<Entry> entries = storework::ReadJournal(journal, offset, 1);
        // The lines after the last done line that carry the highest operation number announce the
        // operation in flight; earlier announced ones ended Gone or Failed and changed nothing.
        size_t firstPending = entries.size();
        while (firstPending > 0 && entries[firstPending - 1].kind == "pending") --firstPending;
        std::vector<Entry> pending;
        for (size_t i = firstPending; i < entries.size(); ++i) {
            if (entries[i].f.size() < 2) continue;
            if (!pending.empty() && pending.front().f[1] != entries[i].f[1]) pending.clear();
            pending.push_back(entries[i]);
        }
        for (const Entry& e : entries) {
            if (e.kind == "pending") continue;
            ++operations;
            std::string why;
            ASSERT_TRUE(ApplyDone(model, e, why)) << "round " << round << ": " << why;
        }

        // A rollback journal left behind: the worker died inside a commit, and this read rolls it back.
        std::error_code ec;
        if (fs::exists(store + "-journal", ec) && fs::file_size(store + "-journal", ec) > 0) ++hotJournals;
        const StoreView v = ReadStoreFile(store);
        const auto faults = StructuralFaults(v, {});
        const auto partial = FirstSaveFaults(v);
        EXPECT_TRUE(faults.empty()) << "round " << round << ", killed after " << delay << " ms:\n" << Join(faults);
        EXPECT_TRUE(partial.empty()) << "round " << round << ", killed after " << delay << " ms:\n" << Join(partial);
        const std::string without = Difference(model, v);
        if (without.empty()) {
            if (!pending.empty()) ++inFlightNot;
            continue;
        }
        const std::optional<Model> with = pending.empty() ? std::nullopt : WithPending(model, pending, v);
        const std::string withText = with ? Difference(*with, v) : "no operation in flight";
        if (with && withText.empty()) {
            ++inFlightCommitted;
            model = *with;
            continue;
        }
        ++lost;
        ADD_FAILURE() << "round " << round << ", killed after " << delay << " ms: the store is neither the journal's "
                      << "state (" << without << ") nor that with the operation in flight (" << withText << ")";
        model.clear();  // judged once; later rounds would only repeat it
        break;
    }
    std::cout << "processes: " << kRounds << " killed workers, operations journalled " << operations
              << ", operation in flight committed " << inFlightCommitted << ", not committed " << inFlightNot
              << ", killed inside a commit " << hotJournals << ", lost " << lost << "\n";
    RecordProperty("operations", std::to_string(operations));
    RecordProperty("lost", std::to_string(lost));
    EXPECT_GT(operations, 0);
    ExpectIndexAgrees(store);
}

TEST(StoreProcesses, startsAtOnceOnAMissingOrEmptyStoreMakeItOnceAndKeepEverySave) {
    constexpr int kWorkers = 6;
    const std::string schema = VELUMARK_SCHEMA_FILE;
    for (const bool emptyFile : {false, true}) {
        TempProgramFolder folder;
        if (emptyFile) folder.writeFile("velumark.db", "");
        const std::string store = folder.file("velumark.db");
        std::vector<pid_t> pids;
        for (int w = 0; w < kWorkers; ++w)
            pids.push_back(Spawn({"velumark-storeworker", "firststart", store, schema, std::to_string(w)}));
        for (const pid_t pid : pids) {
            ASSERT_GT(pid, 0);
            EXPECT_EQ(WaitForExit(pid, std::chrono::seconds(60)), 0);
        }
        // A store made twice would have replaced the first one after its saves.
        const StoreView v = ReadStoreFile(store);
        EXPECT_EQ(v.integrity, "ok");
        for (int w = 0; w < kWorkers; ++w)
            EXPECT_NE(v.noteIdOf("/first/" + std::to_string(w)), 0) << "worker " << w << (emptyFile ? ", empty file" : "");
        EXPECT_EQ(v.templates.size(), 5u);
        for (const auto& entry : fs::directory_iterator(folder.path()))
            EXPECT_EQ(entry.path().filename(), "velumark.db") << "left behind: " << entry.path();
    }
}

// A backup is written under a temporary name that its writer holds while it lives. What a writer
// killed half-way left in the backup folder goes at the next start; a live writer's stays.
TEST(StoreProcesses, theNextStartClearsTheBackupFolderOfKilledWritersPartsAndKeepsALiveOnes) {
    TempProgramFolder folder;
    folder.writeDeliveredStore();
    const std::string store = folder.file("velumark.db");
    const fs::path backups = folder.path() / "backup";
    const pid_t live = Spawn({"velumark-storeworker", "stuckbackup", store, backups.string()});
    const pid_t killed = Spawn({"velumark-storeworker", "stuckbackup", store, backups.string()});
    ASSERT_GT(live, 0);
    ASSERT_GT(killed, 0);
    // Each writer's part and journal, once it is half-way.
    const auto partOf = [&](pid_t pid) {
        for (const auto& entry : fs::directory_iterator(backups))
            if (entry.path().string().ends_with(".bk.part-" + std::to_string(pid))) return entry.path();
        return fs::path();
    };
    const auto halfWay = [&](pid_t pid) {
        const fs::path part = fs::exists(backups) ? partOf(pid) : fs::path();
        return !part.empty() && fs::exists(part.string() + "-journal");
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!(halfWay(live) && halfWay(killed)) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(halfWay(live) && halfWay(killed)) << "the writers never got half-way";
    const fs::path livePart = partOf(live);
    const fs::path killedPart = partOf(killed);
    ASSERT_EQ(kill(killed, SIGKILL), 0);
    ASSERT_EQ(waitpid(killed, nullptr, 0), killed);
    // Names that only look alike are nobody's parts.
    for (const char* other : {"a.bk.part-x1", "a.db.part-12", "a.bk.part-12.txt", "a.bk"})
        folder.writeFile("backup/" + std::string(other), "mine");

    RemoveLeftBackupParts(backups.string());
    EXPECT_TRUE(fs::exists(livePart));
    EXPECT_TRUE(fs::exists(livePart.string() + "-journal"));
    EXPECT_FALSE(fs::exists(killedPart));
    EXPECT_FALSE(fs::exists(killedPart.string() + "-journal"));
    for (const char* other : {"a.bk.part-x1", "a.db.part-12", "a.bk.part-12.txt", "a.bk"})
        EXPECT_EQ(folder.readFile("backup/" + std::string(other)), "mine") << other;

    ASSERT_EQ(kill(live, SIGKILL), 0);
    ASSERT_EQ(waitpid(live, nullptr, 0), live);
    RemoveLeftBackupParts(backups.string());
    EXPECT_FALSE(fs::exists(livePart));
    EXPECT_FALSE(fs::exists(livePart.string() + "-journal"));
}

}  // namespace
