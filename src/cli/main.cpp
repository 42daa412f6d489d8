/*
 * Hands the arguments to RunCli, whose result becomes the exit status.
 */
#include "cli.h"

int main(int argc, char** argv) { return RunCli(argc, argv); }
