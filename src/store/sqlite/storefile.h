// The store file itself: making it from the delivered schema on a first start, and telling
// whether an existing file is a store the program can use.
#pragma once

#include <sqlite3.h>

#include <string>

enum class StoreCreation {
    Created,  // the file was missing or empty and now holds the delivered tables
    Kept,     // the file holds data: left untouched
    Failed,   // it could not be made; `error` says why
};

// Makes `file` from `schemaSql` when it is missing or empty (0 bytes, such as a store an older
// version opened without tables). The store is written beside it under a temporary name
// ("FILE.new-PID", held while it is written) and renamed into place, or copied into an empty file
// in one transaction, so a start that ends half-way leaves no half-made store. A new file gets
// NoteFileMode from its first byte. Starts of several processes at once make it once. A file with
// anything in it is never touched.
StoreCreation CreateStoreIfMissing(const std::string& file, const std::string& schemaSql, std::string& error);

// Removes the "FILE.new-PID" files (and their journals) that a start or a copy into `file` left
// when it was killed; one that a live process still writes is kept.
void RemoveLeftNewStoreFiles(const std::string& file);

// Whether the store open on `db` has the five tables with at least the columns the program
// reads (file_info.dir and item_info.src are left to the schema upgrade). On failure `reason`
// names what is missing, in the user's words.
bool CheckStoreTables(sqlite3* db, std::string& reason);

// Whether an existing, non-empty `file` is a store the program can use: an SQLite file with the
// tables CheckStoreTables asks for. Reads only its schema, so it costs nothing on a large store;
// a store left in mid-commit is rolled back first, as by any open. On failure `reason` says what is wrong. Waits for another process's
// lock like any statement; a store that stays locked is not refused here.
bool CheckStoreFile(const std::string& file, std::string& reason);

// Whether `file` may be handed to SQLite to open: false for a pipe, a device or a socket, whose
// first read would wait for a writer or never end (a folder fails at once in the open, which says
// so). A link to a regular file is followed. On false `reason` says what the file is.
bool MayOpenAsStore(const std::string& file, std::string& reason);

// The database's text `text` (result code `rc`) about the file `file`, with a sentence in the
// user's words before it where SQLite's own says little: a hot journal beside a file opened
// read-only ("attempt to write a readonly database") and a folder ("disk I/O error", "unable to
// open database file"). Any other text is returned as it is.
std::string ExplainedFileError(const std::string& file, int rc, const std::string& text);

// What a start does before it opens `file`: clears what killed writers left beside it
// (RemoveLeftNewStoreFiles), makes it from `schemaSql` when it is missing or empty,
// and refuses an existing file that is no usable store. On failure `message` is what the user is
// shown: the database's text when the store could not be made, or the file's name and what is
// wrong with it. A refused file is left as it is: nothing is written to a file that is no store.
bool PrepareStoreFile(const std::string& file, const std::string& schemaSql, std::string& message);
