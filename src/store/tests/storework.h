// What velumark-storeworker and the cross-process tests agree on: the paths, item names, values
// and templates a worker uses, and the journal in which it records every change that was done.
//
// A journal line is written only after the operation returned Done, so a line always stands for a
// committed change. Each line is
//     t0 TAB t1 TAB kind TAB field ...
// where t0 is taken before the worker read what it decided on and t1 after the operation returned;
// no field holds a tab or a line end. Kinds and their fields:
//     save       path noteId created(0/1) name tag picture(0/1) size addedLine   AddItem
//     change     path noteId name tag picture size                              ChangeItem
//     delitem    path noteId name                                               DeleteItem
//     copy       noteId target addedLine           one per target CopyNotes recorded
//     adopt      path noteId addedLine                                          AdoptNotes
//     remove     noteId path removalLine           one per path RemovePaths or AdoptNotes removed
//     setdeleted noteId                            RemovePaths removed the note set's last path
//     clearlog   noteId                                                         ClearLog
//     tpladd     name changed(0/1)                                              AddTemplate
//     tpldel     name                                                           DeleteTemplate
//     pending    kind operation fields...   mode firstsave, before an operation: the done line's
//                fields, with 0 or "" for what only the result tells; one per target or path
//     backup     file                              BackupStoreTo, t0..t1 around it
//     restore    file safetyCopy                   RestoreStoreFrom, t0..t1 around it
//     stats      done gone failed copyTargetsFailed           the worker's figures at its end
#pragma once

#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace storework {

// Paths, item names and templates per worker. A worker's own paths, item names and templates are
// touched by no other process; the shared paths and the shared item name by all of them.
constexpr int kOwnPaths = 10;
constexpr int kSharedPaths = 6;
constexpr int kOwnNames = 4;
constexpr int kOwnTemplates = 3;
inline const std::string kSharedItemName = "备注";

inline std::string OwnPath(int worker, int k) {
    return "/w" + std::to_string(worker) + "/文件" + std::to_string(k) + ".txt";
}
inline std::string SharedPath(int k) { return "/shared/共享 " + std::to_string(k); }
inline std::string OwnItemName(int worker, int k) { return "w" + std::to_string(worker) + "项" + std::to_string(k); }
inline std::string OwnTemplateName(int worker, int k) {
    return "模板w" + std::to_string(worker) + "-" + std::to_string(k);
}

// The worker a path, item name or template name belongs to; 0 for shared ones and foreign texts.
inline int OwnerOf(const std::string& text, const std::string& prefix, const std::string& separator) {
    if (text.compare(0, prefix.size(), prefix) != 0) return 0;
    const size_t end = text.find(separator, prefix.size());
    if (end == std::string::npos || end == prefix.size()) return 0;
    const std::string digits = text.substr(prefix.size(), end - prefix.size());
    if (digits.find_first_not_of("0123456789") != std::string::npos) return 0;
    return std::atoi(digits.c_str());
}
inline int OwnerOfPath(const std::string& path) { return OwnerOf(path, "/w", "/"); }
inline int OwnerOfName(const std::string& name) { return OwnerOf(name, "w", "项"); }
inline int OwnerOfTemplate(const std::string& name) { return OwnerOf(name, "模板w", "-"); }

// The value an item gets from a write tagged `tag` (unique per operation): a text with a CR LF in
// it, or `size` picture bytes that begin with the tag.
inline std::string ItemValue(const std::string& tag, bool picture, int size) {
    if (!picture) return "内容 " + tag + "\r\n第二行";
    std::string bytes = tag + '\0';
    unsigned state = 2166136261u;
    for (char c : tag) state = (state ^ static_cast<unsigned char>(c)) * 16777619u;
    while (static_cast<int>(bytes.size()) < size) {
        state = state * 1103515245u + 12345u;
        bytes.push_back(static_cast<char>(state >> 16));
    }
    bytes.resize(static_cast<size_t>(size));
    return bytes;
}

// The messages of the log lines a path's recording and removal write (the paths are no folders on
// disk, so they are recorded as files).
inline std::string AddedMessage(const std::string& path) { return "新增文件【" + path + "】到记录中"; }
inline std::string RemovedMessage(const std::string& path) { return "从记录中移除文件【" + path + "】"; }

// CLOCK_MONOTONIC is one clock for every process on the machine, so the journals of the workers
// and of the backup process can be ordered against each other; setting the wall clock moves it not.
inline long long NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

struct Entry {
    long long t0 = 0;
    long long t1 = 0;
    std::string kind;
    std::vector<std::string> f;
    int worker = 0;  // set by the reader: whose journal it came from
};

inline std::string FormatEntry(const Entry& e) {
    std::string line = std::to_string(e.t0) + "\t" + std::to_string(e.t1) + "\t" + e.kind;
    for (const std::string& field : e.f) line += "\t" + field;
    return line + "\n";
}

inline bool ParseEntry(const std::string& line, Entry& e) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        parts.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    if (parts.size() < 3) return false;
    e.t0 = std::atoll(parts[0].c_str());
    e.t1 = std::atoll(parts[1].c_str());
    e.kind = parts[2];
    e.f.assign(parts.begin() + 3, parts.end());
    return true;
}

// The complete lines of a journal from byte `offset` on; `offset` moves past them. A last line
// without its line end (the worker was killed while writing it) is left for a later read.
inline std::vector<Entry> ReadJournal(const std::string& file, size_t& offset, int worker = 0) {
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Entry> entries;
    while (offset < text.size()) {
        const size_t end = text.find('\n', offset);
        if (end == std::string::npos) break;
        Entry e;
        if (ParseEntry(text.substr(offset, end - offset), e)) {
            e.worker = worker;
            entries.push_back(std::move(e));
        }
        offset = end + 1;
    }
    return entries;
}

}  // namespace storework
