#include "commentattr.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "identity.h"
#include "log.h"
#include "operations.h"
#include "query.h"
#include "store.h"

#ifndef _WIN32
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
    // FNV-1a: only tells Velumark's own text from another; nothing depends on it being secret.
    std::uint64_t hash = 14695981039346656037ull;
    for (const unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    return digits;
}

bool AttributeRefused(int error) {
    return error == ENOTSUP || error == EOPNOTSUPP || error == EPERM || error == EACCES || error == EROFS;
}

#ifndef _WIN32

AttributeState ReadCommentAttribute(const std::string& diskPath, std::string& value, int& error) {
    value.clear();
    error = 0;
    if (diskPath.empty()) return AttributeState::Missing;
    const auto failed = [&error](int code) {
        error = code;
        if (code == ENODATA) return AttributeState::Absent;
        if (code == ENOENT || code == ENOTDIR) return AttributeState::Missing;
        if (AttributeRefused(code)) return AttributeState::Unsupported;
        return AttributeState::Failed;
    };
    for (;;) {
        const ssize_t size = ::getxattr(diskPath.c_str(), kCommentAttributeName, nullptr, 0);
        if (size < 0) return failed(errno);
        value.resize(static_cast<std::size_t>(size));
        const ssize_t read = ::getxattr(diskPath.c_str(), kCommentAttributeName, value.data(), value.size());
        if (read < 0 && errno == ERANGE) continue;  // it grew meanwhile
        if (read < 0) return failed(errno);
        value.resize(static_cast<std::size_t>(read));
        return AttributeState::Present;
    }
}

int WriteCommentAttribute(const std::string& diskPath, const std::string& text) {
    return ::setxattr(diskPath.c_str(), kCommentAttributeName, text.data(), text.size(), 0) == 0 ? 0 : errno;
}

int RemoveCommentAttribute(const std::string& diskPath) {
    if (::removexattr(diskPath.c_str(), kCommentAttributeName) == 0) return 0;
    return errno == ENODATA ? 0 : errno;
}

namespace {
// Whether the file may be changed at all: a read-only file or file system takes no attribute, and
// is said so before anything is recorded.
int WriteRefusal(const std::string& diskPath) {
    if (::access(diskPath.c_str(), W_OK) == 0) return 0;
    return AttributeRefused(errno) ? errno : 0;
}
}  // namespace

#else

// No user attributes on Windows yet: every file reads as one whose file system has none.
AttributeState ReadCommentAttribute(const std::string& diskPath, std::string& value, int& error) {
    value.clear();
    error = ENOTSUP;
    return diskPath.empty() ? AttributeState::Missing : AttributeState::Unsupported;
}
int WriteCommentAttribute(const std::string&, const std::string&) { return ENOTSUP; }
int RemoveCommentAttribute(const std::string&) { return ENOTSUP; }
namespace {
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

}  // namespace

bool PlanCommentAttributes(Store& store, const std::vector<std::string>& paths, AttributePlan& plan, std::string& error) {
    for (const std::string& path : paths) {
        const std::string disk = DiskPath(store, path);
        if (disk.empty()) continue;  // a share not mounted here: nothing is said of the disk
        std::string current;
        int readError = 0;
        const AttributeState state = ReadCommentAttribute(disk, current, readError);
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
        if (present && !(had && AttributeHash(current) == recorded)) {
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
            // of a text that is gone goes too.
            if (wanted.empty() && had && !DeleteRecord(store, path)) {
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
        plan.actions.push_back(std::move(action));
    }
    return true;
}

void ApplyCommentAttributes(Store& store, AttributePlan& plan) {
    // The records that must follow what could (or could not) be written.
    std::vector<std::pair<std::string, std::string>> setBack;  // path, hash ("" deletes)
    for (const AttributeAction& action : plan.actions) {
        if (action.remove) {
            if (const int failed = RemoveCommentAttribute(action.diskPath); failed != 0) {
                g_log.WriteText("无法删除文件属性 " + std::string(kCommentAttributeName) + "（" + ErrorText(failed) +
                                "）：" + action.diskPath + "\n");
                (AttributeRefused(failed) ? plan.report.refused : plan.report.unchanged).push_back(action.path);
                setBack.emplace_back(action.path, action.hadRecord ? action.oldHash : std::string());
                continue;
            }
            plan.report.removed.push_back(action.path);
            continue;
        }
        std::string text = action.text;
        int failed = WriteCommentAttribute(action.diskPath, text);
        // Other attributes of the file may leave less room than usual: shorter until it fits.
        while ((failed == ENOSPC || failed == E2BIG) && text.size() > 64) {
            text = CutAttributeText(text, text.size() * 3 / 4);
            failed = WriteCommentAttribute(action.diskPath, text);
        }
        if (failed != 0) {
            g_log.WriteText((AttributeRefused(failed) ? "文件系统不支持或不允许写入文件属性 " : "无法写入文件属性 ") +
                            std::string(kCommentAttributeName) + "（" + ErrorText(failed) + "），注释已保存，未写入文件属性：" +
                            action.diskPath + "\n");
            (AttributeRefused(failed) ? plan.report.refused : plan.report.unchanged).push_back(action.path);
            setBack.emplace_back(action.path, action.hadRecord ? action.oldHash : std::string());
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
    return ReadRecord(store, path, had, hash) && had && hash == AttributeHash(value);
}
