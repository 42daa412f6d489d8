// velumark-storeworker: one of several processes sharing a store in the cross-process tests. It
// does what windows and scripts do to one store at once, through the store operations, and
// journals every change that was done (storework.h).
//
//   velumark-storeworker stress    STORE JOURNAL WORKER SEED SECONDS [MAXOPS]
//       a random mix of every operation on the worker's own paths and on the shared ones
//   velumark-storeworker firstsave STORE JOURNAL WORKER SEED SECONDS
//       first saves, copies, item saves and removals on own paths only, each announced by a
//       pending line before it runs: the test kills this one at a random moment
//   velumark-storeworker backup    STORE JOURNAL FOLDER SEED SECONDS
//       a backup every half second or so into FOLDER, and once, at half time, a restore of the
//       backup taken three before
//   velumark-storeworker firststart STORE SCHEMA WORKER
//       what a start does to a missing or empty store (make it from SCHEMA), then one first save
//       of the path /first/WORKER
//   velumark-storeworker stuckbackup STORE FOLDER
//       a backup into FOLDER that stops half-way, with the snapshot written and a transaction open
//       on it (its journal beside it), and waits there until it is killed
//
// Exit codes: 0 done, 2 usage, 3 the store did not open, 4 an operation left a transaction open,
// 5 the journal could not be written, 6 the one restore was not made.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "db.h"
#include "sqlitestore.h"
#include "operations.h"
#include "paths.h"
#include "storebackup.h"
#include "storefile.h"
#include "storework.h"

using storework::Entry;

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitOpen = 3;
constexpr int kExitOpenTransaction = 4;
constexpr int kExitJournal = 5;
constexpr int kExitNoRestore = 6;

// Appends lines and forces them to disk before the next operation starts.
class Journal {
public:
    explicit Journal(const std::string& file) {
        fd_ = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd_ < 0) Fail(file);
    }
    ~Journal() {
        if (fd_ >= 0) ::close(fd_);
    }
    void Write(const std::vector<Entry>& entries) {
        std::string text;
        for (const Entry& e : entries) text += storework::FormatEntry(e);
        size_t written = 0;
        while (written < text.size()) {
            const ssize_t n = ::write(fd_, text.data() + written, text.size() - written);
            if (n <= 0) Fail("write");
            written += static_cast<size_t>(n);
        }
        if (::fdatasync(fd_) != 0) Fail("fdatasync");
    }

private:
    [[noreturn]] static void Fail(const std::string& what) {
        std::perror(("storeworker: journal " + what).c_str());
        std::exit(kExitJournal);
    }
    int fd_ = -1;
};

// An operation must hand the connection back in autocommit, whatever it returned.
void CheckAutocommit(const char* after) {
    if (sqlite3_get_autocommit(g_db) == 0) {
        std::fprintf(stderr, "storeworker %d: a transaction is still open after %s\n", static_cast<int>(getpid()),
                     after);
        std::exit(kExitOpenTransaction);
    }
}

// Reads of what a window shows before it acts; 0 or nothing when the read fails.
long long ReadNoteId(const std::string& path) {
    Statement st(g_db, "SELECT id FROM file_info WHERE pathname = ? ORDER BY rowid LIMIT 1");
    st.bindText(1, path);
    return st.step() == SQLITE_ROW ? std::atoll(st.columnText(0).c_str()) : 0;
}

std::vector<std::string> ReadTexts(const char* sql, long long noteId) {
    std::vector<std::string> out;
    Statement st(g_db, sql);
    st.bindInt(1, noteId);
    while (st.step() == SQLITE_ROW) out.push_back(st.columnText(0));
    return out;
}

bool TemplateExists(const std::string& name) {
    Statement st(g_db, "SELECT 1 FROM item_template WHERE item_name = ?");
    st.bindText(1, name);
    return st.step() == SQLITE_ROW;
}

struct Counts {
    long long done = 0;
    long long gone = 0;
    long long failed = 0;
    long long copyTargetsFailed = 0;
};

class Worker {
public:
    Worker(int id, unsigned long long seed, Journal& journal, bool announce)
        : id_(id), seed_(seed), rng_(seed), journal_(journal), announce_(announce) {}

    void Stress();
    void FirstSave();
    const Counts& counts() const { return counts_; }

private:
    int Random(int below) { return static_cast<int>(std::uniform_int_distribution<int>(0, below - 1)(rng_)); }
    bool Chance(int percent) { return Random(100) < percent; }
    // Between what a window shows and the user's click others go on: now and then a pause after
    // the reads, so that other workers' changes land in between.
    void Think() {
        if (!announce_ && Chance(30)) std::this_thread::sleep_for(std::chrono::microseconds(Random(3000)));
    }
    std::string OwnPath() { return storework::OwnPath(id_, Random(storework::kOwnPaths)); }
    std::string SharedPath() { return storework::SharedPath(Random(storework::kSharedPaths)); }
    std::string AnyPath() { return Chance(60) ? OwnPath() : SharedPath(); }
    bool Mine(const std::string& path) const { return storework::OwnerOfPath(path) == id_; }
    bool Allowed(const std::string& path) const { return Mine(path) || storework::OwnerOfPath(path) == 0; }
    // Own item names anywhere; on a shared path now and then the name every worker writes.
    std::string ItemName(const std::string& path) {
        if (!Mine(path) && Chance(40)) return storework::kSharedItemName;
        return storework::OwnItemName(id_, Random(storework::kOwnNames));
    }
    bool NameAllowed(const std::string& name) const {
        return name == storework::kSharedItemName || storework::OwnerOfName(name) == id_;
    }

    // An item write with a tag of its own; `item.blob` points into `bytes`, so it stays in place.
    struct Write {
        Write() = default;
        Write(const Write&) = delete;
        Write& operator=(const Write&) = delete;
        ItemContent item;
        std::string tag;
        std::string bytes;
    };
    void NewWrite(Write& w, const std::string& name, int picturePercent, int maxPicture) {
        w.tag = "w" + std::to_string(id_) + "-" + std::to_string(seed_) + "-" + std::to_string(++serial_);
        const bool picture = Chance(picturePercent);
        const int size = picture ? 64 + Random(maxPicture) : 0;
        w.bytes = storework::ItemValue(w.tag, picture, size);
        w.item.name = name;
        w.item.picture = picture;
        w.item.type = picture ? "图片" : "文本";
        if (picture) {
            w.item.blob = w.bytes.data();
            w.item.blobSize = size;
            w.item.src = "图" + w.tag + ".png";
        } else {
            w.item.text = w.bytes;
        }
    }
    static std::vector<std::string> WriteFields(const Write& w) {
        return {w.item.name, w.tag, w.item.picture ? "1" : "0", std::to_string(w.item.picture ? w.item.blobSize : 0)};
    }

    // Counts the result; true when it was Done.
    bool Count(const OpResult& r, const char* what) {
        CheckAutocommit(what);
        if (r.status == OpStatus::Done) {
            ++counts_.done;
            return true;
        }
        if (r.status == OpStatus::Gone) {
            ++counts_.gone;
        } else {
            ++counts_.failed;
            std::fprintf(stderr, "storeworker %d: %s failed: %s\n", id_, what, r.error.c_str());
        }
        return false;
    }
    Entry Make(long long t0, const std::string& kind, std::vector<std::string> fields) {
        return Entry{t0, storework::NowNs(), kind, std::move(fields), id_};
    }
    // Mode firstsave: the lines of the operation about to run, all with its serial number, so the
    // test can tell the one in flight when the worker was killed from earlier ones that did nothing.
    void Announce(const std::string& kind, std::vector<std::string> fields) {
        if (!announce_) return;
        fields.insert(fields.begin(), {kind, std::to_string(operation_)});
        journal_.Write({Entry{storework::NowNs(), 0, "pending", std::move(fields), id_}});
    }

    void Save(const std::string& path, int picturePercent, int maxPicture);
    void Change(const std::string& path, bool remove);
    void Copy(const std::string& source, std::vector<std::string> candidates, int most);
    void Remove(const std::string& path, int allPercent);
    void Adopt();
    void ClearTheLog();
    void Template();

    int id_;
    unsigned long long seed_;
    std::mt19937_64 rng_;
    Journal& journal_;
    bool announce_;
    long long serial_ = 0;
    long long operation_ = 0;
    Counts counts_;
};

void Worker::Save(const std::string& path, int picturePercent, int maxPicture) {
    const long long t0 = storework::NowNs();
    Write w;
    NewWrite(w, ItemName(path), picturePercent, maxPicture);
    std::vector<std::string> fields = WriteFields(w);
    if (announce_) {
        std::vector<std::string> pending{path, "0", "0"};
        pending.insert(pending.end(), fields.begin(), fields.end());
        pending.push_back("");
        Announce("save", pending);
    }
    const SaveItemResult r = AddItem(*OpenedStore(), path, w.item, CurrentTimeText());
    if (!Count(r, "AddItem")) return;
    fields.insert(fields.begin(), {path, std::to_string(r.noteId), r.createdNoteSet ? "1" : "0"});
    fields.push_back(r.logLine);
    journal_.Write({Make(t0, "save", fields)});
}

// Changes or deletes an item the worker may touch in the note set of `path`.
void Worker::Change(const std::string& path, bool remove) {
    const long long t0 = storework::NowNs();
    const long long noteId = ReadNoteId(path);
    std::vector<std::string> names;
    if (noteId != 0)
        for (const std::string& name : ReadTexts("SELECT name FROM item_info WHERE id = ? ORDER BY rowid", noteId))
            if (NameAllowed(name)) names.push_back(name);
    CheckAutocommit("reading items");
    Think();
    if (names.empty()) return Save(path, 15, 6000);
    const std::string name = names[static_cast<size_t>(Random(static_cast<int>(names.size())))];
    if (remove) {
        const OpResult r = DeleteItem(*OpenedStore(), path, noteId, name);
        if (Count(r, "DeleteItem")) journal_.Write({Make(t0, "delitem", {path, std::to_string(noteId), name})});
        return;
    }
    Write w;
    NewWrite(w, name, 15, 6000);
    const SaveItemResult r = ChangeItem(*OpenedStore(), path, noteId, w.item, CurrentTimeText());
    if (!Count(r, "ChangeItem")) return;
    std::vector<std::string> fields = WriteFields(w);
    fields.insert(fields.begin(), {path, std::to_string(noteId)});
    journal_.Write({Make(t0, "change", fields)});
}

// Copies the note set of `source` to up to `most` of the candidates that have no notes now.
void Worker::Copy(const std::string& source, std::vector<std::string> candidates, int most) {
    const long long t0 = storework::NowNs();
    const long long noteId = ReadNoteId(source);
    std::shuffle(candidates.begin(), candidates.end(), rng_);
    std::vector<std::string> targets;
    for (const std::string& c : candidates)
        if (static_cast<int>(targets.size()) < most && ReadNoteId(c) == 0) targets.push_back(c);
    CheckAutocommit("reading copy targets");
    Think();
    if (noteId == 0 || targets.empty()) return;
    for (const std::string& t : targets) Announce("copy", {std::to_string(noteId), t, ""});
    const CopyResult r = CopyNotes(*OpenedStore(), noteId, targets, CurrentTimeText());
    counts_.copyTargetsFailed += static_cast<long long>(r.failed.size());
    if (!Count(r, "CopyNotes")) return;
    std::vector<Entry> entries;
    for (const auto& [target, line] : r.recorded) entries.push_back(Make(t0, "copy", {std::to_string(noteId), target, line}));
    if (!entries.empty()) journal_.Write(entries);
}

// Removes `path` from its note set, with some more of the set's paths the worker may touch; now and
// then every path of the set, when all of them are the worker's own or shared ones.
void Worker::Remove(const std::string& path, int allPercent) {
    const long long t0 = storework::NowNs();
    const long long noteId = ReadNoteId(path);
    if (noteId == 0) return;
    const std::vector<std::string> paths = ReadTexts("SELECT pathname FROM file_info WHERE id = ? ORDER BY rowid", noteId);
    CheckAutocommit("reading paths");
    Think();
    std::vector<std::string> chosen{path};
    const bool all = std::all_of(paths.begin(), paths.end(), [this](const std::string& p) { return Allowed(p); });
    for (const std::string& p : paths)
        if (p != path && Allowed(p) && std::find(chosen.begin(), chosen.end(), p) == chosen.end() &&
            ((all && Chance(allPercent)) || Chance(20)))
            chosen.push_back(p);
    for (const std::string& p : chosen) Announce("remove", {std::to_string(noteId), p, ""});
    const RemoveResult r = RemovePaths(*OpenedStore(), noteId, chosen);
    if (!Count(r, "RemovePaths")) return;
    std::vector<Entry> entries;
    for (const auto& [p, line] : r.removed) entries.push_back(Make(t0, "remove", {std::to_string(noteId), p, line}));
    if (r.noteSetDeleted) entries.push_back(Make(t0, "setdeleted", {std::to_string(noteId)}));
    journal_.Write(entries);
}

// The same-name takeover: an own path without notes joins the note set of a recorded path.
void Worker::Adopt() {
    const long long t0 = storework::NowNs();
    const std::string path = OwnPath();
    const std::string match = AnyPath();
    if (path == match || ReadNoteId(path) != 0 || ReadNoteId(match) == 0) return;
    std::vector<std::string> matches{match};
    if (Chance(50)) matches.push_back(AnyPath());
    const bool removeMatches = Chance(35);
    CheckAutocommit("reading the match");
    Think();
    const AdoptResult r = AdoptNotes(*OpenedStore(), path, match, removeMatches, matches);
    if (!Count(r, "AdoptNotes")) return;
    std::vector<Entry> entries{Make(t0, "adopt", {path, std::to_string(r.noteId), r.addedLine})};
    for (const auto& [p, line] : r.removed) entries.push_back(Make(t0, "remove", {std::to_string(r.noteId), p, line}));
    journal_.Write(entries);
}

void Worker::ClearTheLog() {
    const long long t0 = storework::NowNs();
    const long long noteId = ReadNoteId(AnyPath());
    CheckAutocommit("reading the note id");
    Think();
    if (noteId == 0) return;
    if (Count(ClearLog(*OpenedStore(), noteId), "ClearLog")) journal_.Write({Make(t0, "clearlog", {std::to_string(noteId)})});
}

void Worker::Template() {
    const long long t0 = storework::NowNs();
    const std::string name = storework::OwnTemplateName(id_, Random(storework::kOwnTemplates));
    const bool exists = TemplateExists(name);
    CheckAutocommit("reading templates");
    Think();
    if (exists) {
        if (Count(DeleteTemplate(*OpenedStore(), name), "DeleteTemplate")) journal_.Write({Make(t0, "tpldel", {name})});
        return;
    }
    const TemplateResult r = AddTemplate(*OpenedStore(), name);
    if (Count(r, "AddTemplate")) journal_.Write({Make(t0, "tpladd", {name, r.changed ? "1" : "0"})});
}

void Worker::Stress() {
    std::vector<std::string> own, shared;
    for (int k = 0; k < storework::kOwnPaths; ++k) own.push_back(storework::OwnPath(id_, k));
    for (int k = 0; k < storework::kSharedPaths; ++k) shared.push_back(storework::SharedPath(k));
    std::vector<std::string> targets = own;
    targets.insert(targets.end(), shared.begin(), shared.end());

    const int pick = Random(100);
    if (pick < 26)
        Save(AnyPath(), 15, 6000);
    else if (pick < 40)
        Change(AnyPath(), false);
    else if (pick < 48)
        Change(AnyPath(), true);
    else if (pick < 58)
        Copy(AnyPath(), targets, 1 + Random(3));
    else if (pick < 74)
        Remove(AnyPath(), 40);
    else if (pick < 80)
        Adopt();
    else if (pick < 86)
        ClearTheLog();
    else
        Template();
}

void Worker::FirstSave() {
    ++operation_;
    const std::string path = OwnPath();
    if (ReadNoteId(path) == 0) {
        std::vector<std::string> recorded;
        for (int k = 0; k < storework::kOwnPaths; ++k)
            if (ReadNoteId(storework::OwnPath(id_, k)) != 0) recorded.push_back(storework::OwnPath(id_, k));
        CheckAutocommit("reading paths");
        if (recorded.empty() || Chance(65))
            Save(path, 25, 60000);
        else
            Copy(recorded[static_cast<size_t>(Random(static_cast<int>(recorded.size())))], {path}, 1);
    } else if (Chance(55)) {
        Remove(path, 30);
    } else {
        Save(path, 25, 60000);
    }
}

bool Open(const std::string& store) {
    std::string error;
    if (!OpenStoreFile(store, error)) {
        std::fprintf(stderr, "storeworker: cannot open %s: %s\n", store.c_str(), error.c_str());
        return false;
    }
    return true;
}

int RunWorker(bool firstSave, int argc, char** argv) {
    if (argc < 7) return kExitUsage;
    const int id = std::atoi(argv[4]);
    const unsigned long long seed = std::strtoull(argv[5], nullptr, 10);
    const long long deadline = storework::NowNs() + static_cast<long long>(std::atof(argv[6]) * 1e9);
    const long long maxOps = argc > 7 ? std::atoll(argv[7]) : 0;
    if (id <= 0 || !Open(argv[2])) return id <= 0 ? kExitUsage : kExitOpen;
    Journal journal(argv[3]);
    Worker worker(id, seed, journal, firstSave);
    for (long long n = 0; storework::NowNs() < deadline && (maxOps == 0 || n < maxOps); ++n) {
        if (firstSave)
            worker.FirstSave();
        else
            worker.Stress();
    }
    const Counts& c = worker.counts();
    journal.Write({Entry{storework::NowNs(), storework::NowNs(), "stats",
                         {std::to_string(c.done), std::to_string(c.gone), std::to_string(c.failed),
                          std::to_string(c.copyTargetsFailed)},
                         id}});
    CloseStore();
    return 0;
}

int RunBackups(int argc, char** argv) {
    if (argc < 7) return kExitUsage;
    const std::string folder = argv[4];
    std::mt19937_64 rng(std::strtoull(argv[5], nullptr, 10));
    const long long start = storework::NowNs();
    const long long length = static_cast<long long>(std::atof(argv[6]) * 1e9);
    if (!Open(argv[2])) return kExitOpen;
    Journal journal(argv[3]);
    std::vector<std::string> backups;
    bool restored = false;
    while (storework::NowNs() - start < length) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(400, 600)(rng)));
        if (!restored && backups.size() >= 3 && storework::NowNs() - start >= length / 2) {
            const std::string& source = backups[backups.size() - 3];
            const std::string safety = folder + "/safety.bk";
            std::string reason;
            const long long t0 = storework::NowNs();
            const bool ok = RestoreStoreFrom(g_db, source, safety, reason);
            const long long t1 = storework::NowNs();
            CheckAutocommit("RestoreStoreFrom");
            if (!ok) {
                std::fprintf(stderr, "storeworker: restore of %s failed: %s\n", source.c_str(), reason.c_str());
                return kExitNoRestore;
            }
            journal.Write({Entry{t0, t1, "restore", {source, safety}}});
            restored = true;
            continue;
        }
        const std::string target = folder + "/b" + std::to_string(backups.size()) + ".bk";
        std::string reason;
        const long long t0 = storework::NowNs();
        const bool ok = BackupStoreTo(g_db, target, reason);
        const long long t1 = storework::NowNs();
        CheckAutocommit("BackupStoreTo");
        if (!ok) {
            std::fprintf(stderr, "storeworker: backup to %s failed: %s\n", target.c_str(), reason.c_str());
            continue;
        }
        journal.Write({Entry{t0, t1, "backup", {target}}});
        backups.push_back(target);
    }
    CloseStore();
    return restored ? 0 : kExitNoRestore;
}

}  // namespace

// Exit 3 when the store could not be made or opened, 7 when the first save failed.
int RunFirstStart(int argc, char** argv) {
    if (argc != 5) return kExitUsage;
    std::ifstream in(argv[3], std::ios::binary);
    std::stringstream schema;
    schema << in.rdbuf();
    std::string error;
    if (!PrepareStoreFile(argv[2], schema.str(), error) || !OpenStoreFile(argv[2], error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return kExitOpen;
    }
    ItemContent item;
    item.name = "备注";
    item.type = "文本";
    item.text = argv[4];
    const SaveItemResult saved = AddItem(*OpenedStore(), std::string("/first/") + argv[4], item, CurrentTimeText());
    CloseStore();
    if (!saved.done()) std::fprintf(stderr, "%s\n", saved.error.c_str());
    return saved.done() ? 0 : 7;
}

int RunStuckBackup(int argc, char** argv) {
    if (argc != 4) return kExitUsage;
    sqlite3* store = nullptr;
    if (sqlite3_open_v2(argv[2], &store, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return kExitOpen;
    const auto stuck = [store](const std::string& part, std::string&) {
        sqlite3* copy = nullptr;
        sqlite3_open_v2(part.c_str(), &copy, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_backup* backup = sqlite3_backup_init(copy, "main", store, "main");
        sqlite3_backup_step(backup, -1);
        sqlite3_backup_finish(backup);
        ExecSql(copy, "BEGIN IMMEDIATE; CREATE TABLE stuck (x); INSERT INTO stuck VALUES (zeroblob(200000))");
        for (;;) pause();
        return false;
    };
    std::string target;
    std::string reason;
    BackupStoreInFolderWith(stuck, argv[3], CurrentTimeText(), target, reason);
    std::fprintf(stderr, "storeworker: the backup did not start: %s\n", reason.c_str());
    return kExitOpen;
}

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "stuckbackup") return RunStuckBackup(argc, argv);
    if (mode == "firststart") return RunFirstStart(argc, argv);
    if (mode == "stress" || mode == "firstsave") return RunWorker(mode == "firstsave", argc, argv);
    if (mode == "backup") return RunBackups(argc, argv);
    std::fprintf(stderr,
                 "usage: velumark-storeworker stress|firstsave STORE JOURNAL WORKER SEED SECONDS [MAXOPS]\n"
                 "       velumark-storeworker backup STORE JOURNAL FOLDER SEED SECONDS\n"
                 "       velumark-storeworker firststart STORE SCHEMA WORKER\n"
                 "       velumark-storeworker stuckbackup STORE FOLDER\n");
    return kExitUsage;
}
