#include "schemaobjects.h"
#include "messages.h"

#include <string_view>

#include "db.h"
#include "searchindex.h"
#include "store.h"

namespace {

struct KnownObject {
    SchemaObjectKind kind;
    const char* name;
    // The SQL the store must hold for it; null: any (a table's columns are checked apart, and the
    // text index drops and rebuilds a part of its own whose SQL differs).
    const char* sql;
};

// The text index's triggers of earlier versions, as they made them; the index drops them where it
// builds its own. A trigger under one of these names with other SQL is foreign.
constexpr const char* kOldQueueInsertSql =
    "CREATE TRIGGER search_queue_insert AFTER INSERT ON item_info BEGIN"
    " INSERT INTO search_queue(item, old) VALUES (new.rowid, NULL); END";
constexpr const char* kOldQueueUpdateSql =
    "CREATE TRIGGER search_queue_update AFTER UPDATE ON item_info BEGIN"
    " INSERT INTO search_queue(item, old) VALUES (old.rowid, CASE WHEN old.type IS NOT '图片' THEN old.value END);"
    " INSERT INTO search_queue(item, old) SELECT new.rowid, NULL WHERE new.rowid IS NOT old.rowid; END";
constexpr const char* kOldQueueDeleteSql =
    "CREATE TRIGGER search_queue_delete AFTER DELETE ON item_info BEGIN"
    " INSERT INTO search_queue(item, old) VALUES (old.rowid, CASE WHEN old.type IS NOT '图片' THEN old.value END);"
    " END";

// The tables whose rows the program reads and writes: each must be an ordinary rowid table.
constexpr const char* kOwnTables[] = {"file_info",        "file_note",          "item_info",         "file_log",
                                      "item_template",    "path_identity",      "velumark_changes",  "velumark_xattr",
                                      "search_terms_queue", "search_terms_state", "search_queue", "search_state"};

const std::vector<KnownObject>& KnownObjects() {
    using K = SchemaObjectKind;
    static const std::vector<KnownObject> known = [] {
        std::vector<KnownObject> list;
        for (const char* table : kOwnTables) list.push_back({K::Table, table, nullptr});
        // SQLite's own: AUTOINCREMENT's record and what ANALYZE keeps.
        for (const char* table : {"sqlite_sequence", "sqlite_stat1", "sqlite_stat4"})
            list.push_back({K::Table, table, nullptr});
        // The text index of this version and the pairs-only one of earlier versions, with the
        // tables FTS5 keeps for each.
        // A part of the index whose SQL differs is the index's to drop and rebuild.
        for (const char* text : {"search_terms", "search_text"}) list.push_back({K::Table, text, nullptr});
        static std::vector<std::string> shadows;  // their names, kept for the list's life
        for (const char* text : {"search_terms", "search_text"})
            for (const char* shadow : {"_data", "_idx", "_docsize", "_config", "_content"})
                shadows.push_back(std::string(text) + shadow);
        for (const std::string& shadow : shadows) list.push_back({K::Table, shadow.c_str(), nullptr});
        for (const char* index : {"idx_file_info_pathname", "idx_file_info_id", "idx_item_info_id_name",
                                  "idx_file_log_id", "idx_item_info_type_id", "idx_file_info_rows",
                                  "idx_velumark_changes_serial", "search_terms_items"})
            list.push_back({K::Index, index, nullptr});
        for (const char* trigger : {"search_terms_queue_insert", "search_terms_queue_update", "search_terms_queue_delete"})
            list.push_back({K::Trigger, trigger, SearchIndexPartSql(trigger)});
        list.push_back({K::Trigger, "search_queue_insert", kOldQueueInsertSql});
        list.push_back({K::Trigger, "search_queue_update", kOldQueueUpdateSql});
        list.push_back({K::Trigger, "search_queue_delete", kOldQueueDeleteSql});
        return list;
    }();
    return known;
}

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool IsKnown(SchemaObjectKind kind, const std::string& name, const std::string& sql) {
    const std::string lower = Lower(name);
    for (const KnownObject& object : KnownObjects())
        if (object.kind == kind && lower == object.name) return !object.sql || sql == object.sql;
    return false;
}

SchemaObjectKind KindOf(const std::string& type) {
    if (type == "index") return SchemaObjectKind::Index;
    if (type == "trigger") return SchemaObjectKind::Trigger;
    if (type == "view") return SchemaObjectKind::View;
    return SchemaObjectKind::Table;
}

// The faults of our table `table` (present as a table): what makes it other than an ordinary rowid
// table. An index on an expression calling a function this program does not have fails the
// integrity check, which a restore runs and check reports, so it is not looked for here; nor is a
// trigger of the text index's own whose queue another tool dropped, which the next change mends.
bool TableFaults(sqlite3* db, const std::string& table, std::vector<std::string>& faults, std::string& error) {
    Statement list(db, "SELECT type, wr, strict FROM pragma_table_list(?)");
    list.bindText(1, table);
    int rc = list.step();
    if (rc == SQLITE_ROW) {
        if (list.columnText(0) != "table")
            faults.push_back(Message(QT_TRANSLATE_NOOP("store", "数据表 %1 不是普通的数据表"), {table}));
        if (sqlite3_column_int(list.handle(), 1))
            faults.push_back(Message(QT_TRANSLATE_NOOP("store", "数据表 %1 是 WITHOUT ROWID 表"), {table}));
        if (sqlite3_column_int(list.handle(), 2))
            faults.push_back(Message(QT_TRANSLATE_NOOP("store", "数据表 %1 是 STRICT 表"), {table}));
    } else if (rc != SQLITE_DONE) {
        error = list.errorText();
        return false;
    }
    // hidden 2 and 3: a generated column, which no insert may give a value.
    Statement generated(db, "SELECT name FROM pragma_table_xinfo(?) WHERE hidden IN (2, 3)");
    generated.bindText(1, table);
    while ((rc = generated.step()) == SQLITE_ROW)
        faults.push_back(
            Message(QT_TRANSLATE_NOOP("store", "数据表 %1 的列 %2 是生成列"), {table, generated.columnText(0)}));
    if (rc != SQLITE_DONE) {
        error = generated.errorText();
        return false;
    }
    return true;
}

std::string Named(const ForeignSchemaObject& object) {
    return Message(QT_TRANSLATE_NOOP("store", "%1 %2"), {SchemaObjectKindText(object.kind), object.name});
}

}  // namespace

bool SchemaInspection::numberingHasRoom() const { return NoteNumberingHasRoom(lastNoteId); }

bool SchemaInspection::harmful() const {
    if (!faults.empty()) return true;
    for (const ForeignSchemaObject& object : foreign)
        if (object.harmful()) return true;
    return false;
}

bool InspectStoreSchema(sqlite3* db, SchemaInspection& inspection, std::string& error) {
    inspection = {};
    Statement schema(db, "SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY rowid");
    bool sequence = false;
    std::vector<std::string> ownTables;
    int rc;
    while ((rc = schema.step()) == SQLITE_ROW) {
        const SchemaObjectKind kind = KindOf(schema.columnText(0));
        const std::string name = schema.columnText(1);
        // An index SQLite makes for a key (no SQL of its own) belongs to its table.
        if (kind == SchemaObjectKind::Index && schema.columnIsNull(3)) continue;
        if (kind == SchemaObjectKind::Table) {
            const std::string lower = Lower(name);
            sequence = sequence || lower == "sqlite_sequence";
            for (const char* own : kOwnTables)
                if (lower == own) ownTables.push_back(name);
        }
        if (!IsKnown(kind, name, schema.columnText(3)))
            inspection.foreign.push_back({kind, name, schema.columnText(2)});
    }
    if (rc != SQLITE_DONE) {
        error = schema.errorText();
        return false;
    }
    for (const std::string& table : ownTables)
        if (!TableFaults(db, table, inspection.faults, error)) return false;

    Statement last(db, sequence ? "SELECT max(coalesce((SELECT max(seq) FROM sqlite_sequence WHERE name = 'file_note'), 0),"
                                  " coalesce((SELECT max(id) FROM file_note), 0))"
                                : "SELECT coalesce((SELECT max(id) FROM file_note), 0)");
    if (last.step() != SQLITE_ROW) {
        error = last.errorText();
        return false;
    }
    inspection.lastNoteId = sqlite3_column_int64(last.handle(), 0);
    return true;
}

std::string SchemaObjectKindText(SchemaObjectKind kind) {
    switch (kind) {
        case SchemaObjectKind::Index:
            return Message(QT_TRANSLATE_NOOP("store", "索引"));
        case SchemaObjectKind::Trigger:
            return Message(QT_TRANSLATE_NOOP("store", "触发器"));
        case SchemaObjectKind::View:
            return Message(QT_TRANSLATE_NOOP("store", "视图"));
        case SchemaObjectKind::Table:
            break;
    }
    return Message(QT_TRANSLATE_NOOP("store", "表"));
}

std::string SchemaRefusalText(const SchemaInspection& inspection, bool restoring) {
    for (const ForeignSchemaObject& object : inspection.foreign) {
        if (!object.harmful()) continue;
        return restoring ? Message(QT_TRANSLATE_NOOP("store", "备份中有不属于 Velumark 的%1 %2，没有恢复"),
                                   {SchemaObjectKindText(object.kind), object.name})
                         : Message(QT_TRANSLATE_NOOP("store", "源库中有不属于 Velumark 的%1 %2，没有复制"),
                                   {SchemaObjectKindText(object.kind), object.name});
    }
    if (!inspection.faults.empty())
        return restoring ? Message(QT_TRANSLATE_NOOP("store", "备份中%1，没有恢复"), {inspection.faults.front()})
                         : Message(QT_TRANSLATE_NOOP("store", "源库中%1，没有复制"), {inspection.faults.front()});
    if (!inspection.numberingHasRoom()) {
        const std::string last = std::to_string(inspection.lastNoteId);
        return restoring
                   ? Message(QT_TRANSLATE_NOOP("store", "备份中的注释编号已用到 %1，接近编号的上限，没有恢复"), {last})
                   : Message(QT_TRANSLATE_NOOP("store", "源库中的注释编号已用到 %1，接近编号的上限，没有复制"), {last});
    }
    return {};
}

std::string SchemaWarningText(const SchemaInspection& inspection) {
    std::string listed;
    const auto add = [&](const std::string& part) {
        listed = listed.empty() ? part : Message(QT_TRANSLATE_NOOP("store", "%1、%2"), {listed, part});
    };
    for (const ForeignSchemaObject& object : inspection.foreign)
        if (object.harmful()) add(Named(object));
    for (const std::string& fault : inspection.faults) add(fault);
    if (listed.empty()) return {};
    return Message(QT_TRANSLATE_NOOP("store", "数据文件中有不属于 Velumark 的内容：%1。它可能在保存时改动、删除注释或使保存失败；"
                                              "“velumark-cli check”列出全部，恢复一个没有它的备份可以去掉它。"),
                   {listed});
}

std::string StoreSchemaWarning(sqlite3* db) {
    SchemaInspection inspection;
    std::string error;
    if (!db || !InspectStoreSchema(db, inspection, error)) return {};
    return SchemaWarningText(inspection);
}
