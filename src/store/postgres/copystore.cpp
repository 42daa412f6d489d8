#include "copystore.h"
#include "messages.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <system_error>
#include <tuple>
#include <utility>

#include "db.h"
#include "location.h"
#include "paths.h"
#include "pgconnection.h"
#include "pgpairs.h"
#include "pgschema.h"
#include "schemaobjects.h"
#include "searchindex.h"
#include "sqlitelike.h"
#include "storefile.h"
#include "store.h"

namespace fs = std::filesystem;

namespace {

// What a column holds on both engines. Text: bytes (SQLite TEXT, PostgreSQL bytea). Value: an
// item's value with its storage class (SQLite's untyped column; PostgreSQL's value_kind and the
// column of that kind).
enum class ColumnKind { Integer, Real, Text, Value };

struct ColumnSpec {
    const char* name;
    ColumnKind kind;
};

struct TableSpec {
    const char* name;
    const char* word;  // how many rows there are, in the user's words: a message key, the number as %1
    const char* key;   // the row number: file_note's is its note id
    std::vector<ColumnSpec> columns;  // the columns after the row number
    std::int64_t CopyStoreCounts::*count;
};

// Every table a store holds, in the order they are copied.
const std::vector<TableSpec>& Tables() {
    using K = ColumnKind;
    static const std::vector<TableSpec> tables = {
        {"file_note", QT_TRANSLATE_NOOP("store", "%1 个注释"), "id", {{"state", K::Integer}, {"description", K::Text}}, &CopyStoreCounts::noteSets},
        {"file_info",
         QT_TRANSLATE_NOOP("store", "%1 个路径"),
         "rowid",
         {{"id", K::Integer}, {"pathname", K::Text}, {"description", K::Text}, {"dir", K::Real}},
         &CopyStoreCounts::paths},
        {"item_info",
         QT_TRANSLATE_NOOP("store", "%1 个注释项"),
         "rowid",
         {{"id", K::Integer},
          {"name", K::Text},
          {"type", K::Text},
          {"value", K::Value},
          {"description", K::Text},
          {"src", K::Text}},
         &CopyStoreCounts::items},
        {"file_log",
         QT_TRANSLATE_NOOP("store", "%1 行日志"),
         "rowid",
         {{"id", K::Integer}, {"log", K::Text}, {"description", K::Text}},
         &CopyStoreCounts::logLines},
        {"item_template", QT_TRANSLATE_NOOP("store", "%1 个名称模板"), "rowid", {{"item_name", K::Text}, {"state", K::Integer}},
         &CopyStoreCounts::templates},
        {"path_identity",
         QT_TRANSLATE_NOOP("store", "%1 个路径标识"),
         "rowid",
         {{"pathname", K::Text},
          {"device", K::Integer},
          {"inode", K::Integer},
          {"size", K::Integer},
          {"mtime_ns", K::Integer},
          {"folder", K::Integer}},
         &CopyStoreCounts::identities},
    };
    return tables;
}

bool IsTemplates(const TableSpec& table) { return std::string(table.name) == "item_template"; }

// One value on its way, in SQLite's storage classes.
struct Cell {
    enum class Kind { Null, Integer, Real, Text, Blob };
    Kind kind = Kind::Null;
    std::int64_t integer = 0;
    double real = 0;
    std::string bytes;
};

struct Row {
    std::int64_t key = 0;
    std::vector<Cell> cells;  // one per ColumnSpec
};

using Batch = std::vector<Row>;
// Takes one batch of rows; false (with `error`) stops the reading.
using BatchSink = std::function<bool(Batch& rows, std::string& error)>;

// A batch holds at most this many rows and, past the first row, about this many bytes: pictures
// travel a few at a time.
constexpr std::size_t kBatchRows = 1000;
constexpr std::size_t kBatchBytes = 16u << 20;

std::size_t RowBytes(const Row& row) {
    std::size_t bytes = 16;
    for (const Cell& cell : row.cells) bytes += 16 + cell.bytes.size();
    return bytes;
}

// The largest id up to `bound` of the note sets and of the rows that carry a note id.
std::string LargestIdUpToSql(std::int64_t bound) {
    const std::string b = std::to_string(bound);
    return "SELECT COALESCE(max(x), 0) FROM (SELECT max(id) AS x FROM file_note WHERE id <= " + b +
           " UNION ALL SELECT max(id) FROM file_info WHERE id <= " + b + " UNION ALL SELECT max(id) FROM item_info"
           " WHERE id <= " + b + " UNION ALL SELECT max(id) FROM file_log WHERE id <= " + b + ") ids";
}

// ---------------------------------------------------------------------------------------------
// The two ends, one per engine.

class Source {
  public:
    virtual ~Source() = default;
    // Opens the store and starts the read transaction every later call reads in.
    virtual bool open(std::string& error) = 0;
    // The rows a target of the given engine cannot hold.
    virtual bool refusals(bool toPostgres, std::vector<CopyStoreRefusal>& refused, std::string& error) = 0;
    virtual bool count(const TableSpec& table, std::int64_t& rows, std::string& error) = 0;
    // The table's rows in the order of their numbers, batch by batch.
    virtual bool read(const TableSpec& table, const BatchSink& sink, std::string& error) = 0;
    // The largest note id ever handed out (0: none).
    virtual bool lastNoteId(std::int64_t& id, std::string& error) = 0;
    // The largest note id up to `bound` that any row carries (0: none).
    virtual bool largestIdUpTo(std::int64_t bound, std::int64_t& id, std::string& error) = 0;
    // Why a store file holding it may not be given the source's rows (empty: nothing); see
    // schemaobjects.h.
    virtual bool schemaRefusal(std::string& refusal, std::string& error) {
        (void)error;
        refusal.clear();
        return true;
    }
};

class Target {
  public:
    virtual ~Target() = default;
    // Makes the store when it has none, opens it and starts the one write transaction, with
    // every table held against other writers (with `replace`, after the store's own writers'
    // turn: a store operation never finds its tables held half-way).
    virtual bool begin(bool replace, std::string& error) = 0;
    // Readies the held tables for the rows to come; nothing in them is changed before.
    virtual bool prepare(std::string& error) { (void)error; return true; }
    virtual bool count(const TableSpec& table, std::int64_t& rows, std::string& error) = 0;
    virtual bool clear(const TableSpec& table, std::string& error) = 0;
    virtual bool write(const TableSpec& table, const Batch& rows, std::string& error) = 0;
    // Ends the writing: makes again what was set aside for it, and moves the numberings past what
    // was copied (note ids past `lastNoteId`).
    virtual bool finish(std::int64_t lastNoteId, std::string& error) = 0;
    virtual bool nextNoteId(std::int64_t& id, std::string& error) = 0;
    virtual bool commit(std::string& error) = 0;
    virtual void rollback() = 0;
};

// ---------------------------------------------------------------------------------------------
// A store file.

std::string SqliteError(sqlite3* db) { return db ? sqlite3_errmsg(db) : "out of memory"; }

// The value of column `column` of the current row, read as a column of `kind` holds it.
Cell SqliteCell(sqlite3_stmt* statement, int column, ColumnKind kind) {
    Cell cell;
    const int type = sqlite3_column_type(statement, column);
    if (type == SQLITE_NULL) return cell;
    if (kind == ColumnKind::Text || type == SQLITE_TEXT || type == SQLITE_BLOB) {
        // A text column gives its bytes whatever it holds: a number as SQLite writes it as text.
        const Cell::Kind asIs = type == SQLITE_BLOB ? Cell::Kind::Blob : Cell::Kind::Text;
        cell.kind = kind == ColumnKind::Text ? Cell::Kind::Text : asIs;
        const auto* data = static_cast<const char*>(sqlite3_column_blob(statement, column));
        cell.bytes.assign(data ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
        return cell;
    }
    if (type == SQLITE_INTEGER && kind != ColumnKind::Real) {
        cell.kind = Cell::Kind::Integer;
        cell.integer = sqlite3_column_int64(statement, column);
        return cell;
    }
    cell.kind = Cell::Kind::Real;
    cell.real = sqlite3_column_double(statement, column);
    return cell;
}

int BindCell(sqlite3_stmt* statement, int index, const Cell& cell) {
    switch (cell.kind) {
        case Cell::Kind::Null:
            return sqlite3_bind_null(statement, index);
        case Cell::Kind::Integer:
            return sqlite3_bind_int64(statement, index, cell.integer);
        case Cell::Kind::Real:
            return sqlite3_bind_double(statement, index, cell.real);
        case Cell::Kind::Text:
            // data() is never null: an empty text stays an empty text, not NULL.
            return sqlite3_bind_text64(statement, index, cell.bytes.data(), cell.bytes.size(), SQLITE_STATIC,
                                       SQLITE_UTF8);
        case Cell::Kind::Blob:
            return sqlite3_bind_blob64(statement, index, cell.bytes.data(), cell.bytes.size(), SQLITE_STATIC);
    }
    return SQLITE_MISUSE;
}

// Runs `sql` (no rows, no parameters) on `db`; false with `error` set.
bool SqliteExec(sqlite3* db, const std::string& sql, std::string& error) {
    return ExecSql(db, sql, &error) == SQLITE_OK;
}

// The single integer `sql` gives; false with `error` set.
bool SqliteInteger(sqlite3* db, const std::string& sql, std::int64_t& value, std::string& error) {
    Statement statement(db, sql);
    const int rc = statement.step();
    if (rc != SQLITE_ROW) {
        error = statement.errorText();
        return false;
    }
    value = sqlite3_column_int64(statement.handle(), 0);
    return true;
}

class SqliteFile {
  public:
    explicit SqliteFile(std::string file) : file_(std::move(file)) {}
    ~SqliteFile() {
        if (db_) sqlite3_close_v2(db_);
    }
    SqliteFile(const SqliteFile&) = delete;
    SqliteFile& operator=(const SqliteFile&) = delete;

  protected:
    bool openFile(int flags, std::string& error) {
        const int rc = sqlite3_open_v2(file_.c_str(), &db_, flags, nullptr);
        if (rc != SQLITE_OK) {
            error = ExplainedFileError(file_, rc, SqliteError(db_));
            return false;
        }
        sqlite3_busy_timeout(db_, kStoreBusyTimeoutMs);
        return true;
    }
    // The columns each table has ("table.column"), to read an older store that lacks some.
    bool readColumns(std::string& error) {
        for (const TableSpec& table : Tables()) {
            Statement statement(db_, "SELECT lower(name) FROM pragma_table_info(?)");
            statement.bindText(1, table.name);
            int rc;
            while ((rc = statement.step()) == SQLITE_ROW) {
                tables_.insert(table.name);
                columns_.insert(table.name + ("." + statement.columnText(0)));
            }
            if (rc != SQLITE_DONE) {
                error = statement.errorText();
                return false;
            }
        }
        return true;
    }
    bool hasTable(const TableSpec& table) const { return tables_.count(table.name) > 0; }
    bool hasColumn(const TableSpec& table, const char* column) const {
        return columns_.count(table.name + ("." + std::string(column))) > 0;
    }

    std::string file_;
    sqlite3* db_ = nullptr;
    std::set<std::string> tables_;
    std::set<std::string> columns_;
};

class SqliteSource : public Source, private SqliteFile {
  public:
    explicit SqliteSource(std::string file) : SqliteFile(std::move(file)) {}

    bool open(std::string& error) override {
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(PathFromUtf8(file_), ec))) {
            error = Message(QT_TRANSLATE_NOOP("store", "找不到数据文件"));
            return false;
        }
        if (!MayOpenAsStore(file_, error)) return false;
        // Read-only: the source is never written, not even by an upgrade.
        if (!openFile(SQLITE_OPEN_READONLY, error)) return false;
        // The snapshot begins with the first read below and lasts until the connection closes.
        if (!SqliteExec(db_, "BEGIN", error)) return false;
        if (!CheckStoreTables(db_, error)) {
            error = ExplainedFileError(file_, sqlite3_errcode(db_), error);
            return false;
        }
        return readColumns(error);
    }

    bool refusals(bool toPostgres, std::vector<CopyStoreRefusal>& refused, std::string& error) override {
        for (const TableSpec& table : Tables()) {
            if (!hasTable(table)) continue;
            for (const ColumnSpec& column : table.columns) {
                if (!hasColumn(table, column.name)) continue;
                std::string unfit;
                if (column.kind == ColumnKind::Integer)
                    unfit = std::string("typeof(") + column.name + ") NOT IN ('integer', 'null')";
                else if (column.kind == ColumnKind::Real)
                    unfit = std::string("typeof(") + column.name + ") NOT IN ('real', 'integer', 'null')";
                // The identity's key: a team's table holds no row without one.
                else if (toPostgres && std::string(table.name) == "path_identity" &&
                         std::string(column.name) == "pathname")
                    unfit = "pathname IS NULL";
                else
                    continue;
                Statement statement(db_, std::string("SELECT ") + table.key + ", quote(" + column.name + ") FROM " +
                                             table.name + " WHERE " + unfit + " ORDER BY " + table.key);
                int rc;
                while ((rc = statement.step()) == SQLITE_ROW)
                    refused.push_back({table.name, sqlite3_column_int64(statement.handle(), 0), column.name,
                                       statement.columnText(1)});
                if (rc != SQLITE_DONE) {
                    error = statement.errorText();
                    return false;
                }
            }
        }
        return true;
    }

    bool count(const TableSpec& table, std::int64_t& rows, std::string& error) override {
        rows = 0;
        if (!hasTable(table)) return true;
        return SqliteInteger(db_, std::string("SELECT count(*) FROM ") + table.name, rows, error);
    }

    bool read(const TableSpec& table, const BatchSink& sink, std::string& error) override {
        if (!hasTable(table)) return true;
        // A column an older store lacks reads as the upgrade would give it.
        std::string sql = std::string("SELECT ") + table.key;
        for (const ColumnSpec& column : table.columns)
            sql += ", " + (hasColumn(table, column.name) ? std::string(column.name)
                                                         : column.kind == ColumnKind::Real ? "0.0" : "NULL");
        sql += std::string(" FROM ") + table.name + " ORDER BY " + table.key;
        Statement statement(db_, sql);
        Batch batch;
        std::size_t bytes = 0;
        int rc;
        while ((rc = statement.step()) == SQLITE_ROW) {
            Row row;
            row.key = sqlite3_column_int64(statement.handle(), 0);
            row.cells.reserve(table.columns.size());
            for (std::size_t c = 0; c < table.columns.size(); ++c)
                row.cells.push_back(SqliteCell(statement.handle(), static_cast<int>(c + 1), table.columns[c].kind));
            bytes += RowBytes(row);
            batch.push_back(std::move(row));
            if (batch.size() >= kBatchRows || bytes >= kBatchBytes) {
                if (!sink(batch, error)) return false;
                batch.clear();
                bytes = 0;
            }
        }
        if (rc != SQLITE_DONE) {
            error = statement.errorText();
            return false;
        }
        return batch.empty() || sink(batch, error);
    }

    bool lastNoteId(std::int64_t& id, std::string& error) override {
        std::int64_t sequences = 0;
        if (!SqliteInteger(db_, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'sqlite_sequence'",
                           sequences, error))
            return false;
        // AUTOINCREMENT hands out one past the larger of the two.
        return SqliteInteger(db_,
                             std::string("SELECT max(0, coalesce((SELECT max(id) FROM file_note), 0)") +
                                 (sequences ? ", coalesce((SELECT seq FROM sqlite_sequence WHERE name = 'file_note'), 0)"
                                            : "") +
                                 ")",
                             id, error);
    }

    bool largestIdUpTo(std::int64_t bound, std::int64_t& id, std::string& error) override {
        return SqliteInteger(db_, LargestIdUpToSql(bound), id, error);
    }

    bool schemaRefusal(std::string& refusal, std::string& error) override {
        SchemaInspection inspection;
        if (!InspectStoreSchema(db_, inspection, error)) return false;
        refusal = SchemaRefusalText(inspection, false);
        return true;
    }
};

class SqliteTarget : public Target, private SqliteFile {
  public:
    SqliteTarget(std::string file, std::string schemaSql) : SqliteFile(std::move(file)), schema_(std::move(schemaSql)) {}
    ~SqliteTarget() override { rollback(); }

    bool begin(bool, std::string& error) override {
        // A missing or empty file becomes the delivered store; a file that is no store is refused.
        if (!PrepareStoreFile(file_, schema_, error)) return false;
        if (!openFile(SQLITE_OPEN_READWRITE, error)) return false;
        // A store with the text index queues every item written; the tokenizer is there for it.
        RegisterSearchTokenizer(db_);
        if (!SqliteExec(db_, "BEGIN IMMEDIATE", error)) return false;
        open_ = true;
        // An older store gets the columns and the identity table it lacks, inside the transaction:
        // a refused copy leaves it without them too.
        UpgradeSchemaOn(db_);
        return readColumns(error);
    }

    bool count(const TableSpec& table, std::int64_t& rows, std::string& error) override {
        rows = 0;
        if (!hasTable(table)) return true;
        return SqliteInteger(db_, std::string("SELECT count(*) FROM ") + table.name, rows, error);
    }

    bool clear(const TableSpec& table, std::string& error) override {
        return SqliteExec(db_, std::string("DELETE FROM ") + table.name, error);
    }

    bool write(const TableSpec& table, const Batch& rows, std::string& error) override {
        std::unique_ptr<Statement>& insert = inserts_[table.name];
        if (!insert) {
            std::string sql = std::string("INSERT INTO ") + table.name + " (" + table.key;
            std::string values = "?";
            for (const ColumnSpec& column : table.columns) {
                sql += std::string(", ") + column.name;
                values += ", ?";
            }
            insert = std::make_unique<Statement>(db_, sql + ") VALUES (" + values + ")");
            if (!insert->ok()) {
                error = SqliteError(db_);
                return false;
            }
        }
        sqlite3_stmt* statement = insert->handle();
        for (const Row& row : rows) {
            sqlite3_bind_int64(statement, 1, row.key);
            for (std::size_t c = 0; c < row.cells.size(); ++c) BindCell(statement, static_cast<int>(c + 2), row.cells[c]);
            const int rc = sqlite3_step(statement);
            sqlite3_reset(statement);
            if (rc != SQLITE_DONE) {
                error = SqliteError(db_);
                return false;
            }
        }
        sqlite3_clear_bindings(statement);
        return true;
    }

    bool finish(std::int64_t lastNoteId, std::string& error) override {
        // AUTOINCREMENT's record of the largest id handed out: the source's, never lowered.
        Statement raise(db_, "UPDATE sqlite_sequence SET seq = max(seq, ?1) WHERE name = 'file_note'");
        raise.bindInt(1, lastNoteId);
        if (raise.step() != SQLITE_DONE) {
            error = raise.errorText();
            return false;
        }
        if (sqlite3_changes(db_) > 0 || lastNoteId <= 0) return true;
        Statement record(db_, "INSERT INTO sqlite_sequence (name, seq) VALUES ('file_note', ?1)");
        record.bindInt(1, lastNoteId);
        if (record.step() != SQLITE_DONE) {
            error = record.errorText();
            return false;
        }
        return true;
    }

    bool nextNoteId(std::int64_t& id, std::string& error) override {
        return SqliteInteger(db_,
                             "SELECT 1 + max(0, coalesce((SELECT max(id) FROM file_note), 0),"
                             " coalesce((SELECT seq FROM sqlite_sequence WHERE name = 'file_note'), 0))",
                             id, error);
    }

    bool commit(std::string& error) override {
        inserts_.clear();
        if (!SqliteExec(db_, "COMMIT", error)) return false;
        open_ = false;
        return true;
    }

    void rollback() override {
        inserts_.clear();
        if (open_ && db_) ExecSql(db_, "ROLLBACK");
        open_ = false;
    }

  private:
    std::string schema_;
    bool open_ = false;
    std::map<std::string, std::unique_ptr<Statement>> inserts_;
};

// ---------------------------------------------------------------------------------------------
// A PostgreSQL database.

bool ParseInteger(const std::string& text, std::int64_t& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

bool ParseReal(const std::string& text, double& value) {
    // The server writes infinities and NaN by name; from_chars reads those names too.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

std::string RealText(double value) {
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    if (std::isnan(value)) return "NaN";
    // The shortest text that reads back as the same double, whatever the process's locale.
    char text[64];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    return std::string(text, ec == std::errc() ? end : text);
}

// The PostgreSQL columns a column of `kind` is kept in.
std::vector<std::string> PgColumns(const ColumnSpec& column) {
    if (column.kind == ColumnKind::Value) return {"value_kind", "value_integer", "value_real", "value_bytes", "pairs"};
    return {column.name};
}

class PgEnd {
  protected:
    explicit PgEnd(std::string location) : location_(std::move(location)) {}

    bool connect(std::string& error) {
        if (!connection_.open(location_)) {
            error = connection_.error();
            return false;
        }
        return true;
    }
    // Runs `sql`; false with `error` (passwords masked) when it did not.
    bool run(const std::string& sql, const std::vector<PgParam>& params, PgResult& result, std::string& error) {
        result = connection_.exec(sql, params);
        if (result.ok()) return true;
        error = MaskPasswordsIn(result.error(), location_);
        return false;
    }
    bool run(const std::string& sql, std::string& error) {
        PgResult result;
        return run(sql, {}, result, error);
    }
    bool integer(const std::string& sql, std::int64_t& value, std::string& error) {
        PgResult result;
        if (!run(sql, {}, result, error)) return false;
        if (result.rows() != 1 || !ParseInteger(result.text(0, 0), value)) {
            error = Message(QT_TRANSLATE_NOOP("store", "“%1”没有给出一个整数"), {sql});
            return false;
        }
        return true;
    }

    std::string location_;
    PgConnection connection_;
};

class PgSource : public Source, private PgEnd {
  public:
    explicit PgSource(std::string location) : PgEnd(std::move(location)) {}

    bool open(std::string& error) override {
        if (!connect(error)) return false;
        // Every double in the text that reads back as the same value.
        if (!run("SET extra_float_digits = 3", error)) return false;
        if (!run("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", error)) return false;
        PgResult version;
        if (!run("SELECT to_regclass('velumark_schema') IS NOT NULL", {}, version, error)) return false;
        if (version.text(0, 0) != "t") {
            error = Message(QT_TRANSLATE_NOOP("store", "这个数据库里没有 Velumark 的团队库"));
            return false;
        }
        if (!run("SELECT version FROM velumark_schema", {}, version, error)) return false;
        if (version.rows() != 1) {
            error = Message(QT_TRANSLATE_NOOP("store", "团队库的版本记录缺失或无法读取"));
            return false;
        }
        if (version.text(0, 0) != std::to_string(kPgSchemaVersion)) {
            error = Message(QT_TRANSLATE_NOOP("store", "团队库的结构版本是 %1，本程序认识的版本是 %2"),
                            {version.text(0, 0), std::to_string(kPgSchemaVersion)});
            return false;
        }
        return true;
    }

    bool refusals(bool toPostgres, std::vector<CopyStoreRefusal>& refused, std::string& error) override {
        if (toPostgres) return true;
        // A store file holds no NaN: SQLite makes it NULL.
        for (const auto& [table, column, where] :
             {std::tuple{"file_info", "dir", "dir = 'NaN'"}, std::tuple{"item_info", "value", "value_real = 'NaN'"}}) {
            PgResult rows;
            if (!run(std::string("SELECT rowid FROM ") + table + " WHERE " + where + " ORDER BY rowid", {}, rows, error))
                return false;
            for (int r = 0; r < rows.rows(); ++r) {
                std::int64_t rowid = 0;
                ParseInteger(rows.text(r, 0), rowid);
                refused.push_back({table, rowid, column, "NaN"});
            }
        }
        return true;
    }

    bool count(const TableSpec& table, std::int64_t& rows, std::string& error) override {
        return integer(std::string("SELECT count(*) FROM ") + table.name, rows, error);
    }

    bool read(const TableSpec& table, const BatchSink& sink, std::string& error) override {
        std::string sql = std::string("DECLARE copy_rows NO SCROLL CURSOR FOR SELECT ") + table.key;
        for (const ColumnSpec& column : table.columns)
            for (const std::string& name : PgColumns(column))
                if (name != "pairs") sql += ", " + name;
        sql += std::string(" FROM ") + table.name + " ORDER BY " + table.key;
        if (!run(sql, error)) return false;
        // Fewer rows a fetch while they are large: a fetch of pictures stays near kBatchBytes.
        std::size_t fetch = kBatchRows;
        for (;;) {
            PgResult result;
            if (!run("FETCH " + std::to_string(fetch) + " FROM copy_rows", {}, result, error)) return false;
            if (result.rows() == 0) break;
            Batch batch;
            batch.reserve(static_cast<std::size_t>(result.rows()));
            std::size_t bytes = 0;
            for (int r = 0; r < result.rows(); ++r) {
                Row row;
                if (!ParseInteger(result.text(r, 0), row.key)) {
                    error = Message(QT_TRANSLATE_NOOP("store", "表 %1 的行号无法读取：%2"), {table.name, result.text(r, 0)});
                    return false;
                }
                int c = 1;
                for (const ColumnSpec& column : table.columns) {
                    Cell cell;
                    if (!readCell(result, r, c, column.kind, cell)) {
                        error = Message(QT_TRANSLATE_NOOP("store", "表 %1 第 %2 行的 %3 无法读取"),
                                        {table.name, std::to_string(row.key), column.name});
                        return false;
                    }
                    c += column.kind == ColumnKind::Value ? 4 : 1;
                    row.cells.push_back(std::move(cell));
                }
                bytes += RowBytes(row);
                batch.push_back(std::move(row));
            }
            if (!sink(batch, error)) return false;
            if (bytes > kBatchBytes && fetch > 1)
                fetch /= 2;
            else if (bytes < kBatchBytes / 4 && fetch < kBatchRows)
                fetch *= 2;
        }
        return run("CLOSE copy_rows", error);
    }

    bool lastNoteId(std::int64_t& id, std::string& error) override {
        return integer(
            "SELECT GREATEST(0, (SELECT max(id) FROM file_note),"
            " (SELECT CASE WHEN is_called THEN last_value ELSE last_value - 1 END FROM file_note_id_seq))",
            id, error);
    }

    bool largestIdUpTo(std::int64_t bound, std::int64_t& id, std::string& error) override {
        return integer(LargestIdUpToSql(bound), id, error);
    }

  private:
    static bool readCell(const PgResult& result, int row, int column, ColumnKind kind, Cell& cell) {
        if (kind == ColumnKind::Value) {
            const std::string valueKind = result.text(row, column);
            if (valueKind == "null") return true;
            if (valueKind == "integer") return readCell(result, row, column + 1, ColumnKind::Integer, cell);
            if (valueKind == "real") return readCell(result, row, column + 2, ColumnKind::Real, cell);
            if (valueKind != "text" && valueKind != "blob") return false;
            cell.kind = valueKind == "text" ? Cell::Kind::Text : Cell::Kind::Blob;
            cell.bytes = result.bytes(row, column + 3);
            return !result.isNull(row, column + 3);
        }
        if (result.isNull(row, column)) return true;
        switch (kind) {
            case ColumnKind::Integer:
                cell.kind = Cell::Kind::Integer;
                return ParseInteger(result.text(row, column), cell.integer);
            case ColumnKind::Real:
                cell.kind = Cell::Kind::Real;
                return ParseReal(result.text(row, column), cell.real);
            case ColumnKind::Text:
            case ColumnKind::Value:
                break;
        }
        cell.kind = Cell::Kind::Text;
        cell.bytes = result.bytes(row, column);
        return true;
    }
};

// The text LIKE reads of an item value, for its pairs.
std::string LikeText(const Cell& value) {
    switch (value.kind) {
        case Cell::Kind::Integer:
            return std::to_string(value.integer);
        case Cell::Kind::Real:
            return SqliteRealText(value.real);
        case Cell::Kind::Null:
            return {};
        case Cell::Kind::Text:
        case Cell::Kind::Blob:
            break;
    }
    return value.bytes;
}

class PgTarget : public Target, private PgEnd {
  public:
    explicit PgTarget(std::string location) : PgEnd(std::move(location)) {}
    ~PgTarget() override { rollback(); }

    bool begin(bool replace, std::string& error) override {
        if (!connect(error)) return false;
        // An empty database gets the tables first, in a transaction of their own.
        if (!EnsurePgSchema(connection_, error)) return false;
        if (!run("BEGIN", error)) return false;
        open_ = true;
        if (replace && !run("SELECT pg_advisory_xact_lock(" + std::to_string(kPgWriterLockKey) + ")", error))
            return false;
        // Other clients may read meanwhile, but write nothing until the copy is committed.
        return run("LOCK TABLE " + TableList() + " IN EXCLUSIVE MODE", error);
    }

    bool prepare(std::string& error) override {
        const std::string tables = TableList();
        // The lookup indexes are made again once the rows are in (a GIN index built at once takes a
        // fraction of the time of one kept up row by row); those of keys and row numbers stay.
        PgResult indexes;
        if (!run("SELECT quote_ident(i.relname), pg_get_indexdef(i.oid) FROM pg_index x"
                 " JOIN pg_class i ON i.oid = x.indexrelid JOIN pg_class t ON t.oid = x.indrelid"
                 " WHERE t.relnamespace = to_regnamespace(current_schema())"
                 " AND t.relname = ANY (string_to_array($1, ', '))"
                 " AND NOT EXISTS (SELECT 1 FROM pg_constraint c WHERE c.conindid = i.oid) ORDER BY 1",
                 {PgParam::Text(tables)}, indexes, error))
            return false;
        for (int r = 0; r < indexes.rows(); ++r) {
            if (!run("DROP INDEX " + indexes.text(r, 0), error)) return false;
            indexDefinitions_.push_back(indexes.text(r, 1));
        }
        return true;
    }

    bool count(const TableSpec& table, std::int64_t& rows, std::string& error) override {
        return integer(std::string("SELECT count(*) FROM ") + table.name, rows, error);
    }

    bool clear(const TableSpec& table, std::string& error) override {
        return run(std::string("DELETE FROM ") + table.name, error);
    }

    bool write(const TableSpec& table, const Batch& rows, std::string& error) override {
        std::string columns = table.key;
        for (const ColumnSpec& column : table.columns)
            for (const std::string& name : PgColumns(column)) columns += ", " + name;
        std::string sql = std::string("INSERT INTO ") + table.name + " (" + columns + ") VALUES ";
        std::vector<PgParam> params;
        const auto place = [&](PgParam param, const char* type) {
            params.push_back(std::move(param));
            return "$" + std::to_string(params.size()) + "::" + type;
        };
        const auto integer = [&](const Cell& cell) {
            return cell.kind == Cell::Kind::Integer ? PgParam::Text(std::to_string(cell.integer)) : PgParam::Null();
        };
        const auto real = [&](const Cell& cell) {
            return cell.kind == Cell::Kind::Real ? PgParam::Text(RealText(cell.real)) : PgParam::Null();
        };
        const auto bytes = [&](const Cell& cell) {
            return cell.kind == Cell::Kind::Text || cell.kind == Cell::Kind::Blob ? PgParam::Bytes(cell.bytes)
                                                                                   : PgParam::Null();
        };
        // The item's type, for its pairs.
        std::size_t typeColumn = 0;
        for (std::size_t c = 0; c < table.columns.size(); ++c)
            if (std::string(table.columns[c].name) == "type") typeColumn = c;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const Row& row = rows[r];
            sql += r ? ", (" : "(";
            sql += place(PgParam::Text(std::to_string(row.key)), "bigint");
            for (std::size_t c = 0; c < table.columns.size(); ++c) {
                const Cell& cell = row.cells[c];
                sql += ", ";
                switch (table.columns[c].kind) {
                    case ColumnKind::Integer:
                        sql += place(integer(cell), "bigint");
                        break;
                    case ColumnKind::Real:
                        sql += place(real(cell), "float8");
                        break;
                    case ColumnKind::Text:
                        sql += place(bytes(cell), "bytea");
                        break;
                    case ColumnKind::Value: {
                        static const char* const kKinds[] = {"null", "integer", "real", "text", "blob"};
                        sql += place(PgParam::Text(kKinds[static_cast<int>(cell.kind)]), "text") + ", ";
                        sql += place(integer(cell), "bigint") + ", ";
                        sql += place(real(cell), "float8") + ", ";
                        sql += place(bytes(cell), "bytea") + ", ";
                        sql += place(PgParam::Text(PgPairsLiteral(row.cells[typeColumn].bytes,
                                                                  cell.kind == Cell::Kind::Null, LikeText(cell))),
                                     "bigint[]");
                        break;
                    }
                }
            }
            sql += ")";
        }
        PgResult result;
        return run(sql, params, result, error);
    }

    bool finish(std::int64_t lastNoteId, std::string& error) override {
        for (const std::string& definition : indexDefinitions_)
            if (!run(definition, error)) return false;
        indexDefinitions_.clear();
        // Each numbering hands out next a number past every copied one; none goes back.
        const char* const kMove =
            "SELECT setval(s, m) FROM (SELECT $1::regclass AS s, $2::bigint AS m) x"
            " WHERE m >= COALESCE(pg_sequence_last_value(s) + 1, 1)";
        PgResult moved;
        for (const TableSpec& table : Tables()) {
            if (std::string(table.key) != "rowid") continue;
            std::int64_t largest = 0;
            if (!integer(std::string("SELECT COALESCE(max(rowid), 0) FROM ") + table.name, largest, error)) return false;
            if (!run(kMove,
                     {PgParam::Text(std::string(table.name) + "_rowid_seq"), PgParam::Text(std::to_string(largest))},
                     moved, error))
                return false;
        }
        if (!run(kMove, {PgParam::Text("file_note_id_seq"), PgParam::Text(std::to_string(lastNoteId))}, moved, error))
            return false;
        // The copied items and log lines were written by whoever copied them.
        const PgParam host = PgParam::Bytes(PgClientHostName());
        PgResult authors;
        if (!run("INSERT INTO item_author (item_rowid, author, host, saved) SELECT rowid, session_user, $1, description"
                 " FROM item_info ON CONFLICT (item_rowid) DO NOTHING",
                 {host}, authors, error) ||
            !run("INSERT INTO log_author (log_rowid, author, host) SELECT rowid, session_user, $1 FROM file_log"
                 " ON CONFLICT (log_rowid) DO NOTHING",
                 {host}, authors, error))
            return false;
        // Counted as a store operation counts its commit: open windows see the new rows.
        return run("UPDATE velumark_schema SET changes = changes + 1", error);
    }

    bool nextNoteId(std::int64_t& id, std::string& error) override {
        return integer(
            "SELECT GREATEST((SELECT max(id) + 1 FROM file_note),"
            " (SELECT CASE WHEN is_called THEN last_value + 1 ELSE last_value END FROM file_note_id_seq))",
            id, error);
    }

    bool commit(std::string& error) override {
        if (!run("COMMIT", error)) return false;
        open_ = false;
        return true;
    }

    void rollback() override {
        if (open_) connection_.exec("ROLLBACK");
        open_ = false;
    }

  private:
    static std::string TableList() {
        std::string tables;
        for (const TableSpec& table : Tables()) tables += (tables.empty() ? "" : ", ") + std::string(table.name);
        return tables;
    }

    bool open_ = false;
    std::vector<std::string> indexDefinitions_;
};

std::unique_ptr<Source> MakeSource(const std::string& location) {
    if (IsPostgresLocation(location)) return std::make_unique<PgSource>(location);
    return std::make_unique<SqliteSource>(location);
}

std::unique_ptr<Target> MakeTarget(const std::string& location, const std::string& schemaSql) {
    if (IsPostgresLocation(location)) return std::make_unique<PgTarget>(location);
    return std::make_unique<SqliteTarget>(location, schemaSql);
}

}  // namespace

std::string CopyStoreRefusalText(const CopyStoreRefusal& r) {
    return Message(QT_TRANSLATE_NOOP("store", "表 %1，第 %2 行，列 %3：%4"), {r.table, std::to_string(r.rowid), r.column, r.value});
}

CopyStoreResult CopyStore(const std::string& from, const std::string& to, const std::string& schemaSql,
                          const CopyStoreProgress& progress, const CopyStoreMode& mode) {
    CopyStoreResult result;
    const bool toPostgres = IsPostgresLocation(to);
    if (!IsPostgresLocation(from) && !toPostgres) {
        std::error_code ec;
        if (fs::equivalent(PathFromUtf8(from), PathFromUtf8(to), ec)) {
            result.error = Message(QT_TRANSLATE_NOOP("store", "源和目标是同一个数据文件“%1”，没有复制。"), {MaskedLocation(to)});
            return result;
        }
    }

    std::unique_ptr<Source> source = MakeSource(from);
    std::string error;
    const auto sourceFailed = [&] {
        result.status = CopyStoreStatus::Failed;
        result.error = Message(QT_TRANSLATE_NOOP("store", "无法读取源库“%1”：%2"), {MaskedLocation(from), error});
        return result;
    };
    if (!source->open(error)) return sourceFailed();
    // A store file takes no foreign trigger or view along, but a source holding one is refused all
    // the same, as a restore refuses such a backup.
    std::string refusal;
    if (!toPostgres && !source->schemaRefusal(refusal, error)) return sourceFailed();
    // The target's numbering goes on from the source's: one with no room left would refuse every
    // new note set there.
    std::int64_t lastNoteId = 0;
    if (!source->lastNoteId(lastNoteId, error)) return sourceFailed();
    if (refusal.empty() && !mode.backup && !NoteNumberingHasRoom(lastNoteId))
        refusal = Message(QT_TRANSLATE_NOOP("store", "源库中的注释编号已用到 %1，接近编号的上限，没有复制"),
                          {std::to_string(lastNoteId)});
    if (!refusal.empty()) {
        result.status = CopyStoreStatus::Failed;
        result.error = Message(QT_TRANSLATE_NOOP("store", "源库“%1”：%2。"), {MaskedLocation(from), refusal});
        return result;
    }
    // Note ids past the largest a store keeps get new ones after the largest kept id, in order.
    std::int64_t nextId = 0;
    if (!source->largestIdUpTo(kLargestKeptNoteId, nextId, error)) return sourceFailed();
    // Past every id the source handed out too, where its record is below the bound.
    if (lastNoteId <= kLargestKeptNoteId) nextId = std::max(nextId, lastNoteId);
    ++nextId;
    std::map<std::int64_t, std::int64_t> newIds;
    const auto keptId = [&](std::int64_t id) {
        if (id <= kLargestKeptNoteId || mode.backup) return id;
        const auto [at, added] = newIds.emplace(id, nextId);
        if (added) {
            result.renumbered.emplace_back(id, nextId);
            ++nextId;
        }
        return at->second;
    };
    if (!source->refusals(toPostgres, result.refused, error)) return sourceFailed();
    if (!result.refused.empty()) {
        result.status = CopyStoreStatus::Refused;
        result.error = Message(QT_TRANSLATE_NOOP("store", "源库“%1”中有 %2 个值无法原样存入目标库“%3”，没有复制任何内容："),
                               {MaskedLocation(from), std::to_string(result.refused.size()), MaskedLocation(to)});
        return result;
    }
    std::int64_t total = 0;
    for (const TableSpec& table : Tables()) {
        if (!source->count(table, result.counts.*table.count, error)) return sourceFailed();
        total += result.counts.*table.count;
    }

    std::unique_ptr<Target> target = MakeTarget(to, schemaSql);
    bool begun = false;
    const auto targetFailed = [&] {
        target->rollback();
        result.status = CopyStoreStatus::Failed;
        result.error = begun ? Message(QT_TRANSLATE_NOOP("store", "无法写入目标库“%1”：%2。目标库没有改动。"), {MaskedLocation(to), error})
                             : Message(QT_TRANSLATE_NOOP("store", "无法写入目标库“%1”：%2"), {MaskedLocation(to), error});
        return result;
    };
    if (!target->begin(mode.replace, error)) return targetFailed();
    begun = true;
    if (mode.replace) {
        if (mode.beforeReplacing && !mode.beforeReplacing(result.error)) {
            target->rollback();
            result.status = CopyStoreStatus::Failed;
            return result;
        }
    } else {
        std::string held;
        for (const TableSpec& table : Tables()) {
            if (IsTemplates(table)) continue;
            std::int64_t rows = 0;
            if (!target->count(table, rows, error)) return targetFailed();
            if (rows <= 0) continue;
            const std::string part = Message(table.word, {std::to_string(rows)});
            held = held.empty() ? part : Message(QT_TRANSLATE_NOOP("store", "%1、%2"), {held, part});
        }
        if (!held.empty()) {
            target->rollback();
            result.status = CopyStoreStatus::NotEmpty;
            result.error = Message(QT_TRANSLATE_NOOP("store", "目标库“%1”不是空的（已有 %2），没有复制，也没有改动它。"), {MaskedLocation(to), held});
            return result;
        }
    }
    if (!target->prepare(error)) return targetFailed();

    std::int64_t done = 0;
    if (progress) progress(0, total);
    for (const TableSpec& table : Tables()) {
        // The target's item-name templates are always the source's; a replaced store's rows all are.
        if ((mode.replace || IsTemplates(table)) && !target->clear(table, error)) return targetFailed();
        bool writeFailed = false;
        const bool noteSets = std::string(table.name) == "file_note";
        const bool carriesNoteId = !table.columns.empty() && std::string(table.columns[0].name) == "id";
        const bool read = source->read(table, [&](Batch& rows, std::string& e) {
            for (Row& row : rows) {
                if (noteSets) row.key = keptId(row.key);
                if (carriesNoteId && row.cells[0].kind == Cell::Kind::Integer)
                    row.cells[0].integer = keptId(row.cells[0].integer);
            }
            if (!target->write(table, rows, e)) {
                writeFailed = true;
                return false;
            }
            done += static_cast<std::int64_t>(rows.size());
            if (progress) progress(done, total);
            return true;
        }, error);
        if (!read) {
            if (writeFailed) return targetFailed();
            target->rollback();
            return sourceFailed();
        }
    }

    // The rows that arrived are the rows the source holds, table by table.
    for (const TableSpec& table : Tables()) {
        std::int64_t rows = 0;
        if (!target->count(table, rows, error)) return targetFailed();
        if (rows != result.counts.*table.count) {
            error = Message(QT_TRANSLATE_NOOP("store", "复制后表 %1 有 %2 行，源库有 %3 行"),
                            {table.name, std::to_string(rows), std::to_string(result.counts.*table.count)});
            return targetFailed();
        }
    }
    // The numbering goes on past the new ids; a source's record past the kept ones is not taken along.
    if (!mode.backup && (!newIds.empty() || lastNoteId > kLargestKeptNoteId))
        lastNoteId = lastNoteId > kLargestKeptNoteId ? nextId - 1 : std::max(lastNoteId, nextId - 1);
    if (!target->finish(lastNoteId, error) || !target->nextNoteId(result.nextNoteId, error) || !target->commit(error))
        return targetFailed();
    result.status = CopyStoreStatus::Copied;
    result.error.clear();
    return result;
}
