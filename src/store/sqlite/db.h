// The SQLite engine's connection and a thin RAII layer over the SQLite C API.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "query.h"
#include "store.h"

// The connection of the SQLite store opened last in the process (tests and tools reach it by
// name); none when it is closed.
extern sqlite3* g_db;


// Opens a connection to the store file `fileName` read-write, creating it when missing, set up as
// every store connection is (busy timeout, the fast LIKE, the text index's tokenizer, mapping).
// On failure `db` is none and `error` holds the database's text.
bool OpenStoreConnection(const std::string& fileName, sqlite3*& db, std::string& error);

class SqliteStore;
// For tests and tools: the process's own SQLite store, opened on the given file (the one before
// it closed), its connection in g_db. On failure there is none and `error` holds the database's text.
bool OpenStoreFile(const std::string& fileName, std::string& error);
// The same on MakeProgramPath("velumark.db").
bool OpenStore(std::string& error);
// The store OpenStoreFile opened; null when none is open.
SqliteStore* OpenedStore();
// Adds the columns and indexes older stores lack. Failures are expected and ignored silently.
void UpgradeSchema();
// The same on any connection to a store (restore runs it on the connection it restored into).
void UpgradeSchemaOn(sqlite3* db);
// Closes the store OpenStoreFile opened.
void CloseStore();
// The last id handed out to file_note (sqlite_sequence) on g_db; 0 when none or on failure.
long long LastNoteId();

// The mmap_size for a store file of `fileBytes`: the whole file and room to grow, so no page is
// read with a copy. SQLite caps it at its compiled limit.
std::int64_t MmapSizeFor(std::int64_t fileBytes);
// Sets mmap_size of `db` from the current size of its main file.
void ApplyMmapSize(sqlite3* db);

// Runs statements that return no rows; on failure returns the result code and fills `error`.
int ExecSql(sqlite3* db, const std::string& sql, std::string* error = nullptr);

// A prepared statement; finalised when it goes out of scope. Bind indexes are 1-based.
class Statement {
public:
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return stmt_ != nullptr; }
    int prepareCode() const { return prepareCode_; }

    void bindText(int index, std::string_view text);
    void bindBlob(int index, const void* data, int size);  // a null `data` binds NULL
    void bindInt(int index, std::int64_t value);
    void bindNull(int index);

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step();
    int columnCount() const;
    // The column as text; NULL reads as an empty text. Column indexes are 0-based.
    std::string columnText(int column) const;
    bool columnIsNull(int column) const;
    std::vector<unsigned char> columnBlob(int column) const;

    // The database's error text for the last failure on this connection.
    std::string errorText() const;
    sqlite3_stmt* handle() const { return stmt_; }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    int prepareCode_ = SQLITE_OK;
};

// Runs a statement with bound texts to its end, collecting nothing. Returns the result code.
int RunBound(sqlite3* db, const std::string& sql, const std::vector<std::string>& texts, std::string* error = nullptr);

// Appends the first column of every row of `sql`, run with the bound texts, to `values`. On
// failure `rc` and `reason` hold the database's code and text.
bool CollectFirstColumn(sqlite3* db, const char* sql, const std::vector<std::string>& texts,
                        std::vector<std::string>& values, int& rc, std::string& reason);

// CollectRows (query.h) on a connection of the SQLite engine itself.
int CollectRows(sqlite3* db, const std::string& sql, const std::vector<std::string>& params, QueryRows& rows,
                std::string* error = nullptr);
// The same on g_db without parameters.
int CollectRows(const std::string& sql, QueryRows& rows, std::string* error = nullptr);
