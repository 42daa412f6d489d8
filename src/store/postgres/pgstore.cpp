/*
 * Runs a note store's operations on a PostgreSQL database behind the same interfaces the SQLite
 * store answers to. OpenPgStore connects, prepares the schema and finds out what the role may do.
 * SQL written with SQLite's placeholders becomes a PgStatement, whose first step sends it through
 * PgStore::Run, as most of the store's own operations do. Run keeps the last failure's text and
 * whether a retry makes sense, and Code turns the result into a store code. Writes belong between
 * Begin, which takes a lock shared by all writers, and Commit, which also raises a change counter
 * that ChangedElsewhere reads.
 */
#include "pgstore.h"
#include "messages.h"

#include <cstdlib>
#include <string_view>
#include <vector>

#include "location.h"
#include "log.h"
#include "pgconnection.h"
#include "pglistener.h"
#include "pgpairs.h"
#include "pgschema.h"
#include "query.h"
#include "sqlitelike.h"

namespace {

// How long a write waits for another's turn, as the SQLite store's busy timeout.
constexpr const char* kLockTimeout = "5s";

// PostgreSQL's fixed type ids for the column types whose text form differs from what SQLite would
// give; columnText and columnInt choose their conversion by them, and other types pass through as
// the server wrote them.
constexpr unsigned kBoolOid = 16;
constexpr unsigned kByteaOid = 17;
constexpr unsigned kFloat4Oid = 700;
constexpr unsigned kFloat8Oid = 701;

// SQLSTATEs a whole operation may be run again after.
bool Retryable(const std::string& state) { return state == "40001" || state == "40P01"; }

// "?" and "?N" as PostgreSQL's "$N" (outside quoted texts and names).
std::string Numbered(std::string_view sql) {
    std::string out;
    out.reserve(sql.size() + 8);
    // The highest number used so far. A bare "?" takes the next one, as in SQLite: "a = ?2 AND b =
    // ?" becomes "a = $2 AND b = $3", and "? , ?" becomes "$1 , $2".
    int next = 0;
    // The quote character that opened the current text or name, 0 outside one. A doubled quote
    // needs no case of its own: in 'it''s ?' the text closes and opens again at once, so the
    // question mark stays untouched.
    char quote = 0;
    for (size_t k = 0; k < sql.size(); ++k) {
        const char c = sql[k];
        if (quote) {
            out += c;
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            out += c;
            continue;
        }
        if (c != '?') {
            out += c;
            continue;
        }
        size_t end = k + 1;
        while (end < sql.size() && sql[end] >= '0' && sql[end] <= '9') ++end;
        if (end > k + 1) {
            const int n = std::atoi(std::string(sql.substr(k + 1, end - k - 1)).c_str());
            out += '$' + std::to_string(n);
            if (n > next) next = n;
            // The loop's own ++k then lands on the first character after the digits.
            k = end - 1;
        } else {
            out += '$' + std::to_string(++next);
        }
    }
    return out;
}

class PgStore;

// A statement that keeps its SQL and parameters here and contacts the server only at the first
// step(). The whole result is then held in memory and later steps just move row_ through it. It
// refers to its store, so it must not outlive it.
class PgStatement final : public EngineStatement {
public:
    PgStatement(PgStore& store, std::string_view sql) : store_(store), sql_(Numbered(sql)) {}
    // Preparing sends nothing, so it cannot fail; a mistake in the SQL shows at the first step()
    // instead.
    bool ok() const override { return true; }
    int prepareCode() const override { return kStoreOk; }
    // Texts are sent as bytes, the form in which the store's own writes also pass names, types and
    // times.
    void bindText(int index, std::string_view text) override { Set(index, PgParam::Bytes(std::string(text))); }
    void bindBlob(int index, const void* data, int size) override {
        // A null pointer binds NULL, while a valid pointer with size 0 binds an empty value; the
        // two stay distinct in the database.
        if (!data)
            Set(index, PgParam::Null());
        else
            Set(index, PgParam::Bytes(std::string(static_cast<const char*>(data), static_cast<size_t>(size))));
    }
    void bindInt(int index, std::int64_t value) override { Set(index, PgParam::Text(std::to_string(value))); }
    void bindNull(int index) override { Set(index, PgParam::Null()); }
    int step() override;
    // Makes the next step() run the SQL again. The bound parameters are kept, as sqlite3_reset
    // keeps them, so a caller rebinds only what changes.
    void reset() override {
        ran_ = false;
        row_ = -1;
        result_ = PgResult();
    }
    int columnCount() const override { return result_.columns(); }
    std::string columnText(int column) const override {
        // Before the first step() there is no row, and a NULL gives an empty text too;
        // columnIsNull tells NULL from an empty value.
        if (row_ < 0 || result_.isNull(row_, column)) return {};
        switch (result_.type(column)) {
            case kByteaOid:
                return result_.bytes(row_, column);
            case kFloat8Oid:
            case kFloat4Oid:
                // The server prints the double 3 as "3" where SQLite prints "3.0". Going through
                // the number and SqliteRealText keeps texts built from reals alike in both stores.
                return SqliteRealText(std::strtod(result_.text(row_, column).c_str(), nullptr));
            case kBoolOid:
                return result_.text(row_, column) == "t" ? "1" : "0";
            default:
                return result_.text(row_, column);
        }
    }
    bool columnIsNull(int column) const override { return row_ < 0 || result_.isNull(row_, column); }
    std::int64_t columnInt(int column) const override {
        if (columnIsNull(column)) return 0;
        const std::string text = result_.text(row_, column);
        // A real is cut toward zero, so 2.9 gives 2 and -2.9 gives -2. Other types are read as a
        // decimal integer up to the first character that does not fit, so text without leading
        // digits gives 0.
        if (result_.type(column) == kFloat8Oid || result_.type(column) == kFloat4Oid)
            return static_cast<std::int64_t>(std::strtod(text.c_str(), nullptr));
        return std::strtoll(text.c_str(), nullptr, 10);
    }
    std::string errorText() const override { return error_; }
    long long changes() const override { return changes_; }

private:
    // Indexes count from 1 and may come in any order: binding 3 first makes three parameters, with
    // 1 and 2 NULL until they are bound. An index below 1 is ignored.
    void Set(int index, PgParam param) {
        if (index < 1) return;
        if (params_.size() < static_cast<size_t>(index)) params_.resize(static_cast<size_t>(index), PgParam::Null());
        params_[static_cast<size_t>(index - 1)] = std::move(param);
    }

    PgStore& store_;
    std::string sql_;
    std::vector<PgParam> params_;
    PgResult result_;
    // Set by the first step() even when the SQL fails, so further steps repeat the failure's code
    // rather than the statement, until reset().
    bool ran_ = false;
    // The current row: -1 before the first one, the row count once step() has answered kStoreDone.
    int row_ = -1;
    long long changes_ = 0;
    std::string error_;
};

// Whether the role may make every change a store operation makes: insert, change and delete in
// the note tables, count commits, and take new ids; and whether the server takes writes at all
// (a standby, or a role whose transactions are read-only by default).
const char* const kWriteRights =
    "SELECT current_setting('transaction_read_only') = 'off'"
    " AND (SELECT count(*) = 8 AND bool_and(has_table_privilege(c.oid, 'INSERT')"
    "      AND has_table_privilege(c.oid, 'UPDATE') AND has_table_privilege(c.oid, 'DELETE'))"
    "    FROM pg_class c WHERE c.relnamespace = current_schema()::regnamespace AND c.relkind = 'r'"
    "    AND c.relname IN ('file_note', 'file_info', 'file_log', 'item_info', 'item_template', 'path_identity',"
    "     'item_author', 'log_author'))"
    " AND has_table_privilege('velumark_schema', 'UPDATE')"
    " AND (SELECT coalesce(bool_and(has_sequence_privilege(c.oid, 'USAGE')), true)"
    "    FROM pg_class c WHERE c.relnamespace = current_schema()::regnamespace AND c.relkind = 'S')";

// to_regclass gives NULL for a table that does not exist, where naming it directly in
// has_table_privilege would raise an error; the CASE turns that NULL into a plain false.
const char* const kAttributeHashRights =
    "SELECT CASE WHEN to_regclass('velumark_xattr') IS NULL THEN false"
    " ELSE has_table_privilege(to_regclass('velumark_xattr'), 'SELECT, INSERT, UPDATE, DELETE') END";

class PgStore final : public Store {
public:
    explicit PgStore(const std::string& location) : host_(PgClientHostName()) { location_ = location; }

    // Used for the first connection and by Reconnect alike, so what belongs to a session is set up
    // each time. It calls connection_.exec and not Run, because Run may call Reconnect and so come
    // back here. A failure after opening closes the connection again, leaving no half-prepared
    // session.
    bool Connect(std::string& error) {
        if (!connection_.open(location_)) {
            error = connection_.error();
            return false;
        }
        // Must come before the rights query: that one names velumark_schema, and
        // has_table_privilege raises an error for a table that is not there.
        if (!EnsurePgSchema(connection_, error)) {
            connection_.close();
            return false;
        }
        // A session setting, gone with the connection. It also bounds the wait for the writers'
        // advisory lock in Begin, which then fails with the state Code reports as kStoreBusy.
        const PgResult timeout = connection_.exec(std::string("SET lock_timeout = '") + kLockTimeout + "'");
        if (!timeout.ok()) {
            error = timeout.error();
            connection_.close();
            return false;
        }
        const PgResult rights = connection_.exec(kWriteRights);
        if (!rights.ok()) {
            error = rights.error();
            connection_.close();
            return false;
        }
        // A role without write rights still gets a working store: Connect succeeds and Begin
        // refuses the writes.
        readOnly_ = rights.text(0, 0) != "t";
        // The attribute hashes have a table of their own that a store may lack and a role may
        // have no rights on: neither makes the store read-only, it only keeps attributes unwritten.
        const PgResult hashes = connection_.exec(kAttributeHashRights);
        keepsAttributeHashes_ = !readOnly_ && hashes.ok() && hashes.text(0, 0) == "t";
        return true;
    }

    // A lost connection is made again before the next operation; what the lost one left undone
    // was rolled back by the server.
    bool Reconnect(std::string& error) {
        if (!connection_.lost()) return true;
        g_log.WriteText("团队库的连接已断开，重新连接：" + shownLocation() + "\n");
        return Connect(error);
    }

    // Runs a statement, noting a failure for LastFailureRetryable and lastError.
    PgResult Run(const std::string& sql, const std::vector<PgParam>& params = {}) {
        if (connection_.lost() && connection_.transactionState() != PgConnection::TransactionState::InTransaction) {
            std::string error;
            // No statement has been sent at this point, so the caller gets a result made from the
            // connection error alone, marked as not worth repeating.
            if (!Reconnect(error)) {
                lastError_ = error;
                retryable_ = false;
                return PgResult(nullptr, error);
            }
        }
        PgResult result = connection_.exec(sql, params);
        if (!result.ok()) {
            // Only a failure sets retryable_ and lastError_; a success leaves the earlier values
            // standing. They are therefore to be read right after a failed call.
            retryable_ = Retryable(result.sqlState());
            lastError_ = connection_.lost()
                             ? Message(QT_TRANSLATE_NOOP("store", "与团队库（%1）的连接已断开：%2"), {shownLocation(), result.error()})
                             : result.error();
        }
        return result;
    }

    // Works from the result alone, so it can still be asked after a RollBack. Deadlocks and
    // serialization failures come out as plain kStoreError; LastFailureRetryable tells those
    // apart.
    int Code(const PgResult& result) const {
        if (result.ok()) return kStoreOk;
        const std::string state = result.sqlState();
        if (state == "55P03") return kStoreBusy;  // lock_not_available: waited past the timeout
        return kStoreError;
    }

    StoreEngine engine() const override { return StoreEngine::Postgres; }
    std::unique_ptr<EngineStatement> Prepare(std::string_view sql) override {
        return std::make_unique<PgStatement>(*this, sql);
    }
    int Exec(const std::string& sql, std::string* error) override {
        const PgResult result = Run(sql);
        if (!result.ok() && error) *error = lastError_;
        return Code(result);
    }
    std::string lastError() const override { return lastError_; }

    bool readOnly() const override { return readOnly_; }
    bool KeepsAttributeHashes() override { return keepsAttributeHashes_; }

    // Opens a write transaction and waits for the writers' turn. On any failure no transaction is
    // left open, so the caller has nothing to roll back.
    int Begin(std::string& error) override {
        if (!Reconnect(error)) return kStoreError;
        if (readOnly_) {
            error = ReadOnlyStoreText(*this);
            return kStoreReadOnly;
        }
        // Under READ COMMITTED each statement takes a new snapshot, so what follows the lock sees
        // what the previous writer committed. Under REPEATABLE READ the snapshot would date from
        // the lock statement itself, before the wait, and miss those changes.
        PgResult begun = Run("BEGIN ISOLATION LEVEL READ COMMITTED");
        if (!begun.ok()) {
            error = lastError_;
            return Code(begun);
        }
        // Held until the transaction ends, by commit, rollback or loss of the connection, so there
        // is no unlock to forget. It keeps out only those who ask for the same key; plain readers
        // are not held up.
        PgResult locked = Run("SELECT pg_advisory_xact_lock(" + std::to_string(kPgWriterLockKey) + ")");
        if (!locked.ok()) {
            error = lastError_;
            RollBack();
            return Code(locked);
        }
        return kStoreOk;
    }

    int Commit(std::string& error) override {
        // Counted in the transaction it counts: other windows see the change with it.
        PgResult counted = Run("UPDATE velumark_schema SET changes = changes + 1");
        if (!counted.ok()) {
            error = lastError_;
            RollBack();
            return Code(counted);
        }
        // PostgreSQL does not report an error for COMMIT in a failed transaction, which it rolls
        // back, nor for one outside a transaction, which only draws a warning. Without this test
        // lost work could pass for saved.
        if (!TransactionAlive()) {
            error = lastError_.empty() ? Message(QT_TRANSLATE_NOOP("store", "团队库的事务已经中止。")) : lastError_;
            RollBack();
            return kStoreError;
        }
        PgResult committed = Run("COMMIT");
        if (!committed.ok()) {
            error = lastError_;
            RollBack();
            return Code(committed);
        }
        // Counted only after a successful COMMIT, matching the one added to the table's counter;
        // ChangedElsewhere relies on both moving together.
        ++ownCommits_;
        return kStoreOk;
    }

    // May be called in any state: with no transaction open it does nothing. It bypasses Run, so
    // lastError() and LastFailureRetryable() still describe the failure that led here.
    void RollBack() override {
        if (connection_.lost()) return;  // the server rolled it back when the connection went
        const auto state = connection_.transactionState();
        if (state != PgConnection::TransactionState::InTransaction && state != PgConnection::TransactionState::Failed)
            return;
        const PgResult result = connection_.exec("ROLLBACK");
        if (!result.ok()) g_log.Write("%s\n", result.error().c_str());
    }

    bool TransactionAlive() const override {
        return !connection_.lost() && connection_.transactionState() == PgConnection::TransactionState::InTransaction;
    }
    bool LastFailureRetryable() const override { return retryable_; }

    int CreateNoteSet(const std::string& timeText, long long& noteId, std::string& error) override {
        noteId = 0;
        // A sequence at its end would fail the insert with the server's own words: the user is
        // told which numbering is full instead.
        const PgResult last = Run("SELECT COALESCE(pg_sequence_last_value('file_note_id_seq'), 0)");
        if (!last.ok()) {
            error = lastError_;
            return Code(last);
        }
        // The last value is 0 for a sequence that has not been used, since pg_sequence_last_value
        // gives NULL then.
        if (const long long lastId = std::strtoll(last.text(0, 0).c_str(), nullptr, 10); !NoteNumberingHasRoom(lastId)) {
            error = NoteNumberingFullText(lastId);
            return kStoreError;
        }
        PgResult made =
            Run("INSERT INTO file_note (state, description) VALUES (0, $1) RETURNING id", {PgParam::Bytes(timeText)});
        if (!made.ok()) {
            error = lastError_;
            return Code(made);
        }
        if (made.rows() > 0) noteId = std::strtoll(made.text(0, 0).c_str(), nullptr, 10);
        return kStoreOk;
    }

    // Gives the note set the wanted id when that id lies above every one in use, and otherwise
    // hands over to CreateNoteSet for a new one. With 41 the highest, a wanted 57 is kept, while
    // 41 or 30 gets a new id; the caller must read noteId to learn which it was. GREATEST skips
    // NULLs, so empty tables do not spoil the comparison.
    int CreateNoteSetAs(long long wanted, const std::string& timeText, long long& noteId, std::string& error) override {
        // The last id the sequence handed out, every id a row carries, and whether this role may
        // move the sequence (a member granted USAGE alone may not: its note sets get new ids).
        const PgResult highest = Run(
            "SELECT GREATEST(COALESCE(pg_sequence_last_value('file_note_id_seq'), 0),"
            " (SELECT max(id) FROM file_note), (SELECT max(id) FROM file_info), (SELECT max(id) FROM item_info),"
            " (SELECT max(id) FROM file_log)), has_sequence_privilege('file_note_id_seq', 'UPDATE')");
        if (!highest.ok()) {
            error = lastError_;
            return Code(highest);
        }
        if (wanted <= std::strtoll(highest.text(0, 0).c_str(), nullptr, 10) || wanted > kLargestKeptNoteId ||
            highest.text(0, 1) != "t")
            return CreateNoteSet(timeText, noteId, error);
        noteId = 0;
        const std::string id = std::to_string(wanted);
        // An insert with an explicit id does not move the sequence. The setval that follows does:
        // after 57 the sequence continues beyond it, where otherwise it would later hand out 57
        // again and the insert would collide.
        PgResult made = Run("INSERT INTO file_note (id, state, description) VALUES ($1, 0, $2)",
                            {PgParam::Text(id), PgParam::Bytes(timeText)});
        // setval is not undone by a rollback: the id is then skipped, never handed out twice. The
        // writer's lock keeps every other store operation from taking an id meanwhile.
        if (made.ok()) made = Run("SELECT setval('file_note_id_seq', $1)", {PgParam::Text(id)});
        if (!made.ok()) {
            error = lastError_;
            return Code(made);
        }
        noteId = wanted;
        return kStoreOk;
    }

    // Opens a transaction in which all reads see one snapshot, fixed by the first query, so an
    // item and its author cannot come from different moments. It takes no writers' lock and works
    // on a read-only store too.
    int BeginRead(std::string& error) override {
        if (!Reconnect(error)) return kStoreError;
        const PgResult begun = Run("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
        if (!begun.ok()) {
            error = lastError_;
            return Code(begun);
        }
        return kStoreOk;
    }

    void EndRead() override {
        if (connection_.lost()) return;
        const auto state = connection_.transactionState();
        // Nothing was written, so COMMIT merely ends the snapshot; after a failed statement the
        // transaction accepts only a rollback. With no transaction open neither is sent.
        if (state == PgConnection::TransactionState::InTransaction)
            connection_.exec("COMMIT");
        else if (state == PgConnection::TransactionState::Failed)
            connection_.exec("ROLLBACK");
    }

    // Writes one item's value and then records who saved it. An update that matches no row is no
    // error: it returns kStoreOk with `changed` false and leaves the author record alone. Both
    // statements belong in the caller's transaction, since a failure of the second does not undo
    // the first here.
    int WriteItem(bool update, long long noteId, const ItemContent& item, const std::string& timeText, bool& changed,
                  std::string& error) override {
        changed = false;
        // A picture with a null pointer is stored as NULL; one with a pointer and size 0 is an
        // empty blob. Text is never NULL, only empty.
        const bool isNull = item.picture && !item.blob;
        const std::string bytes = item.picture ? (item.blob ? std::string(static_cast<const char*>(item.blob),
                                                                          static_cast<size_t>(item.blobSize))
                                                            : std::string())
                                               : item.text;
        // One of three fixed words, which is why it may be joined into the SQL below without
        // quoting.
        const std::string kind = isNull ? "null" : item.picture ? "blob" : "text";
        const PgParam value = isNull ? PgParam::Null() : PgParam::Bytes(bytes);
        // Computed from the very bytes being written and stored in the same statement. The search
        // narrows by this column, so pairs left over from an older value would hide the item from
        // searches that should find it.
        const std::string pairs = PgPairsLiteral(item.type, isNull, bytes);
        const std::string src = item.picture ? item.src : std::string();
        PgResult result;
        if (update) {
            // The integer and real columns are cleared because the row may have held a number
            // before; value_kind and the filled column have to agree for ReadItemValue.
            result = Run("UPDATE item_info SET type = $1, value_kind = '" + kind +
                             "', value_integer = NULL, value_real = NULL, value_bytes = $2, description = $3, "
                             "src = $4, pairs = CAST($5 AS bigint[]) WHERE id = $6 AND name = $7",
                         {PgParam::Bytes(item.type), value, PgParam::Bytes(timeText), PgParam::Bytes(src),
                          PgParam::Text(pairs), PgParam::Text(std::to_string(noteId)), PgParam::Bytes(item.name)});
        } else {
            result = Run("INSERT INTO item_info (id, name, type, value_kind, value_bytes, description, src, pairs) "
                         "VALUES ($1, $2, $3, '" + kind + "', $4, $5, $6, CAST($7 AS bigint[]))",
                         {PgParam::Text(std::to_string(noteId)), PgParam::Bytes(item.name), PgParam::Bytes(item.type),
                          value, PgParam::Bytes(timeText), PgParam::Bytes(src), PgParam::Text(pairs)});
        }
        if (!result.ok()) {
            error = lastError_;
            return Code(result);
        }
        changed = result.affectedRows() > 0;
        if (!changed) return kStoreOk;
        // The saver as the server knows them; the revision counts every save of the item.
        const PgResult recorded =
            Run("INSERT INTO item_author (item_rowid, author, host, saved) "
                "SELECT rowid, session_user, $1, $2 FROM item_info WHERE id = $3 AND name = $4 "
                "ON CONFLICT (item_rowid) DO UPDATE SET author = excluded.author, host = excluded.host, "
                "saved = excluded.saved, revision = item_author.revision + 1",
                {PgParam::Bytes(host_), PgParam::Bytes(timeText), PgParam::Text(std::to_string(noteId)),
                 PgParam::Bytes(item.name)});
        if (!recorded.ok()) {
            error = lastError_;
            return Code(recorded);
        }
        return kStoreOk;
    }

    // An item without a recorded author, or no such item, gives kStoreOk and an empty `author`;
    // only a failed query is an error.
    int ReadItemAuthor(long long noteId, const std::string& name, ItemAuthor& author, std::string& error) override {
        author = {};
        const PgResult result =
            Run("SELECT a.author, a.host, a.saved, a.revision FROM item_info i JOIN item_author a ON a.item_rowid = i.rowid "
                "WHERE i.id = $1 AND i.name = $2",
                {PgParam::Text(std::to_string(noteId)), PgParam::Bytes(name)});
        if (!result.ok()) {
            error = lastError_;
            return Code(result);
        }
        if (result.rows() > 0) {
            author.author = result.text(0, 0);
            author.host = result.bytes(0, 1);
            author.saved = result.bytes(0, 2);
            author.revision = std::strtoll(result.text(0, 3).c_str(), nullptr, 10);
        }
        return kStoreOk;
    }

    // Keyed by item name. The inner join leaves out items without an author record, so a missing
    // key means none is known.
    int ReadItemAuthors(long long noteId, std::map<std::string, ItemAuthor>& authors, std::string& error) override {
        authors.clear();
        const PgResult result =
            Run("SELECT i.name, a.author, a.host, a.saved, a.revision FROM item_info i"
                " JOIN item_author a ON a.item_rowid = i.rowid WHERE i.id = $1",
                {PgParam::Text(std::to_string(noteId))});
        if (!result.ok()) {
            error = lastError_;
            return Code(result);
        }
        for (int row = 0; row < result.rows(); ++row) {
            ItemAuthor& author = authors[result.bytes(row, 0)];
            author.author = result.text(row, 1);
            author.host = result.bytes(row, 2);
            author.saved = result.bytes(row, 3);
            author.revision = std::strtoll(result.text(row, 4).c_str(), nullptr, 10);
        }
        return kStoreOk;
    }

    // Must follow the insert into file_log on this same connection: currval gives the id this
    // session drew last and fails if it has drawn none. Inserts by other sessions do not affect
    // it.
    int RecordLogAuthor(std::string& error) override {
        const PgResult recorded =
            Run("INSERT INTO log_author (log_rowid, author, host) "
                "VALUES (currval(pg_get_serial_sequence('file_log', 'rowid')), session_user, $1)",
                {PgParam::Bytes(host_)});
        if (!recorded.ok()) {
            error = lastError_;
            return Code(recorded);
        }
        return kStoreOk;
    }

    // The column order, kind, integer, real, bytes, is a contract with ReadItemValue and
    // ItemValueColumnCount; the three change together. `table` goes into the SQL as it stands and
    // must be a table name or alias of the query.
    std::string ItemValueColumns(std::string_view table, bool picturesAsNull) const override {
        const std::string t(table);
        const std::string bytes = picturesAsNull ? "CASE WHEN " + t + ".type = '" + kPictureType + "' THEN NULL ELSE " +
                                                       t + ".value_bytes END"
                                                 : t + ".value_bytes";
        return t + ".value_kind, " + t + ".value_integer, " + t + ".value_real, " + bytes;
    }
    int ItemValueColumnCount() const override { return 4; }
    // Reads the four columns from `first` on. Numbers arrive as text, reals in SQLite's form. A
    // picture selected with picturesAsNull still has the kind "blob" but NULL bytes, and so yields
    // the default ItemValue, as does an unknown kind.
    ItemValue ReadItemValue(const StoreStatement& st, int first) const override {
        ItemValue value;
        const std::string kind = st.columnText(first);
        if (kind == "integer") {
            value.kind = ItemValue::Kind::Integer;
            value.bytes = st.columnText(first + 1);
        } else if (kind == "real") {
            value.kind = ItemValue::Kind::Real;
            value.bytes = st.columnText(first + 2);
        } else if ((kind == "text" || kind == "blob") && !st.columnIsNull(first + 3)) {
            value.kind = kind == "text" ? ItemValue::Kind::Text : ItemValue::Kind::Blob;
            value.bytes = st.columnText(first + 3);
        }
        return value;
    }
    std::string ItemValueLengthSql(std::string_view table) const override {
        const std::string t(table);
        // Without an ELSE the CASE gives NULL for anything but a picture, so only pictures have a
        // length here.
        return "CASE WHEN " + t + ".type = '" + kPictureType + "' THEN octet_length(" + t + ".value_bytes) END";
    }
    // PostgreSQL's LIKE tells upper from lower case, where SQLite's by default treats ASCII
    // letters alike.
    bool LikeFoldsAsciiCase() const override { return false; }

    // A negative `version` only records the present state and reports no change. When the count
    // cannot be read, `version` stays as it was, so a change is still noticed by a later call.
    bool ChangedElsewhere(long long& version) override {
        if (connection_.lost()) return false;
        const PgResult result = connection_.exec("SELECT changes FROM velumark_schema");
        if (!result.ok() || result.rows() != 1) return false;
        // The store's count less this connection's own commits: what the others did.
        const long long others = std::strtoll(result.text(0, 0).c_str(), nullptr, 10) - ownCommits_;
        // With the counter at 12 and 3 own commits the others stand at 9. An own commit gives 13 -
        // 4 = 9, no change; a commit from elsewhere then gives 14 - 4 = 10, which is one.
        const bool changed = version >= 0 && others != version;
        version = others;
        return changed;
    }

    int AnnounceChanges(const std::vector<long long>& noteIds, std::string& error) override {
        // Delivered to the listeners when the transaction commits, and not at all when it does not.
        for (const long long noteId : noteIds) {
            // PostgreSQL folds equal notifications of one transaction into one, so an id listed
            // twice is delivered once.
            const PgResult told = Run(std::string("SELECT pg_notify('") + kPgChangeChannel + "', $1)",
                                      {PgParam::Text(std::to_string(noteId))});
            if (!told.ok()) {
                error = lastError_;
                return Code(told);
            }
        }
        return kStoreOk;
    }
    std::unique_ptr<StoreChangeListener> ListenForChanges(std::function<void(const StoreChangeEvent&)> report) override {
        return StartPgChangeListener(location_, std::move(report));
    }
    // The sender is compared with the server process of the present connection. A sender of 0
    // never counts as own, even should backendPid() be 0 as well.
    bool IsOwnChange(long long sender) const override { return sender != 0 && sender == connection_.backendPid(); }

    PgConnection& connection() { return connection_; }

private:
    PgConnection connection_;
    std::string host_;  // this machine's host name, recorded with every save
    std::string lastError_;
    bool retryable_ = false;
    long long ownCommits_ = 0;
    bool readOnly_ = false;  // the role may not write (found at connect)
    bool keepsAttributeHashes_ = false;  // the attribute hash table is there and may be changed
};

// Defined down here because it needs the complete PgStore. For a two-row result the calls give
// kStoreRow, kStoreRow, kStoreDone, and kStoreDone again from then on; the SQL runs only in the
// first.
int PgStatement::step() {
    if (!ran_) {
        ran_ = true;
        row_ = -1;
        error_.clear();
        changes_ = 0;
        result_ = store_.Run(sql_, params_);
        if (!result_.ok()) {
            error_ = store_.lastError();
            return store_.Code(result_);
        }
        // The server's count for the statement just run; it stays readable after reset(), until
        // the next run.
        changes_ = result_.affectedRows();
    }
    if (!result_.ok()) return store_.Code(result_);
    if (row_ + 1 < result_.rows()) {
        ++row_;
        return kStoreRow;
    }
    row_ = result_.rows();
    return kStoreDone;
}

}  // namespace

// Gives null with `error` set when any step of Connect fails, so a store handed out has its schema
// prepared and its rights known.
std::unique_ptr<Store> OpenPgStore(const std::string& location, std::string& error) {
    auto store = std::make_unique<PgStore>(location);
    if (!store->Connect(error)) return nullptr;
    return store;
}

PgConnection* PgConnectionOf(Store& store) {
    // The cast rests on engine(): only a PgStore may answer Postgres. The pointer belongs to the
    // store and ends with it; for another engine it is null.
    return store.engine() == StoreEngine::Postgres ? &static_cast<PgStore&>(store).connection() : nullptr;
}
