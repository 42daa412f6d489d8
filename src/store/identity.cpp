#include "identity.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "store.h"
#include "log.h"
#include "operations.h"
#include "paths.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

bool ReadFileIdentity(const std::string& path, FileIdentity& identity) {
    if (path.empty()) return false;
#ifndef _WIN32
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    identity.device = static_cast<std::int64_t>(st.st_dev);
    identity.inode = static_cast<std::int64_t>(st.st_ino);
    identity.size = static_cast<std::int64_t>(st.st_size);
    identity.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    identity.folder = S_ISDIR(st.st_mode);
    return true;
#else
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path p = PathFromUtf8(path);
    const fs::file_status status = fs::status(p, ec);
    if (ec || !fs::exists(status)) return false;
    identity = FileIdentity{};
    identity.folder = fs::is_directory(status);
    if (!identity.folder) identity.size = static_cast<std::int64_t>(fs::file_size(p, ec));
    const auto written = fs::last_write_time(p, ec);
    if (ec) return false;
#if defined(__GLIBCXX__) && __GNUC__ < 13
    // libstdc++ gained clock_cast for the file clock with GCC 13; its to_sys converts the same.
    const auto system = std::chrono::file_clock::to_sys(written);
#else
    const auto system = std::chrono::clock_cast<std::chrono::system_clock>(written);
#endif
    identity.mtimeNs = std::chrono::duration_cast<std::chrono::nanoseconds>(system.time_since_epoch()).count();
    return true;
#endif
}

bool PathIsMissing(const std::string& path) {
    if (path.empty()) return false;
#ifndef _WIN32
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) return false;
    return errno == ENOENT || errno == ENOTDIR;
#else
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(PathFromUtf8(path), ec);
    return status.type() == std::filesystem::file_type::not_found;
#endif
}

bool StoredIdentity(Store& store, const std::string& path, FileIdentity& identity) {
    StoreStatement st(store, "SELECT device, inode, size, mtime_ns, folder FROM path_identity WHERE pathname = ?");
    st.bindText(1, path);
    if (!st.ok() || st.step() != kStoreRow) return false;
    identity.device = st.columnInt(0);
    identity.inode = st.columnInt(1);
    identity.size = st.columnInt(2);
    identity.mtimeNs = st.columnInt(3);
    identity.folder = st.columnInt(4) != 0;
    return true;
}

std::string DiskPath(const Store& store, const std::string& stored) {
    std::string name;
    if (!SplitSharedPath(stored, &name)) return stored;
    const SharedRoot* root = store.sharedRoots().Find(name);
    if (!root || ReadRootState(*root) != RootState::Mounted) return {};
    return store.sharedRoots().ToLocal(stored);
}

namespace {

// What is kept of a path's identity: a shared path's device and inode are this machine's own.
FileIdentity KeptIdentity(const std::string& path, FileIdentity identity) {
    if (IsSharedPath(path)) identity.device = identity.inode = 0;
    return identity;
}

// Runs a statement of the identity table inside a transaction. A statement that cannot even be
// prepared (a store without the table) or that fails alone changes nothing; only a failure that
// took the whole transaction with it is reported.
bool RunBestEffort(Store& store, StoreStatement& st) {
    if (!st.ok()) return true;
    int rc;
    while ((rc = st.step()) == kStoreRow) {
    }
    if (rc == kStoreDone) return true;
    g_log.Write("%s\n", st.errorText().c_str());
    return store.TransactionAlive();
}

bool WriteIdentity(Store& store, const std::string& path, const FileIdentity& id) {
    StoreStatement st(store,
                      "INSERT INTO path_identity (pathname, device, inode, size, mtime_ns, folder) "
                      "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (pathname) DO UPDATE SET device = excluded.device, "
                      "inode = excluded.inode, size = excluded.size, mtime_ns = excluded.mtime_ns, "
                      "folder = excluded.folder");
    st.bindText(1, path);
    st.bindInt(2, id.device);
    st.bindInt(3, id.inode);
    st.bindInt(4, id.size);
    st.bindInt(5, id.mtimeNs);
    st.bindInt(6, id.folder ? 1 : 0);
    return RunBestEffort(store, st);
}

}  // namespace

bool KeepIdentity(Store& store, const std::string& path) {
    FileIdentity identity;
    if (!ReadFileIdentity(DiskPath(store, path), identity)) return true;
    return WriteIdentity(store, path, KeptIdentity(path, identity));
}

bool DropIdentityIfUnrecorded(Store& store, const std::string& path) {
    StoreStatement st(store,
                      "DELETE FROM path_identity WHERE pathname = ?1 "
                 "AND NOT EXISTS (SELECT 1 FROM file_info WHERE pathname = ?1)");
    st.bindText(1, path);
    return RunBestEffort(store, st);
}

bool MoveIdentity(Store& store, const std::string& from, const std::string& to) {
    FileIdentity identity;
    if (!StoredIdentity(store, from, identity)) return true;
    StoreStatement kept(store, "SELECT 1 FROM path_identity WHERE pathname = ?");
    kept.bindText(1, to);
    if (kept.ok() && kept.step() != kStoreRow && !WriteIdentity(store, to, KeptIdentity(to, identity))) return false;
    return DropIdentityIfUnrecorded(store, from);
}

void RefreshIdentity(Store& store, const std::string& path) {
    // A store this connection may only read keeps the identities others recorded.
    if (path.empty() || store.readOnly()) return;
    FileIdentity now;
    if (!ReadFileIdentity(DiskPath(store, path), now)) return;
    now = KeptIdentity(path, now);
    // Looked at without a lock first: most windows open on a path that is not recorded, or whose
    // identity is kept already, and those take no write lock at all.
    const auto recorded = [&store, &path] {
        StoreStatement st(store, "SELECT 1 FROM file_info WHERE pathname = ? LIMIT 1");
        st.bindText(1, path);
        return st.step() == kStoreRow;
    };
    if (!recorded()) return;
    FileIdentity kept;
    if (StoredIdentity(store, path, kept) && kept == now) return;
    {
        StoreStatement probe(store, "SELECT 1 FROM path_identity LIMIT 0");
        if (!probe.ok()) return;  // a store without the table
    }
    StoreTransaction tx(store);
    if (!tx.ok()) {
        g_log.Write("%s\n", tx.error().c_str());
        return;
    }
    if (!recorded() || !WriteIdentity(store, path, now)) return;
    if (tx.Commit() != kStoreOk) g_log.Write("%s\n", tx.error().c_str());
}
