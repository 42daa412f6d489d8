// The application object: copies the command line and runs the main window.
#pragma once

#include <QString>
#include <string>

class QTranslator;

class CVelumarkApp {
public:
    // Installs Qt's own Chinese texts (message-box buttons, file dialogs, the overwrite prompt):
    // qtbase_zh_CN from `folder`, by default Qt's translations folder. Returns the installed
    // translator (owned by the application), or null when the file is missing or unreadable;
    // Qt's English texts then stay and nothing else changes.
    static QTranslator* InstallQtTranslations(const QString& folder = QString());
    // The current path from the program's arguments: joined by single blanks, unchanged. A first
    // argument "--" only ends the options and is dropped.
    static std::string CommandLineOf(int argc, char** argv);
    // The current path the window starts with: CommandLineOf completed from the working folder as
    // velumark-cli completes its paths (an absolute path stays as it is).
    static std::string CurrentPathOf(int argc, char** argv);
    int InitInstance(int argc, char** argv);
};
