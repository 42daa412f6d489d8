#include "searchrun.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>

#include "db.h"
#include "searchindex.h"
#include "sqlitelike.h"

namespace {

// Under this many note sets a lookup per note set beats one pass over all paths.
constexpr size_t kSeekJoinLimit = 2000;
// Rows handed on together after the first batch.
constexpr size_t kLaterBatch = 4000;
// The first rows come from a small part of the items searched alone, a part that doubles until it
// has yielded the first batch or reached this share (1/n) of the items; the rest is searched in
// two halves at once.
constexpr std::uint64_t kFirstPartShare = 16;
constexpr std::uint64_t kSmallestPartShare = 512;
// The parts down to this share are read in full (without the index) ...
constexpr std::uint64_t kSampleShare = 256;
// ... and when one item in this many (or more) matched, the rest is read in full as well.
// A sample of fewer rowids decides nothing: the index is used.
constexpr std::uint64_t kCommonShare = 2;
constexpr std::uint64_t kSmallestSample = 1000;

}  // namespace

// Hands rows on: the first `first` at once, then in larger batches, the rest at the end. Rows may
// come from two threads; the sink is called by one at a time.
class SearchBatcher {
public:
    SearchBatcher(const SearchSession::RowSink& sink, size_t first) : sink_(sink), first_(first ? first : 1), limit_(first_) {}
    // Rows gathered by one thread, taken over (and `rows` emptied).
    void AddRows(std::vector<std::string>& rows) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (values_.empty())
            values_.swap(rows);
        else
            values_.insert(values_.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
        rows.clear();
        if (values_.size() >= limit_ * 4) FlushLocked();
    }
    // How many rows a thread gathers before it hands them on: the first rows go at once.
    size_t gather() {
        std::lock_guard<std::mutex> lock(mutex_);
        return handed_ < first_ ? 1 : 256;
    }
    void Flush() {
        std::lock_guard<std::mutex> lock(mutex_);
        FlushLocked();
    }
    size_t handed() {
        std::lock_guard<std::mutex> lock(mutex_);
        return handed_;
    }
    size_t first() const { return first_; }

private:
    void FlushLocked() {
        if (values_.empty()) return;
        handed_ += values_.size() / 4;
        sink_(std::move(values_));
        values_.clear();
        // Until the first batch is full, what comes next is handed on as soon as it makes it up.
        limit_ = handed_ < first_ ? first_ - handed_ : kLaterBatch;
    }

    std::mutex mutex_;
    const SearchSession::RowSink& sink_;
    const size_t first_;
    size_t limit_;
    size_t handed_ = 0;
    std::vector<std::string> values_;
};

namespace {

int Fail(sqlite3* db, int rc, std::string* error) {
    if (error && rc != SQLITE_INTERRUPT) *error = sqlite3_errmsg(db);
    return rc;
}

// Whether a row equals the previous one of its statement: rows come ordered by all their columns,
// so the duplicates DISTINCT drops are neighbours. Values compare as DISTINCT compares them here:
// the columns' affinities give each value one type, so type and bytes decide.
class RepeatFilter {
public:
    bool Repeated(Statement& st) {
        sqlite3_stmt* h = st.handle();
        // Each value as its type, its length and its bytes, in buffers that are used again.
        current_.clear();
        for (int c = 0; c < 4; ++c) {
            const int type = sqlite3_column_type(h, c);
            const void* data = nullptr;
            size_t size = 0;
            double real = 0;
            std::int64_t integer = 0;
            if (type == SQLITE_FLOAT) {
                real = sqlite3_column_double(h, c);
                data = &real;
                size = sizeof real;
            } else if (type == SQLITE_INTEGER) {
                integer = sqlite3_column_int64(h, c);
                data = &integer;
                size = sizeof integer;
            } else if (type != SQLITE_NULL) {
                data = type == SQLITE_BLOB ? sqlite3_column_blob(h, c) : sqlite3_column_text(h, c);
                size = static_cast<size_t>(sqlite3_column_bytes(h, c));
            }
            current_ += static_cast<char>(type);
            current_.append(reinterpret_cast<const char*>(&size), sizeof size);
            if (data) current_.append(static_cast<const char*>(data), size);
        }
        const bool same = started_ && current_ == previous_;
        started_ = true;
        current_.swap(previous_);
        return same;
    }

private:
    bool started_ = false;
    std::string current_, previous_;
};

// A set of integers tested from SQL: item rowids among the index's candidates, note ids among
// those found. A bitmap when the values lie close together, else a sorted list.
class IdSet {
public:
    void Assign(std::vector<std::int64_t> sorted) {
        sorted_ = std::move(sorted);
        bits_.clear();
        if (sorted_.empty()) return;
        first_ = sorted_.front();
        const auto span = static_cast<std::uint64_t>(sorted_.back()) - static_cast<std::uint64_t>(first_);
        if (span > (std::uint64_t{1} << 28)) return;
        bits_.assign(span / 64 + 1, 0);
        for (std::int64_t v : sorted_) {
            const std::uint64_t k = static_cast<std::uint64_t>(v) - static_cast<std::uint64_t>(first_);
            bits_[k / 64] |= std::uint64_t{1} << (k % 64);
        }
    }
    bool Has(std::int64_t v) const {
        if (sorted_.empty() || v < first_ || v > sorted_.back()) return false;
        if (bits_.empty()) return std::binary_search(sorted_.begin(), sorted_.end(), v);
        const std::uint64_t k = static_cast<std::uint64_t>(v) - static_cast<std::uint64_t>(first_);
        return (bits_[k / 64] >> (k % 64)) & 1;
    }
    // How many members lie in [lo, hi].
    size_t CountIn(std::int64_t lo, std::int64_t hi) const {
        return static_cast<size_t>(std::upper_bound(sorted_.begin(), sorted_.end(), hi) -
                                   std::lower_bound(sorted_.begin(), sorted_.end(), lo));
    }
    const std::vector<std::int64_t>& values() const { return sorted_; }

private:
    std::vector<std::int64_t> sorted_;
    std::vector<std::uint64_t> bits_;
    std::int64_t first_ = 0;
};

// velumark_in_set(x): whether x is an integer of the IdSet bound as the function's data. The
// one-pass join reads no file_note row and tests no path for the note sets without a matching
// item, and a pass over the items reads no value but the candidates'.
void InSetFunction(sqlite3_context* context, int, sqlite3_value** argv) {
    const auto* set = static_cast<const IdSet*>(sqlite3_user_data(context));
    sqlite3_result_int(context, set && sqlite3_value_type(argv[0]) == SQLITE_INTEGER && set->Has(sqlite3_value_int64(argv[0])));
}

void BindSet(sqlite3* db, const char* name, const IdSet* set) {
    sqlite3_create_function(db, name, 1, SQLITE_UTF8, const_cast<IdSet*>(set), InSetFunction, nullptr, nullptr);
}

// The integers a statement yields in its first column, appended; its parameters are `ints`, then
// `texts`.
int CollectIds(sqlite3* db, const std::string& sql, const std::vector<std::int64_t>& ints,
               const std::vector<std::string>& texts, std::vector<std::int64_t>& ids, std::string* error) {
    Statement st(db, sql);
    if (!st.ok()) return Fail(db, st.prepareCode(), error);
    int index = 1;
    for (std::int64_t v : ints) st.bindInt(index++, v);
    for (const std::string& t : texts) st.bindText(index++, t);
    int rc;
    while ((rc = st.step()) == SQLITE_ROW)
        if (sqlite3_column_type(st.handle(), 0) == SQLITE_INTEGER) ids.push_back(sqlite3_column_int64(st.handle(), 0));
    return rc == SQLITE_DONE ? SQLITE_OK : Fail(db, rc, error);
}

void SortUnique(std::vector<std::int64_t>& ids) {
    if (ids.size() < 4096) {
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        return;
    }
    // Many note ids lie close together: a bitmap sorts them in one pass.
    const auto [low, high] = std::minmax_element(ids.begin(), ids.end());
    const std::int64_t first = *low;
    const auto span = static_cast<std::uint64_t>(*high) - static_cast<std::uint64_t>(first);
    if (span / 64 > ids.size() * 4) {
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        return;
    }
    std::vector<std::uint64_t> bits(span / 64 + 1, 0);
    for (std::int64_t v : ids) {
        const std::uint64_t k = static_cast<std::uint64_t>(v) - static_cast<std::uint64_t>(first);
        bits[k / 64] |= std::uint64_t{1} << (k % 64);
    }
    ids.clear();
    for (size_t w = 0; w < bits.size(); ++w)
        for (std::uint64_t word = bits[w]; word; word &= word - 1)
            ids.push_back(static_cast<std::int64_t>(static_cast<std::uint64_t>(first) + w * 64 +
                                                    static_cast<unsigned>(std::countr_zero(word))));
}

// The index's candidates: the items it names, and every item queued since it was last brought up
// to date (changed by another program, say). Sorted, each once.
int IndexCandidates(sqlite3* db, const std::string& match, std::vector<std::int64_t>& rowids, std::string* error) {
    const int rc = CollectIds(db, SearchIndexCandidatesSql(), {}, {match}, rowids, error);
    SortUnique(rowids);
    return rc;
}

// Below one candidate in this many rowids a lookup per candidate beats a pass over the items.
constexpr std::int64_t kSeekDensity = 24;

// The note ids of the items with `key` (rowid or note id) in [lo, hi] that meet `itemCondition`
// (its parameters `itemParams`), appended: every item read, or with `candidates` (rowids) only
// those, looked up one by one when they are few, else picked out in one pass (velumark_in_set
// being the candidates). The condition judges each.
int CollectRange(sqlite3* db, const std::string& itemCondition, const std::vector<std::string>& itemParams,
                 const char* key, const IdSet* candidates, std::int64_t lo, std::int64_t hi,
                 std::vector<std::int64_t>& ids, std::string* error) {
    const std::string condition = " AND (" + itemCondition + ")";
    if (!candidates)
        return CollectIds(db, std::string("SELECT i.id FROM item_info AS i WHERE ") + key + " BETWEEN ? AND ?" + condition,
                          {lo, hi}, itemParams, ids, error);
    const size_t count = candidates->CountIn(lo, hi);
    if (count == 0) return SQLITE_OK;
    const auto span = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
    if (count * static_cast<std::uint64_t>(kSeekDensity) >= span)
        return CollectIds(db, "SELECT i.id FROM item_info AS i WHERE i.rowid BETWEEN ? AND ? AND velumark_in_set(i.rowid)" +
                                  condition,
                          {lo, hi}, itemParams, ids, error);
    Statement st(db, "SELECT i.id FROM item_info AS i WHERE i.rowid = ?" + condition);
    if (!st.ok()) return Fail(db, st.prepareCode(), error);
    const auto& all = candidates->values();
    for (auto it = std::lower_bound(all.begin(), all.end(), lo); it != all.end() && *it <= hi; ++it) {
        sqlite3_reset(st.handle());
        st.bindInt(1, *it);
        for (size_t k = 0; k < itemParams.size(); ++k) st.bindText(static_cast<int>(k + 2), itemParams[k]);
        const int rc = st.step();
        if (rc == SQLITE_ROW) {
            if (sqlite3_column_type(st.handle(), 0) == SQLITE_INTEGER) ids.push_back(sqlite3_column_int64(st.handle(), 0));
        } else if (rc != SQLITE_DONE) {
            return Fail(db, rc, error);
        }
    }
    return SQLITE_OK;
}

// The note ids in [lo, hi] among velumark_in_set whose note set passes the time test, appended:
// one pass over file_note instead of a lookup per path.
int NotesOfTime(sqlite3* db, const SearchStatement& statement, std::int64_t lo, std::int64_t hi,
                std::vector<std::int64_t>& ids, std::string* error) {
    const std::string& time = statement.params[statement.itemParamCount + 1];
    // LIKE '%' holds for every value but NULL.
    return CollectIds(db,
                      std::string("SELECT id FROM file_note WHERE id BETWEEN ? AND ? AND velumark_in_set(id) AND ") +
                          (time == "%" ? "description IS NOT NULL" : "description LIKE ?"),
                      {lo, hi}, time == "%" ? std::vector<std::string>{} : std::vector<std::string>{time}, ids, error);
}

// The found note sets' paths that pass the path and time tests, ordered by all four columns so
// that a path reached twice is dropped as a neighbour. `ids` sorted; with `onePass` the paths of
// note ids [lo, hi] are read in one pass and kept when velumark_in_set holds their note id (the
// time test passed already), otherwise each note set's paths are looked up.
int JoinRange(sqlite3* db, const SearchStatement& statement, const std::vector<std::int64_t>& ids, bool onePass,
              std::int64_t lo, std::int64_t hi, SearchBatcher& batcher, std::string* error) {
    const std::string& path = statement.params[statement.itemParamCount];
    const std::string& time = statement.params[statement.itemParamCount + 1];
    // LIKE '%' holds for every value but NULL.
    std::string sql = "SELECT file_info.id, file_info.pathname, file_info.description, file_info.dir FROM file_info";
    if (onePass) {
        sql += " WHERE file_info.id BETWEEN ?1 AND ?4 AND velumark_in_set(file_info.id)";
    } else {
        sql += ", file_note WHERE file_info.id = ?1 AND file_note.id = file_info.id";
        sql += time == "%" ? " AND file_note.description IS NOT NULL" : " AND file_note.description LIKE ?3";
    }
    sql += path == "%" ? " AND file_info.pathname IS NOT NULL" : " AND file_info.pathname LIKE ?2";
    sql += " ORDER BY 1, 2, 3, 4";
    Statement st(db, sql);
    if (!st.ok()) return Fail(db, st.prepareCode(), error);
    RepeatFilter repeats;
    std::vector<std::string> gathered;
    size_t gather = batcher.gather();
    auto rows = [&]() {
        if (path != "%") st.bindText(2, path);
        if (time != "%" && !onePass) st.bindText(3, time);
        int rc;
        while ((rc = st.step()) == SQLITE_ROW) {
            if (repeats.Repeated(st)) continue;
            for (int c = 0; c < 4; ++c) gathered.push_back(st.columnText(c));
            if (gathered.size() >= gather * 4) {
                batcher.AddRows(gathered);
                gather = batcher.gather();
            }
        }
        return rc == SQLITE_DONE ? SQLITE_OK : Fail(db, rc, error);
    };
    int rc = SQLITE_OK;
    if (onePass) {
        st.bindInt(1, lo);
        st.bindInt(4, hi);
        rc = rows();
    } else {
        for (auto it = std::lower_bound(ids.begin(), ids.end(), lo); rc == SQLITE_OK && it != ids.end() && *it <= hi; ++it) {
            sqlite3_reset(st.handle());
            st.bindInt(1, *it);
            rc = rows();
        }
    }
    if (rc == SQLITE_OK) batcher.AddRows(gathered);
    return rc;
}

bool OpenReader(const std::string& file, sqlite3*& db, std::string& error) {
    const int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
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
    ++stopTicket_;
    stopped_ = true;
    // sqlite3_interrupt is safe from any thread while the connection is open; Close runs only on
    // the thread that runs the search, after it has ended.
    if (db_) sqlite3_interrupt(db_);
    if (second_) sqlite3_interrupt(second_);
}

int SearchSession::Run(const SearchStatement& statement, const RowSink& sink, std::string* error, size_t firstBatch,
                       unsigned ticket) {
    stopped_ = ticket != kTicketNow && ticket != stopTicket_;
    if (stopped_) return SQLITE_INTERRUPT;
    if (!db_) {
        if (error) *error = "no database connection";
        return SQLITE_MISUSE;
    }
    if (mapStore_) {
        ApplyMmapSize(db_);
        ApplyMmapSize(second_);
    }
    // One read transaction: the note sets found and the paths joined to them are one state of the
    // store, whatever other windows commit meanwhile.
    int rc = ExecSql(db_, "BEGIN", error);
    if (rc != SQLITE_OK) return rc;
    SearchBatcher batcher(sink, firstBatch);
    indexFailed_ = false;
    rc = RunItemSearch(statement, batcher, error);
    if (secondReading_) ExecSql(second_, "COMMIT");
    secondReading_ = false;
    ExecSql(db_, "COMMIT");
    if (stopped_) return SQLITE_INTERRUPT;
    if (rc == SQLITE_OK) batcher.Flush();
    if (indexFailed_) {
        SearchIndexHealth health;
        VerifySearchIndex(db_, SearchIndexLook::Full, health);
    }
    return rc;
}

bool SearchSession::IndexReady() { return db_ && SearchIndexReady(db_); }

bool SearchSession::StartSecondReader() {
    // In rollback-journal mode the first connection's read lock keeps every writer from
    // committing, so once the second has its own read lock both read the same state. If a writer
    // is already waiting for the lock, the second is refused at once and the first reads alone.
    sqlite3_busy_timeout(second_, 0);
    bool reading = ExecSql(second_, "BEGIN") == SQLITE_OK;
    if (reading) {
        Statement probe(second_, "SELECT 1 FROM item_info LIMIT 1");
        const int rc = probe.step();
        reading = rc == SQLITE_ROW || rc == SQLITE_DONE;
    }
    sqlite3_busy_timeout(second_, kStoreBusyTimeoutMs);
    if (!reading) ExecSql(second_, "ROLLBACK");
    return reading;
}

int SearchSession::RunItemSearch(const SearchStatement& statement, SearchBatcher& batcher, std::string* error) {
    // A content search reads items in ranges of their rowids; any other reads them in ranges of
    // their note ids, from the (id, name) index alone. The ranges there are (this also takes the
    // first connection's read lock).
    // Apart, each is one step down the table or index; together they would read every row.
    const auto range = [&](bool noteIds, std::int64_t& lo, std::int64_t& hi, bool& none) {
        Statement st(db_, noteIds ? "SELECT (SELECT min(id) FROM item_info WHERE id >= -9223372036854775808),"
                                    " (SELECT max(id) FROM item_info WHERE id <= 9223372036854775807)"
                                  : "SELECT (SELECT min(rowid) FROM item_info), (SELECT max(rowid) FROM item_info)");
        const int rc = st.step();
        if (rc != SQLITE_ROW) return Fail(db_, rc, error);
        none = st.columnIsNull(0);
        lo = sqlite3_column_int64(st.handle(), 0);
        hi = sqlite3_column_int64(st.handle(), 1);
        return SQLITE_OK;
    };
    // The ranges there are (this also takes the first connection's read lock).
    std::int64_t rowLo = 0, rowHi = 0, idLo = 0, idHi = 0;
    bool none = false;
    if (const int rc = range(statement.contentPattern.empty(), rowLo, rowHi, none); rc != SQLITE_OK) return rc;
    if (none) return SQLITE_OK;  // no items, nothing found
    secondReading_ = StartSecondReader();

    // The index narrows a content pattern with a literal character. A pattern longer than LIKE
    // takes must fail as the plain statement fails, so it is left to LIKE.
    SearchIndexQuery query;
    const int likeLimit = sqlite3_limit(db_, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1);
    if (useIndex_ && !statement.contentPattern.empty() &&
        statement.contentPattern.size() <= static_cast<size_t>(likeLimit)) {
        query = SearchIndexQueryOf(statement.contentPattern);
        if (!query.match.empty() && !SearchIndexReady(db_)) query = {};
    }
    std::string& match = query.match;
    // Where the index is the judge, its many hits are read from the (id, name) index by ranges of
    // note ids: it holds each item's note id, name and rowid, and is a twentieth of the table.
    if (query.exact) {
        if (const int rc = range(true, idLo, idHi, none); rc != SQLITE_OK) return rc;
        if (none) query.exact = false;
    }

    IdSet candidates;  // item rowids, with the index
    IdSet found;       // note ids whose paths are being joined
    for (sqlite3* db : {db_, second_}) BindSet(db, "velumark_in_set", nullptr);

    // The picture test against the note ids holding a picture, read once (NULL ids left out, as
    // the statement leaves them out; an id that is no integer never joins a path).
    std::string itemCondition = statement.itemCondition;
    std::string nameCondition = statement.nameCondition;
    IdSet pictureNotes;
    if (statement.picture != PictureChoice::Any) {
        std::vector<std::int64_t> notes;
        const int rc = CollectIds(db_, std::string("SELECT id FROM item_info WHERE type = '") + kPictureType + "'", {},
                                  {}, notes, error);
        if (rc != SQLITE_OK) return rc;
        SortUnique(notes);
        pictureNotes.Assign(std::move(notes));
        for (sqlite3* db : {db_, second_}) BindSet(db, "velumark_picture_note", &pictureNotes);
        const std::string picture =
            std::string(statement.picture == PictureChoice::With ? " AND " : " AND NOT ") + "velumark_picture_note(i.id)";
        itemCondition = statement.itemConditionBeforePicture + picture;
        nameCondition += picture;
    }
    const std::vector<std::string> itemParams(statement.params.begin(),
                                              statement.params.begin() + static_cast<long>(statement.itemParamCount));
    // How the items are read, set by `run`: by `key` in [lo, hi], judged by `condition` (with
    // `conditionParams`), velumark_in_set being `bound` meanwhile, and only the `candidates`
    // (rowids) read when there are any.
    const char* key = "i.rowid";
    std::int64_t lo = 0, hi = 0;
    std::string condition;
    std::vector<std::string> conditionParams;
    IdSet exactHits, queued;
    std::vector<std::int64_t> pending;  // note ids found apart, handed on with the first part
    std::vector<std::int64_t> shown;  // note ids whose paths have been handed on

    // Collects the note ids of items [from, to] (split over both connections when `split`), then
    // hands on the paths of the note sets not shown yet.
    size_t matchedItems = 0;  // item rows found so far, note sets repeated
    auto part = [&](std::int64_t from, std::int64_t to, bool split, const IdSet* bound, const IdSet* items) {
        // sqlite3_interrupt reaches only a running statement: a stop between two is seen here.
        if (stopped_) return SQLITE_INTERRUPT;
        split = split && secondReading_ && to > from;
        std::vector<std::int64_t> ids, upper;
        int rc = SQLITE_OK, upperRc = SQLITE_OK;
        std::string upperError;
        // Runs `lower` here and `higher` on the second connection at once.
        auto both = [&](const std::function<int()>& lower, const std::function<int()>& higher) {
            std::thread other([&] { upperRc = higher(); });
            rc = lower();
            if (rc != SQLITE_OK) sqlite3_interrupt(second_);
            other.join();
            if (rc == SQLITE_OK && upperRc != SQLITE_OK) {
                rc = upperRc;
                if (error) *error = upperError;
            }
        };
        for (sqlite3* db : {db_, second_}) BindSet(db, "velumark_in_set", bound);
        if (split) {
            // Halves of equal work: of the candidates with the index, of the rowids without.
            std::int64_t middle = from + (to - from) / 2;
            if (items) {
                const auto& all = items->values();
                const auto first = std::lower_bound(all.begin(), all.end(), from);
                const auto count = std::upper_bound(all.begin(), all.end(), to) - first;
                if (count > 1) middle = *(first + count / 2 - 1);
            }
            both([&] { return CollectRange(db_, condition, conditionParams, key, items, from, middle, ids, error); },
                 [&] {
                     return CollectRange(second_, condition, conditionParams, key, items, middle + 1, to, upper,
                                         &upperError);
                 });
            ids.insert(ids.end(), upper.begin(), upper.end());
        } else {
            rc = CollectRange(db_, condition, conditionParams, key, items, from, to, ids, error);
        }
        if (rc != SQLITE_OK) return rc;
        ids.insert(ids.end(), pending.begin(), pending.end());
        pending.clear();
        if (stopped_) return SQLITE_INTERRUPT;
        matchedItems += ids.size();
        SortUnique(ids);
        std::vector<std::int64_t> fresh;
        std::set_difference(ids.begin(), ids.end(), shown.begin(), shown.end(), std::back_inserter(fresh));
        if (fresh.empty()) return SQLITE_OK;
        const std::int64_t first = fresh.front(), last = fresh.back();
        found.Assign(fresh);
        for (sqlite3* db : {db_, second_}) BindSet(db, "velumark_in_set", &found);
        if (fresh.size() < kSeekJoinLimit) {
            rc = JoinRange(db_, statement, fresh, false, first, last, batcher, error);
        } else {
            // Many note sets: one pass over file_note keeps those that pass the time test, then
            // one pass over the paths, each in two halves of the note ids when both connections read.
            const std::int64_t middle = split ? fresh[fresh.size() / 2] : last;
            std::vector<std::int64_t> timely;
            upper.clear();
            if (split)
                both([&] { return NotesOfTime(db_, statement, first, middle, timely, error); },
                     [&] { return NotesOfTime(second_, statement, middle + 1, last, upper, &upperError); });
            else
                rc = NotesOfTime(db_, statement, first, last, timely, error);
            if (rc != SQLITE_OK) return rc;
            if (stopped_) return SQLITE_INTERRUPT;
            timely.insert(timely.end(), upper.begin(), upper.end());
            found.Assign(std::move(timely));
            if (split)
                both([&] { return JoinRange(db_, statement, {}, true, first, middle, batcher, error); },
                     [&] { return JoinRange(second_, statement, {}, true, middle + 1, last, batcher, &upperError); });
            else
                rc = JoinRange(db_, statement, {}, true, first, last, batcher, error);
        }
        if (rc != SQLITE_OK) return rc;
        std::vector<std::int64_t> merged;
        std::merge(shown.begin(), shown.end(), fresh.begin(), fresh.end(), std::back_inserter(merged));
        shown.swap(merged);
        return SQLITE_OK;
    };

    // The index as the judge: its hits outside the queue are matches, and only their note ids,
    // names and picture tests are read; the queued items are judged by the whole condition first.
    // `hits`: all of them, or empty to have them read here.
    auto exactItems = [&](std::vector<std::int64_t> hits) {
        std::vector<std::int64_t> changed;
        int rc = hits.empty() ? CollectIds(db_, SearchIndexHitsSql(), {}, {match}, hits, error) : SQLITE_OK;
        if (rc == SQLITE_OK) rc = CollectIds(db_, SearchIndexQueuedSql(), {}, {}, changed, error);
        if (rc != SQLITE_OK) return rc;
        SortUnique(hits);
        SortUnique(changed);
        std::vector<std::int64_t> unchanged;
        std::set_difference(hits.begin(), hits.end(), changed.begin(), changed.end(), std::back_inserter(unchanged));
        exactHits.Assign(std::move(unchanged));
        if (!changed.empty()) {
            queued.Assign(std::move(changed));
            for (sqlite3* db : {db_, second_}) BindSet(db, "velumark_in_set", &queued);
            rc = CollectRange(db_, itemCondition, itemParams, "i.rowid", &queued, queued.values().front(),
                              queued.values().back(), pending, error);
            if (rc != SQLITE_OK) return rc;
        }
        condition = nameCondition;
        conditionParams = statement.namePatterns;
        lastPlan_ = SearchPlan::IndexOnly;
        return SQLITE_OK;
    };

    auto run = [&]() {
        key = statement.contentPattern.empty() ? "i.id" : "i.rowid";
        lo = rowLo;
        hi = rowHi;
        condition = itemCondition;
        conditionParams = itemParams;
        pending.clear();
        const IdSet* bound = nullptr;
        const IdSet* items = nullptr;
        const bool exact = query.exact && !match.empty();
        if (exact) {
            // Few hits are each looked up in the table. Many are read by ranges of note ids, the
            // first (small) parts in full, so that the first rows come before all hits are read.
            const std::uint64_t few =
                (static_cast<std::uint64_t>(rowHi) - static_cast<std::uint64_t>(rowLo)) / kSeekDensity + 1;
            std::vector<std::int64_t> hits;
            int rc = CollectIds(db_, std::string(SearchIndexHitsSql()) + " LIMIT " + std::to_string(few), {}, {match},
                                hits, error);
            if (rc != SQLITE_OK) return rc;
            if (hits.size() < few) {
                if ((rc = exactItems(std::move(hits))) != SQLITE_OK) return rc;
                bound = items = &exactHits;
            } else {
                key = "i.id";
                lo = idLo;
                hi = idHi;
            }
        }
        // The first rows come from growing parts of the items, each searched alone; the rest in
        // two halves at once. Without the index as the judge, the smallest parts are read in full:
        // that costs little, needs no index, and shows how common the pattern is. Where it is
        // common the index cannot narrow much and reading every item is as fast, so the index is
        // used only for a rarer pattern.
        const auto span = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
        bool decided = match.empty() || items;
        std::int64_t next = lo;
        for (std::uint64_t share = kSmallestPartShare;; share /= 2) {
            if (!decided && share < kSampleShare && exact) {
                decided = true;
                if (const int rc = exactItems({}); rc != SQLITE_OK) return rc;
                condition = "velumark_in_set(i.rowid) AND " + condition;
                bound = &exactHits;
            }
            if (!decided && share < kSampleShare) {
                decided = true;
                const auto read = static_cast<std::uint64_t>(next) - static_cast<std::uint64_t>(lo);
                if (read < kSmallestSample || matchedItems * kCommonShare < read) {
                    std::vector<std::int64_t> rowids;
                    const int rc = IndexCandidates(db_, match, rowids, error);
                    if (rc != SQLITE_OK) return rc;
                    candidates.Assign(std::move(rowids));
                    bound = items = &candidates;
                    lastPlan_ = SearchPlan::Index;
                }
            }
            if (share < kFirstPartShare || (decided && batcher.handed() >= batcher.first())) break;
            const std::uint64_t room = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(next);
            const std::int64_t to = next + static_cast<std::int64_t>(std::min(room, span / share));
            const int rc = part(next, to, false, bound, items);
            if (rc != SQLITE_OK) return rc;
            batcher.Flush();
            if (to == hi) return SQLITE_OK;
            next = to + 1;
        }
        return part(next, hi, true, bound, items);
    };
    lastPlan_ = SearchPlan::Scan;
    int rc = run();
    if (rc != SQLITE_OK && !match.empty() && !stopped_ && (rc & 0xFF) == SQLITE_CORRUPT) {
        // A damaged index is never trusted: this search reads every item, and once it is over the
        // index gets the full look (which marks it for a rebuild). The note sets already shown
        // stay and are not shown twice.
        indexFailed_ = true;
        match.clear();
        query.exact = false;
        lastPlan_ = SearchPlan::Scan;
        rc = run();
    }
    for (sqlite3* db : {db_, second_}) {
        BindSet(db, "velumark_in_set", nullptr);
        BindSet(db, "velumark_picture_note", nullptr);
    }
    return rc;
}

int RunSearchStatement(sqlite3* db, const SearchStatement& statement, QueryRows& rows, std::string* error) {
    rows.kind = QUERY_ALL_COLUMNS;
    return CollectRows(db, statement.sql, statement.params, rows, error);
}
