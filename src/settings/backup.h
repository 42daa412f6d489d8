// Backup and restore of the note store, and the backup folder kept in config.ini.
#pragma once

#include <QString>
#include <string>

// config.ini in the program folder.
QString SettingsFilePath();
// Section "backup", key "path" of `settingsFile`; the program folder's "backup" when the key is
// missing (a key present with an empty value gives an empty folder).
QString ReadBackupFolder(const QString& settingsFile);
// Writes the key, creating the file and the section when missing. False when it could not be written.
bool WriteBackupFolder(const QString& settingsFile, const QString& folder);

// "2010-01-05 13:45:12" gives "2010-01-05 13-45-12.bk".
QString BackupFileName(const std::string& timeText);
// Drops the trailing separators of `folder` (in place) and gives the backup file's path in it.
QString BackupFilePath(QString& folder, const std::string& timeText);

// Copies `storeFile` to `target`, creating only the last level of `folder` when it is missing.
// Never replaces an existing file. On failure `reason` holds the system's text.
bool BackupStore(const QString& storeFile, const QString& folder, const QString& target, QString& reason);

// Whether `file` is an SQLite database holding the store's five tables; reads it only.
bool IsStoreFile(const QString& file, QString& reason);

// Replaces the store by `source` after checking it: g_db and the item cache let go of the old
// file, a copy of `source` beside the store is renamed over it, and the store is opened again
// (also when the copy failed) with the item cache and the current note id following it.
// True only when the restored store is open.
bool RestoreStore(const QString& source, QString& reason);
