#include "sqlitestore.h"

#include <algorithm>

#include "db.h"
#include "log.h"
#include "query.h"
#include "schemaobjects.h"
#include "searchindex.h"
#include "sqlitelike.h"

namespace {

SqliteStore* g_lastOpened = nullptr;

class SqliteStatement final : public EngineStatement {
public:
    SqliteStatement(sqlite3* db, std::string_view sql) : db_(db), st_(db, sql) {}
    bool ok() const override { return st_.ok(); }
    int prepareCode() const override { return st_.prepareCode(); }
    void bindText(int index, std::string_view text) override { st_.bindText(index, text); }
    void bindBlob(int index, const void* data, int size) override { st_.bindBlob(index, data, size); }
    void bindInt(int index, std::int64_t value) override { st_.bindInt(index, value); }
    void bindNull(int index) override { st_.bindNull(index); }
    int step() override {
        const int rc = st_.step();
        if (rc == SQLITE_DONE) changes_ = sqlite3_changes(db_);
        return rc;
    }
    void reset() override {
        if (st_.handle()) sqlite3_reset(st_.handle());
    }
    int columnCount() const override { return st_.columnCount(); }
    std::string columnText(int column) const override { return st_.columnText(column); }
    bool columnIsNull(int column) const override { return st_.columnIsNull(column); }
    std::int64_t columnInt(int column) const override { return sqlite3_column_int64(st_.handle(), column); }
    std::string errorText() const override { return st_.errorText(); }
    long long changes() const override { return changes_; }

    sqlite3_stmt* handle() const { return st_.handle(); }

private:
    sqlite3* db_;
    Statement st_;
    long long changes_ = 0;
};

int Run(Statement& st, std::string& error) {
    if (!st.ok()) {
        error = st.errorText();
        return st.prepareCode();
    }
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
        error = st.errorText();
        return rc;
    }
    return SQLITE_OK;
}

void BindValue(Statement& st, int index, const ItemContent& item) {
    if (item.picture)
        st.bindBlob(index, item.blob, item.blobSize);
    else
        st.bindText(index, item.text);
}

}  // namespace

std::unique_ptr<SqliteStore> SqliteStore::Open(const std::string& file, std::string& error) {
    sqlite3* db = nullptr;
    if (!OpenStoreConnection(file, db, error)) return nullptr;
    std::unique_ptr<SqliteStore> store(new SqliteStore);
    store->db_ = db;
    store->location_ = file;
    // The process's store connection, for what still reaches it by name.
    g_db = db;
    g_lastOpened = store.get();
    return store;
}

SqliteStore::~SqliteStore() {
    if (g_db == db_) g_db = nullptr;
    if (g_lastOpened == this) g_lastOpened = nullptr;
    sqlite3_close_v2(db_);
}

std::string SqliteStore::file() const {
    const char* name = sqlite3_db_filename(db_, "main");
    return name ? name : "";
}

std::unique_ptr<EngineStatement> SqliteStore::Prepare(std::string_view sql) {
    return std::make_unique<SqliteStatement>(db_, sql);
}

int SqliteStore::Exec(const std::string& sql, std::string* error) { return ExecSql(db_, sql, error); }

std::string SqliteStore::lastError() const { return sqlite3_errmsg(db_); }

int SqliteStore::Begin(std::string& error) {
    announced_ = 0;
    // IMMEDIATE takes the write lock now (waiting out the busy timeout), so nothing read inside
    // the transaction can be changed by another connection before the commit.
    const int rc = ExecSql(db_, "BEGIN IMMEDIATE", &error);
    // Changes of item_info must not fail for the text index's sake (its queue dropped by a script).
    if (rc == SQLITE_OK) KeepSearchQueueWritable(db_);
    return rc;
}

int SqliteStore::Commit(std::string& error) {
    // The text index follows the change in the same transaction.
    CatchUpSearchIndex(db_);
    const int rc = ExecSql(db_, "COMMIT", &error);
    // A COMMIT that failed (busy past the timeout, disk full) may leave the transaction open.
    if (rc != SQLITE_OK) RollBack();
    if (rc == SQLITE_OK && announced_ != 0) ownChanges_.insert(announced_);
    announced_ = 0;
    return rc;
}

void SqliteStore::RollBack() {
    announced_ = 0;
    if (sqlite3_get_autocommit(db_)) return;  // SQLite already rolled it back after an error
    std::string error;
    if (ExecSql(db_, "ROLLBACK", &error) != SQLITE_OK) g_log.Write("%s\n", error.c_str());
}

bool SqliteStore::TransactionAlive() const { return !sqlite3_get_autocommit(db_); }

int SqliteStore::CreateNoteSet(const std::string& timeText, long long& noteId, std::string& error) {
    // A numbering at its end would fail the insert as "database or disk is full": the user is told
    // what is full instead.
    Statement last(db_,
                   "SELECT max(coalesce((SELECT seq FROM sqlite_sequence WHERE name = 'file_note'), 0),"
                   " coalesce((SELECT max(id) FROM file_note), 0))");
    if (last.step() != SQLITE_ROW) {
        error = last.errorText();
        return SQLITE_ERROR;
    }
    if (const long long lastId = sqlite3_column_int64(last.handle(), 0); !NoteNumberingHasRoom(lastId)) {
        error = NoteNumberingFullText(lastId);
        return SQLITE_FULL;
    }
    // Inserted without a column list, since the second column has no fixed name in older stores.
    Statement insert(db_, "INSERT INTO file_note VALUES (NULL, 0, ?)");
    insert.bindText(1, timeText);
    if (const int rc = Run(insert, error); rc != SQLITE_OK) return rc;
    Statement seq(db_, "SELECT seq FROM sqlite_sequence WHERE name = 'file_note'");
    noteId = 0;
    const int rc = seq.step();
    if (rc == SQLITE_ROW) {
        noteId = TextToId(seq.columnText(0));
    } else if (rc != SQLITE_DONE) {
        error = seq.errorText();
        return rc;
    }
    return SQLITE_OK;
}

int SqliteStore::BeginRead(std::string& error) {
    // A deferred transaction: its first read takes the snapshot every later read sees.
    return ExecSql(db_, "BEGIN", &error);
}

void SqliteStore::EndRead() {
    if (!sqlite3_get_autocommit(db_)) ExecSql(db_, "COMMIT");
}

int SqliteStore::CreateNoteSetAs(long long wanted, const std::string& timeText, long long& noteId, std::string& error) {
    // AUTOINCREMENT's record of the largest id handed out, and every id a row carries.
    Statement highest(db_,
                      "SELECT max(coalesce((SELECT seq FROM sqlite_sequence WHERE name = 'file_note'), 0),"
                      " coalesce((SELECT max(id) FROM file_note), 0), coalesce((SELECT max(id) FROM file_info), 0),"
                      " coalesce((SELECT max(id) FROM item_info), 0), coalesce((SELECT max(id) FROM file_log), 0))");
    const int rc = highest.step();
    if (rc != SQLITE_ROW) {
        error = highest.errorText();
        return rc == SQLITE_DONE ? SQLITE_ERROR : rc;
    }
    if (wanted <= TextToId(highest.columnText(0)) || wanted > kLargestKeptNoteId)
        return CreateNoteSet(timeText, noteId, error);
    // An id given explicitly raises sqlite_sequence by itself.
    Statement insert(db_, "INSERT INTO file_note VALUES (?, 0, ?)");
    insert.bindInt(1, wanted);
    insert.bindText(2, timeText);
    if (const int code = Run(insert, error); code != SQLITE_OK) return code;
    noteId = wanted;
    return SQLITE_OK;
}

int SqliteStore::WriteItem(bool update, long long noteId, const ItemContent& item, const std::string& timeText,
                           bool& changed, std::string& error) {
    changed = false;
    if (update) {
        Statement st(db_,
                     "UPDATE item_info SET type = ?, value = ?, description = ?, src = ? WHERE id = ? AND name = ?");
        st.bindText(1, item.type);
        BindValue(st, 2, item);
        st.bindText(3, timeText);
        st.bindText(4, item.picture ? item.src : std::string());
        st.bindInt(5, noteId);
        st.bindText(6, item.name);
        const int rc = Run(st, error);
        changed = rc == SQLITE_OK && sqlite3_changes(db_) > 0;
        return rc;
    }
    Statement st(db_, "INSERT INTO item_info (id, name, type, value, description, src) VALUES (?, ?, ?, ?, ?, ?)");
    st.bindInt(1, noteId);
    st.bindText(2, item.name);
    st.bindText(3, item.type);
    BindValue(st, 4, item);
    st.bindText(5, timeText);
    st.bindText(6, item.picture ? item.src : std::string());
    const int rc = Run(st, error);
    changed = rc == SQLITE_OK;
    return rc;
}

std::string SqliteStore::ItemValueColumns(std::string_view table, bool picturesAsNull) const {
    const std::string t(table);
    if (!picturesAsNull) return t + ".value";
    return "CASE WHEN " + t + ".type = '" + kPictureType + "' THEN NULL ELSE " + t + ".value END";
}

std::string SqliteStore::ItemValueLengthSql(std::string_view table) const {
    const std::string t(table);
    return "CASE WHEN " + t + ".type = '" + kPictureType + "' THEN length(CAST(" + t + ".value AS BLOB)) END";
}

ItemValue SqliteStore::ReadItemValue(const StoreStatement& st, int firstColumn) const {
    ItemValue value;
    auto* engine = static_cast<SqliteStatement*>(st.engine());
    if (!engine || !engine->ok()) return value;
    sqlite3_stmt* h = engine->handle();
    switch (sqlite3_column_type(h, firstColumn)) {
        case SQLITE_NULL:
            return value;
        case SQLITE_INTEGER:
            value.kind = ItemValue::Kind::Integer;
            break;
        case SQLITE_FLOAT:
            value.kind = ItemValue::Kind::Real;
            break;
        case SQLITE_TEXT:
            value.kind = ItemValue::Kind::Text;
            break;
        default:
            value.kind = ItemValue::Kind::Blob;
            if (const void* data = sqlite3_column_blob(h, firstColumn))
                value.bytes.assign(static_cast<const char*>(data),
                                   static_cast<size_t>(sqlite3_column_bytes(h, firstColumn)));
            return value;
    }
    value.bytes = engine->columnText(firstColumn);
    return value;
}

namespace {

// Runs `look` without waiting for another connection's lock: a look that finds the store locked
// fails at once (SQLITE_BUSY) instead of holding the window for the busy timeout.
template <typename Look>
auto WithoutWaiting(sqlite3* db, Look&& look) {
    long long timeout = -1;
    {
        Statement pragma(db, "PRAGMA busy_timeout");
        if (pragma.step() == SQLITE_ROW) timeout = TextToId(pragma.columnText(0));
    }
    if (timeout >= 0) sqlite3_busy_timeout(db, 0);
    auto result = look();
    if (timeout >= 0) sqlite3_busy_timeout(db, static_cast<int>(timeout));
    return result;
}

// How many commits the change table keeps: a window that looks once a second never falls so far
// behind; one that does reloads whatever it shows.
constexpr long long kKeptChanges = 1000;

}  // namespace

bool SqliteStore::ChangedElsewhere(long long& version) {
    // The look never waits for another connection's lock: the change that follows it waits for
    // that lock itself, so a click waits the busy timeout once, not twice. A look that found the
    // store locked says "no change" and keeps the version it knew; the next look sees the commit.
    long long now = 0;
    const bool read = WithoutWaiting(db_, [&] {
        Statement st(db_, "PRAGMA data_version");
        if (st.step() != SQLITE_ROW) return false;
        now = TextToId(st.columnText(0));
        return true;
    });
    if (!read) return false;
    // PRAGMA data_version: a connection's own commits leave it unchanged.
    const bool changed = version >= 0 && now != version;
    version = now;
    return changed;
}

int SqliteStore::AnnounceChanges(const std::vector<long long>& noteIds, std::string& error) {
    // Each commit takes the next change number and a row per note set it changed (note set 0 when
    // none), in a table of the store's own that older versions leave alone. The write lock is
    // held, so the numbers follow the commits' order. A store the upgrade step has not given the
    // table yet simply announces nothing.
    Statement last(db_, "SELECT max(serial) FROM velumark_changes");
    if (!last.ok()) return SQLITE_OK;
    const int rc = last.step();
    if (rc != SQLITE_ROW) {
        error = last.errorText();
        return rc;
    }
    const long long serial = TextToId(last.columnText(0)) + 1;
    Statement insert(db_, "INSERT INTO velumark_changes (serial, note_id) VALUES (?, ?)");
    const std::vector<long long> none{0};
    for (const long long noteId : noteIds.empty() ? none : noteIds) {
        insert.bindInt(1, serial);
        insert.bindInt(2, noteId);
        if (const int code = Run(insert, error); code != SQLITE_OK) return code;
        sqlite3_reset(insert.handle());
    }
    Statement prune(db_, "DELETE FROM velumark_changes WHERE serial <= ?");
    prune.bindInt(1, serial - kKeptChanges);
    if (const int code = Run(prune, error); code != SQLITE_OK) return code;
    announced_ = serial;
    return SQLITE_OK;
}

void SqliteStore::PollChanges(long long& mark, PolledChanges& changes) {
    long long now = 0;
    const auto readLast = [&] {
        Statement last(db_, "SELECT max(serial) FROM velumark_changes");
        if (last.step() != SQLITE_ROW) return false;
        now = TextToId(last.columnText(0));
        return true;
    };
    // The first look waits for a lock as the window's other reads do: what the window showed
    // until now is counted from there.
    const bool read = mark < 0 ? readLast() : WithoutWaiting(db_, readLast);
    if (!read || now == mark) return;
    if (mark < 0 || now < mark) {
        // A first look only takes note. Numbers that went back mean the store was replaced (a
        // restore): nothing it held before is known to be the same.
        changes.missed = mark >= 0;
        mark = now;
        ownChanges_.clear();
        return;
    }
    std::set<long long> seen;
    const bool listed = WithoutWaiting(db_, [&] {
        Statement rows(db_, "SELECT serial, note_id FROM velumark_changes WHERE serial > ? AND serial <= ?");
        rows.bindInt(1, mark);
        rows.bindInt(2, now);
        int rc;
        while ((rc = rows.step()) == SQLITE_ROW) {
            const long long serial = TextToId(rows.columnText(0));
            const long long noteId = TextToId(rows.columnText(1));
            seen.insert(serial);
            if (ownChanges_.count(serial) || noteId == 0) continue;
            if (std::find(changes.noteIds.begin(), changes.noteIds.end(), noteId) == changes.noteIds.end())
                changes.noteIds.push_back(noteId);
        }
        return rc == SQLITE_DONE;
    });
    if (!listed) {
        changes.noteIds.clear();
        return;  // looked at again next time
    }
    // Rows pruned before this look: some commits are not known any more.
    if (static_cast<long long>(seen.size()) < now - mark) changes.missed = true;
    ownChanges_.erase(ownChanges_.begin(), ownChanges_.upper_bound(now));
    mark = now;
}

void SqliteStore::Upgrade() { UpgradeSchemaOn(db_); }

std::string SqliteStore::SchemaWarning() { return StoreSchemaWarning(db_); }

SqliteStore* LastOpenedSqliteStore() { return g_lastOpened; }

sqlite3* SqliteHandle(Store& store) {
    return store.engine() == StoreEngine::Sqlite ? static_cast<SqliteStore&>(store).handle() : nullptr;
}
