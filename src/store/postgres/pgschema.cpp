#include "pgschema.h"

#include <string>

#include "pgconnection.h"

namespace {

// The schema, written once. Every text the SQLite store keeps (paths, names, types, time texts,
// log lines, template names, descriptions) is bytea: the exact bytes, NUL and bytes that are not
// UTF-8 included, which a UTF-8 text column refuses. Integers are bigint (SQLite's INTEGER is
// 64-bit); a path's kind is double precision, as SQLite's REAL. An item's value keeps SQLite's
// storage class in value_kind (the names typeof() gives) and the value in the one column of that
// kind. Note ids come from a sequence of the store's own: never reused, and a copied store sets
// its next value from SQLite's sqlite_sequence. item_info.pairs holds the character pairs the
// program computes for searching (NULL: not computed; such items are always candidates).
const char* const kSchema[] = {
    "CREATE TABLE velumark_schema ("
    " one_row boolean PRIMARY KEY DEFAULT true CHECK (one_row),"
    " version integer NOT NULL)",

    "CREATE SEQUENCE file_note_id_seq AS bigint MINVALUE 1",
    "CREATE TABLE file_note ("
    " id bigint PRIMARY KEY DEFAULT nextval('file_note_id_seq'),"
    " state bigint,"
    " description bytea)",
    "ALTER SEQUENCE file_note_id_seq OWNED BY file_note.id",

    "CREATE TABLE file_info ("
    " id bigint,"
    " pathname bytea,"
    " description bytea,"
    " dir double precision DEFAULT 0)",

    "CREATE TABLE item_info ("
    " id bigint,"
    " name bytea,"
    " type bytea,"
    " value_kind text NOT NULL DEFAULT 'null',"
    " value_integer bigint,"
    " value_real double precision,"
    " value_bytes bytea,"
    " description bytea,"
    " src bytea,"
    " pairs bigint[],"
    " CONSTRAINT item_info_value CHECK ("
    "  (value_kind = 'null' AND value_integer IS NULL AND value_real IS NULL AND value_bytes IS NULL) OR"
    "  (value_kind = 'integer' AND value_integer IS NOT NULL AND value_real IS NULL AND value_bytes IS NULL) OR"
    "  (value_kind = 'real' AND value_integer IS NULL AND value_real IS NOT NULL AND value_bytes IS NULL) OR"
    "  (value_kind IN ('text', 'blob') AND value_integer IS NULL AND value_real IS NULL"
    "   AND value_bytes IS NOT NULL)))",

    "CREATE TABLE file_log ("
    " id bigint,"
    " log bytea,"
    " description bytea)",

    "CREATE TABLE item_template ("
    " item_name bytea,"
    " state bigint)",

    "CREATE TABLE path_identity ("
    " pathname bytea PRIMARY KEY,"
    " device bigint,"
    " inode bigint,"
    " size bigint,"
    " mtime_ns bigint,"
    " folder bigint)",

    "CREATE INDEX idx_file_info_pathname ON file_info (pathname)",
    "CREATE INDEX idx_file_info_id ON file_info (id)",
    "CREATE INDEX idx_item_info_id_name ON item_info (id, name)",
    "CREATE INDEX idx_file_log_id ON file_log (id)",
    "CREATE INDEX idx_item_info_type_id ON item_info (type, id)",
    "CREATE INDEX idx_item_info_pairs ON item_info USING gin (pairs)",

    "INSERT INTO item_template (item_name, state) VALUES"
    " (convert_to('备注', 'UTF8'), 0),"
    " (convert_to('作者', 'UTF8'), 0),"
    " (convert_to('来源', 'UTF8'), 0),"
    " (convert_to('版本', 'UTF8'), 0),"
    " (convert_to('说明', 'UTF8'), 0)",
};

// Relations of the database's own (tables, views, sequences in any schema but the system's,
// leaving out those an extension brings): the first by schema and name, or none.
const char* const kFirstOwnRelation =
    "SELECT n.nspname, c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace"
    " WHERE c.relkind IN ('r', 'p', 'v', 'm', 'f', 'S')"
    " AND n.nspname NOT IN ('pg_catalog', 'information_schema') AND n.nspname NOT LIKE 'pg\\_%'"
    " AND NOT EXISTS (SELECT 1 FROM pg_depend d WHERE d.classid = 'pg_class'::regclass"
    "  AND d.objid = c.oid AND d.deptype = 'e')"
    " ORDER BY 1, 2 LIMIT 1";

// Checks or makes the schema inside the open transaction; false with `error` set.
bool EnsureInTransaction(PgConnection& connection, std::string& error) {
    const PgResult locked =
        connection.exec("SELECT pg_advisory_xact_lock(" + std::to_string(kPgSchemaLockKey) + ")");
    if (!locked.ok()) {
        error = "无法锁定团队库以检查其结构：" + locked.error();
        return false;
    }
    // Each statement after the lock sees what a client that held it before has committed.
    const PgResult versionTable = connection.exec(
        "SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace"
        " WHERE n.nspname = current_schema() AND c.relname = 'velumark_schema' AND c.relkind = 'r'");
    if (!versionTable.ok()) {
        error = "无法读取团队库的结构：" + versionTable.error();
        return false;
    }
    if (versionTable.text(0, 0) != "0") {
        const PgResult version = connection.exec("SELECT version FROM velumark_schema");
        if (!version.ok() || version.rows() != 1 || version.isNull(0, 0)) {
            error = "团队库的版本记录缺失或无法读取" + (version.ok() ? std::string() : "（" + version.error() + "）") +
                    "，本程序没有改动它。";
            return false;
        }
        const std::string found = version.text(0, 0);
        if (found == std::to_string(kPgSchemaVersion)) return true;
        const bool newer = std::stoll(found) > kPgSchemaVersion;
        error = "团队库的结构版本是 " + found + "，本程序认识的版本是 " + std::to_string(kPgSchemaVersion) +
                (newer ? "：这个库由更新的 Velumark 建立，请使用更新的 Velumark 打开它。"
                       : "：这个版本本程序无法使用。") +
                "本程序没有改动这个库。";
        return false;
    }

    const PgResult other = connection.exec(kFirstOwnRelation);
    if (!other.ok()) {
        error = "无法读取团队库的结构：" + other.error();
        return false;
    }
    if (other.rows() > 0) {
        error = "这个数据库里已有别的表（" + other.text(0, 0) + "." + other.text(0, 1) +
                "），却没有 Velumark 的版本记录：它不是 Velumark 的库。本程序没有改动它，"
                "请使用一个空的数据库作为团队库。";
        return false;
    }

    for (const char* statement : kSchema) {
        const PgResult made = connection.exec(statement);
        if (!made.ok()) {
            error = "无法在团队库里建立表：" + made.error();
            return false;
        }
    }
    const PgResult recorded = connection.exec("INSERT INTO velumark_schema (version) VALUES (" +
                                              std::to_string(kPgSchemaVersion) + ")");
    if (!recorded.ok()) {
        error = "无法在团队库里记录结构版本：" + recorded.error();
        return false;
    }
    return true;
}

}  // namespace

bool EnsurePgSchema(PgConnection& connection, std::string& error) {
    error.clear();
    // READ COMMITTED whatever the database's default: a client that waited for the lock must see
    // the tables the one before it made.
    const PgResult begun = connection.exec("BEGIN ISOLATION LEVEL READ COMMITTED");
    if (!begun.ok()) {
        error = "无法在团队库里开始事务：" + begun.error();
        return false;
    }
    if (!EnsureInTransaction(connection, error)) {
        connection.exec("ROLLBACK");
        return false;
    }
    const PgResult committed = connection.exec("COMMIT");
    if (!committed.ok()) {
        error = "无法在团队库里提交结构：" + committed.error();
        connection.exec("ROLLBACK");
        return false;
    }
    return true;
}
