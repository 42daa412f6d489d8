/*
 * Moves notes between the store and descript.ion files in both directions. Import parses each file
 * into memory first, then walks the lines and saves the ones that count as text items. Export
 * loads the folder's existing file, if there is one, applies the item text of each entry in memory
 * and writes the result once at the end. Both collect rows along the way and render them last, as
 * JSON or as tab-separated text. Disk access uses local paths, while store lookups use the form
 * ToStored gives. Helpers that can fail write their own message and leave the exit code in `code`,
 * so callers just return it.
 */
#include "clidescript.h"

#include <CLI/CLI.hpp>
#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "clicommands.h"
#include "clioutput.h"
#include "clitext.h"
#include "descript.h"
#include "filework.h"
#include "identity.h"
#include "operations.h"
#include "paths.h"
#include "query.h"
#include "sharedroots.h"
#include "store.h"

namespace fs = std::filesystem;

// QT_TRANSLATE_NOOP only marks the text for the translation tools and leaves it unchanged, so it
// can sit in a constant; the lookup has to be done where the text is shown.
const char* const kImportDescriptHelp = QT_TRANSLATE_NOOP(
    "velumark-cli",
    "把 FOLDER 的 "
    "descript.ion（一些文件管理器在每个文件夹中保存文件说明的隐藏文件）中的说明导入为各文件的注释项“备注”");
const char* const kExportDescriptHelp = QT_TRANSLATE_NOOP(
    "velumark-cli",
    "把 FOLDER 中带注释项 NAME（默认“备注”，只取文本注释项）的文件和文件夹写入 FOLDER 的 descript.ion，其他行原样保留");

// The options are bound by reference and filled during the parse, so they must still exist then.
void AddImportDescriptOptions(CLI::App* command, DescriptOptions& options) {
    command->add_option("FOLDER", options.folder, cli::translate("velumark-cli", "含有 descript.ion 的文件夹"))
        ->type_name("")
        ->required();
    command->add_flag("--recursive", options.recursive,
                      cli::translate("velumark-cli", "也导入各层子文件夹的 descript.ion（不进入符号链接的文件夹）"));
    command->add_flag("--replace", options.replace,
                      cli::translate("velumark-cli", "已有“备注”的文件也换成 descript.ion 中的说明（否则跳过并列出）"));
    command->footer(cli::translate(
        "velumark-cli",
        "descript.ion 每行是一个文件或子文件夹的名称（含空格的名称加双引号）和它的说明；多行的说明中 \\n 是换行，"
        "\\\\ 是反斜杠，行末是字节 0x04 0xC2。文件有 UTF-8 的 BOM 或是有效的 UTF-8 时按 UTF-8 读，否则按 GBK 读；"
        "UTF-8 和 GBK 的行混在一起时逐行按各自的编码读。同一名称有多行时以最后一行为准，前面的行跳过并列出。"
        "名称按原样的字节与文件夹中的文件比较，区分大小写。\n"
        "先读完所有 descript.ion，再逐个文件保存，每个文件的“备注”是一个事务，与 add 相同；失败时此前保存的保留。"
        "不存在的文件、说明为空的行和不是这个文件夹中的名称跳过并列出。\n"
        "每行输出：结果、制表符、路径；最后一行是合计。\n"
        "路径的写法、JSON 的形式和退出状态见 velumark-cli --help。"));
}

void AddExportDescriptOptions(CLI::App* command, DescriptOptions& options) {
    command->add_option("FOLDER", options.folder, cli::translate("velumark-cli", "要写出 descript.ion 的文件夹"))
        ->type_name("")
        ->required();
    command->add_option("--item", options.item, cli::translate("velumark-cli", "写出的注释项名称，默认“备注”"))
        ->type_name("NAME");
    command->add_flag("--gbk", options.gbk,
                      cli::translate("velumark-cli", "新建的 descript.ion 用 GBK（默认 UTF-8 带 BOM）"));
    command->footer(cli::translate(
        "velumark-cli",
        "只写出直接在 FOLDER 中、带文本注释项 NAME 的文件和子文件夹，名称按原样的字节比较，区分大小写。"
        "已有的 descript.ion 保持它的编码（UTF-8 带或不带 BOM，或 GBK；只有 ASCII 的文件加 --gbk 时按 GBK；"
        "UTF-8 和 GBK 的行混在一起的文件，写入的行用 UTF-8）、"
        "其他文件的行、其他程序在 0x04 之后的数据和每行的换行符，逐字节不变；同一名称有多行时改写最后一行；"
        "新增的行用文件第一行的换行符，"
        "新文件用 CR LF。多行的注释写成一行：换行写作 \\n，反斜杠写作 \\\\，行末是字节 0x04 0xC2。\n"
        "有注释无法用文件的编码写出时，列出文件和所在的行，什么也不写。文件先写在旁边，再改名替换。\n"
        "每行输出：结果、制表符、路径；最后一行是合计。\n"
        "路径的写法、JSON 的形式和退出状态见 velumark-cli --help。"));
}

namespace {

// A kept path as this machine names it.
std::string Shown(const Store& store, const std::string& path) { return store.sharedRoots().Shown(path); }

// The root already ends in its separator: "/" and "a" give "/a", while "/data" and "a" give
// "/data/a". Other folders must come without a trailing slash, which DiskFolder takes care of for
// the top folder.
std::string Child(const std::string& folder, const std::string& name) {
    return folder == "/" ? folder + name : folder + "/" + name;
}

// The folder on this machine's disk, without a separator at its end; false with the message
// written when there is none. A folder given in the shared form is found through this machine's roots.
bool DiskFolder(const Store& store, const std::string& given, std::string& folder, int& code) {
    if (given.empty()) {
        code = Fail(kExitUsage, cli::translate("velumark-cli", "FOLDER 不能为空"));
        return false;
    }
    // A shared path becomes empty when this machine has no place for it, which the next check
    // reports. The messages quote `given`, the form the user typed, rather than the completed
    // path.
    folder = IsSharedPath(given) ? DiskPath(store, given) : CompleteNotePath(given);
    if (folder.empty()) {
        code = Fail(kExitFailed,
                    Fill(cli::translate("velumark-cli", "共享根没有映射到这台计算机或没有挂载：%1"), {given}));
        return false;
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    std::error_code ec;
    // The error_code overload returns false instead of throwing, so a missing path, a plain file
    // and a folder that cannot be examined all get the same message.
    if (!fs::is_directory(PathFromUtf8(folder), ec)) {
        code = Fail(kExitFailed, Fill(cli::translate("velumark-cli", "找不到文件夹：%1"), {given}));
        return false;
    }
    return true;
}

bool Exists(const std::string& path) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a symbolic link counts as present even when its
    // target is gone and its comment can still be imported.
    return fs::exists(fs::symlink_status(PathFromUtf8(path), ec));
}

// Reads a descript.ion whole; false with the message written.
bool ReadDescriptFile(const std::string& file, std::string& bytes, int& code) {
    std::string detail;
    // CannotOpen leaves the switch for the general message at the end; the other failures have
    // messages of their own. In each failing case `code` is set before false is returned.
    switch (ReadInputFile(file, kTextFileLimit, bytes, detail)) {
        case InputRead::Ok:
            return true;
        case InputRead::NotRegular:
            code = Fail(kExitFailed, Fill(cli::translate("velumark-cli", "不是普通文件（%1）：%2"), {detail, file}));
            return false;
        case InputRead::TooLarge:
            // The size in the message is fixed text, so it has to be changed by hand together with
            // kTextFileLimit.
            code = Fail(kExitFailed, Fill(cli::translate("velumark-cli", "%1 超过 64 MiB"), {file}));
            return false;
        case InputRead::CannotOpen:
            break;
    }
    code = Fail(kExitFailed, Fill(cli::translate("velumark-cli", "读取文件失败：%1：%2"), {file, detail}));
    return false;
}

// A name that stands for an entry of the folder itself: no separator, not "." or "..".
bool IsNameInFolder(const std::string& name) {
    // A name such as "../a" or "sub/a" would attach the comment to something outside the folder or
    // deeper in it, and a NUL byte would cut the path short in a system call.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// The result points into `items`, so it is valid only while that vector lives and is not changed.
// Names are compared byte for byte; null means there is no such item.
const ItemDetail* FindItem(const std::vector<ItemDetail>& items, const std::string& name) {
    const auto found = std::find_if(items.begin(), items.end(), [&](const ItemDetail& item) { return item.name == name; });
    return found == items.end() ? nullptr : &*found;
}

// One parsed file together with the folder its names are resolved against. Import collects these
// first and saves afterwards.
struct DescriptSource {
    std::string folder;
    std::string file;
    DescriptFile parsed;
};

// Why a line was not imported. Import tests for LaterLine first, then BadName, Missing, Empty and
// HasItem, so a line with several reasons is reported under the earliest of these.
enum class ImportSkip { HasItem, Missing, Empty, BadName, LaterLine };

// These keys go into the JSON output untranslated, so scripts can compare them; SkipText gives the
// wording for people. A new reason needs a case in both, otherwise it is reported as a bad name.
const char* SkipKey(ImportSkip skip) {
    switch (skip) {
        case ImportSkip::HasItem:
            return "has_item";
        case ImportSkip::Missing:
            return "missing";
        case ImportSkip::Empty:
            return "empty";
        case ImportSkip::LaterLine:
            return "later_line";
        case ImportSkip::BadName:
            break;
    }
    return "bad_name";
}

std::string SkipText(ImportSkip skip) {
    switch (skip) {
        case ImportSkip::HasItem:
            return cli::translate("velumark-cli", "已有“备注”");
        case ImportSkip::Missing:
            return cli::translate("velumark-cli", "文件不存在");
        case ImportSkip::Empty:
            return cli::translate("velumark-cli", "说明为空");
        case ImportSkip::LaterLine:
            return cli::translate("velumark-cli", "后面还有同名的行");
        case ImportSkip::BadName:
            break;
    }
    return cli::translate("velumark-cli", "名称不是这个文件夹中的文件");
}

// One row per entry line, whether saved or skipped. `skip` has meaning only while `imported` is
// false; `replaced` and `noteId` only when it is true.
struct ImportRow {
    std::string path;  // shown
    std::string file;  // the descript.ion
    int line = 0;
    bool imported = false;
    bool replaced = false;
    long long noteId = 0;
    ImportSkip skip = ImportSkip::Missing;
};

// The item's name in the store is not passed through translate, so import finds and writes the
// same item whatever language the messages use.
const char* const kCommentItem = "备注";

}  // namespace

// Skipped lines are no failure: the command returns kExitOk even when nothing was imported. A
// store error in the middle ends it at once without the list of rows, and what was saved before
// stays saved.
int ImportDescriptCommand(Store& store, const CliOptions& o, const DescriptOptions& d) {
    std::string top;
    int code = kExitOk;
    if (!DiskFolder(store, d.folder, top, code)) return code;

    std::vector<std::string> folders{top};
    if (d.recursive) {
        // Folders reached through a symbolic link are not entered: a link back up would never end.
        std::error_code ec;
        // A failure to open the top folder and a failure while advancing both end up in `ec`,
        // which ends the loop and is reported after it. Subfolders without read permission are
        // passed over silently.
        for (fs::recursive_directory_iterator it(PathFromUtf8(top), fs::directory_options::skip_permission_denied, ec), end;
             !ec && it != end; it.increment(ec)) {
            std::error_code statusError;
            // is_directory follows links, so without the second test a linked folder would be
            // listed although the iterator does not descend into it. The separate error code keeps
            // one unreadable entry from ending the whole walk.
            if (it->is_directory(statusError) && !it->is_symlink(statusError)) folders.push_back(it->path().string());
        }
        if (ec)
            return Fail(kExitFailed,
                        Fill(cli::translate("velumark-cli", "读取文件夹失败：%1：%2"), {top, ec.message()}));
        // The file system gives folders in no fixed order; sorting makes the output repeatable.
        // The first element is left out so that the top folder stays in front.
        std::sort(folders.begin() + 1, folders.end());
    }

    // Every file is read before anything is saved: one that cannot be read stops the command at once.
    std::vector<DescriptSource> sources;
    for (const std::string& folder : folders) {
        const std::string file = Child(folder, kDescriptFileName);
        // A folder without a descript.ion is normal in a recursive run; only finding none at all
        // is an error, reported after the loop.
        if (!Exists(file)) continue;
        std::string bytes;
        if (!ReadDescriptFile(file, bytes, code)) return code;
        sources.push_back({folder, file, ParseDescript(bytes)});
    }
    if (sources.empty())
        return Fail(kExitFailed,
                    d.recursive ? Fill(cli::translate("velumark-cli", "没有找到 descript.ion：%1（含子文件夹）"), {top})
                                : Fill(cli::translate("velumark-cli", "没有找到 descript.ion：%1"),
                                       {Child(top, kDescriptFileName)}));

    const SharedRoots& roots = store.sharedRoots();
    std::vector<ImportRow> rows;
    int imported = 0;
    for (const DescriptSource& source : sources) {
        // The line that counts for each name (FindDescriptLine's), found once for the whole file.
        std::unordered_map<std::string, size_t> counting;
        // Later lines overwrite earlier ones, so the map ends up with the last index of each name.
        // If a.txt is at indexes 0 and 3, the map holds 3 and the line at index 0 is skipped below
        // as LaterLine.
        for (size_t i = 0; i < source.parsed.lines.size(); ++i)
            if (source.parsed.lines[i].entry) counting[source.parsed.lines[i].name] = i;
        for (size_t i = 0; i < source.parsed.lines.size(); ++i) {
            const DescriptLine& line = source.parsed.lines[i];
            if (!line.entry) continue;
            ImportRow row;
            row.file = source.file;
            row.line = static_cast<int>(i) + 1;
            row.path = Child(source.folder, line.name);
            // Stores a copy of `row` as it stands at that moment, so the path has to be up to date
            // before this is called.
            const auto skip = [&](ImportSkip why) {
                row.skip = why;
                rows.push_back(row);
            };
            // Only the line that counts for a name is saved: one transaction per name, however
            // often a program appended to the file.
            if (counting.at(line.name) != i) {
                skip(ImportSkip::LaterLine);
                continue;
            }
            // Tested before the disk is touched, so a name with separators is never looked up
            // outside the folder.
            if (!IsNameInFolder(line.name)) {
                skip(ImportSkip::BadName);
                continue;
            }
            // A name the file holds in GBK may be the very bytes of a file's name on the disk.
            std::string local = row.path;
            // The decoded name has precedence. The raw bytes are tried only if they differ, and
            // they must pass the same name test, because decoding may have changed what they
            // contain.
            if (!Exists(local) && line.rawName != line.name && IsNameInFolder(line.rawName) &&
                Exists(Child(source.folder, line.rawName)))
                local = Child(source.folder, line.rawName);
            if (!Exists(local)) {
                skip(ImportSkip::Missing);
                continue;
            }
            // From here on the row shows the path as the store's roots name it. Rows skipped
            // earlier keep the plain disk path built from the decoded name.
            const std::string stored = roots.ToStored(local);
            row.path = Shown(store, stored);
            // An empty comment never reaches the store, so it cannot blank out an existing item,
            // not even with --replace. It is tested after existence, so an empty line for an
            // absent file is reported as missing.
            if (line.comment.empty()) {
                skip(ImportSkip::Empty);
                continue;
            }
            std::vector<ItemDetail> items;
            std::string error;
            if (ReadItemDetails(store, stored, items, error) != kStoreOk) return Fail(kExitFailed, StoreFailureText(store, error));
            // With --replace this test is passed over and AddItem is called for a name that
            // already has the item; its result then tells whether something was replaced.
            if (!d.replace && FindItem(items, kCommentItem)) {
                skip(ImportSkip::HasItem);
                continue;
            }
            ItemContent item;
            item.name = kCommentItem;
            item.type = kTextType;
            item.text = line.comment;
            const SaveItemResult result = AddItem(store, stored, item, CurrentTimeText());
            if (result.status != OpStatus::Done) {
                // A store this member may not write to is said as it is.
                if (store.readOnly()) return Fail(kExitFailed, StoreFailureText(store, result.error));
                // Earlier names are already saved and stay so. The message therefore names the
                // path that failed and, if there were any, how many were imported before it.
                const std::string failure = StoreFailureText(store, result.error);
                return Fail(kExitFailed, imported > 0
                                             ? Fill(cli::translate("velumark-cli", "%1：%2（此前的 %3 个已导入）"),
                                                    {failure, row.path, std::to_string(imported)})
                                             : Fill(cli::translate("velumark-cli", "%1：%2"), {failure, row.path}));
            }
            ++imported;
            row.imported = true;
            row.replaced = result.replaced;
            row.noteId = result.noteId;
            rows.push_back(row);
        }
    }

    // Each entry line adds exactly one row, so the rest of the rows are the skipped ones: 5 rows
    // with 3 imported leave 2.
    const size_t skipped = rows.size() - static_cast<size_t>(imported);
    // Decides whether the totals mention --replace, which helps only if some file was skipped for
    // its existing item.
    const bool anyHasItem =
        std::any_of(rows.begin(), rows.end(), [](const ImportRow& r) { return !r.imported && r.skip == ImportSkip::HasItem; });
    if (o.json) {
        QJsonObject out;
        PutText(out, "folder", top);
        QJsonArray files, importedRows, skippedRows;
        for (const DescriptSource& source : sources) {
            QJsonObject file = TextObject("file", source.file);
            // A mixed file is reported as such before its `encoding` is looked at, since a single
            // encoding would not describe how its lines were read.
            file.insert("encoding", source.parsed.mixed                                       ? "mixed"
                                    : source.parsed.encoding == DescriptEncoding::Gbk ? "GBK"
                                                                                      : "UTF-8");
            files.append(file);
        }
        for (const ImportRow& r : rows) {
            QJsonObject row = TextObject("path", r.path);
            PutText(row, "file", r.file);
            row.insert("line", r.line);
            if (r.imported) {
                row.insert("replaced", r.replaced);
                row.insert("note_id", r.noteId);
                importedRows.append(row);
            } else {
                row.insert("reason", SkipKey(r.skip));
                PutText(row, "reason_text", SkipText(r.skip));
                skippedRows.append(row);
            }
        }
        out.insert("files", files);
        out.insert("imported", importedRows);
        out.insert("skipped", skippedRows);
        WriteJson(out);
        return kExitOk;
    }
    std::string text;
    // Bad names and superseded lines are shown by file and line number: the first name no entry of
    // the folder, and the second share their path with the line that counts. Other rows are
    // identified by path.
    for (const ImportRow& r : rows) {
        if (r.imported)
            text += (r.replaced ? cli::translate("velumark-cli", "已替换") : cli::translate("velumark-cli", "已导入")) +
                    "\t" + r.path + "\n";
        else if (r.skip == ImportSkip::BadName || r.skip == ImportSkip::LaterLine)
            text += Fill(cli::translate("velumark-cli", "已跳过（%1）\t%2 第 %3 行"),
                         {SkipText(r.skip), r.file, std::to_string(r.line)}) +
                    "\n";
        else
            text += Fill(cli::translate("velumark-cli", "已跳过（%1）\t%2"), {SkipText(r.skip), r.path}) + "\n";
    }
    for (const DescriptSource& source : sources)
        if (source.parsed.mixed)
            text += Fill(cli::translate("velumark-cli", "%1 中 UTF-8 和 GBK 的行混在一起，已逐行按各自的编码读取"),
                         {source.file}) +
                    "\n";
    text += Fill(cli::translate("velumark-cli", "从 %1 个 descript.ion 导入了 %2 个备注，跳过 %3 个"),
                 {std::to_string(sources.size()), std::to_string(imported), std::to_string(skipped)});
    if (anyHasItem) text += cli::translate("velumark-cli", "（已有“备注”的文件用 --replace 替换）");
    WriteOut(text + "\n");
    return kExitOk;
}

namespace {

// A character for a message: the character and its code point; bytes that are no UTF-8 by value.
std::string CharacterText(const DescriptProblem& problem) {
    char code[16];
    // Code point 0 with a character present marks a byte that is not UTF-8. The cast to unsigned
    // char keeps a high byte at two digits: 0x84 would otherwise be widened as a negative number
    // and print as 0xFFFFFF84.
    if (problem.codePoint == 0 && !problem.character.empty()) {
        std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned char>(problem.character[0]));
        return Fill(cli::translate("velumark-cli", "不是 UTF-8 的字节 %1"), {code});
    }
    std::snprintf(code, sizeof code, "U+%04X", problem.codePoint);
    // Control characters would be invisible or disturb the terminal, so they are named by code
    // only: a tab becomes U+0009.
    if (problem.codePoint < 0x20 || problem.codePoint == 0x7F)
        return Fill(cli::translate("velumark-cli", "控制字符 %1"), {code});
    return Fill(cli::translate("velumark-cli", "“%1”（%2）"), {problem.character, code});
}

// One row per entry that has the item and raised no problem. With `notText` set, `type` holds the
// item's type and `change` just keeps its default, so it must not be read.
struct ExportRow {
    std::string path;  // shown
    std::string name;
    DescriptChange change = DescriptChange::Unchanged;
    bool notText = false;
    std::string type;
};

}  // namespace

// The file is changed in memory only until every entry has been processed, so a failure in the
// loop leaves the one on disk as it was. Entries without the item are not touched: a line they
// already have in descript.ion stays.
int ExportDescriptCommand(Store& store, const CliOptions& o, const DescriptOptions& d) {
    if (d.item.empty() || !IsUtf8(d.item))
        return Fail(kExitUsage, WithUsageHint(cli::translate("velumark-cli", "--item 须是非空的 UTF-8 文本"),
                                              "velumark-cli export-descript"));
    std::string folder;
    int code = kExitOk;
    if (!DiskFolder(store, d.folder, folder, code)) return code;

    const std::string target = Child(folder, kDescriptFileName);
    std::error_code ec;
    // The link itself is examined, so a descript.ion that is a symbolic link is not a regular file
    // and is refused below instead of being replaced by one.
    const fs::file_status status = fs::symlink_status(PathFromUtf8(target), ec);
    const bool existed = fs::exists(status);
    if (existed && !fs::is_regular_file(status))
        return Fail(kExitFailed, Fill(cli::translate("velumark-cli", "不是普通文件，不会覆盖：%1"), {target}));
    DescriptFile file;
    if (existed) {
        std::string bytes;
        if (!ReadDescriptFile(target, bytes, code)) return code;
        file = ParseDescript(bytes);
        // Plain ASCII reads the same in either encoding: it may become GBK when asked.
        if (d.gbk && !file.bom && file.asciiOnly) file.encoding = DescriptEncoding::Gbk;
    } else {
        // A new file gets a byte order mark only in UTF-8, where it tells readers the encoding;
        // GBK has none.
        file.encoding = d.gbk ? DescriptEncoding::Gbk : DescriptEncoding::Utf8;
        file.bom = !d.gbk;
    }
    // Taken only now, after --gbk has had its effect, so that messages and JSON name the encoding
    // that is actually used.
    const std::string encodingName = file.encoding == DescriptEncoding::Gbk ? "GBK" : "UTF-8";

    std::vector<std::string> names;
    for (fs::directory_iterator it(PathFromUtf8(folder), ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        // The descript.ion is left out, so it never gets a line describing itself.
        if (name != kDescriptFileName) names.push_back(std::move(name));
    }
    if (ec)
        return Fail(kExitFailed,
                    Fill(cli::translate("velumark-cli", "读取文件夹失败：%1：%2"), {folder, ec.message()}));
    // Directory order is not fixed. Sorting settles the order in which comments are applied to the
    // file and rows are listed, so repeated runs agree.
    std::sort(names.begin(), names.end());

    const SharedRoots& roots = store.sharedRoots();
    std::vector<ExportRow> rows;
    std::vector<std::string> problems;
    for (const std::string& name : names) {
        const std::string stored = roots.ToStored(Child(folder, name));
        std::vector<ItemDetail> items;
        std::string error;
        if (ReadItemDetails(store, stored, items, error) != kStoreOk) return Fail(kExitFailed, StoreFailureText(store, error));
        const ItemDetail* item = FindItem(items, d.item);
        // No row is made for entries without the item, so they appear in neither the lists nor the
        // totals.
        if (!item) continue;
        ExportRow row;
        row.path = Shown(store, stored);
        row.name = name;
        if (item->type != kTextType) {
            row.notText = true;
            row.type = item->type;
            rows.push_back(row);
            continue;
        }
        DescriptProblem problem;
        row.change = SetDescriptComment(file, name, item->text, problem);
        if (row.change == DescriptChange::CannotHold) {
            problems.push_back(
                problem.line == 0
                    ? Fill(cli::translate("velumark-cli", "%1：文件名中的%2无法写入 %3 的 descript.ion"),
                           {row.path, CharacterText(problem), encodingName})
                    : Fill(cli::translate("velumark-cli", "%1：注释项“%2”第 %3 行的%4无法用 %5 写出"),
                           {row.path, d.item, std::to_string(problem.line), CharacterText(problem), encodingName}));
            continue;
        }
        rows.push_back(row);
    }
    // A single problem prevents the write, including for entries that went in without trouble;
    // their changes in memory are simply dropped.
    if (!problems.empty()) {
        std::string message = Fill(cli::translate("velumark-cli", "没有写出 %1："), {target});
        for (const std::string& p : problems) message += "\n  " + p;
        return Fail(kExitFailed, message);
    }

    // Rows that are not text have to be excluded, because their `change` still has its default
    // Unchanged and would be counted as lines already up to date.
    const auto count = [&](DescriptChange change) {
        return std::count_if(rows.begin(), rows.end(), [&](const ExportRow& r) { return !r.notText && r.change == change; });
    };
    const long added = count(DescriptChange::Added), updated = count(DescriptChange::Changed),
               unchanged = count(DescriptChange::Unchanged);
    // Without an added or changed line the file is not rewritten, so its bytes stay as they are,
    // even if --gbk switched the encoding of a plain ASCII file in memory.
    const bool write = added + updated > 0;
    if (write) {
        std::string reason;
        // The complete file is built from `file` and handed over in one call; results are reported
        // only after it succeeds, so no row claims a line that was not written.
        if (!WriteFileAtomically(target, DescriptBytes(file), existed, reason))
            return Fail(kExitFailed, Fill(cli::translate("velumark-cli", "写入文件失败：%1：%2"), {target, reason}));
    }

    if (o.json) {
        QJsonObject out;
        PutText(out, "file", target);
        out.insert("written", write);
        // `created` needs both conditions: in a folder with neither a descript.ion nor matching
        // items nothing is written, so both flags are false.
        out.insert("created", write && !existed);
        out.insert("encoding", QString::fromStdString(encodingName));
        out.insert("bom", file.bom);
        QJsonArray addedRows, updatedRows, unchangedRows, skippedRows;
        for (const ExportRow& r : rows) {
            QJsonObject row = TextObject("path", r.path);
            PutText(row, "name", r.name);
            if (r.notText) {
                PutText(row, "type", r.type);
                row.insert("reason", "not_text");
                skippedRows.append(row);
            } else {
                (r.change == DescriptChange::Added     ? addedRows
                 : r.change == DescriptChange::Changed ? updatedRows
                                                       : unchangedRows)
                    .append(row);
            }
        }
        out.insert("added", addedRows);
        out.insert("updated", updatedRows);
        out.insert("unchanged", unchangedRows);
        out.insert("skipped", skippedRows);
        WriteJson(out);
        return kExitOk;
    }
    std::string text;
    // Unchanged entries are left out of the text list and appear only as a number in the totals;
    // the JSON above lists them in full.
    for (const ExportRow& r : rows) {
        if (r.notText)
            text +=
                Fill(cli::translate("velumark-cli", "已跳过（“%1”是%2注释项）\t%3"), {d.item, r.type, r.path}) + "\n";
        else if (r.change != DescriptChange::Unchanged)
            text += (r.change == DescriptChange::Added ? cli::translate("velumark-cli", "已新增")
                                                       : cli::translate("velumark-cli", "已更新")) +
                    "\t" + r.path + "\n";
    }
    // Three endings: with 2 added and 1 updated the totals are shown; with 0 and 0 but 4 unchanged
    // the file is called up to date; with all three at 0 no text item was found, even if other
    // types were skipped.
    if (write)
        text += Fill(cli::translate("velumark-cli", "已写出 %1：新增 %2 行，更新 %3 行，%4 行已相同"),
                     {target, std::to_string(added), std::to_string(updated), std::to_string(unchanged)}) +
                "\n";
    else if (added + updated + unchanged > 0)
        text += Fill(cli::translate("velumark-cli", "%1 已是最新，没有更改"), {target}) + "\n";
    else
        text += Fill(cli::translate("velumark-cli", "%1 中没有带文本注释项“%2”的文件，没有写出 descript.ion"),
                     {folder, d.item}) +
                "\n";
    WriteOut(text);
    return kExitOk;
}
