// The store's health: SQLite's integrity check, then the rows that no longer fit together, the
// recorded paths that are gone from disk and the text index.
#pragma once

#include <sqlite3.h>

#include <string>
#include <utility>
#include <vector>

#include "searchindex.h"

struct StoreCheckReport {
    std::vector<std::string> integrity;                                  // PRAGMA integrity_check, when not "ok"
    std::vector<std::pair<long long, std::string>> missingPaths;         // recorded, but nothing is there on disk
    std::vector<long long> noteSetsWithoutPath;                          // file_note rows no path refers to
    std::vector<std::pair<long long, std::string>> pathsWithoutNoteSet;  // file_info rows of no note set
    std::vector<std::pair<long long, std::string>> itemsWithoutNoteSet;  // item_info rows (id, name)
    SearchIndexHealth searchIndex;                                       // the full look at it
    bool sound() const {
        return integrity.empty() && missingPaths.empty() && noteSetsWithoutPath.empty() &&
               pathsWithoutNoteSet.empty() && itemsWithoutNoteSet.empty() &&
               searchIndex.state != SearchIndexState::Damaged;
    }
};

// Checks the store open on `db`, reading only (a damaged text index is marked for a rebuild, as
// every look at it does). False when a statement failed (`error` says why); what was found up to
// then stays in `report`.
bool CheckStore(sqlite3* db, StoreCheckReport& report, std::string& error);
