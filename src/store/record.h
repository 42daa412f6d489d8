// The operation log of a note set: the texts of its lines and the rows that hold them.
#pragma once

#include <string>

class Store;

constexpr int RECORD_ADDED = 1;
constexpr int RECORD_REMOVED = 3;

// Added: "文件夹" when the path is an existing folder now, else "文件". Removed: the word of the
// stored dir code ("2.0" 文件, "1.0" 文件夹, anything else 文件(夹)). Other actions: "".
std::string MakeRecordMessage(Store& store, int action, const std::string& path);
// The word for a stored dir code text.
std::string KindWordOfDirCode(const std::string& dirCode);
// CurrentTimeText(), a blank, the message.
std::string MakeLogLine(const std::string& message);
// Inserts one file_log row. Returns the result code; `error` gets the database's text.
int AddLogRow(Store& store, long long noteId, const std::string& line, const std::string& timeText, std::string* error = nullptr);

// Whether `path` names an existing folder on disk now.
bool IsExistingFolder(const std::string& path);
