#include "db.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "log.h"
#include "paths.h"
#include "searchindex.h"
#include "sqlitelike.h"
#include "sqlitestore.h"

sqlite3* g_db = nullptr;

std::int64_t MmapSizeFor(std::int64_t fileBytes) {
    constexpr std::int64_t kRoom = 64ll << 20;
    return fileBytes + std::max(kRoom, fileBytes / 4);
}

void ApplyMmapSize(sqlite3* db) {
    const char* name = db ? sqlite3_db_filename(db, "main") : nullptr;
    if (!name || !*name) return;
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(name, ec);
    const std::int64_t size = MmapSizeFor(ec ? 0 : static_cast<std::int64_t>(bytes));
    ExecSql(db, "PRAGMA mmap_size = " + std::to_string(size));
}

bool OpenStoreConnection(const std::string& fileName, sqlite3*& db, std::string& error) {
    db = nullptr;
    const int rc = sqlite3_open_v2(fileName.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        error = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        db = nullptr;
        return false;
    }
    // Reads of a large store go through memory mapping instead of copies into the page cache, and
    // LIKE takes the faster matcher with SQLite's own semantics. Neither changes what is found.
    // The mapping covers the whole store and room to grow.
    ApplyMmapSize(db);
    // Other windows and scripts share the store: a change waits for their locks instead of
    // failing at once.
    sqlite3_busy_timeout(db, kStoreBusyTimeoutMs);
    RegisterFastLike(db);
    // The text index's tokenizer, for the store operations that bring the index up to date.
    RegisterSearchTokenizer(db);
    return true;
}

namespace {
std::unique_ptr<SqliteStore> g_openedStore;
}

bool OpenStoreFile(const std::string& fileName, std::string& error) {
    CloseStore();
    g_openedStore = SqliteStore::Open(fileName, error);
    return g_openedStore != nullptr;
}

bool OpenStore(std::string& error) { return OpenStoreFile(MakeProgramPath("velumark.db"), error); }

SqliteStore* OpenedStore() { return g_openedStore.get(); }

void CloseStore() { g_openedStore.reset(); }

long long LastNoteId() {
    Statement st(g_db, "SELECT seq FROM sqlite_sequence WHERE name = 'file_note'");
    const int rc = st.step();
    if (rc == SQLITE_ROW) return std::strtoll(st.columnText(0).c_str(), nullptr, 10);
    if (rc != SQLITE_DONE) g_log.Write("%s\n", st.errorText().c_str());
    return 0;
}

int ExecSql(sqlite3* db, const std::string& sql, std::string* error) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK && error) *error = message ? message : (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_free(message);
    return rc;
}

void UpgradeSchemaOn(sqlite3* db) {
    if (!db) return;
    // Both fail on a current store because the columns exist: that is expected and not logged.
    ExecSql(db, "alter table file_info add dir real default 0");
    ExecSql(db, "alter table item_info add src TEXT");
    // Lookups by path, by note id and by item name; older stores get them here.
    ExecSql(db, "CREATE INDEX IF NOT EXISTS idx_file_info_pathname ON file_info(pathname)");
    ExecSql(db, "CREATE INDEX IF NOT EXISTS idx_file_info_id ON file_info(id)");
    ExecSql(db, "CREATE INDEX IF NOT EXISTS idx_item_info_id_name ON item_info(id, name)");
    ExecSql(db, "CREATE INDEX IF NOT EXISTS idx_file_log_id ON file_log(id)");
    // The note sets holding a picture, found without reading any item row.
    ExecSql(db, "CREATE INDEX IF NOT EXISTS idx_item_info_type_id ON item_info(type, id)");
    // Whole file_info rows by note id, already in order for a search's DISTINCT.
    ExecSql(db, "CREATE INDEX IF NOT EXISTS idx_file_info_rows ON file_info(id, pathname, description, dir)");
    // What recorded paths were on disk, to find them again after a rename, move or copy. A table
    // of its own: the note tables stay as they are, and a store without it works as before.
    ExecSql(db,
            "CREATE TABLE IF NOT EXISTS path_identity (pathname TEXT PRIMARY KEY, device INTEGER, inode INTEGER, "
            "size INTEGER, mtime_ns INTEGER, folder INTEGER)");
    // Which note sets each commit of a store operation changed, numbered in commit order, so that
    // open windows see other processes' changes at once. Another table of the store's own that
    // older versions ignore; its upkeep is in SqliteStore::AnnounceChanges.
    ExecSql(db, "CREATE TABLE IF NOT EXISTS velumark_changes (serial INTEGER NOT NULL, note_id INTEGER NOT NULL)");
    ExecSql(db, "CREATE INDEX IF NOT EXISTS idx_velumark_changes_serial ON velumark_changes(serial)");
    // Per recorded path, the hash of the text Velumark last wrote into its file attribute
    // (commentattr.h), so that a text the user wrote there is never replaced. Older versions
    // ignore it.
    ExecSql(db, "CREATE TABLE IF NOT EXISTS velumark_xattr (pathname TEXT PRIMARY KEY, hash TEXT NOT NULL)");
}

void UpgradeSchema() { UpgradeSchemaOn(g_db); }

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
    if (!db_) {
        prepareCode_ = SQLITE_MISUSE;
        return;
    }
    prepareCode_ = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
    if (prepareCode_ != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
    }
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

void Statement::bindText(int index, std::string_view text) {
    if (stmt_) sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void Statement::bindBlob(int index, const void* data, int size) {
    if (!stmt_) return;
    if (data == nullptr)
        sqlite3_bind_null(stmt_, index);
    else
        sqlite3_bind_blob(stmt_, index, data, size, SQLITE_TRANSIENT);
}

void Statement::bindInt(int index, std::int64_t value) {
    if (stmt_) sqlite3_bind_int64(stmt_, index, value);
}

void Statement::bindNull(int index) {
    if (stmt_) sqlite3_bind_null(stmt_, index);
}

int Statement::step() { return stmt_ ? sqlite3_step(stmt_) : prepareCode_; }

int Statement::columnCount() const { return stmt_ ? sqlite3_column_count(stmt_) : 0; }

std::string Statement::columnText(int column) const {
    // SQLite renders a whole REAL such as a dir code as "2.0" through its printf, which is slow on
    // long result lists; small whole numbers are written the same way here.
    // Integers SQLite writes in plain decimal, as here.
    const int type = sqlite3_column_type(stmt_, column);
    if (type == SQLITE_INTEGER) return std::to_string(sqlite3_column_int64(stmt_, column));
    if (type == SQLITE_FLOAT) {
        const double v = sqlite3_column_double(stmt_, column);
        if (v == static_cast<double>(static_cast<long long>(v)) && v > -1e15 && v < 1e15 && !std::signbit(v))
            return std::to_string(static_cast<long long>(v)) + ".0";
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    if (!text) return {};
    return std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

bool Statement::columnIsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::vector<unsigned char> Statement::columnBlob(int column) const {
    const auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(stmt_, column));
    const int size = sqlite3_column_bytes(stmt_, column);
    if (!data || size <= 0) return {};
    return std::vector<unsigned char>(data, data + size);
}

std::string Statement::errorText() const { return db_ ? sqlite3_errmsg(db_) : "no database connection"; }

int RunBound(sqlite3* db, const std::string& sql, const std::vector<std::string>& texts, std::string* error) {
    Statement st(db, sql);
    if (!st.ok()) {
        if (error) *error = st.errorText();
        return st.prepareCode();
    }
    for (size_t i = 0; i < texts.size(); ++i) st.bindText(static_cast<int>(i + 1), texts[i]);
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
        if (error) *error = st.errorText();
        return rc;
    }
    return SQLITE_OK;
}

bool CollectFirstColumn(sqlite3* db, const char* sql, const std::vector<std::string>& texts,
                        std::vector<std::string>& values, int& rc, std::string& reason) {
    Statement st(db, sql);
    if (!st.ok()) {
        rc = st.prepareCode();
        reason = st.errorText();
        return false;
    }
    for (size_t i = 0; i < texts.size(); ++i) st.bindText(static_cast<int>(i + 1), texts[i]);
    while ((rc = st.step()) == SQLITE_ROW) values.push_back(st.columnText(0));
    if (rc != SQLITE_DONE) {
        reason = st.errorText();
        return false;
    }
    rc = SQLITE_OK;
    return true;
}

int CollectRows(sqlite3* db, const std::string& sql, const std::vector<std::string>& params, QueryRows& rows,
                std::string* error) {
    Statement st(db, sql);
    if (!st.ok()) {
        if (error) *error = st.errorText();
        return st.prepareCode();
    }
    for (size_t i = 0; i < params.size(); ++i) st.bindText(static_cast<int>(i + 1), params[i]);
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
        const int columns = rows.kind == QUERY_ALL_COLUMNS ? st.columnCount() : 1;
        for (int c = 0; c < columns; ++c) rows.values.push_back(st.columnText(c));
    }
    if (rc != SQLITE_DONE) {
        if (error) *error = st.errorText();
        return rc;
    }
    return SQLITE_OK;
}

int CollectRows(const std::string& sql, QueryRows& rows, std::string* error) {
    return CollectRows(g_db, sql, {}, rows, error);
}
