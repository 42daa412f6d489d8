// config.ini in the program folder and the backup folder it keeps. Qt Core only, so the window's
// settings dialog and the command line read and write the same file the same way.
#pragma once

#include <QString>

// config.ini in the program folder.
QString SettingsFilePath();
// Section "backup", key "path" of `settingsFile`; the program folder's "backup" when the key is
// missing (a key present with an empty value gives an empty folder).
QString ReadBackupFolder(const QString& settingsFile);
// Writes the key, creating the file and the section when missing. False when it could not be written.
bool WriteBackupFolder(const QString& settingsFile, const QString& folder);
