// Converting a store file to the page size new stores are made with, when the user asks for it
// (velumark-cli optimize, the settings dialog's 优化…): never at a start.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class Store;

// The page size of new stores (the delivered schema sets it before its first table) and what a
// conversion gives an older store: a content search reads its candidates in fewer pages than with
// 4 KB, a save writes about as much (64 KB pages made saves several times dearer).
inline constexpr int kStorePageSize = 16384;

enum class OptimizeStep {
    Space,   // the free space is looked at
    Backup,  // the store is backed up into the backup folder
    Vacuum,  // the store is written anew with the new page size
    Index,   // the text index is rebuilt (a VACUUM may renumber the items' rowids)
};

struct OptimizeProgress {
    OptimizeStep step = OptimizeStep::Space;
    long long done = 0;   // Index: items indexed so far
    long long total = 0;  // Index: items in the store
};
// Told at the start of each step and as the index is rebuilt. Until the vacuum starts (its own call
// included), returning false stops the conversion with the store unchanged; afterwards it is not
// asked. Called on the thread running the conversion.
using OptimizeProgressFn = std::function<bool(const OptimizeProgress&)>;

enum class OptimizeOutcome {
    Done,
    NothingToDo,  // the store has the page size already
    Refused,      // not tried: a team store, or too little free space
    Cancelled,    // stopped before the vacuum; the store is unchanged (a backup made is kept)
    Failed,       // `step` failed; what was done before it stays, the step itself left nothing half done
};

struct OptimizeOptions {
    std::string backupFolder;  // where the backup goes (the settings' backup folder)
    std::string timeText;      // names the backup, as a backup of the settings dialog
    // The bytes free for this user on the file system holding `folder`; none when it cannot be
    // told (then nothing is refused for it). std::filesystem::space by default.
    std::function<std::optional<std::uintmax_t>(const std::string& folder)> freeSpace;
};

struct OptimizeResult {
    OptimizeOutcome outcome = OptimizeOutcome::Failed;
    OptimizeStep step = OptimizeStep::Space;  // Failed, Refused for space: the step
    std::string message;                      // what to tell the user (a message, messages.h)
    std::string backup;                       // the backup made
    int pageSizeBefore = 0;
    int pageSizeAfter = 0;
    std::int64_t bytesBefore = 0;
    std::int64_t bytesAfter = 0;
    long long items = 0;  // items the rebuilt index holds
};

// Converts the store file `file` to kStorePageSize on a connection of its own: checks the free space
// first (the VACUUM's journal and its temporary copy take about the store's size each, the backup
// its size again, each on its own file system), backs the store up into `options.backupFolder`,
// sets the page size and VACUUMs (the VACUUM holds the store's write lock itself: other
// connections' changes wait their busy timeout and fail; a store in WAL mode is taken out of it
// for the VACUUM and put back), then rebuilds the text index in one transaction. Each step fails
// whole: a failed VACUUM leaves the store as it was, a failed rebuild the index as the VACUUM left
// it (rebuilt later in the background).
OptimizeResult OptimizeStoreFile(const std::string& file, const OptimizeOptions& options,
                                 const OptimizeProgressFn& progress = {});

// The same for the open store `store`; a team store (PostgreSQL) is refused with a message.
OptimizeResult OptimizeStore(Store& store, const OptimizeOptions& options, const OptimizeProgressFn& progress = {});

// The page size of the store file `file`; 0 when it cannot be read.
int StorePageSize(const std::string& file);

// Mends the text index of the store file `file` when its pages are damaged and the notes are whole
// (FindPageDamage, storedamage.h): dropping the index would read those pages and fail. With the
// free space checked as for a conversion, the index's parts are taken out of the schema, the file is
// written anew without their pages (a VACUUM: other connections' changes wait, and the items'
// rowids may be renumbered), checked again, and the index built in one transaction. `mended` is
// false when there was no such damage (nothing was done). On failure `error` says why; each step
// leaves the notes whole, and a store left without its index is searched by reading every item.
int MendSearchIndexFile(const std::string& file, const std::function<void(long long done, long long total)>& progress,
                        bool& mended, long long* items, std::string& error);
