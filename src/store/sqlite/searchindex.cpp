#include "searchindex.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "db.h"
#include "likepairs.h"
#include "sqlitelike.h"
#include "storeoptimize.h"

namespace {

constexpr std::int64_t kComplete = INT64_MAX;
// The sentinel's rowid: a VACUUM renumbers rowids of tables without an INTEGER PRIMARY KEY, this
// one as well as item_info's, and then it is no longer found here.
constexpr std::int64_t kSentinelRowid = 1000;
// At most this many terms of a pattern are looked up: any of them narrows correctly.
constexpr size_t kMaxTerms = 8;

// The names of an index's parts. An index whose terms change takes new names: a version that
// knows another definition under the same names would take the parts for damaged and rebuild
// them, again and again, while this one did the same.
struct PartNames {
    const char* text;
    const char* queue;
    const char* state;
    const char* triggers[3];
};
constexpr PartNames kNames = {"search_terms",
                              "search_terms_queue",
                              "search_terms_state",
                              {"search_terms_queue_insert", "search_terms_queue_update", "search_terms_queue_delete"}};
// The items the index holds, as an index of the item table: the quick look counts them from it
// instead of reading every page of the items. Not one of the parts above: the count is right
// without it (only slower), and a rebuild makes it again.
constexpr const char* kIndexedItemsIndex = "search_terms_items";
constexpr const char* kIndexedItemsIndexSql =
    "CREATE INDEX search_terms_items ON item_info(type) WHERE type IS NOT '图片' AND value IS NOT NULL";

// The pairs-only index of earlier versions: dropped where this one is built.
constexpr PartNames kOldNames = {
    "search_text", "search_queue", "search_state", {"search_queue_insert", "search_queue_update", "search_queue_delete"}};
constexpr const char* kOldQueueSql = "CREATE TABLE search_queue(seq INTEGER PRIMARY KEY, item INTEGER, old)";

// Each part as the store holds it; a part that differs in any way counts as missing.
const char* const kParts[][2] = {
    {"search_terms",
     "CREATE VIRTUAL TABLE search_terms USING fts5(value, content='', detail=none, tokenize='velumark_terms')"},
    {"search_terms_queue", "CREATE TABLE search_terms_queue(seq INTEGER PRIMARY KEY, item INTEGER, old)"},
    {"search_terms_state", "CREATE TABLE search_terms_state(key TEXT, value INTEGER)"},
    {"search_terms_queue_insert",
     "CREATE TRIGGER search_terms_queue_insert AFTER INSERT ON item_info BEGIN"
     " INSERT INTO search_terms_queue(item, old) VALUES (new.rowid, NULL); END"},
    {"search_terms_queue_update",
     "CREATE TRIGGER search_terms_queue_update AFTER UPDATE ON item_info BEGIN"
     " INSERT INTO search_terms_queue(item, old) VALUES (old.rowid, CASE WHEN old.type IS NOT '图片' THEN old.value END);"
     " INSERT INTO search_terms_queue(item, old) SELECT new.rowid, NULL WHERE new.rowid IS NOT old.rowid; END"},
    {"search_terms_queue_delete",
     "CREATE TRIGGER search_terms_queue_delete AFTER DELETE ON item_info BEGIN"
     " INSERT INTO search_terms_queue(item, old) VALUES (old.rowid, CASE WHEN old.type IS NOT '图片' THEN old.value END);"
     " END"},
};

// The values LIKE can match: every item but pictures, NULL never matching.
constexpr const char* kIndexedItems = "type IS NOT '图片' AND value IS NOT NULL";

// What the index is given of a value: its text as LIKE reads it (a number as its text, a blob's
// bytes), a zero byte, and its kind: "b" for a blob, "t" for anything else. LIKE may never match a
// blob (a build option), so the index marks them.
std::string IndexedText(const char* value) {
    return std::string(value) + " || CASE typeof(" + value + ") WHEN 'blob' THEN x'0062' ELSE x'0074' END";
}
// The term of every blob: no character's term ends in a byte with its high bit set.
constexpr char kBlobTerm[] = "\x80";

// The quick look: about this many items, and no more time than this in its read transaction.
constexpr size_t kProbeSample = 256;
constexpr auto kQuickLookTime = std::chrono::milliseconds(80);
// The full look reads the items this many at a time, each part in a read transaction of its own so
// that saves in other windows wait no longer than one part.
constexpr int kFullLookItems = 2000;
// Terms asked for in one MATCH of a look (all of an item's terms are asked for, in chunks).
constexpr size_t kProbeTerms = 32;

// --- terms -------------------------------------------------------------------------------------

bool IsWordChar(std::uint32_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); }

// Calls `f(term)` for every term of `value` read as LIKE reads it (the text ends at its first zero
// byte, ASCII letters folded): every character, every two adjacent characters, and every three
// adjacent ASCII letters or digits. A term is the token form of its characters (likepairs.h), so
// terms of one, two and three characters never meet: a character's form ends in the one byte of
// it below 0x80. Stops early, returning false, when `f` returns false.
template <class F>
bool ForEachTerm(std::string_view value, F&& f) {
    const auto* z = reinterpret_cast<const unsigned char*>(value.data());
    const unsigned char* const end = z + value.size();
    std::uint32_t before = 0, last = 0;
    int read = 0;
    std::string term;
    while (z < end && *z) {
        const std::uint32_t c = FoldLikeChar(ReadLikeChar(z, end));
        term.clear();
        AppendLikeCharToken(term, c);
        if (!f(term)) return false;
        if (read >= 1) {
            term.clear();
            AppendLikePairToken(term, {last, c});
            if (!f(term)) return false;
        }
        if (read >= 2 && IsWordChar(before) && IsWordChar(last) && IsWordChar(c)) {
            term.assign({static_cast<char>(before), static_cast<char>(last), static_cast<char>(c)});
            if (!f(term)) return false;
        }
        before = last;
        last = c;
        ++read;
    }
    return true;
}

// A value as the index is given it (IndexedText): the text, and whether it is a blob.
std::string_view IndexedBody(std::string_view document, bool& blob) {
    blob = false;
    if (document.size() < 2 || document[document.size() - 2] != '\0') return document;
    blob = document.back() == 'b';
    return document.substr(0, document.size() - 2);
}

// --- the tokenizer -----------------------------------------------------------------------------

// A document (a value as IndexedText gives it) yields its terms; a query's string is one term as
// it stands, so that a search asks for exactly the terms it names.
int Tokenize(Fts5Tokenizer*, void* context, int flags, const char* text, int size,
             int (*token)(void*, int, const char*, int, int, int)) {
    const std::string_view document(text ? text : "", static_cast<size_t>(text && size > 0 ? size : 0));
    if (flags & FTS5_TOKENIZE_QUERY)
        return document.empty() ? SQLITE_OK : token(context, 0, document.data(), static_cast<int>(document.size()), 0,
                                                    static_cast<int>(document.size()));
    bool blob = false;
    const std::string_view value = IndexedBody(document, blob);
    int rc = SQLITE_OK;
    ForEachTerm(value, [&](const std::string& term) {
        rc = token(context, 0, term.data(), static_cast<int>(term.size()), 0, 0);
        return rc == SQLITE_OK;
    });
    if (rc == SQLITE_OK && blob) rc = token(context, 0, kBlobTerm, 1, 0, 0);
    return rc;
}

int xCreate(void*, const char**, int, Fts5Tokenizer** out) {
    static int instance;
    *out = reinterpret_cast<Fts5Tokenizer*>(&instance);
    return SQLITE_OK;
}
void xDelete(Fts5Tokenizer*) {}

// The MATCH expression asking for every one of `terms`.
std::string AllOf(const std::vector<std::string>& terms) {
    std::string match;
    for (const std::string& t : terms) {
        if (!match.empty()) match += " AND ";
        match += '"';
        for (char ch : t) {
            if (ch == '"') match += '"';
            match += ch;
        }
        match += '"';
    }
    return match;
}

// The distinct terms of a value as the index holds them.
std::vector<std::string> ValueTerms(const char* text, int size) {
    const std::string_view value(text ? text : "", static_cast<size_t>(text && size > 0 ? size : 0));
    std::vector<std::string> terms;
    ForEachTerm(value, [&](const std::string& term) {
        terms.push_back(term);
        return true;
    });
    std::sort(terms.begin(), terms.end());
    terms.erase(std::unique(terms.begin(), terms.end()), terms.end());
    return terms;
}

// --- statements --------------------------------------------------------------------------------

bool ScalarInt(sqlite3* db, const char* sql, std::int64_t& value, bool* isNull = nullptr) {
    Statement st(db, sql);
    if (st.step() != SQLITE_ROW) return false;
    if (isNull) *isNull = st.columnIsNull(0);
    value = sqlite3_column_int64(st.handle(), 0);
    return true;
}

int Exec(sqlite3* db, const std::string& sql, std::string* error = nullptr) { return ExecSql(db, sql, error); }

int DropParts(sqlite3* db, const PartNames& names, std::string* error) {
    for (const char* trigger : names.triggers) {
        const int rc = Exec(db, std::string("DROP TRIGGER IF EXISTS ") + trigger, error);
        if (rc != SQLITE_OK) return rc;
    }
    const std::string text = names.text;
    if (Exec(db, "SAVEPOINT search_drop") != SQLITE_OK) return SQLITE_ERROR;
    if (Exec(db, "DROP TABLE IF EXISTS " + text) == SQLITE_OK) {
        Exec(db, "RELEASE search_drop");
    } else {
        // A damaged full-text table (a part of it missing) cannot drop itself: its parts go one by
        // one and its entry is taken out of the schema, the documented way for a broken virtual table.
        Exec(db, "ROLLBACK TO search_drop");
        Exec(db, "RELEASE search_drop");
        for (const char* shadow : {"_data", "_idx", "_docsize", "_config", "_content"}) {
            const int rc = Exec(db, "DROP TABLE IF EXISTS " + text + shadow, error);
            if (rc != SQLITE_OK) return rc;
        }
        Exec(db, "PRAGMA writable_schema = ON");
        const int rc = Exec(db, "DELETE FROM sqlite_schema WHERE type = 'table' AND name = '" + text + "'", error);
        Exec(db, "PRAGMA writable_schema = OFF");
        if (rc != SQLITE_OK) return rc;
    }
    for (const char* table : {names.queue, names.state}) {
        const int rc = Exec(db, std::string("DROP TABLE IF EXISTS ") + table, error);
        if (rc != SQLITE_OK) return rc;
    }
    if (std::string_view(names.text) == kNames.text)
        return Exec(db, std::string("DROP INDEX IF EXISTS ") + kIndexedItemsIndex, error);
    return SQLITE_OK;
}

// Applies the queued changes of items the index already holds; the others are built later from
// their current values. Only the first queued row of an item carries the value the index holds.
int ApplyQueue(sqlite3* db, std::int64_t built) {
    Statement queued(db, "SELECT item, old FROM search_terms_queue"
                         " WHERE seq IN (SELECT min(seq) FROM search_terms_queue GROUP BY item)");
    Statement remove(db, "INSERT INTO search_terms(search_terms, rowid, value) VALUES ('delete', ?1, " +
                             IndexedText("?2") + ")");
    Statement add(db, "INSERT INTO search_terms(rowid, value) SELECT rowid, " + IndexedText("value") +
                          " FROM item_info WHERE rowid = ? AND " + kIndexedItems);
    if (!queued.ok() || !remove.ok() || !add.ok()) return SQLITE_ERROR;
    int rc;
    while ((rc = queued.step()) == SQLITE_ROW) {
        if (sqlite3_column_type(queued.handle(), 0) != SQLITE_INTEGER) continue;
        const std::int64_t item = sqlite3_column_int64(queued.handle(), 0);
        if (item > built) continue;
        if (!queued.columnIsNull(1)) {
            sqlite3_reset(remove.handle());
            remove.bindInt(1, item);
            sqlite3_bind_value(remove.handle(), 2, sqlite3_column_value(queued.handle(), 1));
            if (remove.step() != SQLITE_DONE) return SQLITE_ERROR;
        }
        sqlite3_reset(add.handle());
        add.bindInt(1, item);
        if (add.step() != SQLITE_DONE) return SQLITE_ERROR;
    }
    if (rc != SQLITE_DONE) return rc;
    return Exec(db, "DELETE FROM search_terms_queue");
}

bool QueueEmpty(sqlite3* db) {
    Statement st(db, "SELECT 1 FROM search_terms_queue LIMIT 1");
    return st.step() != SQLITE_ROW;
}

// built: how far the index is built; false when it is marked damaged or unreadable.
bool BuiltUpTo(sqlite3* db, std::int64_t& built) {
    bool isNull = true;
    return ScalarInt(db, "SELECT value FROM search_terms_state WHERE key = 'built'", built, &isNull) && !isNull;
}

bool SentinelInPlace(sqlite3* db) {
    std::int64_t rowid = 0;
    return ScalarInt(db, "SELECT rowid FROM search_terms_state WHERE key = 'sentinel'", rowid) && rowid == kSentinelRowid;
}

int MarkForRebuild(sqlite3* db) { return Exec(db, "UPDATE search_terms_state SET value = NULL WHERE key = 'built'"); }

// A failure that says nothing about the index: it is looked at again another time.
bool Inconclusive(int rc) {
    switch (rc & 0xFF) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_INTERRUPT:
        case SQLITE_NOMEM:
        case SQLITE_IOERR:
        case SQLITE_FULL:
            return true;
        default:
            return false;
    }
}

void Damaged(SearchIndexHealth& health, SearchIndexFault fault, std::string detail = {}) {
    health.state = SearchIndexState::Damaged;
    health.fault = fault;
    health.detail = std::move(detail);
}

// The index's parts the store holds now, by name, with their SQL; the code of the read.
using SchemaParts = std::vector<std::pair<std::string, std::string>>;
int ReadPartsInSchema(sqlite3* db, SchemaParts& parts) {
    Statement st(db, "SELECT name, sql FROM sqlite_schema WHERE name IN ('search_terms', 'search_terms_queue',"
                     " 'search_terms_state', 'search_terms_queue_insert', 'search_terms_queue_update',"
                     " 'search_terms_queue_delete')");
    if (!st.ok()) return st.prepareCode();
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) parts.emplace_back(st.columnText(0), st.columnText(1));
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}
// The parts of the index named `names` the store holds, with their SQL (the shadow tables left out).
SchemaParts NamedParts(sqlite3* db, const PartNames& names) {
    SchemaParts parts;
    Statement st(db, "SELECT name, sql FROM sqlite_schema WHERE name IN (?, ?, ?, ?, ?, ?)");
    int index = 1;
    for (const char* name : {names.text, names.queue, names.state, names.triggers[0], names.triggers[1], names.triggers[2]})
        st.bindText(index++, name);
    while (st.step() == SQLITE_ROW) parts.emplace_back(st.columnText(0), st.columnText(1));
    return parts;
}
SchemaParts PartsInSchema(sqlite3* db) {
    SchemaParts parts;
    ReadPartsInSchema(db, parts);
    return parts;
}

// The parts and the build mark (the first read of a look: its code is the lock's). Sound here
// means complete, not yet looked into.
int LookAtParts(sqlite3* db, SearchIndexHealth& health) {
    const std::int64_t probed = health.probed;
    health = {};
    health.probed = probed;
    SchemaParts parts;
    if (const int rc = ReadPartsInSchema(db, parts); rc != SQLITE_OK) return rc;
    const size_t named = parts.size();
    bool same = true;
    for (const auto& [name, sql] : parts)
        for (const auto& part : kParts)
            if (name == part[0] && sql != part[1]) same = false;
    if (named == 0) return SQLITE_OK;  // absent
    std::int64_t built = 0;
    if (named != std::size(kParts) || !same)
        Damaged(health, SearchIndexFault::Parts);
    else if (!BuiltUpTo(db, built))
        Damaged(health, SearchIndexFault::Marked);
    else if (!SentinelInPlace(db))
        Damaged(health, SearchIndexFault::Renumbered);
    else
        health.state = built == kComplete ? SearchIndexState::Sound : SearchIndexState::Building;
    return SQLITE_OK;
}

// A statement's failure in a look: damage, or (inconclusive) its code.
int Failed(Statement& st, int rc, SearchIndexHealth& health) {
    if (Inconclusive(rc)) return rc;
    Damaged(health, SearchIndexFault::Unreadable, st.errorText());
    return SQLITE_OK;
}

// Inside a read transaction: one row per indexed item, apart from the items queued since (their
// rows follow when the queue is applied). Each side is counted whole and the queued items taken
// off: a whole table's count(*) walks its pages without reading a row, and the queued items are
// few, where a test against the queue on every row would read each of them.
int CompareCounts(sqlite3* db, SearchIndexHealth& health) {
    constexpr const char* kQueuedItems = "(SELECT item FROM search_terms_queue WHERE item IS NOT NULL)";
    Statement indexed(db, std::string("SELECT (SELECT count(*) FROM search_terms_docsize) -"
                                      " (SELECT count(*) FROM search_terms_docsize WHERE id IN ") +
                              kQueuedItems + ")");
    int rc = indexed.step();
    if (rc != SQLITE_ROW) return Failed(indexed, rc, health);
    Statement all(db, std::string("SELECT (SELECT count(*) FROM item_info WHERE ") + kIndexedItems +
                          ") - (SELECT count(*) FROM item_info WHERE rowid IN " + kQueuedItems + " AND " +
                          kIndexedItems + ")");
    rc = all.step();
    if (rc != SQLITE_ROW) return rc;
    if (sqlite3_column_int64(indexed.handle(), 0) != sqlite3_column_int64(all.handle(), 0))
        Damaged(health, SearchIndexFault::Counts);
    return SQLITE_OK;
}

// Looks items up through the index, each by all of its own pairs, inside a read transaction.
class ItemProbe {
public:
    explicit ItemProbe(sqlite3* db)
        : match_(db, "SELECT 1 FROM search_terms WHERE search_terms MATCH ? AND rowid = ?"),
          queued_(db, "SELECT item FROM search_terms_queue WHERE item IS NOT NULL") {}

    // The queued items (changed since the index was brought up to date) are not looked up.
    int ReadQueue() {
        queue_.clear();
        int rc;
        while ((rc = queued_.step()) == SQLITE_ROW) queue_.push_back(sqlite3_column_int64(queued_.handle(), 0));
        std::sort(queue_.begin(), queue_.end());
        return rc == SQLITE_DONE ? SQLITE_OK : rc;
    }

    bool Queued(std::int64_t item) const { return std::binary_search(queue_.begin(), queue_.end(), item); }

    // Looks up the item of the row (rowid, value) `row` stands on. SQLITE_OK whether found or not
    // (`health` says), or the code of an inconclusive failure.
    int LookUp(Statement& row, SearchIndexHealth& health) {
        const std::int64_t item = sqlite3_column_int64(row.handle(), 0);
        if (Queued(item)) return SQLITE_OK;
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row.handle(), 1));
        const std::vector<std::string> terms = ValueTerms(text, sqlite3_column_bytes(row.handle(), 1));
        if (terms.empty()) return SQLITE_OK;  // nothing to find it by
        ++health.probed;
        for (size_t i = 0; i < terms.size(); i += kProbeTerms) {
            const auto from = terms.begin() + static_cast<long>(i);
            const std::vector<std::string> chunk(from, from + static_cast<long>(std::min(kProbeTerms, terms.size() - i)));
            sqlite3_reset(match_.handle());
            match_.bindText(1, AllOf(chunk));
            match_.bindInt(2, item);
            const int rc = match_.step();
            if (rc == SQLITE_ROW) continue;
            if (rc != SQLITE_DONE) return Failed(match_, rc, health);
            Damaged(health, SearchIndexFault::NotFound);
            health.item = item;
            return SQLITE_OK;
        }
        return SQLITE_OK;
    }

private:
    Statement match_;
    Statement queued_;
    std::vector<std::int64_t> queue_;
};

// The quick look, in one read transaction: parts, counts and a sample of items spread over the
// rowids, from a random start so that each look takes others.
int QuickLook(sqlite3* db, SearchIndexHealth& health, std::chrono::milliseconds budget = kQuickLookTime,
              int fewest = 8) {
    const auto deadline = std::chrono::steady_clock::now() + budget;
    int rc = LookAtParts(db, health);
    if (rc != SQLITE_OK || health.state != SearchIndexState::Sound) return rc;
    if ((rc = CompareCounts(db, health)) != SQLITE_OK || health.state != SearchIndexState::Sound) return rc;
    ItemProbe probe(db);
    if ((rc = probe.ReadQueue()) != SQLITE_OK) return rc;
    std::int64_t lo = 0, hi = 0;
    bool empty = true;
    ScalarInt(db, "SELECT min(rowid) FROM item_info", lo, &empty);
    ScalarInt(db, "SELECT max(rowid) FROM item_info", hi);
    if (empty) return SQLITE_OK;
    const std::uint64_t span = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
    const std::uint64_t step = std::max<std::uint64_t>(1, span / kProbeSample);
    std::mt19937_64 random(std::random_device{}());
    Statement row(db, std::string("SELECT rowid, value FROM item_info WHERE rowid >= ? AND ") + kIndexedItems +
                          " ORDER BY rowid LIMIT 1");
    std::uint64_t at = random() % step;
    // A few items however long the counts took.
    for (int looked = 0; looked < fewest || std::chrono::steady_clock::now() < deadline; ++looked) {
        sqlite3_reset(row.handle());
        row.bindInt(1, static_cast<std::int64_t>(static_cast<std::uint64_t>(lo) + at));
        rc = row.step();
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) return Failed(row, rc, health);
        if ((rc = probe.LookUp(row, health)) != SQLITE_OK || health.state != SearchIndexState::Sound) return rc;
        // On from the item found: a gap in the rowids takes no item twice.
        const std::uint64_t found = static_cast<std::uint64_t>(sqlite3_column_int64(row.handle(), 0)) -
                                    static_cast<std::uint64_t>(lo);
        if (span - found < step) break;
        at = std::max(at + step, found + 1);
    }
    return SQLITE_OK;
}

int InReadTransaction(sqlite3* db, const std::function<int()>& work) {
    const int begun = Exec(db, "BEGIN");
    if (begun != SQLITE_OK) return begun;
    const int rc = work();
    Exec(db, "COMMIT");
    return rc;
}

// Inside a read transaction: the next part of the items, from rowid `next` on, each found in the
// index by every one of its terms. One lookup per term the part's items hold, not per item: the
// index answers with the items of the part holding the term, and every item that holds it must be
// among them.
int ProbePart(sqlite3* db, std::int64_t& next, bool& more, SearchIndexHealth& health) {
    ItemProbe probe(db);
    int rc = probe.ReadQueue();
    if (rc != SQLITE_OK) return rc;
    Statement row(db, std::string("SELECT rowid, value FROM item_info WHERE rowid >= ? AND ") + kIndexedItems +
                          " ORDER BY rowid LIMIT " + std::to_string(kFullLookItems));
    row.bindInt(1, next);
    std::map<std::string, std::vector<std::int64_t>> holders;  // term -> the part's items holding it
    std::int64_t first = next, last = next;
    int read = 0;
    while ((rc = row.step()) == SQLITE_ROW) {
        const std::int64_t item = sqlite3_column_int64(row.handle(), 0);
        last = item;
        ++read;
        if (probe.Queued(item)) continue;
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row.handle(), 1));
        const std::vector<std::string> terms = ValueTerms(text, sqlite3_column_bytes(row.handle(), 1));
        if (!terms.empty()) ++health.probed;
        for (const std::string& term : terms) holders[term].push_back(item);
    }
    if (rc != SQLITE_DONE) return Failed(row, rc, health);
    more = read == kFullLookItems && last != INT64_MAX;
    next = last + 1;
    Statement found(db,
                    "SELECT rowid FROM search_terms WHERE search_terms MATCH ? AND rowid BETWEEN ? AND ? ORDER BY rowid");
    for (const auto& [term, items] : holders) {
        sqlite3_reset(found.handle());
        found.bindText(1, AllOf({term}));
        found.bindInt(2, first);
        found.bindInt(3, last);
        auto wanted = items.begin();
        while (wanted != items.end() && (rc = found.step()) == SQLITE_ROW) {
            const std::int64_t indexed = sqlite3_column_int64(found.handle(), 0);
            if (indexed > *wanted) break;
            if (indexed == *wanted) ++wanted;
        }
        if (wanted == items.end()) continue;
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Failed(found, rc, health);
        Damaged(health, SearchIndexFault::NotFound);
        health.item = *wanted;
        return SQLITE_OK;
    }
    return SQLITE_OK;
}

// The full look: FTS5's own integrity-check, then the counts and every item, a part at a time.
int FullLook(sqlite3* db, SearchIndexHealth& health) {
    int rc = InReadTransaction(db, [&] { return LookAtParts(db, health); });
    if (rc != SQLITE_OK || health.state != SearchIndexState::Sound) return rc;
    {
        // It reads the whole index in one statement; it sees a damaged leaf, not a lost one.
        Statement check(db, "INSERT INTO search_terms(search_terms) VALUES ('integrity-check')");
        rc = check.ok() ? check.step() : check.prepareCode();
        if (rc != SQLITE_DONE) {
            if (Inconclusive(rc)) return rc;
            Damaged(health, SearchIndexFault::Integrity, check.errorText());
            return SQLITE_OK;
        }
    }
    std::int64_t next = INT64_MIN;
    for (bool more = true, counted = false; more;) {
        rc = InReadTransaction(db, [&] {
            // Another connection may have begun a rebuild meanwhile: that is what is found then.
            int rc = LookAtParts(db, health);
            if (rc != SQLITE_OK || health.state != SearchIndexState::Sound) return rc;
            if (!counted && ((rc = CompareCounts(db, health)) != SQLITE_OK || health.state != SearchIndexState::Sound))
                return rc;
            counted = true;
            return ProbePart(db, next, more, health);
        });
        if (rc != SQLITE_OK || health.state != SearchIndexState::Sound) return rc;
    }
    return SQLITE_OK;
}

}  // namespace

const char* SearchIndexPartSql(const std::string& name) {
    for (const auto& part : kParts)
        if (name == part[0]) return part[1];
    return name == kIndexedItemsIndex ? kIndexedItemsIndexSql : nullptr;
}

int RegisterSearchTokenizer(sqlite3* db) {
    fts5_api* api = nullptr;
    {
        Statement st(db, "SELECT fts5(?1)");
        if (!st.ok()) return st.prepareCode();
        sqlite3_bind_pointer(st.handle(), 1, &api, "fts5_api_ptr", nullptr);
        st.step();
    }
    if (!api) return SQLITE_ERROR;
    static fts5_tokenizer tokenizer = {xCreate, xDelete, Tokenize};
    return api->xCreateTokenizer(api, "velumark_terms", nullptr, &tokenizer, nullptr);
}

SearchIndexQuery SearchIndexQueryOf(const std::string& contentPattern) {
    const LikePatternRuns shape = ReadLikePatternRuns(contentPattern);
    // The terms of each run: its trigrams of letters and digits first (the rarest), then its pairs
    // that no trigram holds, a run of one character as itself.
    std::vector<std::string> trigrams, pairs, singles;
    for (const std::vector<std::uint32_t>& run : shape.runs) {
        std::string term;
        if (run.size() == 1) {
            AppendLikeCharToken(term, run[0]);
            singles.push_back(term);
        }
        for (size_t i = 0; i + 1 < run.size(); ++i) {
            const bool inTrigram = (i + 2 < run.size() && IsWordChar(run[i]) && IsWordChar(run[i + 1]) &&
                                    IsWordChar(run[i + 2])) ||
                                   (i >= 1 && IsWordChar(run[i - 1]) && IsWordChar(run[i]) && IsWordChar(run[i + 1]));
            if (i + 2 < run.size() && IsWordChar(run[i]) && IsWordChar(run[i + 1]) && IsWordChar(run[i + 2]))
                trigrams.push_back({static_cast<char>(run[i]), static_cast<char>(run[i + 1]), static_cast<char>(run[i + 2])});
            if (inTrigram) continue;
            term.clear();
            AppendLikePairToken(term, {run[i], run[i + 1]});
            pairs.push_back(term);
        }
    }
    std::vector<std::string> terms;
    for (auto* group : {&trigrams, &pairs, &singles})
        for (std::string& t : *group)
            if (std::find(terms.begin(), terms.end(), t) == terms.end()) terms.push_back(std::move(t));
    SearchIndexQuery query;
    if (terms.empty()) return query;
    // A value holds one term of one, two or three characters (three letters or digits) exactly
    // when it holds those characters one after another: for a pattern of that one run the index
    // is the judge. LIKE may never match a blob (a build option): blobs are then left out.
    const size_t run = shape.runs.front().size();
    query.exact = shape.containsOneRun && terms.size() == 1 && (run <= 2 || trigrams.size() == 1);
    // Detail=none holds no positions, so a phrase of several terms cannot be asked for, and any
    // subset of the terms still finds every match.
    if (terms.size() > kMaxTerms) {
        std::vector<std::string> spread;
        for (size_t i = 0; i < kMaxTerms; ++i) spread.push_back(terms[i * terms.size() / kMaxTerms]);
        terms.swap(spread);
    }
    query.match = AllOf(terms);
    if (query.exact && !SqliteLikeMatchesBlobs()) query.match += std::string(" NOT ") + AllOf({kBlobTerm});
    return query;
}

std::string SearchIndexMatch(const std::string& contentPattern) { return SearchIndexQueryOf(contentPattern).match; }

const char* SearchIndexCandidatesSql() {
    return "SELECT rowid FROM search_terms WHERE search_terms MATCH ? UNION ALL SELECT item FROM search_terms_queue";
}

const char* SearchIndexHitsSql() { return "SELECT rowid FROM search_terms WHERE search_terms MATCH ?"; }

const char* SearchIndexQueuedSql() { return "SELECT item FROM search_terms_queue"; }

bool SearchIndexPresent(sqlite3* db) {
    size_t found = 0;
    for (const auto& [name, sql] : PartsInSchema(db))
        for (const auto& part : kParts)
            if (name == part[0]) {
                if (sql != part[1]) return false;
                ++found;
            }
    return found == std::size(kParts);
}

bool IsSearchIndexPart(const std::string& name) {
    if (name == kIndexedItemsIndex || name == kNames.queue || name == kNames.state) return true;
    for (const char* trigger : kNames.triggers)
        if (name == trigger) return true;
    const std::string text = kNames.text;
    if (name == text) return true;
    for (const char* shadow : {"_data", "_idx", "_docsize", "_config", "_content"})
        if (name == text + shadow) return true;
    return false;
}

bool SearchIndexReady(sqlite3* db) {
    std::int64_t built = 0;
    return SearchIndexPresent(db) && BuiltUpTo(db, built) && built == kComplete && SentinelInPlace(db);
}

void CatchUpSearchIndex(sqlite3* db) {
    if (!db || !SearchIndexPresent(db) || QueueEmpty(db)) return;
    std::int64_t built = 0;
    if (!BuiltUpTo(db, built)) return;  // damaged: the rebuild starts afresh
    if (Exec(db, "SAVEPOINT search_catch_up") != SQLITE_OK) return;
    if (ApplyQueue(db, built) == SQLITE_OK) {
        Exec(db, "RELEASE search_catch_up");
        return;
    }
    // The change itself goes ahead; the index no longer counts until it is rebuilt.
    Exec(db, "ROLLBACK TO search_catch_up");
    Exec(db, "RELEASE search_catch_up");
    MarkForRebuild(db);
}

int DropSearchIndex(sqlite3* db, std::string* error) {
    int rc = Exec(db, "BEGIN IMMEDIATE", error);
    if (rc != SQLITE_OK) return rc;
    rc = DropParts(db, kNames, error);
    if (rc == SQLITE_OK) rc = Exec(db, "COMMIT", error);
    if (rc != SQLITE_OK) Exec(db, "ROLLBACK");
    return rc;
}

namespace {

// ResetSearchIndex inside the caller's write transaction.
int ResetParts(sqlite3* db, std::string* error) {
    // The index of earlier versions goes where this one is built: its triggers would otherwise
    // queue every change for nobody.
    int rc = DropParts(db, kOldNames, error);
    if (rc == SQLITE_OK) rc = DropParts(db, kNames, error);
    for (const auto& part : kParts)
        if (rc == SQLITE_OK) rc = Exec(db, part[1], error);
    if (rc == SQLITE_OK) rc = Exec(db, kIndexedItemsIndexSql, error);
    // No merging of index segments in every save: each merge step rewrites (and journals) pages of
    // the large segments, doubling what a save writes. Segments are still merged once sixteen of
    // one level have gathered.
    if (rc == SQLITE_OK) rc = Exec(db, "INSERT INTO search_terms(search_terms, rank) VALUES ('automerge', 0)", error);
    if (rc == SQLITE_OK)
        rc = Exec(db,
                  "INSERT INTO search_terms_state(rowid, key, value) VALUES (1, 'built', " + std::to_string(INT64_MIN) +
                      "), (" + std::to_string(kSentinelRowid) + ", 'sentinel', 0)",
                  error);
    return rc;
}

// BuildSearchIndexStep inside the caller's write transaction: SQLITE_DONE when complete, SQLITE_OK
// when there is more to do, SQLITE_CORRUPT when the index is not there to be built, or the failing
// code.
int BuildStep(sqlite3* db, long long rows) {
    std::int64_t built = 0;
    if (!SearchIndexPresent(db) || !BuiltUpTo(db, built) || !SentinelInPlace(db)) return SQLITE_CORRUPT;
    if (built == kComplete) return SQLITE_DONE;
    std::int64_t first = 0, last = 0;
    bool noRows = false;
    ScalarInt(db, "SELECT min(rowid) FROM item_info", first, &noRows);
    ScalarInt(db, "SELECT max(rowid) FROM item_info", last);
    if (!noRows && built == INT64_MIN) built = first - 1;
    int rc = ApplyQueue(db, built);
    std::int64_t end = kComplete;
    if (rc == SQLITE_OK && !noRows) {
        // The rowid `rows` rows on; rowids may be sparse.
        Statement next(db, "SELECT rowid FROM item_info WHERE rowid > ? ORDER BY rowid LIMIT 1 OFFSET ?");
        next.bindInt(1, built);
        next.bindInt(2, rows - 1);
        end = next.step() == SQLITE_ROW ? sqlite3_column_int64(next.handle(), 0) : last;
        Statement add(db, "INSERT INTO search_terms(rowid, value) SELECT rowid, " + IndexedText("value") +
                              " FROM item_info WHERE rowid > ? AND rowid <= ? AND " + kIndexedItems);
        add.bindInt(1, built);
        add.bindInt(2, end);
        rc = add.step() == SQLITE_DONE ? SQLITE_OK : SQLITE_ERROR;
        if (end == last) end = kComplete;
    }
    if (rc == SQLITE_OK) {
        Statement done(db, "UPDATE search_terms_state SET value = ? WHERE key = 'built'");
        done.bindInt(1, end);
        rc = done.step() == SQLITE_DONE ? SQLITE_OK : SQLITE_ERROR;
    }
    if (rc != SQLITE_OK) return rc;
    return end == kComplete ? SQLITE_DONE : SQLITE_OK;
}

}  // namespace

int ResetSearchIndex(sqlite3* db, std::string* error) {
    int rc = Exec(db, "BEGIN IMMEDIATE", error);
    if (rc != SQLITE_OK) return rc;
    rc = ResetParts(db, error);
    if (rc == SQLITE_OK) rc = Exec(db, "COMMIT", error);
    if (rc != SQLITE_OK) Exec(db, "ROLLBACK");
    return rc;
}

int BuildSearchIndexStep(sqlite3* db, long long rows) {
    int rc = Exec(db, "BEGIN IMMEDIATE");
    if (rc != SQLITE_OK) return rc;
    rc = BuildStep(db, rows);
    if (rc != SQLITE_OK && rc != SQLITE_DONE) {
        Exec(db, "ROLLBACK");
        return rc;
    }
    if (const int committed = Exec(db, "COMMIT"); committed != SQLITE_OK) {
        Exec(db, "ROLLBACK");
        return committed;
    }
    return rc;
}

int VerifySearchIndex(sqlite3* db, SearchIndexLook look, SearchIndexHealth& health) {
    health = {};
    if (!db) return SQLITE_MISUSE;
    const int rc =
        look == SearchIndexLook::Full
            ? FullLook(db, health)
            : InReadTransaction(db, [&] {
                  // A brief look finds an index that finds nothing any more with one item; a damaged
                  // block is met by the search itself, which then takes the full look.
                  return look == SearchIndexLook::Brief ? QuickLook(db, health, std::chrono::milliseconds(0), 1)
                                                        : QuickLook(db, health);
              });
    if (rc != SQLITE_OK) return rc;
    // Found damaged just now (a part missing, or a mark there already, needs no mark).
    if (health.state == SearchIndexState::Damaged && health.fault != SearchIndexFault::Parts &&
        health.fault != SearchIndexFault::Marked)
        MarkSearchIndexDamaged(db);
    return SQLITE_OK;
}

void MarkSearchIndexDamaged(sqlite3* db) {
    if (Exec(db, "BEGIN IMMEDIATE") != SQLITE_OK) return;
    if (MarkForRebuild(db) == SQLITE_OK && Exec(db, "COMMIT") == SQLITE_OK) return;
    Exec(db, "ROLLBACK");
}

void KeepSearchQueueWritable(sqlite3* db) {
    bool triggers = false, text = false, state = false, queue = false, ourQueue = false;
    for (const auto& [name, sql] : PartsInSchema(db)) {
        triggers = triggers || name.starts_with("search_terms_queue_");
        text = text || name == kNames.text;
        state = state || name == kNames.state;
        if (name == kNames.queue) {
            queue = true;
            ourQueue = sql == kParts[1][1];
        }
    }
    // The triggers of an earlier version's index, left by it: with their queue gone or changed that
    // index is dropped whole (the version that keeps it builds it again).
    bool oldTriggers = false, oldQueueSound = false, oldTablesThere = true;
    for (const auto& [name, sql] : NamedParts(db, kOldNames)) {
        oldTriggers = oldTriggers || name.starts_with("search_queue_");
        if (name == kOldNames.queue) oldQueueSound = sql == kOldQueueSql;
    }
    if (oldTriggers) {
        const SchemaParts old = NamedParts(db, kOldNames);
        for (const char* table : {kOldNames.text, kOldNames.state})
            oldTablesThere = oldTablesThere && std::any_of(old.begin(), old.end(), [&](const auto& p) { return p.first == table; });
    }
    const bool oldBroken = oldTriggers && (!oldQueueSound || !oldTablesThere);
    if (!oldBroken && (!triggers || (text && state && ourQueue))) return;
    // A failure here leaves the change to fail as it would have; the savepoint keeps the rest whole.
    if (Exec(db, "SAVEPOINT search_queue_repair") != SQLITE_OK) return;
    int rc = oldBroken ? DropParts(db, kOldNames, nullptr) : SQLITE_OK;
    if (rc == SQLITE_OK && triggers && !(text && state && ourQueue)) {
        if (!text || !state || queue) {
            // No index left to feed, or a table of the queue's name that is not the queue: the
            // triggers are orphans (and so is the queue of an index that is gone).
            for (const char* trigger : kNames.triggers)
                if (rc == SQLITE_OK) rc = Exec(db, std::string("DROP TRIGGER IF EXISTS ") + trigger);
            if (rc == SQLITE_OK && ourQueue) rc = Exec(db, std::string("DROP TABLE ") + kNames.queue);
        } else {
            rc = Exec(db, kParts[1][1]);
        }
        if (rc == SQLITE_OK && state) rc = MarkForRebuild(db);
    }
    Exec(db, rc == SQLITE_OK ? "RELEASE search_queue_repair" : "ROLLBACK TO search_queue_repair");
    if (rc != SQLITE_OK) Exec(db, "RELEASE search_queue_repair");
}

// Pages of index segments one merge step writes: a short write transaction, so saves in other
// windows hardly wait.
constexpr int kMergePages = 500;

// Merges the segments a build left (each build step writes segments of its own) into one, in short
// steps, so that a term is looked up in one place: the first step starts the merge of every
// segment, the next ones carry it on until a step changes nothing. `stop` ends it between steps;
// what was merged stays.
int MergeSearchIndex(sqlite3* db, const std::atomic<bool>* stop) {
    for (bool first = true;; first = false) {
        if (stop && *stop) return SQLITE_OK;
        int rc = Exec(db, "BEGIN IMMEDIATE");
        if (rc != SQLITE_OK) return rc;
        const sqlite3_int64 before = sqlite3_total_changes64(db);
        Statement merge(db, "INSERT INTO search_terms(search_terms, rank) VALUES ('merge', ?)");
        merge.bindInt(1, first ? -kMergePages : kMergePages);
        rc = merge.step() == SQLITE_DONE ? SQLITE_OK : SQLITE_ERROR;
        const bool merged = sqlite3_total_changes64(db) - before > 1;
        if (rc == SQLITE_OK) rc = Exec(db, "COMMIT");
        if (rc != SQLITE_OK) {
            Exec(db, "ROLLBACK");
            return rc;
        }
        if (!merged && !first) return SQLITE_OK;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int RebuildSearchIndex(sqlite3* db, const std::function<void(double)>& progress, long long* items, std::string* error) {
    int rc = ResetSearchIndex(db, error);
    if (rc != SQLITE_OK) return rc;
    if (progress) progress(0);
    while ((rc = BuildSearchIndexStep(db)) == SQLITE_OK) {
        if (!progress) continue;
        std::int64_t built = 0, first = 0, last = 0;
        Exec(db, "BEGIN");
        const bool known = BuiltUpTo(db, built) && ScalarInt(db, "SELECT min(rowid) FROM item_info", first) &&
                           ScalarInt(db, "SELECT max(rowid) FROM item_info", last);
        Exec(db, "COMMIT");
        if (known && last > first)
            progress(std::clamp(static_cast<double>(built - first) / static_cast<double>(last - first), 0.0, 1.0));
    }
    if (rc != SQLITE_DONE) {
        if (error) *error = sqlite3_errmsg(db);
        return rc;
    }
    // A failed merge leaves a sound index of several segments: searches are only slower.
    MergeSearchIndex(db, nullptr);
    if (progress) progress(1);
    std::int64_t count = 0;
    if (items && ScalarInt(db, "SELECT count(*) FROM search_terms_docsize", count)) *items = count;
    return SQLITE_OK;
}

int RebuildSearchIndexAtOnce(sqlite3* db, const std::function<void(long long, long long)>& progress, long long* items,
                             std::string* error) {
    int rc = Exec(db, "BEGIN IMMEDIATE", error);
    if (rc != SQLITE_OK) return rc;
    std::int64_t total = 0;
    rc = ScalarInt(db, "SELECT count(*) FROM item_info", total) ? ResetParts(db, error) : SQLITE_ERROR;
    constexpr long long kStepRows = 20000;
    long long done = 0;
    if (rc == SQLITE_OK && progress) progress(0, total);
    while (rc == SQLITE_OK) {
        rc = BuildStep(db, kStepRows);
        // Each step but the last takes exactly kStepRows items.
        done = rc == SQLITE_DONE ? total : std::min<long long>(done + kStepRows, total);
        if ((rc == SQLITE_OK || rc == SQLITE_DONE) && progress) progress(done, total);
    }
    if (rc == SQLITE_DONE) rc = Exec(db, "COMMIT", error);
    else if (error && error->empty()) *error = sqlite3_errmsg(db);
    if (rc != SQLITE_OK) {
        Exec(db, "ROLLBACK");
        return rc;
    }
    // A failed merge leaves a sound index of several segments: searches are only slower.
    MergeSearchIndex(db, nullptr);
    std::int64_t count = 0;
    if (items && ScalarInt(db, "SELECT count(*) FROM search_terms_docsize", count)) *items = count;
    return SQLITE_OK;
}

SearchIndexBuilder::~SearchIndexBuilder() { Stop(); }

void SearchIndexBuilder::Start(const std::string& file) {
    if (running_) return;
    if (thread_.joinable()) thread_.join();
    stop_ = false;
    running_ = true;
    thread_ = std::thread(&SearchIndexBuilder::Work, this, file);
}

void SearchIndexBuilder::Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void SearchIndexBuilder::Wait() {
    if (thread_.joinable()) thread_.join();
}

void SearchIndexBuilder::Work(std::string file) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        running_ = false;
        return;
    }
    sqlite3_busy_timeout(db, kStoreBusyTimeoutMs);
    RegisterSearchTokenizer(db);
    bool firstLook = true;
    bool mendTried = false;
    int failures = 0;
    while (!stop_ && failures < 20) {
        std::int64_t built = 0;
        bool rebuild = !SearchIndexPresent(db) || !BuiltUpTo(db, built) || !SentinelInPlace(db);
        if (!rebuild && built == kComplete) {
            // A complete index at the start: the quick look decides whether it can be trusted.
            SearchIndexHealth health;
            if (!firstLook || VerifySearchIndex(db, SearchIndexLook::Quick, health) != SQLITE_OK ||
                health.state != SearchIndexState::Damaged)
                break;
            firstLook = false;
            rebuild = true;
        }
        if (rebuild) {
            const int rc = ResetSearchIndex(db);
            if (rc == SQLITE_OK) continue;
            // Dropping the index read a damaged page of it: it is taken out and the file written anew
            // (once a run; the notes' own damage is left alone there).
            bool mended = false;
            std::string error;
            if ((rc & 0xFF) == SQLITE_CORRUPT && !mendTried) {
                mendTried = true;
                MendSearchIndexFile(file, {}, mended, nullptr, error);
            }
            if (!mended) {
                ++failures;
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
            continue;
        }
        const int rc = BuildSearchIndexStep(db);
        if (rc == SQLITE_DONE) {
            // Built in this run: its segments are merged before the index is checked once more.
            MergeSearchIndex(db, &stop_);
            continue;
        }
        if (rc == SQLITE_OK) {
            // Short pauses let the windows' own changes go first.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if ((rc & 0xFF) == SQLITE_CORRUPT || rc == SQLITE_ERROR) MarkSearchIndexDamaged(db);
        ++failures;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    sqlite3_close_v2(db);
    running_ = false;
}
