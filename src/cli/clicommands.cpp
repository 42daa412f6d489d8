/*
 * Runs one velumark-cli command on an open store and hands back the process exit code. Most
 * commands follow one path: the given path is turned into a note id, an operation or a read is
 * called with it, and the outcome is written either as one JSON document under --json or as plain
 * lines. Messages about failures go through Fail, and the exit code it is given becomes the
 * command's result. Input is checked and files are read before the store is changed, so a refused
 * command leaves it as it was. Search differs: its rows go through a scratch file first and are
 * written one by one.
 */
#include "clicommands.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <map>
#include <regex>
#include <tuple>

#ifdef _WIN32
#include <io.h>
// The Windows C runtime has this POSIX call in io.h under a leading underscore; the alias lets
// ReindexCommand use one spelling on both systems.
#define isatty _isatty
#else
#include <unistd.h>
#endif

#include "clioutput.h"
#include "clitext.h"
#include "configfile.h"
#include "filework.h"
#include "identity.h"
#include "log.h"
#include "operations.h"
#include "paths.h"
#include "query.h"
#include "record.h"
#include "relink.h"
#include "searchindex.h"
#include "searchquery.h"
#include "storebackup.h"
#include "storecheck.h"
#include "storetools.h"
#include "deliveredschema.h"
#include "storesearch.h"

namespace fs = std::filesystem;

namespace {

// A kept path as this machine names it: the local path under a shared root it maps, the kept form
// under one it does not.
std::string Shown(const Store& store, const std::string& path) { return store.sharedRoots().Shown(path); }

// Ends a command on a store error with the store named in the message, so a caller can return the
// result directly.
int StoreFailure(const Store& store, const std::string& error) { return Fail(kExitFailed, StoreFailureText(store, error)); }

// The note id of o.path; false (with the message written) when the store could not be read.
bool LookUpNoteId(Store& store, const std::string& path, long long& noteId, int& exitCode) {
    // A path without notes is no error at this level: the lookup succeeds and leaves noteId 0.
    // UnlinkCommand collects such paths and goes on, while RequireNoteId makes a failure of them.
    // exitCode is written only when the result is false.
    std::string error;
    if (FindNoteId(store, path, noteId, error) != kStoreOk) {
        exitCode = StoreFailure(store, error);
        return false;
    }
    return true;
}

// The note id of a path that must have notes.
bool RequireNoteId(Store& store, const std::string& path, long long& noteId, int& exitCode) {
    // A store error has been reported by LookUpNoteId already, so only the zero id gets a message
    // in this function. Callers return exitCode at once on false and must not report a second
    // time.
    if (!LookUpNoteId(store, path, noteId, exitCode)) return false;
    if (noteId == 0) {
        exitCode = Fail(kExitFailed, Fill(cli::translate("velumark-cli", "没有注释：%1"), {Shown(store, path)}));
        return false;
    }
    return true;
}

// The stored code is compared as exact text: "1.0" is a folder and "2.0" a file, but "1" or an
// empty code comes out as "unknown". The words are fixed and untranslated because scripts read
// them from the JSON.
const char* KindKey(const std::string& dirCode) {
    if (dirCode == "1.0") return "folder";
    if (dirCode == "2.0") return "file";
    return "unknown";
}

// Both kinds of item carry the same keys, and nulls tell them apart: a picture has null content
// with a size and a source, a text item has its content with null size and source. The bytes of a
// picture are not in the JSON; export-picture writes those.
QJsonObject ItemObject(const ItemDetail& item) {
    QJsonObject o;
    PutText(o, "name", item.name);
    PutText(o, "type", item.type);
    PutTime(o, "time", item.time);
    if (item.picture) {
        o.insert("content", QJsonValue::Null);
        o.insert("size", static_cast<qint64>(item.size));
        PutText(o, "source", item.src);
    } else {
        PutText(o, "content", item.text);
        o.insert("size", QJsonValue::Null);
        o.insert("source", QJsonValue::Null);
    }
    // Who saved it last, where the store keeps it (a team store).
    if (item.author.known()) {
        // These three keys are absent, not null, when the author is unknown, so a reader of the
        // JSON has to test whether they are there.
        PutText(o, "author", item.author.author);
        PutText(o, "host", item.author.host);
        PutTime(o, "saved", item.author.saved);
    }
    return o;
}

// Stands in for a picture's bytes wherever ShowCommand prints plain text. It has no line end of
// its own; the caller adds one where it needs it.
std::string PictureText(const ItemDetail& item) {
    if (item.src.empty()) return Fill(cli::translate("velumark-cli", "图片，%1 字节"), {std::to_string(item.size)});
    return Fill(cli::translate("velumark-cli", "图片，%1 字节，来源 %2"), {std::to_string(item.size), item.src});
}

// Writes `bytes` as the file the user named ("-" is standard output), refusing to replace one
// unless told to.
int ExportBytes(const std::string& file, const std::string& bytes, bool force, const std::string& failure) {
    // With standard output there is no file to replace, so neither force nor the failure text
    // plays a part in this branch.
    if (file == "-") {
        WriteData(bytes);
        return kExitOk;
    }
    std::string reason;
    if (!WriteFileAtomically(file, bytes, force, reason)) {
        // The refusal to replace a file is told from other failures only by its text, which must
        // equal FileExistsReason(). It gets a message with the --force hint; other reasons follow
        // the caller's own failure words.
        if (reason == FileExistsReason())
            return Fail(kExitFailed, Fill(cli::translate("velumark-cli", "文件已存在：%1（用 --force 覆盖）"), {file}));
        return Fail(kExitFailed, Fill(cli::translate("velumark-cli", "%1：%2：%3"), {failure, file, reason}));
    }
    return kExitOk;
}

// Standard output holds the exported bytes themselves: no JSON beside them.
int RefuseJsonOnStandardOutput(const char* command) {
    // Both export commands call this before they look up the path, so a wrong combination of
    // options ends as a usage error without a read of the store.
    return Fail(kExitUsage,
                WithUsageHint(cli::translate("velumark-cli", "FILE 为 - 时内容写到标准输出，不能同时用 --json"),
                              std::string("velumark-cli ") + command));
}

// Reads a text item's file whole ("-" is standard input), at most kTextFileLimit bytes; false
// with the message written when it cannot be taken.
bool ReadTextFile(const std::string& file, std::string& text, int& exitCode) {
    // What detail holds depends on the outcome: the kind of thing found for NotRegular, the byte
    // count for TooLarge (empty when there is no count to show), and the reason for CannotOpen.
    std::string detail;
    // Messages would otherwise show a bare "-" when the text came from standard input.
    const std::string named = file == "-" ? cli::translate("velumark-cli", "标准输入") : file;
    switch (ReadInputFile(file, kTextFileLimit, text, detail)) {
        case InputRead::Ok:
            return true;
        case InputRead::NotRegular:
            exitCode =
                Fail(kExitFailed, Fill(cli::translate("velumark-cli", "不是普通文件（%1）：%2"), {detail, file}));
            return false;
        case InputRead::TooLarge:
            // The "64 MiB" in both texts is fixed wording, while the byte figure beside it comes
            // from kTextFileLimit. A change to the limit therefore needs a change to these texts
            // and their translations.
            exitCode =
                Fail(kExitFailed,
                     detail.empty()
                         ? Fill(cli::translate("velumark-cli", "%1超过 64 MiB（%2 字节）的上限，没有保存"),
                                {named, std::to_string(kTextFileLimit)})
                         : Fill(cli::translate("velumark-cli", "%1有 %2 字节，超过 64 MiB（%3 字节）的上限，没有保存"),
                                {named, detail, std::to_string(kTextFileLimit)}));
            return false;
        // Leaves the switch for the failure below, which also serves as the end for a value
        // without a case, so the function cannot run off its end without a result.
        case InputRead::CannotOpen:
            break;
    }
    exitCode = Fail(kExitFailed, Fill(cli::translate("velumark-cli", "读取文件失败：%1：%2"), {named, detail}));
    return false;
}

// Search rows kept aside in an unnamed scratch file: in memory only each row's note id and where
// it lies, 16 bytes a row.
class RowSpool {
public:
    // tmpfile gives null when it cannot make a file, and ok() reports that. The C library removes
    // the file when it is closed, so the destructor has no name to clean up.
    RowSpool() : file_(std::tmpfile()) {}
    ~RowSpool() {
        if (file_) std::fclose(file_);
    }
    // The object owns the open stream: a copy would close the same FILE twice.
    RowSpool(const RowSpool&) = delete;
    RowSpool& operator=(const RowSpool&) = delete;

    // failed_ is never cleared, so one look after the whole search still finds a write that failed
    // in the first batch.
    bool ok() const { return file_ && !failed_; }

    // Rows of four texts (id, path, time, dir code).
    void Add(const std::vector<std::string>& values) {
        // After a failed write offset_ no longer tells where the file really ends, so later
        // batches are dropped and not recorded at wrong places.
        if (!ok()) return;
        // A batch is one flat list: eight strings are two rows, starting at i = 0 and i = 4. The
        // bound i + 4 <= size leaves out an incomplete tail, so of ten strings the last two are
        // ignored, and an empty batch does nothing.
        for (std::size_t i = 0; i + 4 <= values.size(); i += 4) {
            // offset_ has to be taken before the three Put calls move it on: it marks the length
            // word of the path, where Read starts. The note id is kept only here, as a number, and
            // is not written to the file.
            rows_.push_back({TextToId(values[i]), offset_});
            for (std::size_t k = 1; k < 4; ++k) Put(values[i + k]);
        }
    }

    // Calls `row` for every row in note-id order, then by path and time. False when the file could
    // not be read back.
    bool ForEachInOrder(
        const std::function<void(long long, const std::string&, const std::string&, const std::string&)>& row) {
        // C requires a flush or a repositioning between writing and reading on one stream. The
        // flush also brings out a write error that buffering had held back, such as a full disk,
        // which ok() could not have seen yet.
        if (!ok() || std::fflush(file_) != 0) return false;
        std::rewind(file_);
        // Must agree with the rewound stream: Read skips its seek when the wanted offset equals
        // readAt_, so a stale value would make it read from the wrong place.
        readAt_ = 0;
        // A stable sort keeps rows of one note id in the order they were added, which is the order
        // of rising offsets, so a group is read forwards through the file.
        std::stable_sort(rows_.begin(), rows_.end(), [](const Row& a, const Row& b) { return a.id < b.id; });
        // The rows of one note id (a note set's paths) are few: they are read and sorted together.
        std::vector<std::array<std::string, 3>> group;
        // Takes one run of equal ids at a time, so only that run's texts are in memory. With ids
        // 3, 3, 7 the first pass stops at j = 2 and hands out two rows, then i = 2 takes the last
        // one alone.
        for (std::size_t i = 0; i < rows_.size();) {
            std::size_t j = i;
            group.clear();
            for (; j < rows_.size() && rows_[j].id == rows_[i].id; ++j) {
                std::array<std::string, 3> texts;
                if (!Read(rows_[j].offset, texts)) return false;
                group.push_back(std::move(texts));
            }
            // Index 0 is the path and index 1 the time. The strings compare byte by byte, so the
            // order does not change with the user's locale.
            std::sort(group.begin(), group.end(), [](const auto& a, const auto& b) {
                return std::tie(a[0], a[1]) < std::tie(b[0], b[1]);
            });
            for (const auto& texts : group) row(rows_[i].id, texts[0], texts[1], texts[2]);
            i = j;
        }
        return true;
    }

private:
    // What stays in memory for a row; offset is where its three texts begin in the scratch file.
    struct Row {
        long long id;
        std::uint64_t offset;
    };

    // Writes a text as its length in eight bytes followed by its bytes: "abc" takes 8 + 3 = 11.
    // With the length in front a path may hold a line end or any other byte. The length is in the
    // machine's own byte order, which is enough because this same process reads it back.
    void Put(const std::string& text) {
        const std::uint64_t size = text.size();
        if (std::fwrite(&size, sizeof size, 1, file_) != 1 || std::fwrite(text.data(), 1, text.size(), file_) != text.size())
            failed_ = true;
        offset_ += sizeof size + text.size();
    }

    bool Read(std::uint64_t offset, std::array<std::string, 3>& texts) {
        // Rows mostly come in note-id order already: a seek (a system call) only where they do not.
        if (offset != readAt_) {
#ifdef _WIN32
            // long has 32 bits on Windows, so plain fseek could not reach past 2 GiB in a large
            // result; this call takes a 64-bit offset.
            if (_fseeki64(file_, static_cast<long long>(offset), SEEK_SET) != 0) return false;
#else
            // fseeko takes an off_t where fseek takes a long, which matters where off_t is the
            // wider type.
            if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
#endif
        }
        // Mirrors the three Put calls of one row, so the count and order of the texts must stay
        // the same on both sides. A short read of either the length or the bytes ends in false,
        // and ForEachInOrder gives up.
        for (std::string& text : texts) {
            std::uint64_t size = 0;
            if (std::fread(&size, sizeof size, 1, file_) != 1) return false;
            text.resize(size);
            if (size && std::fread(text.data(), 1, size, file_) != size) return false;
            offset += sizeof size + size;
        }
        // Now just past this row, where a row added right after it begins. A row at offset 0 with
        // texts of 5, 3 and 1 bytes ends at 3 * 8 + 9 = 33, and a next row at 33 needs no seek.
        readAt_ = offset;
        return true;
    }

    std::FILE* file_;
    bool failed_ = false;
    // Bytes written so far, and so the offset of the next row. It holds only while the stream
    // stands at its end: all rows must be added before ForEachInOrder, which moves the stream
    // about.
    std::uint64_t offset_ = 0;
    std::uint64_t readAt_ = 0;  // where the next read starts
    std::vector<Row> rows_;
};

}  // namespace

// Turns a raw store error into the sentence the user sees. A read-only refusal is passed on
// unchanged when it is the very text ReadOnlyStoreText gives; anything else is set into a message
// that names the store and differs for a team store and a store file.
std::string StoreFailureText(const Store& store, const std::string& error) {
    if (store.readOnly() && error == ReadOnlyStoreText(store)) return error;
    const bool team = store.engine() == StoreEngine::Postgres;
    const std::string where = store.shownLocation();
    // A lock is recognised by words in the error text; "lock timeout" is how PostgreSQL puts it.
    // The waiting time is shown in whole seconds by integer division, so 2500 ms would read as 2.
    if (error.find("database is locked") != std::string::npos || error.find("database is busy") != std::string::npos ||
        error.find("lock timeout") != std::string::npos)
        return Fill(
            team ? cli::translate("velumark-cli",
                                  "团队库被其他窗口或程序锁定，等待 %1 秒后仍无法使用，没有做任何更改：%2（%3）")
                 : cli::translate("velumark-cli",
                                  "数据文件被其他窗口或程序锁定，等待 %1 秒后仍无法使用，没有做任何更改：%2（%3）"),
            {std::to_string(kStoreBusyTimeoutMs / 1000), where, error});
    return Fill(team ? cli::translate("velumark-cli", "团队库出错：%1：%2")
                     : cli::translate("velumark-cli", "数据文件出错：%1：%2"),
                {where, error});
}

// Prints the items of a path in one of four forms, tried in this order: --json, one named item,
// names for -0, then readable blocks. A name given together with -0 therefore prints that item's
// content and not its name.
int ShowCommand(Store& store, const CliOptions& o) {
    long long noteId = 0;
    int code = kExitOk;
    if (!RequireNoteId(store, o.path, noteId, code)) return code;
    std::vector<ItemDetail> items;
    std::string error;
    if (ReadItemDetails(store, o.path, items, error) != kStoreOk) return StoreFailure(store, error);
    if (!o.name.empty()) {
        // Once the others are removed, an empty list means the named item does not exist, which is
        // a failure. Without a name an empty list is no error: the JSON has an empty array and the
        // plain forms print nothing.
        std::erase_if(items, [&](const ItemDetail& item) { return item.name != o.name; });
        if (items.empty())
            return Fail(kExitFailed,
                        Fill(cli::translate("velumark-cli", "没有注释项“%1”：%2"), {o.name, Shown(store, o.path)}));
    }
    if (o.json) {
        QJsonObject out;
        PutText(out, "path", Shown(store, o.path));
        out.insert("note_id", noteId);
        QJsonArray list;
        for (const ItemDetail& item : items) list.append(ItemObject(item));
        out.insert("items", list);
        WriteJson(out);
        return kExitOk;
    }
    if (!o.name.empty()) {
        // One item's content exactly as stored, for scripts: no line end is added.
        const ItemDetail& item = items.front();
        // front() has an element because the empty case returned above. A picture's line is a
        // description and not stored content, so it does get a line end.
        WriteOut(item.picture ? PictureText(item) + "\n" : item.text);
        return kExitOk;
    }
    // With -0 the names alone, each ended by NUL, as find -print0 gives paths: a record that held
    // the other fields too would be no argument for xargs -0.
    if (o.nul) {
        std::string names;
        // The NUL has to be added as a char: the literal "\0" is an empty C string and would
        // append nothing.
        for (const ItemDetail& item : items) names += item.name + '\0';
        WriteOut(names);
        return kExitOk;
    }
    bool first = true;
    for (const ItemDetail& item : items) {
        // The blank line goes before each block but the first, so the output neither starts nor
        // ends with one.
        std::string block = first ? "" : "\n";
        first = false;
        block += Fill(cli::translate("velumark-cli", "名称：%1\n类型：%2\n时间：%3\n内容：%4"),
                      {item.name, item.type, item.time, item.picture ? PictureText(item) : item.text});
        WriteOut(block + "\n");
    }
    return kExitOk;
}

int AddCommand(Store& store, const CliOptions& o) {
    // A mistyped path would get notes nobody finds. A path under a shared root that is not here to
    // look at, or given in the kept form, is taken as it is.
    if (!o.missingOk && !o.pathKept && PathIsMissing(DiskPath(store, o.path)))
        return Fail(kExitFailed, Fill(cli::translate("velumark-cli", "不存在：%1"), {Shown(store, o.path)}));
    // Every check below ends the command before AddItem is called, so a bad picture, an unreadable
    // file or an empty text does not touch the store.
    ItemContent item;
    item.name = o.name;
    // Declared out here because item.blob points into it: the string must stay alive and unchanged
    // until AddItem has returned. Moved into the picture branch, it would leave a dangling
    // pointer.
    std::string bytes;
    if (!o.picture.empty()) {
        // A pipe or a device is no picture file; it is never read.
        if (const std::string kind = NonRegularKind(o.picture); !kind.empty() && kind != FolderKind())
            return Fail(kExitFailed, Fill(cli::translate("velumark-cli", "不是普通文件（%1）：%2"), {kind, o.picture}));
        // A folder is exempt from the check above, so what happens to one is settled by the result
        // of this read.
        switch (ReadPictureFileBytes(o.picture, bytes)) {
            case PictureRead::CannotOpen:
                return Fail(kExitFailed, Fill(cli::translate("velumark-cli", "打开指定的文件失败：%1"), {o.picture}));
            case PictureRead::TooLarge:
                return Fail(kExitFailed,
                            Fill(cli::translate("velumark-cli", "提供的图片大小不能超过 1 MB：%1"), {o.picture}));
            case PictureRead::Ok:
                break;
        }
        item.type = kPictureType;
        item.picture = true;
        // An empty file is a picture of no bytes, stored as NULL, as on the note page.
        if (!bytes.empty()) {
            item.blob = bytes.data();
            // Larger files were turned away above as TooLarge, at 1 MB by that message, so the
            // size fits an int.
            item.blobSize = static_cast<int>(bytes.size());
        }
        // Only the file's name is kept as the source: for pics/cat.png that is cat.png, without
        // the folder.
        item.src = LastPathComponent(o.picture);
    } else {
        item.type = kTextType;
        if (!o.file.empty()) {
            int code = kExitOk;
            if (!ReadTextFile(o.file, item.text, code)) return code;
            // A file can be in any encoding. One saved as GBK, for instance, is refused here
            // before its bytes could be stored as a text item.
            if (!IsUtf8(item.text))
                return Fail(kExitFailed, Fill(cli::translate("velumark-cli", "文件不是 UTF-8 文本：%1"), {o.file}));
        } else {
            item.text = o.text;
        }
        // The note page saves a text item only with some content.
        if (item.text.empty())
            return Fail(kExitUsage, Fill(cli::translate("velumark-cli", "注释项“%1”的内容为空：%2"),
                                         {o.name, o.file.empty() ? Shown(store, o.path) : o.file}));
    }
    // The path need not have notes yet, which is why no RequireNoteId comes first: createdNoteSet
    // tells that a note set was made for it, and only then is logLine written out. An item with
    // the same name is modified, reported by replaced, and is no error.
    const SaveItemResult result = AddItem(store, o.path, item, CurrentTimeText());
    if (result.status != OpStatus::Done) return StoreFailure(store, result.error);
    if (o.json) {
        QJsonObject out;
        PutText(out, "path", Shown(store, o.path));
        PutText(out, "name", o.name);
        PutText(out, "type", item.type);
        out.insert("note_id", result.noteId);
        out.insert("created_note_set", result.createdNoteSet);
        out.insert("replaced", result.replaced);
        if (result.createdNoteSet)
            PutText(out, "log_line", result.logLine);
        else
            out.insert("log_line", QJsonValue::Null);
        WriteJson(out);
        return kExitOk;
    }
    if (result.createdNoteSet) WriteOut(result.logLine + "\n");
    WriteOut(Fill(result.replaced ? cli::translate("velumark-cli", "已修改注释项“%1”")
                                  : cli::translate("velumark-cli", "已添加注释项“%1”"),
                  {o.name}) +
             "\n");
    return kExitOk;
}

int RemoveCommand(Store& store, const CliOptions& o) {
    long long noteId = 0;
    int code = kExitOk;
    if (!RequireNoteId(store, o.path, noteId, code)) return code;
    // The note id comes from the lookup just before. Gone covers a name that was not in these
    // notes as well as an item that another window or program removed in between.
    const OpResult result = DeleteItem(store, o.path, noteId, o.name);
    if (result.status == OpStatus::Failed) return StoreFailure(store, result.error);
    if (result.status == OpStatus::Gone)
        return Fail(kExitFailed,
                    Fill(cli::translate("velumark-cli", "没有注释项“%1”：%2"), {o.name, Shown(store, o.path)}));
    if (o.json) {
        QJsonObject out;
        PutText(out, "path", Shown(store, o.path));
        PutText(out, "name", o.name);
        out.insert("note_id", noteId);
        out.insert("removed", true);
        WriteJson(out);
    } else {
        WriteOut(Fill(cli::translate("velumark-cli", "已删除注释项“%1”"), {o.name}) + "\n");
    }
    return kExitOk;
}

int PathsCommand(Store& store, const CliOptions& o) {
    long long noteId = 0;
    int code = kExitOk;
    if (!RequireNoteId(store, o.path, noteId, code)) return code;
    std::vector<PathDetail> paths;
    std::string error;
    // Reads by note id and not by path, so the result is the whole set of paths sharing these
    // notes.
    if (ReadPathDetails(store, noteId, paths, error) != kStoreOk) return StoreFailure(store, error);
    if (o.json) {
        QJsonObject out;
        PutText(out, "path", Shown(store, o.path));
        out.insert("note_id", noteId);
        QJsonArray list;
        for (const PathDetail& p : paths) {
            QJsonObject row;
            PutText(row, "path", Shown(store, p.path));
            // kind is the fixed word for scripts, while kind_text is the word the plain output
            // shows.
            row.insert("kind", KindKey(p.dirCode));
            PutText(row, "kind_text", KindWordOfDirCode(p.dirCode));
            PutTime(row, "time", p.time);
            list.append(row);
        }
        out.insert("paths", list);
        WriteJson(out);
        return kExitOk;
    }
    // With -0 the paths alone, as find -print0 writes them.
    for (const PathDetail& p : paths)
        WriteOut(o.nul ? Shown(store, p.path) + '\0'
                       : KindWordOfDirCode(p.dirCode) + "\t" + Shown(store, p.path) + "\n");
    return kExitOk;
}

int LogCommand(Store& store, const CliOptions& o) {
    long long noteId = 0;
    int code = kExitOk;
    if (!RequireNoteId(store, o.path, noteId, code)) return code;
    std::vector<std::string> lines;
    std::string error;
    // A note set with no log lines is not a failure: it gives an empty array under --json and no
    // output otherwise.
    if (ReadLogLines(store, noteId, lines, error) != kStoreOk) return StoreFailure(store, error);
    if (o.json) {
        QJsonObject out;
        PutText(out, "path", Shown(store, o.path));
        out.insert("note_id", noteId);
        QJsonArray list;
        for (const std::string& line : lines) list.append(TextObject("line", line));
        out.insert("log", list);
        WriteJson(out);
        return kExitOk;
    }
    for (const std::string& line : lines) WriteOut(line + "\n");
    return kExitOk;
}

int CopyCommand(Store& store, const CliOptions& o) {
    long long noteId = 0;
    int code = kExitOk;
    if (!RequireNoteId(store, o.path, noteId, code)) return code;
    // A status of Failed or Gone concerns the copy as a whole. Otherwise the targets are sorted
    // into recorded, skipped and failed, and one bad target does not hide what was done for the
    // rest.
    const CopyResult result = CopyNotes(store, noteId, o.paths, CurrentTimeText());
    if (result.status == OpStatus::Failed) return StoreFailure(store, result.error);
    if (result.status == OpStatus::Gone)
        return Fail(kExitFailed, Fill(cli::translate("velumark-cli", "没有注释：%1"), {Shown(store, o.path)}));
    if (o.json) {
        QJsonObject out;
        PutText(out, "path", Shown(store, o.path));
        out.insert("note_id", noteId);
        QJsonArray recorded, skipped, failed;
        for (const auto& [path, line] : result.recorded) {
            QJsonObject row = TextObject("path", Shown(store, path));
            PutText(row, "log_line", line);
            recorded.append(row);
        }
        for (const auto& [path, why] : result.skipped) {
            QJsonObject row = TextObject("path", Shown(store, path));
            row.insert("reason", why == CopySkip::AlreadyInSet ? "already_in_set" : "has_own_notes");
            skipped.append(row);
        }
        for (const auto& [path, error] : result.failed) {
            QJsonObject row = TextObject("path", Shown(store, path));
            PutText(row, "error", ShownText(error));
            failed.append(row);
        }
        out.insert("recorded", recorded);
        out.insert("skipped", skipped);
        out.insert("failed", failed);
        WriteJson(out);
    } else {
        for (const auto& [path, line] : result.recorded) WriteOut(line + "\n");
    }
    // A target already in these notes is where it was asked to be; one with notes of its own is not.
    for (const auto& [path, why] : result.skipped) {
        // The JSON above lists this case with the reason already_in_set, but it gives no message
        // and leaves the exit code as it is, so repeating a copy succeeds.
        if (why == CopySkip::AlreadyInSet) continue;
        code = Fail(kExitFailed,
                    Fill(cli::translate("velumark-cli",
                                        "没有复制注释，该文件(夹)已有自己的注释，要在移除它自己的注释后才能加入：%1"),
                         {Shown(store, path)}));
    }
    for (const auto& [path, error] : result.failed)
        code = Fail(kExitFailed,
                    Fill(cli::translate("velumark-cli", "复制注释失败：%1：%2"), {Shown(store, path), error}));
    // kExitFailed if any target had notes of its own or could not be recorded, even when others
    // were copied. Nothing sets the code back, so the order of the targets does not matter.
    return code;
}

int UnlinkCommand(Store& store, const CliOptions& o) {
    // The paths of each note set leave it together, with the window's rules for that note set.
    std::vector<std::pair<long long, std::vector<std::string>>> groups;
    std::vector<std::string> unrecorded;
    // This first pass only looks up ids. A store error here ends the command before any path has
    // been removed.
    for (const std::string& path : o.paths) {
        long long noteId = 0;
        int code = kExitOk;
        if (!LookUpNoteId(store, path, noteId, code)) return code;
        if (noteId == 0) {
            unrecorded.push_back(path);
            continue;
        }
        // Groups stay in the order their note ids first turn up, and paths keep their order within
        // a group: a, b, c with ids 5, 7, 5 become 5 with a and c, then 7 with b. Handing over a
        // and c together lets RemovePaths see that both leave.
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == noteId; });
        if (group == groups.end()) group = groups.insert(groups.end(), {noteId, {}});
        group->second.push_back(path);
    }
    QJsonArray removed, deleted;
    int code = kExitOk;
    for (const auto& [noteId, paths] : groups) {
        // Each note set is its own call. A failure returns at once, and nothing here takes back
        // the groups handled before it.
        const RemoveResult result = RemovePaths(store, noteId, paths);
        if (result.status == OpStatus::Failed) return StoreFailure(store, result.error);
        // These were recorded at the lookup but no longer at the removal, so they are reported
        // like paths that never had notes.
        for (const std::string& gone : result.gone) unrecorded.push_back(gone);
        for (const auto& [path, line] : result.removed) {
            QJsonObject row = TextObject("path", Shown(store, path));
            row.insert("note_id", noteId);
            PutText(row, "log_line", line);
            removed.append(row);
            if (!o.json) WriteOut(line + "\n");
        }
        // Removing the last path of a set takes its items and log with it. The user is told
        // because more went away than the paths named on the command line.
        if (result.noteSetDeleted) {
            deleted.append(noteId);
            if (!o.json)
                WriteOut(cli::translate("velumark-cli", "这些注释已没有路径，已连同注释项和日志一起删除") + "\n");
        }
    }
    if (o.json) {
        QJsonObject out;
        out.insert("removed", removed);
        out.insert("deleted_note_sets", deleted);
        QJsonArray none;
        for (const std::string& path : unrecorded) none.append(TextObject("path", Shown(store, path)));
        out.insert("not_recorded", none);
        WriteJson(out);
    }
    // One path without notes makes the command fail although the others have been removed; each
    // such path gets its own message, under --json too.
    for (const std::string& path : unrecorded)
        code = Fail(kExitFailed, Fill(cli::translate("velumark-cli", "没有注释：%1"), {Shown(store, path)}));
    return code;
}

int SearchCommand(Store& store, const CliOptions& o) {
    SearchFields fields;
    fields.content = o.content;
    fields.names = o.names;
    fields.path = o.pathText;
    if (!o.time.empty()) {
        // Compiled once and kept. The groups are nested, so a day needs a month and a month needs
        // a year: 2024-03 gives year 2024 and month 03, with day and hour empty. The form alone is
        // checked, so 2024-13 passes here and the value is left to BuildSearchStatement.
        static const std::regex form(R"(^(\d{1,4})(?:-(\d{1,2})(?:-(\d{1,2})(?: (\d{1,2}))?)?)?$)");
        std::smatch parts;
        if (!std::regex_match(o.time, parts, form))
            return Fail(kExitUsage,
                        Fill(cli::translate("velumark-cli", "--time 的格式应为 YYYY[-MM[-DD[ HH]]]：%1"), {o.time}));
        fields.year = parts[1];
        fields.month = parts[2];
        fields.day = parts[3];
        fields.hour = parts[4];
    }
    // Both the English and the Chinese word are taken, whatever language the messages are in. With
    // the option left out the field keeps its default, and any other word is a usage error.
    if (o.pictureChoice == "yes" || o.pictureChoice == "是")
        fields.picture = PictureChoice::With;
    else if (o.pictureChoice == "no" || o.pictureChoice == "否")
        fields.picture = PictureChoice::Without;
    else if (!o.pictureChoice.empty())
        return Fail(kExitUsage,
                    Fill(cli::translate("velumark-cli", "--picture 只能是 yes 或 no：%1"), {o.pictureChoice}));

    // fields is moved from and must not be read after this line. The statement tells apart a query
    // without conditions, a value out of range with its message, and one that can be run.
    const SearchStatement statement = BuildSearchStatement(std::move(fields));
    if (statement.kind == SearchStatement::Kind::Nothing)
        return Fail(kExitUsage, cli::translate("velumark-cli",
                                               "没有查询条件：请给出 --content、--names、--path、--time 或 --picture"));
    if (statement.kind == SearchStatement::Kind::RangeError) return Fail(kExitUsage, statement.message);
    // The search page's way: its own connections, a store file's text index when it is ready.
    std::string error;
    const std::unique_ptr<StoreSearch> search = OpenStoreSearch(store, error);
    if (!search) return StoreFailure(store, error);
    // The look a window takes when it starts: a damaged index is marked and not used.
    if (!statement.contentPattern.empty()) LookAtSearchIndex(store, *search);
    // The rows go to a scratch file as they come; only each row's note id and place stay in memory,
    // so a search of any size runs in the same memory. The output is in note-id order, then by path
    // and time: the same store gives the same output, whichever part of the search found a row first.
    RowSpool spool;
    if (!spool.ok())
        return Fail(kExitFailed, Fill(cli::translate("velumark-cli", "无法创建临时文件：%1"), {std::strerror(errno)}));
    // Each batch is the flat list of four texts a row that RowSpool::Add expects. The spool may
    // have failed while the search itself went well, so both the outcome and the spool are checked
    // afterwards.
    const int outcome = search->Run(
        statement, [&](std::vector<std::string>&& batch) { spool.Add(batch); }, &error);
    // The store limits the length of a LIKE pattern; the search page says so in its own words.
    if (outcome != kSearchDone && error.find("pattern too complex") != std::string::npos)
        return Fail(kExitUsage, cli::translate("velumark-cli", "查询的文字太长，请缩短后再查询。"));
    if (outcome != kSearchDone) return StoreFailure(store, error);
    if (!spool.ok())
        return Fail(kExitFailed, Fill(cli::translate("velumark-cli", "写临时文件失败：%1"), {std::strerror(errno)}));
    // JSON is written row by row in the form WriteJson gives the whole document.
    bool first = true;
    // The opening is written by hand in the four-space layout of Qt's indented JSON, so the rows
    // need not all be held in one document. Everything that can be checked beforehand has been,
    // since text written here cannot be taken back.
    if (o.json) WriteOut("{\n    \"rows\": [");
    const bool read = spool.ForEachInOrder([&](long long id, const std::string& path, const std::string& time,
                                               const std::string& dir) {
        if (!o.json) {
            WriteOut(o.nul ? Shown(store, path) + '\0' : time + "\t" + Shown(store, path) + "\n");
            return;
        }
        QJsonObject row;
        row.insert("note_id", id);
        PutText(row, "path", Shown(store, path));
        PutTime(row, "time", time);
        row.insert("kind", KindKey(dir));
        const QByteArray json = QJsonDocument(row).toJson(QJsonDocument::Indented);
        // The separator goes in front of a row: a line end before the first, a comma and line end
        // before the others. No comma is left after the last row, and the number of rows need not
        // be known.
        std::string text = first ? "\n" : ",\n";
        first = false;
        // Indented two levels deeper, without the document's last line end.
        std::size_t start = 0;
        // Copies the row line by line with eight spaces before each. For "{\n}\n", four bytes, the
        // lines are cut at 0 to 1 and 2 to 3, then start is 4 and the loop ends, so the last line
        // end adds no empty line.
        while (start < static_cast<std::size_t>(json.size())) {
            std::size_t end = start;
            while (end < static_cast<std::size_t>(json.size()) && json[end] != '\n') ++end;
            if (start) text += "\n";
            text += "        ";
            text.append(json.constData() + start, end - start);
            start = end + 1;
        }
        WriteOut(text);
    });
    if (!read)
        return Fail(kExitFailed, Fill(cli::translate("velumark-cli", "读临时文件失败：%1"), {std::strerror(errno)}));
    // Closes the array and the document opened above. Without rows, only a line end stands between
    // the two brackets, which still parses as an empty array.
    if (o.json) WriteOut("\n    ]\n}\n");
    return kExitOk;
}

int ExportPictureCommand(Store& store, const CliOptions& o) {
    if (o.file == "-" && o.json) return RefuseJsonOnStandardOutput("export-picture");
    long long noteId = 0;
    int code = kExitOk;
    if (!RequireNoteId(store, o.path, noteId, code)) return code;
    std::vector<ItemDetail> items;
    std::string error;
    if (ReadItemDetails(store, o.path, items, error) != kStoreOk) return StoreFailure(store, error);
    // The details are read by path, after a separate lookup of the id. Comparing the id as well
    // keeps an item from being taken if the path came to belong to another note set between the
    // two reads.
    const auto item = std::find_if(items.begin(), items.end(),
                                   [&](const ItemDetail& i) { return i.name == o.name && i.noteId == noteId; });
    if (item == items.end())
        return Fail(kExitFailed,
                    Fill(cli::translate("velumark-cli", "没有注释项“%1”：%2"), {o.name, Shown(store, o.path)}));
    if (!item->picture)
        return Fail(kExitFailed,
                    Fill(cli::translate("velumark-cli", "注释项“%1”不是图片：%2"), {o.name, Shown(store, o.path)}));
    std::vector<unsigned char> bytes;
    std::string src;
    // The details gave only the size and the source, so the bytes are fetched with a call of their
    // own, by note id and name.
    if (!ReadPictureItem(store, noteId, o.name, bytes, src))
        return Fail(kExitFailed, Fill(cli::translate("velumark-cli", "读取图片失败：%1"), {Shown(store, o.path)}));
    // A picture item can hold no bytes at all, as when an empty file was added. That is reported
    // as a failure, and no empty file is created.
    if (bytes.empty())
        return Fail(kExitFailed, Fill(cli::translate("velumark-cli", "没有可供导出到文件的数据：“%1”"), {o.name}));
    code = ExportBytes(o.file, std::string(bytes.begin(), bytes.end()), o.force,
                       cli::translate("velumark-cli", "导出图片失败"));
    if (code != kExitOk) return code;
    if (o.json) {
        QJsonObject out;
        PutText(out, "file", o.file);
        // QJsonValue has no constructor for size_t, and the implicit conversion would be ambiguous
        // between its number types; the cast picks one.
        out.insert("size", static_cast<qint64>(bytes.size()));
        PutText(out, "source", src);
        WriteJson(out);
    } else if (o.file != "-") {
        // With "-" nothing may follow the picture's bytes on standard output, so success is silent
        // there.
        WriteOut(Fill(cli::translate("velumark-cli", "文件%1导出成功"), {o.file}) + "\n");
    }
    return kExitOk;
}

int ExportLogCommand(Store& store, const CliOptions& o) {
    if (o.file == "-" && o.json) return RefuseJsonOnStandardOutput("export-log");
    long long noteId = 0;
    int code = kExitOk;
    if (!RequireNoteId(store, o.path, noteId, code)) return code;
    std::vector<std::string> lines;
    std::string error;
    if (ReadLogLines(store, noteId, lines, error) != kStoreOk) return StoreFailure(store, error);
    // An empty log is not turned away, unlike an empty picture. Without --json a successful export
    // prints nothing of its own, whether it goes to a file or to standard output.
    code = ExportBytes(o.file, ExportedLogBytes(lines), o.force, cli::translate("velumark-cli", "日志导出失败"));
    if (code != kExitOk) return code;
    if (o.json) {
        QJsonObject out;
        PutText(out, "file", o.file);
        out.insert("lines", static_cast<qint64>(lines.size()));
        WriteJson(out);
    }
    return kExitOk;
}

int TemplatesCommand(Store& store, const CliOptions& o) {
    std::vector<std::string> names;
    std::string error;
    if (ReadTemplateNames(store, names, error) != kStoreOk) return StoreFailure(store, error);
    if (o.json) {
        QJsonArray list;
        for (const std::string& name : names) list.append(TextObject("name", name));
        QJsonObject out;
        out.insert("templates", list);
        WriteJson(out);
        return kExitOk;
    }
    // Both branches are single chars, so appending works for the NUL too.
    for (const std::string& name : names) WriteOut(name + (o.nul ? '\0' : '\n'));
    return kExitOk;
}

int AddTemplateCommand(Store& store, const CliOptions& o) {
    const TemplateResult result = AddTemplate(store, o.name);
    // A template that is already there comes back as Done with changed false, so adding it twice
    // succeeds; only the wording and the "added" value differ.
    if (result.status != OpStatus::Done)
        return Fail(kExitFailed,
                    Fill(cli::translate("velumark-cli", "添加失败：%1"), {StoreFailureText(store, result.error)}));
    if (o.json) {
        QJsonObject out = TextObject("name", o.name);
        out.insert("added", result.changed);
        WriteJson(out);
    } else {
        WriteOut(Fill(result.changed ? cli::translate("velumark-cli", "已添加模板“%1”")
                                     : cli::translate("velumark-cli", "模板“%1”已存在"),
                      {o.name}) +
                 "\n");
    }
    return kExitOk;
}

int RemoveTemplateCommand(Store& store, const CliOptions& o) {
    const TemplateResult result = DeleteTemplate(store, o.name);
    if (result.status == OpStatus::Failed)
        return Fail(kExitFailed,
                    Fill(cli::translate("velumark-cli", "删除失败：%1"), {StoreFailureText(store, result.error)}));
    // Removing is stricter than adding: a template that is not there is a failure.
    if (result.status == OpStatus::Gone)
        return Fail(kExitFailed, Fill(cli::translate("velumark-cli", "没有模板“%1”"), {o.name}));
    if (o.json) {
        QJsonObject out = TextObject("name", o.name);
        out.insert("removed", true);
        WriteJson(out);
    } else {
        WriteOut(Fill(cli::translate("velumark-cli", "已删除模板“%1”"), {o.name}) + "\n");
    }
    return kExitOk;
}

int BackupCommand(Store& store, const CliOptions& o) {
    // A folder on the command line goes before the one in the settings file.
    const std::string folder = o.folder.empty() ? ReadBackupFolder(SettingsFilePath()).toStdString() : o.folder;
    // Called before this backup starts, so the clean-up cannot meet partial files of its own run.
    RemoveLeftBackupParts(folder);
    std::string target;
    std::string reason;
    if (!BackupStoreInFolder(store, folder, CurrentTimeText(), DeliveredSchema(), target, reason)) {
        // Paths and reasons go to the log as arguments and not within the format, because they can
        // contain a percent sign. The log wording is fixed, whereas the message below is
        // translated and names the folder when no target had been chosen yet.
        g_log.Write("%s，原因：%s\n", "备份失败", reason.c_str());
        return Fail(kExitFailed, Fill(cli::translate("velumark-cli", "备份失败：%1：%2"),
                                      {target.empty() ? folder : target, reason}));
    }
    g_log.Write("备份数据%s%s\n", target.c_str(), "备份成功");
    if (o.json) {
        WriteJson(TextObject("file", target));
    } else {
        WriteOut(target + "\n");
    }
    return kExitOk;
}

int RestoreCommand(Store& store, const CliOptions& o) {
    // A team store's notes are every member's: no window asks here, so the command line says yes.
    if (const std::string server = TeamStoreServer(store); !server.empty() && !o.yes)
        return Fail(
            kExitUsage,
            Fill(cli::translate(
                     "velumark-cli",
                     "恢复将用备份替换团队库（%1）中全体成员的注释，此操作不能撤销；确认要恢复时加 --yes。没有恢复。"),
                 {server}));
    // The copy of the present data goes to the folder from the settings.
    const std::string folder = ReadBackupFolder(SettingsFilePath()).toStdString();
    RemoveLeftBackupParts(folder);
    std::string safetyCopy;
    std::string reason;
    // The present data is kept before it is replaced, and safetyCopy returns where. The user is
    // shown that path because it is the way back from a wrong restore.
    if (!RestoreStoreKeepingCopy(store, o.file, folder, CurrentTimeText(), DeliveredSchema(), safetyCopy, reason)) {
        g_log.Write("%s，原因：%s\n", "恢复失败", reason.c_str());
        return Fail(kExitFailed, Fill(cli::translate("velumark-cli", "恢复失败：%1：%2"), {o.file, reason}));
    }
    g_log.Write("数据%s%s\n", o.file.c_str(), "恢复成功");
    if (o.json) {
        QJsonObject out = TextObject("file", o.file);
        PutText(out, "safety_copy", safetyCopy);
        WriteJson(out);
    } else {
        WriteOut(Fill(cli::translate("velumark-cli", "恢复成功，恢复前的数据保存在：%1"), {safetyCopy}) + "\n");
    }
    return kExitOk;
}

namespace {

// Damaged breaks out to the return at the end, which thus also answers for a value without a case.
// Leaving out a default lets the compiler warn when a new state is added and not handled.
const char* IndexStateKey(SearchIndexState state) {
    switch (state) {
        case SearchIndexState::Absent:
            return "absent";
        case SearchIndexState::Building:
            return "building";
        case SearchIndexState::Sound:
            return "sound";
        case SearchIndexState::Damaged:
            break;
    }
    return "damaged";
}

// These words are part of the JSON that scripts read, so they stay untranslated; IndexFaultText
// has the matching sentences for people.
const char* IndexFaultKey(SearchIndexFault fault) {
    switch (fault) {
        case SearchIndexFault::None:
            return "";
        case SearchIndexFault::Parts:
            return "parts";
        case SearchIndexFault::Marked:
            return "marked";
        case SearchIndexFault::Renumbered:
            return "renumbered";
        case SearchIndexFault::Counts:
            return "counts";
        case SearchIndexFault::Integrity:
            return "integrity";
        case SearchIndexFault::NotFound:
            return "not_found";
        case SearchIndexFault::Unreadable:
            break;
    }
    return "unreadable";
}

// Which other field of h counts depends on the fault: detail for Integrity and Unreadable, item
// for NotFound. The remaining faults are described by their sentence alone.
std::string IndexFaultText(const SearchIndexHealth& h) {
    switch (h.fault) {
        case SearchIndexFault::None:
            return "";
        case SearchIndexFault::Parts:
            return cli::translate("velumark-cli", "它的表或触发器缺失或被改动");
        case SearchIndexFault::Marked:
            return cli::translate("velumark-cli", "它已标记为需要重建");
        case SearchIndexFault::Renumbered:
            return cli::translate("velumark-cli", "注释项已重新编号（VACUUM 之后）");
        case SearchIndexFault::Counts:
            return cli::translate("velumark-cli", "它的条数与注释项不符");
        case SearchIndexFault::Integrity:
            return Fill(cli::translate("velumark-cli", "完整性检查未通过：%1"), {h.detail});
        case SearchIndexFault::NotFound:
            return Fill(cli::translate("velumark-cli", "注释项（rowid %1）无法通过它找到"), {std::to_string(h.item)});
        case SearchIndexFault::Unreadable:
            break;
    }
    return Fill(cli::translate("velumark-cli", "无法读取：%1"), {h.detail});
}

}  // namespace

namespace {

// The JSON name of a schema object's kind.
QString SchemaKindKey(SchemaObjectKind kind) {
    // A plain table leaves through the break, so it shares the final return with any value not
    // listed.
    switch (kind) {
        case SchemaObjectKind::Index:
            return "index";
        case SchemaObjectKind::Trigger:
            return "trigger";
        case SchemaObjectKind::View:
            return "view";
        case SchemaObjectKind::Table:
            break;
    }
    return "table";
}

// What only the team store's server can check: the program reads rows, never the pages under them.
const char* const kPagesNotChecked = QT_TRANSLATE_NOOP(
    "velumark-cli",
    "团队库的数据页（表和索引在服务器磁盘上的完整性）只能用 PostgreSQL 服务器自己的工具检查，本命令没有检查："
    "例如 amcheck 扩展（verify_heapam、bt_index_check），或用 pg_dump 把整个库读出一遍");

}  // namespace

// Used when the check could not be carried out. "sound" is false here as well, so a script that
// looks at that key alone does not take a failed check for a good store.
void WriteCheckFailureJson(const std::string& message) {
    QJsonObject out;
    out.insert("sound", false);
    PutText(out, "error", ShownText(message));
    WriteJson(out);
}

int CheckCommand(Store& store, const CliOptions& o) {
    StoreCheckReport report;
    std::string error;
    if (!CheckStoreOf(store, report, error)) {
        // The document is written in addition to the message from StoreFailure, so a script
        // parsing the output gets JSON even when the check itself failed.
        if (o.json) WriteCheckFailureJson(StoreFailureText(store, error));
        return StoreFailure(store, error);
    }
    const bool team = report.engine == StoreEngine::Postgres;
    const SearchIndexHealth& index = report.searchIndex;
    if (o.json) {
        QJsonObject out;
        out.insert("sound", report.sound());
        out.insert("engine", team ? "postgres" : "sqlite");
        QJsonArray integrity, missing, noteSets, paths, items;
        for (const PageFinding& finding : report.pages.findings) {
            QJsonObject row = TextObject("message", finding.message);
            if (finding.object.empty())
                row.insert("object", QJsonValue::Null);
            else
                PutText(row, "object", finding.object);
            row.insert("search_index", finding.searchIndex);
            integrity.append(row);
        }
        for (const auto& [id, path] : report.missingPaths) {
            QJsonObject row = TextObject("path", Shown(store, path));
            row.insert("note_id", id);
            missing.append(row);
        }
        for (long long id : report.noteSetsWithoutPath) noteSets.append(id);
        for (const auto& [id, path] : report.pathsWithoutNoteSet) {
            QJsonObject row = TextObject("path", Shown(store, path));
            row.insert("note_id", id);
            paths.append(row);
        }
        for (const auto& [id, name] : report.itemsWithoutNoteSet) {
            QJsonObject row = TextObject("name", name);
            row.insert("note_id", id);
            items.append(row);
        }
        // Not checked is not the same as nothing found: null, and the reason in not_checked.
        if (report.pagesChecked) {
            out.insert("integrity", integrity);
            out.insert("notes_whole", report.pages.notesWhole);
        } else {
            out.insert("integrity", QJsonValue::Null);
            out.insert("notes_whole", QJsonValue::Null);
        }
        out.insert("missing_paths", missing);
        out.insert("note_sets_without_path", noteSets);
        out.insert("paths_without_note_set", paths);
        out.insert("items_without_note_set", items);
        // Both "search_index" and "pairs" are present for either engine, and the one that does not
        // apply is null. A team store is searched by character pairs, a store file by its text
        // index.
        if (team) {
            out.insert("search_index", QJsonValue::Null);
            QJsonObject pairs;
            QJsonArray wrong;
            for (const StoreCheckReport::PairsFault& fault : report.wrongPairs) {
                // The row id goes along with the note id and the name, so the exact row can be
                // found in the store.
                QJsonObject row = TextObject("name", fault.name);
                row.insert("note_id", fault.noteId);
                row.insert("rowid", fault.rowid);
                wrong.append(row);
            }
            pairs.insert("wrong", wrong);
            pairs.insert("not_computed", report.pairsNotComputed);
            out.insert("pairs", pairs);
        } else {
            QJsonObject searchIndex;
            searchIndex.insert("state", IndexStateKey(index.state));
            // Fault and message have a meaning only for a damaged index; in the other states they
            // are null, so the keys stay the same.
            if (index.state == SearchIndexState::Damaged) {
                searchIndex.insert("fault", IndexFaultKey(index.fault));
                PutText(searchIndex, "message", IndexFaultText(index));
            } else {
                searchIndex.insert("fault", QJsonValue::Null);
                searchIndex.insert("message", QJsonValue::Null);
            }
            out.insert("search_index", searchIndex);
            out.insert("pairs", QJsonValue::Null);
        }
        // What the store file holds beyond the program's own schema objects.
        QJsonArray foreign, faults;
        for (const ForeignSchemaObject& object : report.schema.foreign) {
            QJsonObject row = TextObject("name", object.name);
            row.insert("kind", SchemaKindKey(object.kind));
            PutText(row, "table", object.table);
            // Tells objects that can interfere with saving from those that are merely extra data,
            // so a script need not judge by the kind.
            row.insert("harmful", object.harmful());
            foreign.append(row);
        }
        for (const std::string& fault : report.schema.faults) faults.append(TextObject("message", ShownText(fault)));
        out.insert("foreign_objects", foreign);
        out.insert("schema_faults", faults);
        QJsonObject numbering;
        numbering.insert("last_note_id", report.schema.lastNoteId);
        numbering.insert("room", report.schema.numberingHasRoom());
        out.insert("note_numbering", numbering);
        // An empty array means that no part of the check was left out. An entry goes with the null
        // values of "integrity" and "notes_whole" above.
        QJsonArray notChecked;
        if (!report.pagesChecked) {
            QJsonObject pages;
            pages.insert("check", "pages");
            PutText(pages, "message", CliText(kPagesNotChecked));
            notChecked.append(pages);
        }
        out.insert("not_checked", notChecked);
        WriteJson(out);
    } else {
        // Each section below is added only when it has something to tell. A store with no
        // findings, whose pages were checked, therefore prints nothing.
        std::string text;
        if (!report.integrity.empty()) {
            text += cli::translate("velumark-cli", "完整性检查发现问题：") + "\n";
            for (const PageFinding& finding : report.pages.findings)
                text += "  " + finding.message + (finding.object.empty() ? "" : " [" + finding.object + "]") + "\n";
            // The advice depends on where the damage lies: reindex is enough when no notes are in
            // the damaged pages, otherwise only a backup brings them back.
            text += (report.pages.notesWhole
                         ? cli::translate("velumark-cli",
                                          "损坏的数据页只属于文本索引或不属于任何表，注释完整：velumark-cli reindex "
                                          "会重建索引并重写数据文件。")
                         : cli::translate("velumark-cli",
                                          "注释所在的数据页已损坏：请用备份恢复（velumark-cli restore）。")) +
                    "\n";
        }
        if (!report.missingPaths.empty()) {
            text += cli::translate("velumark-cli", "已记录但不存在的路径：") + "\n";
            for (const auto& [id, path] : report.missingPaths) text += "  [" + std::to_string(id) + "] " + Shown(store, path) + "\n";
        }
        if (!report.noteSetsWithoutPath.empty()) {
            text += cli::translate("velumark-cli", "没有路径的注释：") + "\n";
            for (long long id : report.noteSetsWithoutPath) text += "  [" + std::to_string(id) + "]\n";
        }
        if (!report.pathsWithoutNoteSet.empty()) {
            text += cli::translate("velumark-cli", "注释已不存在的路径：") + "\n";
            for (const auto& [id, path] : report.pathsWithoutNoteSet)
                text += "  [" + std::to_string(id) + "] " + Shown(store, path) + "\n";
        }
        if (!report.itemsWithoutNoteSet.empty()) {
            text += cli::translate("velumark-cli", "注释已不存在的注释项：") + "\n";
            for (const auto& [id, name] : report.itemsWithoutNoteSet)
                text += "  [" + std::to_string(id) + "] " + name + "\n";
        }
        // Wrong pairs can make a content search miss an item. Pairs not computed yet, reported
        // next, cost only time, because the search reads those items one by one.
        if (!report.wrongPairs.empty()) {
            text +=
                cli::translate("velumark-cli",
                               "字符对与内容不符的注释项（内容搜索可能漏掉它们，velumark-cli reindex 重新计算）：") +
                "\n";
            for (const StoreCheckReport::PairsFault& fault : report.wrongPairs)
                text += "  [" + std::to_string(fault.noteId) + "] " + fault.name + "\n";
        }
        if (report.pairsNotComputed > 0)
            text +=
                Fill(cli::translate("velumark-cli",
                                    "%1 个注释项的字符对尚未计算：内容搜索逐个读它们（velumark-cli reindex 计算）。"),
                     {std::to_string(report.pairsNotComputed)}) +
                "\n";
        if (index.state == SearchIndexState::Damaged)
            text += Fill(cli::translate("velumark-cli",
                                        "文本索引已损坏：%1。内容搜索不再使用它，直到重建（窗口打开查询页时，或 "
                                        "velumark-cli reindex）。"),
                         {IndexFaultText(index)}) +
                    "\n";
        if (!report.schema.foreign.empty()) {
            text += cli::translate("velumark-cli",
                                   "不属于 Velumark 的对象（触发器和视图可能在保存时改动、删除注释或使保存失败，表和索引只是多余的数据）：") +
                    "\n";
            for (const ForeignSchemaObject& object : report.schema.foreign)
                text += "  " + ShownText(SchemaObjectKindText(object.kind)) + " " + object.name + "\n";
        }
        if (!report.schema.faults.empty()) {
            text += cli::translate("velumark-cli", "数据表的结构不能使用：") + "\n";
            for (const std::string& fault : report.schema.faults) text += "  " + ShownText(fault) + "\n";
        }
        if (!report.schema.numberingHasRoom())
            text += ShownText(NoteNumberingFullText(report.schema.lastNoteId)) + "\n";
        if (!report.pagesChecked)
            text += Fill(cli::translate("velumark-cli", "%1。"), {CliText(kPagesNotChecked)}) + "\n";
        WriteOut(text);
    }
    // The result follows the findings and not whether the command ran, so a script can rely on the
    // exit code without reading the output.
    return report.sound() ? kExitOk : kExitFailed;
}

int ReindexCommand(Store& store, const CliOptions& o) {
    const bool team = store.engine() == StoreEngine::Postgres;
    // The progress line is for a person at a terminal; scripts and logs get none.
    const bool terminal = isatty(2);
    // No percentage equals -1, so the first call draws its line even at 0.
    int shown = -1;
    const auto progress = [&](double done) {
        // Cuts off the fraction, so 0.129 is shown as 12. Calls that give the same whole number
        // draw nothing, which keeps frequent progress calls from flooding the terminal.
        const int percent = static_cast<int>(done * 100);
        if (!terminal || percent == shown) return;
        shown = percent;
        // The carriage return puts each new figure over the last one. This goes to standard error,
        // so the result on standard output stays clear of it.
        std::cerr << "\r"
                  << Fill(team ? cli::translate("velumark-cli", "正在重新计算字符对：%1%")
                               : cli::translate("velumark-cli", "正在重建文本索引：%1%"),
                          {std::to_string(percent)})
                  << std::flush;
    };
    long long items = 0;
    long long updated = 0;
    std::string error;
    const int rc = RebuildStoreSearch(store, progress, items, updated, error);
    // Ends the progress line so that the next message starts on a fresh one. It comes before the
    // error check because a rebuild can fail halfway, and it is left out when no progress was
    // drawn.
    if (terminal && shown >= 0) std::cerr << "\n" << std::flush;
    if (rc != kStoreOk) return StoreFailure(store, error);
    if (o.json) {
        QJsonObject out;
        out.insert("items", static_cast<qint64>(items));
        // Only a team store tells how many items changed, so the key is missing for a store file.
        if (team) out.insert("updated", static_cast<qint64>(updated));
        WriteJson(out);
    } else if (team) {
        WriteOut(Fill(cli::translate("velumark-cli", "字符对已重新计算：%1 个注释项，其中 %2 个有改动"),
                      {std::to_string(items), std::to_string(updated)}) +
                 "\n");
    } else {
        WriteOut(Fill(cli::translate("velumark-cli", "文本索引已重建，包含 %1 个注释项"), {std::to_string(items)}) +
                 "\n");
    }
    return kExitOk;
}

int RelinkCommand(Store& store, const CliOptions& o) {
    // The settings dialog's search for moved files, run to the end, then (with --apply) its 更新
    // for the rows it ticks.
    MovedFileSearch search;
    std::string error;
    if (!search.Load(store, error)) return StoreFailure(store, error);
    std::error_code ec;
    // The form with an error code returns false for a folder that cannot be looked at, where the
    // other form would throw.
    if (!fs::is_directory(PathFromUtf8(o.folder), ec))
        return Fail(kExitFailed, Fill(cli::translate("velumark-cli", "找不到文件夹：%1"), {o.folder}));
    search.Start(o.folder);
    // Step does a share of the work and returns true while some is left. A window can go on
    // between shares; here the largest allowance is given and the loop simply runs until the
    // search is complete.
    while (search.Step(SIZE_MAX)) {
    }
    const std::vector<MovedFileMatch> matches = search.Matches();
    // Stays empty without --apply, so the JSON then has "applied" false and an empty "relinked"
    // array next to the matches.
    RelinkResult applied;
    if (o.apply) {
        // Matches without a tick are listed in the output but left alone in the store.
        applied = RelinkPaths(store, TickedRows(matches));
        if (applied.status == OpStatus::Failed) return StoreFailure(store, applied.error);
    }
    if (o.json) {
        QJsonObject out;
        QJsonArray rows, relinked;
        for (const MovedFileMatch& m : matches) {
            QJsonObject row = TextObject("old_path", Shown(store, m.oldPath));
            PutText(row, "found_path", Shown(store, m.foundPath));
            PutText(row, "match", ShownText(Message(MatchKindText(m.kind))));
            row.insert("ticked", m.ticked);
            rows.append(row);
        }
        for (const RelinkedPath& r : applied.relinked) {
            QJsonObject row = TextObject("old_path", Shown(store, r.oldPath));
            PutText(row, "new_path", Shown(store, r.newPath));
            row.insert("note_id", r.noteId);
            relinked.append(row);
        }
        out.insert("matches", rows);
        out.insert("missing", static_cast<qint64>(search.missingCount()));
        out.insert("missing_without_identity", static_cast<qint64>(search.missingWithoutIdentity()));
        out.insert("applied", o.apply);
        out.insert("relinked", relinked);
        WriteJson(out);
    } else {
        std::string text;
        // With -0 each row's found path alone (the one on disk), and nothing after the rows.
        for (const MovedFileMatch& m : matches)
            text += o.nul ? Shown(store, m.foundPath) + '\0'
                          : std::string(m.ticked ? "[x] " : "[ ] ") + Shown(store, m.oldPath) + "\t" +
                                Shown(store, m.foundPath) + "\t" + ShownText(Message(MatchKindText(m.kind))) + "\n";
        if (o.nul)
            ;
        else if (o.apply)
            text +=
                Fill(cli::translate("velumark-cli", "已更新 %1 个路径"), {std::to_string(applied.relinked.size())}) +
                "\n";
        else if (!matches.empty())
            text += cli::translate("velumark-cli", "用 --apply 更新打勾的行") + "\n";
        WriteOut(text);
    }
    return kExitOk;
}

namespace {

// A shared root reported as "other_share" has a folder with a marker that names another root.
const char* RootStateKey(RootState state) {
    switch (state) {
        case RootState::Mounted:
            return "mounted";
        case RootState::NotMounted:
            return "not_mounted";
        case RootState::OtherShare:
            break;
    }
    return "other_share";
}

// marker is used only for the last case, where it names the root that is really mounted in that
// folder.
std::string RootStateText(RootState state, const std::string& marker) {
    switch (state) {
        case RootState::Mounted:
            return cli::translate("velumark-cli", "已挂载");
        case RootState::NotMounted:
            return cli::translate("velumark-cli", "没有挂载（文件夹不存在或是空的）");
        case RootState::OtherShare:
            break;
    }
    return Fill(cli::translate("velumark-cli", "挂载的是共享根“%1”"), {marker});
}

}  // namespace

int RootsCommand(Store& store, const CliOptions& o) {
    std::vector<std::string> problems;
    // The settings are read here instead of asking the store, so the problems found in them come
    // along, and the roots can be listed for a store file as well, which does not use them.
    const SharedRoots roots = ReadSharedRoots(SettingsFilePath(), &problems);
    const bool used = store.engine() == StoreEngine::Postgres;
    QJsonArray list;
    std::string text;
    for (const SharedRoot& root : roots.roots()) {
        std::string marker;
        const RootState state = ReadRootState(root, &marker);
        // The JSON row and the text line are built side by side, so the state of each root is read
        // from disk once; one of the two forms is then written.
        QJsonObject row = TextObject("name", root.name);
        PutText(row, "folder", root.folder);
        row.insert("state", RootStateKey(state));
        PutText(row, "marker", marker);
        list.append(row);
        // With -0 each root's folder alone.
        text += o.nul ? root.folder + '\0'
                      : root.name + "\t" + root.folder + "\t" + RootStateText(state, marker) + "\n";
    }
    if (o.json) {
        QJsonObject out;
        out.insert("roots", list);
        out.insert("used", used);
        QJsonArray faults;
        for (const std::string& problem : problems) faults.append(TextObject("problem", problem));
        out.insert("problems", faults);
        WriteJson(out);
    } else {
        WriteOut(text);
    }
    // A remark and not a failure: it passes kExitOk and its result is dropped, so the exit code
    // below depends on the problems alone.
    if (!used && !roots.empty())
        Fail(kExitOk, Fill(cli::translate("velumark-cli", "数据文件按原样保存路径，共享根只用于团队库：%1"),
                           {store.shownLocation()}));
    int code = kExitOk;
    // A faulty entry makes the command fail although the usable roots have been listed, and each
    // one gets its own message.
    for (const std::string& problem : problems)
        code = Fail(kExitFailed, Fill(cli::translate("velumark-cli", "config.ini：%1（没有使用）"), {problem}));
    return code;
}

int ApplyRootsCommand(Store& store, const CliOptions& o) {
    if (store.engine() != StoreEngine::Postgres)
        return Fail(kExitFailed, Fill(cli::translate("velumark-cli",
                                                     "数据文件按原样保存路径，共享根只用于团队库，没有做任何更改：%1"),
                                      {store.shownLocation()}));
    if (store.sharedRoots().empty())
        return Fail(kExitFailed,
                    cli::translate("velumark-cli", "config.ini 的 [shared roots] 中没有共享根，没有做任何更改"));
    // Both refusals above come first, so this runs only for a team store with at least one shared
    // root to apply.
    const SharedRootsResult result = ApplySharedRoots(store);
    if (result.status != OpStatus::Done) return StoreFailure(store, result.error);
    if (o.json) {
        QJsonObject out;
        QJsonArray rewritten, left;
        for (const RelinkedPath& r : result.rewritten) {
            // Both paths are written as stored. Shown would turn the new form back into this
            // machine's local path, and old and new would look the same.
            QJsonObject row = TextObject("old_path", r.oldPath);
            PutText(row, "new_path", r.newPath);
            row.insert("note_id", r.noteId);
            PutText(row, "removed_line", r.removedLine);
            PutText(row, "added_line", r.addedLine);
            rewritten.append(row);
        }
        // These paths were not rewritten because the shared form already has a record; "shared"
        // names that form. They do not count as a failure, and the command still returns kExitOk.
        for (const auto& [path, shared] : result.left) {
            QJsonObject row = TextObject("path", path);
            PutText(row, "shared", shared);
            left.append(row);
        }
        out.insert("rewritten", rewritten);
        out.insert("left", left);
        WriteJson(out);
    } else {
        std::string text;
        for (const RelinkedPath& r : result.rewritten) text += r.oldPath + "\t" + r.newPath + "\n";
        for (const auto& [path, shared] : result.left)
            text += Fill(cli::translate("velumark-cli", "未改写（%1 已有记录）：%2"), {shared, path}) + "\n";
        text +=
            Fill(cli::translate("velumark-cli", "已改写 %1 个路径"), {std::to_string(result.rewritten.size())}) + "\n";
        WriteOut(text);
    }
    return kExitOk;
}
