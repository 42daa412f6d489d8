// The text index of item values: a prefilter for content searches, never their judge.
//
// search_text is a contentless FTS5 table keyed by item_info's rowid. Its tokenizer reads a value
// the way LIKE reads it (characters as SQLite decodes UTF-8, also broken UTF-8; ASCII letters
// folded; the text ends at its first zero byte) and indexes every pair of adjacent characters. A
// value holding "%ab%"'s literal "ab" therefore holds the pair "ab"; the candidates of a pattern
// are the items holding every pair of its literal runs, and LIKE decides on each of them.
//
// Plain SQL keeps it current: triggers on item_info queue the rowid of every changed item, with
// the value it had (search_queue). Nothing in the store needs this program to be written: the
// command-line shell or an older version changes item_info and the triggers queue the change. The
// program's own changes bring the index up to date inside their transaction; a search takes the
// queued items as candidates too, so a change from elsewhere is never missed.
//
// search_state holds how far the index is built (`built`, a rowid; the largest integer when
// complete) and a sentinel row whose rowid a VACUUM would renumber: renumbered rowids make the
// index useless and it is then rebuilt. A store without the index, or with any part of it missing
// or changed, is searched without it until it has been rebuilt in the background.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <string>
#include <thread>

// Registers the tokenizer "velumark_pairs" on `db` (needed only by connections that write or
// query search_text). Returns the result code.
int RegisterSearchTokenizer(sqlite3* db);

// The MATCH expression that narrows `contentPattern` ("%...%" with the user's text), or "" when
// the pattern has no literal run of two characters.
std::string SearchIndexMatch(const std::string& contentPattern);
// The candidate item rowids, with one parameter: the MATCH expression.
const char* SearchIndexCandidatesSql();

// Whether the index on `db` is complete and intact (a cheap check of its parts; run inside the
// search's read transaction).
bool SearchIndexReady(sqlite3* db);
// Whether every part of the index is there, complete or not.
bool SearchIndexPresent(sqlite3* db);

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

// Asks for a rebuild after a search met a damaged index (any thread).
void MarkSearchIndexDamaged(const std::string& file);

// Builds or repairs the index of a store in a background thread on a connection of its own: a
// missing, incomplete, damaged or renumbered index is (re)built in short transactions. Searches
// read without it until it is complete.
class SearchIndexBuilder {
public:
    ~SearchIndexBuilder();
    // Starts when not running already.
    void Start(const std::string& file);
    void Stop();
    bool running() const { return running_; }
    // Waits until the build has ended (tests).
    void Wait();

private:
    void Work(std::string file);
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
};
