#include "storedamage.h"

#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>

#include "db.h"
#include "paths.h"
#include "searchindex.h"

namespace {

// The tables and indexes of the schema: their root pages and names.
struct Trees {
    std::map<std::uint32_t, std::string> roots;  // root page -> name
    std::set<std::string> names;
    std::vector<std::string> tables;              // every table with pages, sqlite_schema first
    std::map<std::uint32_t, std::string> owners;  // page -> the tree it was found in
};

std::uint32_t Be16(const unsigned char* p) { return static_cast<std::uint32_t>(p[0] << 8 | p[1]); }
std::uint32_t Be32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

int ReadTrees(sqlite3* db, Trees& trees, std::string& error) {
    trees.roots[1] = "sqlite_schema";
    trees.names.insert("sqlite_schema");
    trees.tables.push_back("sqlite_schema");
    Statement st(db, "SELECT type, name, rootpage FROM sqlite_schema");
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
        const std::string name = st.columnText(1);
        const std::int64_t root = sqlite3_column_int64(st.handle(), 2);
        trees.names.insert(name);
        if (root <= 0 || root > UINT32_MAX) continue;
        trees.roots[static_cast<std::uint32_t>(root)] = name;
        if (st.columnText(0) == "table") trees.tables.push_back(name);
    }
    if (rc == SQLITE_DONE) return SQLITE_OK;
    error = st.errorText();
    return rc;
}

// Which tree each page of the file lies in, read from the b-tree pages themselves: the older form
// of the check names a page without its tree. The file is read as it stands, so only in the
// rollback journal's mode (a write-ahead log holds pages the file does not yet have) and inside a
// read transaction of the caller. A page that cannot be read is owned by the tree that points to
// it and leads nowhere.
void WalkTrees(sqlite3* db, Trees& trees) {
    const char* file = sqlite3_db_filename(db, "main");
    if (!file || !*file) return;
    {
        Statement mode(db, "PRAGMA journal_mode");
        if (mode.step() != SQLITE_ROW || mode.columnText(0) == "wal") return;
    }
    Statement size(db, "PRAGMA page_size");
    if (size.step() != SQLITE_ROW) return;
    const std::int64_t pageSize = sqlite3_column_int64(size.handle(), 0);
    std::ifstream in(PathFromUtf8(file), std::ios::binary);
    if (!in || pageSize < 512) return;
    std::vector<unsigned char> page(static_cast<size_t>(pageSize));
    for (const auto& [root, name] : trees.roots) {
        std::vector<std::uint32_t> pending = {root};
        while (!pending.empty()) {
            const std::uint32_t number = pending.back();
            pending.pop_back();
            if (number == 0 || !trees.owners.emplace(number, name).second) continue;
            in.clear();
            in.seekg(static_cast<std::streamoff>(number - 1) * pageSize);
            if (!in.read(reinterpret_cast<char*>(page.data()), pageSize)) continue;
            const size_t header = number == 1 ? 100 : 0;
            const unsigned char type = page[header];
            if (type != 0x02 && type != 0x05) continue;  // a leaf, or no b-tree page
            const std::uint32_t cells = Be16(&page[header + 3]);
            pending.push_back(Be32(&page[header + 8]));
            for (std::uint32_t i = 0; i < cells && header + 12 + 2 * i + 2 <= page.size(); ++i) {
                const std::uint32_t cell = Be16(&page[header + 12 + 2 * i]);
                if (cell + 4 <= page.size()) pending.push_back(Be32(&page[cell]));
            }
        }
    }
}

// The tree a line of the check lies in: named by its root ("Tree 5 page 12 cell 3: ..."), by
// name ("row 7 missing from index X", "NULL value in T.C") or by a page of it ("Page 12: ...").
std::string OwnerOf(const std::string& line, const Trees& trees) {
    static const std::regex tree(R"(Tree (\d+) page)");
    static const std::regex named(R"(\b(?:index|in) ([A-Za-z0-9_]+))");
    static const std::regex page(R"([Pp]age (\d+))");
    std::smatch m;
    if (std::regex_search(line, m, tree)) {
        const auto found = trees.roots.find(static_cast<std::uint32_t>(std::stoul(m[1])));
        if (found != trees.roots.end()) return found->second;
    }
    if (std::regex_search(line, m, named) && trees.names.count(m[1])) return m[1];
    if (std::regex_search(line, m, page)) {
        const auto found = trees.owners.find(static_cast<std::uint32_t>(std::stoul(m[1])));
        if (found != trees.owners.end()) return found->second;
    }
    return {};
}

// The lines of an integrity check, without its "ok" and its "*** in database main ***" heading. A
// check that stops at a page it cannot read keeps its lines and adds the database's text.
int CheckLines(sqlite3* db, const std::string& sql, std::vector<std::string>& lines, std::string& error) {
    Statement st(db, sql);
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
        const std::string text = st.columnText(0);
        for (size_t start = 0; start <= text.size();) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(start, end - start);
            if (!line.empty() && line != "ok" && !line.starts_with("*** ")) lines.push_back(line);
            start = end + 1;
        }
    }
    if (rc == SQLITE_DONE) return SQLITE_OK;
    if ((rc & 0xFF) == SQLITE_CORRUPT || (rc & 0xFF) == SQLITE_NOTADB) {
        lines.push_back(st.errorText());
        return SQLITE_OK;
    }
    error = st.errorText();
    return rc;
}

std::string Quoted(const std::string& name) {
    std::string quoted = "\"";
    for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

}  // namespace

int FindPageDamage(sqlite3* db, PageDamage& damage, std::string& error) {
    damage = {};
    std::vector<std::string> lines;
    if (const int rc = CheckLines(db, "PRAGMA integrity_check", lines, error); rc != SQLITE_OK) return rc;
    if (lines.empty()) return SQLITE_OK;

    // The schema and the file are read in one read transaction, so the pages are those it names.
    if (const int rc = ExecSql(db, "BEGIN", &error); rc != SQLITE_OK) return rc;
    Trees trees;
    int rc = ReadTrees(db, trees, error);
    if (rc == SQLITE_OK) WalkTrees(db, trees);
    ExecSql(db, "COMMIT");
    if (rc != SQLITE_OK) {
        // A schema that cannot be read leaves nothing whole to tell.
        if ((rc & 0xFF) != SQLITE_CORRUPT) return rc;
        trees = {};
        damage.notesWhole = false;
    }
    for (const std::string& line : lines) {
        PageFinding finding{line, OwnerOf(line, trees)};
        finding.searchIndex = !finding.object.empty() && IsSearchIndexPart(finding.object);
        damage.findings.push_back(std::move(finding));
    }
    // The whole check may stop at the first page it cannot read, before it reached the notes: each
    // of their tables is checked on its own (with its indexes; the index's own index on the items
    // may be what is damaged there).
    for (const std::string& table : trees.tables) {
        if (IsSearchIndexPart(table)) continue;
        std::vector<std::string> found;
        if ((rc = CheckLines(db, "PRAGMA integrity_check(" + Quoted(table) + ")", found, error)) != SQLITE_OK)
            return rc;
        for (const std::string& line : found) {
            const std::string owner = OwnerOf(line, trees);
            if (owner.empty() || !IsSearchIndexPart(owner)) damage.notesWhole = false;
        }
    }
    return SQLITE_OK;
}

int TakeOutSearchIndex(sqlite3* db, std::string& error) {
    int rc = ExecSql(db, "BEGIN IMMEDIATE", &error);
    if (rc != SQLITE_OK) return rc;
    std::vector<std::string> parts;
    std::int64_t version = 0;
    {
        // An index of a part's table (its primary key) goes with it.
        Statement st(db, "SELECT name, tbl_name FROM sqlite_schema");
        while ((rc = st.step()) == SQLITE_ROW)
            if (IsSearchIndexPart(st.columnText(0)) || IsSearchIndexPart(st.columnText(1)))
                parts.push_back(st.columnText(0));
        if (rc == SQLITE_DONE) {
            Statement cookie(db, "PRAGMA schema_version");
            rc = cookie.step();
            version = sqlite3_column_int64(cookie.handle(), 0);
            if (rc == SQLITE_ROW) rc = SQLITE_DONE;
        }
        if (rc != SQLITE_DONE) error = st.errorText();
    }
    if (rc == SQLITE_DONE) rc = ExecSql(db, "PRAGMA writable_schema = ON", &error);
    for (const std::string& name : parts)
        if (rc == SQLITE_OK) rc = RunBound(db, "DELETE FROM sqlite_schema WHERE name = ?", {name}, &error);
    // Writing the schema table does not tell other connections that the schema changed; the schema
    // cookie does, and each of them reads the schema again.
    if (rc == SQLITE_OK) rc = ExecSql(db, "PRAGMA schema_version = " + std::to_string(version + 1), &error);
    ExecSql(db, "PRAGMA writable_schema = OFF");
    if (rc == SQLITE_OK) rc = ExecSql(db, "COMMIT", &error);
    if (rc != SQLITE_OK) ExecSql(db, "ROLLBACK");
    return rc;
}

bool LeaveOutSearchIndex(const std::string& file, std::string& reason) {
    const auto run = [&](const std::function<int(sqlite3*)>& work) {
        sqlite3* db = nullptr;
        int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
        if (rc == SQLITE_OK)
            rc = work(db);
        else
            reason = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        if (sqlite3_close(db) != SQLITE_OK && rc == SQLITE_OK) {
            reason = sqlite3_errmsg(db);
            rc = SQLITE_ERROR;
        }
        return rc == SQLITE_OK;
    };
    // The VACUUM on a connection of its own: the one that changed the schema still knows the old.
    return run([&](sqlite3* db) { return TakeOutSearchIndex(db, reason); }) &&
           run([&](sqlite3* db) { return ExecSql(db, "VACUUM", &reason); });
}
