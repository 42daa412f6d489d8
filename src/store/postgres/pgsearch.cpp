#include "pgsearch.h"

#include <libpq-fe.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <unordered_set>

#include "likematch.h"
#include "likepairs.h"
#include "query.h"
#include "sqlitelike.h"

namespace {

constexpr Oid kByteaOid = 17;

// Rows handed on together once the first batch has gone.
constexpr std::size_t kLaterBatch = 4000;
// Items read per fetch: few at first, so the first rows come at once, then more at a time.
constexpr int kFirstFetch = 500;
constexpr int kLargestFetch = 500;
// The items read in full before a content search narrows by the pairs index.
constexpr int kFirstPart = 300;
// Under this many note sets found, looking up each one's paths beats one pass over every path.
constexpr std::size_t kSeekJoinLimit = 2000;
// The fewest note sets whose paths are looked up at a time until the first rows have gone.
constexpr std::size_t kFirstJoin = 50;
// SQLite's LIKE refuses a longer pattern (its SQLITE_MAX_LIKE_PATTERN_LENGTH, which the store
// leaves as it is): the plain statement then fails, and so does this search.
constexpr std::size_t kLikePatternLimit = 50000;
constexpr const char* kPatternTooLong = "LIKE or GLOB pattern too complex";
// The path rows of note sets: f.id, f.pathname, f.description, f.dir, n.description.
constexpr const char* kPathColumns =
    "SELECT f.id, f.pathname, f.description, f.dir, n.description FROM file_info AS f"
    " JOIN file_note AS n ON n.id = f.id WHERE f.pathname IS NOT NULL AND n.description IS NOT NULL";
// Those of the note ids in $1.
constexpr const char* kJoinCondition = " AND f.id = ANY($1::bigint[]) ORDER BY f.id";
// SQLite builds with LIKE_DOESNT_MATCH_BLOBS (Debian's among them) never let LIKE match a blob.
const bool kBlobsNeverMatch = !SqliteLikeMatchesBlobs();

// One statement's result; PQclear at the end.
using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

// A parameter: bytes (bytea, binary), a text, or NULL.
struct Param {
    enum class Kind { Bytes, Text } kind;
    std::string value;
};

// Whether a statement's result says it ran; `error` set when not.
bool Ran(PGconn* conn, const Result& result, std::string& error) {
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return true;
    std::string text = result ? PQresultErrorMessage(result.get()) : PQerrorMessage(conn);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    error = Message(QT_TRANSLATE_NOOP("store", "团队库查找失败：%1"), {text});
    return false;
}

// A statement to run: its SQL, parameters, whether its values come in binary form, and whether it
// is planned once on the connection and kept (its plan does not depend on the values).
struct Statement {
    std::string sql;
    std::vector<Param> params;
    bool binary = false;
    bool keep = false;
};

// Runs `statements` in one round trip (a pipeline), the result of the last in `result`. The first
// that fails stops the rest and gives `error`. `kept` names the statements kept on the connection
// by their SQL; one not kept yet is prepared in the same round trip.
bool RunTogether(PGconn* conn, const std::vector<Statement>& statements, std::map<std::string, std::string>& kept,
                 Result& result, std::string& error) {
    result.reset();
    // What was sent: each statement, after its preparation when it had one.
    struct Step {
        const Statement* statement;
        std::string prepared;  // the name it is prepared as, for a preparation
    };
    std::vector<Step> steps;
    bool sent = PQenterPipelineMode(conn) == 1;
    for (const Statement& s : statements) {
        if (!sent) break;
        std::vector<Oid> types;
        std::vector<const char*> values;
        std::vector<int> lengths, formats;
        for (const Param& p : s.params) {
            const bool bytes = p.kind == Param::Kind::Bytes;
            types.push_back(bytes ? kByteaOid : 0);
            values.push_back(p.value.data());
            lengths.push_back(static_cast<int>(p.value.size()));
            formats.push_back(bytes ? 1 : 0);
        }
        const int count = static_cast<int>(s.params.size());
        if (!s.keep) {
            sent = PQsendQueryParams(conn, s.sql.c_str(), count, types.data(), values.data(), lengths.data(),
                                     formats.data(), s.binary ? 1 : 0) == 1;
            steps.push_back({&s, {}});
            continue;
        }
        auto known = kept.find(s.sql);
        std::string name = known != kept.end() ? known->second : "velumark_search_" + std::to_string(kept.size() + 1);
        if (known == kept.end()) {
            sent = PQsendPrepare(conn, name.c_str(), s.sql.c_str(), count, types.data()) == 1;
            steps.push_back({&s, name});
        }
        sent = sent && PQsendQueryPrepared(conn, name.c_str(), count, values.data(), lengths.data(), formats.data(),
                                           s.binary ? 1 : 0) == 1;
        steps.push_back({&s, {}});
    }
    sent = sent && PQpipelineSync(conn) == 1;
    bool ran = sent;
    if (!sent) Ran(conn, result, error);
    // Each step's result ends with a null one; the sync comes last.
    for (std::size_t k = 0; sent && k < steps.size(); ++k) {
        Result one(PQgetResult(conn), &PQclear);
        while (PGresult* more = PQgetResult(conn)) PQclear(more);
        if (ran && !Ran(conn, one, error)) ran = false;
        if (ran && !steps[k].prepared.empty()) kept.emplace(steps[k].statement->sql, steps[k].prepared);
        if (k + 1 == steps.size()) result = std::move(one);
        if (PQstatus(conn) != CONNECTION_OK) sent = false;
    }
    if (sent) Result sync(PQgetResult(conn), &PQclear);
    if (PQexitPipelineMode(conn) != 1 && ran) {
        Ran(conn, Result(nullptr, &PQclear), error);
        ran = false;
    }
    return ran;
}

// Sends a statement without parameters whose rows come in binary form, to be received later.
bool Send(PGconn* conn, const std::string& sql, std::string& error) {
    if (PQsendQueryParams(conn, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1)) return true;
    Result none(nullptr, &PQclear);
    return Ran(conn, none, error);
}

// The result of the statement sent.
bool Receive(PGconn* conn, Result& result, std::string& error) {
    result.reset();
    while (PGresult* r = PQgetResult(conn)) result.reset(r);
    return Ran(conn, result, error);
}

// Runs statements without parameters (several, separated by semicolons).
bool Exec(PGconn* conn, const std::string& sql, std::string& error) {
    const Result result(PQexec(conn, sql.c_str()), &PQclear);
    if (result && PQresultStatus(result.get()) == PGRES_COMMAND_OK) return true;
    std::string text = result ? PQresultErrorMessage(result.get()) : PQerrorMessage(conn);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    error = Message(QT_TRANSLATE_NOOP("store", "团队库查找失败：%1"), {text});
    return false;
}

// Values of a binary result.
std::int64_t Int8(const PGresult* r, int row, int column) {
    std::uint64_t v = 0;
    std::memcpy(&v, PQgetvalue(r, row, column), sizeof v);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return static_cast<std::int64_t>(v);
}

double Float8(const PGresult* r, int row, int column) { return std::bit_cast<double>(static_cast<std::uint64_t>(Int8(r, row, column))); }

bool AnyLike(const std::vector<std::string>& patterns, const char* text) {
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    for (const std::string& p : patterns)
        if (LikeMatch(reinterpret_cast<const unsigned char*>(p.c_str()), t)) return true;
    return false;
}

bool Like(const std::string& pattern, const char* text) {
    return LikeMatch(reinterpret_cast<const unsigned char*>(pattern.c_str()), reinterpret_cast<const unsigned char*>(text));
}

}  // namespace

// Hands rows on: the first ones at once, then in larger batches, the rest at the end.
class PgRowBatcher {
  public:
    PgRowBatcher(const PgSearchSession::RowSink& sink, std::size_t first)
        : sink_(sink), first_(first ? first : 1), limit_(first_) {}
    void Add(std::string id, std::string path, std::string description, std::string dir) {
        values_.push_back(std::move(id));
        values_.push_back(std::move(path));
        values_.push_back(std::move(description));
        values_.push_back(std::move(dir));
        if (values_.size() >= limit_ * 4) Flush();
    }
    void Flush() {
        if (values_.empty()) return;
        handed_ += values_.size() / 4;
        sink_(std::move(values_));
        values_.clear();
        // Until the first batch is full, what comes next is handed on as soon as it makes it up.
        limit_ = handed_ < first_ ? first_ - handed_ : kLaterBatch;
    }
    bool firstHanded() const { return handed_ >= first_; }
    // Rows still to come before the first batch is full.
    std::size_t firstMissing() const { return first_ - std::min(first_, handed_ + values_.size() / 4); }

  private:
    const PgSearchSession::RowSink& sink_;
    const std::size_t first_;
    std::size_t limit_;
    std::size_t handed_ = 0;
    std::vector<std::string> values_;
};

PgSearchSession::~PgSearchSession() { Close(); }

bool PgSearchSession::Open(const std::string& location, std::string& error) {
    if (connection_.isOpen() && location == location_) return true;
    Close();
    location_ = location;
    if (Reconnect(error)) return true;
    location_.clear();
    return false;
}

bool PgSearchSession::Reconnect(std::string& error) {
    {
        std::lock_guard<std::mutex> lock(cancelMutex_);
        PQfreeCancel(cancel_);
        cancel_ = nullptr;
    }
    if (!connection_.open(location_)) {
        error = connection_.error();
        return false;
    }
    // A search reads its cursors to their end, so they are planned for all their rows; a short
    // search gains nothing from compiling its expressions; room for the bitmap of a common word's
    // items, which reads in pages once it no longer fits. The statements that show the first rows
    // are planned once (their plans are the same for every value): planning them anew took
    // longer than running them, and chose one pass over every note set for a few hundred ids.
    kept_.clear();
    if (!Exec(connection_.handle(),
              "SET cursor_tuple_fraction = 1; SET jit = off; SET work_mem = '64MB';"
              " SET plan_cache_mode = force_generic_plan",
              error))
        return false;
    std::lock_guard<std::mutex> lock(cancelMutex_);
    cancel_ = PQgetCancel(connection_.handle());
    return true;
}

void PgSearchSession::Close() {
    {
        std::lock_guard<std::mutex> lock(cancelMutex_);
        PQfreeCancel(cancel_);
        cancel_ = nullptr;
    }
    connection_.close();
    location_.clear();
}

void PgSearchSession::Stop() {
    ++stopTicket_;
    stopped_ = true;
    // Only while a Run talks to the server: a cancel that reached the next Run's statements would
    // stop a search nobody stopped. The Run checks stopped_ after every statement, so a cancel that
    // comes when its statement has just ended changes nothing.
    std::lock_guard<std::mutex> lock(cancelMutex_);
    if (running_ && cancel_) {
        char message[256];
        PQcancel(cancel_, message, sizeof message);
    }
}

int PgSearchSession::Run(const SearchStatement& statement, const RowSink& sink, std::string* error,
                         std::size_t firstBatch, unsigned ticket) {
    stopped_ = ticket != kTicketNow && ticket != stopTicket_;
    if (stopped_) return kSearchStopped;
    if (statement.kind != SearchStatement::Kind::Query) return kSearchDone;
    std::string why;
    if (location_.empty()) {
        if (error) *error = Message(QT_TRANSLATE_NOOP("store", "没有连接团队库。"));
        return kSearchFailed;
    }
    if (PQstatus(connection_.handle()) != CONNECTION_OK && !Reconnect(why)) {
        if (error) *error = why;
        return kSearchFailed;
    }
    PGconn* conn = connection_.handle();
    {
        std::lock_guard<std::mutex> lock(cancelMutex_);
        running_ = true;
    }
    PgRowBatcher batcher(sink, firstBatch);
    int outcome = kSearchFailed;
    // A transaction a stopped search left behind is ended first.
    if (PQtransactionStatus(conn) == PQTRANS_IDLE || Exec(conn, "ROLLBACK", why)) outcome = RunQuery(statement, batcher, why);
    // A statement sent ahead and not received.
    while (PGresult* r = PQgetResult(conn)) PQclear(r);
    {
        std::lock_guard<std::mutex> lock(cancelMutex_);
        running_ = false;
    }
    // The read transaction ends whatever happened; it changed nothing.
    if (PQtransactionStatus(conn) != PQTRANS_IDLE) {
        std::string ignored;
        Exec(conn, "ROLLBACK", ignored);
    }
    if (stopped_) return kSearchStopped;
    if (outcome != kSearchDone) {
        if (error) *error = why;
        return outcome;
    }
    batcher.Flush();
    return kSearchDone;
}

// Judges the rows of the path statements (f.id, f.pathname, f.description, f.dir,
// n.description, ordered by f.id) by the path and time tests and hands on each distinct row once:
// DISTINCT keeps a NULL description apart from an empty one and takes reals by value.
class PathJudge {
  public:
    PathJudge(const SearchStatement& statement, PgRowBatcher& batcher) : statement_(statement), batcher_(batcher) {}
    // `members`: only rows of these note ids, when given.
    void Take(const PGresult* r, const std::unordered_set<std::int64_t>* members, const std::function<void(int)>& pulse) {
        for (int row = 0, count = PQntuples(r); row < count; ++row) {
            pulse(row);
            const std::int64_t id = Int8(r, row, 0);
            if (members && !members->count(id)) continue;
            const char* path = PQgetvalue(r, row, 1);
            if (!Like(statement_.pathPattern, path) || !Like(statement_.timePattern, PQgetvalue(r, row, 4))) continue;
            const bool hasDescription = !PQgetisnull(r, row, 2);
            const bool hasDir = !PQgetisnull(r, row, 3);
            const std::string_view pathBytes(path, static_cast<std::size_t>(PQgetlength(r, row, 1)));
            const std::string_view description(PQgetvalue(r, row, 2), static_cast<std::size_t>(PQgetlength(r, row, 2)));
            const double dir = hasDir ? Float8(r, row, 3) + 0.0 : 0.0;  // -0.0 and 0.0 are one value
            // Duplicates share their note id, and the rows come ordered by it.
            if (id != id_) {
                id_ = id;
                seen_.clear();
            }
            key_.clear();
            const std::size_t pathSize = pathBytes.size();
            key_.append(reinterpret_cast<const char*>(&pathSize), sizeof pathSize);
            key_ += pathBytes;
            key_ += hasDir ? '\1' : '\0';
            key_.append(reinterpret_cast<const char*>(&dir), sizeof dir);
            key_ += hasDescription ? '\1' : '\0';
            key_ += description;
            if (!seen_.insert(key_).second) continue;
            batcher_.Add(std::to_string(id), std::string(pathBytes), std::string(description),
                         hasDir ? SqliteRealText(Float8(r, row, 3)) : std::string());
        }
    }

  private:
    const SearchStatement& statement_;
    PgRowBatcher& batcher_;
    std::int64_t id_ = 0;
    std::unordered_set<std::string> seen_;
    std::string key_;
};

int PgSearchSession::RunQuery(const SearchStatement& statement, PgRowBatcher& batcher, std::string& error) {
    PGconn* conn = connection_.handle();
    std::vector<const std::string*> patterns = {&statement.pathPattern, &statement.timePattern};
    if (!statement.contentPattern.empty()) patterns.push_back(&statement.contentPattern);
    for (const std::string& p : statement.namePatterns) patterns.push_back(&p);
    for (const std::string* p : patterns)
        if (p->size() > kLikePatternLimit) {
            error = Message(QT_TRANSLATE_NOOP("store", "团队库查找失败：%1"), {kPatternTooLong});
            return kSearchFailed;
        }

    // One snapshot: the items found and the paths joined to them are one state of the store. The
    // transaction begins in the same round trip as the first statement.
    std::vector<Statement> pending = {{"BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", {}, false}};
    Result result(nullptr, &PQclear);
    // Runs `statements` after what is pending, the last one's result in `into`.
    auto run = [&](std::vector<Statement> statements, Result& into) {
        pending.insert(pending.end(), std::make_move_iterator(statements.begin()), std::make_move_iterator(statements.end()));
        statements.clear();
        statements.swap(pending);
        return RunTogether(conn, statements, kept_, into, error);
    };

    const bool content = !statement.contentPattern.empty();
    const bool judgeNames = !(statement.namePatterns.size() == 1 && statement.namePatterns[0] == "%");
    const Param pictureType{Param::Kind::Bytes, kPictureType};
    // The picture test of note set `id`, on $1.
    auto pictureTest = [&](const std::string& id) {
        if (statement.picture == PictureChoice::Any) return std::string();
        return std::string(statement.picture == PictureChoice::With ? " AND " : " AND NOT ") +
               "EXISTS (SELECT 1 FROM item_info AS p WHERE p.id = " + id + " AND p.type = $1)";
    };
    const std::string pathColumns = kPathColumns;
    PathJudge judge(statement, batcher);

    // Declares a cursor `name` by `declare` (with what runs before it) and reads it to its end,
    // more rows at a time as it goes, each part to `take`; the first part comes in the round trip
    // that declares it. Until the first batch has gone, every part shows its rows at once.
    // Once the first batch has gone, `take` looks nothing up, and the server reads the next rows
    // while the program judges these (a statement sent and not received is drained by Run).
    // Whether a statement was sent ahead: while the program judges, what the server sends is read
    // every few hundred rows, so that the server goes on reading instead of waiting on a full
    // socket.
    bool sent = false;
    const std::function<void(int)> pulse = [&](int row) {
        if (sent && (row & 255) == 255) PQconsumeInput(conn);
    };
    auto readCursor = [&](const char* name, std::vector<Statement> declare, const std::function<int(const PGresult*)>& take) {
        const auto fetchSql = [&](int rows) { return "FETCH FORWARD " + std::to_string(rows) + " FROM " + name; };
        declare.push_back({fetchSql(kFirstFetch), {}, true});
        if (!run(std::move(declare), result)) return static_cast<int>(kSearchFailed);
        bool received = true;
        sent = false;
        for (int fetch = kFirstFetch;;) {
            if (!received && !sent && !Send(conn, fetchSql(fetch), error)) return static_cast<int>(kSearchFailed);
            if (!received && !Receive(conn, result, error)) return static_cast<int>(kSearchFailed);
            received = sent = false;
            if (stopped_) return static_cast<int>(kSearchStopped);
            const bool last = PQntuples(result.get()) < fetch;
            fetch = std::min(fetch * 2, kLargestFetch);
            if (!last && batcher.firstHanded()) {
                if (!Send(conn, fetchSql(fetch), error)) return static_cast<int>(kSearchFailed);
                sent = true;
            }
            const int taken = take(result.get());
            if (taken != kSearchDone) return taken;
            if (!batcher.firstHanded()) batcher.Flush();
            if (stopped_) return static_cast<int>(kSearchStopped);
            if (last) return static_cast<int>(kSearchDone);
        }
    };
    // One pass over every path (ordered by note id), kept when `condition` holds on the server and,
    // when given, its note id is one of `members`.
    auto allPaths = [&](const std::string& condition, const std::vector<Param>& params,
                        const std::unordered_set<std::int64_t>* members) {
        // Planned for its first rows: a plan that streams in note id order (no sort of every path
        // first) shows the first rows at once and reads the whole no slower.
        return readCursor("velumark_search_paths",
                          {{"SET LOCAL cursor_tuple_fraction = 0.01", {}, false},
                           {"DECLARE velumark_search_paths NO SCROLL CURSOR FOR " + pathColumns + condition + " ORDER BY f.id",
                            params, false}},
                          [&](const PGresult* r) {
                              judge.Take(r, members, pulse);
                              return static_cast<int>(kSearchDone);
                          });
    };

    // Without a content test or item-name words, the item condition is exact on the server: the
    // note set holds an item with a name (and passes the picture test). One pass then finds all.
    if (!content && !judgeNames) {
        const std::string condition =
            " AND EXISTS (SELECT 1 FROM item_info AS i WHERE i.id = f.id AND i.name IS NOT NULL)" + pictureTest("f.id");
        return allPaths(condition, statement.picture == PictureChoice::Any ? std::vector<Param>{} : std::vector<Param>{pictureType},
                        nullptr);
    }

    // The items that may meet the item condition. Exact filters only: LIKE never matches a NULL
    // name or value, nor (in this SQLite build) a blob; a picture's value is not its content; an
    // item without a note id joins no path. The names are judged here unless every word is "%".
    std::vector<Param> params = {pictureType};
    std::string sql = "SELECT i.id";
    if (judgeNames) sql += ", i.name";
    if (content) sql += ", i.value_integer, i.value_real, i.value_bytes";
    sql += ", i.rowid FROM item_info AS i WHERE i.id IS NOT NULL AND i.name IS NOT NULL";
    if (content) {
        sql += kBlobsNeverMatch ? " AND i.value_kind IN ('integer', 'real', 'text')"
                                : " AND i.value_kind IN ('integer', 'real', 'text', 'blob')";
        sql += " AND i.type IS DISTINCT FROM $1";
    }
    sql += pictureTest("i.id");
    if (!content && statement.picture == PictureChoice::Any) params.clear();  // $1 unused
    // A value the pattern matches holds every pair of its literal runs.
    std::string keys;
    if (content) {
        const std::vector<LikePatternPair> pairs = LikePatternPairs(statement.contentPattern);
        std::vector<std::int64_t> sorted;
        for (const LikePatternPair& p : pairs) sorted.push_back(LikePairKey(p.pair));
        std::sort(sorted.begin(), sorted.end());
        for (std::size_t k = 0; k < sorted.size(); ++k) keys += (k ? "," : "{") + std::to_string(sorted[k]);
        if (!keys.empty()) keys += "}";
    }

    // Note sets found, and those whose paths are still to be read.
    std::unordered_set<std::int64_t> found;
    std::vector<std::int64_t> fresh;
    const int valueColumn = judgeNames ? 2 : 1;

    // The paths of the fresh note sets, looked up by their ids. Until the first batch has gone, a
    // few at a time, and only as many as it takes: a lookup of a few hundred ids is planned as one
    // pass over every note set, ten times slower than looking up a hundred.
    auto join = [&]() {
        std::size_t from = 0;
        while (from < fresh.size()) {
            const bool first = !batcher.firstHanded();
            // A note set has a path or more: as many as the rows missing, or a few.
            const std::size_t to =
                first ? std::min(fresh.size(), from + std::max(kFirstJoin, batcher.firstMissing())) : fresh.size();
            std::sort(fresh.begin() + static_cast<std::ptrdiff_t>(from), fresh.begin() + static_cast<std::ptrdiff_t>(to));
            std::string ids = "{";
            for (std::size_t k = from; k < to; ++k) ids += (k > from ? "," : "") + std::to_string(fresh[k]);
            ids += "}";
            from = to;
            Result paths(nullptr, &PQclear);
            if (!run({{kPathColumns + std::string(kJoinCondition), {{Param::Kind::Text, ids}}, true, true}}, paths))
                return static_cast<int>(kSearchFailed);
            if (stopped_) return static_cast<int>(kSearchStopped);
            judge.Take(paths.get(), nullptr, pulse);
            if (first && batcher.firstHanded()) break;
        }
        fresh.erase(fresh.begin(), fresh.begin() + static_cast<std::ptrdiff_t>(from));
        return static_cast<int>(kSearchDone);
    };
    // Judges items; the first rows come as soon as found, the rest once every item is judged.
    auto takeItems = [&](const PGresult* r) {
        for (int row = 0, count = PQntuples(r); row < count; ++row) {
            pulse(row);
            if (judgeNames && !AnyLike(statement.namePatterns, PQgetvalue(r, row, 1))) continue;
            if (content) {
                bool matches;
                if (!PQgetisnull(r, row, valueColumn))
                    matches = Like(statement.contentPattern, std::to_string(Int8(r, row, valueColumn)).c_str());
                else if (!PQgetisnull(r, row, valueColumn + 1))
                    matches = Like(statement.contentPattern, SqliteRealText(Float8(r, row, valueColumn + 1)).c_str());
                else  // libpq ends every value with a zero byte, binary ones too
                    matches = Like(statement.contentPattern, PQgetvalue(r, row, valueColumn + 2));
                if (!matches) continue;
            }
            const std::int64_t id = Int8(r, row, 0);
            if (found.insert(id).second) fresh.push_back(id);
        }
        return batcher.firstHanded() ? static_cast<int>(kSearchDone) : join();
    };

    if (!keys.empty()) {
        // The first items in recorded order are read in full: they show the first rows of a common
        // pattern at once, before the pairs index has named its candidates. The rest are the items
        // holding the pattern's pairs, and those whose pairs are not computed.
        if (!run({{sql + " ORDER BY i.rowid LIMIT " + std::to_string(kFirstPart), params, true, true}}, result))
            return kSearchFailed;
        if (stopped_) return kSearchStopped;
        const int count = PQntuples(result.get());
        const int first = takeItems(result.get());
        if (first != kSearchDone) return first;
        if (!batcher.firstHanded()) batcher.Flush();
        if (count == kFirstPart) {
            params.push_back({Param::Kind::Text, keys});
            params.push_back({Param::Kind::Text, std::to_string(Int8(result.get(), count - 1, PQnfields(result.get()) - 1))});
            sql += " AND (i.pairs @> $2::bigint[] OR i.pairs IS NULL) AND i.rowid > $3::bigint";
        } else {
            sql.clear();  // every item read
        }
    }
    int items = kSearchDone;
    if (!sql.empty()) {
        items = readCursor("velumark_search_items", {{"DECLARE velumark_search_items NO SCROLL CURSOR FOR " + sql, params, false}},
                           takeItems);
    }
    if (items != kSearchDone) return items;
    if (fresh.size() < kSeekJoinLimit) return join();
    // Many note sets: one pass over the paths beats looking each up.
    const std::unordered_set<std::int64_t> members(fresh.begin(), fresh.end());
    fresh.clear();
    return allPaths("", {}, &members);
}
