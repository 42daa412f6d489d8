#include "storecheck.h"
#include "messages.h"

#include <filesystem>
#include <system_error>

#include "db.h"
#include "identity.h"
#include "paths.h"
#include "query.h"
#include "sqlitestore.h"

namespace {

// Every row of a two-column statement as (number, text).
bool NumberedTexts(Store& store, const char* sql, std::vector<std::pair<long long, std::string>>& rows,
                   std::string& error) {
    StoreStatement st(store, sql);
    int rc;
    while ((rc = st.step()) == kStoreRow) rows.emplace_back(st.columnInt(0), st.columnText(1));
    if (rc == kStoreDone) return true;
    error = st.errorText();
    return false;
}

}  // namespace

bool CheckStoreRows(Store& store, StoreCheckReport& report, std::string& error) {
    std::vector<std::pair<long long, std::string>> recorded;
    if (!NumberedTexts(store, "SELECT id, pathname FROM file_info ORDER BY rowid", recorded, error)) return false;
    for (const auto& [noteId, path] : recorded) {
        // A shared path under a root that is not mapped or not mounted here cannot be looked at.
        const std::string disk = DiskPath(store, path);
        if (disk.empty() && IsSharedPath(path)) continue;
        std::error_code ec;
        // The entry itself counts: a link whose target is gone still names the annotated path.
        if (!std::filesystem::exists(std::filesystem::symlink_status(PathFromUtf8(disk), ec)))
            report.missingPaths.emplace_back(noteId, path);
    }

    std::vector<std::pair<long long, std::string>> empty;
    if (!NumberedTexts(store,
                       "SELECT id, '' FROM file_note WHERE NOT EXISTS (SELECT 1 FROM file_info WHERE file_info.id = "
                       "file_note.id) ORDER BY id",
                       empty, error))
        return false;
    for (const auto& [id, unused] : empty) report.noteSetsWithoutPath.push_back(id);

    return NumberedTexts(store,
                         "SELECT id, pathname FROM file_info WHERE NOT EXISTS (SELECT 1 FROM file_note WHERE "
                         "file_note.id = file_info.id) ORDER BY rowid",
                         report.pathsWithoutNoteSet, error) &&
           NumberedTexts(store,
                         "SELECT id, name FROM item_info WHERE NOT EXISTS (SELECT 1 FROM file_note WHERE "
                         "file_note.id = item_info.id) ORDER BY rowid",
                         report.itemsWithoutNoteSet, error);
}

bool CheckSqliteStore(Store& store, StoreCheckReport& report, std::string& error) {
    report.engine = StoreEngine::Sqlite;
    sqlite3* db = SqliteHandle(store);
    if (!db) {
        error = Message(QT_TRANSLATE_NOOP("store", "数据文件没有打开"));
        return false;
    }
    // A check that stops at a damaged page still tells where it lies: damage in the text index
    // alone is mended by a rebuild.
    if (FindPageDamage(db, report.pages, error) != SQLITE_OK) return false;
    for (const PageFinding& finding : report.pages.findings) report.integrity.push_back(finding.message);

    if (!CheckStoreRows(store, report, error)) {
        // Rows on pages the integrity check found damaged: that damage is the answer.
        if (report.pages.findings.empty()) return false;
        report.pages.findings.push_back({error, "", false});
        report.pages.notesWhole = false;
        report.integrity.push_back(error);
        error.clear();
    }
    if (!InspectStoreSchema(db, report.schema, error)) return false;

    if (const int rc = VerifySearchIndex(db, SearchIndexLook::Full, report.searchIndex); rc != SQLITE_OK) {
        error = sqlite3_errmsg(db);
        return false;
    }
    return true;
}
