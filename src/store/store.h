// The note store as an object: opened from a location, it is either the SQLite store file or a
// PostgreSQL database. The store operations (operations.h), the reads (query.h), the identities and
// the moved-file search are written once against this interface; only the engines (sqlite/,
// postgres/) know their connection and their SQL dialect.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sharedroots.h"

// Result codes of the store's statements and reads, the same numbers on every engine (they are
// SQLite's, so the SQLite engine passes its own through). Any other value is a failure.
inline constexpr int kStoreOk = 0;
inline constexpr int kStoreError = 1;
inline constexpr int kStoreBusy = 5;         // locked by another connection past the wait
inline constexpr int kStoreReadOnly = 8;     // the store may only be read: nothing was changed
inline constexpr int kStoreInterrupted = 9;  // stopped on request
inline constexpr int kStoreCorrupt = 11;
inline constexpr int kStoreMisuse = 21;
inline constexpr int kStoreRow = 100;
inline constexpr int kStoreDone = 101;

// How long a change waits for another connection's lock (another window's, a script's) before it
// fails, on every engine.
inline constexpr int kStoreBusyTimeoutMs = 5000;

enum class StoreEngine { Sqlite, Postgres };

// The largest note id a note set brought in from elsewhere keeps (import's "id", the note ids a
// copy between stores keeps): 2^53, the largest whole number every JSON reader keeps exact, and
// so far below the numbering's end that the ids handed out after it never run short. A larger
// wanted id is taken as a taken one is: the note set gets a new id.
inline constexpr long long kLargestKeptNoteId = 1LL << 53;
// The ids a note numbering must still have before its end (the largest 64-bit id) to be usable: a
// numbering past that has no room left for new note sets. Far more ids than decades of use take,
// and far above kLargestKeptNoteId, so only a store crafted or damaged elsewhere gets there.
inline constexpr long long kNoteNumberingRoom = 1LL << 32;
inline constexpr bool NoteNumberingHasRoom(long long lastId) { return lastId <= INT64_MAX - kNoteNumberingRoom; }
// The user's words for a numbering that has no room left: new note sets are refused, the existing
// ones still take changes.
std::string NoteNumberingFullText(long long lastId);

// An item as the note page or the command line saves it.
struct ItemContent {
    std::string name;
    std::string type;           // "文本", "是或否", "图片" ...
    std::string text;           // the content of a text item
    bool picture = false;       // true: `blob` is stored as the value instead of `text`
    const void* blob = nullptr; // picture bytes; null stores NULL (an empty file was imported)
    int blobSize = 0;
    std::string src;            // a picture's source file name; "" for other items
};

// An item's value as the store holds it. SQLite keeps any kind in one column; the text of a number
// is what SQLite's LIKE reads of it ("12", "2.0").
struct ItemValue {
    enum class Kind { Null, Integer, Real, Text, Blob };
    Kind kind = Kind::Null;
    std::string bytes;  // text or blob bytes; a number's text
};

// Who last saved an item, on an engine that keeps it (a PostgreSQL store): the server's name of
// the member, the machine they saved from, the save's time text and how many saves the item has
// had. `revision` 0: nothing known (a store file, or an item saved before authors were kept).
struct ItemAuthor {
    std::string author;
    std::string host;
    std::string saved;
    long long revision = 0;
    bool known() const { return revision > 0; }
};

// One statement of an engine. Parameters are written "?" (or "?N" for the N-th) in the SQL, bound
// 1-based; columns are read 0-based. A text is bytes: any byte, NUL included, is kept.
class EngineStatement {
public:
    virtual ~EngineStatement() = default;
    virtual bool ok() const = 0;
    virtual int prepareCode() const = 0;
    virtual void bindText(int index, std::string_view text) = 0;
    virtual void bindBlob(int index, const void* data, int size) = 0;  // a null `data` binds NULL
    virtual void bindInt(int index, std::int64_t value) = 0;
    virtual void bindNull(int index) = 0;
    // kStoreRow, kStoreDone or a failure code.
    virtual int step() = 0;
    // Back to before the first step, the bindings kept, for running it again.
    virtual void reset() = 0;
    virtual int columnCount() const = 0;
    // The column as text (a number as SQLite writes it, "2.0" for a whole REAL); NULL reads "".
    virtual std::string columnText(int column) const = 0;
    virtual bool columnIsNull(int column) const = 0;
    virtual std::int64_t columnInt(int column) const = 0;
    // The engine's text for the last failure.
    virtual std::string errorText() const = 0;
    // Rows the last run of an INSERT, UPDATE or DELETE changed.
    virtual long long changes() const = 0;
};

// A statement on a store, as a value: destroyed (finalised) when it goes out of scope.
class StoreStatement {
public:
    StoreStatement(class Store& store, std::string_view sql);
    StoreStatement(const StoreStatement&) = delete;
    StoreStatement& operator=(const StoreStatement&) = delete;

    bool ok() const { return s_ && s_->ok(); }
    int prepareCode() const { return s_ ? s_->prepareCode() : kStoreMisuse; }
    void bindText(int index, std::string_view text) { if (s_) s_->bindText(index, text); }
    void bindBlob(int index, const void* data, int size) { if (s_) s_->bindBlob(index, data, size); }
    void bindInt(int index, std::int64_t value) { if (s_) s_->bindInt(index, value); }
    void bindNull(int index) { if (s_) s_->bindNull(index); }
    int step() { return ok() ? s_->step() : prepareCode(); }
    void reset() { if (s_) s_->reset(); }
    int columnCount() const { return ok() ? s_->columnCount() : 0; }
    std::string columnText(int column) const { return ok() ? s_->columnText(column) : std::string(); }
    bool columnIsNull(int column) const { return !ok() || s_->columnIsNull(column); }
    std::int64_t columnInt(int column) const { return ok() ? s_->columnInt(column) : 0; }
    std::string errorText() const;
    long long changes() const { return ok() ? s_->changes() : 0; }
    // Steps through every row; false with `error` when it could not be prepared or run.
    bool run(std::string& error);
    EngineStatement* engine() const { return s_.get(); }

private:
    std::unique_ptr<EngineStatement> s_;
    class Store* store_;
};

// What a store's change listener reports, from a thread of its own.
struct StoreChangeEvent {
    enum class Kind {
        Changed,    // a commit changed note set `noteId`
        Listening,  // (again) listening: what was committed before may have gone unseen
        Lost,       // the listener's connection went; it connects again a few seconds later
    };
    Kind kind = Kind::Changed;
    long long noteId = 0;
    long long sender = 0;  // which connection committed it (Store::IsOwnChange)
};

// A running listener; it stops (its thread ended) when destroyed.
class StoreChangeListener {
public:
    virtual ~StoreChangeListener() = default;
};

// What other connections committed since a polled engine's mark.
struct PolledChanges {
    std::vector<long long> noteIds;  // the note sets they changed
    bool missed = false;             // more was committed than the store still tells: look again at all
};

class Store {
public:
    virtual ~Store() = default;
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    virtual StoreEngine engine() const = 0;
    // The location it was opened from: a store file's path or a PostgreSQL connection text.
    const std::string& location() const { return location_; }
    // The location fit to be shown or logged (no password).
    std::string shownLocation() const;

    virtual std::unique_ptr<EngineStatement> Prepare(std::string_view sql) = 0;
    // Runs statements that return no rows; kStoreOk or the failing code with `error` set.
    virtual int Exec(const std::string& sql, std::string* error = nullptr) = 0;
    // The engine's text for the last failure on the connection.
    virtual std::string lastError() const = 0;

    // A write transaction: what it reads cannot be changed by another connection before it ends
    // (SQLite: BEGIN IMMEDIATE; PostgreSQL: under the store's writer lock). kStoreOk, or the
    // failing code with `error` set and no transaction open.
    virtual int Begin(std::string& error) = 0;
    // kStoreOk, or the failing code with `error` set; the transaction is over either way.
    virtual int Commit(std::string& error) = 0;
    virtual void RollBack() = 0;
    // Whether the connection still holds the open transaction (a failed statement may have ended
    // it: SQLite after a disk error, PostgreSQL after any error).
    virtual bool TransactionAlive() const = 0;
    // Whether the last failure is one that running the whole operation again may mend (a deadlock,
    // a serialization failure).
    virtual bool LastFailureRetryable() const { return false; }

    // Brings an older store up to what the program reads (the SQLite store's columns and indexes
    // that older stores lack). Failures are expected and ignored.
    virtual void Upgrade() {}
    // What the store holds that another program put there and that can change or break saves (a
    // store file's foreign triggers and views, tables the program cannot write), as the warning a
    // start shows once; empty when nothing.
    virtual std::string SchemaWarning() { return {}; }
    // Whether this connection may only read (a team member's role without write rights): every
    // write transaction is then refused with ReadOnlyStoreText, and the writes a window makes by
    // itself (path identities, upgrades) are skipped.
    virtual bool readOnly() const { return false; }

    // A read snapshot outside any write transaction: every read until EndRead sees the store as
    // one moment left it, whatever other connections commit meanwhile. kStoreOk, or the failing
    // code with `error` set and no snapshot open.
    virtual int BeginRead(std::string& error) = 0;
    virtual void EndRead() = 0;

    // --- the dialect -------------------------------------------------------------------------
    // A new note set (state 0, its time text) inside the open transaction; its id as the store
    // handed it out, never one handed out before.
    virtual int CreateNoteSet(const std::string& timeText, long long& noteId, std::string& error) = 0;
    // The same, under the id `wanted` when the store never handed it out and no row carries it
    // (a note set brought in from another store keeps its id); otherwise as CreateNoteSet. The
    // store's numbering moves past a kept id, so it is never handed out again.
    virtual int CreateNoteSetAs(long long wanted, const std::string& timeText, long long& noteId, std::string& error) = 0;
    // Writes the item `item.name` of note set `noteId`: an update of the existing row (`changed`
    // says whether there was one) or an insert.
    virtual int WriteItem(bool update, long long noteId, const ItemContent& item, const std::string& timeText,
                          bool& changed, std::string& error) = 0;
    // The select list that reads an item's value from item_info named `table` in a query, and how
    // many columns it takes; ReadItemValue turns them back into the value.
    // `picturesAsNull`: a picture's value reads as NULL (its bytes are not fetched).
    virtual std::string ItemValueColumns(std::string_view table, bool picturesAsNull) const = 0;
    virtual int ItemValueColumnCount() const = 0;
    virtual ItemValue ReadItemValue(const StoreStatement& st, int firstColumn) const = 0;
    // Who last saved item `name` of note set `noteId` (left unknown on an engine that keeps no
    // authors, or for an item without a record).
    virtual int ReadItemAuthor(long long noteId, const std::string& name, ItemAuthor& author, std::string& error) {
        (void)noteId, (void)name, (void)error;
        author = {};
        return kStoreOk;
    }
    // Who last saved each item of note set `noteId` that has a record, by item name.
    virtual int ReadItemAuthors(long long noteId, std::map<std::string, ItemAuthor>& authors, std::string& error) {
        (void)noteId, (void)error;
        authors.clear();
        return kStoreOk;
    }
    // Inside the open transaction, right after a log line's row was inserted: records who wrote it
    // (nothing on an engine that keeps no authors).
    virtual int RecordLogAuthor(std::string& error) {
        (void)error;
        return kStoreOk;
    }
    // An expression for the size in bytes of a picture item's value (NULL for an item of another type).
    virtual std::string ItemValueLengthSql(std::string_view table) const = 0;
    // Whether the store's LIKE folds ASCII letters, as the program's searches read LIKE.
    virtual bool LikeFoldsAsciiCase() const = 0;

    // Whether another connection has committed since `version` was taken; the first call (version
    // -1) only takes note. Never waits for a lock: false when the store cannot tell just now.
    virtual bool ChangedElsewhere(long long& version) = 0;

    // --- changes seen by other windows at once ---------------------------------------------
    // Inside the open transaction, just before its commit: tells other connections which note sets
    // it changed (none: a change of no note set, such as a template's). They learn it with the
    // commit, never before and never from a rolled-back transaction.
    virtual int AnnounceChanges(const std::vector<long long>& noteIds, std::string& error) = 0;
    // An engine that pushes changes: a listener on a connection of its own that calls `report`
    // (on its own thread) for every announced change. Null for an engine that is polled instead.
    virtual std::unique_ptr<StoreChangeListener> ListenForChanges(std::function<void(const StoreChangeEvent&)> report) {
        (void)report;
        return nullptr;
    }
    // Whether a listener's change came from this store's own connection.
    virtual bool IsOwnChange(long long sender) const {
        (void)sender;
        return false;
    }
    // A polled engine: what other connections announced since `mark`; the first call (mark -1)
    // only takes note. One cheap read when nothing changed; never waits for a lock.
    virtual void PollChanges(long long& mark, PolledChanges& changes) { (void)mark, (void)changes; }

    // This machine's shared roots: paths under them are kept in the shared form. Set by whoever
    // opens a team store from this machine's settings; a store file keeps every path as it is.
    const SharedRoots& sharedRoots() const { return sharedRoots_; }
    void SetSharedRoots(SharedRoots roots) { sharedRoots_ = std::move(roots); }

    // Whether every change of a note set also writes its notes into the file attribute of each of
    // its recorded paths (commentattr.h). Set by whoever opens the store from this machine's settings.
    bool writesCommentAttributes() const { return commentAttributes_; }
    void SetWritesCommentAttributes(bool on) { commentAttributes_ = on; }
    // Whether the store can keep the hashes of the attribute texts it wrote: it has their table
    // and, on a team store, this connection may change it.
    virtual bool KeepsAttributeHashes();
    // The paths whose attribute a change could not write (a file system without user attributes, a
    // read-only file) since the last call, for a window to say so.
    std::vector<std::string> TakeAttributeRefusals() { return std::exchange(attributeRefusals_, {}); }
    void NoteAttributeSkipped(const std::string& path) { attributeRefusals_.push_back(path); }
    // Runs after a change's commit, before its file attributes are written: lets a test rename files
    // between the decision and the write.
    void SetBeforeAttributeWrites(std::function<void()> hook) { beforeAttributeWrites_ = std::move(hook); }
    void BeforeAttributeWrites() {
        if (beforeAttributeWrites_) beforeAttributeWrites_();
    }

protected:
    Store() = default;
    std::string location_;
    SharedRoots sharedRoots_;

private:
    bool commentAttributes_ = false;
    std::vector<std::string> attributeRefusals_;
    std::function<void()> beforeAttributeWrites_;
};

// Opens the store at `location` (IsPostgresLocation tells the engine). A store file must exist and
// be a store (PrepareStoreFile makes it); a PostgreSQL database gets the schema when empty. Null
// with `error` (the user's words) when it cannot be used.
// The one message for a change refused because the store may only be read.
std::string ReadOnlyStoreText(const Store& store);

std::unique_ptr<Store> OpenStoreAt(const std::string& location, std::string& error);
