// The search page's statements on the reference store, each beside `grep -c -F` of its literal
// over a dump of the same item text; and filling the search result list.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHeaderView>
#include <QTableView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "benchstore.h"
#include "db.h"
#include "likematch.h"
#include "searchquery.h"
#include "searchresults.h"

namespace {

// One line per text item, line breaks as blanks: the text a content search looks through.
std::string ItemTextDump() {
    static const std::string file = [] {
        const char* env = std::getenv("VELUMARK_BENCH_DUMP");
        std::string name = env ? env : "item-text.dump";
        if (!std::filesystem::exists(name)) {
            std::ofstream out(name + ".partial", std::ios::binary);
            Statement st(g_db, "SELECT value FROM item_info WHERE type <> '图片'");
            while (st.step() == SQLITE_ROW) {
                std::string v = st.columnText(0);
                for (char& c : v)
                    if (c == '\n' || c == '\r') c = ' ';
                out << v << '\n';
            }
            out.close();
            std::filesystem::rename(name + ".partial", name);
        }
        return name;
    }();
    return file;
}

// Median wall time of `grep -c -F literal dump`, in seconds, measured once per literal.
double GrepSeconds(const std::string& literal) {
    static std::map<std::string, double> cache;
    if (auto it = cache.find(literal); it != cache.end()) return it->second;
    const std::string command = "grep -c -F -e '" + literal + "' '" + ItemTextDump() + "' > /dev/null";
    std::vector<double> times;
    for (int i = 0; i < 7; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) < 0) return 0;
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return cache[literal] = times[times.size() / 2];
}

// How many picture values a statement hands to LIKE: a LIKE that counts the blobs and the values
// of picture size (20 KB and more) it is given, on a connection of its own.
long long PictureValuesRead(const SearchStatement& statement) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(std::getenv("VELUMARK_BENCH_DB"), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return -1;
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

void RunSearch(benchmark::State& state, SearchFields fields, std::string grepLiteral, PictureTest test) {
    if (!OpenBenchStore()) return state.SkipWithError("no reference store");
    const SearchStatement statement = BuildSearchStatement(fields, test);
    size_t found = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        QueryRows rows{QUERY_ALL_COLUMNS, {}, 0};
        std::string error;
        if (RunSearchStatement(g_db, statement, rows, &error) != SQLITE_OK) return state.SkipWithError(error.c_str());
        found = rows.values.size() / 4;
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["rows"] = static_cast<double>(found);
    state.counters["pictures_read"] = static_cast<double>(PictureValuesRead(statement));
    if (!grepLiteral.empty()) {
        state.counters["grep_ms"] = GrepSeconds(grepLiteral) * 1000;
        // Seconds per iteration over grep's seconds: the search as a multiple of grep.
        // The search's time as a multiple of grep's.
        state.counters["x_grep"] = seconds / static_cast<double>(state.iterations()) / GrepSeconds(grepLiteral);
    }
}

SearchFields Content(const char* text) {
    SearchFields f;
    f.content = text;
    return f;
}

void RegisterSearches() {
    struct Case {
        const char* name;
        SearchFields fields;
        std::string grep;
    };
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
    const Case cases[] = {
        {"content 项目", Content("项目"), "项目"},
        {"content budget", Content("budget"), "budget"},
        {"names 作者,Status", names, ""},
        {"picture 是", withPicture, ""},
        {"picture 否", withoutPicture, ""},
        {"time 2015-03", time, ""},
        {"path 合同", path, ""},
    };
    for (const Case& c : cases) {
        for (PictureTest test : {PictureTest::InList, PictureTest::Exists}) {
            const bool picture = c.fields.picture != PictureChoice::Any;
            if (!picture && test == PictureTest::Exists) continue;
            const std::string name = std::string("search/") + c.name + (picture ? (test == PictureTest::InList ? " (IN)" : " (EXISTS)") : "");
            benchmark::RegisterBenchmark(name.c_str(), RunSearch, c.fields, c.grep, test)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(3)
                ->UseRealTime();
        }
    }
}

const int registered = (RegisterSearches(), 0);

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
