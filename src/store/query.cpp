/*
 * Turns SELECTs on a store into plain text results. Simple queries go through CollectRows, which
 * appends to a flat vector, or FirstValue, which keeps one cell; queries that need decoded item
 * values or a per-row choice step a StoreStatement themselves. The stepping loops share one rule:
 * read while the code is kStoreRow, then treat any code but kStoreDone as a failure. Functions
 * with an error parameter hand the failure text to the caller, the others write it to g_log. The
 * item cache borrows its store, so Attach must precede its loads and Detach must come before the
 * store is destroyed.
 */
#include "query.h"

#include <cstdlib>

#include "store.h"
#include "log.h"

CItemCache g_itemCache;

// Nothing is cleared here, so a reused QueryRows keeps its old values in front of the new ones.
// Values lie row by row: with three columns, column c of row r is at r * 3 + c, counted from where
// this call began.
int CollectRows(Store& store, const std::string& sql, const std::vector<std::string>& params, QueryRows& rows,
                std::string* error) {
    StoreStatement st(store, sql);
    if (!st.ok()) {
        if (error) *error = st.errorText();
        return st.prepareCode();
    }
    // Parameters are numbered from 1, while the vector and the result columns count from 0.
    for (size_t i = 0; i < params.size(); ++i) st.bindText(static_cast<int>(i + 1), params[i]);
    int rc;
    while ((rc = st.step()) == kStoreRow) {
        // The default kind, 0, takes the first column alone; a caller selecting several columns
        // must set QUERY_ALL_COLUMNS or the rest are silently dropped.
        const int columns = rows.kind == QUERY_ALL_COLUMNS ? st.columnCount() : 1;
        for (int c = 0; c < columns; ++c) rows.values.push_back(st.columnText(c));
    }
    if (rc != kStoreDone) {
        if (error) *error = st.errorText();
        return rc;
    }
    return kStoreOk;
}

// Conversion stops at the first character that is not a digit, so "12ab" gives 12; a number out of
// range is clamped to the limits of long long.
long long TextToId(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

namespace {

// Runs a one-value lookup: the first column of the first row as text. Failures are logged.
bool FirstValue(Store& store, const char* sql, const std::string* param, std::string& value) {
    // A null `param` means the SQL takes no parameter. False covers both no row and a failure, and
    // leaves `value` untouched.
    StoreStatement st(store, sql);
    if (st.ok() && param) st.bindText(1, *param);
    const int rc = st.step();
    if (rc == kStoreRow) {
        value = st.columnText(0);
        return true;
    }
    if (rc != kStoreDone) g_log.Write("%s\n", st.errorText().c_str());
    return false;
}

}  // namespace

// Where a failure must be told apart from an unrecorded path, FindNoteId is the one to use.
long long NoteIdOfPath(Store& store, const std::string& path) {
    std::string value;
    // rowid order: the earliest recorded row of the path.
    if (!FirstValue(store, "SELECT id FROM file_info WHERE pathname = ? ORDER BY rowid", &path, value)) return 0;
    return TextToId(value);
}

int QueryNoteRows(Store& store, QueryRows& rows) {
    std::string sql;
    // Neither kind handled here equals QUERY_ALL_COLUMNS, so CollectRows takes the first column,
    // the only one selected. The id is an integer written out in digits, so it needs no quoting.
    if (rows.kind == QUERY_NOTE_PATHS)
        sql = "SELECT pathname FROM file_info WHERE id = " + std::to_string(rows.noteId) + " ORDER BY rowid";
    else if (rows.kind == QUERY_NOTE_LOG)
        sql = "SELECT log FROM file_log WHERE id = " + std::to_string(rows.noteId) + " ORDER BY rowid";
    else
        return kStoreOk;
    std::string error;
    const int rc = CollectRows(store, sql, {}, rows, &error);
    if (rc != kStoreOk) g_log.Write("%s\n", error.c_str());
    return rc;
}

// The path is copied, but of the store only the address is kept. Rows of the previous path stay
// visible through Cell until LoadItems runs.
void CItemCache::Attach(Store& store, const std::string& path) {
    store_ = &store;
    path_ = path;
}

// The path is kept, so path() still answers after this.
void CItemCache::Detach() {
    store_ = nullptr;
    items_.clear();
}

int CItemCache::LoadItems() {
    // Cleared before the store test, so loading a detached cache leaves it empty. After a failed
    // step the rows read so far remain.
    items_.clear();
    if (!store_) return 0;
    StoreStatement st(*store_, "SELECT item_info.name, item_info.type, " +
                                   store_->ItemValueColumns("item_info", true) +
                                   " FROM file_info, item_info WHERE file_info.pathname = ? AND file_info.id = item_info.id "
                 "ORDER BY file_info.rowid, item_info.rowid");
    st.bindText(1, path_);
    int rc;
    while ((rc = st.step()) == kStoreRow) {
        // The initializers follow ItemRow's order (name, value, type), not the SELECT's. The
        // store's value columns come last in the SELECT, so name and type stay at 0 and 1 however
        // many columns the value takes.
        ItemRow row{st.columnText(0), store_->ReadItemValue(st, 2).bytes, st.columnText(1)};
        if (row.type == kPictureType) row.value = Message(kPicturePlaceholder);
        items_.push_back(std::move(row));
    }
    if (rc != kStoreDone) {
        g_log.Write("%s\n", st.errorText().c_str());
        return rc;
    }
    return kStoreOk;
}

std::string CItemCache::Cell(int row, int column) const {
    // The row is tested while still signed, so -1 is caught before the cast would make it a huge
    // index. With 3 items, rows 0 to 2 pass.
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
    if (!store_) return 0;
    std::string error;
    const int rc = CollectRows(*store_, "SELECT item_name FROM item_template", {}, rows, &error);
    if (rc != kStoreOk) g_log.Write("%s\n", error.c_str());
    return rc;
}

bool CItemCache::PathIsRecorded() {
    if (!store_) return false;
    std::string value;
    // count() yields a row even when nothing matches, so the answer lies in the number, and a
    // false from FirstValue means the query failed.
    if (!FirstValue(*store_, "SELECT count(pathname) FROM file_info WHERE pathname = ?", &path_, value)) return false;
    return TextToId(value) != 0;
}

bool ReadPictureItem(Store& store, long long noteId, const std::string& name, std::vector<unsigned char>& bytes, std::string& src) {
    // Both outputs are emptied first, so a false return never leaves an earlier picture's data in
    // them.
    bytes.clear();
    src.clear();
    StoreStatement st(store, "SELECT src, " + store.ItemValueColumns("item_info", false) +
                                 " FROM item_info WHERE id = ? AND name = ?");
    st.bindInt(1, noteId);
    st.bindText(2, name);
    const int rc = st.step();
    if (rc == kStoreRow) {
        const std::string value = store.ReadItemValue(st, 1).bytes;
        bytes.assign(value.begin(), value.end());
        src = st.columnText(0);
        return true;
    }
    if (rc != kStoreDone) g_log.Write("%s\n", st.errorText().c_str());
    return false;
}

// For example, 50%_a becomes 50\%\_a. Going byte by byte suits UTF-8, where no byte of a multibyte
// character equals one of these three.
std::string EscapeLikeText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '%' || c == '_' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

namespace {

bool EqualFoldingAscii(std::string_view a, std::string_view b) {
    // Equal lengths let the loop index both views with one counter.
    if (a.size() != b.size()) return false;
    // Only A to Z move, by 32 ('A' 65 becomes 'a' 97); bytes of non-ASCII characters must match
    // exactly.
    const auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    for (size_t k = 0; k < a.size(); ++k)
        if (fold(static_cast<unsigned char>(a[k])) != fold(static_cast<unsigned char>(b[k]))) return false;
    return true;
}

}  // namespace

int FindSameNamePaths(Store& store, const std::string& suffix, char separator, QueryRows& matches, std::string* error) {
    matches.kind = QUERY_ALL_COLUMNS;
    // Whole names only: the suffix starts right after a separator, so plan.txt does not find
    // oldplan.txt; its own % and _ are plain characters. LIKE still ignores ASCII case.
    const std::string ending = std::string(1, separator) + suffix;
    if (store.LikeFoldsAsciiCase()) {
        // The separator is escaped along with the suffix, which matters when it is a backslash,
        // LIKE's escape character here.
        const std::string pattern = "%" + EscapeLikeText(ending);
        return CollectRows(store, "SELECT pathname FROM file_info WHERE pathname LIKE ? ESCAPE '\\' ORDER BY rowid",
                           {pattern}, matches, error);
    }
    // An engine whose LIKE keeps case: every path is read and compared here, as LIKE would (the
    // path's text ending at its first zero byte, ASCII letters folded).
    StoreStatement st(store, "SELECT pathname FROM file_info ORDER BY rowid");
    int rc;
    while ((rc = st.step()) == kStoreRow) {
        std::string path = st.columnText(0);
        const std::string_view text(path.c_str());
        // The length test must come first: for a path shorter than the ending the subtraction
        // would wrap and substr would throw. `text` points into `path`, so the path is moved away
        // only after the comparison.
        if (text.size() >= ending.size() && EqualFoldingAscii(text.substr(text.size() - ending.size()), ending))
            matches.values.push_back(std::move(path));
    }
    if (rc != kStoreDone) {
        if (error) *error = st.errorText();
        return rc;
    }
    return kStoreOk;
}

int FindNoteId(Store& store, const std::string& path, long long& noteId, std::string& error) {
    noteId = 0;
    QueryRows rows;
    const int rc =
        CollectRows(store, "SELECT id FROM file_info WHERE pathname = ? ORDER BY rowid LIMIT 1", {path}, rows, &error);
    // Success with noteId still 0 means the path has no row.
    if (rc == kStoreOk && !rows.values.empty()) noteId = TextToId(rows.values.front());
    return rc;
}

int ReadItemDetails(Store& store, const std::string& path, std::vector<ItemDetail>& items, std::string& error) {
    items.clear();
    // The item cache's rows and order; a picture's bytes are counted, not read.
    StoreStatement st(store, "SELECT item_info.id, item_info.name, item_info.type, item_info.src, "
                             "item_info.description, " + store.ItemValueLengthSql("item_info") + ", " +
                                 store.ItemValueColumns("item_info", true) +
                                 " FROM file_info, item_info WHERE file_info.pathname = ? AND file_info.id = item_info.id "
                                 "ORDER BY file_info.rowid, item_info.rowid");
    if (!st.ok()) {
        error = st.errorText();
        return st.prepareCode();
    }
    st.bindText(1, path);
    int rc;
    while ((rc = st.step()) == kStoreRow) {
        ItemDetail item;
        item.noteId = TextToId(st.columnText(0));
        item.name = st.columnText(1);
        item.type = st.columnText(2);
        // The type decides which fields are filled: a picture gets size and src and keeps text
        // empty, any other item gets text alone.
        item.picture = item.type == kPictureType;
        if (item.picture) {
            item.size = TextToId(st.columnText(5));
            item.src = st.columnText(3);
        } else {
            item.text = store.ReadItemValue(st, 6).bytes;
        }
        // The description column holds the time text of the item's last save.
        item.time = st.columnText(4);
        items.push_back(std::move(item));
    }
    if (rc != kStoreDone) {
        error = st.errorText();
        return rc;
    }
    // Without items there is no note id to ask authors for, and front() on an empty vector would
    // be undefined.
    if (items.empty()) return kStoreOk;
    std::map<std::string, ItemAuthor> authors;
    // Authors are read once, for the first item's note set, then matched by item name. If this
    // read fails, the items stay filled in but without authors.
    if (const int read = store.ReadItemAuthors(items.front().noteId, authors, error); read != kStoreOk) return read;
    for (ItemDetail& item : items)
        if (const auto found = authors.find(item.name); found != authors.end()) item.author = found->second;
    return kStoreOk;
}

int ReadPathDetails(Store& store, long long noteId, std::vector<PathDetail>& paths, std::string& error) {
    paths.clear();
    QueryRows rows;
    rows.kind = QUERY_ALL_COLUMNS;
    const int rc = CollectRows(store,
                               "SELECT pathname, dir, description FROM file_info WHERE id = " + std::to_string(noteId) +
                                   " ORDER BY rowid",
                               {}, rows, &error);
    // Three values make one path: six values give rows at i = 0 and 3. After a failed read the
    // rows collected before it are still converted, so the return code must be checked.
    for (size_t i = 0; i + 3 <= rows.values.size(); i += 3)
        paths.push_back({rows.values[i], rows.values[i + 1], rows.values[i + 2]});
    return rc;
}

int ReadLogLines(Store& store, long long noteId, std::vector<std::string>& lines, std::string& error) {
    QueryRows rows;
    const int rc = CollectRows(
        store, "SELECT log FROM file_log WHERE id = " + std::to_string(noteId) + " ORDER BY rowid", {}, rows, &error);
    // Replaces the caller's lines even on failure, then with whatever was read before it.
    lines = std::move(rows.values);
    return rc;
}

int ReadTemplateNames(Store& store, std::vector<std::string>& names, std::string& error) {
    QueryRows rows;
    const int rc = CollectRows(store, "SELECT item_name FROM item_template", {}, rows, &error);
    names = std::move(rows.values);
    return rc;
}
