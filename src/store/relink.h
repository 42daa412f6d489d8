// Finding the files of recorded paths that no longer exist, and giving their notes to the paths
// where they are now.
//
// The search reads the store once (the recorded paths and their kept identities), then works
// without it: it looks which recorded paths are missing on disk, walks a folder reading directory
// entries and stat results only (never file contents), and matches what it finds through hash maps
// built from the missing paths' identities. It runs in steps, so a window can show its progress
// and stop it between two steps; it changes nothing in the store. RelinkPaths applies the chosen
// matches as one store operation.
//
// A command line needs no more than:
//     MovedFileSearch search;
//     search.Load(store, error); search.Start(folder);
//     while (search.Step(SIZE_MAX)) {}
//     for (const MovedFileMatch& m : search.Matches()) ...   // list them
//     RelinkPaths(store, TickedRows(search.Matches()));             // apply
#pragma once

#include <chrono>
#include "messages.h"
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "identity.h"
#include "operations.h"

enum class MatchKind {
    SameFile,      // same device and inode: renamed or moved within one file system
    NameSizeTime,  // same name, size and modification time: copied with its times kept
    SizeTime,      // same size and modification time only: never ticked by itself
};

// "同一文件", "名称、大小和时间相同", "大小和时间相同": a message key without arguments (shown through
// Message(MatchKindText(kind)) on the Qt side).
const char* MatchKindText(MatchKind kind);

struct MovedFileMatch {
    std::string oldPath;    // the recorded path that no longer exists
    std::string foundPath;  // where a matching file or folder is now
    MatchKind kind = MatchKind::SizeTime;
    // Offered ticked: the only candidate of its old path, by inode or by name, size and time, and
    // no other old path's ticked candidate.
    bool ticked = false;
};

class MovedFileSearch {
public:
    MovedFileSearch();
    ~MovedFileSearch();
    MovedFileSearch(const MovedFileSearch&) = delete;
    MovedFileSearch& operator=(const MovedFileSearch&) = delete;

    // Reads the recorded paths and the identities kept for them. False with `error` when the
    // database fails; a store without the identity table loads its paths without identities.
    bool Load(Store& store, std::string& error);
    // Sets the folder to walk. The steps first look which recorded paths are missing, then walk.
    void Start(const std::string& folder);
    // Does at most `maxEntries` stat calls, or stops once `maxTime` has passed. True while work is
    // left; stopping before the end (not calling it again) leaves nothing behind.
    bool Step(std::size_t maxEntries,
              std::chrono::steady_clock::duration maxTime = std::chrono::steady_clock::duration::max());

    bool finished() const;
    // Directory entries examined so far in the walk.
    std::size_t entriesSeen() const;
    // Recorded paths missing on disk that have a kept identity (the ones that can be found), and
    // those without one (recorded before identities were kept, and not opened since).
    std::size_t missingCount() const;
    std::size_t missingWithoutIdentity() const;
    // Once finished: one row per candidate of each missing path at its best kind of match, old
    // paths in recorded order, their found paths in byte order. Found paths that have notes of
    // their own are never offered.
    std::vector<MovedFileMatch> Matches() const;

    // How many candidates of one old path are offered at most.
    static constexpr std::size_t kMaxCandidates = 20;

private:
    struct State;
    std::unique_ptr<State> s_;
};

// The old and new path of every ticked match.
std::vector<std::pair<std::string, std::string>> TickedRows(const std::vector<MovedFileMatch>& matches);

enum class RelinkSkip {
    OldPathGone,      // no longer recorded (another window removed or relinked it)
    OldPathBack,      // the old path exists on disk again
    NewPathHasNotes,  // the new path has notes of its own (or got them from an earlier row)
    NewPathMissing,   // the found file or folder is gone from disk
};

struct RelinkedPath {
    std::string oldPath;
    std::string newPath;
    long long noteId = 0;
    std::string removedLine;  // the note set's removal line for the old path
    std::string addedLine;    // its added-path line for the new one
};

struct RelinkResult : OpResult {
    std::vector<RelinkedPath> relinked;
    std::vector<std::pair<std::pair<std::string, std::string>, RelinkSkip>> skipped;
};

// Gives each old path's notes to its new path, all rows in one transaction: in the old path's note
// set the path is replaced, with the removal line for the old path and then the added-path line for
// the new one, and the new path's identity is kept. Every row is decided on what the store and the
// disk hold now; a row that no longer fits is skipped and reported. Gone when rows were given and
// none could be applied.
RelinkResult RelinkPaths(Store& store, const std::vector<std::pair<std::string, std::string>>& rows);

struct SharedRootsResult : OpResult {
    std::vector<RelinkedPath> rewritten;  // oldPath local, newPath its shared form
    // Left as they are: the local path, and its shared form, which is recorded already.
    std::vector<std::pair<std::string, std::string>> left;
};

// Rewrites every recorded path that lies under one of the store's shared roots (a root mapped after
// the path was recorded) into its shared form, in one transaction: each keeps its place in its note
// set and gets the log lines of a relink; its kept identity goes with it, without device and inode.
// A path whose shared form is recorded already is left and reported. Done with nothing rewritten
// when there is nothing to do.
SharedRootsResult ApplySharedRoots(Store& store);
