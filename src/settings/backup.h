// Backup and restore of the note store, and the backup folder kept in config.ini.
#pragma once

#include <QString>
#include <string>

#include "configfile.h"

// "2010-01-05 13:45:12" gives "2010-01-05 13-45-12.bk".
QString BackupFileName(const std::string& timeText);
// Drops the trailing separators of `folder` (in place) and gives the backup file's path in it.
QString BackupFilePath(QString& folder, const std::string& timeText);

// Writes a snapshot of `store` to `target` as a store file (a team store's too), creating only the
// last level of its folder when missing. Never replaces an existing file. On failure `reason` says
// why.
class Store;

bool BackupStore(Store& store, const QString& target, QString& reason);

// The settings dialog's backup as `target`, a name made from the time: when a backup of the same
// second holds it, the first free numbered name ("... (2).bk") is used and `target` gets it.
bool BackupStoreByTime(Store& store, QString& target, QString& reason);

// Whether `file` can be restored: an intact SQLite file with the store's five tables and the
// columns the program reads; reads it only.
bool IsStoreFile(const QString& file, QString& reason);

// Restores `source` into `store` after checking it. The store as it was is first
// saved in `backupFolder` as "<time> 恢复前.bk"; without that copy nothing is restored. The
// connection stays open and the item cache attached; the current note id follows the restored
// store. A team store's notes are replaced for every member. On failure the store is unchanged and
// `reason` says why.
bool RestoreStore(Store& store, const QString& source, const QString& backupFolder, QString& reason);

// The question asked before a restore replaces a team store's notes, naming its server and
// database; empty for a store file (its restore asks nothing more).
QString TeamRestoreQuestion(Store& store);
