// What the tests' store fixture (src/testsupport/storefixture.h) needs of the store file's engine
// itself: making a store file from the schema, the process's test store, and a hot journal.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <fstream>
#include <vector>

#include "db.h"
#include "sqlitestore.h"
#include "storefixture.h"
#include "tempfolder.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

// Runs the whole schema in one sqlite3_exec. The result is asserted only after the message is
// freed and the connection closed, because a failing ASSERT returns from the function at once.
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

bool OpenTestStore(std::string& error) { return OpenStore(error); }

void CloseTestStore() { CloseStore(); }

Store& TestStore() {
    // The test's own store, or else the one a window under test opened.
    SqliteStore* store = OpenedStore() ? OpenedStore() : LastOpenedSqliteStore();
    if (!store) {
        // A reference cannot be empty, so the process ends once the failure is recorded.
        ADD_FAILURE() << "no store is open";
        std::abort();
    }
    return *store;
}

#ifndef _WIN32
// A child process dies inside an open transaction. The one-page cache makes SQLite spill changed
// pages into the store file before any commit, so the journal beside it is needed to undo them.
void LeaveHotJournal(const std::string& file) {
    const pid_t child = fork();
    if (child == 0) {
        sqlite3* db = nullptr;
        sqlite3_open(file.c_str(), &db);
        ExecSql(db, "PRAGMA cache_size = 1; BEGIN");
        ExecSql(db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                    "INSERT INTO item_info SELECT i, 'n', '文本', printf('%500d', i), 'd', '' FROM n");
        // _exit skips closing the connection, which would roll back and remove the journal.
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
}
#endif

// Overwrites one leaf of the b-tree of `object` directly in the file and returns its page number,
// or 0 when no such leaf was reached or the write failed.
long long ZeroLeafPage(const std::string& file, const std::string& object) {
    sqlite3* db = nullptr;
    long long pageSize = 0, root = 0;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        Statement size(db, "PRAGMA page_size");
        if (size.step() == SQLITE_ROW) pageSize = sqlite3_column_int64(size.handle(), 0);
        Statement st(db, "SELECT rootpage FROM sqlite_schema WHERE name = ?");
        st.bindText(1, object);
        if (st.step() == SQLITE_ROW) root = sqlite3_column_int64(st.handle(), 0);
    }
    sqlite3_close(db);
    if (pageSize <= 0 || root <= 1) return 0;
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    std::vector<unsigned char> page(static_cast<size_t>(pageSize));
    const auto read = [&](long long number) {
        // Pages count from 1: with 4096-byte pages, page 3 starts at byte 8192.
        f.seekg((number - 1) * pageSize);
        f.read(reinterpret_cast<char*>(page.data()), pageSize);
        return static_cast<bool>(f);
    };
    const auto be = [&](size_t at, int bytes) {
        long long value = 0;
        for (int i = 0; i < bytes; ++i) value = value << 8 | page[at + static_cast<size_t>(i)];
        return value;
    };
    // Down the interior pages (0x05 table, 0x02 index) by the middle child to a leaf (0x0D, 0x0A).
    long long at = root;
    for (int depth = 0; depth < 16 && read(at) && (page[0] == 0x05 || page[0] == 0x02); ++depth) {
        // With five cells, index 2 is taken: its two-byte pointer sits at 12 + 4 = 16, and the
        // cell it points to begins with the child's page number. Without cells only the right-most
        // child, at offset 8, remains.
        const long long cells = be(3, 2);
        at = cells == 0 ? be(8, 4) : be(static_cast<size_t>(be(12 + 2 * static_cast<size_t>(cells / 2), 2)), 4);
    }
    // A root that is itself a leaf is left alone, so a small object gives 0.
    if (at == root || !read(at) || (page[0] != 0x0D && page[0] != 0x0A)) return 0;
    const std::vector<char> zeros(static_cast<size_t>(pageSize), 0);
    f.clear();
    f.seekp((at - 1) * pageSize);
    f.write(zeros.data(), pageSize);
    return f ? at : 0;
}
