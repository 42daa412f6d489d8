#include "velumarkapp.h"

#include <QApplication>
#include <QCoreApplication>
#include <QIcon>

#include <cstdio>
#include <cstring>

#include "language.h"
#include "paths.h"
#include "termination.h"
#include "velumarkdlg.h"

#ifndef VELUMARK_VERSION
#define VELUMARK_VERSION "0"
#endif

namespace {

// What --help prints (translated: the user's language is installed for it).
const char* const kHelpText = QT_TRANSLATE_NOOP("CVelumarkApp",
    "用法：velumark [PATH]\n"
    "\n"
    "打开 Velumark 窗口，查看和编辑文件或文件夹 PATH 的注释。\n"
    "全部参数以空格连成一个路径，按原样的字节使用；相对路径以当前文件夹补成绝对路径，\n"
    "与 velumark-cli 相同。以 - 开头的路径写在 -- 之后。\n"
    "\n"
    "选项：\n"
    "  -h, --help   显示帮助并退出\n"
    "  --version    显示版本并退出\n"
    "\n"
    "文件所在：环境变量 VELUMARK_HOME 指定的文件夹；否则是程序所在的文件夹，如果其中有\n"
    "velumark.db（便携版）。这两种情况下 velumark.db、config.ini、log.txt 都在这个文件夹中。\n"
    "否则（安装的程序）按每个用户的 XDG 文件夹：velumark.db 和 backup/ 在 $XDG_DATA_HOME/velumark\n"
    "（未设置时为 ~/.local/share/velumark），config.ini 在 $XDG_CONFIG_HOME/velumark\n"
    "（~/.config/velumark），log.txt 在 $XDG_STATE_HOME/velumark（~/.local/state/velumark）。\n"
    "\n"
    "在终端和脚本中查看、添加、搜索注释：velumark-cli --help\n");

}  // namespace

std::string CVelumarkApp::CommandLineOf(int argc, char** argv) {
    const int first = argc > 1 && std::strcmp(argv[1], "--") == 0 ? 2 : 1;
    std::string line;
    for (int i = first; i < argc; ++i) {
        if (i > first) line += ' ';
        line += argv[i];
    }
    return line;
}

std::string CVelumarkApp::CurrentPathOf(int argc, char** argv) { return CompleteNotePath(CommandLineOf(argc, argv)); }

int CVelumarkApp::InitInstance(int argc, char** argv) {
    // Only as the first argument: anything after it belongs to a path.
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        // A core application is enough for the translators; no window system is needed.
        int qtArgc = 1;
        QCoreApplication core(qtArgc, argv);
        InstallLanguage(ProcessLanguage(QString::fromStdString(SettingsFile())));
        std::fputs(QCoreApplication::translate("CVelumarkApp", kHelpText).toUtf8().constData(), stdout);
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::fputs("velumark " VELUMARK_VERSION "\n", stdout);
        return 0;
    }
    // A SIGTERM from here on waits for the event loop instead of killing the process (below).
    TerminationWatch::CatchSignal();
    // Qt takes out arguments it knows (-style, -platform ...): the path is copied first.
    const std::string commandLine = CurrentPathOf(argc, argv);
    // Qt sees only the program name: every argument belongs to the path.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QApplication::setApplicationName("Velumark");
    // The desktop's language, or the one chosen in config.ini; Qt's own texts follow it.
    InstallLanguage(ProcessLanguage(QString::fromStdString(SettingsFile())));
    // Asked to end (a logout, `kill`): every event loop ends, so each open question or dialog
    // returns as if cancelled and none comes up again; the window then ends as 退出 does, without
    // asking about unsaved edits, since nobody is there to answer.
    TerminationWatch watch;
    bool terminated = false;
    QObject::connect(&watch, &TerminationWatch::requested, [&terminated] {
        terminated = true;
        QCoreApplication::exit(0);
    });
    CVelumarkDlg dialog(commandLine);
    QApplication::setWindowIcon(dialog.windowIcon());
    dialog.exec();
    if (terminated) dialog.EndSession();
    return 0;
}
