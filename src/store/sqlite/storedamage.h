// Where a store file's damaged pages lie. The integrity check names pages and trees; traced to the
// tables and indexes they belong to, damage in the text index alone (made again from the items) is
// told from damage in the notes, and the index can then be taken out and built anew.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

struct PageFinding {
    std::string message;       // one line of the check
    std::string object;        // the table or index it lies in; "" when that cannot be told
    bool searchIndex = false;  // `object` is a part of the text index
};

struct PageDamage {
    std::vector<PageFinding> findings;  // PRAGMA integrity_check, when not "ok"
    // The notes' tables (every table that is not the index's) and their indexes passed a check of
    // their own: whatever the findings, no note is lost, and taking the index out and writing the
    // file anew (VACUUM) leaves a sound store.
    bool notesWhole = true;
    // Damage that a rebuild of the index mends: findings, with the notes whole.
    bool mendable() const { return !findings.empty() && notesWhole; }
};

// Runs the integrity check on `db` and traces its findings (a check that stops at a page it cannot
// read keeps what it found, with the database's text as one more finding); with findings, checks
// the notes' tables one by one. SQLITE_OK, or the code of a failure that says nothing about the
// pages (a lock held past the busy timeout); `error` then says why.
int FindPageDamage(sqlite3* db, PageDamage& damage, std::string& error);

// Takes every part of the text index out of the schema of `db` in one write transaction, without
// reading their pages (dropping a table walks its pages and fails on a damaged one). Their pages
// are then used by nothing until a VACUUM leaves them out. Other connections see the change at
// their next statement; `db` itself must be opened anew before it uses the schema again.
int TakeOutSearchIndex(sqlite3* db, std::string& error);

// For a store file no one else has open (a backup being written): the index taken out, the file
// written anew without its pages and checked again. False with `reason` when any step failed.
bool LeaveOutSearchIndex(const std::string& file, std::string& reason);
