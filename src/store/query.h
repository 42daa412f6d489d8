// The shared read operations on the store and the item cache of the current path.
#pragma once

#include <string>
#include <vector>

#include "messages.h"
#include "store.h"

constexpr int QUERY_ALL_COLUMNS = 5;
constexpr int QUERY_NOTE_PATHS = 2;
constexpr int QUERY_NOTE_LOG = 4;

struct QueryRows {
    int kind = 0;                     // QUERY_ALL_COLUMNS: every column; else the first column
    std::vector<std::string> values;  // flat, row by row; NULL collected as ""
    long long noteId = 0;             // input of QueryNoteRows
};

// Runs `sql` (texts bound in order to its parameters) on `store` and appends to rows.values as
// rows.kind says. Returns the result code; on failure `error` holds the database's text and
// the rows collected so far stay.
int CollectRows(Store& store, const std::string& sql, const std::vector<std::string>& params, QueryRows& rows,
                std::string* error = nullptr);

// The note id of the earliest row of `path`; 0 when none or on failure (logged).
long long NoteIdOfPath(Store& store, const std::string& path);
// Kind 2: the paths of rows.noteId; kind 4: its log lines, oldest first; other kinds: nothing.
// Failures are logged.
int QueryNoteRows(Store& store, QueryRows& rows);

// The bytes and source file name of the picture item `name` of note set `noteId`. False when the
// item is not there or the statement failed (logged); `bytes` is empty for a picture stored empty.
bool ReadPictureItem(Store& store, long long noteId, const std::string& name, std::vector<unsigned char>& bytes, std::string& src);

// `text` with LIKE's wildcards and the escape character "\" escaped, for LIKE ... ESCAPE '\'.
std::string EscapeLikeText(const std::string& text);

// The recorded paths that end with `separator` + `suffix` (whole names: "plan.txt" does not find
// "oldplan.txt"; "%" and "_" in the suffix are plain characters; ASCII case is ignored), in
// recorded order, appended to matches.values. Returns the result code; `error` gets the
// database's text on failure.
int FindSameNamePaths(Store& store, const std::string& suffix, char separator, QueryRows& matches, std::string* error = nullptr);

// Decimal conversion as the C library does it: text that is not a number gives 0.
long long TextToId(const std::string& text);

inline constexpr const char* kPictureType = "图片";
inline constexpr const char* kTextType = "文本";
inline constexpr const char* kYesNoType = "是或否";
// What a picture item's value cell shows (a message key).
inline constexpr const char* kPicturePlaceholder = QT_TRANSLATE_NOOP("store", "点击显示图片");

struct ItemRow {
    std::string name;
    std::string value;  // the content, or the placeholder for a picture
    std::string type;
};

// The items of the current path, with the item-name templates.
class CItemCache {
public:
    // Takes the store and the path; loads nothing.
    void Attach(Store& store, const std::string& path);
    // Forgets the connection (the store is being closed or replaced).
    void Detach();
    int LoadItems();
    int RowCount() const { return static_cast<int>(items_.size()); }
    std::string Cell(int row, int column) const;
    int LoadTemplateNames(QueryRows& rows);
    bool PathIsRecorded();

    const std::string& path() const { return path_; }
    Store* store() const { return store_; }

private:
    Store* store_ = nullptr;
    std::string path_;
    std::vector<ItemRow> items_;
};

extern CItemCache g_itemCache;

// Reads for the command line, each returning the result code with the database's text in `error`
// on failure (a locked or damaged store must not read as "no notes").

// The note id of the earliest row of `path` (as NoteIdOfPath); 0 when it has none.
int FindNoteId(Store& store, const std::string& path, long long& noteId, std::string& error);

// An item of a path with everything the store keeps of it.
struct ItemDetail {
    long long noteId = 0;
    std::string name;
    std::string type;
    std::string text;       // the value of an item that is not a picture
    bool picture = false;   // type "图片": the value is the picture's bytes
    long long size = 0;     // a picture's size in bytes (0: stored empty)
    std::string src;        // a picture's source file name
    std::string time;       // the time text of its last save
    ItemAuthor author;      // who made that save (known on a store that keeps authors)
};
// The items of `path` in the rows and order the note page lists them (the item cache's).
int ReadItemDetails(Store& store, const std::string& path, std::vector<ItemDetail>& items, std::string& error);

struct PathDetail {
    std::string path;
    std::string dirCode;  // "1.0" folder, "2.0" file, anything else recorded before the code existed
    std::string time;     // when it was recorded
};
// The paths of note set `noteId` in recorded order.
int ReadPathDetails(Store& store, long long noteId, std::vector<PathDetail>& paths, std::string& error);
// The log lines of note set `noteId`, oldest first.
int ReadLogLines(Store& store, long long noteId, std::vector<std::string>& lines, std::string& error);
// The item-name templates in stored order.
int ReadTemplateNames(Store& store, std::vector<std::string>& names, std::string& error);
