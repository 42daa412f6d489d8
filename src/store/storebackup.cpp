#include "storebackup.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "db.h"
#include "paths.h"
#include "storefile.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// How long a backup step keeps trying while another connection holds a lock it needs.
constexpr auto kLockedPatience = std::chrono::seconds(5);
constexpr auto kLockedPause = std::chrono::milliseconds(20);

// Closes a connection when it goes out of scope; also one whose open failed.
class Connection {
  public:
    Connection() = default;
    ~Connection() { sqlite3_close(db_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens `file` with `flags`; on failure `reason` holds the database's text.
    bool Open(const std::string& file, int flags, std::string& reason) {
        const int rc = sqlite3_open_v2(file.c_str(), &db_, flags, nullptr);
        if (rc == SQLITE_OK) return true;
        reason = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        return false;
    }
    // Closes now; false (with `reason`) when the file could not be finished.
    bool Close(std::string& reason) {
        const int rc = sqlite3_close(db_);
        if (rc != SQLITE_OK) {
            reason = sqlite3_errmsg(db_);
            return false;
        }
        db_ = nullptr;
        return true;
    }
    sqlite3* get() const { return db_; }

  private:
    sqlite3* db_ = nullptr;
};

// Copies every page of `from` into `to` in one step, so the copy is one read transaction on the
// source (a consistent snapshot) and one write transaction on the destination (whole or not at
// all). On failure `reason` holds the database's text and the destination is unchanged.
bool CopyPages(sqlite3* to, sqlite3* from, std::string& reason) {
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup) {
        reason = sqlite3_errmsg(to);
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + kLockedPatience;
    int rc;
    while (true) {
        rc = sqlite3_backup_step(backup, -1);
        if ((rc != SQLITE_BUSY && rc != SQLITE_LOCKED) || std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(kLockedPause);
    }
    const int finished = sqlite3_backup_finish(backup);
    if (rc == SQLITE_DONE && finished == SQLITE_OK) return true;
    // finish leaves the step's error on the destination connection.
    reason = finished != SQLITE_OK ? sqlite3_errmsg(to) : sqlite3_errstr(rc);
    return false;
}

void RemoveFile(const fs::path& file) {
    std::error_code ec;
    fs::remove(file, ec);
}

// Creates `target` holding the bytes of the finished file `from`, failing when `target` exists.
// For file systems without hard links (FAT on a USB stick): the exclusive create keeps an existing
// file out of reach, and a failed copy removes only what it created.
bool CopyToNewFile(const fs::path& from, const fs::path& target, std::string& reason) {
#ifdef _WIN32
    std::error_code ec;
    // Without overwrite the copy fails when the target exists.
    if (!fs::copy_file(from, target, fs::copy_options::none, ec)) {
        reason = ec.message();
        return false;
    }
    return true;
#else
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        reason = std::error_code(errno, std::generic_category()).message();
        return false;
    }
    const int out = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        reason = std::error_code(errno, std::generic_category()).message();
        close(in);
        return false;
    }
    std::vector<char> buffer(1 << 16);
    int error = 0;
    while (!error) {
        const ssize_t got = read(in, buffer.data(), buffer.size());
        if (got == 0) break;
        if (got < 0) {
            if (errno != EINTR) error = errno;
            continue;
        }
        for (ssize_t done = 0; done < got && !error;) {
            const ssize_t put = write(out, buffer.data() + done, static_cast<size_t>(got - done));
            if (put < 0) {
                if (errno != EINTR) error = errno;
            } else {
                done += put;
            }
        }
    }
    if (!error && fsync(out) != 0) error = errno;
    if (close(out) != 0 && !error) error = errno;
    close(in);
    if (error) {
        reason = std::error_code(error, std::generic_category()).message();
        RemoveFile(target);
        return false;
    }
    return true;
#endif
}

// Puts the finished file `part` in place as `target` without ever replacing an existing file;
// `part` is gone afterwards either way.
bool PutInPlace(const fs::path& part, const fs::path& target, std::string& reason) {
    std::error_code ec;
    fs::create_hard_link(part, target, ec);
    bool placed = !ec;
    if (ec) {
        std::error_code existsError;
        if (ec == std::errc::file_exists || fs::exists(fs::symlink_status(target, existsError))) {
            reason = "文件已存在：" + std::string(reinterpret_cast<const char*>(target.u8string().c_str()));
        } else {
            placed = CopyToNewFile(part, target, reason);
        }
    }
    RemoveFile(part);
    return placed;
}


// The first line of the check's findings that says what is wrong, without the "*** in database
// main ***" heading it puts above them.
std::string FirstFinding(const std::vector<std::string>& findings) {
    for (const std::string& finding : findings) {
        size_t start = 0;
        while (start < finding.size()) {
            size_t end = finding.find('\n', start);
            if (end == std::string::npos) end = finding.size();
            const std::string line = finding.substr(start, end - start);
            if (!line.empty() && !line.starts_with("*** ")) return line;
            start = end + 1;
        }
    }
    return findings.empty() ? std::string() : findings.front();
}

}  // namespace

bool BackupStoreTo(sqlite3* db, const std::string& target, std::string& reason) {
    if (!db) {
        reason = "数据文件没有打开";
        return false;
    }
    const fs::path targetPath = PathFromUtf8(target);
    // Only the last level: a folder whose parent is missing fails below.
    std::error_code ec;
    const fs::path folder = targetPath.parent_path();
    if (!folder.empty() && !fs::exists(folder, ec)) fs::create_directory(folder, ec);

    const std::string part = target + ".part-" + std::to_string(CurrentProcessId());
    const fs::path partPath = PathFromUtf8(part);
    // Left by an earlier process of the same id that ended during a backup.
    RemoveFile(partPath);
    RemoveFile(PathFromUtf8(part + "-journal"));

    Connection copy;
    bool ok = copy.Open(part, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, reason) &&
              CopyPages(copy.get(), db, reason) && copy.Close(reason);
    if (!ok) {
        std::string ignored;
        copy.Close(ignored);
        RemoveFile(partPath);
        RemoveFile(PathFromUtf8(part + "-journal"));
        return false;
    }
    return PutInPlace(partPath, targetPath, reason);
}

bool ValidateStoreFile(const std::string& file, std::string& reason) {
    Connection db;
    if (!db.Open(file, SQLITE_OPEN_READONLY, reason)) return false;

    std::vector<std::string> findings;
    int rc = SQLITE_OK;
    if (!CollectFirstColumn(db.get(), "PRAGMA quick_check", {}, findings, rc, reason)) {
        // A page the check cannot even read; a file that is no database keeps SQLite's own text.
        if ((rc & 0xff) == SQLITE_CORRUPT) reason = "数据文件已损坏：" + reason;
        return false;
    }
    if (findings.size() != 1 || findings[0] != "ok") {
        reason = "数据文件已损坏：" + FirstFinding(findings);
        return false;
    }

    return CheckStoreTables(db.get(), reason);
}

bool RestoreStoreFrom(sqlite3* db, const std::string& source, const std::string& safetyCopy, std::string& reason) {
    if (!db) {
        reason = "数据文件没有打开";
        return false;
    }
    if (!ValidateStoreFile(source, reason)) return false;
    // The store itself as the source would wait for its own lock and then fail.
    if (const char* storeFile = sqlite3_db_filename(db, "main"); storeFile && *storeFile) {
        std::error_code ec;
        if (fs::equivalent(PathFromUtf8(source), PathFromUtf8(storeFile), ec)) {
            reason = "不能用正在使用的数据文件本身恢复";
            return false;
        }
    }

    std::string why;
    if (!BackupStoreTo(db, safetyCopy, why)) {
        reason = "无法保存恢复前的备份，没有恢复：" + why;
        return false;
    }

    Connection from;
    if (!from.Open(source, SQLITE_OPEN_READONLY, reason) || !CopyPages(db, from.get(), reason)) return false;
    // A backup from an older version gets the columns and indexes the program relies on.
    UpgradeSchemaOn(db);
    return true;
}

std::string PreRestoreBackupName(const std::string& timeText) {
    std::string name = timeText;
    for (char& c : name)
        if (c == ':') c = '-';
    return name + " 恢复前.bk";
}

std::string BackupFileNameOf(const std::string& timeText) {
    std::string name = timeText;
    for (char& c : name)
        if (c == ':') c = '-';
    return name + ".bk";
}

std::string FileInFolder(const std::string& folder, const std::string& name) {
#ifdef _WIN32
    constexpr std::string_view separators = "\\/";
    constexpr char separator = '\\';
#else
    constexpr std::string_view separators = "/";
    constexpr char separator = '/';
#endif
    std::string path = folder;
    while (!path.empty() && separators.find(path.back()) != std::string_view::npos) path.pop_back();
    return path + separator + name;
}

bool BackupStoreInFolder(sqlite3* db, const std::string& folder, const std::string& timeText, std::string& target,
                         std::string& reason) {
    target.clear();
    if (folder.empty()) {
        reason = "备份目录为空";
        return false;
    }
    target = FileInFolder(folder, BackupFileNameOf(timeText));
    return BackupStoreTo(db, target, reason);
}

bool RestoreStoreKeepingCopy(sqlite3* db, const std::string& source, const std::string& backupFolder,
                             const std::string& timeText, std::string& safetyCopy, std::string& reason) {
    safetyCopy.clear();
    if (backupFolder.empty()) {
        // The store as it was must be kept somewhere first; the root of the file system is no place.
        reason = "备份目录为空，无法保存恢复前的数据";
        return false;
    }
    safetyCopy = FileInFolder(backupFolder, PreRestoreBackupName(timeText));
    return RestoreStoreFrom(db, source, safetyCopy, reason);
}
