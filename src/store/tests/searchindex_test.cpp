// The text index and the search session against the plain search statement: on generated texts
// (Chinese, ASCII of mixed case, "%" and "_", broken UTF-8, blobs and numbers), with changes by a
// plain SQLite connection (no tokenizer, no program functions) in between, the rows found with the
// index, without it (the two-thread scan) and by the plain statement are the same.
#include "searchindex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>

#include "db.h"
#include "likepairs.h"
#include "messages.h"
#include "operations.h"
#include "query.h"
#include "searchquery.h"
#include "searchrun.h"
#include "storebackup.h"
#include "storefixture.h"
#include "storeoptimize.h"

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

const Strings kPieces = {"项目", "预算", "会议", "目预", "budget", "Budget", "BUDGET", "meeting", "%", "_", "100%",
                         "a_b", "\xE9\xA1", "\xC3", "\x80", "\xED\xA0\x80", "\xF0\x9F\x98\x80", " ", "résumé",
                         "RÉSUMÉ", "ＡＢＣ", "\xEF\xBF\xBD", "x", "项", "\xC3\xA9"};

// Content texts as a user types them; the search wraps them in "%...%". The index alone answers
// one character, two, and three ASCII letters or digits.
const Strings kContents = {"项目", "预算会", "目预", "budget", "BUDGET", "bUdGeT me", "%", "_", "100%", "a_b",
                           "项_", "_目", "项%算", "项", "b", "get%ting", "\xE9\xA1", "\x80", "\xC3",
                           "\xED\xA0\x80", "\xEF\xBF\xBD", "résumé", "RÉSUMÉ", "ＡＢＣ", "\xF0\x9F\x98\x80",
                           "x x", "\"项目\"", "NEAR", "a AND b", "项目预算会议项目预算会议budget meeting 项目",
                           "E", "é", "\"", "Bu", "% ", "gET", "100", "SUM", "m\xC3", "a_", "ng%", "UDGETMEE"};

class SearchIndex : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        file = sqlite3_db_filename(g_db, "main");
        ASSERT_EQ(sqlite3_open_v2(file.c_str(), &foreign, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        sqlite3_busy_timeout(foreign, kStoreBusyTimeoutMs);
        // Many small commits: no waiting for the disk in between.
        Foreign("PRAGMA synchronous = OFF");
        exec("PRAGMA synchronous = OFF");
    }
    void TearDown() override {
        sqlite3_close(foreign);
        session.Close();
        StoreFixture::TearDown();
    }

    std::string Text(int pieces) {
        std::string t;
        for (int i = 0; i < pieces; ++i) t += kPieces[rng() % kPieces.size()];
        return t;
    }

    // Note sets, paths and items written by a plain connection in one transaction: text, blob,
    // number and picture values.
    void ForeignItems(int noteSets) {
        Foreign("BEGIN IMMEDIATE");
        for (int n = 0; n < noteSets; ++n) {
            Foreign("INSERT INTO file_note (state, description) VALUES (0, '2010-03-07 09:05:00')");
            const long long id = sqlite3_last_insert_rowid(foreign);
            for (int p = 0; p < 1 + n % 2; ++p) {
                sqlite3_stmt* st = nullptr;
                sqlite3_prepare_v2(foreign, "INSERT INTO file_info VALUES (?, ?, '2010-03-07 09:05:00', 2)", -1, &st,
                                   nullptr);
                sqlite3_bind_int64(st, 1, id);
                const std::string path = "/g/" + std::to_string(nextPath++) + Text(1);
                sqlite3_bind_text(st, 2, path.c_str(), -1, SQLITE_TRANSIENT);
                ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
                sqlite3_finalize(st);
            }
            for (int k = 0; k < 3; ++k) {
                sqlite3_stmt* st = nullptr;
                sqlite3_prepare_v2(foreign, "INSERT INTO item_info VALUES (?, ?, ?, ?, '2020-01-01 00:00:00', '')", -1,
                                   &st, nullptr);
                sqlite3_bind_int64(st, 1, id);
                const std::string name = (k == 0 ? "Status" : k == 1 ? "备注" : "n") + std::to_string(k);
                sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
                const int kind = static_cast<int>(rng() % 10);
                const std::string value = Text(1 + static_cast<int>(rng() % 6));
                sqlite3_bind_text(st, 3, kind == 0 ? "图片" : "文本", -1, SQLITE_STATIC);
                if (kind <= 1)
                    sqlite3_bind_blob(st, 4, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
                else if (kind == 2)
                    sqlite3_bind_int64(st, 4, 100 + n);
                else
                    sqlite3_bind_text(st, 4, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
                ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
                sqlite3_finalize(st);
            }
        }
        Foreign("COMMIT");
    }

    void Foreign(const std::string& sql) {
        std::string error;
        ASSERT_EQ(ExecSql(foreign, sql, &error), SQLITE_OK) << sql << ": " << error;
    }

    // Changes of every kind by the plain connection.
    void ForeignChanges() {
        Foreign("BEGIN IMMEDIATE");
        Foreign("UPDATE item_info SET value = value || '项目Budget' WHERE rowid % 7 = 1");
        Foreign("UPDATE item_info SET value = 'a_b 100%' WHERE rowid % 11 = 2");
        Foreign("UPDATE item_info SET type = '图片' WHERE rowid % 13 = 3");
        Foreign("UPDATE item_info SET type = '文本' WHERE rowid % 17 = 4");
        Foreign("DELETE FROM item_info WHERE rowid % 19 = 5");
        Foreign("UPDATE item_info SET rowid = rowid + 100000 WHERE rowid % 23 = 6");
        Foreign("COMMIT");
        ForeignItems(4);
    }

    static Strings Sorted(Strings rows) {
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    static Strings Joined(const std::vector<std::string>& values) {
        Strings rows;
        for (size_t i = 0; i + 4 <= values.size(); i += 4)
            rows.push_back(values[i] + "|" + values[i + 1] + "|" + values[i + 2] + "|" + values[i + 3]);
        return rows;
    }

    Strings Plain(const SearchStatement& s) {
        QueryRows rows;
        EXPECT_EQ(RunSearchStatement(g_db, s, rows), SQLITE_OK);
        return Sorted(Joined(rows.values));
    }

    Strings Session(const SearchStatement& s, bool useIndex, SearchPlan* plan = nullptr) {
        std::string error;
        EXPECT_TRUE(session.Open(file, error)) << error;
        session.SetUseIndex(useIndex);
        std::vector<std::string> values;
        EXPECT_EQ(session.Run(
                      s, [&](std::vector<std::string>&& batch) { values.insert(values.end(), batch.begin(), batch.end()); },
                      &error, 3),
                  SQLITE_OK)
            << error;
        if (plan) *plan = session.lastPlan();
        return Sorted(Joined(values));
    }

    // The index is not trusted: changes from elsewhere are still found, without it, and the builder
    // makes it whole again.
    void ExpectUntrustedThenRebuilt(SearchIndexBuilder& builder) {
        EXPECT_FALSE(SearchIndexReady(g_db));
        ForeignChanges();
        ExpectSameEverywhere(false);
        builder.Start(file);
        builder.Wait();
        ExpectSameEverywhere(true);
    }

    // Every content text, alone and with item-name words and a picture test, found alike three ways.
    void ExpectSameEverywhere(bool indexReady) {
        ASSERT_EQ(SearchIndexReady(g_db), indexReady);
        for (const std::string& content : kContents) {
            for (int variant = 0; variant < 3; ++variant) {
                SearchFields f;
                f.content = content;
                if (variant == 1) f.names = "Status，备注";
                if (variant == 2) f.picture = PictureChoice::Without;
                const SearchStatement s = BuildSearchStatement(f);
                SCOPED_TRACE(testing::Message() << "content [" << content << "] variant " << variant);
                const Strings expected = Plain(s);
                SearchPlan plan;
                EXPECT_EQ(Session(s, true, &plan), expected);
                const SearchIndexQuery query = SearchIndexQueryOf(s.contentPattern);
                EXPECT_EQ(plan, !indexReady || query.match.empty() ? SearchPlan::Scan
                                : query.exact                      ? SearchPlan::IndexOnly
                                                                   : SearchPlan::Index);
                EXPECT_EQ(Session(s, false), expected);
                found += expected.size();
            }
        }
    }

    void BuildIndex(long long rowsPerStep) {
        int rc;
        int steps = 0;
        while ((rc = BuildSearchIndexStep(g_db, rowsPerStep)) == SQLITE_OK)
            if (++steps <= 4) ForeignChanges();
        ASSERT_EQ(rc, SQLITE_DONE);
    }

    std::mt19937 rng{20240601};
    int nextPath = 0;
    std::string file;
    sqlite3* foreign = nullptr;
    SearchSession session;
    size_t found = 0;
};

TEST_F(SearchIndex, indexedSearchFindsWhatThePlainStatementFinds) {
    ForeignItems(60);
    ExpectSameEverywhere(false);

    // Built a few rows at a time with foreign changes between the steps.
    ASSERT_EQ(ResetSearchIndex(g_db), SQLITE_OK);
    BuildIndex(25);
    ExpectSameEverywhere(true);

    // Foreign changes after the build are queued and searched before anyone catches up.
    ForeignChanges();
    ASSERT_NE(scalar("SELECT count(*) FROM search_terms_queue"), "0");
    ExpectSameEverywhere(true);

    // A store operation brings the index up to date in its own transaction.
    ItemContent item{"备注", "文本", "新的项目 BUDGET", false, nullptr, 0, ""};
    ASSERT_TRUE(AddItem(TestStore(), scalar("SELECT pathname FROM file_info LIMIT 1"), item, "2021-01-01 00:00:00").done());
    EXPECT_EQ(scalar("SELECT count(*) FROM search_terms_queue"), "0");
    ExpectSameEverywhere(true);
    EXPECT_EQ(scalar("SELECT count(*) FROM search_terms_docsize"),
              scalar("SELECT count(*) FROM item_info WHERE type IS NOT '图片' AND value IS NOT NULL"));
    EXPECT_GT(found, 100u);
}

TEST_F(SearchIndex, aRenumberingVacuumOrAMissingPartMakesTheIndexUntrustedUntilRebuilt) {
    ForeignItems(20);
    ASSERT_EQ(ResetSearchIndex(g_db), SQLITE_OK);
    BuildIndex(1000);
    Foreign("DELETE FROM item_info WHERE rowid % 3 = 0");
    ASSERT_TRUE(AddItem(TestStore(), scalar("SELECT pathname FROM file_info LIMIT 1"), {"x", "文本", "y", false, nullptr, 0, ""}, "2021-01-01 00:00:00").done());
    ASSERT_TRUE(SearchIndexReady(g_db));

    Foreign("VACUUM");  // rowids of item_info are renumbered
    EXPECT_FALSE(SearchIndexReady(g_db));
    ExpectSameEverywhere(false);
    SearchIndexBuilder builder;
    builder.Start(file);
    builder.Wait();
    ExpectSameEverywhere(true);

    // (The queue goes only with its triggers: they write into it.)
    for (const char* drop :
         {"DROP TRIGGER search_terms_queue_update",
          "DROP TRIGGER search_terms_queue_insert; DROP TRIGGER search_terms_queue_update; DROP TRIGGER search_terms_queue_delete;"
          " DROP TABLE search_terms_queue",
          "DROP TABLE search_terms_state"}) {
        SCOPED_TRACE(drop);
        Foreign(drop);
        ExpectUntrustedThenRebuilt(builder);
    }
}

// A store made with 4 KB pages, converted: every row of every table is kept in its order (what is
// read in rowid order stays in that order), the text index is rebuilt for the items' new rowids,
// and every search finds what the plain statement found before the conversion.
TEST_F(SearchIndex, anOptimizedStoreKeepsEveryRowAndSearchesAsThePlainStatement) {
    exec("PRAGMA page_size = 4096");
    exec("VACUUM");
    ASSERT_EQ(scalar("PRAGMA page_size"), "4096");
    ForeignItems(60);
    // Note sets and log lines the program's own way, and gaps in the item rowids.
    for (int n = 0; n < 5; ++n)
        ASSERT_TRUE(AddItem(TestStore(), "/own/" + std::to_string(n), TextItem("备注", Text(3)), "2021-01-01 00:00:00")
                        .done());
    Foreign("DELETE FROM item_info WHERE rowid % 5 = 0");
    ASSERT_EQ(ResetSearchIndex(g_db), SQLITE_OK);
    BuildIndex(40);
    ForeignChanges();  // queued, not yet in the index

    const auto everything = [&] {
        Strings all;
        for (const char* sql : {"SELECT * FROM file_note ORDER BY rowid", "SELECT * FROM file_info ORDER BY rowid",
                                "SELECT id, name, type, typeof(value), hex(value), description, src FROM item_info"
                                " ORDER BY rowid",
                                "SELECT * FROM file_log ORDER BY rowid", "SELECT * FROM item_template ORDER BY rowid",
                                "SELECT * FROM sqlite_sequence", "SELECT * FROM velumark_changes ORDER BY rowid"})
            for (std::string& row : rows(sql)) all.push_back(sql + (" " + row));
        return all;
    };
    const Strings before = everything();
    std::vector<Strings> found;
    for (const std::string& content : kContents) {
        SearchFields f;
        f.content = content;
        found.push_back(Plain(BuildSearchStatement(f)));
    }

    std::vector<OptimizeProgress> steps;
    OptimizeOptions options;
    options.backupFolder = folder->file("backup");
    options.timeText = "2024-05-06 07:08:09";
    const OptimizeResult result = OptimizeStore(TestStore(), options, [&](const OptimizeProgress& p) {
        steps.push_back(p);
        return true;
    });
    ASSERT_EQ(result.outcome, OptimizeOutcome::Done) << PlainText(result.message);
    EXPECT_EQ(PlainText(result.message).rfind("已优化：数据页 4 KB → 16 KB", 0), 0u) << PlainText(result.message);
    EXPECT_EQ(StorePageSize(file), 16384);
    EXPECT_EQ(everything(), before);
    ExpectSameEverywhere(true);
    for (size_t i = 0; i < kContents.size(); ++i) {
        SearchFields f;
        f.content = kContents[i];
        EXPECT_EQ(Plain(BuildSearchStatement(f)), found[i]) << kContents[i];
    }
    EXPECT_EQ(std::to_string(result.items),
              scalar("SELECT count(*) FROM item_info WHERE type IS NOT '图片' AND value IS NOT NULL"));
    // The steps in order; the rebuild counts up to every item.
    ASSERT_GE(steps.size(), 5u);
    EXPECT_EQ(steps[0].step, OptimizeStep::Space);
    EXPECT_EQ(steps[1].step, OptimizeStep::Backup);
    EXPECT_EQ(steps[2].step, OptimizeStep::Vacuum);
    EXPECT_EQ(steps[3].step, OptimizeStep::Index);
    EXPECT_EQ(steps[3].done, 0);
    EXPECT_EQ(steps.back().step, OptimizeStep::Index);
    EXPECT_EQ(steps.back().done, steps.back().total);
    EXPECT_EQ(std::to_string(steps.back().total), scalar("SELECT count(*) FROM item_info"));

    // The backup is the store as it was.
    ASSERT_EQ(result.backup, FileInFolder(folder->file("backup"), "2024-05-06 07-08-09.bk"));
    EXPECT_EQ(StorePageSize(result.backup), 4096);
    sqlite3* backup = nullptr;
    ASSERT_EQ(sqlite3_open_v2(result.backup.c_str(), &backup, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    QueryRows items;
    CollectRows(backup, "SELECT count(*) FROM item_info", {}, items);
    sqlite3_close(backup);
    EXPECT_EQ(items.values, Strings{scalar("SELECT count(*) FROM item_info")});

    // Once more: nothing to do, and no second backup.
    const OptimizeResult again = OptimizeStore(TestStore(), options);
    EXPECT_EQ(again.outcome, OptimizeOutcome::NothingToDo);
    EXPECT_EQ(PlainText(again.message), "数据文件的页已是 16 KB，不需要优化");
    EXPECT_EQ(again.backup, "");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder->file("backup")), fs::directory_iterator()), 1);
}

TEST_F(SearchIndex, aDamagedIndexIsRebuiltNeverTrusted) {
    ForeignItems(20);
    SearchIndexBuilder builder;
    builder.Start(file);
    builder.Wait();
    ASSERT_TRUE(SearchIndexReady(g_db));
    // Rows of the index lost: the first check of the store in this process finds it out.
    Foreign("DELETE FROM search_terms_docsize WHERE id % 2 = 0");
    Foreign("DELETE FROM search_terms_data WHERE id > 10");
    builder.Start(file);
    builder.Wait();
    ASSERT_TRUE(SearchIndexReady(g_db));
    ExpectSameEverywhere(true);

    // A damaged build mark: not trusted, changes still go ahead, and the builder starts afresh.
    Foreign("UPDATE search_terms_state SET value = 'x' WHERE key = 'built'");
    ASSERT_TRUE(AddItem(TestStore(), scalar("SELECT pathname FROM file_info LIMIT 1"), {"新", "文本", "项目", false, nullptr, 0, ""},
                        "2021-01-01 00:00:00")
                    .done());
    EXPECT_FALSE(SearchIndexReady(g_db));
    ExpectSameEverywhere(false);
    builder.Start(file);
    builder.Wait();
    ExpectSameEverywhere(true);
}

// Damage that SQLite's quick_check cannot see (the index's own tables stay well-formed b-trees):
// the builder's first look at a complete index finds it, the index is rebuilt, and the searches
// through it find the plain statement's rows again.
TEST_F(SearchIndex, theBuildersStartFindsAnIndexThatSilentlyLostItems) {
    const struct {
        const char* what;
        const char* sql;
        SearchIndexFault full;  // what the full look names
    } faults[] = {
        // Every term's leaf is looked up through search_terms_idx: nothing is found any more, and
        // FTS5's integrity-check does not see it.
        {"emptied search_terms_idx", "DELETE FROM search_terms_idx", SearchIndexFault::NotFound},
        // One leaf of terms read as zeros.
        {"zeroed block",
         "UPDATE search_terms_data SET block = zeroblob(length(block))"
         " WHERE id = (SELECT id FROM search_terms_data WHERE id > 10 ORDER BY id LIMIT 1)",
         SearchIndexFault::Integrity},
        // Rows lost while a foreign change waits in the queue: only the counts show it.
        {"lost rows with a change queued",
         "DELETE FROM search_terms_docsize WHERE id % 2 = 0; UPDATE item_info SET value = value || '项目' WHERE rowid = 5",
         SearchIndexFault::Counts},
    };
    ForeignItems(150);
    SearchIndexBuilder builder;
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.what);
        ASSERT_EQ(ResetSearchIndex(g_db), SQLITE_OK);
        builder.Start(file);
        builder.Wait();
        ASSERT_TRUE(SearchIndexReady(g_db));
        ASSERT_GT(std::stoi(scalar("SELECT count(*) FROM search_terms_data WHERE id > 10")), 1);
        Foreign(fault.sql);
        ASSERT_EQ(scalar("PRAGMA quick_check"), "ok");
        builder.Start(file);
        builder.Wait();
        ExpectSameEverywhere(true);
        EXPECT_EQ(scalar("SELECT count(*) FROM search_terms_docsize"),
                  scalar("SELECT count(*) FROM item_info WHERE type IS NOT '图片' AND value IS NOT NULL"));

        // The full look (the store check's) finds it as well, and marks it: searches read every
        // item until it has been rebuilt.
        SearchIndexHealth health;
        ASSERT_EQ(VerifySearchIndex(g_db, SearchIndexLook::Full, health), SQLITE_OK);
        EXPECT_EQ(health.state, SearchIndexState::Sound);
        EXPECT_GT(health.probed, 300);
        Foreign(fault.sql);
        ASSERT_EQ(VerifySearchIndex(g_db, SearchIndexLook::Full, health), SQLITE_OK);
        EXPECT_EQ(health.state, SearchIndexState::Damaged);
        EXPECT_EQ(health.fault, fault.full);
        ExpectSameEverywhere(false);
    }
}

// The quick look counts the indexed items from an index of their own (not every page of the items);
// a store without that index counts them the slow way and is just as sound, and a rebuild makes it again.
TEST_F(SearchIndex, theQuickLookCountsTheItemsFromAnIndexOfTheirOwn) {
    ForeignItems(150);
    SearchIndexBuilder builder;
    ASSERT_EQ(ResetSearchIndex(g_db), SQLITE_OK);
    builder.Start(file);
    builder.Wait();
    ASSERT_TRUE(SearchIndexReady(g_db));
    const char* present = "SELECT count(*) FROM sqlite_schema WHERE name = 'search_terms_items'";
    EXPECT_EQ(scalar(present), "1");
    Foreign("DROP INDEX search_terms_items");
    SearchIndexHealth health;
    ASSERT_EQ(VerifySearchIndex(g_db, SearchIndexLook::Quick, health), SQLITE_OK);
    EXPECT_EQ(health.state, SearchIndexState::Sound);
    ASSERT_EQ(ResetSearchIndex(g_db), SQLITE_OK);
    EXPECT_EQ(scalar(present), "1");
}

// A search that meets a corrupt page of the index still finds every row (it reads every item),
// and the index is then looked at in full and marked for a rebuild: no later search, of this
// process or another, trusts it before that.
TEST_F(SearchIndex, aSearchThatMeetsACorruptIndexHasItMarkedForARebuild) {
    ForeignItems(60);
    SearchIndexBuilder builder;
    builder.Start(file);
    builder.Wait();
    Foreign("UPDATE search_terms_data SET block = substr(block, 1, 40) WHERE id > 10");
    SearchFields f;
    f.content = "项目";
    const SearchStatement s = BuildSearchStatement(f);
    SearchPlan plan;
    EXPECT_EQ(Session(s, true, &plan), Plain(s));
    EXPECT_EQ(plan, SearchPlan::Scan);
    EXPECT_FALSE(SearchIndexReady(g_db));
    SearchIndexHealth health;
    ASSERT_EQ(VerifySearchIndex(g_db, SearchIndexLook::Quick, health), SQLITE_OK);
    EXPECT_EQ(health.fault, SearchIndexFault::Marked);
    ExpectSameEverywhere(false);
    builder.Start(file);
    builder.Wait();
    ExpectSameEverywhere(true);
}

// A clean-up script that drops the queue leaves the triggers that write into it: the store's
// operations still change items (and so make plain SQL work again), and the index, which missed
// those changes, is rebuilt before it is trusted.
TEST_F(SearchIndex, changesGoOnWhenTheQueueWasDropped) {
    ForeignItems(20);
    SearchIndexBuilder builder;
    for (const char* drop : {"DROP TABLE search_terms_queue", "DROP TABLE search_terms_queue; CREATE TABLE search_terms_queue(x)"}) {
        SCOPED_TRACE(drop);
        builder.Start(file);
        builder.Wait();
        ASSERT_TRUE(SearchIndexReady(g_db));
        Foreign(drop);
        const std::string path = scalar("SELECT pathname FROM file_info LIMIT 1");
        const SaveItemResult added = AddItem(TestStore(), path, TextItem("清理之后", "项目 budget"), "2021-01-01 00:00:00");
        EXPECT_TRUE(added.done()) << added.error;
        EXPECT_TRUE(DeleteItem(TestStore(), path, added.noteId, "清理之后").done());
        // The connection that dropped the queue writes again once it has read the schema anew (a
        // trigger's missing table does not make SQLite read it by itself).
        Foreign("SELECT count(*) FROM sqlite_schema");
        ExpectUntrustedThenRebuilt(builder);
    }
}

// The index of an earlier version (character pairs only, under the names it still knows) as that
// version left it: its full-text table names a tokenizer this program does not register.
void MakeEarlierIndex(const std::function<void(const std::string&)>& exec) {
    exec("CREATE VIRTUAL TABLE search_text USING fts5(value, content='', detail=none)");
    exec("PRAGMA writable_schema = ON");
    exec("UPDATE sqlite_schema SET sql = 'CREATE VIRTUAL TABLE search_text USING fts5(value, content='''',"
         " detail=none, tokenize=''velumark_pairs'')' WHERE name = 'search_text'");
    exec("PRAGMA writable_schema = OFF");
    exec("CREATE TABLE search_queue(seq INTEGER PRIMARY KEY, item INTEGER, old)");
    exec("CREATE TABLE search_state(key TEXT, value INTEGER)");
    exec("INSERT INTO search_state(rowid, key, value) VALUES (1, 'built', 9223372036854775807), (1000, 'sentinel', 0)");
    exec("CREATE TRIGGER search_queue_insert AFTER INSERT ON item_info BEGIN"
         " INSERT INTO search_queue(item, old) VALUES (new.rowid, NULL); END");
    exec("CREATE TRIGGER search_queue_update AFTER UPDATE ON item_info BEGIN"
         " INSERT INTO search_queue(item, old) VALUES (old.rowid, CASE WHEN old.type IS NOT '图片' THEN old.value END);"
         " INSERT INTO search_queue(item, old) SELECT new.rowid, NULL WHERE new.rowid IS NOT old.rowid; END");
    exec("CREATE TRIGGER search_queue_delete AFTER DELETE ON item_info BEGIN"
         " INSERT INTO search_queue(item, old) VALUES (old.rowid, CASE WHEN old.type IS NOT '图片' THEN old.value END);"
         " END");
}

// A store with an earlier version's index keeps working: saves go on (also once a clean-up script
// dropped that index's queue), and the builder drops it and builds this one.
TEST_F(SearchIndex, anEarlierVersionsIndexIsReplaced) {
    ForeignItems(30);
    const std::string earlierParts =
        "SELECT count(*) FROM sqlite_schema WHERE name IN ('search_text', 'search_queue', 'search_state')"
        " OR name LIKE 'search\\_text\\_%' ESCAPE '\\' OR name LIKE 'search\\_queue\\_%' ESCAPE '\\'";
    SearchIndexBuilder builder;
    for (const bool queueDropped : {false, true}) {
        SCOPED_TRACE(queueDropped ? "its queue dropped" : "as it was left");
        MakeEarlierIndex([&](const std::string& sql) { Foreign(sql); });
        if (queueDropped) Foreign("DROP TABLE search_queue");
        const std::string path = scalar("SELECT pathname FROM file_info LIMIT 1");
        const SaveItemResult added = AddItem(TestStore(), path, TextItem("早前", "项目 budget"), "2021-01-01 00:00:00");
        EXPECT_TRUE(added.done()) << added.error;
        EXPECT_TRUE(DeleteItem(TestStore(), path, added.noteId, "早前").done());
        // (A connection reads a schema changed elsewhere anew only when it reads the schema.)
        Foreign("SELECT count(*) FROM sqlite_schema");
        Foreign("UPDATE item_info SET value = value || 'x' WHERE rowid % 5 = 0");
        builder.Start(file);
        builder.Wait();
        EXPECT_EQ(scalar(earlierParts), "0");
        ExpectSameEverywhere(true);
    }
}

// A store large enough for every way a session searches: the first rows from small parts, a
// pattern so common that every item is read, a rarer one through the index, note sets found by
// thousands (joined in two passes on both connections) and by a few (looked up). Its paths hold
// what DISTINCT and the tests must sort out: a path recorded twice in one note set, NULL paths,
// note sets without a time or without a file_note row.
TEST_F(SearchIndex, everyWayOfALargeStoreFindsThePlainStatementsRows) {
    constexpr int kNoteSets = 4000, kItemsPerSet = 50;
    Foreign("BEGIN IMMEDIATE");
    for (int n = 1; n <= kNoteSets; ++n) {
        const std::string id = std::to_string(n);
        if (n % 97 != 0)
            Foreign("INSERT INTO file_note (id, state, description) VALUES (" + id + ", 0, " +
                    (n % 89 == 0 ? std::string("NULL") : "'20" + std::to_string(10 + n % 5) + "-03-07 09:05:00'") + ")");
        Foreign("INSERT INTO file_info VALUES (" + id + ", '/big/" + id + (n % 3 ? "/合同.txt" : "/plan.txt") +
                "', '2010-03-07 09:05:00', 0)");
        if (n % 7 == 0) Foreign("INSERT INTO file_info VALUES (" + id + ", '/big/" + id + "/合同.txt', '2010-03-07 09:05:00', 0)");
        if (n % 11 == 0) Foreign("INSERT INTO file_info VALUES (" + id + ", NULL, '2010-03-07 09:05:00', 1)");
    }
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(foreign, "INSERT INTO item_info VALUES (?1, ?2, ?4, ?3, '2020-01-01 00:00:00', '')", -1,
                                 &st, nullptr),
              SQLITE_OK);
    for (int k = 0; k < kNoteSets * kItemsPerSet; ++k) {
        const int n = 1 + k / kItemsPerSet;
        // Nearly every item is "common"; one item in 5,000 is "rare", in note sets across the store.
        const std::string value = std::string(k % 5000 == 17 ? "罕见的词 " : "") + (k % 10 ? "常见内容 Budget" : "其他");
        sqlite3_bind_int64(st, 1, n);
        sqlite3_bind_text(st, 2, k % 2 ? "备注" : n % 13 ? "Status" : "作者", -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 3, value.c_str(), -1, SQLITE_TRANSIENT);
        // Pictures in one note set in four.
        const bool picture = k % kItemsPerSet == 3 && n % 4 == 0;
        sqlite3_bind_text(st, 4, picture ? "图片" : "文本", -1, SQLITE_STATIC);
        ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    Foreign("COMMIT");
    ASSERT_EQ(ResetSearchIndex(g_db), SQLITE_OK);
    while (BuildSearchIndexStep(g_db, 50000) == SQLITE_OK) {
    }
    ASSERT_TRUE(SearchIndexReady(g_db));

    struct Case {
        const char* content;
        const char* path;
        const char* year;
        const char* names;
        PictureChoice picture;
        SearchPlan plan;
    } cases[] = {
        {"常见内容", "", "", "", PictureChoice::Any, SearchPlan::Scan},  // nine items in ten: read in full
        {"budget", "合同", "", "", PictureChoice::Any, SearchPlan::Scan},
        {"罕见的词", "", "", "", PictureChoice::Any, SearchPlan::Index},  // forty note sets: looked up
        {"其%他", "", "", "", PictureChoice::Any, SearchPlan::Index},  // thousands through the index
        {"其%他", "合同", "2012", "Status", PictureChoice::With, SearchPlan::Index},
        // The index as the judge: few items looked up, many read from the (id, name) index.
        {"罕见", "", "", "", PictureChoice::Any, SearchPlan::IndexOnly},
        {"其他", "", "", "", PictureChoice::Any, SearchPlan::IndexOnly},
        {"其他", "合同", "2012", "Status", PictureChoice::With, SearchPlan::IndexOnly},
        {"其他", "%", "", "", PictureChoice::Without, SearchPlan::IndexOnly},
        // No content: the (id, name) index by ranges of note ids.
        {"", "", "", "作者", PictureChoice::Any, SearchPlan::Scan},
        {"", "plan", "", "", PictureChoice::Any, SearchPlan::Scan},
        {"", "", "2013", "", PictureChoice::Any, SearchPlan::Scan},
        {"", "", "", "", PictureChoice::With, SearchPlan::Scan},
        {"", "", "", "", PictureChoice::Without, SearchPlan::Scan},
    };
    for (const Case& c : cases) {
        SearchFields f;
        f.content = c.content;
        f.path = c.path;
        f.year = c.year;
        f.names = c.names;
        f.picture = c.picture;
        const SearchStatement s = BuildSearchStatement(f);
        SCOPED_TRACE(testing::Message() << c.content << " " << c.path << " " << c.year << " " << c.names);
        const Strings expected = Plain(s);
        EXPECT_FALSE(expected.empty());
        SearchPlan plan;
        EXPECT_EQ(Session(s, true, &plan), expected);
        EXPECT_EQ(plan, c.plan);
        EXPECT_EQ(Session(s, false), expected);
    }
}

// A stop asked for before its search began (the page stops a search whose thread has not yet
// started it) still stops it; a search asked for afterwards runs.
TEST_F(SearchIndex, aStopBeforeTheSearchBeganStopsIt) {
    ForeignItems(20);
    SearchFields f;
    f.content = "项目";
    const SearchStatement s = BuildSearchStatement(f);
    std::string error;
    ASSERT_TRUE(session.Open(file, error)) << error;
    size_t rows = 0;
    const auto count = [&](std::vector<std::string>&& batch) { rows += batch.size(); };
    const unsigned ticket = session.stopTicket();
    session.Stop();
    EXPECT_EQ(session.Run(s, count, &error, 200, ticket), SQLITE_INTERRUPT);
    EXPECT_EQ(rows, 0u);
    EXPECT_EQ(session.Run(s, count, &error, 200, session.stopTicket()), SQLITE_OK) << error;
    EXPECT_EQ(rows / 4, Plain(s).size());
}

// A pattern is narrowed by the terms of its literal runs; the index alone answers a pattern that
// is one run of one or two characters, or of three ASCII letters or digits, between "%" signs.
TEST_F(SearchIndex, patternsAreNarrowedByTheirTermsAndOneTermIsTheJudge) {
    struct Case {
        std::string pattern;
        bool narrows;
        bool exact;
    } cases[] = {
        {"%项%", true, true},       {"%ab%", true, true},         {"%项目%", true, true},
        {"%aB1%", true, true},      {"%%Ab%%", true, true},       {"%\xC3\xA9x%", true, true},
        {"%_%", false, false},      {"%%%", false, false},        {"%a_b%", true, false},
        {"%a%b%", true, false},     {"%abcd%", true, false},      {"%项目预%", true, false},
        {"%a-c%", true, false},     {"%a_bc%", true, false},      {"ab%", true, false},
        {"%ab", true, false},       {std::string("%ab\0%", 5), true, false},
    };
    for (const Case& c : cases) {
        const SearchIndexQuery query = SearchIndexQueryOf(c.pattern);
        EXPECT_EQ(!query.match.empty(), c.narrows) << c.pattern;
        EXPECT_EQ(query.exact, c.exact) << c.pattern;
    }
}

TEST_F(SearchIndex, mmapCoversTheWholeStore) {
    EXPECT_GE(MmapSizeFor(1'100'000'000), 1'100'000'000);
    EXPECT_GT(MmapSizeFor(0), 0);
    ApplyMmapSize(g_db);
    EXPECT_GE(std::stoll(scalar("PRAGMA mmap_size")), std::stoll(scalar("PRAGMA page_count")) *
                                                          std::stoll(scalar("PRAGMA page_size")));
}

// The tokenizer through SQLite: a value (given as the index gives it: its text, a zero byte, "t"
// or "b" for a blob) yields each character, each two adjacent characters (the pairs' tokens) and
// each three adjacent ASCII letters or digits, read as LIKE reads the text; a blob also yields its
// mark.
TEST(SearchTokenizer, indexesEveryCharacterPairAndWordTrigram) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    ASSERT_EQ(RegisterSearchTokenizer(db), SQLITE_OK);
    ASSERT_EQ(ExecSql(db, "CREATE VIRTUAL TABLE t USING fts5(value, tokenize='velumark_terms');"
                          " CREATE VIRTUAL TABLE v USING fts5vocab(t, 'instance')"),
              SQLITE_OK);
    const std::string xiang = "\xF9\xB0\x02", mu = "\xEE\xED\x01";  // 项 and 目 as tokens
    const std::pair<std::string, Strings> cases[] = {
        {std::string("Ab1\0t", 5), {"a", "b", "ab", "1", "b1", "ab1"}},
        {std::string("项目\0t", 8), {xiang, mu, xiang + mu}},
        {std::string("a-Bc\0t", 6), {"a", "-", "a-", "b", "-b", "c", "bc"}},
        {std::string("x\0yz\0t", 6), {"x"}},
        {std::string("ab\0b", 4), {"a", "b", "ab", "\x80"}},
        {std::string("\0t", 2), {}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        Statement add(db, "INSERT INTO t(rowid, value) VALUES (?, ?)");
        add.bindInt(1, static_cast<std::int64_t>(i));
        add.bindText(2, cases[i].first);
        ASSERT_EQ(add.step(), SQLITE_DONE);
        Statement terms(db, "SELECT term FROM v WHERE doc = ? ORDER BY offset");
        terms.bindInt(1, static_cast<std::int64_t>(i));
        Strings indexed;
        while (terms.step() == SQLITE_ROW)
            indexed.emplace_back(static_cast<const char*>(sqlite3_column_blob(terms.handle(), 0)),
                                 static_cast<size_t>(sqlite3_column_bytes(terms.handle(), 0)));
        EXPECT_EQ(indexed, cases[i].second) << i;
    }
    sqlite3_close(db);
}

}  // namespace
