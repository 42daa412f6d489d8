// Backup and restore of the store through SQLite's online backup API: never a file copy of a
// store another process may be writing, never a rename under open connections.
#pragma once

#include <sqlite3.h>

#include <functional>
#include <string>

// Writes a finished store file at the path it is given (a new temporary name); false with the
// reason when it could not. What it leaves behind on failure is removed.
using BackupWriter = std::function<bool(const std::string& part, std::string& reason)>;

// A backup made by `write` under the rules below: written beside `target` under a temporary name
// ("TARGET.part-PID", made new with NoteFileMode and held while it is written), then linked into
// place without replacing an existing file; with `freeName` a taken name is
// followed by "NAME (2).bk" ... and `placed` gets the name used. Only the last level of the
// target's folder is created.
bool BackupStoreWith(const BackupWriter& write, const std::string& target, bool freeName, std::string& placed,
                     std::string& reason);

// Removes from the backup folder `folder` the temporary files of backups ("….bk.part-PID",
// store-sized) and their journals that processes killed while writing them left; a live writer's
// are kept.
void RemoveLeftBackupParts(const std::string& folder);

// Writes a consistent snapshot of `db` to `target`. The snapshot is written beside the target
// under a temporary name and then linked into place, so an existing file is never replaced and
// no half-written backup is left. Only the last level of the target's folder is created. The
// snapshot gets the check a restore runs (ValidateStoreFile): with only the text index's pages
// damaged it is written without the index (a restore builds it again), with the notes' pages
// damaged nothing is written. On failure `reason` says why.
bool BackupStoreTo(sqlite3* db, const std::string& target, std::string& reason);

// The same for a backup named by its time: when `target` is taken (a backup of the same second),
// the snapshot gets the first free name of "NAME (2).bk", "NAME (3).bk" ... instead. `placed`
// gets the name used.
bool BackupStoreToFreeName(sqlite3* db, const std::string& target, std::string& placed, std::string& reason);


// Whether `file` can be restored: a regular SQLite file (or a link to one) whose PRAGMA
// integrity_check is "ok", whose five tables exist with at least the columns the program reads,
// that holds no trigger or view beyond the program's own and no table of ours it cannot write
// (schemaobjects.h), and whose note numbering has room. A pipe or a device is never opened. On
// failure `reason` says why.
bool ValidateStoreFile(const std::string& file, std::string& reason);

// Restores `source` into the store open on `db`: validates it, saves the current store as
// `safetyCopy` (a backup taken before the restore), then copies the source's pages into `db` in
// one step that fails whole, and runs the schema upgrade; a text index the source lacks is built
// afterwards (when that fails, the window's builder builds it later). Other connections see the restored
// store at their next read. On failure the store is unchanged and `reason` says why.
bool RestoreStoreFrom(sqlite3* db, const std::string& source, const std::string& safetyCopy, std::string& reason);

// The name of the safety copy for a restore at `timeText`: "2010-01-05 13-45-12 恢复前.bk".
std::string PreRestoreBackupName(const std::string& timeText);

// The name of a backup taken at `timeText`: "2010-01-05 13-45-12.bk".
std::string BackupFileNameOf(const std::string& timeText);

// `name` in `folder` with one separator between them, however many separators the folder ends with.
std::string FileInFolder(const std::string& folder, const std::string& name);

// The settings dialog's backup: a snapshot of `db` named by `timeText` in `folder`, numbered when
// that name is taken. An empty folder is refused (the name alone would land in the root of the
// file system). `target` gets the file's path; on failure `reason` says why.
bool BackupStoreInFolder(sqlite3* db, const std::string& folder, const std::string& timeText, std::string& target,
                         std::string& reason);

// The same for a backup made by `write`, a store of any engine.
bool BackupStoreInFolderWith(const BackupWriter& write, const std::string& folder, const std::string& timeText,
                             std::string& target, std::string& reason);

// The settings dialog's restore: `source` is restored into `db` after the store as it was is kept
// in `backupFolder` as "<timeText> 恢复前.bk", numbered when that name is taken (`safetyCopy` gets
// its path). Without a backup folder
// nothing is restored. On failure the store is unchanged and `reason` says why.
bool RestoreStoreKeepingCopy(sqlite3* db, const std::string& source, const std::string& backupFolder,
                             const std::string& timeText, std::string& safetyCopy, std::string& reason);
