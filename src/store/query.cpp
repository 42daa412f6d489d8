#include "query.h"

#include <cstdlib>

#include "db.h"
#include "log.h"

CItemCache g_itemCache;

int CollectRows(sqlite3* db, const std::string& sql, const std::vector<std::string>& params, QueryRows& rows,
                std::string* error) {
    Statement st(db, sql);
    if (!st.ok()) {
        if (error) *error = st.errorText();
        return st.prepareCode();
    }
    for (size_t i = 0; i < params.size(); ++i) st.bindText(static_cast<int>(i + 1), params[i]);
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
        const int columns = rows.kind == QUERY_ALL_COLUMNS ? st.columnCount() : 1;
        for (int c = 0; c < columns; ++c) rows.values.push_back(st.columnText(c));
    }
    if (rc != SQLITE_DONE) {
        if (error) *error = st.errorText();
        return rc;
    }
    return SQLITE_OK;
}

int CollectRows(const std::string& sql, QueryRows& rows, std::string* error) {
    return CollectRows(g_db, sql, {}, rows, error);
}

long long TextToId(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

namespace {

// Runs a one-value lookup: the first column of the first row as text. Failures are logged.
bool FirstValue(sqlite3* db, const char* sql, const std::string* param, std::string& value) {
    Statement st(db, sql);
    if (st.ok() && param) st.bindText(1, *param);
    const int rc = st.step();
    if (rc == SQLITE_ROW) {
        value = st.columnText(0);
        return true;
    }
    if (rc != SQLITE_DONE) g_log.Write("%s\n", st.errorText().c_str());
    return false;
}

}  // namespace

long long NoteIdOfPath(const std::string& path) {
    std::string value;
    // rowid order: the earliest recorded row of the path.
    if (!FirstValue(g_db, "SELECT id FROM file_info WHERE pathname = ? ORDER BY rowid", &path, value)) return 0;
    return TextToId(value);
}

long long LastNoteId() {
    std::string value;
    if (!FirstValue(g_db, "SELECT seq FROM sqlite_sequence WHERE name = 'file_note'", nullptr, value)) return 0;
    return TextToId(value);
}

int QueryNoteRows(QueryRows& rows) {
    std::string sql;
    if (rows.kind == QUERY_NOTE_PATHS)
        sql = "SELECT pathname FROM file_info WHERE id = " + std::to_string(rows.noteId) + " ORDER BY rowid";
    else if (rows.kind == QUERY_NOTE_LOG)
        sql = "SELECT log FROM file_log WHERE id = " + std::to_string(rows.noteId) + " ORDER BY rowid";
    else
        return SQLITE_OK;
    std::string error;
    const int rc = CollectRows(g_db, sql, {}, rows, &error);
    if (rc != SQLITE_OK) g_log.Write("%s\n", error.c_str());
    return rc;
}

void CItemCache::Attach(const std::string& path) {
    db_ = g_db;
    path_ = path;
}

void CItemCache::Detach() {
    db_ = nullptr;
    items_.clear();
}

int CItemCache::LoadItems() {
    items_.clear();
    if (!db_) return 0;
    Statement st(db_,
                 "SELECT item_info.name, item_info.type, "
                 "CASE WHEN item_info.type = '图片' THEN NULL ELSE item_info.value END "
                 "FROM file_info, item_info WHERE file_info.pathname = ? AND file_info.id = item_info.id "
                 "ORDER BY file_info.rowid, item_info.rowid");
    st.bindText(1, path_);
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
        ItemRow row{st.columnText(0), st.columnText(2), st.columnText(1)};
        if (row.type == kPictureType) row.value = kPicturePlaceholder;
        items_.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) {
        g_log.Write("%s\n", st.errorText().c_str());
        return rc;
    }
    return SQLITE_OK;
}

std::string CItemCache::Cell(int row, int column) const {
    if (row < 0 || row >= RowCount()) return "Out of Bound";
    const ItemRow& item = items_[static_cast<size_t>(row)];
    switch (column) {
        case 0:
            return item.name;
        case 1:
            return item.value;
        case 2:
            return item.type;
        default:
            return {};
    }
}

int CItemCache::LoadTemplateNames(QueryRows& rows) {
    if (!db_) return 0;
    std::string error;
    const int rc = CollectRows(db_, "select * from item_template", {}, rows, &error);
    if (rc != SQLITE_OK) g_log.Write("%s\n", error.c_str());
    return rc;
}

bool CItemCache::PathIsRecorded() {
    if (!db_) return false;
    std::string value;
    if (!FirstValue(db_, "SELECT count(pathname) FROM file_info WHERE pathname = ?", &path_, value)) return false;
    return TextToId(value) != 0;
}

bool ReadPictureItem(long long noteId, const std::string& name, std::vector<unsigned char>& bytes, std::string& src) {
    bytes.clear();
    src.clear();
    Statement st(g_db, "SELECT value, src FROM item_info WHERE id = ? AND name = ?");
    st.bindInt(1, noteId);
    st.bindText(2, name);
    const int rc = st.step();
    if (rc == SQLITE_ROW) {
        bytes = st.columnBlob(0);
        src = st.columnText(1);
        return true;
    }
    if (rc != SQLITE_DONE) g_log.Write("%s\n", st.errorText().c_str());
    return false;
}

std::string EscapeLikeText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '%' || c == '_' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

int FindSameNamePaths(const std::string& suffix, char separator, QueryRows& matches, std::string* error) {
    matches.kind = QUERY_ALL_COLUMNS;
    // Whole names only: the suffix starts right after a separator, so plan.txt does not find
    // oldplan.txt; its own % and _ are plain characters. LIKE still ignores ASCII case.
    const std::string pattern = "%" + EscapeLikeText(std::string(1, separator) + suffix);
    return CollectRows(g_db, "SELECT pathname FROM file_info WHERE pathname LIKE ? ESCAPE '\\' ORDER BY rowid",
                       {pattern}, matches, error);
}

int FindNoteId(const std::string& path, long long& noteId, std::string& error) {
    noteId = 0;
    QueryRows rows;
    const int rc =
        CollectRows(g_db, "SELECT id FROM file_info WHERE pathname = ? ORDER BY rowid LIMIT 1", {path}, rows, &error);
    if (rc == SQLITE_OK && !rows.values.empty()) noteId = TextToId(rows.values.front());
    return rc;
}

int ReadItemDetails(const std::string& path, std::vector<ItemDetail>& items, std::string& error) {
    items.clear();
    // The item cache's rows and order; a picture's bytes are counted, not read.
    Statement st(g_db,
                 "SELECT item_info.id, item_info.name, item_info.type, "
                 "CASE WHEN item_info.type = '图片' THEN NULL ELSE item_info.value END, "
                 "CASE WHEN item_info.type = '图片' THEN length(CAST(item_info.value AS BLOB)) END, "
                 "item_info.src, item_info.description "
                 "FROM file_info, item_info WHERE file_info.pathname = ? AND file_info.id = item_info.id "
                 "ORDER BY file_info.rowid, item_info.rowid");
    if (!st.ok()) {
        error = st.errorText();
        return st.prepareCode();
    }
    st.bindText(1, path);
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
        ItemDetail item;
        item.noteId = TextToId(st.columnText(0));
        item.name = st.columnText(1);
        item.type = st.columnText(2);
        item.picture = item.type == kPictureType;
        if (item.picture) {
            item.size = TextToId(st.columnText(4));
            item.src = st.columnText(5);
        } else {
            item.text = st.columnText(3);
        }
        item.time = st.columnText(6);
        items.push_back(std::move(item));
    }
    if (rc != SQLITE_DONE) {
        error = st.errorText();
        return rc;
    }
    return SQLITE_OK;
}

int ReadPathDetails(long long noteId, std::vector<PathDetail>& paths, std::string& error) {
    paths.clear();
    QueryRows rows;
    rows.kind = QUERY_ALL_COLUMNS;
    const int rc = CollectRows(g_db,
                               "SELECT pathname, dir, description FROM file_info WHERE id = " + std::to_string(noteId) +
                                   " ORDER BY rowid",
                               {}, rows, &error);
    for (size_t i = 0; i + 3 <= rows.values.size(); i += 3)
        paths.push_back({rows.values[i], rows.values[i + 1], rows.values[i + 2]});
    return rc;
}

int ReadLogLines(long long noteId, std::vector<std::string>& lines, std::string& error) {
    QueryRows rows;
    const int rc = CollectRows(
        g_db, "SELECT log FROM file_log WHERE id = " + std::to_string(noteId) + " ORDER BY rowid", {}, rows, &error);
    lines = std::move(rows.values);
    return rc;
}

int ReadTemplateNames(std::vector<std::string>& names, std::string& error) {
    QueryRows rows;
    const int rc = CollectRows(g_db, "SELECT item_name FROM item_template", {}, rows, &error);
    names = std::move(rows.values);
    return rc;
}
