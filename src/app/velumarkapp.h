// The application object: copies the command line and runs the main window.
#pragma once

#include <QString>
#include <string>

class CVelumarkApp {
public:
    // The current path from the program's arguments: joined by single blanks, unchanged. A first
    // argument "--" only ends the options and is dropped.
    static std::string CommandLineOf(int argc, char** argv);
    // The current path the window starts with: CommandLineOf completed from the working folder as
    // velumark-cli completes its paths (an absolute path stays as it is).
    static std::string CurrentPathOf(int argc, char** argv);
    int InitInstance(int argc, char** argv);
};
