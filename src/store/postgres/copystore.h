// Moving a whole store from one location to another: a store file to a team's PostgreSQL database
// and back (and file to file, database to database). Every row is copied as it is stored: the
// bytes of each text, an item value's storage class, NULLs, row numbers and note ids with their
// gaps, and the next note id.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// A source row the target cannot hold as it is, such as the text "abc" that another tool put in
// an integer column of a store file. Nothing is copied while there is one.
struct CopyStoreRefusal {
    std::string table;   // "file_note", "file_info", ...
    std::int64_t rowid;  // the row's number (file_note: its note id)
    std::string column;
    std::string value;  // the value as SQL would write it ('abc', X'00', 1.5, NULL)
};

// Rows per table: of the source, and of the target after the copy (the same, or it fails).
struct CopyStoreCounts {
    std::int64_t noteSets = 0;    // file_note
    std::int64_t paths = 0;       // file_info
    std::int64_t items = 0;       // item_info
    std::int64_t logLines = 0;    // file_log
    std::int64_t templates = 0;   // item_template
    std::int64_t identities = 0;  // path_identity
};

enum class CopyStoreStatus {
    Copied,    // the target holds the source's rows
    Refused,   // rows the target cannot hold (`refused`); nothing was written anywhere
    NotEmpty,  // the target already holds notes; it was left as it was
    Failed,    // a location could not be read or written; the target was left as it was
};

struct CopyStoreResult {
    CopyStoreStatus status = CopyStoreStatus::Failed;
    // A Chinese sentence for every status but Copied, naming the location concerned (passwords
    // masked).
    std::string error;
    std::vector<CopyStoreRefusal> refused;
    CopyStoreCounts counts;
    // The note id the target hands out next.
    std::int64_t nextNoteId = 1;
    // Note ids past kLargestKeptNoteId (store.h) and the new ones they got in the target, in order.
    std::vector<std::pair<std::int64_t, std::int64_t>> renumbered;
};

// Called now and then while rows are copied, with the rows copied so far and the source's total.
using CopyStoreProgress = std::function<void(std::int64_t done, std::int64_t total)>;

// What CopyStore does with a target that already holds notes.
struct CopyStoreMode {
    // false: it is refused (NotEmpty). true: its rows are replaced, in the copy's one transaction:
    // every row of every note table is deleted and the source's rows copied in (a restore). Its
    // numberings still never go back: a note id it handed out is never handed out again.
    bool replace = false;
    // With `replace`, called once the target is held against every other writer and before anything
    // in it is changed (a copy of the store as it was, which nothing committed elsewhere can then
    // miss). False, with the reason, stops the copy: the target stays as it was and the result is
    // Failed with that reason.
    std::function<bool(std::string& reason)> beforeReplacing;
    // A backup: every note id and the numbering are kept exactly as the source has them, even ids
    // past kLargestKeptNoteId and a numbering without room (a restore of it refuses the latter), so
    // a backup never leaves anything of the store out. Any other copy refuses a source whose
    // numbering has no room and gives note ids past the bound new ones (`renumbered`).
    bool backup = false;
};

// Copies every note set, path, log line, item, template and path identity of the store at `from`
// into the EMPTY store at `to` (or, with `mode.replace`, in place of what it holds). Each location is a store file's path or a PostgreSQL location
// (IsPostgresLocation). A missing or empty store file is made from `schemaSql` (the delivered
// schema) first, and a PostgreSQL database gets its tables (EnsurePgSchema); an existing file
// must be a store. Empty means no note set, path, item, log line or identity; the target's
// item-name templates are replaced by the source's.
//
// The source is read in one read transaction, a consistent snapshot, and never written. The rows
// the target cannot hold are all listed before anything is written; a target that is not empty
// is refused with what it holds. The target is written in one transaction, checked at the end
// (its rows per table equal the source's) and committed only then: a failure leaves its rows as
// they were. A store made for the copy stays, empty, when the copy then fails.
//
// A text column's value is copied as its bytes and arrives as TEXT (a BLOB that another tool put
// in a text column of a store file too, and a number there as SQLite writes it as text). An item
// value keeps its storage class (NULL, INTEGER, REAL, TEXT, BLOB). Row numbers are kept; in a
// PostgreSQL target each table's row numbering and the note id sequence are moved past what was
// copied, and the next note id is the source's (never below one the target handed out before).
CopyStoreResult CopyStore(const std::string& from, const std::string& to, const std::string& schemaSql,
                          const CopyStoreProgress& progress = {}, const CopyStoreMode& mode = {});

// The values a refused copy lists, one "表 T，第 N 行，列 C：V" each.
std::string CopyStoreRefusalText(const CopyStoreRefusal& refusal);
