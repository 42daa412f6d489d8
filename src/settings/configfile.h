// config.ini in the program folder and the backup folder it keeps. Qt Core only, so the window's
// settings dialog and the command line read and write the same file the same way.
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

// Where the store lives: the environment's VELUMARK_STORE, else the key "location" of section
// "store" in `settingsFile`, else the program folder's velumark.db. A store file's path or a
// PostgreSQL connection text (location.h); either way no password is ever written here by the
// program (libpq reads credentials from ~/.pgpass, a service file or the environment).
std::string StoreLocation(const QString& settingsFile);
