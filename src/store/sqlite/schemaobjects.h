// The store file's schema objects the program knows, in one allowlist: every change that adds a
// table, index, trigger or view to the store adds it here too. What a store file holds beyond it
// was put there by another program: a trigger runs inside every save that touches its table, and a
// view standing where a table of ours is read makes saves fail, so a backup or a copy's source
// holding one is refused, and a home store holding one is opened with a warning.
//
// Foreign tables and indexes are harmless data: they are listed, never refused. An index that
// makes a table of ours unwritable (an expression calling a function this program does not have)
// fails SQLite's integrity check, which a restore runs and check reports.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

enum class SchemaObjectKind { Table, Index, Trigger, View };

struct ForeignSchemaObject {
    SchemaObjectKind kind = SchemaObjectKind::Table;
    std::string name;
    std::string table;  // the table an index or trigger belongs to
    // A trigger or a view: it can change what a save writes, or make it fail.
    bool harmful() const { return kind == SchemaObjectKind::Trigger || kind == SchemaObjectKind::View; }
};

struct SchemaInspection {
    std::vector<ForeignSchemaObject> foreign;  // in the schema's order
    // Tables of ours the program cannot read or write as it does (not an ordinary table, WITHOUT
    // ROWID, STRICT, generated columns), in the user's words.
    std::vector<std::string> faults;
    long long lastNoteId = 0;  // the note numbering's last id (AUTOINCREMENT's record, or the largest id)

    bool numberingHasRoom() const;
    // Whether a foreign trigger or view, or a fault, is there.
    bool harmful() const;
};

// Reads the schema of the store open on `db` against the allowlist. False with `error` when the
// schema could not be read.
bool InspectStoreSchema(sqlite3* db, SchemaInspection& inspection, std::string& error);

// The kind's word: 表, 索引, 触发器, 视图 (a message).
std::string SchemaObjectKindText(SchemaObjectKind kind);

// What a backup (`restoring`) or a copy's source is refused for, as one sentence naming the first
// harmful object, fault or the numbering without room; empty when nothing is.
std::string SchemaRefusalText(const SchemaInspection& inspection, bool restoring);

// The warning shown once when a home store holding harmful objects or faults is opened; empty when
// it holds none.
std::string SchemaWarningText(const SchemaInspection& inspection);

// The same for the store file `db` is open on; empty when it is sound or could not be read (the
// open's own reads say what is wrong then).
std::string StoreSchemaWarning(sqlite3* db);
