#include "commentattr.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "identity.h"
#include "log.h"
#include "operations.h"
#include "paths.h"
#include "query.h"
#include "store.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

namespace {

constexpr const char* kEllipsis = "…";

std::string ErrorText(int error) { return std::strerror(error); }

}  // namespace

std::string CommentAttributeText(const std::vector<ItemDetail>& items) {
    std::string text;
    for (const ItemDetail& item : items) {
        if (item.picture) continue;
        if (!text.empty()) text += '\n';
        text += item.name + "：" + item.text;
    }
    return text;
}

std::string CutAttributeText(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) return text;
    const std::size_t ellipsis = std::strlen(kEllipsis);
    if (limit < ellipsis) return {};
    std::size_t end = limit - ellipsis;
    // Back to the first byte of the character the cut would split.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end) + kEllipsis;
}

std::string AttributeHash(const std::string& text) {
    // Only tells Velumark's own text from another; nothing depends on it being secret.
    return Fnv1aHex(text);
}

bool AttributeRefused(int error) {
    return error == ENOTSUP || error == EOPNOTSUPP || error == EPERM || error == EACCES || error == EROFS;
}

AttributeFile& AttributeFile::operator=(AttributeFile&& other) noexcept {
    if (this != &other) {
        Close();
        fd = std::exchange(other.fd, -1);
        device = other.device;
        inode = other.inode;
    }
    return *this;
}

namespace {

// How a path opened for its attribute turned out.
enum class Opened {
    Ok,
    Missing,     // nothing of that name
    Refused,     // it may not be opened (no read permission) or the file system refuses
    NotAFile,    // a symbolic link, a device, a FIFO or a socket: no user attribute of its own
    OtherFile,   // not the file kept for the path
    Failed,      // errno in `error`
};

}  // namespace

#ifndef _WIN32

void AttributeFile::Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

namespace {

AttributeState ReadFailure(int code, int& error) {
    error = code;
    if (code == ENODATA) return AttributeState::Absent;
    if (code == ENOENT || code == ENOTDIR) return AttributeState::Missing;
    if (AttributeRefused(code)) return AttributeState::Unsupported;
    return AttributeState::Failed;
}

// Reads the attribute with `get` (by path or on a descriptor) until it holds still.
template <typename Get>
AttributeState ReadValue(Get get, std::string& value, int& error) {
    value.clear();
    error = 0;
    for (;;) {
        const ssize_t size = get(nullptr, 0);
        if (size < 0) return ReadFailure(errno, error);
        value.resize(static_cast<std::size_t>(size));
        const ssize_t read = get(value.data(), value.size());
        if (read < 0 && errno == ERANGE) continue;  // it grew meanwhile
        if (read < 0) return ReadFailure(errno, error);
        value.resize(static_cast<std::size_t>(read));
        return AttributeState::Present;
    }
}

// Opens `diskPath` for its attribute: never through a link, never blocking on a FIFO, never making a
// terminal the controlling one; only a regular file or a folder is kept open. With `kept` (an inode
// known), only the file of that device and inode.
Opened OpenAttributeFile(const std::string& diskPath, const FileIdentity* kept, AttributeFile& file, int& error) {
    file.Close();
    error = 0;
    const int fd = ::open(diskPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        if (error == ENOENT || error == ENOTDIR) return Opened::Missing;
        if (error == ELOOP) return Opened::NotAFile;
        return AttributeRefused(error) ? Opened::Refused : Opened::Failed;
    }
    file.fd = fd;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = errno;
        file.Close();
        return Opened::Failed;
    }
    file.device = static_cast<std::int64_t>(st.st_dev);
    file.inode = static_cast<std::int64_t>(st.st_ino);
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        file.Close();
        return Opened::NotAFile;
    }
    if (kept && kept->inode != 0 && (kept->device != file.device || kept->inode != file.inode)) {
        file.Close();
        return Opened::OtherFile;
    }
    return Opened::Ok;
}

AttributeState ReadOpenAttribute(const AttributeFile& file, std::string& value, int& error) {
    return ReadValue([&file](void* buffer, std::size_t size) {
        return ::fgetxattr(file.fd, kCommentAttributeName, buffer, size);
    }, value, error);
}

int WriteOpenAttribute(const AttributeFile& file, const std::string& text) {
    return ::fsetxattr(file.fd, kCommentAttributeName, text.data(), text.size(), 0) == 0 ? 0 : errno;
}

int RemoveOpenAttribute(const AttributeFile& file) {
    if (::fremovexattr(file.fd, kCommentAttributeName) == 0) return 0;
    return errno == ENODATA ? 0 : errno;
}

// Whether the file may be changed at all: a read-only file or file system takes no attribute, and
// is said so before anything is recorded.
int WriteRefusal(const std::string& diskPath) {
    if (::access(diskPath.c_str(), W_OK) == 0) return 0;
    return AttributeRefused(errno) ? errno : 0;
}

}  // namespace

AttributeState ReadCommentAttribute(const std::string& diskPath, std::string& value, int& error, bool followLink) {
    value.clear();
    error = 0;
    if (diskPath.empty()) return AttributeState::Missing;
    const AttributeState state = ReadValue(
        [&](void* buffer, std::size_t size) {
            return followLink ? ::getxattr(diskPath.c_str(), kCommentAttributeName, buffer, size)
                              : ::lgetxattr(diskPath.c_str(), kCommentAttributeName, buffer, size);
        },
        value, error);
    // A link's own user attributes are refused (EPERM) or absent: either way it has none.
    if (!followLink && state == AttributeState::Unsupported) {
        struct stat st {};
        if (::lstat(diskPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return AttributeState::Absent;
    }
    return state;
}

#else

// No user attributes on Windows yet: every file reads as one whose file system has none, and none
// is opened.
void AttributeFile::Close() { fd = -1; }

AttributeState ReadCommentAttribute(const std::string& diskPath, std::string& value, int& error, bool) {
    value.clear();
    error = ENOTSUP;
    return diskPath.empty() ? AttributeState::Missing : AttributeState::Unsupported;
}

namespace {
Opened OpenAttributeFile(const std::string& diskPath, const FileIdentity*, AttributeFile& file, int& error) {
    file.Close();
    error = ENOTSUP;
    return diskPath.empty() ? Opened::Missing : Opened::Refused;
}
AttributeState ReadOpenAttribute(const AttributeFile&, std::string& value, int& error) {
    value.clear();
    error = ENOTSUP;
    return AttributeState::Unsupported;
}
int WriteOpenAttribute(const AttributeFile&, const std::string&) { return ENOTSUP; }
int RemoveOpenAttribute(const AttributeFile&) { return ENOTSUP; }
int WriteRefusal(const std::string&) { return ENOTSUP; }
}  // namespace

#endif

bool StoreKeepsAttributeHashes(Store& store) { return store.KeepsAttributeHashes(); }

namespace {

// Runs a statement of the hash table inside the caller's transaction; a failure alone is logged,
// only one that ended the transaction is reported.
bool RunRecord(Store& store, StoreStatement& st) {
    std::string error;
    if (st.run(error)) return true;
    g_log.Write("%s\n", error.c_str());
    return store.TransactionAlive();
}

bool ReadRecord(Store& store, const std::string& path, bool& had, std::string& hash) {
    had = false;
    hash.clear();
    StoreStatement st(store, "SELECT hash FROM velumark_xattr WHERE pathname = ?");
    st.bindText(1, path);
    const int rc = st.step();
    if (rc == kStoreRow) {
        had = true;
        hash = st.columnText(0);
        return true;
    }
    if (rc == kStoreDone) return true;
    g_log.Write("%s\n", st.errorText().c_str());
    return store.TransactionAlive();
}

bool SetRecord(Store& store, const std::string& path, const std::string& hash) {
    StoreStatement st(store,
                      "INSERT INTO velumark_xattr (pathname, hash) VALUES (?, ?) "
                      "ON CONFLICT (pathname) DO UPDATE SET hash = excluded.hash");
    st.bindText(1, path);
    st.bindText(2, hash);
    return RunRecord(store, st);
}

bool DeleteRecord(Store& store, const std::string& path) {
    StoreStatement st(store, "DELETE FROM velumark_xattr WHERE pathname = ?");
    st.bindText(1, path);
    return RunRecord(store, st);
}

void LogPath(const char* what, const std::string& diskPath) { g_log.WriteText(std::string(what) + diskPath + "\n"); }

// Whether Velumark recorded `hash` for any path. False only when the transaction ended.
bool HashRecorded(Store& store, const std::string& hash, bool& recorded) {
    recorded = false;
    StoreStatement st(store, "SELECT 1 FROM velumark_xattr WHERE hash = ? LIMIT 1");
    st.bindText(1, hash);
    const int rc = st.step();
    if (rc == kStoreRow || rc == kStoreDone) {
        recorded = rc == kStoreRow;
        return true;
    }
    g_log.Write("%s\n", st.errorText().c_str());
    return store.TransactionAlive();
}

// Whether `current`, on a path whose record held `recorded` (`had`), is Velumark's: the text it
// wrote there, or one it recorded for another path while the path holds the file kept for it (a
// file that got the other one's text while the two were swapped). False only when the transaction
// ended.
bool OwnText(Store& store, const std::string& current, bool had, const std::string& recorded, bool identityMatches,
             bool& own) {
    const std::string hash = AttributeHash(current);
    own = had && hash == recorded;
    if (own || !had || !identityMatches) return true;
    return HashRecorded(store, hash, own);
}

// The identity kept for a path, when it tells the file (a shared path's has no inode).
bool KeptFileIdentity(Store& store, const std::string& path, FileIdentity& kept) {
    return StoredIdentity(store, path, kept) && kept.inode != 0;
}

// How many files one change holds open from the decision to the write; the others are opened again
// for the write and written only when their path still holds the file decided on.
constexpr std::size_t kHeldFiles = 64;

constexpr const char* kNotAFileText = "是符号链接，或不是普通文件或文件夹，注释已保存，未写入文件属性：";
constexpr const char* kOtherFileText =
    "路径上已不是记录的那个文件（移动或替换过），文件属性 user.xdg.comment 保持不变：";

}  // namespace

bool PlanCommentAttributes(Store& store, const std::vector<std::string>& paths, AttributePlan& plan, std::string& error) {
    std::size_t held = 0;
    for (const std::string& path : paths) {
        const std::string disk = DiskPath(store, path);
        if (disk.empty()) continue;  // a share not mounted here: nothing is said of the disk
        FileIdentity kept;
        const bool identityKept = KeptFileIdentity(store, path, kept);
        AttributeFile file;
        int openError = 0;
        const Opened opened = OpenAttributeFile(disk, identityKept ? &kept : nullptr, file, openError);
        if (opened == Opened::Missing) continue;
        if (opened == Opened::OtherFile) {
            plan.report.otherFile.push_back(path);
            LogPath(kOtherFileText, disk);
            continue;
        }
        std::string current;
        int readError = openError;
        AttributeState state = opened == Opened::Failed ? AttributeState::Failed : AttributeState::Unsupported;
        if (opened == Opened::Ok) state = ReadOpenAttribute(file, current, readError);
        if (state == AttributeState::Missing) continue;
        if (state == AttributeState::Failed) {
            g_log.WriteText("无法读取文件属性 " + std::string(kCommentAttributeName) + "（" + ErrorText(readError) +
                            "）：" + disk + "\n");
            continue;
        }
        std::vector<ItemDetail> items;
        if (ReadItemDetails(store, path, items, error) != kStoreOk) {
            if (!store.TransactionAlive()) return false;
            g_log.Write("%s\n", error.c_str());
            error.clear();
            continue;
        }
        const std::string full = CommentAttributeText(items);
        const std::string wanted = CutAttributeText(full, kCommentAttributeLimit);
        if (state == AttributeState::Unsupported) {
            if (wanted.empty()) {
                plan.report.unchanged.push_back(path);
            } else {
                plan.report.refused.push_back(path);
                if (opened == Opened::NotAFile)
                    LogPath(kNotAFileText, disk);
                else
                    g_log.WriteText("文件系统不支持或不允许写入文件属性 " + std::string(kCommentAttributeName) + "（" +
                                    ErrorText(readError) + "），注释已保存，未写入文件属性：" + disk + "\n");
            }
            continue;
        }
        bool had = false;
        std::string recorded;
        if (!ReadRecord(store, path, had, recorded)) {
            error = store.lastError();
            return false;
        }
        const bool present = state == AttributeState::Present;
        bool own = !present;
        if (present && !OwnText(store, current, had, recorded, identityKept, own)) {
            error = store.lastError();
            return false;
        }
        if (!own) {
            // Written by the user or another tool (or changed since Velumark wrote it).
            if (wanted.empty() && !had) {
                plan.report.unchanged.push_back(path);
            } else {
                plan.report.foreign.push_back(path);
                LogPath("文件属性 user.xdg.comment 中已有不是 Velumark 写入的文本，保持不变：", disk);
            }
            continue;
        }
        if (wanted.empty() ? !present : present && current == wanted) {
            // Nothing to write (an attribute that is Velumark's already holds `wanted`); a record
            // of a text that is gone goes too, and one of another path's text becomes this one's.
            const bool recordChanges =
                wanted.empty() ? had : had && recorded != AttributeHash(wanted);
            if (recordChanges && !(wanted.empty() ? DeleteRecord(store, path)
                                                  : SetRecord(store, path, AttributeHash(wanted)))) {
                error = store.lastError();
                return false;
            }
            plan.report.unchanged.push_back(path);
            continue;
        }
        if (const int refusal = WriteRefusal(disk); refusal != 0) {
            plan.report.refused.push_back(path);
            g_log.WriteText("文件系统不支持或不允许写入文件属性 " + std::string(kCommentAttributeName) + "（" +
                            ErrorText(refusal) + "），注释已保存，未" + (wanted.empty() ? "删除" : "写入") +
                            "文件属性：" + disk + "\n");
            continue;
        }
        if (!(wanted.empty() ? DeleteRecord(store, path) : SetRecord(store, path, AttributeHash(wanted)))) {
            error = store.lastError();
            return false;
        }
        AttributeAction action;
        action.path = path;
        action.diskPath = disk;
        action.remove = wanted.empty();
        action.text = wanted;
        action.cut = wanted.size() < full.size();
        action.hadRecord = had;
        action.oldHash = recorded;
        action.file = std::move(file);
        // Device and inode stay for opening it again.
        if (++held > kHeldFiles) action.file.Close();
        plan.actions.push_back(std::move(action));
    }
    return true;
}

void ApplyCommentAttributes(Store& store, AttributePlan& plan) {
    store.BeforeAttributeWrites();
    // The records that must follow what could (or could not) be written.
    std::vector<std::pair<std::string, std::string>> setBack;  // path, hash ("" deletes)
    for (AttributeAction& action : plan.actions) {
        const auto keepRecord = [&setBack, &action] {
            setBack.emplace_back(action.path, action.hadRecord ? action.oldHash : std::string());
        };
        if (action.file.fd < 0) {
            FileIdentity decided;
            decided.device = action.file.device;
            decided.inode = action.file.inode;
            int openError = 0;
            const Opened opened = OpenAttributeFile(action.diskPath, &decided, action.file, openError);
            if (opened != Opened::Ok) {
                if (opened == Opened::OtherFile || opened == Opened::Missing || opened == Opened::NotAFile) {
                    plan.report.otherFile.push_back(action.path);
                    LogPath(kOtherFileText, action.diskPath);
                } else {
                    g_log.WriteText("无法写入文件属性 " + std::string(kCommentAttributeName) + "（" +
                                    ErrorText(openError) + "），注释已保存，未写入文件属性：" + action.diskPath + "\n");
                    (AttributeRefused(openError) ? plan.report.refused : plan.report.unchanged).push_back(action.path);
                }
                keepRecord();
                continue;
            }
        }
        if (action.remove) {
            const int failed = RemoveOpenAttribute(action.file);
            action.file.Close();
            if (failed != 0) {
                g_log.WriteText("无法删除文件属性 " + std::string(kCommentAttributeName) + "（" + ErrorText(failed) +
                                "）：" + action.diskPath + "\n");
                (AttributeRefused(failed) ? plan.report.refused : plan.report.unchanged).push_back(action.path);
                keepRecord();
                continue;
            }
            plan.report.removed.push_back(action.path);
            continue;
        }
        std::string text = action.text;
        int failed = WriteOpenAttribute(action.file, text);
        // Other attributes of the file may leave less room than usual: shorter until it fits.
        while ((failed == ENOSPC || failed == E2BIG) && text.size() > 64) {
            text = CutAttributeText(text, text.size() * 3 / 4);
            failed = WriteOpenAttribute(action.file, text);
        }
        action.file.Close();
        if (failed != 0) {
            g_log.WriteText((AttributeRefused(failed) ? "文件系统不支持或不允许写入文件属性 " : "无法写入文件属性 ") +
                            std::string(kCommentAttributeName) + "（" + ErrorText(failed) + "），注释已保存，未写入文件属性：" +
                            action.diskPath + "\n");
            (AttributeRefused(failed) ? plan.report.refused : plan.report.unchanged).push_back(action.path);
            keepRecord();
            continue;
        }
        if (text != action.text) setBack.emplace_back(action.path, AttributeHash(text));
        if (action.cut || text != action.text) {
            plan.report.cut.push_back(action.path);
            g_log.WriteText("注释文本超过文件系统允许的长度，文件属性 " + std::string(kCommentAttributeName) + " 截短为 " +
                            std::to_string(text.size()) + " 字节，以“…”结束：" + action.diskPath + "\n");
        }
        plan.report.written.push_back(action.path);
    }
    if (setBack.empty()) return;
    // A transaction of its own, best effort: a record that stays wrong only makes Velumark leave
    // that attribute alone later.
    StoreTransaction tx(store);
    if (!tx.ok()) {
        g_log.Write("%s\n", tx.error().c_str());
        return;
    }
    for (const auto& [path, hash] : setBack)
        if (!(hash.empty() ? DeleteRecord(store, path) : SetRecord(store, path, hash))) return;
    if (tx.Commit() != kStoreOk) g_log.Write("%s\n", tx.error().c_str());
}

bool MoveAttributeRecord(Store& store, const std::string& from, const std::string& to) {
    bool had = false;
    std::string hash;
    if (!ReadRecord(store, from, had, hash)) return false;
    if (!had) return true;
    return SetRecord(store, to, hash) && DeleteRecord(store, from);
}

bool IsOwnAttribute(Store& store, const std::string& path, const std::string& value) {
    bool had = false;
    std::string hash;
    if (!ReadRecord(store, path, had, hash)) return false;
    FileIdentity kept, now;
    const bool identityMatches = KeptFileIdentity(store, path, kept) && ReadFileIdentity(DiskPath(store, path), now) &&
                                 now.device == kept.device && now.inode == kept.inode;
    bool own = false;
    return OwnText(store, value, had, hash, identityMatches, own) && own;
}
