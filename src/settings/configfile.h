// config.ini in the program folder and the backup folder it keeps. Qt Core only, so the window's
// settings dialog and the command line read and write the same file the same way.
#pragma once

#include <QString>

#include <string>
#include <vector>

#include "sharedroots.h"

class Store;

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

// Section "shared roots" of `settingsFile`: each key a root's name, its value this machine's folder
// for it ("projects=/mnt/projects"), in the file's order. A mapping that cannot be used is left out
// and said in `problems` (the user's words).
SharedRoots ReadSharedRoots(const QString& settingsFile, std::vector<std::string>* problems = nullptr);
// Gives a team store this machine's shared roots; a store file keeps every path as it is, since
// older versions and other tools read it. The problems of the mapping go to `problems`.
void UseSharedRoots(Store& store, const QString& settingsFile, std::vector<std::string>* problems = nullptr);

// Section "interop", key "xattr" of `settingsFile`: whether every change of the notes is also
// written into the comment attribute of the files and folders (commentattr.h); off when missing.
bool ReadCommentAttributeSetting(const QString& settingsFile);
// Writes the key ("1" or "0"). False when it could not be written.
bool WriteCommentAttributeSetting(const QString& settingsFile, bool on);
// Gives the store this machine's choice of writing the comment attribute.
void UseCommentAttributeSetting(Store& store, const QString& settingsFile);
