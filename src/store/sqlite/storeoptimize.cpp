#include "storeoptimize.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <system_error>
#include <vector>

#include "db.h"
#include "filework.h"
#include "messages.h"
#include "paths.h"
#include "searchindex.h"
#include "sqlitestore.h"
#include "storebackup.h"
#include "storedamage.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// Closes a connection when it goes out of scope.
class Connection {
  public:
    ~Connection() { sqlite3_close_v2(db_); }
    sqlite3*& get() { return db_; }

  private:
    sqlite3* db_ = nullptr;
};

std::string Text(sqlite3* db, const char* sql) {
    Statement st(db, sql);
    return st.step() == SQLITE_ROW ? st.columnText(0) : std::string();
}

std::string Utf8Of(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string Megabytes(std::uintmax_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

// The nearest folder of `path` that exists (a backup folder is made only by the backup).
fs::path ExistingFolder(fs::path path) {
    std::error_code ec;
    // (An empty path is no folder; some libraries throw on making it absolute.)
    if (path.empty()) path = ".";
    path = fs::absolute(path, ec);
    while (!path.empty() && !fs::is_directory(path, ec)) {
        const fs::path parent = path.parent_path();
        if (parent == path) break;
        path = parent;
    }
    return path;
}

// Which file system `folder` lies on: folders with the same key share their free space.
std::string FileSystemOf(const fs::path& folder) {
#ifndef _WIN32
    struct stat info {};
    if (stat(folder.c_str(), &info) == 0) return std::to_string(static_cast<unsigned long long>(info.st_dev));
    return folder.string();
#else
    return folder.root_name().string();
#endif
}

// Where SQLite writes a VACUUM's temporary copy of the store (its own order of choice).
fs::path TemporaryFolder() {
#ifndef _WIN32
    if (sqlite3_temp_directory) return sqlite3_temp_directory;
    std::vector<std::string> candidates;
    for (const char* name : {"SQLITE_TMPDIR", "TMPDIR"})
        if (const char* value = std::getenv(name); value && *value) candidates.push_back(value);
    for (const char* folder : {"/var/tmp", "/usr/tmp", "/tmp"}) candidates.push_back(folder);
    std::error_code ec;
    for (const std::string& folder : candidates)
        if (fs::is_directory(folder, ec) && access(folder.c_str(), W_OK | X_OK) == 0) return folder;
    return ".";
#else
    std::error_code ec;
    const fs::path folder = fs::temp_directory_path(ec);
    return ec ? fs::path(".") : folder;
#endif
}

std::optional<std::uintmax_t> FreeBytes(const std::string& folder) {
    std::error_code ec;
    const fs::space_info space = fs::space(PathFromUtf8(folder), ec);
    if (ec) return std::nullopt;
    return space.available;
}

// Whether every file system has room for what the conversion writes on it; otherwise `message`
// names the first that has not.
bool EnoughSpace(
    const std::string& file, std::uintmax_t storeBytes, const OptimizeOptions& options, std::string& message,
    const char* refusal = QT_TRANSLATE_NOOP("store", "磁盘空间不足，没有优化：“%1”所在的磁盘可用 %2，优化需要约 %3")) {
    struct Need {
        std::string folder;
        std::uintmax_t bytes = 0;
    };
    std::map<std::string, Need> needs;
    const auto add = [&](const fs::path& where) {
        const fs::path folder = ExistingFolder(where);
        Need& need = needs[FileSystemOf(folder)];
        if (need.folder.empty()) need.folder = Utf8Of(folder);
        need.bytes += storeBytes;
    };
    add(PathFromUtf8(file).parent_path());  // the VACUUM's rollback journal
    add(TemporaryFolder());                  // its temporary copy of the store
    // The backup (without a folder it fails at once, writing nothing).
    if (!options.backupFolder.empty()) add(PathFromUtf8(options.backupFolder));
    const auto& freeSpace = options.freeSpace ? options.freeSpace : FreeBytes;
    for (const auto& [key, need] : needs) {
        const std::optional<std::uintmax_t> free = freeSpace(need.folder);
        if (free && *free < need.bytes) {
            message = Message(refusal, {need.folder, Megabytes(*free), Megabytes(need.bytes)});
            return false;
        }
    }
    return true;
}

OptimizeResult Finished(OptimizeResult result, OptimizeOutcome outcome, OptimizeStep step, std::string message) {
    result.outcome = outcome;
    result.step = step;
    result.message = std::move(message);
    return result;
}

// PRAGMA page_size (unless `pageSize` is 0) and VACUUM; a store in WAL mode cannot change its page
// size, so it is taken out of it for the VACUUM and put back afterwards, whatever the VACUUM did.
int Vacuum(sqlite3* db, int pageSize, std::string& error) {
    const bool wal = Text(db, "PRAGMA journal_mode") == "wal";
    if (wal && Text(db, "PRAGMA journal_mode = DELETE") != "delete") {
        error = Message(QT_TRANSLATE_NOOP("store", "数据文件使用 WAL 日志模式，只能在没有其他窗口或程序打开它时转换（%1）"),
                        {sqlite3_errmsg(db)});
        return SQLITE_BUSY;
    }
    int rc = pageSize ? ExecSql(db, "PRAGMA page_size = " + std::to_string(pageSize), &error) : SQLITE_OK;
    if (rc == SQLITE_OK) rc = ExecSql(db, "VACUUM", &error);
    if (wal) ExecSql(db, "PRAGMA journal_mode = WAL");
    return rc;
}

}  // namespace

int StorePageSize(const std::string& file) {
    sqlite3* db = nullptr;
    int size = 0;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, kStoreBusyTimeoutMs);
        size = std::atoi(Text(db, "PRAGMA page_size").c_str());
    }
    sqlite3_close(db);
    return size;
}

OptimizeResult OptimizeStoreFile(const std::string& file, const OptimizeOptions& options,
                                 const OptimizeProgressFn& progress) {
    OptimizeResult result;
    const auto goOn = [&](OptimizeStep step) { return !progress || progress(OptimizeProgress{step, 0, 0}); };
    const auto failed = [&](OptimizeStep step, const char* key, const std::string& why) {
        return Finished(result, OptimizeOutcome::Failed, step, Message(key, {why}));
    };

    Connection connection;
    std::string error;
    if (!OpenStoreConnection(file, connection.get(), error))
        return failed(OptimizeStep::Space, QT_TRANSLATE_NOOP("store", "无法打开数据文件，没有优化：%1"), error);
    sqlite3* db = connection.get();
    result.pageSizeBefore = std::atoi(Text(db, "PRAGMA page_size").c_str());
    result.pageSizeAfter = result.pageSizeBefore;
    std::error_code ec;
    result.bytesBefore = static_cast<std::int64_t>(fs::file_size(PathFromUtf8(file), ec));
    result.bytesAfter = result.bytesBefore;
    if (result.pageSizeBefore == kStorePageSize)
        return Finished(result, OptimizeOutcome::NothingToDo, OptimizeStep::Space,
                        Message(QT_TRANSLATE_NOOP("store", "数据文件的页已是 %1 KB，不需要优化"),
                                {std::to_string(kStorePageSize / 1024)}));

    if (!goOn(OptimizeStep::Space))
        return Finished(result, OptimizeOutcome::Cancelled, OptimizeStep::Space,
                        Message(QT_TRANSLATE_NOOP("store", "已取消优化，数据文件没有改变")));
    std::string message;
    if (!EnoughSpace(file, static_cast<std::uintmax_t>(result.bytesBefore), options, message))
        return Finished(result, OptimizeOutcome::Refused, OptimizeStep::Space, message);

    if (!goOn(OptimizeStep::Backup))
        return Finished(result, OptimizeOutcome::Cancelled, OptimizeStep::Backup,
                        Message(QT_TRANSLATE_NOOP("store", "已取消优化，数据文件没有改变")));
    if (!BackupStoreInFolder(db, options.backupFolder, options.timeText, result.backup, error)) {
        result.backup.clear();
        return failed(OptimizeStep::Backup, QT_TRANSLATE_NOOP("store", "备份失败，没有优化：%1"), error);
    }

    // The last moment to stop: from here on the step runs to its end.
    if (!goOn(OptimizeStep::Vacuum))
        return Finished(result, OptimizeOutcome::Cancelled, OptimizeStep::Vacuum,
                        Message(QT_TRANSLATE_NOOP("store", "已取消优化，数据文件没有改变（备份已保存：%1）"),
                                {result.backup}));
    if (Vacuum(db, kStorePageSize, error) != SQLITE_OK)
        return failed(OptimizeStep::Vacuum, QT_TRANSLATE_NOOP("store", "转换数据页失败，数据文件没有改变：%1"),
                      error);
    result.pageSizeAfter = std::atoi(Text(db, "PRAGMA page_size").c_str());
    result.bytesAfter = static_cast<std::int64_t>(fs::file_size(PathFromUtf8(file), ec));
    // A mapping sized for the file as it was.
    ApplyMmapSize(db);

    const auto indexed = [&](long long done, long long total) {
        if (progress) progress(OptimizeProgress{OptimizeStep::Index, done, total});
    };
    error.clear();
    if (RebuildSearchIndexAtOnce(db, indexed, &result.items, &error) != SQLITE_OK)
        return failed(OptimizeStep::Index,
                      QT_TRANSLATE_NOOP("store", "数据页已转换，但重建文本索引失败（它会在后台重建）：%1"), error);

    return Finished(
        result, OptimizeOutcome::Done, OptimizeStep::Index,
        Message(QT_TRANSLATE_NOOP("store", "已优化：数据页 %1 KB → %2 KB，数据文件 %3 → %4，文本索引包含 %5 个注释项"),
                {std::to_string(result.pageSizeBefore / 1024), std::to_string(result.pageSizeAfter / 1024),
                 Megabytes(static_cast<std::uintmax_t>(result.bytesBefore)),
                 Megabytes(static_cast<std::uintmax_t>(result.bytesAfter)), std::to_string(result.items)}));
}

OptimizeResult OptimizeStore(Store& store, const OptimizeOptions& options, const OptimizeProgressFn& progress) {
    if (store.engine() != StoreEngine::Sqlite) {
        OptimizeResult result;
        result.outcome = OptimizeOutcome::Refused;
        result.message = Message(
            QT_TRANSLATE_NOOP("store", "团队库（PostgreSQL）的数据页由服务器管理，优化只用于数据文件"));
        return result;
    }
    return OptimizeStoreFile(static_cast<SqliteStore&>(store).file(), options, progress);
}

int MendSearchIndexFile(const std::string& file, const std::function<void(long long, long long)>& progress,
                        bool& mended, long long* items, std::string& error) {
    mended = false;
    PageDamage damage;
    int rc = SQLITE_OK;
    {
        // Closed before the VACUUM: it still knows the schema with the index, and a store in WAL mode
        // leaves it only without other connections.
        Connection connection;
        if (!OpenStoreConnection(file, connection.get(), error)) return SQLITE_CANTOPEN;
        rc = FindPageDamage(connection.get(), damage, error);
        // Damage in the notes is not the index's to mend; the ordinary rebuild is tried as before.
        if (rc != SQLITE_OK || !damage.mendable()) return rc;
        std::error_code ec;
        const auto bytes = fs::file_size(PathFromUtf8(file), ec);
        if (std::string message; !EnoughSpace(
                file, ec ? 0 : bytes, OptimizeOptions{}, message,
                QT_TRANSLATE_NOOP("store", "磁盘空间不足，没有修复文本索引：“%1”所在的磁盘可用 %2，修复需要约 %3"))) {
            error = message;
            return SQLITE_FULL;
        }
        if ((rc = TakeOutSearchIndex(connection.get(), error)) != SQLITE_OK) return rc;
    }
    // From here the store is without the index (searches read every item) until it is built again;
    // a failure below leaves it so, and the next rebuild starts here again.
    Connection fresh;
    if (!OpenStoreConnection(file, fresh.get(), error)) return SQLITE_CANTOPEN;
    sqlite3* db = fresh.get();
    if ((rc = Vacuum(db, 0, error)) != SQLITE_OK) return rc;
    ApplyMmapSize(db);
    if ((rc = FindPageDamage(db, damage, error)) != SQLITE_OK) return rc;
    if (!damage.findings.empty()) {
        error = Message(QT_TRANSLATE_NOOP("store", "重写数据文件后完整性检查仍未通过：%1"),
                        {damage.findings.front().message});
        return SQLITE_CORRUPT;
    }
    if ((rc = RebuildSearchIndexAtOnce(db, progress, items, &error)) != SQLITE_OK) return rc;
    mended = true;
    return SQLITE_OK;
}
