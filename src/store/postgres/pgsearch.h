// Searching a PostgreSQL store: the rows the SQLite store's search statement gives, found apart
// from the window on a connection of its own, handed on in batches as they are found, and
// stoppable from any thread.
//
// The server narrows, the program judges. A content pattern's literal runs give character pairs
// (likepairs.h); after the first items in recorded order, read in full so that the first rows come
// at once, the server hands over only the items whose pairs column holds them all, or whose pairs
// are not computed; a pattern without pairs reads every item that could match. Each item handed
// over is judged in the program by the very LIKE the SQLite store runs (likematch.h), on the value
// as LIKE reads it, and so are the item names, the path and the creation time. The server's own
// filters are exact ones only: a NULL that LIKE never matches, a value's storage class, the picture
// type compared byte for byte, a note set holding a named item. The note sets found are joined
// with their paths by their ids while the first rows are wanted, and in one pass over the paths
// when thousands are found.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "pgconnection.h"
#include "searchquery.h"
#include "storesearch.h"  // SearchOutcome

struct pg_cancel;

class PgSearchSession {
  public:
    // Rows of four texts each (id, pathname, description, dir), in the order found: the same rows,
    // texts and sink as the SQLite store's search session.
    using RowSink = std::function<void(std::vector<std::string>&& values)>;

    PgSearchSession() = default;
    ~PgSearchSession();
    PgSearchSession(const PgSearchSession&) = delete;
    PgSearchSession& operator=(const PgSearchSession&) = delete;

    // Connects to the store at `location` (PgConnection's location; again when it is another
    // location than before). False with `error` (a Chinese sentence) when there is no connection.
    bool Open(const std::string& location, std::string& error);
    void Close();
    const std::string& location() const { return location_; }

    // Runs a Query statement (any other kind finds nothing). `sink` gets the first rows as soon as
    // `firstBatch` are found (or the first part of the items has been read), the rest in larger
    // batches; the store is read through a cursor, never whole. Returns kSearchDone, kSearchStopped
    // after Stop(), or kSearchFailed with `error` set. `ticket`: stopTicket() read when the search
    // was asked for; a Stop() since then stops this Run even when it came before the Run began.
    // A lost connection is opened again by the next Run.
    static constexpr unsigned kTicketNow = ~0u;
    int Run(const SearchStatement& statement, const RowSink& sink, std::string* error = nullptr,
            std::size_t firstBatch = 200, unsigned ticket = kTicketNow);
    // Stops a running Run from any thread: the statement the server is running is cancelled and
    // the Run returns kSearchStopped; the next Run starts afresh.
    void Stop();
    unsigned stopTicket() const { return stopTicket_; }

  private:
    int RunQuery(const SearchStatement& statement, class PgRowBatcher& batcher, std::string& error);
    bool Reconnect(std::string& error);

    PgConnection connection_;
    std::string location_;
    std::mutex cancelMutex_;       // guards cancel_ and running_ against Stop()
    pg_cancel* cancel_ = nullptr;  // the connection's cancel request
    bool running_ = false;         // a Run is talking to the server
    std::atomic<bool> stopped_{false};
    std::atomic<unsigned> stopTicket_{0};  // Stop() calls so far
    std::map<std::string, std::string> kept_;  // statements prepared on the connection, by their SQL
};
