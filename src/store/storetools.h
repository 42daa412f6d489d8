// The store's tools on either engine: its check, the rebuild of what content searches read, its
// backup as a store file (a backup opens anywhere, whichever engine it came from) and the restore of
// such a backup. The command line and the settings dialog call these; each engine's own part is in
// sqlite/ and postgres/.
#pragma once

#include <functional>
#include <string>

#include "storecheck.h"

class Store;

// The store's health (see StoreCheckReport): a store file's integrity check and text index; a team
// store's pairs column, its pages left to the server's own tools. False when a statement failed.
bool CheckStoreOf(Store& store, StoreCheckReport& report, std::string& error);

// Builds again what content searches read: a store file's text index (dropped and built from every
// item; with its pages damaged, taken out and the file written anew first: MendSearchIndexFile), a
// team store's pairs column (computed again where it is wrong or missing). Both in short
// transactions; `progress` gets the share done (0 to 1). `items`: the items it covers; `updated`: the
// items whose pairs changed (a team store; 0 for a store file). kStoreOk or the failing code.
int RebuildStoreSearch(Store& store, const std::function<void(double)>& progress, long long& items,
                       long long& updated, std::string& error);

// BackupStoreTo, BackupStoreToFreeName and BackupStoreInFolder (storebackup.h) for a store of either
// engine: a team store's backup is the same store file, made from `schemaSql` (the delivered
// schema) and filled by CopyStore.
bool BackupStoreTo(Store& store, const std::string& target, const std::string& schemaSql, std::string& reason);
bool BackupStoreToFreeName(Store& store, const std::string& target, const std::string& schemaSql, std::string& placed,
                           std::string& reason);
bool BackupStoreInFolder(Store& store, const std::string& folder, const std::string& timeText,
                         const std::string& schemaSql, std::string& target, std::string& reason);

// RestoreStoreKeepingCopy (storebackup.h) for a store of either engine: the backup file is
// validated, the store as it was kept in `backupFolder` as "<timeText> 恢复前.bk" (`safetyCopy`
// gets its path), then the store's notes are replaced by the file's in one step. A team store's
// rows are replaced for every member; its note ids never go back. On failure the store is
// unchanged and `reason` says why.
bool RestoreStoreKeepingCopy(Store& store, const std::string& source, const std::string& backupFolder,
                             const std::string& timeText, const std::string& schemaSql, std::string& safetyCopy,
                             std::string& reason);

// The server and database of a team store, in words ("主机 db，端口 5432，数据库 notes"), for a
// question or a message; never a password. "" for a store file.
std::string TeamStoreServer(Store& store);
