// Backup and restore of the store through SQLite's online backup API: never a file copy of a
// store another process may be writing, never a rename under open connections.
#pragma once

#include <sqlite3.h>

#include <string>

// Writes a consistent snapshot of `db` to `target`. The snapshot is written beside the target
// under a temporary name and then linked into place, so an existing file is never replaced and
// no half-written backup is left. Only the last level of the target's folder is created. On
// failure `reason` says why.
bool BackupStoreTo(sqlite3* db, const std::string& target, std::string& reason);

// Whether `file` can be restored: an SQLite file whose PRAGMA quick_check is "ok" and whose five
// tables exist with at least the columns the program reads. On failure `reason` says why.
bool ValidateStoreFile(const std::string& file, std::string& reason);

// Restores `source` into the store open on `db`: validates it, saves the current store as
// `safetyCopy` (a backup taken before the restore), then copies the source's pages into `db` in
// one step that fails whole, and runs the schema upgrade. Other connections see the restored
// store at their next read. On failure the store is unchanged and `reason` says why.
bool RestoreStoreFrom(sqlite3* db, const std::string& source, const std::string& safetyCopy, std::string& reason);

// The name of the safety copy for a restore at `timeText`: "2010-01-05 13-45-12 恢复前.bk".
std::string PreRestoreBackupName(const std::string& timeText);
