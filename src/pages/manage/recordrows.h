// The statements that let a path join or leave a note set, shared by the management page, the
// copy and the same-name prompt.
#pragma once

#include <string>

// 1 for an existing folder, 2 for anything else (checked on disk now).
int DirCodeOf(const std::string& path);
// Inserts the file_info row (note id, path, time text, dir code) in the table's column order.
int InsertPathRow(long long noteId, const std::string& path, const std::string& timeText, int dirCode,
                  std::string* error);
// Deletes the file_info rows of `path` in the note set.
int DeletePathRow(long long noteId, const std::string& path, std::string* error);
// Whether `path` has a file_info row in the note set.
bool PathInNoteSet(long long noteId, const std::string& path);

// Runs the statements of one step as a unit: after a failure, RollBack takes back those already
// run, so a path never joins or leaves a note set without its log line. Nests inside a
// transaction; outside one it is a transaction of its own.
class RecordStep {
  public:
    // Opens the step; on failure `error` holds the database's text and ok() is false.
    explicit RecordStep(std::string* error);
    ~RecordStep();
    RecordStep(const RecordStep&) = delete;
    RecordStep& operator=(const RecordStep&) = delete;

    bool ok() const { return open_; }
    // Keeps what the step did. Returns the result code; on failure the step is rolled back.
    int Commit(std::string* error);
    void RollBack();

  private:
    bool open_ = false;
};

// Ends a transaction whose statements or "COMMIT;" failed, so that no later statement of the
// program runs inside it.
void RollBackTransaction();
