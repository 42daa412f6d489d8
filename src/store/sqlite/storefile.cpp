#include "storefile.h"
#include "messages.h"

#include <cerrno>
#include <filesystem>
#include <set>
#include <system_error>
#include <vector>

#include "db.h"
#include "filework.h"
#include "paths.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

struct TableColumns {
    const char* table;
    std::vector<const char*> columns;
};

// What the program reads from each table. file_info.dir and item_info.src are missing from older
// stores; the schema upgrade adds them.
const std::vector<TableColumns>& RequiredColumns() {
    static const std::vector<TableColumns> required = {
        {"file_info", {"id", "pathname", "description"}},
        {"file_note", {"id", "description"}},
        {"item_info", {"id", "name", "type", "value", "description"}},
        {"file_log", {"id", "log"}},
        {"item_template", {"item_name"}},
    };
    return required;
}


std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

enum class FileState { Missing, Empty, HoldsData };

FileState StateOf(const fs::path& file) {
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    if (status.type() == fs::file_type::not_found) return FileState::Missing;
    if (fs::is_regular_file(status) && fs::file_size(file, ec) == 0 && !ec) return FileState::Empty;
    // Anything else (data, a folder of that name, an unreadable entry) is left to the open.
    return FileState::HoldsData;
}

void RemoveFile(const fs::path& file) {
    std::error_code ec;
    fs::remove(file, ec);
}

// Holds an exclusive lock on a folder while it lives, so that processes starting at once make the
// store one after another and the later ones find it made. Windows: no lock.
class FolderLock {
  public:
    explicit FolderLock(const fs::path& folder) {
#ifndef _WIN32
        fd_ = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ >= 0)
            while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
#else
        (void)folder;
#endif
    }
    ~FolderLock() {
#ifndef _WIN32
        if (fd_ >= 0) close(fd_);
#endif
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

  private:
    int fd_ = -1;
};

// Copies the store `from` into the empty store file `to` in one write transaction, so that the
// file keeps its place: its rights, and the hold of a backup that writes into it.
int CopyIntoEmptyFile(const std::string& from, const std::string& to, std::string& error) {
    sqlite3* source = nullptr;
    sqlite3* target = nullptr;
    int rc = sqlite3_open_v2(from.c_str(), &source, SQLITE_OPEN_READONLY, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_open_v2(to.c_str(), &target, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        error = sqlite3_errstr(rc);
    } else {
        sqlite3_busy_timeout(target, kStoreBusyTimeoutMs);
        sqlite3_backup* backup = sqlite3_backup_init(target, "main", source, "main");
        if (!backup) {
            rc = sqlite3_errcode(target);
            error = sqlite3_errmsg(target);
        } else {
            const int step = sqlite3_backup_step(backup, -1);
            rc = sqlite3_backup_finish(backup);
            if (step != SQLITE_DONE && rc == SQLITE_OK) rc = step;
            if (rc != SQLITE_OK) error = sqlite3_errstr(rc);
        }
    }
    sqlite3_close(source);
    sqlite3_close(target);
    return rc;
}

// The name of a store file made beside `file` under a temporary name by process `pid`.
std::string NewStoreName(const std::string& file, long long pid) { return file + ".new-" + std::to_string(pid); }

}  // namespace

StoreCreation CreateStoreIfMissing(const std::string& file, const std::string& schemaSql, std::string& error) {
    const fs::path target = PathFromUtf8(file);
    if (StateOf(target) == FileState::HoldsData) return StoreCreation::Kept;
    const FolderLock lock(target.parent_path());
    // Another process may have made it while this one waited for the lock.
    const FileState state = StateOf(target);
    if (state == FileState::HoldsData) return StoreCreation::Kept;

    const std::string partial = NewStoreName(file, CurrentProcessId());
    const fs::path partialPath = PathFromUtf8(partial);
    // Held while it is written: a later start tells it from one a killed process left. Its rights
    // are the store's from the first byte on, the journal SQLite writes beside it takes them too.
    HeldPartFile held;
    if (!held.Create(partial, NoteFileMode(), error)) {
        // The database's own words, as for any store that cannot be opened.
        error = sqlite3_errstr(SQLITE_CANTOPEN);
        return StoreCreation::Failed;
    }
    RemoveFile(PathFromUtf8(partial + "-journal"));

    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(partial.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK) rc = ExecSql(db, schemaSql, &error);
    else error = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    if (sqlite3_close(db) != SQLITE_OK && rc == SQLITE_OK) {
        rc = SQLITE_ERROR;
        error = sqlite3_errmsg(db);
    }
    if (rc == SQLITE_OK && state == FileState::Empty) rc = CopyIntoEmptyFile(partial, file, error);
    if (rc != SQLITE_OK || state == FileState::Empty) {
        held.Remove();
        RemoveFile(PathFromUtf8(partial + "-journal"));
        return rc == SQLITE_OK ? StoreCreation::Created : StoreCreation::Failed;
    }
    std::error_code ec;
#ifdef _WIN32
    // A file held there cannot be renamed: a start that clears it meanwhile fails this start.
    held.Release();
#endif
    // The lock above keeps a store made meanwhile out of reach.
    fs::rename(partialPath, target, ec);
    if (ec) {
        error = ec.message();
        held.Remove();
        return StoreCreation::Failed;
    }
    return StoreCreation::Created;
}

void RemoveLeftNewStoreFiles(const std::string& file) {
    const std::u8string name = PathFromUtf8(file).filename().u8string();
    const std::string own(name.begin(), name.end());
    if (own.empty()) return;
    std::u8string folder = PathFromUtf8(file).parent_path().u8string();
    if (folder.empty()) folder = u8".";
    RemoveLeftPartFiles(std::string(folder.begin(), folder.end()),
                        [&](const std::string& entry) { return PartFileTarget(entry, ".new-") == own; });
}

bool CheckStoreTables(sqlite3* db, std::string& reason) {
    std::vector<std::string> tables;
    int rc = SQLITE_OK;
    if (!CollectFirstColumn(db, "SELECT lower(name) FROM sqlite_master WHERE type = 'table'", {}, tables, rc, reason))
        return false;
    const std::set<std::string> present(tables.begin(), tables.end());
    std::vector<std::string> missingTables;
    for (const TableColumns& need : RequiredColumns())
        if (!present.count(need.table)) missingTables.push_back(need.table);
    if (!missingTables.empty()) {
        reason = Message(QT_TRANSLATE_NOOP("store", "不是Velumark的数据文件，缺少数据表：%1"), {Joined(missingTables)});
        return false;
    }

    std::string lacking;
    for (const TableColumns& need : RequiredColumns()) {
        std::vector<std::string> columns;
        if (!CollectFirstColumn(db, "SELECT lower(name) FROM pragma_table_info(?)", {need.table}, columns, rc, reason))
            return false;
        const std::set<std::string> has(columns.begin(), columns.end());
        std::vector<std::string> missing;
        for (const char* column : need.columns)
            if (!has.count(column)) missing.push_back(column);
        if (missing.empty()) continue;
        const std::string table = Message(QT_TRANSLATE_NOOP("store", "数据表%1缺少列：%2"), {need.table, Joined(missing)});
        lacking = lacking.empty() ? table : Message(QT_TRANSLATE_NOOP("store", "%1；%2"), {lacking, table});
    }
    if (!lacking.empty()) {
        reason = Message(QT_TRANSLATE_NOOP("store", "不是Velumark的数据文件，%1"), {lacking});
        return false;
    }
    return true;
}

bool MayOpenAsStore(const std::string& file, std::string& reason) {
    const std::string kind = NonRegularKind(file);
    if (kind.empty() || kind == FolderKind()) return true;
    reason = Message(QT_TRANSLATE_NOOP("store", "不是普通文件（%1）"), {kind});
    return false;
}

std::string ExplainedFileError(const std::string& file, int rc, const std::string& text) {
    std::error_code ec;
    switch (rc & 0xff) {
        case SQLITE_READONLY:
            if (fs::exists(PathFromUtf8(file + "-journal"), ec))
                return Message(QT_TRANSLATE_NOOP("store", "文件旁有一次没有完成的写入留下的日志文件 %1-journal，"
                                                          "以只读方式打开时无法撤销这次写入：%2"),
                               {file, text});
            break;
        case SQLITE_IOERR:
        case SQLITE_CANTOPEN:
            if (fs::is_directory(PathFromUtf8(file), ec)) return Message(QT_TRANSLATE_NOOP("store", "这是一个文件夹，不是数据文件：%1"), {text});
            break;
        default:
            break;
    }
    return text;
}

bool CheckStoreFile(const std::string& file, std::string& reason) {
    if (!MayOpenAsStore(file, reason)) return false;
    sqlite3* db = nullptr;
    // Read-write (never creating): a store that a window killed in mid-commit left with a hot
    // journal can only be read once it is rolled back, as any open of it does. A file that is no
    // store is not written to.
    int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        reason = ExplainedFileError(file, rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close(db);
        return false;
    }
    sqlite3_busy_timeout(db, kStoreBusyTimeoutMs);
    // The first read of the schema is where a file that is no store shows.
    std::vector<std::string> count;
    bool usable = CollectFirstColumn(db, "SELECT count(*) FROM sqlite_master", {}, count, rc, reason);
    if (!usable) {
        switch (rc & 0xff) {
            case SQLITE_NOTADB:
                reason = Message(QT_TRANSLATE_NOOP("store", "不是SQLite数据文件"));
                break;
            case SQLITE_CORRUPT:
                reason = Message(QT_TRANSLATE_NOOP("store", "数据文件已损坏：%1"), {reason});
                break;
            case SQLITE_BUSY:
            case SQLITE_LOCKED:
                // Another process holds it past the wait: it is in use, so it is a store.
                usable = true;
                break;
            default:
                reason = ExplainedFileError(file, rc, reason);
                break;
        }
    } else {
        usable = CheckStoreTables(db, reason);
    }
    sqlite3_close(db);
    return usable;
}

bool PrepareStoreFile(const std::string& file, const std::string& schemaSql, std::string& message) {
    // What a killed start or copy left beside the store goes before anything else is made there.
    RemoveLeftNewStoreFiles(file);
    std::string reason;
    switch (CreateStoreIfMissing(file, schemaSql, reason)) {
        case StoreCreation::Created:
            return true;
        case StoreCreation::Failed:
            message = reason;
            return false;
        case StoreCreation::Kept:
            break;
    }
    if (CheckStoreFile(file, reason)) return true;
    message = Message(QT_TRANSLATE_NOOP("store", "无法使用数据文件 %1：%2"), {file, reason});
    return false;
}
