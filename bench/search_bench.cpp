// Searching the reference store. Each content search runs several ways in the same run: the plain
// statement, the two-thread scan without the index, as the program runs it (the text index, the
// store read through SQLite's page cache), the same right after another connection committed, and
// both again with the store memory-mapped; each beside `grep -c -F` (and `rg -c -F`) of its literal
// over a dump of the same item text read through a pipe (as a user runs it: grep whose output is /dev/null stops
// at the first match). The search page itself is timed from 查询 to its first 200 rows in the
// list and to the end. The index's build time, its size and what it adds to a save are measured
// on the same store, and for each content search how many items the index names per item that
// matches (candidates_per_match; 1 where the index is the judge).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QTableView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <map>
#include <string>

#include "benchstore.h"
#include "db.h"
#include "sqlitestore.h"
#include "likematch.h"
#include "operations.h"
#include "paths.h"
#include "query.h"
#include "searchindex.h"
#include "searchpage.h"
#include "searchquery.h"
#include "searchresults.h"
#include "searchrun.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

std::string StoreFile() { return std::getenv("VELUMARK_BENCH_DB"); }


// How many picture values a statement hands to LIKE: a LIKE that counts the blobs and the values
// of picture size (20 KB and more) it is given, on a connection of its own.
long long PictureValuesRead(const SearchStatement& statement) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(StoreFile().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return -1;
    static long long count;
    count = 0;
    sqlite3_create_function(
        db, "like", 2, SQLITE_UTF8, nullptr,
        [](sqlite3_context* context, int, sqlite3_value** argv) {
            for (int i = 0; i < 2; ++i)
                if (sqlite3_value_type(argv[i]) == SQLITE_BLOB || sqlite3_value_bytes(argv[i]) >= 20 * 1024) ++count;
            const unsigned char* pattern = sqlite3_value_text(argv[0]);
            const unsigned char* text = sqlite3_value_text(argv[1]);
            if (pattern && text) sqlite3_result_int(context, LikeMatch(pattern, text));
        },
        nullptr, nullptr);
    QueryRows rows{QUERY_ALL_COLUMNS, {}, 0};
    RunSearchStatement(db, statement, rows);
    sqlite3_close(db);
    return count;
}

// Seconds the last full build of the index took (0 when it was already built).
double g_buildSeconds = 0;

// The reference store with a complete text index, built here when missing.
bool EnsureIndex() {
    if (!OpenBenchStore()) return false;
    if (SearchIndexReady(g_db)) return true;
    const auto start = Clock::now();
    SearchIndexBuilder builder;
    builder.Start(StoreFile());
    builder.Wait();
    g_buildSeconds = Seconds(start);
    return SearchIndexReady(g_db);
}

enum class Way { Statement, Scan, Index, AfterSave, Mapped, MappedAfterSave };

// Items the index names for a content pattern (its hits, with the queued items) per item the
// pattern matches; 0 when the index does not narrow it.
double CandidatesPerMatch(const SearchStatement& statement) {
    const std::string match = SearchIndexMatch(statement.contentPattern);
    if (match.empty()) return 0;
    Statement named(g_db, std::string("SELECT count(*) FROM (") + SearchIndexCandidatesSql() + ")");
    named.bindText(1, match);
    Statement matching(g_db, "SELECT count(*) FROM item_info WHERE type IS NOT '图片' AND value LIKE ?");
    matching.bindText(1, statement.contentPattern);
    if (named.step() != SQLITE_ROW || matching.step() != SQLITE_ROW) return -1;
    const auto matches = sqlite3_column_int64(matching.handle(), 0);
    return matches ? static_cast<double>(sqlite3_column_int64(named.handle(), 0)) / static_cast<double>(matches) : 0;
}

void SetCounters(benchmark::State& state, size_t rows, double seconds, double firstRows, const std::string& grepLiteral) {
    const double perRun = seconds / static_cast<double>(state.iterations());
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["first200_ms"] = firstRows / static_cast<double>(state.iterations()) * 1000;
    if (!grepLiteral.empty()) {
        const double grep = GrepSeconds(grepLiteral);
        state.counters["grep_ms"] = grep * 1000;
        state.counters["x_grep"] = perRun / grep;  // the search as a multiple of grep
        if (const double rg = RgSeconds(grepLiteral); rg > 0) {
            state.counters["rg_ms"] = rg * 1000;
            state.counters["x_rg"] = perRun / rg;
        }
    }
}

// A search through SearchSession (scan or index) or the plain statement. first200_ms is when the
// first batch (the first 200 rows, or all when fewer) was handed on.
void RunSearch(benchmark::State& state, SearchFields fields, std::string grepLiteral, Way way) {
    if (!(way == Way::Statement || way == Way::Scan ? OpenBenchStore() : EnsureIndex()))
        return state.SkipWithError("no reference store");
    const SearchStatement statement = BuildSearchStatement(fields);
    SearchSession session;
    std::string error;
    if (!session.Open(StoreFile(), error)) return state.SkipWithError(error.c_str());
    session.SetUseIndex(way != Way::Scan);
    session.SetMapStore(way == Way::Mapped || way == Way::MappedAfterSave);
    const bool afterSave = way == Way::AfterSave || way == Way::MappedAfterSave;
    ItemContent item;
    item.name = "bench item";
    item.type = "文本";
    item.text = "基准测试";
    // The page keeps its connections from one search to the next: the first search of a session
    // is reported apart.
    if (way != Way::Statement) {
        const auto start = Clock::now();
        session.Run(statement, [](std::vector<std::string>&&) {});
        state.counters["first_search_ms"] = Seconds(start) * 1000;
    }
    size_t found = 0;
    double seconds = 0, firstRows = 0;
    for (auto _ : state) {
        if (afterSave) {
            // Another connection commits before each search (a save in the window, say): SQLite then
            // drops what the search connections had cached or mapped.
            state.PauseTiming();
            const std::string& path = SamplePaths().front();
            AddItem(*OpenedStore(), path, item, CurrentTimeText());
            DeleteItem(*OpenedStore(), path, SampleNoteIds().front(), item.name);
            state.ResumeTiming();
        }
        const auto start = Clock::now();
        if (way == Way::Statement) {
            QueryRows rows{QUERY_ALL_COLUMNS, {}, 0};
            if (RunSearchStatement(g_db, statement, rows, &error) != SQLITE_OK) return state.SkipWithError(error.c_str());
            found = rows.values.size() / 4;
            seconds += Seconds(start);
            firstRows += Seconds(start);
            continue;
        }
        found = 0;
        double first = -1;
        // The rows are kept, as the page's list keeps them, and freed after the timing.
        std::vector<std::vector<std::string>> kept;
        const int rc = session.Run(statement, [&](std::vector<std::string>&& values) {
            found += values.size() / 4;
            if (first < 0) first = Seconds(start);
            kept.push_back(std::move(values));
        }, &error);
        if (rc != SQLITE_OK) return state.SkipWithError(error.c_str());
        seconds += Seconds(start);
        firstRows += first < 0 ? Seconds(start) : first;
        kept.clear();
        if (way != Way::Scan && !statement.contentPattern.empty() && session.lastPlan() == SearchPlan::Scan)
            state.counters["scan_fallback"] = 1;
    }
    SetCounters(state, found, seconds, firstRows, grepLiteral);
    if (way == Way::Index && !statement.contentPattern.empty())
        state.counters["candidates_per_match"] = CandidatesPerMatch(statement);
    if (way == Way::Statement) state.counters["pictures_read"] = static_cast<double>(PictureValuesRead(statement));
}

// The search page on the reference store, shown as a user sees it, its text index ready.
void ShowPage(CSearchPage& page) {
    page.SetStore(OpenedStore());
    page.initialisePage();
    page.resize(900, 600);
    page.show();
    page.indexBuilder().Wait();
}

// The search page: from 查询 until its first 200 rows are in the list and painted, and until the
// status line shows the count.
void RunPage(benchmark::State& state, std::string content, std::string grepLiteral) {
    if (!EnsureIndex()) return state.SkipWithError("no reference store");
    CSearchPage page;
    ShowPage(page);
    auto* edit = page.findChild<QLineEdit*>("contentEdit");
    auto* table = page.findChild<QTableView*>("resultTable");
    if (!edit || !table) return state.SkipWithError("search page without its fields");
    edit->setText(QString::fromStdString(content));
    page.OnSearch();  // the first search maps the store (see RunSearch)
    page.WaitForSearch();
    size_t found = 0;
    double seconds = 0, firstRows = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        page.OnSearch();
        double first = -1;
        while (page.searching()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (first < 0 && page.results()->rowCount() >= 200) {
                table->viewport()->repaint();
                first = Seconds(start);
            }
        }
        seconds += Seconds(start);
        firstRows += first < 0 ? Seconds(start) : first;
        found = static_cast<size_t>(page.results()->rowCount());
    }
    SetCounters(state, found, seconds, firstRows, grepLiteral);
}

// The bytes the allocator has handed out and not had back: what the program still holds, beside
// what the process keeps (RssAnon), which also counts memory freed but not given back.
double HeapInUseMb() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1024 * 1024);
}

long AnonKbOfThisProcess() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("RssAnon:", 0) == 0) return std::atol(line.c_str() + 8);
    return 0;
}

// The page's memory over 40 searches of about 84,000 rows each: what one search keeps after the
// next has replaced its rows shows as growth. growth_mb is what the process holds (RssAnon), which
// also counts memory freed but kept by the C library; heap_in_use_growth_mb what the program has
// allocated and not freed, which grows only with a leak. VELUMARK_BENCH_TRACE=1 prints both after
// each search.
void PageMemory(benchmark::State& state) {
    if (!EnsureIndex()) return state.SkipWithError("no reference store");
    CSearchPage page;
    ShowPage(page);
    auto* edit = page.findChild<QLineEdit*>("contentEdit");
    if (!edit) return state.SkipWithError("search page without its fields");
    edit->setText("项目");
    const auto search = [&] {
        page.OnSearch();
        while (page.searching()) QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        page.results()->WaitUntilFreed();
    };
    search();
    search();
    const long before = AnonKbOfThisProcess();
    const double heapBefore = HeapInUseMb();
    long after = before;
    double heapAfter = heapBefore;
    for (auto _ : state) {
        for (int i = 0; i < 40; ++i) {
            search();
            if (std::getenv("VELUMARK_BENCH_TRACE"))
                std::fprintf(stderr, "search %d: anon %.1f MB, heap in use %.1f MB\n", i + 1,
                             static_cast<double>(AnonKbOfThisProcess()) / 1024, HeapInUseMb());
        }
        after = AnonKbOfThisProcess();
        heapAfter = HeapInUseMb();
    }
    state.counters["anon_before_mb"] = static_cast<double>(before) / 1024;
    state.counters["anon_after_40_mb"] = static_cast<double>(after) / 1024;
    state.counters["growth_mb"] = static_cast<double>(after - before) / 1024;
    state.counters["heap_in_use_growth_mb"] = heapAfter - heapBefore;
    state.counters["rows"] = static_cast<double>(page.results()->rowCount());
}
BENCHMARK(PageMemory)->Name("search/page memory over 40 searches")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

SearchFields Content(const char* text) {
    SearchFields f;
    f.content = text;
    return f;
}

void RegisterSearches() {
    struct Content {
        const char* name;
        const char* text;
    };
    // Two common words, an English word of the generated text, one that is rare (19 items), and
    // one character (nearly every item).
    const Content contents[] = {{"项目", "项目"},
                                {"budget", "budget"},
                                {"meeting", "meeting"},
                                {"北京上海广州 (rare)", "北京上海广州"},
                                {"e (one character)", "e"}};
    const std::pair<Way, const char*> ways[] = {{Way::Statement, "statement"},
                                                {Way::Scan, "scan"},
                                                {Way::Index, "index"},
                                                {Way::AfterSave, "index, after a save"},
                                                {Way::Mapped, "index, mapped"},
                                                {Way::MappedAfterSave, "index, mapped, after a save"}};
    for (const Content& c : contents) {
        for (const auto& [way, wayName] : ways) {
            const std::string name = std::string("search/content ") + c.name + " · " + wayName;
            benchmark::RegisterBenchmark(name.c_str(), RunSearch, ::Content(c.text), std::string(c.text), way)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(way == Way::Statement || way == Way::Scan ? 3 : 10)
                ->UseRealTime();
        }
        const std::string name = std::string("search/page content ") + c.name;
        benchmark::RegisterBenchmark(name.c_str(), RunPage, std::string(c.text), std::string(c.text))
            ->Unit(benchmark::kMillisecond)
            ->Iterations(10)
            ->UseRealTime();
    }

    // Every other kind of search, as the page runs it.
    SearchFields names;
    names.names = "作者,Status";
    SearchFields withPicture;
    withPicture.picture = PictureChoice::With;
    SearchFields withoutPicture;
    withoutPicture.picture = PictureChoice::Without;
    SearchFields time;
    time.year = "2015";
    time.month = "3";
    SearchFields path;
    path.path = "合同";
    SearchFields contentAndName = ::Content("budget");
    contentAndName.names = "Status";
    const std::pair<const char*, SearchFields> others[] = {
        {"names 作者,Status", names},
        {"picture 是", withPicture},
        {"picture 否", withoutPicture},
        {"time 2015-03", time},
        {"path 合同", path},
        {"content budget + name Status", contentAndName},
        {"content 项_ (a character and _: re-checked)", ::Content("项_")},
        {"content Q1%Q2 (two runs)", ::Content("Q1%Q2")},
    };
    for (const auto& [name, fields] : others)
        benchmark::RegisterBenchmark((std::string("search/") + name).c_str(), RunSearch, fields, std::string(), Way::Index)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3)
            ->UseRealTime();
}

const int registered = (RegisterSearches(), 0);

// The index's size beside the rest of the store, and its build time when this run built it.
void IndexSize(benchmark::State& state) {
    if (!EnsureIndex()) return state.SkipWithError("no reference store");
    double index = 0, all = 0;
    for (auto _ : state) {
        Statement st(g_db,
                     "SELECT sum(pgsize) FILTER (WHERE name LIKE 'search%'), sum(pgsize) FROM dbstat");
        if (st.step() != SQLITE_ROW) return state.SkipWithError(sqlite3_errmsg(g_db));
        index = static_cast<double>(sqlite3_column_int64(st.handle(), 0));
        all = static_cast<double>(sqlite3_column_int64(st.handle(), 1));
    }
    state.counters["index_MB"] = index / 1e6;
    state.counters["store_MB"] = (all - index) / 1e6;
    state.counters["growth_pct"] = index / (all - index) * 100;
    state.counters["build_s"] = g_buildSeconds;
}
BENCHMARK(IndexSize)->Name("search/index size")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the index adds to saving an item: the same add, change and delete of one item, with the
// index and then without it (dropped), after which the index is built again (build_s).
void SaveCost(benchmark::State& state) {
    if (!EnsureIndex()) return state.SkipWithError("no reference store");
    const auto& paths = SamplePaths();
    const auto& ids = SampleNoteIds();
    const std::string time = CurrentTimeText();
    ItemContent item;
    item.name = "bench item";
    item.type = "文本";
    item.text = "基准测试 benchmark text of a modest length, as users type it.";
    auto saves = [&](int rounds) {
        const auto start = Clock::now();
        for (int i = 0; i < rounds; ++i) {
            const size_t k = static_cast<size_t>(i) % paths.size();
            AddItem(*OpenedStore(), paths[k], item, time);
            ChangeItem(*OpenedStore(), paths[k], ids[k], item, time);
            DeleteItem(*OpenedStore(), paths[k], ids[k], item.name);
        }
        return Seconds(start) / (3.0 * rounds);
    };
    constexpr int kRounds = 100;
    double with = 0, without = 0, build = 0;
    for (auto _ : state) {
        saves(10);  // warm
        with = saves(kRounds);
        std::string error;
        if (DropSearchIndex(g_db, &error) != SQLITE_OK) return state.SkipWithError(error.c_str());
        saves(10);
        without = saves(kRounds);
        const auto start = Clock::now();
        SearchIndexBuilder builder;
        builder.Start(StoreFile());
        builder.Wait();
        build = Seconds(start);
    }
    state.counters["save_with_index_ms"] = with * 1000;
    state.counters["save_without_ms"] = without * 1000;
    state.counters["added_ms"] = (with - without) * 1000;
    state.counters["build_s"] = build;
}
BENCHMARK(SaveCost)->Name("search/index cost per save")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Showing 90,000 found rows: the model takes them and the view lays out what is visible.
void FillResultList(benchmark::State& state) {
    if (!OpenBenchStore()) return state.SkipWithError("no reference store");
    QueryRows rows{QUERY_ALL_COLUMNS, {}, 0};
    CollectRows("SELECT * FROM file_info LIMIT 90000", rows);
    CSearchResults model;
    QTableView view;
    view.setModel(&model);
    view.resize(400, 300);
    view.show();
    for (auto _ : state) {
        model.Clear();
        model.SetRows(rows.values);
        QApplication::processEvents();
    }
    state.counters["rows"] = static_cast<double>(model.rowCount());
}
BENCHMARK(FillResultList)->Name("search/fill result list")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
