#include "backup.h"

#include "sqlitestore.h"
#include "paths.h"
#include "query.h"
#include "shell.h"
#include "state.h"
#include "storebackup.h"

QString BackupFileName(const std::string& timeText) { return fromStore(BackupFileNameOf(timeText)); }

QString BackupFilePath(QString& folder, const std::string& timeText) {
    // The folder without its trailing separators: FileInFolder drops them before the one it adds.
    folder = fromStore(FileInFolder(toStore(folder), ""));
    folder.chop(1);
    return fromStore(FileInFolder(toStore(folder), BackupFileNameOf(timeText)));
}

namespace {

// The connection of a store file; the team's store has its own way (not here yet).
sqlite3* StoreFileOf(Store& store, QString& reason) {
    sqlite3* db = SqliteHandle(store);
    if (!db) reason = QStringLiteral("团队库（%1）不能在这里备份或恢复。").arg(fromStore(store.shownLocation()));
    return db;
}

}  // namespace

bool BackupStore(Store& store, const QString& target, QString& reason) {
    std::string why;
    sqlite3* db = StoreFileOf(store, reason);
    if (!db) return false;
    if (BackupStoreTo(db, toStore(target), why)) return true;
    reason = fromStore(why);
    return false;
}

bool BackupStoreByTime(Store& store, QString& target, QString& reason) {
    std::string placed;
    std::string why;
    sqlite3* db = StoreFileOf(store, reason);
    if (!db) return false;
    if (!BackupStoreToFreeName(db, toStore(target), placed, why)) {
        reason = fromStore(why);
        return false;
    }
    target = fromStore(placed);
    return true;
}

bool IsStoreFile(const QString& file, QString& reason) {
    std::string why;
    if (ValidateStoreFile(toStore(file), why)) return true;
    reason = fromStore(why);
    return false;
}

bool RestoreStore(Store& store, const QString& source, const QString& backupFolder, QString& reason) {
    std::string safetyCopy;
    std::string why;
    sqlite3* db = StoreFileOf(store, reason);
    if (!db) return false;
    if (!RestoreStoreKeepingCopy(db, toStore(source), toStore(backupFolder), CurrentTimeText(), safetyCopy, why)) {
        reason = fromStore(why);
        return false;
    }
    // The restored file numbers its note sets its own way; an id of the store before would put
    // the next saved item into another path's notes.
    g_currentNoteId = NoteIdOfPath(store, g_currentPath);
    return true;
}
