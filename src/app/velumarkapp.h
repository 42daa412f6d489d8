// The application object: copies the command line and runs the main window.
#pragma once

#include <string>

class CVelumarkApp {
public:
    // The current path from the program's arguments: joined by single blanks, unchanged.
    static std::string CommandLineOf(int argc, char** argv);
    int InitInstance(int argc, char** argv);
};
