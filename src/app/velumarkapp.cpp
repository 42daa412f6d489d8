#include "velumarkapp.h"

#include <QApplication>
#include <QIcon>

#include "velumarkdlg.h"

std::string CVelumarkApp::CommandLineOf(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += argv[i];
    }
    return line;
}

int CVelumarkApp::InitInstance(int argc, char** argv) {
    // Qt takes out arguments it knows (-style, -platform ...): the path is copied first.
    const std::string commandLine = CommandLineOf(argc, argv);
    // Qt sees only the program name: every argument belongs to the path.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QApplication::setApplicationName("Velumark");
    CVelumarkDlg dialog(commandLine);
    QApplication::setWindowIcon(dialog.windowIcon());
    dialog.exec();
    return 0;
}
