// velumark-cli: parses the command line, opens the store of the program folder and runs one command.
#pragma once

int RunCli(int argc, char** argv);
