// The store's tools on a team's PostgreSQL store: its check, its pairs computed again, its backup as
// a store file (which opens anywhere) and the restore of such a backup into it.
#pragma once

#include <functional>
#include <string>

#include "storecheck.h"

class Store;

// Checks the team store `store` in one read-only snapshot: the rows of no note set (and the note
// sets of no path), the recorded paths missing on disk and the pairs column against the values
// (an item whose pairs are not those of its value is a fault; NULL pairs are counted apart, as not
// computed). The pages themselves are the server's to check (`report.pagesChecked` is false).
// False when a statement failed (`error` says why).
bool CheckPgStore(Store& store, StoreCheckReport& report, std::string& error);

// Computes the pairs column of every item again (the team store's pair index), a few hundred items
// per transaction, each in the writers' turn, so the store's other users wait for it a moment at
// most. `progress` gets the share done (0 to 1) after each transaction; `items` the items looked at,
// `updated` those whose pairs changed. kStoreOk or the failing code with `error` set; what was
// committed before a failure stays (it is right).
int RecomputePgPairs(Store& store, const std::function<void(double)>& progress, long long& items,
                     long long& updated, std::string& error);

// Writes a snapshot of the team store at `location` as the new store file `file`, made from
// `schemaSql` (the delivered schema), through CopyStore. False with the reason (passwords masked).
bool WritePgBackup(const std::string& location, const std::string& file, const std::string& schemaSql,
                   std::string& reason);

// Replaces the notes of the team store `store` by those of the backup `source`: validates the file
// (ValidateStoreFile), then, with every other writer held off, saves the store as it is as the
// store file `safetyCopy` (with `freeName` a taken name is followed by the numbered ones; `placed`
// gets the name used), then deletes every row of the note tables and copies the file's rows in, in
// one transaction. Note ids never go back. On failure the store is unchanged and `reason` says why.
bool RestorePgStore(Store& store, const std::string& source, const std::string& safetyCopy, bool freeName,
                    const std::string& schemaSql, std::string& placed, std::string& reason);
