/*
 * Joins the settings dialog's Qt strings to the backup functions of the store, which work on
 * std::string. Paths are converted on the way in, and a failure text goes through StoreText into
 * `reason`, which is left alone on success. A restore also renews the current note id.
 */
#include "backup.h"

#include <QCoreApplication>

#include "deliveredschema.h"
#include "language.h"
#include "paths.h"
#include "query.h"
#include "shell.h"
#include "state.h"
#include "storebackup.h"
#include "storetools.h"

QString BackupFileName(const std::string& timeText) { return fromStore(BackupFileNameOf(timeText)); }

QString BackupFilePath(QString& folder, const std::string& timeText) {
    // The folder without its trailing separators: FileInFolder drops them before the one it adds.
    folder = fromStore(FileInFolder(toStore(folder), ""));
    // Removes the one separator just added: "/data/bk//" becomes "/data/bk/" and then "/data/bk".
    folder.chop(1);
    return fromStore(FileInFolder(toStore(folder), BackupFileNameOf(timeText)));
}

bool BackupStore(Store& store, const QString& target, QString& reason) {
    std::string why;
    if (BackupStoreTo(store, toStore(target), DeliveredSchema(), why)) return true;
    reason = StoreText(why);
    return false;
}

bool BackupStoreByTime(Store& store, QString& target, QString& reason) {
    std::string placed;
    std::string why;
    if (!BackupStoreToFreeName(store, toStore(target), DeliveredSchema(), placed, why)) {
        reason = StoreText(why);
        return false;
    }
    // The copy may have landed under a numbered name, so the caller learns the real one; on
    // failure `target` keeps its value.
    target = fromStore(placed);
    return true;
}

bool IsStoreFile(const QString& file, QString& reason) {
    std::string why;
    if (ValidateStoreFile(toStore(file), why)) return true;
    reason = StoreText(why);
    return false;
}

bool RestoreStore(Store& store, const QString& source, const QString& backupFolder, QString& reason) {
    std::string safetyCopy;
    std::string why;
    // The current time names the safety copy. A failure returns before the note id is touched, so
    // the id still fits the unchanged store.
    if (!RestoreStoreKeepingCopy(store, toStore(source), toStore(backupFolder), CurrentTimeText(), DeliveredSchema(),
                                 safetyCopy, why)) {
        reason = StoreText(why);
        return false;
    }
    // The restored file numbers its note sets its own way; an id of the store before would put
    // the next saved item into another path's notes.
    g_currentNoteId = NoteIdOfPath(store, g_currentPath);
    return true;
}

QString TeamRestoreQuestion(Store& store) {
    const std::string server = TeamStoreServer(store);
    if (server.empty()) return {};
    return QCoreApplication::translate("CConfigPage",
                                       "将用备份替换团队库（%1）中全体成员的注释，此操作不能撤销。要继续吗？")
        .arg(StoreText(server));
}
