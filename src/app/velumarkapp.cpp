#include "velumarkapp.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QTranslator>

#include "termination.h"
#include "velumarkdlg.h"

std::string CVelumarkApp::CommandLineOf(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += argv[i];
    }
    return line;
}

QTranslator* CVelumarkApp::InstallQtTranslations(const QString& folder) {
    const QString from = folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), from) || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return nullptr;
    }
    return translator;
}

int CVelumarkApp::InitInstance(int argc, char** argv) {
    // A SIGTERM from here on waits for the event loop instead of killing the process (below).
    TerminationWatch::CatchSignal();
    // Qt takes out arguments it knows (-style, -platform ...): the path is copied first.
    const std::string commandLine = CommandLineOf(argc, argv);
    // Qt sees only the program name: every argument belongs to the path.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QApplication::setApplicationName("Velumark");
    InstallQtTranslations();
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
