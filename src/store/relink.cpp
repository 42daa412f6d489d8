/*
 * Finds where missing recorded paths have moved to and rewrites the store to the new paths. A
 * search runs Load, Start and repeated Step calls over one State: Step first tests the recorded
 * paths on disk, then builds two hash maps from the missing ones, then walks the chosen folder and
 * looks up what it meets in those maps. Matches turns the collected candidates into rows, and
 * TickedRows picks the sure ones. RelinkPaths and ApplySharedRoots do the writing, each in one
 * transaction that is run again whole after a passing failure.
 */
#include "relink.h"
#include "messages.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "store.h"
#include "log.h"
#include "paths.h"
#include "query.h"
#include "record.h"

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// Returns the untranslated key; QT_TRANSLATE_NOOP merely marks the text for extraction. SizeTime
// leaves the switch, so the last return also serves a value outside the enum.
const char* MatchKindText(MatchKind kind) {
    switch (kind) {
        case MatchKind::SameFile:
            return QT_TRANSLATE_NOOP("store", "同一文件");
        case MatchKind::NameSizeTime:
            return QT_TRANSLATE_NOOP("store", "名称、大小和时间相同");
        case MatchKind::SizeTime:
            break;
    }
    return QT_TRANSLATE_NOOP("store", "大小和时间相同");
}

namespace {

struct Key {
    std::int64_t a;
    std::int64_t b;
    bool operator==(const Key&) const = default;
};

struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept {
        // splitmix64 of the two halves: inode and size values are dense, so plain xor would cluster.
        std::uint64_t x = static_cast<std::uint64_t>(k.a) * 0x9E3779B97F4A7C15ULL ^ static_cast<std::uint64_t>(k.b);
        x ^= x >> 30;
        x *= 0xBF58476D1CE4E5B9ULL;
        x ^= x >> 27;
        x *= 0x94D049BB133111EBULL;
        x ^= x >> 31;
        return static_cast<std::size_t>(x);
    }
};

// A folder's size says nothing across file systems (it counts its entries' space), so folders are
// matched by name and time, or by time alone.
Key SizeTimeKey(bool folder, std::int64_t size, std::int64_t seconds) { return {folder ? -1 : size, seconds}; }

// Where a path is cut into folder and name, and what joins them.
constexpr const char* kSeparators = kNativePathStyle == PathStyle::Windows ? "\\/" : "/";
constexpr char kSeparator = kNativePathStyle == PathStyle::Windows ? '\\' : '/';

bool IsSeparator(char c) { return std::string_view(kSeparators).find(c) != std::string_view::npos; }

// The result is a view into the caller's string and lives no longer than it. Trailing separators
// are dropped first: "/a/b/" gives "b", while "/" gives an empty name.
std::string_view BaseName(std::string_view path) {
    while (path.size() > 1 && IsSeparator(path.back())) path.remove_suffix(1);
    const std::size_t slash = path.find_last_of(kSeparators);
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string Join(const std::string& folder, std::string_view name) {
    std::string path;
    path.reserve(folder.size() + name.size() + 1);
    path = folder;
    // The separator is added only where none is there: "/" and "a" give "/a", "/mnt" and "a" give
    // "/mnt/a".
    if (path.empty() || !IsSeparator(path.back())) path += kSeparator;
    path += name;
    return path;
}

}  // namespace

struct MovedFileSearch::State {
    struct Recorded {
        std::string path;
        std::string disk;  // where it is on this machine (DiskPath): "" when that cannot be known
        bool hasIdentity = false;
        FileIdentity identity;
    };
    // A recorded path that is gone from disk but has an identity to search by, with the candidates
    // found so far. `name` views into the path of `recorded[recorded]`, so that vector must not
    // change while this exists.
    struct Missing {
        std::size_t recorded = 0;
        std::string_view name;
        bool any = false;
        MatchKind best = MatchKind::SizeTime;
        std::size_t total = 0;  // candidates at the best kind, also those beyond kMaxCandidates
        std::vector<std::string> found;
    };
    // Start moves to Checking from whatever phase was reached; Step goes on to Walking once all
    // recorded paths are tested, and to Done when the walk has no entry left. Idle means that
    // Start has not been called since Load.
    enum class Phase { Idle, Checking, Walking, Done };

    SharedRoots roots;  // the store's, for the found paths' kept forms
    std::vector<Recorded> recorded;
    std::unordered_set<std::string_view> recordedPaths;  // views into `recorded`, filled once loaded
    std::vector<Missing> missing;
    std::size_t withoutIdentity = 0;
    // Both maps lead to indexes into `missing`. They are multimaps because several missing paths
    // can share a key, for example two recorded hard links of one file.
    std::unordered_multimap<Key, std::size_t, KeyHash> byInode;
    std::unordered_multimap<Key, std::size_t, KeyHash> bySizeTime;

    Phase phase = Phase::Idle;
    std::size_t checked = 0;
    std::string root;
    std::size_t seen = 0;
#ifndef _WIN32
    // One level of the walk: an open directory stream and its path. The stream is owned by the
    // stack `folders` and has to be closed by hand when its entry leaves it.
    struct OpenFolder {
        DIR* dir;
        std::string path;
    };
    std::vector<OpenFolder> folders;
#else
    std::filesystem::recursive_directory_iterator walk;
    bool walking = false;
#endif

    // Needed when a search is dropped in mid-walk: the raw DIR pointers would otherwise stay open.
    ~State() { CloseFolders(); }

    void CloseFolders() {
#ifndef _WIN32
        for (OpenFolder& f : folders) closedir(f.dir);
        folders.clear();
#endif
    }

    // `r` must be an element of `recorded` itself, not a copy, since its index is worked out from
    // its address. A path still on disk is passed over; a missing one is either counted as having
    // no identity or queued for the search.
    void CheckRecorded(const Recorded& r) {
        if (!PathIsMissing(r.disk)) return;
        if (!r.hasIdentity) {
            ++withoutIdentity;
            return;
        }
        Missing m;
        m.recorded = static_cast<std::size_t>(&r - recorded.data());
        m.name = BaseName(r.path);
        missing.push_back(std::move(m));
    }

    // Runs once per search, after the last path is checked: the stored indexes and the reserved
    // sizes rely on `missing` being complete.
    void BuildMaps() {
        byInode.reserve(missing.size());
        bySizeTime.reserve(missing.size());
        for (std::size_t i = 0; i < missing.size(); ++i) {
            const FileIdentity& id = recorded[missing[i].recorded].identity;
            // An inode means nothing on another machine: shared paths are found by size and time.
            if (id.inode != 0 && !IsSharedPath(recorded[missing[i].recorded].path))
                byInode.emplace(Key{id.device, id.inode}, i);
            // A file of 2048 bytes gets the key {2048, seconds}, a folder {-1, seconds}, so a
            // folder never shares a key with a file. Examine must build its keys in the same way,
            // or nothing would match.
            bySizeTime.emplace(SizeTimeKey(id.folder, id.size, MtimeSeconds(id.mtimeNs)), i);
        }
    }

    // Keeps the candidates of the best kind alone, where a lower enum value is better. Say X
    // arrives as SizeTime, then Y as NameSizeTime: the list is emptied and total restarts, leaving
    // Y with total 1, and a later SizeTime candidate is dropped. The order of MatchKind's values
    // therefore matters.
    void Offer(Missing& m, MatchKind kind, const std::string& path) {
        if (!m.any || kind < m.best) {
            m.any = true;
            m.best = kind;
            m.total = 0;
            m.found.clear();
        }
        if (kind != m.best) return;
        // Counted before the limit is applied, so that total tells a single candidate from many
        // even when the list is full.
        ++m.total;
        if (m.found.size() < kMaxCandidates) m.found.push_back(path);
    }

    // One file or folder found by the walk, with what stat says of it. Only an entry that shares an
    // identity with some missing path costs more than two hash lookups.
    void Examine(const std::string& folder, std::string_view name, const FileIdentity& id) {
        // An inode of 0 stands for none and gets an empty range, so such entries can be found by
        // size and time alone.
        const auto inodes = id.inode != 0 ? byInode.equal_range(Key{id.device, id.inode})
                                          : std::make_pair(byInode.end(), byInode.end());
        const auto sizeTimes = bySizeTime.equal_range(SizeTimeKey(id.folder, id.size, MtimeSeconds(id.mtimeNs)));
        if (inodes.first == inodes.second && sizeTimes.first == sizeTimes.second) return;
        // Found paths are offered in the form they are kept in.
        const std::string path = roots.ToStored(Join(folder, name));
        // A path that has notes of its own is never offered.
        if (recordedPaths.count(path)) return;
        for (auto it = inodes.first; it != inodes.second; ++it) {
            Missing& m = missing[it->second];
            // Inode numbers are reused after a deletion, so an equal number is not enough: a file
            // must not be offered for a folder or the other way round.
            if (recorded[m.recorded].identity.folder == id.folder) Offer(m, MatchKind::SameFile, path);
        }
        for (auto it = sizeTimes.first; it != sizeTimes.second; ++it) {
            Missing& m = missing[it->second];
            const FileIdentity& old = recorded[m.recorded].identity;
            if (old.folder != id.folder) continue;
            if (old.inode != 0 && old.inode == id.inode && old.device == id.device) continue;  // offered above
            // The names are compared byte for byte, so a change of case alone lowers the match to
            // SizeTime, which is never ticked.
            Offer(m, name == m.name ? MatchKind::NameSizeTime : MatchKind::SizeTime, path);
        }
    }

    // A root that is empty or cannot be read opens nothing.
    void BeginWalk() {
        FileIdentity id;
        if (root.empty() || !ReadFileIdentity(root, id)) return;
        // The chosen folder itself may be a moved folder.
        const std::size_t slash = root.find_last_of(kSeparators);
        // The cut leaves the separator on the folder part: "/mnt/data" is examined as "data" in
        // "/mnt/". For "/" nothing follows the separator, so it has no name to match and is
        // skipped.
        if (slash != std::string::npos && slash + 1 < root.size())
            Examine(root.substr(0, slash + 1), std::string_view(root).substr(slash + 1), id);
        if (!id.folder) return;
#ifndef _WIN32
        // If the folder cannot be opened, the stack stays empty and the first WalkOne ends the
        // walk without an error.
        if (DIR* dir = opendir(root.c_str())) folders.push_back({dir, root});
#else
        std::error_code ec;
        walk = std::filesystem::recursive_directory_iterator(
            PathFromUtf8(root), std::filesystem::directory_options::skip_permission_denied, ec);
        walking = !ec;
#endif
    }

    // Examines the next entry of the walk; false when the walk is over.
    bool WalkOne() {
#ifndef _WIN32
        // Depth first: the folder on top of the stack is read, and its parent's stream keeps its
        // position until the child is used up. Exhausted folders and the dot entries are passed
        // within the loop, so one call handles at most one real entry.
        while (!folders.empty()) {
            OpenFolder& top = folders.back();
            const dirent* entry = readdir(top.dir);
            if (!entry) {
                closedir(top.dir);
                folders.pop_back();
                continue;
            }
            const char* name = entry->d_name;
            // "." and ".." would lead the walk back into itself or out of the root. A name such as
            // "..a" is not caught, because its third character is not the terminator.
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            ++seen;
            // Stat and open go through the descriptor of the open folder, so the name is resolved
            // in that folder and not through the whole path again.
            const int fd = dirfd(top.dir);
            struct stat st {};
            // Links are not followed: a link is not the file, and a link to a folder could loop.
            if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return true;
            const bool folder = S_ISDIR(st.st_mode);
            // Sockets, pipes, devices and links end here: they count as seen but are not matched.
            if (!folder && !S_ISREG(st.st_mode)) return true;
            FileIdentity id;
            id.device = static_cast<std::int64_t>(st.st_dev);
            id.inode = static_cast<std::int64_t>(st.st_ino);
            id.size = static_cast<std::int64_t>(st.st_size);
            // Whole seconds are widened to 64 bits before the multiplication, which would overflow
            // a 32-bit value: 2 s and 5 ns become 2000000005.
            id.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
            id.folder = folder;
            Examine(top.path, name, id);
            if (folder) {
                // O_NOFOLLOW repeats the link rule for the case that the folder was replaced by a
                // link since the stat. A folder that cannot be opened is left out and the walk
                // goes on.
                const int child = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (child < 0) return true;
                DIR* dir = fdopendir(child);
                if (!dir) {
                    // fdopendir takes over the descriptor only when it succeeds; on failure it is
                    // still ours to close.
                    close(child);
                    return true;
                }
                std::string path = Join(top.path, name);
                folders.push_back({dir, std::move(path)});  // may move `top`: not used after this
            }
            return true;
        }
        return false;
#else
        if (!walking) return false;
        std::error_code ec;
        if (walk == std::filesystem::recursive_directory_iterator()) {
            walking = false;
            return false;
        }
        const std::filesystem::directory_entry entry = *walk;
        ++seen;
        const std::u8string u8 = entry.path().u8string();
        const std::string path(u8.begin(), u8.end());
        FileIdentity id;
        if (!entry.is_symlink(ec) && ReadFileIdentity(path, id)) {
            const std::size_t cut = path.find_last_of("\\/");
            Examine(path.substr(0, cut), std::string_view(path).substr(cut + 1), id);
        }
        // Advances after the entry has been examined, which is also when the iterator enters a
        // folder. An error here ends the walk, and the next call reports it.
        walk.increment(ec);
        if (ec) walking = false;
        return true;
#endif
    }
};

MovedFileSearch::MovedFileSearch() : s_(std::make_unique<State>()) {}
// Defined here because unique_ptr needs the complete State to delete it, and the header only
// declares that type.
MovedFileSearch::~MovedFileSearch() = default;

// Replaces the whole state, so it has to come before Start and discards any search under way.
bool MovedFileSearch::Load(Store& store, std::string& error) {
    s_ = std::make_unique<State>();
    auto query = std::make_unique<StoreStatement>(
        store,
        "SELECT f.pathname, i.device, i.inode, i.size, i.mtime_ns, i.folder FROM file_info f "
        "LEFT JOIN path_identity i ON i.pathname = f.pathname ORDER BY f.rowid");
    const bool identities = query->ok();
    // A store without the identity table: its paths, none of them with an identity.
    if (!identities) query = std::make_unique<StoreStatement>(store, "SELECT pathname FROM file_info ORDER BY rowid");
    StoreStatement& st = *query;
    if (!st.ok()) {
        error = st.errorText();
        return false;
    }
    // Taken into the state so that the steps can turn found paths into their stored form without
    // the store.
    s_->roots = store.sharedRoots();
    // Whether each shared root is mounted is looked at once, not once per path.
    std::unordered_map<std::string, bool> mounted;
    std::unordered_set<std::string> seen;
    int rc;
    while ((rc = st.step()) == kStoreRow) {
        State::Recorded r;
        r.path = st.columnText(0);
        // Empty paths are ignored, and of a path recorded more than once the first row in rowid
        // order counts, which gives one search entry per path.
        if (r.path.empty() || !seen.insert(r.path).second) continue;
        std::string rootName;
        if (SplitSharedPath(r.path, &rootName)) {
            const SharedRoot* root = s_->roots.Find(rootName);
            auto known = mounted.find(rootName);
            if (known == mounted.end())
                known = mounted.emplace(rootName, root && ReadRootState(*root) == RootState::Mounted).first;
            if (known->second) r.disk = s_->roots.ToLocal(r.path);
        } else {
            r.disk = r.path;
        }
        // The LEFT JOIN yields NULL columns for a path without an identity row; device is the
        // column tested for that.
        if (identities && !st.columnIsNull(1)) {
            r.hasIdentity = true;
            r.identity.device = st.columnInt(1);
            r.identity.inode = st.columnInt(2);
            r.identity.size = st.columnInt(3);
            r.identity.mtimeNs = st.columnInt(4);
            r.identity.folder = st.columnInt(5) != 0;
        }
        s_->recorded.push_back(std::move(r));
    }
    // Any end but kStoreDone means the list is incomplete. It is thrown away, since a path left
    // out would no longer be kept from being offered as a found one.
    if (rc != kStoreDone) {
        error = st.errorText();
        s_ = std::make_unique<State>();
        return false;
    }
    // Filled only now because the views point into the strings of `recorded`: growing that vector
    // would move the strings and leave earlier views dangling.
    s_->recordedPaths.reserve(s_->recorded.size());
    for (const State::Recorded& r : s_->recorded) s_->recordedPaths.insert(r.path);
    return true;
}

// Keeps what Load read and resets the results, so every recorded path is tested on disk again for
// this folder.
void MovedFileSearch::Start(const std::string& folder) {
    s_->CloseFolders();
    s_->root = folder;
#ifndef _WIN32
    // Found paths are offered as they will be recorded: whole, from the root.
    if (!s_->root.empty() && s_->root.front() != '/')
        s_->root = std::filesystem::absolute(s_->root).lexically_normal().string();
#endif
    // A trailing separator goes, but not the one of a root ("/", "C:\\").
    while (s_->root.size() > 1 && IsSeparator(s_->root.back()) && !(s_->root.size() == 3 && s_->root[1] == ':'))
        s_->root.pop_back();
    // Cleared together with the maps, whose values are indexes into this list.
    s_->missing.clear();
    s_->byInode.clear();
    s_->bySizeTime.clear();
    s_->withoutIdentity = 0;
    s_->checked = 0;
    s_->seen = 0;
    s_->phase = State::Phase::Checking;
}

// One turn of the loop checks one recorded path, builds the maps and opens the root, or walks one
// entry. Stopping between turns is harmless because all progress is kept in the state. With
// maxEntries 0 it just tells whether work is left.
bool MovedFileSearch::Step(std::size_t maxEntries, std::chrono::steady_clock::duration maxTime) {
    using Clock = std::chrono::steady_clock;
    const bool timed = maxTime != Clock::duration::max();
    // An unlimited time must not be added to the current time, as the sum would overflow.
    const Clock::time_point deadline = timed ? Clock::now() + maxTime : Clock::time_point::max();
    State& s = *s_;
    for (std::size_t done = 0; done < maxEntries; ++done) {
        // The clock is read now and then: a stat call takes about a microsecond on a warm cache.
        if (timed && done % 32 == 31 && Clock::now() >= deadline) break;
        switch (s.phase) {
            case State::Phase::Idle:
            case State::Phase::Done:
                return false;
            case State::Phase::Checking:
                if (s.checked < s.recorded.size()) {
                    s.CheckRecorded(s.recorded[s.checked++]);
                } else {
                    s.BuildMaps();
                    s.BeginWalk();
                    s.phase = State::Phase::Walking;
                }
                break;
            case State::Phase::Walking:
                if (!s.WalkOne()) {
                    s.phase = State::Phase::Done;
                    return false;
                }
                break;
        }
    }
    return s.phase != State::Phase::Done && s.phase != State::Phase::Idle;
}

bool MovedFileSearch::finished() const { return s_->phase == State::Phase::Done; }
std::size_t MovedFileSearch::entriesSeen() const { return s_->seen; }
std::size_t MovedFileSearch::missingCount() const { return s_->missing.size(); }
std::size_t MovedFileSearch::missingWithoutIdentity() const { return s_->withoutIdentity; }

// Empty until the walk is done: before that, a single candidate could still get a rival or be
// replaced by a better kind.
std::vector<MovedFileMatch> MovedFileSearch::Matches() const {
    std::vector<MovedFileMatch> out;
    if (!finished()) return out;
    // A found path offered as the sure match of two old paths is sure for neither.
    std::unordered_map<std::string_view, int> claims;
    // Sure means exactly one candidate in total, matched by more than size and time.
    const auto sure = [](const State::Missing& m) { return m.any && m.best != MatchKind::SizeTime && m.total == 1; };
    for (const State::Missing& m : s_->missing)
        if (sure(m)) ++claims[m.found.front()];
    for (const State::Missing& m : s_->missing) {
        if (!m.any) continue;
        std::vector<std::string> found = m.found;
        // Sorts a copy, which gives a stable order that does not depend on how the disk lists its
        // entries. Beyond kMaxCandidates, these are the first ones the walk met.
        std::sort(found.begin(), found.end());
        for (std::string& path : found) {
            MovedFileMatch match;
            match.oldPath = s_->recorded[m.recorded].path;
            match.kind = m.best;
            // If old paths A and B both have X as their sure match, the claim count of X is 2 and
            // neither is ticked. The claim is read before `path` is moved from, and for sure
            // matches only, so the lookup never adds a key that views into the local list.
            match.ticked = sure(m) && claims[path] == 1;
            match.foundPath = std::move(path);
            out.push_back(std::move(match));
        }
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> TickedRows(const std::vector<MovedFileMatch>& matches) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const MovedFileMatch& m : matches)
        if (m.ticked) rows.emplace_back(m.oldPath, m.foundPath);
    return rows;
}

namespace {

// True with noteId 0 means the path is not recorded; false means the store failed. Callers must
// keep the two apart, since 0 decides whether a row is skipped.
bool NoteIdOf(Store& store, const std::string& path, long long& noteId, std::string& error) {
    noteId = 0;
    StoreStatement st(store, "SELECT id FROM file_info WHERE pathname = ? ORDER BY rowid LIMIT 1");
    st.bindText(1, path);
    const int rc = st.step();
    if (rc == kStoreRow) noteId = TextToId(st.columnText(0));
    if (rc == kStoreRow || rc == kStoreDone) return true;
    error = st.errorText();
    return false;
}

RelinkResult Failed(const std::string& error) {
    RelinkResult result;
    result.status = OpStatus::Failed;
    result.error = error;
    return result;
}

}  // namespace

// A single attempt. Every return before the commit gives up the transaction, so one failing row
// undoes the rows before it as well.
static RelinkResult RelinkOnce(Store& store, const std::vector<std::pair<std::string, std::string>>& rows) {
    StoreTransaction tx(store);
    if (!tx.ok()) return Failed(tx.error());
    const std::string timeText = CurrentTimeText();
    RelinkResult result;
    std::string error;
    for (const auto& row : rows) {
        const auto& [oldPath, newPath] = row;
        long long noteId = 0, own = 0;
        if (!NoteIdOf(store, oldPath, noteId, error) || !NoteIdOf(store, newPath, own, error)) return Failed(error);
        RelinkSkip skip;
        // Tests the store first, then the disk. The lookups see what earlier rows wrote: with (A,
        // X) and (B, X), the second row finds X recorded and is skipped as NewPathHasNotes.
        if (noteId == 0)
            skip = RelinkSkip::OldPathGone;
        else if (own != 0)
            skip = RelinkSkip::NewPathHasNotes;
        else if (!PathIsMissing(DiskPath(store, oldPath)))
            skip = RelinkSkip::OldPathBack;
        else if (PathIsMissing(DiskPath(store, newPath)))
            skip = RelinkSkip::NewPathMissing;
        else {
            RelinkedPath done{oldPath, newPath, noteId, {}, {}};
            // Made while the old row still holds the dir code its word is read from.
            done.removedLine = MakeLogLine(MakeRecordMessage(store, RECORD_REMOVED, oldPath));
            if (AddLogRow(store, noteId, done.removedLine, timeText, &error) != kStoreOk) return Failed(error);
            // The row keeps its place in the note set; it now names the new path, recorded now.
            StoreStatement update(store, "UPDATE file_info SET pathname = ?, description = ?, dir = ? WHERE id = ? AND pathname = ?");
            update.bindText(1, newPath);
            update.bindText(2, timeText);
            // Stored as 1 for a folder and 2 for a file, the codes KindWordOfDirCode knows as
            // "1.0" and "2.0", so a later removal line gets its word from here.
            update.bindInt(3, IsExistingFolder(DiskPath(store, newPath)) ? 1 : 2);
            // Matching on both id and path leaves the other paths of the same note set alone.
            update.bindInt(4, noteId);
            update.bindText(5, oldPath);
            if (update.step() != kStoreDone) return Failed(update.errorText());
            done.addedLine = MakeLogLine(MakeRecordMessage(store, RECORD_ADDED, newPath));
            if (AddLogRow(store, noteId, done.addedLine, timeText, &error) != kStoreOk) return Failed(error);
            if (!DropIdentityIfUnrecorded(store, oldPath) || !KeepIdentity(store, newPath))
                return Failed(store.lastError());
            // A moved file takes its attributes along: the text Velumark wrote stays its own.
            if (StoreKeepsAttributeHashes(store) && !MoveAttributeRecord(store, oldPath, newPath))
                return Failed(store.lastError());
            tx.Changed(noteId);
            result.relinked.push_back(std::move(done));
            continue;
        }
        result.skipped.emplace_back(row, skip);
    }
    // Nothing was written for skipped rows, so there is nothing to commit. An empty input does not
    // count as Gone and goes on to the commit.
    if (result.relinked.empty() && !rows.empty()) {
        result.status = OpStatus::Gone;
        return result;
    }
    if (tx.Commit() != kStoreOk) return Failed(tx.error());
    return result;
}

RelinkResult RelinkPaths(Store& store, const std::vector<std::pair<std::string, std::string>>& rows) {
    // Run again whole when the store failed in a way that may pass (a deadlock, a serialization
    // failure): nothing of the failed run was kept.
    RelinkResult result = RelinkOnce(store, rows);
    // At most four runs in all. Each decides every row afresh, so the skips can differ from those
    // of the failed run.
    for (int run = 1; run < 4 && result.status == OpStatus::Failed && store.LastFailureRetryable(); ++run)
        result = RelinkOnce(store, rows);
    return result;
}

static SharedRootsResult ApplyRootsOnce(Store& store) {
    SharedRootsResult result;
    // Starts from an empty result, so that rows handled before the failure are not reported as
    // rewritten although they are undone.
    const auto failed = [&result](const std::string& error) {
        result = SharedRootsResult{};
        result.status = OpStatus::Failed;
        result.error = error;
        return result;
    };
    const SharedRoots& roots = store.sharedRoots();
    StoreTransaction tx(store);
    if (!tx.ok()) return failed(tx.error());
    // Read inside the transaction: what another process recorded meanwhile is rewritten too.
    std::vector<std::pair<long long, std::string>> rows;
    {
        // The rows are collected in a block of their own, so the statement is finished before the
        // loop below updates the table it reads.
        StoreStatement st(store, "SELECT id, pathname FROM file_info ORDER BY rowid");
        int rc;
        while ((rc = st.step()) == kStoreRow) {
            std::string path = st.columnText(1);
            if (!path.empty() && roots.RootOf(path)) rows.emplace_back(TextToId(st.columnText(0)), std::move(path));
        }
        if (rc != kStoreDone) return failed(st.errorText());
    }
    const std::string timeText = CurrentTimeText();
    std::string error;
    for (const auto& [noteId, oldPath] : rows) {
        const std::string newPath = roots.ToStored(oldPath);
        long long own = 0;
        if (!NoteIdOf(store, newPath, own, error)) return failed(error);
        // Two local paths with the same shared form end up here too: the first one is rewritten,
        // and the second finds the form recorded.
        if (own != 0) {
            result.left.emplace_back(oldPath, newPath);
            continue;
        }
        RelinkedPath done{oldPath, newPath, noteId, {}, {}};
        done.removedLine = MakeLogLine(MakeRecordMessage(store, RECORD_REMOVED, oldPath));
        if (AddLogRow(store, noteId, done.removedLine, timeText, &error) != kStoreOk) return failed(error);
        // Changes the path alone. Unlike a relink, the row keeps its recorded time and dir code,
        // because the file itself has not moved.
        StoreStatement update(store, "UPDATE file_info SET pathname = ? WHERE id = ? AND pathname = ?");
        update.bindText(1, newPath);
        update.bindInt(2, noteId);
        update.bindText(3, oldPath);
        if (update.step() != kStoreDone) return failed(update.errorText());
        done.addedLine = MakeLogLine(MakeRecordMessage(store, RECORD_ADDED, newPath));
        if (AddLogRow(store, noteId, done.addedLine, timeText, &error) != kStoreOk) return failed(error);
        // The kept identity is carried over rather than read again from disk, as RelinkOnce does
        // for a new path.
        if (!MoveIdentity(store, oldPath, newPath)) return failed(store.lastError());
        if (StoreKeepsAttributeHashes(store) && !MoveAttributeRecord(store, oldPath, newPath))
            return failed(store.lastError());
        tx.Changed(noteId);
        result.rewritten.push_back(std::move(done));
    }
    if (result.rewritten.empty()) return result;  // nothing to write: the transaction rolls back
    if (tx.Commit() != kStoreOk) return failed(tx.error());
    return result;
}

// Repeats as RelinkPaths does; the local paths are collected again in each run, so a rerun works
// on the current rows.
SharedRootsResult ApplySharedRoots(Store& store) {
    SharedRootsResult result = ApplyRootsOnce(store);
    for (int run = 1; run < 4 && result.status == OpStatus::Failed && store.LastFailureRetryable(); ++run)
        result = ApplyRootsOnce(store);
    return result;
}
