#include "storecheck.h"

#include <filesystem>
#include <system_error>

#include "db.h"
#include "paths.h"
#include "query.h"

namespace {

// Every row of a two-column statement as (number, text).
bool NumberedTexts(sqlite3* db, const char* sql, std::vector<std::pair<long long, std::string>>& rows,
                   std::string& error) {
    QueryRows found;
    found.kind = QUERY_ALL_COLUMNS;
    if (CollectRows(db, sql, {}, found, &error) != SQLITE_OK) return false;
    for (size_t i = 0; i + 2 <= found.values.size(); i += 2)
        rows.emplace_back(TextToId(found.values[i]), found.values[i + 1]);
    return true;
}

}  // namespace

bool CheckStore(sqlite3* db, StoreCheckReport& report, std::string& error) {
    QueryRows integrity;
    if (CollectRows(db, "PRAGMA integrity_check", {}, integrity, &error) != SQLITE_OK) return false;
    for (const std::string& line : integrity.values)
        if (line != "ok") report.integrity.push_back(line);

    std::vector<std::pair<long long, std::string>> recorded;
    if (!NumberedTexts(db, "SELECT id, pathname FROM file_info ORDER BY rowid", recorded, error)) return false;
    for (const auto& [noteId, path] : recorded) {
        std::error_code ec;
        // The entry itself counts: a link whose target is gone still names the annotated path.
        if (!std::filesystem::exists(std::filesystem::symlink_status(PathFromUtf8(path), ec)))
            report.missingPaths.emplace_back(noteId, path);
    }

    QueryRows empty;
    if (CollectRows(db,
                    "SELECT id FROM file_note WHERE NOT EXISTS (SELECT 1 FROM file_info WHERE file_info.id = "
                    "file_note.id) ORDER BY id",
                    {}, empty, &error) != SQLITE_OK)
        return false;
    for (const std::string& id : empty.values) report.noteSetsWithoutPath.push_back(TextToId(id));

    if (!NumberedTexts(db,
                       "SELECT id, pathname FROM file_info WHERE NOT EXISTS (SELECT 1 FROM file_note WHERE "
                       "file_note.id = file_info.id) ORDER BY rowid",
                       report.pathsWithoutNoteSet, error) ||
        !NumberedTexts(db,
                       "SELECT id, name FROM item_info WHERE NOT EXISTS (SELECT 1 FROM file_note WHERE "
                       "file_note.id = item_info.id) ORDER BY rowid",
                       report.itemsWithoutNoteSet, error))
        return false;

    if (const int rc = VerifySearchIndex(db, SearchIndexLook::Full, report.searchIndex); rc != SQLITE_OK) {
        error = sqlite3_errmsg(db);
        return false;
    }
    return true;
}
