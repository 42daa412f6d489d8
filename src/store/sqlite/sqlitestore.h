// The SQLite engine: the store file, on one connection of the process.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <set>
#include <string>

#include "store.h"

class SqliteStore final : public Store {
public:
    // Opens the store file `file` read-write (creating an empty file when missing, as SQLite
    // does: PrepareStoreFile makes the tables first). Null with `error` on failure.
    static std::unique_ptr<SqliteStore> Open(const std::string& file, std::string& error);
    ~SqliteStore() override;

    StoreEngine engine() const override { return StoreEngine::Sqlite; }
    std::unique_ptr<EngineStatement> Prepare(std::string_view sql) override;
    int Exec(const std::string& sql, std::string* error = nullptr) override;
    std::string lastError() const override;
    int Begin(std::string& error) override;
    int Commit(std::string& error) override;
    void RollBack() override;
    bool TransactionAlive() const override;
    int BeginRead(std::string& error) override;
    void EndRead() override;
    int CreateNoteSet(const std::string& timeText, long long& noteId, std::string& error) override;
    int CreateNoteSetAs(long long wanted, const std::string& timeText, long long& noteId, std::string& error) override;
    int WriteItem(bool update, long long noteId, const ItemContent& item, const std::string& timeText, bool& changed,
                  std::string& error) override;
    std::string ItemValueColumns(std::string_view table, bool picturesAsNull) const override;
    std::string ItemValueLengthSql(std::string_view table) const override;
    bool LikeFoldsAsciiCase() const override { return true; }
    int ItemValueColumnCount() const override { return 1; }
    ItemValue ReadItemValue(const StoreStatement& st, int firstColumn) const override;
    bool ChangedElsewhere(long long& version) override;
    int AnnounceChanges(const std::vector<long long>& noteIds, std::string& error) override;
    void PollChanges(long long& mark, PolledChanges& changes) override;
    void Upgrade() override;
    std::string SchemaWarning() override;

    sqlite3* handle() const { return db_; }
    // The store file's path as SQLite resolved it.
    std::string file() const;

private:
    SqliteStore() = default;
    sqlite3* db_ = nullptr;
    // The change number the open transaction announced (0: none), and those of this connection's
    // commits that PollChanges has not passed yet: its own changes are not another's.
    long long announced_ = 0;
    std::set<long long> ownChanges_;
};

// The store whose connection is g_db (the one opened last and still open); null when none.
SqliteStore* LastOpenedSqliteStore();

// The SQLite connection of `store`, or null for a store of another engine.
sqlite3* SqliteHandle(Store& store);
