/*
 * Exchanges comments between the store and the file attribute user.xdg.comment. AddXattrCommands
 * builds the xattr command with its import and write subcommands and returns each with the
 * function to run. ImportCommand takes paths from ImportPaths, reads each attribute and saves
 * accepted text as one item per path; WriteCommand hands the paths that exist to
 * WriteCommentAttributes in one call and lists its report. Both collect what happened to each path
 * in an Outcomes, which prints lines at once or, for JSON, one object at the end.
 */
#include "clixattr.h"

#include <CLI/CLI.hpp>
#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "clioutput.h"
#include "clitext.h"
#include "commentattr.h"
#include "identity.h"
#include "operations.h"
#include "paths.h"
#include "query.h"
#include "store.h"

namespace fs = std::filesystem;

namespace {

// Stored as an item name and compared with existing names, so it is deliberately not passed
// through translate: a second import must find the item whatever the language.
constexpr const char* kImportedName = "备注";

// Filled by the parser from the import flags and read when that command runs.
struct XattrOptions {
    bool recursive = false;
    bool replace = false;
};

// Turns a path from the store's form into the one shown to the user; ImportPaths goes the other
// way with ToStored.
std::string Shown(const Store& store, const std::string& path) { return store.sharedRoots().Shown(path); }

// A path's outcome, for the plain lines ("what<TAB>path[<TAB>why]") and the JSON arrays.
struct Outcomes {
    bool json = false;
    QJsonObject arrays;
    // `key` is the fixed JSON array name, while `word` is the translated label for the plain line.
    // A path skipped for a reason prints as three tab-separated fields, and without a reason the
    // last tab is left out too. Rows are gathered in both modes, but plain lines are written
    // immediately.
    void add(const Store& store, const char* key, const std::string& word, const std::string& path,
             const std::string& reason = {}) {
        const std::string why = ShownText(reason);
        QJsonObject row = TextObject("path", Shown(store, path));
        if (!why.empty()) PutText(row, "reason", why);
        // A key not used before yields an empty array. The array is a copy, so it has to be
        // inserted again after the append.
        QJsonArray list = arrays.value(key).toArray();
        list.append(row);
        arrays.insert(key, list);
        if (!json) WriteOut(word + "\t" + Shown(store, path) + (why.empty() ? "" : "\t" + why) + "\n");
    }
    // Each key listed here appears in the JSON even when its array is empty, so scripts need not
    // test for it. A key given to add() but not listed here would be left out of the output, so a
    // new outcome has to be added in both places.
    int finish(std::initializer_list<const char*> keys, int code) {
        if (!json) return code;
        QJsonObject out;
        for (const char* key : keys) out.insert(key, arrays.value(key).toArray());
        WriteJson(out);
        return code;
    }
};

// The kept paths to import from: each one named, and with --recursive everything under a folder.
// Paths found on disk are kept in the store's form (a shared root's). A symbolic link under the
// folder is passed over, as the walk does not enter linked folders: its attribute would be another
// file's, perhaps outside the folder.
std::vector<std::pair<std::string, bool>> ImportPaths(Store& store, const std::vector<std::string>& named, bool recursive) {
    // The flag later decides whether a link is followed and whether a path without an attribute is
    // reported. A path reached twice, say named and also under a named folder, is listed twice.
    std::vector<std::pair<std::string, bool>> paths;  // kept path, named on the command line
    for (const std::string& path : named) {
        paths.emplace_back(path, true);
        if (!recursive) continue;
        const std::string local = DiskPath(store, path);
        std::error_code ec;
        // symlink_status does not follow links, so a named link to a folder stays in the list
        // itself but is not walked.
        if (local.empty() || !fs::is_directory(fs::symlink_status(PathFromUtf8(local), ec))) continue;
        // Folders without read permission are skipped; another error ends the walk of this folder,
        // and the paths found until then stay in the list.
        for (fs::recursive_directory_iterator it(PathFromUtf8(local), fs::directory_options::skip_permission_denied, ec), end;
             !ec && it != end; it.increment(ec)) {
            std::error_code linkError;
            // An entry whose type cannot be read is passed over like a link.
            if (it->is_symlink(linkError) || linkError) continue;
            paths.emplace_back(store.sharedRoots().ToStored(it->path().string()), false);
        }
    }
    return paths;
}

// The checks run from the cheapest to the store lookup, and the first that applies decides the
// path's outcome. Skipped paths leave the exit code at 0; a missing path or a failed save makes it
// 1, and the loop still goes on with the next path.
int ImportCommand(Store& store, const CliOptions& o, const XattrOptions& x) {
    Outcomes out;
    out.json = o.json;
    int code = kExitOk;
    for (const auto& [path, named] : ImportPaths(store, o.paths, x.recursive)) {
        std::string value;
        int error = 0;
        // What the walk found is read without following a link that took its place meanwhile.
        const AttributeState state = ReadCommentAttribute(DiskPath(store, path), value, error, named);
        // Some tools end the value with a NUL.
        while (!value.empty() && value.back() == '\0') value.pop_back();
        if (state == AttributeState::Missing) {
            out.add(store, "failed", cli::translate("velumark-cli", "不存在"), path);
            code = kExitFailed;
            continue;
        }
        // A value made up only of NULs is empty by now and counts as no comment.
        if (state != AttributeState::Present || value.empty()) {
            // Under a folder only what has an attribute is listed.
            if (named)
                out.add(store, "skipped", cli::translate("velumark-cli", "跳过"), path,
                        state == AttributeState::Unsupported ? cli::translate("velumark-cli", "文件系统不支持文件属性")
                        : state == AttributeState::Failed
                            ? Fill(cli::translate("velumark-cli", "无法读取文件属性：%1"), {std::strerror(error)})
                            : cli::translate("velumark-cli", "没有 user.xdg.comment"));
            continue;
        }
        // PutText would show such a value with replacement characters, but a stored item has no
        // such second form, so the value is not taken.
        if (!IsUtf8(value)) {
            out.add(store, "skipped", cli::translate("velumark-cli", "跳过"), path,
                    cli::translate("velumark-cli", "user.xdg.comment 不是有效的 UTF-8 文本"));
            continue;
        }
        // Without this check, text that Velumark generated from a path's items would come back as
        // another item of the same path.
        if (IsOwnAttribute(store, path, value)) {
            out.add(store, "skipped", cli::translate("velumark-cli", "跳过"), path,
                    cli::translate("velumark-cli", "user.xdg.comment 是 Velumark 写入的"));
            continue;
        }
        std::vector<ItemDetail> items;
        std::string readError;
        // A failed read of the store ends the whole command here, without finish(), so with JSON
        // no object is written.
        if (ReadItemDetails(store, path, items, readError) != kStoreOk) return Fail(kExitFailed, StoreFailureText(store, readError));
        const auto existing = std::find_if(items.begin(), items.end(), [](const ItemDetail& i) { return i.name == kImportedName; });
        // Without --replace an existing item is always kept. With it, an item is left alone only
        // if it is text and already equal: "a" over "a" is skipped, "b" over "a" is saved, and a
        // picture is replaced whatever its text.
        if (existing != items.end() && (!x.replace || (!existing->picture && existing->text == value))) {
            out.add(store, "skipped", cli::translate("velumark-cli", "跳过"), path,
                    !x.replace ? cli::translate("velumark-cli", "已有注释项“备注”（--replace 替换它）")
                               : cli::translate("velumark-cli", "注释项“备注”已是这个文本"));
            continue;
        }
        ItemContent item;
        item.name = kImportedName;
        // Stored data like the name, so not translated.
        item.type = "文本";
        item.text = value;
        const SaveItemResult saved = AddItem(store, path, item, CurrentTimeText());
        if (saved.status == OpStatus::Failed) {
            out.add(store, "failed", cli::translate("velumark-cli", "失败"), path,
                    StoreFailureText(store, saved.error));
            code = kExitFailed;
            continue;
        }
        // New and replaced items share the "imported" array; only the plain line tells them apart.
        out.add(store, "imported",
                saved.replaced ? cli::translate("velumark-cli", "替换") : cli::translate("velumark-cli", "导入"), path);
    }
    return out.finish({"imported", "skipped", "failed"}, code);
}

// Missing paths are sorted out first, so that the others are still written. Only those set the
// exit code to 1 path by path; a foreign, moved or unsupported file is listed and leaves it as it
// is.
int WriteCommand(Store& store, const CliOptions& o) {
    Outcomes out;
    out.json = o.json;
    int code = kExitOk;
    std::vector<std::string> present;
    for (const std::string& path : o.paths) {
        const std::string local = DiskPath(store, path);
        // An empty result from DiskPath is treated like a file that does not exist.
        if (local.empty() || PathIsMissing(local)) {
            out.add(store, "failed", cli::translate("velumark-cli", "不存在"), path);
            code = kExitFailed;
        } else {
            present.push_back(path);
        }
    }
    // Both exits below go through this, so the JSON has the same seven arrays whether or not
    // anything was written.
    const auto finish = [&out, &code] {
        return out.finish({"written", "removed", "unchanged", "foreign", "other_file", "unsupported", "failed"}, code);
    };
    if (present.empty()) return finish();
    const AttributeWriteResult result = WriteCommentAttributes(store, present);
    // A failure of the whole call returns without finish(), so no JSON object is written; in plain
    // mode the lines for missing paths are already out.
    if (result.status == OpStatus::Failed) return Fail(kExitFailed, StoreFailureText(store, result.error));
    const AttributeReport& r = result.report;
    // Shortened paths come in a list of their own beside the written ones, so the reason is looked
    // up for each written path; an empty string means the text fitted.
    const auto cut = [&r](const std::string& path) {
        return std::find(r.cut.begin(), r.cut.end(), path) != r.cut.end()
                   ? cli::translate("velumark-cli", "截短到文件系统允许的长度")
                   : std::string();
    };
    for (const std::string& path : r.written)
        out.add(store, "written", cli::translate("velumark-cli", "写入"), path, cut(path));
    for (const std::string& path : r.removed)
        out.add(store, "removed", cli::translate("velumark-cli", "删除"), path,
                cli::translate("velumark-cli", "没有文本注释项"));
    for (const std::string& path : r.unchanged)
        out.add(store, "unchanged", cli::translate("velumark-cli", "不变"), path);
    for (const std::string& path : r.foreign)
        out.add(store, "foreign", cli::translate("velumark-cli", "保留"), path,
                cli::translate("velumark-cli", "已有不是 Velumark 写入的文本"));
    for (const std::string& path : r.otherFile)
        out.add(store, "other_file", cli::translate("velumark-cli", "跳过"), path,
                cli::translate("velumark-cli", "已不是记录的那个文件（移动或替换过）"));
    for (const std::string& path : r.refused)
        out.add(store, "unsupported", cli::translate("velumark-cli", "不支持"), path,
                cli::translate("velumark-cli", "文件系统不支持或不允许写入文件属性"));
    return finish();
}

}  // namespace

std::vector<XattrCommand> AddXattrCommands(CLI::App& app, const std::function<void(CLI::App*)>& common, CliOptions& o) {
    // The parser stores flags through references into this object after this function has
    // returned. The import function captures the pointer and so keeps it alive, which means the
    // returned list has to outlive parsing.
    auto x = std::make_shared<XattrOptions>();
    CLI::App* xattr = app.add_subcommand(
        "xattr",
        cli::translate(
            "velumark-cli",
            "文件属性 user.xdg.comment（文件管理器显示、桌面搜索索引的注释）：import 取为注释项，write 写入注释"));
    common(xattr);
    // Zero subcommands are allowed so that a bare "xattr" reaches its own function below, which
    // answers with a translated hint and the usage exit code. More than one is refused, so import
    // and write cannot both run.
    xattr->require_subcommand(0, 1);
    xattr->footer(cli::translate(
        "velumark-cli",
        "写入的是注释中除图片以外的注释项，每项一行“名称：内容”，最长约 4 KB（更长的截短并以“…”结束）。"
        "Velumark 记下自己写入的文本：别的程序或用户写入的文本不会被覆盖或删除，只会列出。"
        "设置中勾选“在文件属性中显示注释”（config.ini 的 [interop] xattr=1）后，每次更改注释都会这样写入。\n"
        "路径的写法、JSON 的形式和退出状态见 velumark-cli --help。"));

    CLI::App* import = xattr->add_subcommand(
        "import", cli::translate("velumark-cli", "把各路径已有的 user.xdg.comment 取为注释项“备注”"));
    common(import);
    import->add_option("PATH", o.paths, cli::translate("velumark-cli", "文件或文件夹"))->type_name("")->required();
    import->add_flag("--recursive", x->recursive, cli::translate("velumark-cli", "也导入文件夹中各层的文件和文件夹"));
    import->add_flag("--replace", x->replace,
                     cli::translate("velumark-cli", "替换已有的注释项“备注”（没有它时跳过这样的路径）"));

    CLI::App* write = xattr->add_subcommand(
        "write", cli::translate("velumark-cli", "现在把各路径的注释写入 user.xdg.comment，规则与设置中的相同"));
    common(write);
    // Bound to the same o.paths as import's PATH, which works because at most one of the two
    // subcommands can be given.
    write->add_option("PATH", o.paths, cli::translate("velumark-cli", "文件或文件夹"))->type_name("")->required();

    return {
        {xattr,
         [](Store&, CliOptions&) {
             return Fail(kExitUsage,
                         cli::translate("velumark-cli", "缺少命令 import 或 write；用法见 velumark-cli xattr --help"));
         },
         false},
        {import, [x](Store& store, CliOptions& options) { return ImportCommand(store, options, *x); }, true},
        {write, WriteCommand, true},
    };
}
