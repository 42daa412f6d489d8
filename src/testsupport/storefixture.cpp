#include "storefixture.h"

#include "sqlitestore.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "db.h"
#include "log.h"
#include "query.h"
#include "state.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

#ifndef _WIN32
PipeKnocker::PipeKnocker(std::string path) : path_(std::move(path)) {
    thread_ = std::thread([this] {
        while (!stop_) {
            // Succeeds only while a reader has the pipe open: that reader gets its end of file.
            const int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
}

PipeKnocker::~PipeKnocker() {
    stop_ = true;
    thread_.join();
}
#endif

std::string DeliveredSchemaSql() {
    const char* file = std::getenv("VELUMARK_SCHEMA");
    std::ifstream in(file ? file : VELUMARK_DEFAULT_SCHEMA, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void TempProgramFolder::writeDeliveredStore(const std::string& name) const {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file(name).c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, DeliveredSchemaSql().c_str(), nullptr, nullptr, &error);
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
}

void StoreFixture::SetUp() {
    folder = std::make_unique<TempProgramFolder>();
    folder->writeDeliveredStore();
    g_log.Open(folder->file("log.txt"), true);
    std::string error;
    ASSERT_TRUE(OpenStore(error)) << error;
    g_currentPath.clear();
    g_currentNoteId = 0;
    g_itemCache.Detach();
    g_itemCache.Attach(TestStore(), "");
}

void StoreFixture::TearDown() {
    g_itemCache.Detach();
    CloseStore();
    g_log.Close();
    g_log.toFile = false;
    g_currentPath.clear();
    g_currentNoteId = 0;
    folder.reset();
}

void StoreFixture::exec(const std::string& sql) {
    std::string error;
    ASSERT_EQ(ExecSql(g_db, sql, &error), SQLITE_OK) << sql << ": " << error;
}

std::string StoreFixture::scalar(const std::string& sql) {
    QueryRows r;
    std::string error;
    EXPECT_EQ(CollectRows(g_db, sql, {}, r, &error), SQLITE_OK) << error;
    return r.values.empty() ? std::string() : r.values.front();
}

std::vector<std::string> StoreFixture::rows(const std::string& sql) {
    std::vector<std::string> out;
    Statement st(g_db, sql);
    EXPECT_TRUE(st.ok()) << st.errorText();
    while (st.step() == SQLITE_ROW) {
        std::string row;
        for (int c = 0; c < st.columnCount(); ++c) {
            if (c) row += "|";
            row += st.columnText(c);
        }
        out.push_back(row);
    }
    return out;
}

long long StoreFixture::addNoteSet(const std::string& path, const std::vector<std::pair<std::string, std::string>>& items,
                                   int dir) {
    exec("INSERT INTO file_note VALUES (NULL, 0, '2010-03-07 09:05:00')");
    const long long id = sqlite3_last_insert_rowid(g_db);
    addPath(id, path, dir);
    for (const auto& [name, value] : items)
        EXPECT_EQ(RunBound(g_db, "INSERT INTO item_info VALUES (" + std::to_string(id) + ", ?, '文本', ?, '2010-03-07 09:05:00', '')",
                           {name, value}),
                  SQLITE_OK);
    return id;
}

void StoreFixture::addPath(long long noteId, const std::string& path, int dir) {
    EXPECT_EQ(RunBound(g_db,
                       "INSERT INTO file_info VALUES (" + std::to_string(noteId) + ", ?, '2010-03-07 09:05:00', " +
                           std::to_string(dir) + ")",
                       {path}),
              SQLITE_OK);
}

std::string StoreFixture::logText() const { return folder ? folder->readFile("log.txt") : std::string(); }

Store& TestStore() {
    // The test's own store, or else the one a window under test opened.
    SqliteStore* store = OpenedStore() ? OpenedStore() : LastOpenedSqliteStore();
    if (!store) {
        ADD_FAILURE() << "no store is open";
        std::abort();
    }
    return *store;
}

ItemContent TextItem(const std::string& name, const std::string& text) {
    ItemContent item;
    item.name = name;
    item.type = "文本";
    item.text = text;
    return item;
}

void TreeFixture::SetUp() {
    StoreFixture::SetUp();
    UpgradeSchema();
    tree = folder->path() / "tree";
    std::filesystem::create_directories(tree);
}

void TreeFixture::write(const std::string& relative, const std::string& bytes) const {
    std::filesystem::create_directories(std::filesystem::path(at(relative)).parent_path());
    std::ofstream(at(relative), std::ios::binary) << bytes;
}

long long TreeFixture::annotate(const std::string& relative, const std::string& text) {
    const SaveItemResult r = AddItem(TestStore(), at(relative), TextItem("备注", text), "2026-01-02 03:04:05");
    EXPECT_TRUE(r.done()) << r.error;
    return r.noteId;
}

std::vector<std::string> TreeFixture::everything() {
    std::vector<std::string> all;
    for (const char* sql : {"SELECT * FROM file_info", "SELECT * FROM file_note", "SELECT * FROM item_info",
                            "SELECT * FROM file_log", "SELECT * FROM path_identity"})
        for (const std::string& row : rows(sql)) all.push_back(row);
    return all;
}

#ifndef _WIN32
void LeaveHotJournal(const std::string& file) {
    const pid_t child = fork();
    if (child == 0) {
        sqlite3* db = nullptr;
        sqlite3_open(file.c_str(), &db);
        ExecSql(db, "PRAGMA cache_size = 1; BEGIN");
        ExecSql(db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                    "INSERT INTO item_info SELECT i, 'n', '文本', printf('%500d', i), 'd', '' FROM n");
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
}
#endif
