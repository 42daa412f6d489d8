// A temporary program folder holding a fresh copy of the delivered store, with g_db open on
// it, the diagnostic log writing into it, and the current path and note id reset.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "operations.h"
#include "tempfolder.h"

// The store the test opened (OpenTestStore's, as StoreFixture opens it), or else the one a window
// under test opened; fails the test when none is open.
Store& TestStore();
// Opens the program folder's store file as the test's store; CloseTestStore closes it.
bool OpenTestStore(std::string& error);
void CloseTestStore();

// A text item named `name` holding `text`.
ItemContent TextItem(const std::string& name, const std::string& text);

#ifndef _WIN32
// Keeps a reader of the named pipe `path` from waiting for ever while it lives: the pipe is opened
// for writing again and again and closed at once, so a reader that opened it goes on to an empty
// read. A test of code that must never open a pipe then fails instead of hanging.
class PipeKnocker {
public:
    explicit PipeKnocker(std::string path);
    ~PipeKnocker();
    PipeKnocker(const PipeKnocker&) = delete;
    PipeKnocker& operator=(const PipeKnocker&) = delete;

private:
    std::string path_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Leaves `file` (a store) with a hot journal beside it, as a process killed in mid-commit does: a
// child spills a large uncommitted change into the file and ends without committing.
void LeaveHotJournal(const std::string& file);
#endif

// Zeroes one leaf page of the table or index `object` of the closed store file `file`, as a disk that
// lost a page leaves it: the leaf reached from the root by the middle child of each interior page.
// The page's number; 0 when the tree has no leaf apart from its root.
long long ZeroLeafPage(const std::string& file, const std::string& object);

// The delivered schema's statements (from the source tree).
std::string DeliveredSchemaSql();

class StoreFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs a statement that must succeed.
    void exec(const std::string& sql);
    // The first column of the first row, as text ("" when no row).
    std::string scalar(const std::string& sql);
    // Every row of a query, columns joined by "|".
    std::vector<std::string> rows(const std::string& sql);
    // Runs a statement with the texts bound in order; it must succeed.
    void run(const std::string& sql, const std::vector<std::string>& texts);
    // Records `path` in a new note set with the given items (name, value), returns the note id.
    long long addNoteSet(const std::string& path, const std::vector<std::pair<std::string, std::string>>& items = {},
                         int dir = 2);
    // Adds `path` to an existing note set.
    void addPath(long long noteId, const std::string& path, int dir = 2);
    std::string logText() const;

    std::unique_ptr<TempProgramFolder> folder;
};

// A store fixture with a folder of files beside the store, for the tests that look at paths on
// disk (finding moved files).
class TreeFixture : public StoreFixture {
protected:
    void SetUp() override;

    std::string at(const std::string& relative) const { return (tree / relative).string(); }
    void write(const std::string& relative, const std::string& bytes) const;
    // A first save on the path, as the note page makes it: note set, path, log line, identity.
    long long annotate(const std::string& relative, const std::string& text);
    // Every row of the note tables and of the identities: what a cancelled or refused change must
    // not touch.
    std::vector<std::string> everything();

    std::filesystem::path tree;
};
