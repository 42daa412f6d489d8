/*
 * Builds the texts of operation log lines and inserts them as file_log rows. MakeRecordMessage
 * words an addition from what is on disk now and a removal from the stored dir code, so a removal
 * text has to be made while the file_info row still exists. MakeLogLine puts the time in front,
 * and AddLogRow writes the finished line.
 */
#include "record.h"

#include <filesystem>
#include <system_error>

#include "store.h"
#include "identity.h"
#include "log.h"
#include "paths.h"
#include "query.h"

bool IsExistingFolder(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_directory(PathFromUtf8(path), ec);
}

std::string KindWordOfDirCode(const std::string& dirCode) {
    if (dirCode == "2.0") return "文件";
    if (dirCode == "1.0") return "文件夹";
    return "文件(夹)";
}

std::string MakeRecordMessage(Store& store, int action, const std::string& path) {
    if (action == RECORD_ADDED) return "新增" + std::string(IsExistingFolder(DiskPath(store, path)) ? "文件夹" : "文件") + "【" + path + "】到记录中";
    QueryRows rows;
    std::string error;
    // A failed lookup is logged and does not stop the message: with no value read, the word falls
    // back to 文件(夹).
    if (CollectRows(store, "select dir from file_info where pathname = ?", {path}, rows, &error) != kStoreOk)
        g_log.Write("%s\n", error.c_str());
    const std::string word = KindWordOfDirCode(rows.values.empty() ? std::string() : rows.values.front());
    if (action == RECORD_REMOVED) return "从记录中移除" + word + "【" + path + "】";
    return {};
}

std::string MakeLogLine(const std::string& message) { return CurrentTimeText() + " " + message; }

int AddLogRow(Store& store, long long noteId, const std::string& line, const std::string& timeText, std::string* error) {
    StoreStatement st(store, "INSERT INTO file_log (id, log, description) VALUES (?, ?, ?)");
    if (!st.ok()) {
        if (error) *error = st.errorText();
        return st.prepareCode();
    }
    st.bindInt(1, noteId);
    st.bindText(2, line);
    st.bindText(3, timeText);
    const int rc = st.step();
    if (rc != kStoreDone) {
        if (error) *error = st.errorText();
        return rc;
    }
    // The row is inserted by now, so a failure here leaves it for the caller's transaction to
    // undo.
    std::string authorError;
    if (const int recorded = store.RecordLogAuthor(authorError); recorded != kStoreOk) {
        if (error) *error = authorError;
        return recorded;
    }
    return kStoreOk;
}
