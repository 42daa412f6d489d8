// The text index of item values: a prefilter for content searches, never their judge.
//
// search_terms is a contentless FTS5 table keyed by item_info's rowid. Its tokenizer reads a value
// the way LIKE reads it (characters as SQLite decodes UTF-8, also broken UTF-8; ASCII letters
// folded; the text ends at its first zero byte) and indexes its terms: every character, every pair
// of adjacent characters (the pairs' tokens: likepairs.h) and every three adjacent ASCII letters or
// digits. A value that "%abc%" matches therefore holds the terms of "abc"; the candidates of a
// pattern are the items holding the terms of its literal runs, and LIKE decides on each of them.
// Where the pattern is one run that is itself a term ("%项%", "%项目%", "%abc%"), a value holds the
// term exactly when LIKE matches it: the index's hits are the matches and no value is read.
//
// Plain SQL keeps it current: triggers on item_info queue the rowid of every changed item, with
// the value it had (search_terms_queue). Nothing in the store needs this program to be written: the
// command-line shell or an older version changes item_info and the triggers queue the change. The
// program's own changes bring the index up to date inside their transaction; a search takes the
// queued items as candidates too, so a change from elsewhere is never missed.
//
// search_terms_state holds how far the index is built (`built`, a rowid; the largest integer when
// complete, NULL when marked for a rebuild) and a sentinel row whose rowid a VACUUM would
// renumber: renumbered rowids make the index useless and it is then rebuilt. A store without the
// index, or with any part of it missing or changed, is searched without it until it has been
// rebuilt in the background.
//
// The index is never trusted blindly: its tables can be damaged in ways SQLite's own checks do
// not see (a leaf of terms zeroed, the term directory search_terms_idx emptied), and a search
// through it would then miss rows without a word. A complete index is looked at before it is
// used (VerifySearchIndex): a quick look when the window's builder starts and before each search
// of the command line, the full one in the store check and after a search met a corrupt page. A
// failed look marks it for a rebuild, and until the rebuild is done every search reads every item.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "searchindexbuilder.h"

// Registers the tokenizer "velumark_terms" on `db` (needed only by connections that write or
// query search_terms). Returns the result code.
int RegisterSearchTokenizer(sqlite3* db);

// The SQL the store holds for the index's part (or its item index) named `name` as this version
// makes it; null for a name that is none of them. The schema's allowlist reads it from here.
const char* SearchIndexPartSql(const std::string& name);

// What the index is asked for a content pattern ("%...%" with the user's text).
struct SearchIndexQuery {
    std::string match;   // the MATCH expression; "" when the pattern has no literal character
    bool exact = false;  // its hits are exactly the items the pattern matches, apart from the queued
};
SearchIndexQuery SearchIndexQueryOf(const std::string& contentPattern);
// The query's MATCH expression alone.
std::string SearchIndexMatch(const std::string& contentPattern);
// The candidate item rowids (the hits and every queued item), with one parameter: the MATCH
// expression.
const char* SearchIndexCandidatesSql();
// The hits alone (one parameter: the MATCH expression), and the queued items alone.
const char* SearchIndexHitsSql();
const char* SearchIndexQueuedSql();

// Whether the index on `db` is complete and intact (a cheap check of its parts; run inside the
// search's read transaction).
bool SearchIndexReady(sqlite3* db);
// Whether every part of the index is there, complete or not.
bool SearchIndexPresent(sqlite3* db);
// Whether `name` (a table, index or trigger of the store's schema) belongs to the index: what a
// rebuild makes again from the items, so that damage in it costs no note.
bool IsSearchIndexPart(const std::string& name);

// What a look at the index found.
enum class SearchIndexState {
    Absent,    // no part of it: a store that never had it (or had it dropped whole)
    Building,  // being built (complete neither yet nor marked for a rebuild)
    Sound,     // complete, and what was looked up was found
    Damaged,   // not to be trusted until it has been rebuilt (marked for that)
};
enum class SearchIndexFault {
    None,
    Parts,       // a table or trigger of it missing or changed
    Marked,      // marked for a rebuild earlier
    Renumbered,  // item rowids renumbered (a VACUUM)
    Counts,      // it holds more or fewer items than there are
    Integrity,   // FTS5's integrity-check failed
    NotFound,    // an item not found by its own pairs
    Unreadable,  // reading it failed
};
struct SearchIndexHealth {
    SearchIndexState state = SearchIndexState::Absent;
    SearchIndexFault fault = SearchIndexFault::None;
    std::string detail;      // Integrity, Unreadable: the database's text
    std::int64_t item = 0;   // NotFound: the item's rowid
    std::int64_t probed = 0; // items looked up through the index
};
enum class SearchIndexLook {
    // The parts, the counts and a sample of the items, each looked up by its own pairs, in one
    // read transaction of about 100 ms at most: before the index is used.
    Quick,
    // The parts, the counts and one item, for a command line's single search, which waits for it
    // (an index that finds nothing is seen at once; a damaged block is met by the search itself).
    Brief,
    // The parts, FTS5's integrity-check, the counts and every item (in short read transactions):
    // the store check, and after a search met a corrupt page.
    Full,
};
// Looks at the index on `db` (a connection with the tokenizer, in autocommit) and marks a damaged
// one for a rebuild. Returns SQLITE_OK with `health` filled, or the code of a failure that decides
// nothing (a lock held past the busy timeout, an interrupt); the index is then left as it is.
int VerifySearchIndex(sqlite3* db, SearchIndexLook look, SearchIndexHealth& health);
// Marks the index for a rebuild in one transaction of its own (nothing on a store without it).
void MarkSearchIndexDamaged(sqlite3* db);

// Inside a store operation's write transaction, before item_info is changed. The triggers write
// every change into the queue: with the queue dropped (a clean-up script, an older tool) or made
// again in another form, every change of item_info would fail, this program's and the sqlite3
// shell's alike. The queue is made again (or, beside a foreign table of its name, the triggers
// are dropped), and with the full-text table or the state gone the triggers and the queue are
// dropped as orphans. The index is marked for a rebuild: the changes made meanwhile are not in it.
void KeepSearchQueueWritable(sqlite3* db);

// Brings the index up to date with the queued changes. Runs inside the caller's write
// transaction, in a savepoint: a failure rolls back only the index's part (the queue stays and
// the index is marked for a rebuild). Does nothing on a store without the index.
void CatchUpSearchIndex(sqlite3* db);

// Drops every part of the index and creates them empty (to be built), in one transaction.
int ResetSearchIndex(sqlite3* db, std::string* error = nullptr);
// Builds the next rows of an incomplete index in one short transaction. Returns SQLITE_DONE when
// complete, SQLITE_OK when there is more to do, or the failing code.
int BuildSearchIndexStep(sqlite3* db, long long rows = 20000);
// Drops every part of the index (the store is as one without it).
int DropSearchIndex(sqlite3* db, std::string* error = nullptr);
// Drops the index and builds it again from every item, in short transactions; `progress` gets the
// share done (0 to 1) after each. `items`: how many items the index then holds.
int RebuildSearchIndex(sqlite3* db, const std::function<void(double)>& progress, long long* items,
                       std::string* error = nullptr);
// The same in one write transaction, so that a failure leaves the index as it was; `progress` gets
// the items indexed so far and how many there are. Other connections' changes wait meanwhile (and
// fail after their busy timeout). The segments are merged afterwards in short steps.
int RebuildSearchIndexAtOnce(sqlite3* db, const std::function<void(long long done, long long total)>& progress,
                             long long* items, std::string* error = nullptr);
