#include "backup.h"

#include "db.h"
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

bool BackupStore(const QString& target, QString& reason) {
    std::string why;
    if (BackupStoreTo(g_db, toStore(target), why)) return true;
    reason = fromStore(why);
    return false;
}

bool BackupStoreByTime(QString& target, QString& reason) {
    std::string placed;
    std::string why;
    if (!BackupStoreToFreeName(g_db, toStore(target), placed, why)) {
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

bool RestoreStore(const QString& source, const QString& backupFolder, QString& reason) {
    std::string safetyCopy;
    std::string why;
    if (!RestoreStoreKeepingCopy(g_db, toStore(source), toStore(backupFolder), CurrentTimeText(), safetyCopy, why)) {
        reason = fromStore(why);
        return false;
    }
    // The restored file numbers its note sets its own way; an id of the store before would put
    // the next saved item into another path's notes.
    g_currentNoteId = NoteIdOfPath(g_currentPath);
    return true;
}
