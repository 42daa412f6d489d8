// The store's health: the engine's own integrity check where the program can run it, the rows that
// no longer fit together, the recorded paths that are gone from disk and the search index (the
// store file's text index; a team's store's pairs column).
#pragma once

#include <sqlite3.h>

#include <string>
#include <utility>
#include <vector>

#include "schemaobjects.h"
#include "searchindex.h"
#include "store.h"
#include "storedamage.h"

struct StoreCheckReport {
    StoreEngine engine = StoreEngine::Sqlite;
    std::vector<std::string> integrity;                                  // PRAGMA integrity_check, when not "ok"
    PageDamage pages;  // the same findings traced to their tables, and whether the notes are whole
    std::vector<std::pair<long long, std::string>> missingPaths;         // recorded, but nothing is there on disk
    std::vector<long long> noteSetsWithoutPath;                          // file_note rows no path refers to
    std::vector<std::pair<long long, std::string>> pathsWithoutNoteSet;  // file_info rows of no note set
    std::vector<std::pair<long long, std::string>> itemsWithoutNoteSet;  // item_info rows (id, name)
    SearchIndexHealth searchIndex;                                       // the store file's: the full look at it
    // What the store holds beyond the allowlist (a store file's), its tables' faults and the note
    // numbering's last id (every engine's).
    SchemaInspection schema;

    // A team's store. Its pages are the server's to check: the program cannot read them past the
    // server, so `integrity` stays empty and `pagesChecked` false.
    bool pagesChecked = true;
    struct PairsFault {
        long long rowid = 0;
        long long noteId = 0;
        std::string name;
    };
    std::vector<PairsFault> wrongPairs;  // items whose pairs are not those of their value
    long long pairsNotComputed = 0;      // items whose pairs are NULL (a search reads them all)

    bool sound() const {
        return integrity.empty() && missingPaths.empty() && noteSetsWithoutPath.empty() &&
               pathsWithoutNoteSet.empty() && itemsWithoutNoteSet.empty() && wrongPairs.empty() &&
               searchIndex.state != SearchIndexState::Damaged && !schema.harmful() && schema.numberingHasRoom();
    }
};

// The checks every engine shares, through the store's own statements: the recorded paths missing
// on disk and the rows of no note set (and the note sets of no path). False when a statement
// failed (`error` says why).
bool CheckStoreRows(Store& store, StoreCheckReport& report, std::string& error);

// Checks the store file `store` (the SQLite engine), reading only (a damaged text index is marked
// for a rebuild, as every look at it does). False when a statement failed (`error` says why);
// what was found up to then stays in `report`.
bool CheckSqliteStore(Store& store, StoreCheckReport& report, std::string& error);
