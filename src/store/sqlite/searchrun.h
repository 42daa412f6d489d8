// Running a search apart from the window: on connections of its own, rows handed on in batches as
// they are found, and stoppable from any thread.
//
// A search runs in two steps. First the note sets holding a matching item are collected, in
// parts: a content search reads items by ranges of their rowids, from the text index's candidates
// when the index is ready and the pattern has a literal run it can narrow and is not too common,
// else every item; any other search reads the (id, name) index by ranges of note ids. Then the
// note sets found are joined with the path and time tests: a lookup per note set when there are
// few, else one pass over file_note and one over the paths. The first, small parts are searched
// alone so that the first rows come at once; the rest runs on two connections at once, each
// reading half. Every item is judged by the same item condition as the plain statement, so the
// rows are exactly those of RunSearchStatement (in another order).
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "db.h"
#include "query.h"
#include "searchquery.h"

// Runs a Query statement on `db` as it stands, appending the four columns of every file_info row
// found (id, pathname, description, dir) to rows.values. Returns the result code; `error` gets
// the database's text on failure. The plain form every faster way is measured against.
int RunSearchStatement(sqlite3* db, const SearchStatement& statement, QueryRows& rows, std::string* error = nullptr);

// How a search found its rows (for tests and the benchmark).
enum class SearchPlan {
    Scan,   // every item read (or, without a content test, the (id, name) index)
    Index,  // candidates from the text index, re-checked with LIKE
    IndexOnly,  // the text index's hits are the matches: no value read (the queued items apart)
};

class SearchSession {
public:
    // Rows of four texts each (id, pathname, description, dir), in the order found.
    using RowSink = std::function<void(std::vector<std::string>&& values)>;

    SearchSession() = default;
    ~SearchSession();
    SearchSession(const SearchSession&) = delete;
    SearchSession& operator=(const SearchSession&) = delete;

    // Opens two read connections on the store file (again when it is another file than before).
    bool Open(const std::string& file, std::string& error);
    void Close();
    const std::string& file() const { return file_; }

    // Runs a Query statement. `sink` gets the first rows as soon as `firstBatch` are found, the
    // rest in larger batches. Returns SQLITE_OK, SQLITE_INTERRUPT after Stop(), or the failing
    // code with `error` set. `ticket`: stopTicket() read when the search was asked for; a Stop()
    // since then stops this Run even when it came before the Run began (another thread's Run).
    static constexpr unsigned kTicketNow = ~0u;
    int Run(const SearchStatement& statement, const RowSink& sink, std::string* error = nullptr,
            size_t firstBatch = 200, unsigned ticket = kTicketNow);
    // Stops a running Run from any thread (sqlite3_interrupt); the next Run starts afresh.
    void Stop();
    unsigned stopTicket() const { return stopTicket_; }

    // Never use the text index (tests and the benchmark compare both ways).
    void SetUseIndex(bool use) { useIndex_ = use; }
    // Map the store (mmap_size following its size) instead of reading it through SQLite's page
    // cache. Off by default: SQLite drops a connection's mapping whenever another connection has
    // committed (a save in any window, the index builder), and mapping the pages again costs more
    // than reading them once, so a mapped search after a save takes about twice as long. Mapping
    // pays only for searches repeated with no commit in between (the benchmark measures both).
    void SetMapStore(bool map) { mapStore_ = map; }
    SearchPlan lastPlan() const { return lastPlan_; }
    // Whether the store's text index is complete and intact just now (not inside a Run).
    bool IndexReady();

private:
    int RunItemSearch(const SearchStatement& statement, class SearchBatcher& batcher, std::string* error);
    // Gives the second connection a read transaction on the state the first reads; false when a
    // writer is waiting, and the first then reads alone.
    bool StartSecondReader();

    sqlite3* db_ = nullptr;      // the main read connection
    sqlite3* second_ = nullptr;  // the second half of a scan
    std::string file_;
    bool secondReading_ = false;
    std::atomic<bool> stopped_{false};
    std::atomic<unsigned> stopTicket_{0};  // Stop() calls so far
    bool useIndex_ = true;
    bool indexFailed_ = false;  // the index gave a corrupt error in this Run
    bool mapStore_ = false;
    SearchPlan lastPlan_ = SearchPlan::Scan;
};
