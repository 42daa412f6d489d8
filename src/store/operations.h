// Every change a user can make to the store, each one transaction on it.
//
// Several processes share one store (the file manager starts one window per path, and scripts
// run beside them), so an operation never trusts what a window shows: inside its transaction it
// re-reads the path's note id, the paths left in a note set and whether the item, path or template
// still exists, and decides on that. Each runs BEGIN IMMEDIATE ... COMMIT, rolls back on any
// failure and never leaves a transaction open. It returns what it changed, or why not: the target
// went away meanwhile (Gone) apart from a failure of the database (Failed).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "commentattr.h"
#include "store.h"

enum class OpStatus {
    Done,
    Gone,    // what the change was about no longer exists (another window or script changed it)
    Failed,  // the database failed (locked past the busy timeout, disk full ...): nothing changed
};

struct OpResult {
    OpStatus status = OpStatus::Done;
    std::string error;  // Failed: the database's error text
    bool done() const { return status == OpStatus::Done; }
};

// A write transaction on a store (Store::Begin at construction), rolled back at destruction unless
// committed. A failed COMMIT is rolled back too, so the connection is always out of the transaction.
class StoreTransaction {
public:
    explicit StoreTransaction(Store& store);
    ~StoreTransaction();
    StoreTransaction(const StoreTransaction&) = delete;
    StoreTransaction& operator=(const StoreTransaction&) = delete;

    bool ok() const { return open_; }
    const std::string& error() const { return error_; }
    // Note set `noteId` is changed by this transaction: other windows on the store are told with
    // the commit.
    void Changed(long long noteId);
    // Path `path` left its note set: with the commit, its file attribute follows (Velumark's text
    // goes when no notes are left), when the store writes attributes.
    void PathLeft(const std::string& path);
    // With the commit, the file attributes of `paths` are written whatever the settings say.
    void WriteAttributesOf(const std::vector<std::string>& paths);
    // kStoreOk, or the failing code with error() set; the transaction is over either way.
    int Commit();
    void RollBack();
    // What the commit did to the file attributes of the paths it touched.
    const AttributeReport& attributes() const { return attributes_.report; }

private:
    // The file attributes the commit will write, decided inside the transaction.
    bool PlanAttributes();

    Store& store_;
    bool open_ = false;
    std::string error_;
    std::vector<long long> changed_;
    std::vector<std::string> attributePaths_;
    bool attributesAsked_ = false;
    AttributePlan attributes_;
};

// The error text of a first save whose new note id could not be read back (a message).
std::string NoNewNoteIdText();

struct SaveItemResult : OpResult {
    long long noteId = 0;         // the note set the item is in now
    bool createdNoteSet = false;  // this save was the path's first: note set, path and log line made
    bool replaced = false;        // an item of that name was there and was replaced
    std::string logLine;          // the added-path line of a first save
    ItemAuthor author;            // who saved it now and its revision (on a store that keeps them)
    // ChangeItem with an expected revision: another member saved the item since (status Gone,
    // nothing saved); `author` is their save.
    bool overtaken = false;
};

// Adds an item to the note set of `path`. When the path has no note set (re-read in the
// transaction: a first save made meanwhile in another window is joined, not duplicated), the
// note set, the path's row, its log line and the item are made as one unit. An item of the same
// name is replaced, as the store allows only one item per name.
SaveItemResult AddItem(Store& store, const std::string& path, const ItemContent& item, const std::string& timeText);
// Changes the item of that name in the note set of `path`. Gone when the path is no longer in
// note set `expectedNoteId` or the item no longer exists. With `expectedRevision` (the revision the
// caller read, on a store that keeps them) it is re-read in the transaction: when another save
// came between, nothing is saved and the result is Gone with `overtaken` and that save's author.
SaveItemResult ChangeItem(Store& store, const std::string& path, long long expectedNoteId, const ItemContent& item,
                          const std::string& timeText, long long expectedRevision = 0);
// Deletes the item of that name. Gone as for ChangeItem.
OpResult DeleteItem(Store& store, const std::string& path, long long expectedNoteId, const std::string& name);

enum class CopySkip {
    AlreadyInSet,  // the target is in this note set already (or was named twice)
    HasOwnNotes,   // the target has a note set of its own; it may join once those are removed
};

struct CopyResult : OpResult {
    std::vector<std::pair<std::string, std::string>> recorded;  // target, its log line
    std::vector<std::pair<std::string, std::string>> failed;    // target, the database's text
    std::vector<std::pair<std::string, CopySkip>> skipped;
};
// Records every target in note set `noteId`, each with its added-path log line. A target already
// recorded (in this note set or another, as the store has it now) is skipped: a path belongs to
// one note set once. A target that fails is logged ("路径：%s   错误：%s") and left out; the others
// are kept. Gone when the note set has no path left.
CopyResult CopyNotes(Store& store, long long noteId, const std::vector<std::string>& targets, const std::string& timeText);

struct RemoveResult : OpResult {
    std::vector<std::pair<std::string, std::string>> removed;  // path, its removal log line
    std::vector<std::string> gone;                             // no longer in the note set
    bool noteSetDeleted = false;  // no path was left: the note set went with its items and log
};
// Removes the paths from note set `noteId`, each with its removal log line. The paths left are
// counted inside the transaction: the note set is deleted only when none remain. Gone when none
// of the paths was still in the note set.
RemoveResult RemovePaths(Store& store, long long noteId, const std::vector<std::string>& paths);

// Deletes the log lines of note set `noteId`. Gone when the note set no longer exists.
OpResult ClearLog(Store& store, long long noteId);

struct AdoptResult : OpResult {
    long long noteId = 0;
    std::string addedLine;
    std::vector<std::pair<std::string, std::string>> removed;  // match, its removal log line
};
// The same-name takeover: `path` joins the note set of `match` with its added-path line; with
// `removeMatches`, each of `matches` still in that note set then leaves it with its removal line.
// Gone when `match` is no longer recorded or `path` has meanwhile got a note set of its own.
AdoptResult AdoptNotes(Store& store, const std::string& path, const std::string& match, bool removeMatches,
                       const std::vector<std::string>& matches);

struct TemplateResult : OpResult {
    bool changed = false;  // AddTemplate: false when the name was there already (ASCII case ignored)
};
TemplateResult AddTemplate(Store& store, const std::string& name);
// Gone when no template of that name is left.
TemplateResult DeleteTemplate(Store& store, const std::string& name);

struct AttributeWriteResult : OpResult {
    AttributeReport report;
};
// Writes the notes of `paths` into their file attributes now, by the same rules as a change does
// when the settings ask for it: an attribute the user wrote is left and listed. Failed when the
// store cannot keep what it wrote.
AttributeWriteResult WriteCommentAttributes(Store& store, const std::vector<std::string>& paths);

// Whether another connection has committed since the last call on this watcher (a connection's
// own commits do not count). The first call, and the first on another store, only takes note. It
// never waits for a lock: false when the store is locked against reading just now.
class StoreWatch {
public:
    bool ChangedElsewhere(Store& store);
    void Forget() { version_ = -1; }

private:
    long long version_ = -1;
    const Store* store_ = nullptr;
};
