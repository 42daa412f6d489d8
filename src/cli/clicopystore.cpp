/*
 * Registers the copy-store subcommand and carries it out. Parsing fills a CopyStoreOptions; the
 * handler passes both locations to CopyStore together with a progress callback, then turns the
 * returned result into text or JSON and an exit code. The copy itself happens in CopyStore, so
 * this code only checks the arguments, draws progress and reports. Locations in the success report
 * go through MaskedLocation, because a connection string can hold a password.
 */
#include "clicopystore.h"

#include <CLI/CLI.hpp>
#include <QJsonArray>
#include <QJsonObject>
#include <iostream>

#ifdef _WIN32
#include <io.h>
// The Windows C runtime declares this function as _isatty in io.h; the macro lets the one call
// below compile on both systems.
#define isatty _isatty
#else
#include <unistd.h>
#endif

#include "clioutput.h"
#include "clitext.h"
#include "copystore.h"
#include "deliveredschema.h"
#include "location.h"

CLI::App* AddCopyStoreCommand(CLI::App& app, CopyStoreOptions& options) {
    // CLI11 keeps references to the fields bound below and writes them when the command line is
    // parsed, so `options` has to outlive the parse, not just this call.
    CLI::App* sub = app.add_subcommand(
        "copy-store",
        cli::translate(
            "velumark-cli",
            "把 FROM 的全部注释数据复制到空的 TO：在数据文件与团队库（PostgreSQL）之间搬迁，逐行、逐字节不变"));
    sub->set_help_flag("-h,--help", cli::translate("velumark-cli", "显示此命令的帮助并退出"));
    sub->add_flag("--json", options.json, cli::translate("velumark-cli", "以 JSON 输出（键名固定）"));
    sub->add_option("FROM", options.from, cli::translate("velumark-cli", "复制的来源：数据文件或团队库"))
        ->type_name("")
        ->required();
    sub->add_option("TO", options.to, cli::translate("velumark-cli", "复制的目标：空的数据文件或团队库"))
        ->type_name("")
        ->required();
    // With extras allowed, a surplus argument does not fail the parse; CLI11 keeps it in the
    // subcommand's remaining(), where the caller can read it through the returned pointer.
    sub->allow_extras();
    sub->group(cli::translate("velumark-cli", "命令"));
    sub->footer(cli::translate(
        "velumark-cli",
        "FROM、TO 是数据文件的路径，或 PostgreSQL 的连接串（postgresql://… 或 key=value 形式，例如 "
        "\"service=velumark\"）；显示时其中的密码换成 ***。\n"
        "TO 必须是空的：没有注释、路径、注释项、日志和路径标识。不存在的数据文件按交付的结构建立，空的数据库建立"
        " Velumark 的表；TO 的名称模板换成 FROM 的。\n"
        "FROM 中 TO 无法原样存放的值（例如整数列里的文字）全部列出，这时什么也不写。复制在一个事务中完成，"
        "失败时 TO 保持原样；FROM 只读不写。在终端上显示进度。\n"
        "JSON 的形式和退出状态见 velumark-cli --help。"));
    return sub;
}

int CopyStoreCommand(const CopyStoreOptions& options) {
    // required() only demands that an argument is present, so an empty string (FROM given as "")
    // still gets through the parse and is turned away here, before CopyStore sees it.
    if (options.from.empty() || options.to.empty())
        return Fail(kExitUsage,
                    cli::translate("velumark-cli", "FROM 和 TO 不能为空；用法见 velumark-cli copy-store --help"));
    // The progress line is for a person at a terminal; scripts and logs get none.
    const bool terminal = isatty(2);
    // -1 is no percentage, so the first report is drawn even at 0%. It also records, for the line
    // end after the copy, whether a progress line was drawn at all.
    int shown = -1;
    const auto progress = [&](std::int64_t done, std::int64_t total) {
        // Division rounds down, so 999 of 1000 rows gives 99 and 100 appears only once all are
        // done. A total of 0 counts as complete and avoids dividing by zero.
        const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
        // Reports that leave the whole percentage unchanged are dropped: with 10000 rows, rows 100
        // to 199 all give 1% and draw the line once.
        if (!terminal || percent == shown) return;
        shown = percent;
        // The carriage return goes back to the start of the line and no line end follows, so each
        // report overwrites the previous one. It goes to standard error, which keeps the result on
        // standard output free of it.
        std::cerr << "\r"
                  << Fill(cli::translate("velumark-cli", "正在复制：%1%（%2/%3 行）"),
                          {std::to_string(percent), std::to_string(done), std::to_string(total)})
                  << std::flush;
    };
    const CopyStoreResult result = CopyStore(options.from, options.to, DeliveredSchema(), progress);
    // Closes the progress line, so that the result or error message starts on a line of its own.
    if (terminal && shown >= 0) std::cerr << "\n" << std::flush;

    const CopyStoreCounts& n = result.counts;
    if (result.status == CopyStoreStatus::Copied) {
        if (options.json) {
            QJsonObject out;
            PutText(out, "from", MaskedLocation(options.from));
            PutText(out, "to", MaskedLocation(options.to));
            out.insert("note_sets", static_cast<qint64>(n.noteSets));
            out.insert("paths", static_cast<qint64>(n.paths));
            out.insert("items", static_cast<qint64>(n.items));
            out.insert("log_lines", static_cast<qint64>(n.logLines));
            out.insert("templates", static_cast<qint64>(n.templates));
            out.insert("identities", static_cast<qint64>(n.identities));
            out.insert("next_note_id", static_cast<qint64>(result.nextNoteId));
            QJsonArray renumbered;
            // Each pair holds the id in the source first and the id in the target second; the text
            // output below names them in the opposite order.
            for (const auto& [was, now] : result.renumbered) {
                QJsonObject row;
                row.insert("source_note_id", static_cast<qint64>(was));
                row.insert("note_id", static_cast<qint64>(now));
                renumbered.append(row);
            }
            out.insert("renumbered", renumbered);
            WriteJson(out);
        } else {
            // As an import says it of a note set that got a new id.
            for (const auto& [was, now] : result.renumbered)
                WriteOut(Fill(cli::translate("velumark-cli", "注释 %1（源库中为 %2，超过可保留的编号上限）"),
                              {std::to_string(now), std::to_string(was)}) +
                         "\n");
            WriteOut(Fill(cli::translate("velumark-cli",
                                         "已复制到“%1”：%2 个注释、%3 个路径、%4 个注释项、%5 行日志、%6 "
                                         "个名称模板、%7 个路径标识；下一个注释编号是 %8"),
                          {MaskedLocation(options.to), std::to_string(n.noteSets), std::to_string(n.paths),
                           std::to_string(n.items), std::to_string(n.logLines), std::to_string(n.templates),
                           std::to_string(n.identities), std::to_string(result.nextNoteId)}) +
                     "\n");
        }
        return kExitOk;
    }
    // Each status other than Copied ends here with kExitFailed. A refusal additionally lists each
    // value that stopped the copy, one indented line apiece under the error.
    std::string message = result.error;
    if (result.status == CopyStoreStatus::Refused) {
        QJsonArray rows;
        for (const CopyStoreRefusal& r : result.refused) {
            message += "\n  " + CopyStoreRefusalText(r);
            QJsonObject row;
            row.insert("table", QString::fromStdString(r.table));
            row.insert("rowid", static_cast<qint64>(r.rowid));
            row.insert("column", QString::fromStdString(r.column));
            PutText(row, "value", r.value);
            rows.append(row);
        }
        // The refused values also go out as an object for scripts, in addition to the message.
        // Other failures write no JSON here, only the message and the exit code.
        if (options.json) {
            QJsonObject out;
            out.insert("refused", rows);
            WriteJson(out);
        }
    }
    return Fail(kExitFailed, message);
}
