// Writes the reference store of the benchmarks: a store shaped like a long-time user's.
//   velumark-genstore SCHEMA.sql OUT.db [scale]
// scale 1.0 (the default) gives 100,000 recorded paths over 80,000 note sets, about 400,000 items of
// 20-400 characters of mixed Chinese and English text, 2% picture items of 20-200 KB, creation times
// over 18 years, 1-3 log lines per note set. The same arguments always give the same store.
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// splitmix64: the same sequence on every platform and library.
struct Rng {
    // Each call advances the one state word, so callers pass the generator by reference; a copy
    // would repeat draws already made.
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // n must be above zero, as it is the divisor. The result runs from 0 to n - 1, while between()
    // includes both of its ends: between(1, 4) is 1 + below(4).
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }
    template <typename T>
    const T& pick(const std::vector<T>& v) {
        return v[static_cast<size_t>(below(static_cast<int>(v.size())))];
    }
};

// Text() counts every entry here as two characters, so a word of another length would throw its
// length count off. Adding or moving entries in any of these lists changes the generated store.
const std::vector<std::string> kChineseWords = {
    "项目", "合同", "预算", "会议", "纪要", "报告", "客户", "需求", "设计", "测试", "版本", "发布", "计划", "进度",
    "风险", "质量", "采购", "发票", "付款", "审批", "部门", "经理", "同事", "资料", "照片", "旅行", "家庭", "学习",
    "笔记", "读书", "电影", "音乐", "备份", "归档", "重要", "紧急", "待办", "完成", "修改", "删除", "补充", "说明",
    "北京", "上海", "广州", "深圳", "杭州", "年度", "季度", "月度", "总结", "分析", "数据", "统计", "图表", "方案"};
// Plain ASCII, so that size() in Text() is also the number of characters.
const std::vector<std::string> kEnglishWords = {
    "budget", "meeting", "draft", "final", "review", "contract", "invoice", "client", "project", "status",
    "release", "backup", "archive", "photo", "travel", "notes", "summary", "report", "todo", "done",
    "important", "urgent", "version", "design", "test", "plan", "risk", "quality", "team", "owner",
    "Budget", "Meeting", "Draft", "Review", "Q1", "Q2", "Q3", "Q4", "2015", "2020", "v1.2", "v2.0"};
// A few accented and full-width words.
const std::vector<std::string> kRareWords = {"résumé", "café", "naïve", "Zürich", "São Paulo", "ＡＢＣ", "１２３",
                                             "ｂｕｄｇｅｔ", "，", "。", "；", "（备注）", "“引用”"};
const std::vector<std::string> kItemNames = {"备注", "作者", "来源", "版本", "说明", "Status", "Owner", "Notes",
                                             "标签", "分类", "日期", "联系人", "Priority", "Comment", "摘要", "Résumé"};
const std::vector<std::string> kFolders = {"项目", "合同", "资料", "照片", "文档", "备份", "客户", "2015", "2019",
                                           "work", "projects", "photos", "docs", "archive", "clients", "misc"};
// The empty entry leaves about one file in nine without an extension.
const std::vector<std::string> kExtensions = {".docx", ".xlsx", ".pdf", ".txt", ".jpg", ".png", ".zip", ".md", ""};

// Appends whole words until the count reaches the target, so the text can run past it by part of
// the last word. About 50% of the draws are Chinese, 47% English with a trailing blank, and 3%
// rare words, which count as 3 whatever their length. With a target of 20, ten Chinese words are
// exactly enough.
std::string Text(Rng& rng, int minChars, int maxChars) {
    const int target = rng.between(minChars, maxChars);
    std::string out;
    int chars = 0;
    while (chars < target) {
        const int r = rng.below(100);
        std::string w;
        if (r < 50) {
            w = rng.pick(kChineseWords);
            chars += 2;
        } else if (r < 97) {
            w = rng.pick(kEnglishWords) + " ";
            chars += static_cast<int>(w.size());
        } else {
            w = rng.pick(kRareWords);
            chars += 3;
        }
        out += w;
    }
    return out;
}

// Half the paths start at a drive from C: to F:, the others at /home/user, with one to four
// folders below. The serial after the underscore keeps paths distinct even when every random pick
// is the same, so callers must not reuse one. Serial 7 can give D:\work\budget_7.pdf.
std::string Path(Rng& rng, int serial) {
    const bool windows = rng.below(2) == 0;
    const char sep = windows ? '\\' : '/';
    std::string p = windows ? std::string(1, static_cast<char>('C' + rng.below(4))) + ":" : "/home/user";
    const int depth = rng.between(1, 4);
    for (int i = 0; i < depth; ++i) p += sep + rng.pick(kFolders);
    const bool folder = rng.below(5) == 0;
    p += sep;
    p += (rng.below(2) ? rng.pick(kChineseWords) : rng.pick(kEnglishWords)) + "_" + std::to_string(serial);
    if (!folder) p += rng.pick(kExtensions);
    return p;
}

// Days stop at 28, so that every month drawn has the date.
std::string TimeText(Rng& rng) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%d-%02d-%02d %02d:%02d:%02d", rng.between(2008, 2025), rng.between(1, 12),
                  rng.between(1, 28), rng.between(0, 23), rng.between(0, 59), rng.between(0, 59));
    return buffer;
}

// Ends the program on any result but OK or DONE, so a statement that returns a row counts as a
// failure too.
void Check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

struct Stmt {
    sqlite3_stmt* s = nullptr;
    Stmt(sqlite3* db, const char* sql) { Check(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), db, sql); }
    ~Stmt() { sqlite3_finalize(s); }
    // SQLITE_TRANSIENT has SQLite copy the bytes during the call, which lets callers pass
    // temporary strings. Parameters count from 1.
    void text(int i, const std::string& t) { sqlite3_bind_text(s, i, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT); }
    // The reset makes the statement ready for the next row but keeps its bindings: a parameter
    // that is not bound again carries over the previous row's value.
    void run(sqlite3* db) {
        Check(sqlite3_step(s), db, "step");
        sqlite3_reset(s);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: velumark-genstore SCHEMA.sql OUT.db [scale]\n");
        return 2;
    }
    const double scale = argc > 3 ? std::atof(argv[3]) : 1.0;
    // A scale of 0.5 gives 40,000 note sets, 10,000 extra paths (50,000 in all) and 200,000 items.
    const int noteSets = static_cast<int>(80000 * scale);
    const int extraPaths = static_cast<int>(20000 * scale);
    const int items = static_cast<int>(400000 * scale);

    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream schema;
    schema << in.rdbuf();
    // The schema is then run on an empty file, and no rows of an earlier run remain. A file that
    // does not exist is no error here.
    std::filesystem::remove(argv[2]);
    sqlite3* db = nullptr;
    Check(sqlite3_open(argv[2], &db), db, "open");
    Check(sqlite3_exec(db, schema.str().c_str(), nullptr, nullptr, nullptr), db, "schema");
    Check(sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN;", nullptr, nullptr, nullptr), db,
          "begin");

    // All random choices come from this one sequence, so an added, dropped or moved draw changes
    // everything generated after it.
    Rng rng{20261215};
    // The NULL lets SQLite number the rows. In the new table that gives 1, 2, 3 and so on, which
    // the loop below relies on when it uses its own counter as the note set's id.
    Stmt note(db, "INSERT INTO file_note VALUES (NULL, 0, ?)");
    Stmt path(db, "INSERT INTO file_info VALUES (?, ?, ?, ?)");
    Stmt item(db, "INSERT INTO item_info VALUES (?, ?, ?, ?, ?, ?)");
    Stmt log(db, "INSERT INTO file_log (id, log, description) VALUES (?, ?, ?)");

    std::vector<std::string> created(static_cast<size_t>(noteSets) + 1);
    int serial = 0;
    // Writes one path and the log line that reports it, both with the same time. The serial runs
    // on across all calls, for first and extra paths alike.
    auto record = [&](int id, const std::string& time) {
        const std::string p = Path(rng, ++serial);
        // A dot in the last path component alone decides the kind, so a name without one is stored
        // as a folder (1) and any other as a file (2).
        const bool folder = p.find('.', p.find_last_of("\\/")) == std::string::npos;
        sqlite3_bind_int(path.s, 1, id);
        path.text(2, p);
        path.text(3, time);
        sqlite3_bind_int(path.s, 4, folder ? 1 : 2);
        path.run(db);
        const std::string line = time + " 新增" + (folder ? "文件夹" : "文件") + "【" + p + "】到记录中";
        sqlite3_bind_int(log.s, 1, id);
        log.text(2, line);
        log.text(3, time);
        log.run(db);
    };
    for (int id = 1; id <= noteSets; ++id) {
        created[static_cast<size_t>(id)] = TimeText(rng);
        note.text(1, created[static_cast<size_t>(id)]);
        note.run(db);
        record(id, created[static_cast<size_t>(id)]);
        if (rng.below(3) == 0) {  // some note sets also lost a path once
            // Only the log mentions this path; it gets no row in file_info.
            sqlite3_bind_int(log.s, 1, id);
            log.text(2, created[static_cast<size_t>(id)] + " 从记录中移除文件【/tmp/old_" + std::to_string(id) + ".txt】");
            log.text(3, created[static_cast<size_t>(id)]);
            log.run(db);
        }
    }
    // Shared note sets: 2-3 paths each.
    for (int i = 0; i < extraPaths; ++i) record(rng.between(1, noteSets), TimeText(rng));

    std::vector<unsigned char> picture;
    for (int i = 0; i < items; ++i) {
        // The first items go to the note sets in turn, so that each has at least one. At scale
        // 1.0, items 0 to 79,999 go to ids 1 to 80,000 and the other 320,000 to random ids.
        const int id = i < noteSets ? i + 1 : rng.between(1, noteSets);
        sqlite3_bind_int(item.s, 1, id);
        // About a quarter of the later items get a digit from 0 to 6 after the name, for more
        // variety: item 80,005 would get a 2.
        item.text(2, rng.pick(kItemNames) + (i >= noteSets && rng.below(4) == 0 ? std::to_string(i % 7) : ""));
        const std::string time = TimeText(rng);
        // One item in 50 is a picture, the 2% of the total. Its bytes after the header are random,
        // and they are bound as a blob where the other items have text.
        if (rng.below(50) == 0) {
            picture.resize(static_cast<size_t>(rng.between(20 * 1024, 200 * 1024)));
            static const unsigned char header[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
            for (size_t b = 0; b < picture.size(); ++b)
                picture[b] = b < sizeof header ? header[b] : static_cast<unsigned char>(rng.next() >> 56);
            item.text(3, "图片");
            sqlite3_bind_blob(item.s, 4, picture.data(), static_cast<int>(picture.size()), SQLITE_TRANSIENT);
            item.text(6, "photo_" + std::to_string(i) + ".png");
        } else {
            item.text(3, rng.below(40) == 0 ? "是或否" : "文本");
            item.text(4, Text(rng, 20, 400));
            // Bound even though it is empty, or the row would keep the file name of the last
            // picture.
            item.text(6, "");
        }
        item.text(5, time);
        item.run(db);
    }
    Check(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), db, "commit");
    sqlite3_close(db);
    std::printf("%s: %d note sets, %d paths, %d items\n", argv[2], noteSets, noteSets + extraPaths, items);
    return 0;
}
