// A search of the store apart from the window, whichever engine holds it: the search page and
// `velumark-cli search` run the statement of searchquery.h through this, on connections of the
// search's own, with the rows handed on in batches as they are found and a stop from any thread.
// The store file's search (searchrun.h) and the PostgreSQL one (pgsearch.h) find the same rows.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "searchquery.h"

class Store;

// How a search ended, whichever store engine ran it.
enum SearchOutcome : int {
    kSearchDone = 0,     // every row found was handed on
    kSearchStopped = 1,  // Stop() ended it; some rows may have been handed on
    kSearchFailed = 2,   // the store could not be read; the error says why
};

class StoreSearch {
public:
    // Rows of four texts each (id, pathname, description, dir), in the order found.
    using RowSink = std::function<void(std::vector<std::string>&& values)>;
    static constexpr unsigned kTicketNow = ~0u;

    virtual ~StoreSearch() = default;

    // Runs a Query statement (any other kind finds nothing). `sink` gets the first rows as soon as
    // `firstBatch` are found, the rest in larger batches. Returns kSearchDone, kSearchStopped after
    // Stop(), or kSearchFailed with `error` set (the store's own text: a LIKE pattern longer than
    // the store takes says "pattern too complex" on every engine). `ticket`: stopTicket() read when
    // the search was asked for; a Stop() since then stops this Run even when it came before the Run
    // began (another thread's Run).
    virtual int Run(const SearchStatement& statement, const RowSink& sink, std::string* error = nullptr,
                    std::size_t firstBatch = 200, unsigned ticket = kTicketNow) = 0;
    // Stops a running Run from any thread; the next Run starts afresh.
    virtual void Stop() = 0;
    virtual unsigned stopTicket() const = 0;

    // Whether the last Run read every item of a content search because the store file's text
    // index was not ready (missing, being built, damaged): the window then has it built in the
    // background. Never on a PostgreSQL store, whose pairs the server keeps.
    virtual bool indexWanted() const = 0;
    // Whether a content search may narrow by the store file's text index (on by default; off after
    // a look found it damaged). A PostgreSQL store has no such index and ignores it.
    virtual void SetUseIndex(bool use) = 0;
};

// A search on `store`'s engine, on connections of its own (the store file; the PostgreSQL database
// at the store's location). Null with `error` when it cannot connect.
std::unique_ptr<StoreSearch> OpenStoreSearch(Store& store, std::string& error);

// The quick look a window takes at a store file's text index when it starts, for a search that does
// not come from a window (the command line): an index found damaged is marked for a rebuild and
// `search` does not use it. Nothing on a PostgreSQL store.
void LookAtSearchIndex(Store& store, StoreSearch& search);
