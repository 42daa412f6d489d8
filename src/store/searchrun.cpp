#include "searchrun.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <thread>

#include "db.h"
#include "likematch.h"
#include "searchindex.h"

namespace {

// Under this many note sets a lookup per note set beats one pass over all paths.
constexpr size_t kSeekJoinLimit = 2000;
// Rows handed on together after the first batch.
constexpr size_t kLaterBatch = 4000;

bool HasItemTest(const SearchStatement& s) {
    return !s.contentPattern.empty() || !(s.namePatterns.size() == 1 && s.namePatterns[0] == "%");
}

int Fail(sqlite3* db, int rc, std::string* error) {
    if (error && rc != SQLITE_INTERRUPT) *error = sqlite3_errmsg(db);
    return rc;
}

// Hands rows on: the first `first` at once, then in larger batches, the rest at the end.
class Batcher {
public:
    Batcher(const SearchSession::RowSink& sink, size_t first) : sink_(sink), limit_(first ? first : 1) {}
    void Add(Statement& st) {
        for (int c = 0; c < 4; ++c) values_.push_back(st.columnText(c));
        if (values_.size() >= limit_ * 4) Flush();
    }
    void Flush() {
        if (values_.empty()) return;
        sink_(std::move(values_));
        values_.clear();
        limit_ = kLaterBatch;
    }

private:
    const SearchSession::RowSink& sink_;
    size_t limit_;
    std::vector<std::string> values_;
};

// Whether a file_info id is one of the note sets found: bound to the search connection as
// velumark_found_note(id), so the one-pass join reads no file_note row and tests no path for the
// note sets that have no matching item.
void FoundNoteFunction(sqlite3_context* context, int, sqlite3_value** argv) {
    const auto* ids = static_cast<const std::vector<std::int64_t>*>(sqlite3_user_data(context));
    if (sqlite3_value_type(argv[0]) != SQLITE_INTEGER || !ids) {
        sqlite3_result_int(context, 0);
        return;
    }
    sqlite3_result_int(context, std::binary_search(ids->begin(), ids->end(), sqlite3_value_int64(argv[0])) ? 1 : 0);
}

// The note ids of the item rows a statement yields in its first column, appended.
int CollectIds(sqlite3* db, const std::string& sql, const std::vector<std::string>& texts,
               const std::vector<std::int64_t>& ints, std::vector<std::int64_t>& ids, std::string* error) {
    Statement st(db, sql);
    if (!st.ok()) return Fail(db, st.prepareCode(), error);
    int index = 1;
    for (const std::string& t : texts) st.bindText(index++, t);
    for (std::int64_t v : ints) st.bindInt(index++, v);
    int rc;
    while ((rc = st.step()) == SQLITE_ROW)
        if (sqlite3_column_type(st.handle(), 0) == SQLITE_INTEGER) ids.push_back(sqlite3_column_int64(st.handle(), 0));
    return rc == SQLITE_DONE ? SQLITE_OK : Fail(db, rc, error);
}

void SortUnique(std::vector<std::int64_t>& ids) {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

bool OpenReader(const std::string& file, sqlite3*& db, std::string& error) {
    const int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        error = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        db = nullptr;
        return false;
    }
    sqlite3_busy_timeout(db, kStoreBusyTimeoutMs);
    RegisterFastLike(db);
    RegisterSearchTokenizer(db);
    return true;
}

}  // namespace

std::int64_t MmapSizeFor(std::int64_t fileBytes) {
    constexpr std::int64_t kRoom = 64ll << 20;
    return fileBytes + std::max(kRoom, fileBytes / 4);
}

void ApplyMmapSize(sqlite3* db) {
    const char* name = db ? sqlite3_db_filename(db, "main") : nullptr;
    if (!name || !*name) return;
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(name, ec);
    const std::int64_t size = MmapSizeFor(ec ? 0 : static_cast<std::int64_t>(bytes));
    ExecSql(db, "PRAGMA mmap_size = " + std::to_string(size));
}

SearchSession::~SearchSession() { Close(); }

bool SearchSession::Open(const std::string& file, std::string& error) {
    if (db_ && file == file_) return true;
    Close();
    if (!OpenReader(file, db_, error)) return false;
    if (!OpenReader(file, second_, error)) {
        Close();
        return false;
    }
    file_ = file;
    return true;
}

void SearchSession::Close() {
    sqlite3_close_v2(db_);
    sqlite3_close_v2(second_);
    db_ = second_ = nullptr;
    file_.clear();
}

void SearchSession::Stop() {
    stopped_ = true;
    // sqlite3_interrupt is safe from any thread while the connection is open; Close runs only on
    // the thread that runs the search, after it has ended.
    if (db_) sqlite3_interrupt(db_);
    if (second_) sqlite3_interrupt(second_);
}

int SearchSession::Run(const SearchStatement& statement, const RowSink& sink, std::string* error, size_t firstBatch) {
    stopped_ = false;
    if (!db_) {
        if (error) *error = "no database connection";
        return SQLITE_MISUSE;
    }
    ApplyMmapSize(db_);
    ApplyMmapSize(second_);
    if (!HasItemTest(statement)) {
        lastPlan_ = SearchPlan::Statement;
        return RunPlain(statement, sink, error, firstBatch);
    }
    // One read transaction: the note sets found and the paths joined to them are one state of the
    // store, whatever other windows commit meanwhile.
    int rc = ExecSql(db_, "BEGIN", error);
    if (rc != SQLITE_OK) return rc;
    std::vector<std::int64_t> ids;
    rc = CollectNoteIds(statement, ids, error);
    if (rc == SQLITE_OK && !stopped_) rc = JoinPaths(statement, ids, sink, error, firstBatch);
    ExecSql(db_, "COMMIT");
    if (stopped_) return SQLITE_INTERRUPT;
    return rc;
}

int SearchSession::RunPlain(const SearchStatement& statement, const RowSink& sink, std::string* error,
                            size_t firstBatch) {
    Statement st(db_, statement.sql);
    if (!st.ok()) return Fail(db_, st.prepareCode(), error);
    for (size_t i = 0; i < statement.params.size(); ++i) st.bindText(static_cast<int>(i + 1), statement.params[i]);
    Batcher batcher(sink, firstBatch);
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) batcher.Add(st);
    if (rc != SQLITE_DONE) return stopped_ ? SQLITE_INTERRUPT : Fail(db_, rc, error);
    batcher.Flush();
    return stopped_ ? SQLITE_INTERRUPT : SQLITE_OK;
}

int SearchSession::CollectNoteIds(const SearchStatement& statement, std::vector<std::int64_t>& ids,
                                  std::string* error) {
    const std::vector<std::string> itemParams(statement.params.begin(),
                                              statement.params.begin() + static_cast<long>(statement.itemParamCount));
    const std::string select = "SELECT i.id FROM item_info AS i WHERE (" + statement.itemCondition + ")";

    // A pattern longer than LIKE takes must fail as the plain statement fails, even when the
    // index has no candidate for LIKE to refuse.
    const int likeLimit = sqlite3_limit(db_, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1);
    if (useIndex_ && !statement.contentPattern.empty() &&
        statement.contentPattern.size() <= static_cast<size_t>(likeLimit)) {
        const std::string match = SearchIndexMatch(statement.contentPattern);
        if (!match.empty() && SearchIndexReady(db_)) {
            // Candidates: the items the index names, and every item changed since it was last
            // brought up to date (by another program, say). LIKE judges each of them.
            std::vector<std::string> texts = itemParams;
            texts.push_back(match);
            const int rc = CollectIds(db_, select + " AND i.rowid IN (" + SearchIndexCandidatesSql() + ")", texts, {},
                                      ids, error);
            if (rc == SQLITE_OK) {
                lastPlan_ = SearchPlan::Index;
                SortUnique(ids);
                return rc;
            }
            if (rc == SQLITE_INTERRUPT || stopped_) return SQLITE_INTERRUPT;
            if ((rc & 0xFF) != SQLITE_CORRUPT) return rc;
            // A damaged index is never trusted: it is rebuilt, and this search reads everything.
            MarkSearchIndexDamaged(file_);
            ids.clear();
        }
    }
    lastPlan_ = SearchPlan::Scan;

    std::int64_t last = 0;
    {
        Statement st(db_, "SELECT max(rowid) FROM item_info");
        const int rc = st.step();
        if (rc != SQLITE_ROW) return Fail(db_, rc, error);
        last = sqlite3_column_int64(st.handle(), 0);
    }
    const std::string ranged = select + " AND i.rowid BETWEEN ? AND ?";
    const std::int64_t middle = last / 2;

    // The second half runs on the second connection. In rollback-journal mode the first
    // connection's read lock keeps every writer from committing, so once the second has its own
    // read lock both read the same state. If a writer is already waiting for the lock, the second
    // is refused at once and the first reads both halves.
    bool split = middle > 0;
    if (split) {
        sqlite3_busy_timeout(second_, 0);
        split = ExecSql(second_, "BEGIN") == SQLITE_OK;
        if (split) {
            Statement probe(second_, "SELECT 1 FROM item_info LIMIT 1");
            const int rc = probe.step();
            split = rc == SQLITE_ROW || rc == SQLITE_DONE;
        }
        sqlite3_busy_timeout(second_, kStoreBusyTimeoutMs);
        if (!split) ExecSql(second_, "ROLLBACK");
    }
    if (!split) {
        const int rc = CollectIds(db_, ranged, itemParams, {std::int64_t{INT64_MIN}, std::int64_t{INT64_MAX}}, ids,
                                  error);
        SortUnique(ids);
        return rc;
    }
    std::vector<std::int64_t> upper;
    std::string upperError;
    int upperRc = SQLITE_OK;
    std::thread other([&] {
        upperRc = CollectIds(second_, ranged, itemParams, {middle + 1, std::int64_t{INT64_MAX}}, upper, &upperError);
    });
    int rc = CollectIds(db_, ranged, itemParams, {std::int64_t{INT64_MIN}, middle}, ids, error);
    if (rc != SQLITE_OK) sqlite3_interrupt(second_);
    other.join();
    ExecSql(second_, "COMMIT");
    if (rc == SQLITE_OK && upperRc != SQLITE_OK) {
        rc = upperRc;
        if (error) *error = upperError;
    }
    ids.insert(ids.end(), upper.begin(), upper.end());
    SortUnique(ids);
    return rc;
}

int SearchSession::JoinPaths(const SearchStatement& statement, const std::vector<std::int64_t>& ids,
                             const RowSink& sink, std::string* error, size_t firstBatch) {
    if (ids.empty()) return SQLITE_OK;
    const std::string& path = statement.params[statement.itemParamCount];
    const std::string& time = statement.params[statement.itemParamCount + 1];
    Batcher batcher(sink, firstBatch);
    const char* columns = "SELECT DISTINCT file_info.id, file_info.pathname, file_info.description, file_info.dir"
                          " FROM file_info, file_note WHERE file_info.id = file_note.id";
    int rc;
    if (ids.size() < kSeekJoinLimit) {
        Statement st(db_, std::string(columns) +
                              " AND file_info.id = ? AND file_info.pathname LIKE ? AND file_note.description LIKE ?");
        if (!st.ok()) return Fail(db_, st.prepareCode(), error);
        for (std::int64_t id : ids) {
            sqlite3_reset(st.handle());
            st.bindInt(1, id);
            st.bindText(2, path);
            st.bindText(3, time);
            while ((rc = st.step()) == SQLITE_ROW) batcher.Add(st);
            if (rc != SQLITE_DONE) return Fail(db_, rc, error);
        }
    } else {
        sqlite3_create_function(db_, "velumark_found_note", 1, SQLITE_UTF8, const_cast<std::vector<std::int64_t>*>(&ids),
                                FoundNoteFunction, nullptr, nullptr);
        // The paths in note-id order through idx_file_info_rows: one pass, no sorting.
        Statement st(db_, std::string(columns) +
                              " AND velumark_found_note(file_info.id) AND file_info.pathname LIKE ?"
                              " AND file_note.description LIKE ? ORDER BY 1, 2, 3, 4");
        if (!st.ok()) return Fail(db_, st.prepareCode(), error);
        st.bindText(1, path);
        st.bindText(2, time);
        while ((rc = st.step()) == SQLITE_ROW) batcher.Add(st);
        sqlite3_create_function(db_, "velumark_found_note", 1, SQLITE_UTF8, nullptr, FoundNoteFunction, nullptr,
                                nullptr);
        if (rc != SQLITE_DONE) return Fail(db_, rc, error);
    }
    batcher.Flush();
    return SQLITE_OK;
}
