#include "storebackup.h"
#include "messages.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "db.h"
#include "filework.h"
#include "paths.h"
#include "schemaobjects.h"
#include "searchindex.h"
#include "storedamage.h"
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

    // Opens `file` with `flags`; on failure `reason` holds the database's text, explained.
    bool Open(const std::string& file, int flags, std::string& reason) {
        const int rc = sqlite3_open_v2(file.c_str(), &db_, flags, nullptr);
        if (rc == SQLITE_OK) return true;
        reason = ExplainedFileError(file, rc, db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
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

// Creates `target` holding the bytes of the finished file `from`, failing when `target` exists
// (`taken` then says so). For file systems without hard links (FAT on a USB stick): the exclusive
// create keeps an existing file out of reach, and a failed copy removes only what it created.
bool CopyToNewFile(const fs::path& from, const fs::path& target, bool& taken, std::string& reason) {
    taken = false;
#ifdef _WIN32
    std::error_code ec;
    // Without overwrite the copy fails when the target exists.
    if (!fs::copy_file(from, target, fs::copy_options::none, ec)) {
        taken = ec == std::errc::file_exists;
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
    const int out = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, NoteFileMode());
    if (out < 0) {
        taken = errno == EEXIST;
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

// How many numbered names a backup of a taken name tries before it gives up.
constexpr int kMaxNameNumber = 100;

// Puts the finished file `part` in place as `target` without ever replacing an existing file;
// `part` is gone afterwards either way. With `freeName` a taken name is followed by the numbered
// ones; `placed` gets the name used.
bool PutInPlace(const fs::path& part, const std::string& target, bool freeName, std::string& placed,
                std::string& reason) {
    bool done = false;
    for (int n = 1; n <= (freeName ? kMaxNameNumber : 1) && !done; ++n) {
        const std::string name = NumberedFileName(target, n);
        const fs::path path = PathFromUtf8(name);
        std::error_code ec;
        fs::create_hard_link(part, path, ec);
        bool taken = false;
        if (!ec) {
            done = true;
        } else {
            std::error_code existsError;
            taken = ec == std::errc::file_exists || fs::exists(fs::symlink_status(path, existsError));
            if (!taken) {
                done = CopyToNewFile(part, path, taken, reason);
                if (!done && !taken) break;
            }
        }
        if (done) placed = name;
        else reason = Message(QT_TRANSLATE_NOOP("store", "文件已存在：%1"), {target});
    }
    RemoveFile(part);
    return done;
}

// Opens the temporary file `part`, made empty by BackupStoreWith, as the copy's destination; a
// link put in its place meanwhile is refused.
bool OpenNewPart(Connection& copy, const std::string& part, std::string& reason) {
    return copy.Open(part, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, reason);
}

// Makes the folder's last level and gives the temporary name the backup is written under beside
// `target`.
std::string PreparePart(const std::string& target) {
    const fs::path targetPath = PathFromUtf8(target);
    // Only the last level: a folder whose parent is missing fails below.
    std::error_code ec;
    const fs::path folder = targetPath.parent_path();
    if (!folder.empty() && !fs::exists(folder, ec) && fs::create_directory(folder, ec) && PrivateProgramFiles())
        fs::permissions(folder, fs::perms::owner_all, ec);
    return target + ".part-" + std::to_string(CurrentProcessId());
}

// A snapshot of `db` written as the store file `part` (made anew).
bool WriteSnapshot(sqlite3* db, const std::string& part, std::string& reason) {
    if (!db) {
        reason = Message(QT_TRANSLATE_NOOP("store", "数据文件没有打开"));
        return false;
    }
    Connection copy;
    if (OpenNewPart(copy, part, reason) && CopyPages(copy.get(), db, reason) && copy.Close(reason)) return true;
    std::string ignored;
    copy.Close(ignored);
    return false;
}

// WriteSnapshot, then the check a restore runs on the file written: a backup that a restore would
// refuse is never reported as made. When only the text index is damaged the backup is written
// without it (a restore builds it again); damaged notes fail the backup.
bool WriteCheckedSnapshot(sqlite3* db, const std::string& part, std::string& reason) {
    if (!WriteSnapshot(db, part, reason)) return false;
    std::string refused;
    if (ValidateStoreFile(part, refused)) return true;
    PageDamage damage;
    bool mendable = false;
    {
        Connection copy;
        std::string error;
        mendable = copy.Open(part, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW, error) &&
                   FindPageDamage(copy.get(), damage, error) == SQLITE_OK && damage.mendable();
    }
    if (!mendable) {
        reason = Message(QT_TRANSLATE_NOOP("store", "恢复会拒绝这个备份，没有备份：%1"), {refused});
        return false;
    }
    std::string why;
    if (!LeaveOutSearchIndex(part, why) || !ValidateStoreFile(part, why)) {
        reason = Message(QT_TRANSLATE_NOOP("store", "文本索引已损坏，不带它的备份也没有写成：%1"), {why});
        return false;
    }
    return true;
}

// A snapshot of `db` as `target` (see BackupStoreTo); with `freeName` a taken name is followed by
// the numbered ones and `placed` gets the name used. `checked`: WriteCheckedSnapshot (the user's
// backups); a restore's safety copy keeps the store as it is, whatever its state.
bool Backup(sqlite3* db, const std::string& target, bool freeName, std::string& placed, std::string& reason,
            bool checked = true) {
    if (!db) {
        reason = Message(QT_TRANSLATE_NOOP("store", "数据文件没有打开"));
        return false;
    }
    return BackupStoreWith(
        [db, checked](const std::string& part, std::string& why) {
            return checked ? WriteCheckedSnapshot(db, part, why) : WriteSnapshot(db, part, why);
        },
        target, freeName, placed, reason);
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

// Whether the backup open on `db` holds only what the program knows how to keep safe: no foreign
// trigger or view, tables the program can write, a numbering with room.
bool RestorableSchema(sqlite3* db, std::string& reason) {
    SchemaInspection inspection;
    if (!InspectStoreSchema(db, inspection, reason)) return false;
    reason = SchemaRefusalText(inspection, true);
    return reason.empty();
}

}  // namespace

bool BackupStoreWith(const BackupWriter& write, const std::string& target, bool freeName, std::string& placed,
                     std::string& reason) {
    placed.clear();
    const std::string part = PreparePart(target);
    const fs::path partPath = PathFromUtf8(part);
    // Made new (a link planted under the name is never written through), with the rights of a
    // backup from the start, and held until it is in place: a start that clears the backup folder
    // tells it from one a killed process left.
    HeldPartFile held;
    if (!held.Create(part, NoteFileMode(), reason)) return false;
    // Left by an earlier process of the same id that ended during a backup.
    RemoveFile(PathFromUtf8(part + "-journal"));
    if (!write(part, reason)) {
        held.Remove();
        RemoveFile(PathFromUtf8(part + "-journal"));
        return false;
    }
    const bool done = PutInPlace(partPath, target, freeName, placed, reason);
    held.Remove();
    return done;
}

void RemoveLeftBackupParts(const std::string& folder) {
    if (folder.empty()) return;
    RemoveLeftPartFiles(folder,
                        [](const std::string& name) { return PartFileTarget(name, ".part-").ends_with(".bk"); });
}

bool BackupStoreTo(sqlite3* db, const std::string& target, std::string& reason) {
    std::string placed;
    return Backup(db, target, false, placed, reason);
}

bool BackupStoreToFreeName(sqlite3* db, const std::string& target, std::string& placed, std::string& reason) {
    placed.clear();
    return Backup(db, target, true, placed, reason);
}

bool ValidateStoreFile(const std::string& file, std::string& reason) {
    if (!MayOpenAsStore(file, reason)) return false;
    Connection db;
    if (!db.Open(file, SQLITE_OPEN_READONLY, reason)) return false;

    // The whole check: quick_check does not compare the indexes with their tables, and a search
    // reads its rows through an index.
    std::vector<std::string> findings;
    int rc = SQLITE_OK;
    if (!CollectFirstColumn(db.get(), "PRAGMA integrity_check", {}, findings, rc, reason)) {
        // A page the check cannot even read; a file that is no database keeps SQLite's own text.
        if ((rc & 0xff) == SQLITE_CORRUPT)
            reason = Message(QT_TRANSLATE_NOOP("store", "数据文件已损坏：%1"), {reason});
        else
            reason = ExplainedFileError(file, rc, reason);
        return false;
    }
    if (findings.size() != 1 || findings[0] != "ok") {
        reason = Message(QT_TRANSLATE_NOOP("store", "数据文件已损坏：%1"), {FirstFinding(findings)});
        return false;
    }

    if (!CheckStoreTables(db.get(), reason)) return false;
    return RestorableSchema(db.get(), reason);
}

namespace {

// RestoreStoreFrom; with `freeName` a taken safety-copy name is followed by the numbered ones and
// `placed` gets the name used.
bool Restore(sqlite3* db, const std::string& source, const std::string& safetyCopy, bool freeName,
             std::string& placed, std::string& reason) {
    if (!db) {
        reason = Message(QT_TRANSLATE_NOOP("store", "数据文件没有打开"));
        return false;
    }
    if (!ValidateStoreFile(source, reason)) return false;
    // The store itself as the source would wait for its own lock and then fail.
    if (const char* storeFile = sqlite3_db_filename(db, "main"); storeFile && *storeFile) {
        std::error_code ec;
        if (fs::equivalent(PathFromUtf8(source), PathFromUtf8(storeFile), ec)) {
            reason = Message(QT_TRANSLATE_NOOP("store", "不能用正在使用的数据文件本身恢复"));
            return false;
        }
    }

    std::string why;
    if (!Backup(db, safetyCopy, freeName, placed, why, false)) {
        reason = Message(QT_TRANSLATE_NOOP("store", "无法保存恢复前的备份，没有恢复：%1"), {why});
        return false;
    }

    Connection from;
    if (!MayOpenAsStore(source, reason) || !from.Open(source, SQLITE_OPEN_READONLY, reason) ||
        !CopyPages(db, from.get(), reason))
        return false;
    // A backup from an older version gets the columns and indexes the program relies on.
    UpgradeSchemaOn(db);
    // A backup written without its damaged text index (or from before it) gets it here; a failure
    // leaves the restore made and the index to the window's builder.
    if (!SearchIndexPresent(db) && RegisterSearchTokenizer(db) == SQLITE_OK) RebuildSearchIndexAtOnce(db, {}, nullptr);
    return true;
}

}  // namespace

bool RestoreStoreFrom(sqlite3* db, const std::string& source, const std::string& safetyCopy, std::string& reason) {
    std::string placed;
    return Restore(db, source, safetyCopy, false, placed, reason);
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

bool BackupStoreInFolderWith(const BackupWriter& write, const std::string& folder, const std::string& timeText,
                             std::string& target, std::string& reason) {
    target.clear();
    if (folder.empty()) {
        reason = Message(QT_TRANSLATE_NOOP("store", "备份目录为空"));
        return false;
    }
    target = FileInFolder(folder, BackupFileNameOf(timeText));
    // A second backup in the same second gets a name of its own.
    std::string placed;
    if (!BackupStoreWith(write, target, true, placed, reason)) return false;
    target = placed;
    return true;
}

bool BackupStoreInFolder(sqlite3* db, const std::string& folder, const std::string& timeText, std::string& target,
                         std::string& reason) {
    return BackupStoreInFolderWith(
        [db](const std::string& part, std::string& why) { return WriteCheckedSnapshot(db, part, why); }, folder,
        timeText, target, reason);
}

bool RestoreStoreKeepingCopy(sqlite3* db, const std::string& source, const std::string& backupFolder,
                             const std::string& timeText, std::string& safetyCopy, std::string& reason) {
    safetyCopy.clear();
    if (backupFolder.empty()) {
        // The store as it was must be kept somewhere first; the root of the file system is no place.
        reason = Message(QT_TRANSLATE_NOOP("store", "备份目录为空，无法保存恢复前的数据"));
        return false;
    }
    // A second restore in the same second keeps its own copy beside the first.
    return Restore(db, source, FileInFolder(backupFolder, PreRestoreBackupName(timeText)), true, safetyCopy, reason);
}
