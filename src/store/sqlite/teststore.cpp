// What the tests' store fixture (src/testsupport/storefixture.h) needs of the store file's engine
// itself: making a store file from the schema, the process's test store, and a hot journal.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>

#include "db.h"
#include "sqlitestore.h"
#include "storefixture.h"
#include "tempfolder.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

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
        ADD_FAILURE() << "no store is open";
        std::abort();
    }
    return *store;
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
