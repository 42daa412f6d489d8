/*
 * Carries out each change to notes, paths, logs and templates as one transaction, kept whole or
 * not at all. A public function passes its "Once" twin to Retrying; the twin opens a
 * StoreTransaction, checks that the rows it expects are still there, writes, and commits, and an
 * early return rolls back through the destructor. Changes to a note set are marked with Changed
 * before Commit, which announces them and plans the file attributes inside the transaction, then
 * writes the attributes after the commit has succeeded. A result is a success, Gone (the expected
 * rows were not there) or Failed with a message.
 */
#include "operations.h"
#include "messages.h"

#include <algorithm>
#include <utility>

#include "identity.h"
#include "log.h"
#include "paths.h"
#include "query.h"
#include "record.h"

std::string NoNewNoteIdText() { return Message(QT_TRANSLATE_NOOP("store", "添加文件注释失败，请重试")); }

// When Begin fails, the object stays closed with the reason in error_: Commit then answers
// kStoreMisuse and the destructor does nothing.
StoreTransaction::StoreTransaction(Store& store) : store_(store) { open_ = store_.Begin(error_) == kStoreOk; }

// Undoes what was not committed, which is what lets the operations below return at any point
// without cleaning up.
StoreTransaction::~StoreTransaction() { RollBack(); }

// Collects ids for the announcement and the attribute plan in Commit. 0 (no note set) and repeats
// are dropped: 7, 0, 7, 9 leaves 7, 9.
void StoreTransaction::Changed(long long noteId) {
    if (noteId != 0 && std::find(changed_.begin(), changed_.end(), noteId) == changed_.end()) changed_.push_back(noteId);
}

// Once its row is deleted, a path can no longer be found through its note id, so it is handed over
// by name.
void StoreTransaction::PathLeft(const std::string& path) { attributePaths_.push_back(path); }

// Makes Commit plan attributes even when no note set changed or the store does not write them on
// its own.
void StoreTransaction::WriteAttributesOf(const std::vector<std::string>& paths) {
    attributesAsked_ = true;
    attributePaths_.insert(attributePaths_.end(), paths.begin(), paths.end());
}

// Runs before the commit, so its query sees the rows as this transaction leaves them. False, with
// error_ set, makes Commit roll the whole change back.
bool StoreTransaction::PlanAttributes() {
    if (!StoreKeepsAttributeHashes(store_)) {
        // Shared by all transactions in the process, so the notice is logged once. Answering true
        // still lets the notes be saved, only without attributes.
        static bool said = false;
        if (!std::exchange(said, true))
            g_log.WriteText("这个库不能记录 Velumark 写入的文件属性（缺少表 velumark_xattr 或没有修改它的权限），"
                            "没有写入文件属性\n");
        return true;
    }
    // Every path of the note sets changed, then the paths that left them, each once.
    std::vector<std::string> paths;
    // A note set deleted in this transaction yields no rows here; its paths come from
    // attributePaths_.
    for (const long long noteId : changed_) {
        StoreStatement st(store_, "SELECT pathname FROM file_info WHERE id = ? ORDER BY rowid");
        st.bindInt(1, noteId);
        int rc;
        while ((rc = st.step()) == kStoreRow) paths.push_back(st.columnText(0));
        // The loop ends on anything but a row, so a failure has to be told from the real end;
        // otherwise a cut-off list would pass for a complete one.
        if (rc != kStoreDone) {
            error_ = st.errorText();
            return false;
        }
    }
    paths.insert(paths.end(), attributePaths_.begin(), attributePaths_.end());
    std::vector<std::string> once;
    // The search runs before the move and keeps the order of first sight. A path that stands in
    // two changed note sets, or that left one and remains in another, is planned once.
    for (std::string& path : paths)
        if (std::find(once.begin(), once.end(), path) == once.end()) once.push_back(std::move(path));
    return PlanCommentAttributes(store_, once, attributes_, error_);
}

// The order is plan, announce, commit, write to disk. A failure in the first two rolls back, so
// nothing is announced or written for a change that was dropped. An object commits at most once; a
// second call gets kStoreMisuse.
int StoreTransaction::Commit() {
    if (!open_) return kStoreMisuse;
    // Either the caller asked for it, or the store writes attributes itself and this transaction
    // touched a note set or lost a path.
    const bool attributes =
        attributesAsked_ || (store_.writesCommentAttributes() && (!changed_.empty() || !attributePaths_.empty()));
    if (attributes && !PlanAttributes()) {
        RollBack();
        return kStoreError;
    }
    if (const int rc = store_.AnnounceChanges(changed_, error_); rc != kStoreOk) {
        RollBack();
        return rc;
    }
    // Cleared before the call, so whatever the commit answers, the destructor sends no RollBack
    // after it.
    open_ = false;
    const int rc = store_.Commit(error_);
    // Only what was committed reaches the disk; an attribute that cannot be written fails nothing.
    if (rc != kStoreOk) return rc;
    if (!attributes_.actions.empty()) ApplyCommentAttributes(store_, attributes_);
    for (const std::string& path : attributes_.report.refused) store_.NoteAttributeSkipped(path);
    return rc;
}

// May be called again without effect: open_ is cleared first, so a RollBack from Commit is not
// repeated by the destructor.
void StoreTransaction::RollBack() {
    if (!open_) return;
    open_ = false;
    store_.RollBack();
}

namespace {

// Steps a statement to its end. False with `error` set when it fails.
// The first column of the first row as a number (0 when there is no row).
bool Number(StoreStatement& st, long long& value, std::string& error) {
    // Set before anything can fail, so the caller never reads a leftover value.
    value = 0;
    if (!st.ok()) {
        error = st.errorText();
        return false;
    }
    const int rc = st.step();
    if (rc == kStoreRow) {
        value = TextToId(st.columnText(0));
        return true;
    }
    // No row is a success with 0. The callers of NoteIdOf rely on this to tell a path without
    // notes from a failed query.
    if (rc == kStoreDone) return true;
    error = st.errorText();
    return false;
}

// Starts from a fresh R, so what a failed run had gathered is not handed out: the rollback undoes
// those changes. R needs a default constructor and the members status and error.
template <typename R>
R Failed(const std::string& error) {
    R result;
    result.status = OpStatus::Failed;
    result.error = error;
    return result;
}

// Carries no error text, and Retrying does not repeat it, since running again would not bring the
// rows back.
template <typename R>
R Gone() {
    R result;
    result.status = OpStatus::Gone;
    return result;
}

// The note id of the path's earliest row; 0 when it has none.
bool NoteIdOf(Store& store, const std::string& path, long long& noteId, std::string& error) {
    // 0 doubles as "no row", so it cannot serve as a real note id; CreateNoteSet refuses it.
    StoreStatement st(store, "SELECT id FROM file_info WHERE pathname = ? ORDER BY rowid LIMIT 1");
    st.bindText(1, path);
    return Number(st, noteId, error);
}

// Asks about one given note set, where NoteIdOf reports only the set of the path's earliest row.
// `present` counts only when the function returns true.
bool PathInSet(Store& store, long long noteId, const std::string& path, bool& present, std::string& error) {
    StoreStatement st(store, "SELECT count(*) FROM file_info WHERE id = ? AND pathname = ?");
    st.bindInt(1, noteId);
    st.bindText(2, path);
    long long count = 0;
    const bool ok = Number(st, count, error);
    present = count > 0;
    return ok;
}

// Inserts the path's row in the table's column order: note id, path, time text, dir code.
bool InsertPath(Store& store, long long noteId, const std::string& path, const std::string& timeText, std::string& error) {
    StoreStatement st(store, "INSERT INTO file_info VALUES (?, ?, ?, ?)");
    st.bindInt(1, noteId);
    st.bindText(2, path);
    st.bindText(3, timeText);
    // 1 is stored for a folder that exists at this moment, 2 for all else, a path missing from
    // disk included.
    st.bindInt(4, IsExistingFolder(DiskPath(store, path)) ? 1 : 2);
    return st.run(error);
}

// The identity of a path on disk is kept on a best-effort basis: only a failure that ended the
// whole transaction stops the change.
bool KeptIdentity(Store& store, const std::string& path, std::string& error) {
    if (KeepIdentity(store, path)) return true;
    error = store.lastError();
    return false;
}

// Call it after the path's rows are deleted, because a remaining row still counts as recording the
// path.
bool DroppedIdentity(Store& store, const std::string& path, std::string& error) {
    if (DropIdentityIfUnrecorded(store, path)) return true;
    error = store.lastError();
    return false;
}

// The path's row, its added-path log line and its identity on disk.
bool RecordPath(Store& store, long long noteId, const std::string& path, const std::string& timeText, std::string& line,
                std::string& error) {
    // The row goes in first because the message below reads its word from the row's dir code.
    if (!InsertPath(store, noteId, path, timeText, error)) return false;
    line = MakeLogLine(MakeRecordMessage(store, RECORD_ADDED, path));
    if (AddLogRow(store, noteId, line, timeText, &error) != kStoreOk) return false;
    return KeptIdentity(store, path, error);
}

// The removal log line and the path's rows in the note set, and its identity once no note set
// records it. The line is made while the row still holds the dir code its word is read from.
bool UnrecordPath(Store& store, long long noteId, const std::string& path, std::string& line, std::string& error) {
    line = MakeLogLine(MakeRecordMessage(store, RECORD_REMOVED, path));
    if (AddLogRow(store, noteId, line, CurrentTimeText(), &error) != kStoreOk) return false;
    // Takes out every row the path has in this note set, duplicates too, but leaves its rows in
    // other sets alone.
    StoreStatement st(store, "DELETE FROM file_info WHERE id = ? AND pathname = ?");
    st.bindInt(1, noteId);
    st.bindText(2, path);
    return st.run(error) && DroppedIdentity(store, path, error);
}

// With `update` true, `changed` tells whether there was an item of that name to rewrite. On false
// AddItemOnce goes on to insert, while ChangeItemOnce answers Gone.
bool WriteItem(Store& store, bool update, long long noteId, const ItemContent& item, const std::string& timeText,
               bool& changed, std::string& error) {
    return store.WriteItem(update, noteId, item, timeText, changed, error) == kStoreOk;
}

// A new note set: its file_note row, its id as the store handed it out.
bool CreateNoteSet(Store& store, const std::string& timeText, long long& noteId, std::string& error) {
    if (store.CreateNoteSet(timeText, noteId, error) != kStoreOk) return false;
    // A success that hands out 0 is turned into a failure, since rows stored under 0 would later
    // read as "no notes".
    if (noteId == 0) {
        error = NoNewNoteIdText();
        return false;
    }
    return true;
}

bool SameIgnoringAsciiCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    // Only the bytes A to Z move: 'A' (65) becomes 'a' (97). The bytes of non-ASCII UTF-8
    // characters are all 128 or above, so they are compared exactly.
    const auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    for (size_t k = 0; k < a.size(); ++k)
        if (fold(static_cast<unsigned char>(a[k])) != fold(static_cast<unsigned char>(b[k]))) return false;
    return true;
}

// Runs a whole operation again when the store failed in a way that may pass (a deadlock, a
// serialization failure): nothing of the failed run was kept.
template <typename Operation>
auto Retrying(Store& store, Operation&& operation) {
    // Counts the first run too, so a failing operation is repeated at most three times, with no
    // wait in between.
    constexpr int kRuns = 4;
    auto result = operation();
    // The failed run's StoreTransaction is already destroyed here, so its rollback is done and the
    // next run begins a transaction of its own. Success, Gone and lasting failures end the loop.
    for (int run = 1; run < kRuns && result.status == OpStatus::Failed && store.LastFailureRetryable(); ++run)
        result = operation();
    return result;
}

// `sql` must have the note id as its single parameter. Deleting no rows is not reported to the
// caller, so ClearLogOnce checks for the note set beforehand.
bool DeleteWhereId(Store& store, const char* sql, long long noteId, std::string& error) {
    StoreStatement st(store, sql);
    st.bindInt(1, noteId);
    return st.run(error);
}

// The note set with all its rows; used when its last path has left.
bool DeleteNoteSet(Store& store, long long noteId, std::string& error) {
    // file_info is left out, because the caller has already removed the last path. The first
    // failure stops the chain, and the caller's rollback restores what was deleted.
    return DeleteWhereId(store, "DELETE FROM file_log WHERE id = ?", noteId, error) &&
           DeleteWhereId(store, "DELETE FROM item_info WHERE id = ?", noteId, error) &&
           DeleteWhereId(store, "DELETE FROM file_note WHERE id = ?", noteId, error);
}

bool CountWhereId(Store& store, const char* sql, long long noteId, long long& count, std::string& error) {
    StoreStatement st(store, sql);
    st.bindInt(1, noteId);
    return Number(st, count, error);
}

}  // namespace

namespace {

// Tries an update first and inserts only when nothing was replaced. In a note set holding "a",
// saving "a" rewrites it and sets `replaced`; saving "b" updates nothing and is inserted. A path
// without notes first gets a new set, where the update is skipped because it has no items yet.
SaveItemResult AddItemOnce(Store& store, const std::string& path, const ItemContent& item, const std::string& timeText) {
    StoreTransaction tx(store);
    if (!tx.ok()) return Failed<SaveItemResult>(tx.error());
    SaveItemResult result;
    std::string error;
    if (!NoteIdOf(store, path, result.noteId, error)) return Failed<SaveItemResult>(error);
    if (result.noteId == 0) {
        if (!CreateNoteSet(store, timeText, result.noteId, error) ||
            !RecordPath(store, result.noteId, path, timeText, result.logLine, error))
            return Failed<SaveItemResult>(error);
        result.createdNoteSet = true;
    } else if (!WriteItem(store, true, result.noteId, item, timeText, result.replaced, error)) {
        return Failed<SaveItemResult>(error);
    }
    bool inserted = false;
    if (!result.replaced && !WriteItem(store, false, result.noteId, item, timeText, inserted, error))
        return Failed<SaveItemResult>(error);
    // Read back before the commit, so the author and revision returned belong to this write and
    // not to a later one.
    if (store.ReadItemAuthor(result.noteId, item.name, result.author, error) != kStoreOk)
        return Failed<SaveItemResult>(error);
    tx.Changed(result.noteId);
    if (tx.Commit() != kStoreOk) return Failed<SaveItemResult>(tx.error());
    return result;
}

// Two checks guard the write: the path must still resolve to the note set the caller saw, and,
// with an expectedRevision above 0, the item must still have that revision. 0 or less skips the
// second check.
SaveItemResult ChangeItemOnce(Store& store, const std::string& path, long long expectedNoteId, const ItemContent& item,
                              const std::string& timeText, long long expectedRevision) {
    StoreTransaction tx(store);
    if (!tx.ok()) return Failed<SaveItemResult>(tx.error());
    SaveItemResult result;
    std::string error;
    if (!NoteIdOf(store, path, result.noteId, error)) return Failed<SaveItemResult>(error);
    // If the caller saw set 5 and the path now resolves to set 8, writing would change notes the
    // user was not looking at.
    if (result.noteId == 0 || result.noteId != expectedNoteId) return Gone<SaveItemResult>();
    if (expectedRevision > 0) {
        // Re-read under the writer's turn: no save can come between this and the write.
        ItemAuthor last;
        if (store.ReadItemAuthor(result.noteId, item.name, last, error) != kStoreOk) return Failed<SaveItemResult>(error);
        // With 3 expected and 4 found, someone saved in between and the write is given up. An item
        // whose author is not known has no revision to compare and passes.
        if (last.known() && last.revision != expectedRevision) {
            // Still Gone, but with `overtaken`, the note id and the other save's author filled in,
            // so the caller can tell this from an item that vanished.
            SaveItemResult overtaken = Gone<SaveItemResult>();
            overtaken.noteId = result.noteId;
            overtaken.overtaken = true;
            overtaken.author = last;
            return overtaken;
        }
    }
    bool changed = false;
    if (!WriteItem(store, true, result.noteId, item, timeText, changed, error)) return Failed<SaveItemResult>(error);
    // The item is no longer there. It is not inserted as AddItemOnce would do, so an item deleted
    // elsewhere does not come back.
    if (!changed) return Gone<SaveItemResult>();
    if (store.ReadItemAuthor(result.noteId, item.name, result.author, error) != kStoreOk)
        return Failed<SaveItemResult>(error);
    result.replaced = true;
    tx.Changed(result.noteId);
    if (tx.Commit() != kStoreOk) return Failed<SaveItemResult>(tx.error());
    return result;
}

// The note set stays even when its last item goes; a set is deleted only when its last path
// leaves, in RemovePathsOnce.
OpResult DeleteItemOnce(Store& store, const std::string& path, long long expectedNoteId, const std::string& name) {
    StoreTransaction tx(store);
    if (!tx.ok()) return Failed<OpResult>(tx.error());
    std::string error;
    long long noteId = 0;
    if (!NoteIdOf(store, path, noteId, error)) return Failed<OpResult>(error);
    if (noteId == 0 || noteId != expectedNoteId) return Gone<OpResult>();
    StoreStatement st(store, "DELETE FROM item_info WHERE id = ? AND name = ?");
    st.bindInt(1, noteId);
    st.bindText(2, name);
    if (!st.run(error)) return Failed<OpResult>(error);
    // The item was already deleted, so the transaction is rolled back and nothing is announced.
    if (st.changes() == 0) return Gone<OpResult>();
    tx.Changed(noteId);
    if (tx.Commit() != kStoreOk) return Failed<OpResult>(tx.error());
    return {};
}

// Adds the targets as further paths of the same note set. The items are shared, not duplicated, so
// a later edit applies to all its paths. A target ends up in `recorded`, `skipped` or `failed`.
CopyResult CopyNotesOnce(Store& store, long long noteId, const std::vector<std::string>& targets, const std::string& timeText) {
    StoreTransaction tx(store);
    if (!tx.ok()) return Failed<CopyResult>(tx.error());
    std::string error;
    long long paths = 0;
    if (!CountWhereId(store, "SELECT count(*) FROM file_info WHERE id = ?", noteId, paths, error))
        return Failed<CopyResult>(error);
    if (paths == 0) return Gone<CopyResult>();
    CopyResult result;
    for (const std::string& target : targets) {
        // The lookup sees rows added earlier in this loop, so a target listed twice is recorded
        // once and then skipped as AlreadyInSet.
        long long owner = 0;
        if (!NoteIdOf(store, target, owner, error)) return Failed<CopyResult>(error);
        if (owner != 0) {
            // The owner comes from the earliest row only. If a target has rows in sets 4 and 9,
            // the earliest in 4, copying set 9 finds owner 4, and only PathInSet shows that it is
            // in 9 already.
            bool inSet = owner == noteId;
            if (!inSet && !PathInSet(store, noteId, target, inSet, error)) return Failed<CopyResult>(error);
            result.skipped.emplace_back(target, inSet ? CopySkip::AlreadyInSet : CopySkip::HasOwnNotes);
            continue;
        }
        // A target joins with its log line or not at all; the others go on.
        error.clear();
        // The savepoint is released on both ways out of this pass, so its name is free again for
        // the next target.
        if (store.Exec("SAVEPOINT copy_target", &error) != kStoreOk) return Failed<CopyResult>(error);
        std::string line;
        if (RecordPath(store, noteId, target, timeText, line, error)) {
            if (store.Exec("RELEASE copy_target", &error) != kStoreOk) return Failed<CopyResult>(error);
            result.recorded.emplace_back(target, line);
            continue;
        }
        // Kept apart from `error`, which still holds the reason the target failed. Rolling back to
        // a savepoint does not remove it, hence the RELEASE; PostgreSQL would also refuse further
        // statements after an error without this rollback.
        std::string undo;
        if (store.Exec("ROLLBACK TO copy_target", &undo) != kStoreOk ||
            store.Exec("RELEASE copy_target", &undo) != kStoreOk)
            return Failed<CopyResult>(error);
        g_log.WriteText("路径：" + target + "   错误：" + error + "\n");
        result.failed.emplace_back(target, error);
    }
    // With nothing recorded the commit still goes ahead, without a changed note set, and the
    // result lists what was skipped or failed.
    if (!result.recorded.empty()) tx.Changed(noteId);
    if (tx.Commit() != kStoreOk) return Failed<CopyResult>(tx.error());
    return result;
}

// Paths already gone are listed and passed over, while a failure on one path undoes the removal of
// all of them.
RemoveResult RemovePathsOnce(Store& store, long long noteId, const std::vector<std::string>& paths) {
    StoreTransaction tx(store);
    if (!tx.ok()) return Failed<RemoveResult>(tx.error());
    RemoveResult result;
    std::string error;
    for (const std::string& path : paths) {
        bool present = false;
        if (!PathInSet(store, noteId, path, present, error)) return Failed<RemoveResult>(error);
        if (!present) {
            result.gone.push_back(path);
            continue;
        }
        std::string line;
        if (!UnrecordPath(store, noteId, path, line, error)) return Failed<RemoveResult>(error);
        tx.PathLeft(path);
        result.removed.emplace_back(path, line);
    }
    // Nothing was removed, either because every path was gone or because `paths` was empty. The
    // list of gone paths is carried over into the answer.
    if (result.removed.empty()) {
        RemoveResult gone = Gone<RemoveResult>();
        gone.gone = std::move(result.gone);
        return gone;
    }
    // Counted here, not on screen: another window may have added a path meanwhile.
    long long left = 0;
    if (!CountWhereId(store, "SELECT count(*) FROM file_info WHERE id = ?", noteId, left, error))
        return Failed<RemoveResult>(error);
    // This also deletes the log lines UnrecordPath has just written; they live on only in
    // result.removed.
    if (left == 0) {
        if (!DeleteNoteSet(store, noteId, error)) return Failed<RemoveResult>(error);
        result.noteSetDeleted = true;
    }
    // Marked even when the set was deleted, so that its disappearance is announced as well.
    tx.Changed(noteId);
    if (tx.Commit() != kStoreOk) return Failed<RemoveResult>(tx.error());
    return result;
}

OpResult ClearLogOnce(Store& store, long long noteId) {
    StoreTransaction tx(store);
    if (!tx.ok()) return Failed<OpResult>(tx.error());
    std::string error;
    long long sets = 0;
    // The note set itself is looked for, not its log lines: clearing a log that is already empty
    // is a success, while a missing set is Gone.
    if (!CountWhereId(store, "SELECT count(*) FROM file_note WHERE id = ?", noteId, sets, error))
        return Failed<OpResult>(error);
    if (sets == 0) return Gone<OpResult>();
    if (!DeleteWhereId(store, "DELETE FROM file_log WHERE id = ?", noteId, error)) return Failed<OpResult>(error);
    tx.Changed(noteId);
    if (tx.Commit() != kStoreOk) return Failed<OpResult>(tx.error());
    return {};
}

// Lets `path` join the note set of `match`. With removeMatches, the paths in `matches` that belong
// to that set leave it; `match` itself stays unless it is listed there.
AdoptResult AdoptNotesOnce(Store& store, const std::string& path, const std::string& match, bool removeMatches,
                       const std::vector<std::string>& matches) {
    StoreTransaction tx(store);
    if (!tx.ok()) return Failed<AdoptResult>(tx.error());
    AdoptResult result;
    std::string error;
    long long own = 0;
    if (!NoteIdOf(store, path, own, error) || !NoteIdOf(store, match, result.noteId, error)) return Failed<AdoptResult>(error);
    // A first save in another window gave the path notes of its own: they are not overwritten.
    if (own != 0 || result.noteId == 0) return Gone<AdoptResult>();
    // Joining comes before the removals, so the set keeps at least this path and needs no check
    // for being empty.
    if (!RecordPath(store, result.noteId, path, CurrentTimeText(), result.addedLine, error))
        return Failed<AdoptResult>(error);
    if (removeMatches) {
        for (const std::string& other : matches) {
            // A match of another note set (or one already removed) does not leave this one.
            bool present = false;
            // Without this, a `matches` list that contains `path` would take out the row just
            // added.
            if (other == path) continue;
            if (!PathInSet(store, result.noteId, other, present, error)) return Failed<AdoptResult>(error);
            if (!present) continue;
            std::string line;
            if (!UnrecordPath(store, result.noteId, other, line, error)) return Failed<AdoptResult>(error);
            tx.PathLeft(other);
            result.removed.emplace_back(other, line);
        }
    }
    tx.Changed(result.noteId);
    if (tx.Commit() != kStoreOk) return Failed<AdoptResult>(tx.error());
    return result;
}

TemplateResult AddTemplateOnce(Store& store, const std::string& name) {
    StoreTransaction tx(store);
    if (!tx.ok()) return Failed<TemplateResult>(tx.error());
    std::string error;
    bool present = false;
    {
        // Compared here, folding ASCII letters only, as the settings dialog's same-name rule does
        // (and as SQLite's NOCASE would): the same on every engine.
        StoreStatement st(store, "SELECT item_name FROM item_template");
        int rc;
        while (!present && (rc = st.step()) == kStoreRow) present = SameIgnoringAsciiCase(st.columnText(0), name);
        // A match stops the loop with rows still unread, so rc has to be kStoreDone only when no
        // match was found.
        if (!present && rc != kStoreDone) return Failed<TemplateResult>(st.errorText());
    }
    TemplateResult result;
    if (present) return result;
    // Without a column list: the second column has no fixed name in older stores.
    StoreStatement st(store, "INSERT INTO item_template VALUES (?, 0)");
    st.bindText(1, name);
    if (!st.run(error)) return Failed<TemplateResult>(error);
    // No Changed call comes before this, as templates belong to no note set; Commit announces an
    // empty list.
    if (tx.Commit() != kStoreOk) return Failed<TemplateResult>(tx.error());
    result.changed = true;
    return result;
}

TemplateResult DeleteTemplateOnce(Store& store, const std::string& name) {
    StoreTransaction tx(store);
    if (!tx.ok()) return Failed<TemplateResult>(tx.error());
    std::string error;
    StoreStatement st(store, "DELETE FROM item_template WHERE item_name = ?");
    st.bindText(1, name);
    if (!st.run(error)) return Failed<TemplateResult>(error);
    // Zero rows means no template of that name was left to delete.
    if (st.changes() == 0) return Gone<TemplateResult>();
    if (tx.Commit() != kStoreOk) return Failed<TemplateResult>(tx.error());
    TemplateResult result;
    result.changed = true;
    return result;
}

}  // namespace

// The time text is fixed by the caller, so a repeated run stores the same time as the first would
// have.
SaveItemResult AddItem(Store& store, const std::string& path, const ItemContent& item, const std::string& timeText) {
    return Retrying(store, [&] { return AddItemOnce(store, path, item, timeText); });
}

SaveItemResult ChangeItem(Store& store, const std::string& path, long long expectedNoteId, const ItemContent& item,
                          const std::string& timeText, long long expectedRevision) {
    return Retrying(store, [&] { return ChangeItemOnce(store, path, expectedNoteId, item, timeText, expectedRevision); });
}

OpResult DeleteItem(Store& store, const std::string& path, long long expectedNoteId, const std::string& name) {
    return Retrying(store, [&] { return DeleteItemOnce(store, path, expectedNoteId, name); });
}

CopyResult CopyNotes(Store& store, long long noteId, const std::vector<std::string>& targets, const std::string& timeText) {
    return Retrying(store, [&] { return CopyNotesOnce(store, noteId, targets, timeText); });
}

// Each run builds its result anew, so paths and log lines from a rolled-back run do not show up in
// the answer.
RemoveResult RemovePaths(Store& store, long long noteId, const std::vector<std::string>& paths) {
    return Retrying(store, [&] { return RemovePathsOnce(store, noteId, paths); });
}

OpResult ClearLog(Store& store, long long noteId) {
    return Retrying(store, [&] { return ClearLogOnce(store, noteId); });
}

AdoptResult AdoptNotes(Store& store, const std::string& path, const std::string& match, bool removeMatches,
                       const std::vector<std::string>& matches) {
    return Retrying(store, [&] { return AdoptNotesOnce(store, path, match, removeMatches, matches); });
}

TemplateResult AddTemplate(Store& store, const std::string& name) {
    return Retrying(store, [&] { return AddTemplateOnce(store, name); });
}

TemplateResult DeleteTemplate(Store& store, const std::string& name) {
    return Retrying(store, [&] { return DeleteTemplateOnce(store, name); });
}

namespace {

// Changes no notes itself: the transaction is opened so that Commit plans and writes the
// attributes of the given paths.
AttributeWriteResult WriteCommentAttributesOnce(Store& store, const std::vector<std::string>& paths) {
    StoreTransaction tx(store);
    if (!tx.ok()) return Failed<AttributeWriteResult>(tx.error());
    // Checked here because PlanAttributes would only log the lack and let the commit succeed,
    // while an explicit request has to report it.
    if (!StoreKeepsAttributeHashes(store))
        return Failed<AttributeWriteResult>(
            Message(QT_TRANSLATE_NOOP("store", "这个库不能记录 Velumark 写入的文件属性（缺少表 velumark_xattr 或没有修改它的权限）")));
    tx.WriteAttributesOf(paths);
    if (tx.Commit() != kStoreOk) return Failed<AttributeWriteResult>(tx.error());
    AttributeWriteResult result;
    // Taken after Commit, which is what fills in the report.
    result.report = tx.attributes();
    return result;
}

}  // namespace

// Files are written only after a successful commit, which is not repeated, so a retried run has
// not touched them yet.
AttributeWriteResult WriteCommentAttributes(Store& store, const std::vector<std::string>& paths) {
    return Retrying(store, [&] { return WriteCommentAttributesOnce(store, paths); });
}

// The remembered version belongs to one store, told apart by its address. Turning to another store
// resets it to -1, so that a version seen in the old store is not held against the new one.
bool StoreWatch::ChangedElsewhere(Store& store) {
    if (&store != store_) {
        store_ = &store;
        version_ = -1;
    }
    return store.ChangedElsewhere(version_);
}
