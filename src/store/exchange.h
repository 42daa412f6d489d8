// The whole store as note sets, for writing it out to a file and bringing such a file in: each note
// set with its paths, items and log lines, every text as its exact bytes and every time text as
// stored. Paths are in the form the store keeps them (a team store's shared form included).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "operations.h"
#include "store.h"

struct ExchangePath {
    std::string path;     // as kept in the store
    std::string time;     // when it was recorded
    std::string dirCode;  // "1.0" folder, "2.0" file, anything else recorded before the code existed
};

struct ExchangeItem {
    enum class Value {
        Text,  // `value` is the content (a number another tool stored reads as its text)
        Blob,  // `value` is the bytes (a picture)
        Null,  // no value (a picture of an empty file)
    };
    std::string name;
    std::string type;
    Value kind = Value::Text;
    std::string value;
    std::string time;  // of its last save
    std::string src;   // a picture's source file name
};

struct ExchangeLogLine {
    std::string line;
    std::string time;  // when the row was written
};

struct ExchangeNoteSet {
    long long id = 0;
    std::string created;  // the note set's time text
    std::vector<ExchangePath> paths;
    std::vector<ExchangeItem> items;
    std::vector<ExchangeLogLine> log;
};

// Whether `path` is `folder` itself or lies inside it (whole path components).
bool IsPathUnder(const std::string& path, const std::string& folder);

// Reads every note set that has a path, in note-id order, its paths, items and log lines each in
// recorded order, all from one snapshot of the store: what another connection commits meanwhile
// is either wholly in it or not at all. With `under` (a kept path) only the note sets with a path
// under it are read. `each` gets them one by one; returning false from it stops the reading.
// kStoreOk, or the failing code with `error` set.
int ReadNoteSets(Store& store, const std::string& under, const std::function<bool(ExchangeNoteSet&&)>& each,
                 std::string& error);

// Every recorded path and its note id, in the byte order of the paths.
int ReadRecordedPaths(Store& store, std::vector<std::pair<std::string, long long>>& paths, std::string& error);

struct ImportedNoteSet {
    long long fileId = 0;  // its id in the file
    long long noteId = 0;  // its id in the store
    std::string path;      // its first path
};

struct SkippedNoteSet {
    long long fileId = 0;
    std::vector<std::pair<std::string, long long>> recorded;  // its paths the store has, their note ids
    std::vector<std::string> unrecorded;                      // its other paths, not brought in
    std::vector<long long> replaced;                          // the note sets whose items it replaced
    // Its recorded paths the store has under another spelling ("/a/b.txt/" recorded as "/a/b.txt"),
    // with that spelling.
    std::vector<std::pair<std::string, std::string>> spelledOtherwise;
};

// A picture brought in that is larger than the note page takes: kept, for a round trip must not
// lose it, but the user is told.
struct LargePicture {
    long long noteId = 0;
    std::string name;
    std::size_t bytes = 0;
};

struct ImportResult : OpResult {
    std::vector<ImportedNoteSet> added;
    std::vector<SkippedNoteSet> skipped;
    std::vector<LargePicture> largePictures;
};

// Brings the note sets in, all in one transaction. A note set whose paths the store has not
// recorded is added as it was: its paths, items and log lines with their time texts, and its id
// when the store never handed that out (CreateNoteSetAs). One with any path recorded already is
// skipped whole; with `replace` the items of the note sets that hold its recorded paths become its
// items. A path counts as recorded when its canonical spelling is (CanonicalNotePath): a file's
// "/a/b.txt/" never makes a second note set for "/a/b.txt". What the store holds is read inside the transaction, so a note set recorded meanwhile by
// another window is skipped, not doubled.
ImportResult ImportNoteSets(Store& store, const std::vector<ExchangeNoteSet>& noteSets, bool replace);
