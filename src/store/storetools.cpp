#include "storetools.h"

#include "messages.h"
#include "searchindex.h"
#include "sqlitestore.h"
#include "store.h"
#include "storebackup.h"
#include "storeoptimize.h"

#ifdef VELUMARK_POSTGRES
#include "pgconnection.h"
#include "pgstore.h"
#include "pgtools.h"
#endif

namespace {

// What a store of an engine this build lacks says (it cannot be open; a defence only).
std::string NoEngine() { return Message(QT_TRANSLATE_NOOP("store", "这个版本的 Velumark 不支持团队库（PostgreSQL）")); }

// How a team store's backup is written as a store file at the path it is given.
BackupWriter TeamStoreWriter(Store& store, const std::string& schemaSql) {
#ifdef VELUMARK_POSTGRES
    return [location = store.location(), schemaSql](const std::string& part, std::string& reason) {
        return WritePgBackup(location, part, schemaSql, reason);
    };
#else
    (void)store;
    (void)schemaSql;
    return [](const std::string&, std::string& reason) {
        reason = NoEngine();
        return false;
    };
#endif
}

}  // namespace

bool CheckStoreOf(Store& store, StoreCheckReport& report, std::string& error) {
    if (store.engine() == StoreEngine::Sqlite) return CheckSqliteStore(store, report, error);
#ifdef VELUMARK_POSTGRES
    return CheckPgStore(store, report, error);
#else
    error = NoEngine();
    return false;
#endif
}

int RebuildStoreSearch(Store& store, const std::function<void(double)>& progress, long long& items,
                       long long& updated, std::string& error) {
    items = 0;
    updated = 0;
    if (sqlite3* db = SqliteHandle(store)) {
        // An index whose pages are damaged cannot be dropped: it is taken out and the file written anew.
        bool mended = false;
        const auto share = [&](long long done, long long total) {
            if (progress) progress(total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 1.0);
        };
        const int rc = MendSearchIndexFile(static_cast<SqliteStore&>(store).file(), share, mended, &items, error);
        if (rc != kStoreOk || mended) return rc;
        return RebuildSearchIndex(db, progress, &items, &error);
    }
#ifdef VELUMARK_POSTGRES
    return RecomputePgPairs(store, progress, items, updated, error);
#else
    error = NoEngine();
    return kStoreMisuse;
#endif
}

bool BackupStoreTo(Store& store, const std::string& target, const std::string& schemaSql, std::string& reason) {
    if (sqlite3* db = SqliteHandle(store)) return BackupStoreTo(db, target, reason);
    std::string placed;
    return BackupStoreWith(TeamStoreWriter(store, schemaSql), target, false, placed, reason);
}

bool BackupStoreToFreeName(Store& store, const std::string& target, const std::string& schemaSql, std::string& placed,
                           std::string& reason) {
    if (sqlite3* db = SqliteHandle(store)) return BackupStoreToFreeName(db, target, placed, reason);
    return BackupStoreWith(TeamStoreWriter(store, schemaSql), target, true, placed, reason);
}

bool BackupStoreInFolder(Store& store, const std::string& folder, const std::string& timeText,
                         const std::string& schemaSql, std::string& target, std::string& reason) {
    if (sqlite3* db = SqliteHandle(store)) return BackupStoreInFolder(db, folder, timeText, target, reason);
    return BackupStoreInFolderWith(TeamStoreWriter(store, schemaSql), folder, timeText, target, reason);
}

bool RestoreStoreKeepingCopy(Store& store, const std::string& source, const std::string& backupFolder,
                             const std::string& timeText, const std::string& schemaSql, std::string& safetyCopy,
                             std::string& reason) {
    if (sqlite3* db = SqliteHandle(store))
        return RestoreStoreKeepingCopy(db, source, backupFolder, timeText, safetyCopy, reason);
    safetyCopy.clear();
    if (backupFolder.empty()) {
        // The store as it was must be kept somewhere first; the root of the file system is no place.
        reason = Message(QT_TRANSLATE_NOOP("store", "备份目录为空，无法保存恢复前的数据"));
        return false;
    }
#ifdef VELUMARK_POSTGRES
    // A second restore in the same second keeps its own copy beside the first.
    return RestorePgStore(store, source, FileInFolder(backupFolder, PreRestoreBackupName(timeText)), true, schemaSql,
                          safetyCopy, reason);
#else
    (void)source;
    (void)timeText;
    (void)schemaSql;
    reason = NoEngine();
    return false;
#endif
}

std::string TeamStoreServer(Store& store) {
#ifdef VELUMARK_POSTGRES
    if (PgConnection* connection = PgConnectionOf(store)) return connection->server();
#else
    (void)store;
#endif
    return {};
}
