// What the store keeps about a recorded path's file or folder on disk, so its notes can be found
// again after the file was renamed, moved or copied elsewhere: device and inode survive a rename or
// a move within one file system, size and modification time survive a copy that keeps times
// (cp -p, rsync -a, a copy to another disk).
//
// The identities live in a table of their own, path_identity, made by the schema upgrade. The five
// note tables do not depend on it: a store without it (older, or not yet upgraded) works as before
// and simply has no identities.
#pragma once

#include <cstdint>
#include <string>

class Store;

struct FileIdentity {
    std::int64_t device = 0;
    std::int64_t inode = 0;  // 0: not known (a file system or platform without inodes)
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;  // nanoseconds since the epoch
    bool folder = false;

    bool operator==(const FileIdentity&) const = default;
};

// The identity of what `path` names now, following a symbolic link. False when it cannot be read.
bool ReadFileIdentity(const std::string& path, FileIdentity& identity);

// Whether nothing of that name exists on disk any more (the name, or a folder on its way, is gone).
// An empty path, or one that cannot be examined (no permission), is not called missing.
bool PathIsMissing(const std::string& path);

// The whole seconds of a modification time: copies to another file system may keep no more.
inline std::int64_t MtimeSeconds(std::int64_t mtimeNs) {
    return mtimeNs >= 0 ? mtimeNs / 1000000000 : -((-mtimeNs + 999999999) / 1000000000);
}

// The path on this machine's disk of a kept path: the shared form turned into the local path
// (Store::sharedRoots); "" when its root is not mapped here or its share is not mounted now, so that
// nothing is read from, or said of, the disk for it. Any other path comes back unchanged.
std::string DiskPath(const Store& store, const std::string& stored);

// The identity kept for `path`; false when there is none (or no table).
bool StoredIdentity(Store& store, const std::string& path, FileIdentity& identity);

// Inside the caller's transaction on `store`: keeps the identity of `path` as it is on disk now (a
// shared path's without device and inode, which mean nothing on another machine). Best
// effort: a store without the table, or a path that cannot be read, changes nothing. False only
// when the database ended the caller's transaction meanwhile (disk full, I/O error): the caller's
// change is lost with it and must report a failure.
bool KeepIdentity(Store& store, const std::string& path);
// The same for forgetting the identity of a path that is no longer recorded in any note set.
bool DropIdentityIfUnrecorded(Store& store, const std::string& path);

// The same for a path that is now kept under another name (`to`, its shared form): its identity
// goes with it, without device and inode when `to` is shared; an identity `to` has already stays.
bool MoveIdentity(Store& store, const std::string& from, const std::string& to);

// For a window opened on `path`: when the path is recorded and its identity on disk differs from
// the kept one, keeps the new one in a transaction of its own. Never fails the window: problems go
// to the diagnostic log.
void RefreshIdentity(Store& store, const std::string& path);
