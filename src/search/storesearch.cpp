/*
 * Opens the search that fits a store's engine and runs statements through it. OpenStoreSearch
 * picks the adapter class, and Opened hands it out only once its session has connected, so callers
 * never hold an unopened search. Each adapter passes Run, Stop and the stop ticket to its session;
 * the SQLite one also turns store codes into SearchOutcome and notes whether a text index was
 * missed.
 */
#include "storesearch.h"

#include "messages.h"
#include "searchindex.h"
#include "searchrun.h"
#include "sqlitestore.h"
#include "store.h"

#ifdef VELUMARK_POSTGRES
#include "pgsearch.h"
#endif

namespace {

// The store file's search: two read connections of its own, the text index when it is ready.
class SqliteStoreSearch final : public StoreSearch {
public:
    bool Open(const std::string& file, std::string& error) { return session_.Open(file, error); }

    int Run(const SearchStatement& statement, const RowSink& sink, std::string* error, std::size_t firstBatch,
            unsigned ticket) override {
        // Cleared before any return, so a stopped, failed or empty run does not leave the answer
        // of the run before.
        indexWanted_ = false;
        if (statement.kind != SearchStatement::Kind::Query) return kSearchDone;
        const int rc = session_.Run(statement, sink, error, firstBatch, ticket);
        // Tested before the general failure below, which would otherwise report a stop as an
        // error.
        if (rc == kStoreInterrupted) return kSearchStopped;
        if (rc != kStoreOk) return kSearchFailed;
        // Only a content search that scanned while the index was not ready asks for one; a scan
        // made despite a ready index does not.
        indexWanted_ = !statement.contentPattern.empty() && session_.lastPlan() == SearchPlan::Scan &&
                       !session_.IndexReady();
        return kSearchDone;
    }
    void Stop() override { session_.Stop(); }
    unsigned stopTicket() const override { return session_.stopTicket(); }
    bool indexWanted() const override { return indexWanted_; }
    void SetUseIndex(bool use) override { session_.SetUseIndex(use); }

private:
    SearchSession session_;
    bool indexWanted_ = false;
};

#ifdef VELUMARK_POSTGRES
// The team's store: a connection of its own to the database; the server narrows by the pairs it
// keeps, the program judges.
class PgStoreSearch final : public StoreSearch {
public:
    bool Open(const std::string& location, std::string& error) { return session_.Open(location, error); }

    int Run(const SearchStatement& statement, const RowSink& sink, std::string* error, std::size_t firstBatch,
            unsigned ticket) override {
        // Handed on without translation, so the session has to return SearchOutcome values itself.
        return session_.Run(statement, sink, error, firstBatch, ticket);
    }
    void Stop() override { session_.Stop(); }
    unsigned stopTicket() const override { return session_.stopTicket(); }
    bool indexWanted() const override { return false; }
    void SetUseIndex(bool) override {}

private:
    PgSearchSession session_;
};
#endif

// Open is not part of StoreSearch, so it is called on the concrete type before the pointer becomes
// the base type.
template <typename Search>
std::unique_ptr<StoreSearch> Opened(const std::string& location, std::string& error) {
    auto search = std::make_unique<Search>();
    if (!search->Open(location, error)) return nullptr;
    return search;
}

}  // namespace

std::unique_ptr<StoreSearch> OpenStoreSearch(Store& store, std::string& error) {
    switch (store.engine()) {
        case StoreEngine::Sqlite:
            return Opened<SqliteStoreSearch>(store.location(), error);
        case StoreEngine::Postgres:
#ifdef VELUMARK_POSTGRES
            return Opened<PgStoreSearch>(store.location(), error);
#else
            break;
#endif
    }
    error = Message(QT_TRANSLATE_NOOP("store", "这个版本的 Velumark 不支持团队库（PostgreSQL）：“%1”。"), {store.shownLocation()});
    return nullptr;
}

void LookAtSearchIndex(Store& store, StoreSearch& search) {
    sqlite3* db = SqliteHandle(store);
    if (!db) return;
    SearchIndexHealth index;
    // The state counts only when the check itself succeeded; a failed check or any state but Sound
    // turns the index off.
    search.SetUseIndex(VerifySearchIndex(db, SearchIndexLook::Brief, index) == SQLITE_OK &&
                       index.state == SearchIndexState::Sound);
}
