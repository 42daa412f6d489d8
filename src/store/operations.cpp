#include "operations.h"

#include "db.h"
#include "identity.h"
#include "log.h"
#include "paths.h"
#include "query.h"
#include "record.h"
#include "searchindex.h"

StoreTransaction::StoreTransaction(sqlite3* db) : db_(db) {
    if (!db_) {
        error_ = "no database connection";
        return;
    }
    // IMMEDIATE takes the write lock now (waiting out the busy timeout), so nothing read inside
    // the transaction can be changed by another connection before the commit.
    open_ = ExecSql(db_, "BEGIN IMMEDIATE", &error_) == SQLITE_OK;
    // Changes of item_info must not fail for the text index's sake (its queue dropped by a script).
    if (open_) KeepSearchQueueWritable(db_);
}

StoreTransaction::~StoreTransaction() { RollBack(); }

int StoreTransaction::Commit() {
    if (!open_) return SQLITE_MISUSE;
    // The text index follows the change in the same transaction.
    CatchUpSearchIndex(db_);
    const int rc = ExecSql(db_, "COMMIT", &error_);
    if (rc != SQLITE_OK) {
        // A COMMIT that failed (busy past the timeout, disk full) may leave the transaction open.
        RollBack();
        return rc;
    }
    open_ = false;
    return SQLITE_OK;
}

void StoreTransaction::RollBack() {
    if (!open_) return;
    open_ = false;
    if (sqlite3_get_autocommit(db_)) return;  // SQLite already rolled it back after an error
    std::string error;
    if (ExecSql(db_, "ROLLBACK", &error) != SQLITE_OK) g_log.Write("%s\n", error.c_str());
}

namespace {

// Steps a statement to its end. False with `error` set when it fails.
bool Run(Statement& st, std::string& error) {
    if (!st.ok()) {
        error = st.errorText();
        return false;
    }
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
        error = st.errorText();
        return false;
    }
    return true;
}

// The first column of the first row as a number (0 when there is no row).
bool Number(Statement& st, long long& value, std::string& error) {
    value = 0;
    if (!st.ok()) {
        error = st.errorText();
        return false;
    }
    const int rc = st.step();
    if (rc == SQLITE_ROW) {
        value = TextToId(st.columnText(0));
        return true;
    }
    if (rc == SQLITE_DONE) return true;
    error = st.errorText();
    return false;
}

template <typename R>
R Failed(const std::string& error) {
    R result;
    result.status = OpStatus::Failed;
    result.error = error;
    return result;
}

template <typename R>
R Gone() {
    R result;
    result.status = OpStatus::Gone;
    return result;
}

// The note id of the path's earliest row; 0 when it has none.
bool NoteIdOf(const std::string& path, long long& noteId, std::string& error) {
    Statement st(g_db, "SELECT id FROM file_info WHERE pathname = ? ORDER BY rowid LIMIT 1");
    st.bindText(1, path);
    return Number(st, noteId, error);
}

bool PathInSet(long long noteId, const std::string& path, bool& present, std::string& error) {
    Statement st(g_db, "SELECT count(*) FROM file_info WHERE id = ? AND pathname = ?");
    st.bindInt(1, noteId);
    st.bindText(2, path);
    long long count = 0;
    const bool ok = Number(st, count, error);
    present = count > 0;
    return ok;
}

// Inserts the path's row in the table's column order: note id, path, time text, dir code.
bool InsertPath(long long noteId, const std::string& path, const std::string& timeText, std::string& error) {
    Statement st(g_db, "INSERT INTO file_info VALUES (?, ?, ?, ?)");
    st.bindInt(1, noteId);
    st.bindText(2, path);
    st.bindText(3, timeText);
    st.bindInt(4, IsExistingFolder(path) ? 1 : 2);
    return Run(st, error);
}

// The identity of a path on disk is kept on a best-effort basis: only a failure that ended the
// whole transaction stops the change.
bool KeptIdentity(const std::string& path, std::string& error) {
    if (KeepIdentity(g_db, path)) return true;
    error = sqlite3_errmsg(g_db);
    return false;
}

bool DroppedIdentity(const std::string& path, std::string& error) {
    if (DropIdentityIfUnrecorded(g_db, path)) return true;
    error = sqlite3_errmsg(g_db);
    return false;
}

// The path's row, its added-path log line and its identity on disk.
bool RecordPath(long long noteId, const std::string& path, const std::string& timeText, std::string& line,
                std::string& error) {
    if (!InsertPath(noteId, path, timeText, error)) return false;
    line = MakeLogLine(MakeRecordMessage(RECORD_ADDED, path));
    if (AddLogRow(noteId, line, timeText, &error) != SQLITE_OK) return false;
    return KeptIdentity(path, error);
}

// The removal log line and the path's rows in the note set, and its identity once no note set
// records it. The line is made while the row still holds the dir code its word is read from.
bool UnrecordPath(long long noteId, const std::string& path, std::string& line, std::string& error) {
    line = MakeLogLine(MakeRecordMessage(RECORD_REMOVED, path));
    if (AddLogRow(noteId, line, CurrentTimeText(), &error) != SQLITE_OK) return false;
    Statement st(g_db, "DELETE FROM file_info WHERE id = ? AND pathname = ?");
    st.bindInt(1, noteId);
    st.bindText(2, path);
    return Run(st, error) && DroppedIdentity(path, error);
}

void BindValue(Statement& st, int index, const ItemContent& item) {
    if (item.picture)
        st.bindBlob(index, item.blob, item.blobSize);
    else
        st.bindText(index, item.text);
}

bool UpdateItem(long long noteId, const ItemContent& item, const std::string& timeText, bool& changed,
                std::string& error) {
    Statement st(g_db,
                 "UPDATE item_info SET type = ?, value = ?, description = ?, src = ? WHERE id = ? AND name = ?");
    st.bindText(1, item.type);
    BindValue(st, 2, item);
    st.bindText(3, timeText);
    st.bindText(4, item.picture ? item.src : std::string());
    st.bindInt(5, noteId);
    st.bindText(6, item.name);
    if (!Run(st, error)) return false;
    changed = sqlite3_changes(g_db) > 0;
    return true;
}

bool InsertItem(long long noteId, const ItemContent& item, const std::string& timeText, std::string& error) {
    Statement st(g_db, "INSERT INTO item_info (id, name, type, value, description, src) VALUES (?, ?, ?, ?, ?, ?)");
    st.bindInt(1, noteId);
    st.bindText(2, item.name);
    st.bindText(3, item.type);
    BindValue(st, 4, item);
    st.bindText(5, timeText);
    st.bindText(6, item.picture ? item.src : std::string());
    return Run(st, error);
}

// A new note set: its file_note row (inserted without a column list, since the second column has
// no fixed name in older stores), its id as the database handed it out.
bool CreateNoteSet(const std::string& timeText, long long& noteId, std::string& error) {
    Statement insert(g_db, "INSERT INTO file_note VALUES (NULL, 0, ?)");
    insert.bindText(1, timeText);
    if (!Run(insert, error)) return false;
    Statement seq(g_db, "SELECT seq FROM sqlite_sequence WHERE name = 'file_note'");
    if (!Number(seq, noteId, error)) return false;
    if (noteId == 0) {
        error = kNoNewNoteIdText;
        return false;
    }
    return true;
}

bool DeleteWhereId(const char* sql, long long noteId, std::string& error) {
    Statement st(g_db, sql);
    st.bindInt(1, noteId);
    return Run(st, error);
}

// The note set with all its rows; used when its last path has left.
bool DeleteNoteSet(long long noteId, std::string& error) {
    return DeleteWhereId("DELETE FROM file_log WHERE id = ?", noteId, error) &&
           DeleteWhereId("DELETE FROM item_info WHERE id = ?", noteId, error) &&
           DeleteWhereId("DELETE FROM file_note WHERE id = ?", noteId, error);
}

bool CountWhereId(const char* sql, long long noteId, long long& count, std::string& error) {
    Statement st(g_db, sql);
    st.bindInt(1, noteId);
    return Number(st, count, error);
}

}  // namespace

SaveItemResult AddItem(const std::string& path, const ItemContent& item, const std::string& timeText) {
    StoreTransaction tx(g_db);
    if (!tx.ok()) return Failed<SaveItemResult>(tx.error());
    SaveItemResult result;
    std::string error;
    if (!NoteIdOf(path, result.noteId, error)) return Failed<SaveItemResult>(error);
    if (result.noteId == 0) {
        if (!CreateNoteSet(timeText, result.noteId, error) ||
            !RecordPath(result.noteId, path, timeText, result.logLine, error))
            return Failed<SaveItemResult>(error);
        result.createdNoteSet = true;
    } else if (!UpdateItem(result.noteId, item, timeText, result.replaced, error)) {
        return Failed<SaveItemResult>(error);
    }
    if (!result.replaced && !InsertItem(result.noteId, item, timeText, error)) return Failed<SaveItemResult>(error);
    if (tx.Commit() != SQLITE_OK) return Failed<SaveItemResult>(tx.error());
    return result;
}

SaveItemResult ChangeItem(const std::string& path, long long expectedNoteId, const ItemContent& item,
                          const std::string& timeText) {
    StoreTransaction tx(g_db);
    if (!tx.ok()) return Failed<SaveItemResult>(tx.error());
    SaveItemResult result;
    std::string error;
    if (!NoteIdOf(path, result.noteId, error)) return Failed<SaveItemResult>(error);
    if (result.noteId == 0 || result.noteId != expectedNoteId) return Gone<SaveItemResult>();
    bool changed = false;
    if (!UpdateItem(result.noteId, item, timeText, changed, error)) return Failed<SaveItemResult>(error);
    if (!changed) return Gone<SaveItemResult>();
    result.replaced = true;
    if (tx.Commit() != SQLITE_OK) return Failed<SaveItemResult>(tx.error());
    return result;
}

OpResult DeleteItem(const std::string& path, long long expectedNoteId, const std::string& name) {
    StoreTransaction tx(g_db);
    if (!tx.ok()) return Failed<OpResult>(tx.error());
    std::string error;
    long long noteId = 0;
    if (!NoteIdOf(path, noteId, error)) return Failed<OpResult>(error);
    if (noteId == 0 || noteId != expectedNoteId) return Gone<OpResult>();
    Statement st(g_db, "DELETE FROM item_info WHERE id = ? AND name = ?");
    st.bindInt(1, noteId);
    st.bindText(2, name);
    if (!Run(st, error)) return Failed<OpResult>(error);
    if (sqlite3_changes(g_db) == 0) return Gone<OpResult>();
    if (tx.Commit() != SQLITE_OK) return Failed<OpResult>(tx.error());
    return {};
}

CopyResult CopyNotes(long long noteId, const std::vector<std::string>& targets, const std::string& timeText) {
    StoreTransaction tx(g_db);
    if (!tx.ok()) return Failed<CopyResult>(tx.error());
    std::string error;
    long long paths = 0;
    if (!CountWhereId("SELECT count(*) FROM file_info WHERE id = ?", noteId, paths, error))
        return Failed<CopyResult>(error);
    if (paths == 0) return Gone<CopyResult>();
    CopyResult result;
    for (const std::string& target : targets) {
        long long owner = 0;
        if (!NoteIdOf(target, owner, error)) return Failed<CopyResult>(error);
        if (owner != 0) {
            bool inSet = owner == noteId;
            if (!inSet && !PathInSet(noteId, target, inSet, error)) return Failed<CopyResult>(error);
            result.skipped.emplace_back(target, inSet ? CopySkip::AlreadyInSet : CopySkip::HasOwnNotes);
            continue;
        }
        // A target joins with its log line or not at all; the others go on.
        error.clear();
        if (ExecSql(g_db, "SAVEPOINT copy_target", &error) != SQLITE_OK) return Failed<CopyResult>(error);
        std::string line;
        if (RecordPath(noteId, target, timeText, line, error)) {
            if (ExecSql(g_db, "RELEASE copy_target", &error) != SQLITE_OK) return Failed<CopyResult>(error);
            result.recorded.emplace_back(target, line);
            continue;
        }
        std::string undo;
        if (ExecSql(g_db, "ROLLBACK TO copy_target", &undo) != SQLITE_OK ||
            ExecSql(g_db, "RELEASE copy_target", &undo) != SQLITE_OK)
            return Failed<CopyResult>(error);
        g_log.WriteText("路径：" + target + "   错误：" + error + "\n");
        result.failed.emplace_back(target, error);
    }
    if (tx.Commit() != SQLITE_OK) return Failed<CopyResult>(tx.error());
    return result;
}

RemoveResult RemovePaths(long long noteId, const std::vector<std::string>& paths) {
    StoreTransaction tx(g_db);
    if (!tx.ok()) return Failed<RemoveResult>(tx.error());
    RemoveResult result;
    std::string error;
    for (const std::string& path : paths) {
        bool present = false;
        if (!PathInSet(noteId, path, present, error)) return Failed<RemoveResult>(error);
        if (!present) {
            result.gone.push_back(path);
            continue;
        }
        std::string line;
        if (!UnrecordPath(noteId, path, line, error)) return Failed<RemoveResult>(error);
        result.removed.emplace_back(path, line);
    }
    if (result.removed.empty()) {
        RemoveResult gone = Gone<RemoveResult>();
        gone.gone = std::move(result.gone);
        return gone;
    }
    // Counted here, not on screen: another window may have added a path meanwhile.
    long long left = 0;
    if (!CountWhereId("SELECT count(*) FROM file_info WHERE id = ?", noteId, left, error))
        return Failed<RemoveResult>(error);
    if (left == 0) {
        if (!DeleteNoteSet(noteId, error)) return Failed<RemoveResult>(error);
        result.noteSetDeleted = true;
    }
    if (tx.Commit() != SQLITE_OK) return Failed<RemoveResult>(tx.error());
    return result;
}

OpResult ClearLog(long long noteId) {
    StoreTransaction tx(g_db);
    if (!tx.ok()) return Failed<OpResult>(tx.error());
    std::string error;
    long long sets = 0;
    if (!CountWhereId("SELECT count(*) FROM file_note WHERE id = ?", noteId, sets, error))
        return Failed<OpResult>(error);
    if (sets == 0) return Gone<OpResult>();
    if (!DeleteWhereId("DELETE FROM file_log WHERE id = ?", noteId, error)) return Failed<OpResult>(error);
    if (tx.Commit() != SQLITE_OK) return Failed<OpResult>(tx.error());
    return {};
}

AdoptResult AdoptNotes(const std::string& path, const std::string& match, bool removeMatches,
                       const std::vector<std::string>& matches) {
    StoreTransaction tx(g_db);
    if (!tx.ok()) return Failed<AdoptResult>(tx.error());
    AdoptResult result;
    std::string error;
    long long own = 0;
    if (!NoteIdOf(path, own, error) || !NoteIdOf(match, result.noteId, error)) return Failed<AdoptResult>(error);
    // A first save in another window gave the path notes of its own: they are not overwritten.
    if (own != 0 || result.noteId == 0) return Gone<AdoptResult>();
    if (!RecordPath(result.noteId, path, CurrentTimeText(), result.addedLine, error))
        return Failed<AdoptResult>(error);
    if (removeMatches) {
        for (const std::string& other : matches) {
            // A match of another note set (or one already removed) does not leave this one.
            bool present = false;
            if (other == path) continue;
            if (!PathInSet(result.noteId, other, present, error)) return Failed<AdoptResult>(error);
            if (!present) continue;
            std::string line;
            if (!UnrecordPath(result.noteId, other, line, error)) return Failed<AdoptResult>(error);
            result.removed.emplace_back(other, line);
        }
    }
    if (tx.Commit() != SQLITE_OK) return Failed<AdoptResult>(tx.error());
    return result;
}

TemplateResult AddTemplate(const std::string& name) {
    StoreTransaction tx(g_db);
    if (!tx.ok()) return Failed<TemplateResult>(tx.error());
    std::string error;
    long long present = 0;
    {
        // NOCASE folds ASCII letters only, as the settings dialog's same-name rule does.
        Statement st(g_db, "SELECT count(*) FROM item_template WHERE item_name = ? COLLATE NOCASE");
        st.bindText(1, name);
        if (!Number(st, present, error)) return Failed<TemplateResult>(error);
    }
    TemplateResult result;
    if (present > 0) return result;
    // Without a column list: the second column has no fixed name in older stores.
    Statement st(g_db, "INSERT INTO item_template VALUES (?, 0)");
    st.bindText(1, name);
    if (!Run(st, error)) return Failed<TemplateResult>(error);
    if (tx.Commit() != SQLITE_OK) return Failed<TemplateResult>(tx.error());
    result.changed = true;
    return result;
}

TemplateResult DeleteTemplate(const std::string& name) {
    StoreTransaction tx(g_db);
    if (!tx.ok()) return Failed<TemplateResult>(tx.error());
    std::string error;
    Statement st(g_db, "DELETE FROM item_template WHERE item_name = ?");
    st.bindText(1, name);
    if (!Run(st, error)) return Failed<TemplateResult>(error);
    if (sqlite3_changes(g_db) == 0) return Gone<TemplateResult>();
    if (tx.Commit() != SQLITE_OK) return Failed<TemplateResult>(tx.error());
    TemplateResult result;
    result.changed = true;
    return result;
}

bool StoreWatch::ChangedElsewhere(sqlite3* db) {
    if (!db) db = g_db;
    if (!db) return false;
    // The look never waits for another connection's lock: the change that follows it waits for
    // that lock itself, so a click waits the busy timeout once, not twice. A look that found the
    // store locked says "no change" and keeps the version it knew; the next look sees the commit.
    long long timeout = -1;
    {
        Statement pragma(db, "PRAGMA busy_timeout");
        if (pragma.step() == SQLITE_ROW) timeout = TextToId(pragma.columnText(0));
    }
    if (timeout >= 0) sqlite3_busy_timeout(db, 0);
    Statement st(db, "PRAGMA data_version");
    const int rc = st.step();
    if (timeout >= 0) sqlite3_busy_timeout(db, static_cast<int>(timeout));
    if (rc != SQLITE_ROW) return false;
    const long long version = TextToId(st.columnText(0));
    const bool changed = db == db_ && version_ >= 0 && version != version_;
    db_ = db;
    version_ = version;
    return changed;
}
