/*
 * Builds the application object and returns InitInstance's result as exit code.
 */
#include "velumarkapp.h"

int main(int argc, char** argv) {
    CVelumarkApp app;
    return app.InitInstance(argc, argv);
}
