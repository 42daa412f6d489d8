/*
 * Adds, deletes and looks up file_info rows through prepared statements on the shared g_db, and
 * groups such statements in savepoints. A caller opens a RecordStep, checks ok(), runs its
 * statements and calls Commit; leaving the scope before that undoes them. The insert and delete
 * helpers turn SQLITE_DONE into SQLITE_OK, so one success code serves them both.
 */
#include "recordrows.h"

#include "db.h"
#include "log.h"
#include "query.h"
#include "record.h"

int DirCodeOf(const std::string& path) { return IsExistingFolder(path) ? 1 : 2; }

int InsertPathRow(long long noteId, const std::string& path, const std::string& timeText, int dirCode,
                  std::string* error) {
    Statement st(g_db, "INSERT INTO file_info VALUES (?, ?, ?, ?)");
    st.bindInt(1, noteId);
    st.bindText(2, path);
    st.bindText(3, timeText);
    st.bindInt(4, dirCode);
    const int rc = st.step();
    if (rc == SQLITE_DONE) return SQLITE_OK;
    if (error) *error = st.errorText();
    return rc;
}

int DeletePathRow(long long noteId, const std::string& path, std::string* error) {
    Statement st(g_db, "DELETE FROM file_info WHERE id = ? AND pathname = ?");
    st.bindInt(1, noteId);
    st.bindText(2, path);
    // Matching no row also ends in SQLITE_DONE, so deleting an absent path reports success.
    const int rc = st.step();
    if (rc == SQLITE_DONE) return SQLITE_OK;
    if (error) *error = st.errorText();
    return rc;
}

bool PathInNoteSet(long long noteId, const std::string& path) {
    Statement st(g_db, "SELECT 1 FROM file_info WHERE id = ? AND pathname = ? LIMIT 1");
    st.bindInt(1, noteId);
    st.bindText(2, path);
    const int rc = st.step();
    if (rc == SQLITE_ROW) return true;
    // A failed lookup is logged and answered with false, so false does not prove the row absent.
    if (rc != SQLITE_DONE) g_log.Write("%s\n", st.errorText().c_str());
    return false;
}

RecordStep::RecordStep(std::string* error) { open_ = ExecSql(g_db, "SAVEPOINT record_step", error) == SQLITE_OK; }

RecordStep::~RecordStep() {
    if (open_) RollBack();
}

int RecordStep::Commit(std::string* error) {
    if (!open_) return SQLITE_MISUSE;
    const int rc = ExecSql(g_db, "RELEASE record_step", error);
    if (rc != SQLITE_OK) {
        RollBack();
        return rc;
    }
    open_ = false;
    return SQLITE_OK;
}

void RecordStep::RollBack() {
    if (!open_) return;
    // Cleared before the SQL runs, so the destructor does not try a second time if it fails.
    open_ = false;
    std::string error;
    // ROLLBACK TO keeps the savepoint open; RELEASE then closes it (and the transaction it began).
    if (ExecSql(g_db, "ROLLBACK TO record_step", &error) != SQLITE_OK ||
        ExecSql(g_db, "RELEASE record_step", &error) != SQLITE_OK)
        g_log.Write("%s\n", error.c_str());
}

void RollBackTransaction() {
    // Autocommit on means no transaction is open; SQLite may have ended it itself after an error.
    if (!g_db || sqlite3_get_autocommit(g_db)) return;
    std::string error;
    if (ExecSql(g_db, "ROLLBACK;", &error) != SQLITE_OK) g_log.Write("%s\n", error.c_str());
}
