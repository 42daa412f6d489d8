/*
 * Takes one velumark-cli command line from parsing to its exit status. RunCli builds a CLI11
 * parser whose options write into structs kept in RunCli, and lists a Command entry for each
 * subcommand with the function to run and whether it changes the store. After parsing it picks the
 * deepest command given, checks its arguments and completes its paths, then settles the program
 * folder and the store's location, opens the store and calls the function. The order matters: the
 * language comes before any text, --home before any program file is looked up, and path completion
 * before the change to shared form. Copying a store and optimizing a data file leave this route
 * early, because they run without the store opened here.
 */
#include "cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <system_error>

#include "clicommands.h"
#include "clidescript.h"
#include "cliexport.h"
#include "clioptimize.h"
#ifdef VELUMARK_POSTGRES
#include "clicopystore.h"
#endif
#include "clioutput.h"
#include "clitext.h"
#include "clixattr.h"
#include "configfile.h"
#include "location.h"
#include "store.h"
#include "deliveredschema.h"
#include "log.h"
#include "paths.h"
#include "sharedroots.h"
#include "storefile.h"

#ifndef VELUMARK_VERSION
// Stands in when the build defines no version; --version then prints "velumark-cli 0".
#define VELUMARK_VERSION "0"
#endif

namespace {

namespace fs = std::filesystem;

// QT_TRANSLATE_NOOP only marks the text for the translation tools. The constant keeps the source
// text, and RunCli translates it through CliText once the language is installed.
const char* const kDescription = QT_TRANSLATE_NOOP(
    "velumark-cli",
    "Velumark 的命令行：在终端和脚本里查看、添加、删除和搜索文件与文件夹的注释，备份和恢复注释数据。\n"
    "它与 Velumark 窗口使用同一个程序文件夹和同一份数据（数据文件 velumark.db "
    "或团队库），每个更改都是与窗口相同的存储操作"
    "（一个事务，遇到其他窗口的锁最多等待 5 秒）。");

// Marked for translation in the same way as kDescription. RunCli attaches it to the top-level
// parser after the subcommands exist.
const char* const kFooter = QT_TRANSLATE_NOOP(
    "velumark-cli",
    "程序文件夹：\n"
    "  与窗口相同：环境变量 VELUMARK_HOME 指定的文件夹，否则按窗口的规则确定；--home DIR 优先于二者。\n"
    "\n"
    "数据所在：\n"
    "  与窗口相同：环境变量 VELUMARK_STORE，否则 config.ini 的 [store] location=，否则程序文件夹的 velumark.db；\n"
    "  --store LOCATION 优先于它们。以 postgresql:// 或 postgres:// 开头的 URI，或 libpq 的 key=value 连接串\n"
    "  （如 service=velumark）是团队库（PostgreSQL），其他的是数据文件。密码不写在连接串里：由 ~/.pgpass、\n"
    "  PGPASSFILE 或服务文件提供；连接串中的 password= 在任何输出中都显示为 ***。\n"
    "\n"
    "路径：\n"
    "  PATH、TARGET 是被注释的文件或文件夹，按原样的字节使用（也可以不是 UTF-8）。相对路径以当前文件夹补成\n"
    "  绝对路径（按字面去掉 . 和 ..，不解析符号链接）；绝对路径原样使用。以 - 开头的路径写在 -- 之后。\n"
    "  团队库中，config.ini 的 [shared roots] 下的路径按共享形式 velumark://名称/... 保存，输出为这台计算机的\n"
    "  本地路径；这台计算机没有映射的共享根下的路径按共享形式输出，也可以按共享形式给出。\n"
    "\n"
    "输出：\n"
    "  不加 --json 时，文本和路径按原样的字节写出。加 --json 时输出 JSON，键名固定；一个文本（路径、名称、\n"
    "  内容、日志行）不是有效的 UTF-8 时，该键的值是把无法解码的字节换成 U+FFFD 的文本，同时多一个键\n"
    "  “键名_base64”，值是原始字节的标准 Base64 编码（例如 \"path\" 和 \"path_base64\"）。时间 \"time\"（以及\n"
    "  \"saved\"）是保存的文本“yyyy-mm-dd hh:mm:ss”（本机时间），旁边的 \"time_iso\"（\"saved_iso\"）是同一时刻带本机\n"
    "  时差的 ISO 8601 形式，如 2026-12-16T10:20:03+08:00；保存的文本不是这种形式时为 null。\n"
    "  列出路径或名称的命令（show、paths、list、search、templates、relink、roots）加 -0（--null）时，如\n"
    "  find -print0，只输出路径，每个以 NUL 结束，供 xargs -0 使用：show 输出注释项名称，templates 输出\n"
    "  模板名称，relink 输出找到的路径，roots 输出文件夹；其他字段只在不加 -0 的输出和 --json 中。\n"
    "  -q（--quiet）：成功时标准输出上什么也没有（写到 - 的导出内容除外），错误仍写在标准错误上。\n"
    "\n"
    "退出状态：\n"
    "  0 成功；1 命令无法完成，例如 PATH 没有注释（原因写在标准错误上，并指出相关的路径或文件）；\n"
    "  2 命令行用法错误。\n"
    "\n"
    "示例：\n"
    "  velumark-cli add ~/报告.docx 备注 \"第二版，已交\"\n"
    "  velumark-cli add ~/报告.docx 说明 --file notes.txt\n"
    "  velumark-cli add ~/照片 封面 --picture cover.png\n"
    "  velumark-cli show ~/报告.docx --json\n"
    "  velumark-cli search --content 第二版 --time 2024-05\n"
    "  velumark-cli copy ~/报告.docx ~/报告-打印版.pdf\n"
    "  velumark-cli backup /mnt/备份\n"
    "\n"
    "每个命令的详细用法：velumark-cli 命令 --help");

// Relative paths are taken from the working folder; absolute paths keep their exact bytes.
// A path in the shared form ("velumark://name/...") is a kept path given as it is.
std::string AbsoluteNotePath(const std::string& path) { return IsSharedPath(path) ? path : CompleteNotePath(path); }

// One runnable subcommand. RunCli keeps these in one list and uses it to find the chosen command,
// to name the right help after an error and to decide how the store is opened.
struct Command {
    // Owned by the parser it was added to, so an entry must not be used after RunCli's `app` is
    // gone.
    CLI::App* app;
    // Empty for the store copy, which RunCli dispatches by its `app` before it reaches the call of
    // run. Another entry without a function would need the same treatment.
    std::function<int(Store&, CliOptions&)> run;
    bool writes;  // changes the store: the schema upgrade runs first, as at the window's start
};

// "velumark-cli templates add" for the command `app`.
std::string FullName(const CLI::App* app) {
    // Walks from the command up to the root and puts each name in front. For the inner add this
    // gives " add", then " templates add". The root has no parent, so the loop stops there and its
    // name comes from the literal below; a null or root `app` gives just "velumark-cli".
    std::string name;
    for (; app && app->get_parent(); app = app->get_parent()) name = " " + app->get_name() + name;
    return "velumark-cli" + name;
}

// The usage problems CLI11 finds, said in the user's words.
std::string UsageText(const CLI::ParseError& e) {
    // CLI11 names the kind of error in get_name and puts the details in what(). The kinds are told
    // apart by that name, and one without a case of its own falls through to the general message
    // with CLI11's text in it.
    const std::string what = e.what();
    const std::string kind = e.get_name();
    if (kind == "ArgumentMismatch" || kind == "ConversionError") {
        // Keeps what stands before the first colon, where CLI11 may put the option's name. Without
        // a colon find returns npos and substr keeps the whole message.
        const std::string option = what.substr(0, what.find(':'));
        return Fill(cli::translate("velumark-cli", "选项 %1 的取值不对"), {option});
    }
    if (kind == "ExtrasError") return Fill(cli::translate("velumark-cli", "无法识别的参数（%1）"), {what});
    if (kind == "RequiredError") {
        // "PATH is required" is cut to "PATH"; a message worded differently is shown whole.
        const size_t is = what.find(" is required");
        return Fill(cli::translate("velumark-cli", "缺少参数 %1"),
                    {is == std::string::npos ? what : what.substr(0, is)});
    }
    if (kind == "ExcludesError") return Fill(cli::translate("velumark-cli", "选项不能同时使用（%1）"), {what});
    return Fill(cli::translate("velumark-cli", "命令行有误（%1）"), {what});
}

// What `app` left unparsed, without the "--" that ended its options: the words after it are
// arguments, and only those that found no place are extras.
std::vector<std::string> Extras(const CLI::App* app) {
    // remaining() includes the "--" mark while remaining_size() does not count it, so a difference
    // between the two means a mark is present. For {"--", "x"} the sizes are 2 and 1, and {"x"} is
    // returned.
    std::vector<std::string> extras = app->remaining();
    if (extras.size() > app->remaining_size()) {
        const auto mark = std::find(extras.begin(), extras.end(), "--");
        // Erases the first mark only: a second "--" was typed as an argument and has to be
        // reported like other words.
        if (mark != extras.end()) extras.erase(mark);
    }
    return extras;
}

}  // namespace

// Returns the process's exit status: kExitUsage for a command line that cannot be used,
// kExitFailed for a store that cannot be prepared or opened, otherwise what the parser's help or
// the command gives back.
int RunCli(int argc, char** argv) {
    // Every text below, the parser's too, is in the user's language.
    InstallCliLanguage(argc, argv);
    // The commands share these fields: PATH of show and PATH of add both land in o.path. That
    // works because one command runs per call. The parser holds references to them, so they must
    // live as long as `app`.
    CliOptions o;
    std::string home;
    std::string storeLocation;

    CLI::App app(CliText(kDescription), "velumark-cli");
    // Subcommands take over the option defaults when they are created, so the group name has to be
    // set before the first add_subcommand.
    app.option_defaults()->group(cli::translate("velumark-cli", "选项"));
    app.set_help_flag("-h,--help", cli::translate("velumark-cli", "显示帮助并退出"));
    app.set_version_flag("--version", std::string("velumark-cli ") + VELUMARK_VERSION,
                         cli::translate("velumark-cli", "显示版本并退出"));
    // Zero commands is accepted by the parser so that RunCli can report a missing command in its
    // own words below; more than one is not.
    app.require_subcommand(0, 1);
    // An unknown command name is kept as a leftover word instead of ending the parse, and is
    // reported below as an unknown command.
    app.allow_extras();
    // Subcommands created later share this formatter object, so the labels set here also apply to
    // their help.
    auto formatter = app.get_formatter();
    formatter->label("Usage", cli::translate("velumark-cli", "用法"));
    formatter->label("OPTIONS", cli::translate("velumark-cli", "选项"));
    formatter->label("SUBCOMMAND", cli::translate("velumark-cli", "命令"));
    formatter->label("SUBCOMMANDS", cli::translate("velumark-cli", "命令"));
    formatter->label("Positionals", cli::translate("velumark-cli", "参数"));
    formatter->label("Subcommands", cli::translate("velumark-cli", "命令"));
    formatter->label("TEXT", cli::translate("velumark-cli", "文本"));
    // An empty label removes the word CLI11 would print beside required options and arguments.
    formatter->label("REQUIRED", "");
    formatter->column_width(34);

    // Gives a subcommand the options that are also valid before its name, bound to the same
    // variables. Nested subcommands need it too: anyGiven below looks up --home and --store at
    // each level from the chosen command upwards, and get_option throws where one is absent.
    auto common = [&](CLI::App* sub) {
        sub->set_help_flag("-h,--help", cli::translate("velumark-cli", "显示此命令的帮助并退出"));
        sub->add_flag("--json", o.json, cli::translate("velumark-cli", "以 JSON 输出（键名固定）"));
        sub->add_flag("-q,--quiet", o.quiet,
                      cli::translate("velumark-cli", "成功时什么也不输出（错误仍写在标准错误上）"));
        sub->add_option("--home", home, cli::translate("velumark-cli", "程序文件夹，优先于 VELUMARK_HOME"))
            ->type_name("DIR");
        sub->add_option(
               "--store", storeLocation,
               cli::translate("velumark-cli",
                              "数据所在：数据文件或团队库（PostgreSQL 连接串），优先于 VELUMARK_STORE 和 config.ini"))
            ->type_name("LOCATION");
        // Surplus words stay with the subcommand, so they can be gathered from the levels and
        // named in one message.
        sub->allow_extras();
        sub->group(cli::translate("velumark-cli", "命令"));
        sub->footer(cli::translate("velumark-cli", "路径的写法、JSON 的形式和退出状态见 velumark-cli --help。"));
    };
    // The top level's own copies of the options from common accept them before the command's name,
    // as in "velumark-cli --json show PATH".
    app.add_flag("--json", o.json, cli::translate("velumark-cli", "以 JSON 输出（键名固定）"));
    app.add_flag("-q,--quiet", o.quiet, cli::translate("velumark-cli", "成功时什么也不输出（错误仍写在标准错误上）"));
    app.add_option("--home", home, cli::translate("velumark-cli", "程序文件夹，优先于 VELUMARK_HOME"))
        ->type_name("DIR");
    app.add_option(
           "--store", storeLocation,
           cli::translate("velumark-cli",
                          "数据所在：数据文件或团队库（PostgreSQL 连接串），优先于 VELUMARK_STORE 和 config.ini"))
        ->type_name("LOCATION");

    // `chosen` will point into this list, so nothing may be added once a command has been picked.
    std::vector<Command> commands;
    auto command = [&](const char* name, const std::string& help, bool writes,
                       std::function<int(Store&, CliOptions&)> run) {
        // Adds a top-level command only. Nested ones are added to their parent, passed to common
        // and pushed into the list by hand. The returned pointer is for adding the command's own
        // arguments.
        CLI::App* sub = app.add_subcommand(name, help);
        common(sub);
        commands.push_back({sub, std::move(run), writes});
        return sub;
    };
    // The commands that list paths or names: -0 writes the paths (or names) alone, each ended by NUL,
    // as find -print0 does, so that xargs -0 takes each as one argument.
    auto nulFlag = [&](CLI::App* sub) {
        // Returns the subcommand so that calls can be nested, as in pathArg(nulFlag(show)).
        sub->add_flag("-0,--null", o.nul,
                      cli::translate("velumark-cli",
                                     "只输出路径（或名称），每个以 NUL 结束，如 find -print0（供 xargs -0 使用），不能与 --json 同用"));
        return sub;
    };
    auto pathArg = [&](CLI::App* sub) {
        // Positionals are filled in the order they are added, so pathArg runs before a command
        // adds NAME, FILE or TARGET: "show a b" puts a into o.path and b into o.name. The name
        // "PATH" is also what the path checks after parsing look up, so it cannot be changed here
        // alone.
        sub->add_option("PATH", o.path, cli::translate("velumark-cli", "被注释的文件或文件夹"))
            ->type_name("")
            ->required();
    };

    CLI::App* show = command(
        "show", cli::translate("velumark-cli", "列出 PATH 的注释项：名称、类型、内容（图片：大小和来源文件名）、时间"),
        false, ShowCommand);
    pathArg(nulFlag(show));
    show->add_option("NAME", o.name, cli::translate("velumark-cli", "只输出这个注释项的内容，原样的字节，不加换行"))
        ->type_name("");

    CLI::App* add = command("add", cli::translate("velumark-cli", "添加或修改 PATH 的注释项 NAME，与注释页的保存相同"),
                            true, AddCommand);
    pathArg(add);
    add->add_option("NAME", o.name, cli::translate("velumark-cli", "注释项名称"))->type_name("")->required();
    // Optional for the parser because the content may come from --file or --picture instead. That
    // exactly one of the three is given is checked after parsing.
    add->add_option("TEXT", o.text, cli::translate("velumark-cli", "文本内容"))->type_name("");
    add->add_option("--file", o.file,
                    cli::translate("velumark-cli", "文本内容取自文件 F（- 为标准输入），须为 UTF-8，最多 64 MiB"))
        ->type_name("F");
    add->add_option("--picture", o.picture, cli::translate("velumark-cli", "图片注释项，取自图片文件 F（不超过 1 MB）"))
        ->type_name("F");
    add->add_flag("--missing-ok", o.missingOk,
                  cli::translate("velumark-cli", "PATH 不存在也添加（否则拒绝，以免拼错的路径留下找不到的注释）"));

    CLI::App* rm = command("rm", cli::translate("velumark-cli", "删除 PATH 的注释项 NAME"), true, RemoveCommand);
    pathArg(rm);
    rm->add_option("NAME", o.name, cli::translate("velumark-cli", "注释项名称"))->type_name("")->required();

    pathArg(nulFlag(command("paths",
                            cli::translate("velumark-cli", "列出与 PATH 共享注释的所有路径及其种类（文件、文件夹）"),
                            false, PathsCommand)));
    pathArg(
        command("log", cli::translate("velumark-cli", "列出 PATH 的注释的操作日志，最早的在前"), false, LogCommand));

    CLI::App* copy =
        command("copy", cli::translate("velumark-cli", "让 TARGET 共享 PATH 的注释，与管理页的复制注释相同"), true,
                CopyCommand);
    pathArg(copy);
    // TARGET is bound to the list o.paths, so it takes the remaining words after PATH has taken
    // the first.
    copy->add_option("TARGET", o.paths, cli::translate("velumark-cli", "要共享注释的文件或文件夹"))
        ->type_name("")
        ->required();

    CLI::App* unlink = command(
        "unlink", cli::translate("velumark-cli", "从注释中移除这些路径；没有路径剩下的注释连同注释项和日志一起删除"),
        true, UnlinkCommand);
    // This PATH fills the list o.paths and leaves o.path empty, which is why the check for an
    // empty PATH below leaves unlink out.
    unlink->add_option("PATH", o.paths, cli::translate("velumark-cli", "要移除的路径"))->type_name("")->required();

    CLI::App* search = nulFlag(
        command("search", cli::translate("velumark-cli", "搜索注释，与查询页的条件和结果相同"), false, SearchCommand));
    search->add_option("--content", o.content, cli::translate("velumark-cli", "注释内容包含 T"))->type_name("T");
    search->add_option("--names", o.names, cli::translate("velumark-cli", "注释项名称包含其中一个词（以逗号分隔）"))
        ->type_name("A,B");
    search->add_option("--path", o.pathText, cli::translate("velumark-cli", "路径包含 T"))->type_name("T");
    search->add_option("--time", o.time, cli::translate("velumark-cli", "注释的创建时间"))
        ->type_name("YYYY[-MM[-DD[ HH]]]");
    search
        ->add_option("--picture", o.pictureChoice,
                     cli::translate("velumark-cli", "注释含有图片（yes）或不含图片（no）"))
        ->type_name("yes|no");
    // Replaces the footer that common has set, so the pointer to the general help is repeated as
    // the last line.
    search->footer(
        cli::translate("velumark-cli",
                       "与查询页相同：文本去掉首尾空白后按包含匹配，其中的 % 和 _ 是通配符，英文字母不分大小写；"
                       "时间按注释的创建时间匹配，一位数的月、日、时补成两位。\n"
                       "每行输出：加入注释的时间、制表符、路径；各行按注释编号、路径排列。加 -0 时只输出路径。\n"
                       "路径的写法、JSON 的形式和退出状态见 velumark-cli --help。"));

    // Not marked as writing: the flag is about the store, and this command only writes a file
    // outside it.
    CLI::App* exportPicture =
        command("export-picture", cli::translate("velumark-cli", "把 PATH 的图片注释项 NAME 导出为文件 FILE"), false,
                ExportPictureCommand);
    pathArg(exportPicture);
    exportPicture->add_option("NAME", o.name, cli::translate("velumark-cli", "图片注释项名称"))
        ->type_name("")
        ->required();
    exportPicture->add_option("FILE", o.file, cli::translate("velumark-cli", "导出的文件（- 为标准输出）"))
        ->type_name("")
        ->required();
    exportPicture->add_flag("--force", o.force, cli::translate("velumark-cli", "覆盖已存在的普通文件"));

    CLI::App* exportLog =
        command("export-log",
                cli::translate("velumark-cli", "把 PATH 的注释的操作日志导出为文件 FILE（GBK，每行以换行符结束）"),
                false, ExportLogCommand);
    pathArg(exportLog);
    exportLog->add_option("FILE", o.file, cli::translate("velumark-cli", "导出的文件（- 为标准输出）"))
        ->type_name("")
        ->required();
    exportLog->add_flag("--force", o.force, cli::translate("velumark-cli", "覆盖已存在的普通文件"));

    CLI::App* templates =
        command("templates", cli::translate("velumark-cli", "列出注释项名称模板；add NAME 添加，rm NAME 删除"), false,
                TemplatesCommand);
    // With no subcommand required, plain "templates" runs its own listing.
    nulFlag(templates)->require_subcommand(0, 1);
    CLI::App* addTemplate =
        templates->add_subcommand("add", cli::translate("velumark-cli", "添加名称模板 NAME（不区分英文字母大小写）"));
    common(addTemplate);
    addTemplate->add_option("NAME", o.name, cli::translate("velumark-cli", "模板名称"))->type_name("")->required();
    // The entry carries its own flag. "templates add" counts as writing although its parent does
    // not, because only the chosen entry's flag is read.
    commands.push_back({addTemplate, AddTemplateCommand, true});
    CLI::App* rmTemplate = templates->add_subcommand("rm", cli::translate("velumark-cli", "删除名称模板 NAME"));
    common(rmTemplate);
    rmTemplate->add_option("NAME", o.name, cli::translate("velumark-cli", "模板名称"))->type_name("")->required();
    commands.push_back({rmTemplate, RemoveTemplateCommand, true});

    CLI::App* backup =
        command("backup",
                cli::translate("velumark-cli", "把数据备份到 FOLDER（默认为设置中的备份目录），与设置对话框的备份相同"),
                false, BackupCommand);
    backup->add_option("FOLDER", o.folder, cli::translate("velumark-cli", "备份目录"))->type_name("");

    // Marked as writing, so a missing data file is first created from the delivered schema and the
    // backup can be restored into a program folder that has none yet.
    CLI::App* restore =
        command("restore",
                cli::translate("velumark-cli", "用备份文件 FILE 恢复数据，先检查文件，并把恢复前的数据保存在备份目录"),
                true, RestoreCommand);
    restore->add_option("FILE", o.file, cli::translate("velumark-cli", "备份文件"))->type_name("")->required();
    restore->add_flag("--yes", o.yes,
                      cli::translate("velumark-cli", "团队库：确认用备份替换全体成员的注释（没有它不恢复）"));
    restore->footer(cli::translate(
        "velumark-cli",
        "数据文件：备份文件的页整个换入。团队库（PostgreSQL）：库中全体成员的注释在一个事务中换成备份文件的，"
        "注释编号不会回退；这不能撤销，所以须加 --yes，没有它命令以状态 2 结束，什么也不改。"
        "两者都先把恢复前的数据保存为备份目录中的“<时间> 恢复前.bk”。\n"
        "路径的写法、JSON 的形式和退出状态见 velumark-cli --help。"));

    CLI::App* check =
        command("check",
                cli::translate(
                    "velumark-cli",
                    "检查数据文件的完整性，并列出不存在的路径、没有路径的注释、没有注释的路径和注释已不存在的注释项；"
                    "文本索引损坏时也列出（它随即标记为需要重建，内容搜索不再使用它）。团队库：列出同样的各项和字符对"
                    "与内容不符的注释项，数据页的完整性留给服务器自己的工具"),
                false, CheckCommand);
    command("reindex",
            cli::translate(
                "velumark-cli",
                "重建内容搜索的文本索引：丢弃现有的索引，由所有注释项重新建立；团队库：重新计算各注释项的字符对；"
                "在终端上显示进度"),
            true, ReindexCommand);

    // This function is reached only for a team store; for a data file RunCli calls OptimizeCommand
    // itself before any store is opened. Since the command is not marked as writing, a missing
    // data file is an error and is not created.
    CLI::App* optimize = command("optimize", OptimizeHelp(), false, [&](Store& s, CliOptions& c) {
        return OptimizeCommand(&s, s.location(), c);
    });
    optimize->add_flag("--yes", o.yes, cli::translate("velumark-cli", "不提问，直接优化"));
    optimize->footer(OptimizeFooter());

    // Counts as writing with or without --apply, so even a plain listing creates a missing data
    // file and runs the schema upgrade first.
    CLI::App* relink = command(
        "relink",
        cli::translate("velumark-cli",
                       "在 FOLDER 中找回移动了的文件：列出记录中已不存在的路径找到的匹配；--apply 更新打勾的行"),
        true, RelinkCommand);
    relink->add_option("FOLDER", o.folder, cli::translate("velumark-cli", "要查找的文件夹"))->type_name("")->required();
    nulFlag(relink)->add_flag("--apply", o.apply,
                              cli::translate("velumark-cli", "把注释交给打勾的行找到的路径，与设置对话框的更新相同"));
    relink->footer(
        cli::translate("velumark-cli",
                       "每行输出：[x] 或 [ ]（是否打勾）、旧路径、找到的路径、匹配方式，以制表符分隔；加 -0 时只输出找到的路径。"
                       "同一文件、名称大小和时间相同且只有一个候选的行打勾；只是大小和时间相同的行从不打勾。\n"
                       "路径的写法、JSON 的形式和退出状态见 velumark-cli --help。"));

    // Shared by the import and the export command, whose functions capture it by reference. It has
    // to stay in this scope until chosen->run has returned.
    DescriptOptions descript;
    AddImportDescriptOptions(command("import-descript", CliText(kImportDescriptHelp), true,
                                     [&](Store& s, CliOptions& c) { return ImportDescriptCommand(s, c, descript); }),
                             descript);
    AddExportDescriptOptions(command("export-descript", CliText(kExportDescriptHelp), false,
                                     [&](Store& s, CliOptions& c) { return ExportDescriptCommand(s, c, descript); }),
                             descript);

    CLI::App* roots = command(
        "roots",
        cli::translate("velumark-cli",
                       "列出 config.ini 中这台计算机的共享根：名称、文件夹、是否已挂载；apply 把记录改成共享形式"),
        false, RootsCommand);
    // Like templates, plain "roots" lists and needs no subcommand.
    nulFlag(roots)->require_subcommand(0, 1);
    roots->footer(cli::translate(
        "velumark-cli",
        "团队库中，共享根下的路径按“velumark://名称/其余部分”保存，每台计算机按自己的映射显示、打开、查询。"
        "每行输出：名称、文件夹、状态，以制表符分隔；加 -0 时只输出文件夹。文件夹中的 .velumark-root 写着共享根的名称，"
        "用来分辨已挂载的共享和空的挂载点。\n"
        "路径的写法、JSON 的形式和退出状态见 velumark-cli --help。"));
    CLI::App* applyRoots = roots->add_subcommand(
        "apply", cli::translate("velumark-cli",
                                "把记录中在共享根下的本地路径在一个事务中改成共享形式，每个路径记下移除和新增两行日志；"
                                "共享形式已有记录的路径保持不变并列出"));
    common(applyRoots);
    commands.push_back({applyRoots, ApplyRootsCommand, true});

    // These entries are built by the helper, which gets `common` so that its subcommands accept
    // the shared options too.
    for (XattrCommand& c : AddXattrCommands(app, common, o)) commands.push_back({c.app, std::move(c.run), c.writes});
    ExchangeOptions exchange;
    AddExchangeCommands(command, exchange);
    // The list command is made by a helper called above, so it is fetched by name. get_subcommand
    // throws when there is no such command, so this must stay after those calls.
    nulFlag(app.get_subcommand("list"));

#ifdef VELUMARK_POSTGRES
    CopyStoreOptions copyStoreOptions;
    CLI::App* copyStore = AddCopyStoreCommand(app, copyStoreOptions);
    // It has no function because it takes its own options struct; RunCli calls CopyStoreCommand
    // directly.
    commands.push_back({copyStore, nullptr, false});
#endif

    // Set last: subcommands made before take the program's footer as theirs.
    app.footer(CliText(kFooter));
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // For help and version CLI11 reports through exceptions; exit prints the text and gives
        // status 0.
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // The command the error belongs to, for the pointer to its help.
        std::string help = "velumark-cli";
        // The last parsed entry wins, so a nested command must stand after its parent in the list.
        // If NAME is missing in "templates add", both entries count as parsed and the hint names
        // "velumark-cli templates add".
        for (const Command& c : commands)
            if (c.app->parsed()) help = FullName(c.app);
        return Fail(kExitUsage, WithUsageHint(UsageText(e), help));
    }

    SetQuiet(o.quiet);
    // The deepest command chosen.
    const Command* chosen = nullptr;
    // Takes the first parsed entry and replaces it when a later one is its direct child. For
    // "templates add x" that is templates first, then add.
    for (const Command& c : commands)
        if (c.app->parsed() && (!chosen || c.app->get_parent() == chosen->app)) chosen = &c;
    if (!chosen) {
        // For "velumark-cli shwo x" the leftovers are "shwo" and "x", and the first is named as
        // the unknown command.
        const std::vector<std::string> extras = Extras(&app);
        if (!extras.empty())
            return Fail(kExitUsage,
                        WithUsageHint(Fill(cli::translate("velumark-cli", "未知的命令：%1"), {extras.front()}),
                                      "velumark-cli"));
        return Fail(kExitUsage, WithUsageHint(cli::translate("velumark-cli", "缺少命令"), "velumark-cli"));
    }
    // A command without room for more arguments hands the words after "--" back to the level above.
    std::vector<std::string> extras;
    // Leftovers can sit at more than one level, so they are gathered from the chosen command up to
    // the root before deciding that there are none.
    for (const CLI::App* level = chosen->app; level; level = level->get_parent())
        for (std::string& extra : Extras(level)) extras.push_back(std::move(extra));
    if (!extras.empty()) {
        std::string list;
        for (const std::string& extra : extras) list += (list.empty() ? "" : " ") + extra;
        return Fail(kExitUsage, WithUsageHint(Fill(cli::translate("velumark-cli", "多余的参数：%1"), {list}),
                                              FullName(chosen->app)));
    }
#ifdef VELUMARK_POSTGRES
    // A --json given before the command's name lands in o.json, one given after it in the copy's
    // own options; either is enough.
    copyStoreOptions.json = copyStoreOptions.json || o.json;
    // Returns ahead of the steps below, which settle and open a single store.
    if (chosen->app == copyStore) return CopyStoreCommand(copyStoreOptions);
#endif
    // What each command needs, said with the argument's name.
    auto usage = [&](const std::string& text) { return Fail(kExitUsage, WithUsageHint(text, FullName(chosen->app))); };
    if (o.nul && o.json) return usage(cli::translate("velumark-cli", "-0 不能与 --json 同时使用"));
    if (chosen->app == add) {
        // Counted rather than tested for content, so an explicit empty TEXT is still a given text.
        o.hasText = add->get_option("TEXT")->count() > 0;
        // Adds one for each source present. "add P N text --file f" gives 2 and "add P N" gives 0;
        // both are refused.
        const int given = (o.hasText ? 1 : 0) + (add->get_option("--file")->count() ? 1 : 0) +
                          (add->get_option("--picture")->count() ? 1 : 0);
        if (given != 1)
            return usage(cli::translate("velumark-cli", "内容须用 TEXT、--file F 或 --picture F 三者之一给出"));
        if ((add->get_option("--file")->count() && o.file.empty()) ||
            (add->get_option("--picture")->count() && o.picture.empty()))
            return usage(cli::translate("velumark-cli", "--file 和 --picture 需要一个文件名"));
    }
    // These fields must be UTF-8. PATH and TARGET are left out because a file name may be any
    // bytes. A field that was not given is empty and passes.
    for (const auto& [text, what] : {std::pair{&o.name, QT_TRANSLATE_NOOP("velumark-cli", "名称")},
                                     {&o.text, QT_TRANSLATE_NOOP("velumark-cli", "内容")},
                                     {&o.content, "--content"},
                                     {&o.names, "--names"},
                                     {&o.pathText, "--path"}}) {
        if (!IsUtf8(*text))
            return usage(Fill(cli::translate("velumark-cli", "%1不是有效的 UTF-8 文本"), {CliText(what)}));
    }
    // A required argument may still be the empty string, which the parser accepts. The check goes
    // by command because NAME is optional for show, where an omitted one leaves o.name empty as
    // well.
    if ((chosen->app == addTemplate || chosen->app == rmTemplate || chosen->app == add || chosen->app == rm) &&
        o.name.empty())
        return usage(cli::translate("velumark-cli", "名称不能为空"));
    // Recorded before ToStored below, which can turn a local path into the shared form; after
    // that, what the user typed could no longer be told.
    o.pathKept = IsSharedPath(o.path);
    // An empty PATH is not completed, so the check below still sees it as empty.
    if (chosen->app->get_option_no_throw("PATH") && !o.path.empty()) o.path = AbsoluteNotePath(o.path);
    // unlink and the xattr commands take any number of PATHs (o.paths).
    const bool manyPaths = chosen->app == unlink || chosen->app->get_parent()->get_name() == "xattr";
    if (o.path.empty() && chosen->app->get_option_no_throw("PATH") && !manyPaths)
        return usage(cli::translate("velumark-cli", "PATH 不能为空"));
    // Covers the TARGETs of copy and the PATHs of unlink and the xattr commands. One empty entry
    // refuses the whole command before the store is opened.
    for (std::string& path : o.paths) {
        if (path.empty()) return usage(cli::translate("velumark-cli", "路径不能为空"));
        path = AbsoluteNotePath(path);
    }
    // FOLDER of relink is completed like a note path, while the one of backup reaches
    // BackupCommand as typed.
    if (chosen->app == relink) o.folder = AbsoluteNotePath(o.folder);

    // An option given before or after the command's name.
    const auto anyGiven = [&](const char* option) {
        // Counts occurrences, so an option given with an empty value differs from one left out.
        // The root is counted here and the loop covers the levels below it, so --home is found in
        // "--home D templates add x" as well as in "templates --home D add x".
        bool given = app.get_option(option)->count() > 0;
        for (const CLI::App* level = chosen->app; level->get_parent(); level = level->get_parent())
            given = given || level->get_option(option)->count() > 0;
        return given;
    };
    if (anyGiven("--home")) {
        if (home.empty()) return usage(cli::translate("velumark-cli", "--home 需要一个文件夹"));
            // The same override as VELUMARK_HOME, through the program-folder rule itself.
#ifdef _WIN32
        _putenv_s("VELUMARK_HOME", home.c_str());
#else
        // The last argument replaces a VELUMARK_HOME that is already set. This has to happen
        // before MoveOldProgramFiles, SettingsFilePath and LogFile, which depend on the program
        // folder.
        setenv("VELUMARK_HOME", home.c_str(), 1);
#endif
    }

    // A store that cannot be read at all: a check with --json still answers in JSON.
    const auto unreadable = [&](const std::string& message) {
        // The JSON comes in addition to the message on standard error, and the status is a failure
        // either way.
        if (chosen->app == check && o.json) WriteCheckFailureJson(message);
        return Fail(kExitFailed, message);
    };
    std::string location = storeLocation;
    // An installed program's files that an earlier version kept in the data folder go to their own.
    MoveOldProgramFiles();
    // The configured location is read only when --store was not given. An explicit --store ""
    // stays empty and is refused next, so a script with an unset variable does not end up working
    // on the default store.
    if (!anyGiven("--store")) location = StoreLocation(SettingsFilePath());
    if (location.empty()) return usage(cli::translate("velumark-cli", "--store 需要数据文件或团队库的连接串"));
    if (!IsPostgresLocation(location)) {
        const std::string& storeFile = location;
        // symlink_status looks at the entry itself, so a link counts as present even when its
        // target is missing. The error code keeps a failed lookup from throwing.
        std::error_code ec;
        // A command that only reads creates nothing: a mistyped --home leaves no store behind.
        if (!chosen->writes && !fs::exists(fs::symlink_status(PathFromUtf8(storeFile), ec)))
            return unreadable(Fill(
                cli::translate("velumark-cli", "找不到数据文件：%1（先启动一次 Velumark，或用 --home 指定程序文件夹）"),
                {storeFile}));
        // As at the window's start: a missing or empty store is made from the delivered schema, and a
        // file that is no store is refused before anything is written to it.
        if (chosen->writes) MakeProgramFolder();
        std::string prepared;
        // Runs for reading commands too, whose file is known to exist by now. On failure
        // `prepared` holds the reason.
        if (!PrepareStoreFile(storeFile, DeliveredSchema(), prepared)) {
            // A store that could not be made comes with the database's text alone.
            if (!fs::exists(fs::symlink_status(PathFromUtf8(storeFile), ec)))
                prepared = Fill(cli::translate("velumark-cli", "无法创建数据文件 %1：%2"), {storeFile, prepared});
            return unreadable(prepared);
        }
    }
    // Diagnostics go to the program folder's log.txt, as the window's do; the command reports
    // its own errors on standard error.
    g_log.Open(LogFile(), true);
    g_log.toDebugger = false;
    if (chosen->app == optimize && !IsPostgresLocation(location)) {
        // The conversion opens the store file itself: a connection of this process would keep a
        // store in WAL mode from leaving it for the VACUUM.
        const int code = OptimizeCommand(nullptr, location, o);
        // Once the log is open, each way out closes it before returning.
        g_log.Close();
        return code;
    }
    std::string error;
    std::unique_ptr<Store> store = OpenStoreAt(location, error);
    if (!store) {
        g_log.Close();
        // A team store's error is passed on alone, so no connection string is added to it here;
        // for a data file the path is put in front.
        return unreadable(IsPostgresLocation(location)
                              ? error
                              : Fill(cli::translate("velumark-cli", "无法打开数据文件：%1：%2"), {location, error}));
    }
    // One line per command: check lists the same objects itself.
    if (chosen->app != check)
        if (const std::string warning = store->SchemaWarning(); !warning.empty()) Fail(kExitOk, warning);
    if (chosen->writes) store->Upgrade();
    // A team store keeps paths under this machine's shared roots in their shared form.
    std::vector<std::string> rootProblems;
    UseSharedRoots(*store, SettingsFilePath(), &rootProblems);
    UseCommentAttributeSetting(*store, SettingsFilePath());
    // Fail with kExitOk only reports: its result is dropped and the command goes on without the
    // unusable roots. Plain "roots" is left out, but "roots apply" does get these lines, because
    // `chosen` is then the apply entry.
    if (chosen->app != roots)
        for (const std::string& problem : rootProblems)
            Fail(kExitOk, Fill(cli::translate("velumark-cli", "config.ini：%1（没有使用）"), {problem}));
    // Belongs to the store, so it must not be used after store.reset().
    const SharedRoots& shared = store->sharedRoots();
    if (!o.path.empty()) o.path = shared.ToStored(o.path);
    for (std::string& path : o.paths) path = shared.ToStored(path);
    // This is a fragment to search for and not a whole path, so it was never completed and has its
    // own conversion.
    o.pathText = shared.SearchText(o.pathText);
    const int code = chosen->run(*store, o);
    // The store goes before the log, so whatever it may log while closing still finds the log
    // open.
    store.reset();
    g_log.Close();
    return code;
}
