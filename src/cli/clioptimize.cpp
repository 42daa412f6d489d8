/*
 * Converts a store file to the page size in kStorePageSize, after a question on standard error
 * unless --yes was given. OptimizeCommand first settles the two cases that need no question: an
 * opened team store, which is refused, and a file whose pages already have that size. Otherwise it
 * asks through Confirmed, runs OptimizeStoreFile with a callback that prints the steps, and
 * reports the result as text or JSON. Questions and steps go to standard error, so standard output
 * carries only the result.
 */
#include "clioptimize.h"

#include <QJsonObject>
#include <QString>
#include <iostream>
#include <string>

#ifdef _WIN32
#include <io.h>
// Gives the calls below one name on both systems.
#define isatty _isatty
#else
#include <unistd.h>
#endif

#include "clioutput.h"
#include "clitext.h"
#include "configfile.h"
#include "language.h"
#include "log.h"
#include "messages.h"
#include "paths.h"
#include "store.h"
#include "storebackup.h"
#include "storeoptimize.h"

namespace {

// The command line's text in the installed language (the process has no application object).
QString translate(const char* context, const char* source) {
    // Goes back to QString so that callers can fill numbers in with arg().
    return QString::fromStdString(cli::translate(context, source));
}

// WriteOut writes its bytes as given, while Fail translates store messages itself, so a message
// bound for standard output has to pass through here first.
std::string Said(const std::string& message) { return StoreText(message).toStdString(); }

// `text` with its `marker` replaced by the exact bytes of `path` (which need not be UTF-8).
std::string WithPath(const QString& text, const std::string& path, const std::string& marker = "%1") {
    // The text becomes bytes before the path goes in, because a path that is not UTF-8 would lose
    // bytes in a QString. Only the first marker is replaced, and a "%1" inside the path itself is
    // left alone.
    std::string filled = text.toStdString();
    if (const size_t at = filled.find(marker); at != std::string::npos) filled.replace(at, marker.size(), path);
    return filled;
}

// Whether the user answers yes on standard input to the question on standard error.
bool Confirmed(const std::string& backupFolder) {
    // The two arg() calls fill %1 and %2 and leave %3 for WithPath. A kStoreBusyTimeoutMs of 5000
    // would show as 5 seconds. The question appears even with -q, since an answer is still
    // awaited.
    std::cerr << WithPath(translate(
                              "velumark-cli",
                              "优化将把数据文件转换为 %1 KB 的数据页：先备份到 %3，再重写整个文件并重建文本索引。"
                              "转换期间其他窗口的保存须等待，超过 %2 秒即失败。要继续吗？[y/N] ")
                              .arg(kStorePageSize / 1024)
                              .arg(kStoreBusyTimeoutMs / 1000),
                          backupFolder, "%3")
              << std::flush;
    std::string answer;
    const bool read = static_cast<bool>(std::getline(std::cin, answer));
    // An answer from a pipe is not echoed: what follows starts on a line of its own.
    if (!isatty(0)) std::cerr << "\n" << std::flush;
    // End of input without any character counts as no. A last line without a line feed is still
    // read as an answer.
    if (!read) return false;
    while (!answer.empty() && (answer.back() == '\r' || answer.back() == ' ')) answer.pop_back();
    // Just these four spellings agree; an empty line, "YES" or a leading space declines. Trailing
    // spaces and a CR are already gone, so "y \r" arrives here as "y".
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "是";
}

}  // namespace

// The 16 KB is written out in this text, unlike the question, which computes it from
// kStorePageSize; a change of that constant means changing this text too.
std::string OptimizeHelp() {
    return translate("velumark-cli",
                                       "把数据文件转换为新数据文件的页大小（16 KB），使内容搜索更快；先备份，"
                                       "须确认（或加 --yes）")
        .toStdString();
}

// The 16 KB and the 5 seconds are literals here as well and have to follow kStorePageSize and
// kStoreBusyTimeoutMs.
std::string OptimizeFooter() {
    return translate(
               "velumark-cli",
               "先检查磁盘空间（转换需要约两倍于数据文件的空间，备份还需要一倍），再把数据文件备份到设置中的备份目录，"
               "然后设置页大小并执行 VACUUM，最后在一个事务中重建文本索引。VACUUM 期间数据文件被锁定："
               "其他窗口和脚本的保存须等待，超过 5 秒即失败。任何一步失败时，该步之前的数据保持原样。"
               "已是 16 KB 的数据文件不需要优化；团队库（PostgreSQL）不能优化。\n"
               "不加 --yes 时先在标准错误上提问，从标准输入读回答（y 继续）；没有确认时以状态 1 结束，什么也不改。"
               "各步骤写在标准错误上（-q 时不写）。\n"
               "路径的写法、JSON 的形式和退出状态见 velumark-cli --help。")
        .toStdString();
}

int OptimizeCommand(Store* store, const std::string& location, const CliOptions& o) {
    OptimizeOptions options;
    options.backupFolder = ReadBackupFolder(SettingsFilePath()).toStdString();
    RemoveLeftBackupParts(options.backupFolder);
    options.timeText = CurrentTimeText();
    // A team store and a store that has the pages already need no question.
    if (store) {
        // With an opened store the result is used for its message alone, and the command ends with
        // status 1.
        const OptimizeResult refused = OptimizeStore(*store, options);
        return Fail(kExitFailed, Said(refused.message));
    }
    if (StorePageSize(location) == kStorePageSize) {
        // Called without a progress callback; the routine supplies the message and the page size
        // to report.
        const OptimizeResult nothing = OptimizeStoreFile(location, options);
        if (nothing.outcome != OptimizeOutcome::NothingToDo) return Fail(kExitFailed, Said(nothing.message));
        if (o.json) {
            QJsonObject out;
            out.insert("optimized", false);
            out.insert("page_size", nothing.pageSizeAfter);
            WriteJson(out);
        } else {
            WriteOut(Said(nothing.message) + "\n");
        }
        return kExitOk;
    }
    // With --yes the right-hand side is not evaluated, so nothing is asked and standard input is
    // not read.
    if (!o.yes && !Confirmed(options.backupFolder))
        return Fail(kExitFailed, translate("velumark-cli", "没有确认，没有优化（不提问时加 --yes）")
                                     .toStdString());

    // Descriptor 2 is standard error, where the steps go; standard output may be redirected
    // without affecting the count.
    const bool terminal = isatty(2);
    OptimizeStep shownStep = OptimizeStep::Space;
    bool counting = false;
    const auto progress = [&](const OptimizeProgress& p) {
        if (o.quiet) return true;
        // Reports repeat within a step, so its heading is printed when the step changes. An index
        // report with done at 0 prints the heading too, even if that step is already shown.
        if (p.step != shownStep || (p.step == OptimizeStep::Index && p.done == 0)) {
            shownStep = p.step;
            QString line;
            switch (p.step) {
                case OptimizeStep::Space:
                    return true;
                case OptimizeStep::Backup:
                    line = translate("velumark-cli", "正在备份…");
                    break;
                case OptimizeStep::Vacuum:
                    line = translate("velumark-cli", "正在转换数据页（VACUUM）…");
                    break;
                case OptimizeStep::Index:
                    line = translate("velumark-cli", "正在重建文本索引…");
                    break;
            }
            std::cerr << line.toStdString() << "\n" << std::flush;
        }
        // The count is for a person at a terminal.
        if (p.step == OptimizeStep::Index && terminal) {
            counting = true;
            // The carriage return makes each count overwrite the last on the same line, for
            // example "200/1000" over "100/1000".
            std::cerr << "\r" << p.done << "/" << p.total << std::flush;
        }
        return true;
    };
    const OptimizeResult result = OptimizeStoreFile(location, options, progress);
    // The count leaves the cursor at the end of its line; this ends it before the result is
    // written.
    if (counting) std::cerr << "\n" << std::flush;
    g_log.Write("%s\n", PlainText(result.message).c_str());
    if (result.outcome != OptimizeOutcome::Done) {
        std::string message = Said(result.message);
        // The backup is named only when the conversion failed after one was made; other outcomes
        // show their message alone.
        if (!result.backup.empty() && result.outcome == OptimizeOutcome::Failed)
            message += WithPath(translate("velumark-cli", "（优化前的备份：%1）"), result.backup);
        return Fail(kExitFailed, message);
    }
    if (o.json) {
        QJsonObject out;
        out.insert("optimized", true);
        out.insert("page_size_before", result.pageSizeBefore);
        out.insert("page_size", result.pageSizeAfter);
        out.insert("bytes_before", static_cast<qint64>(result.bytesBefore));
        out.insert("bytes", static_cast<qint64>(result.bytesAfter));
        out.insert("items", static_cast<qint64>(result.items));
        // A backup path that is not UTF-8 also gets "backup_base64" with its exact bytes.
        PutText(out, "backup", result.backup);
        WriteJson(out);
    } else {
        WriteOut(Said(result.message) + "\n" +
                 WithPath(translate("velumark-cli", "优化前的备份：%1"), result.backup) + "\n");
    }
    return kExitOk;
}
