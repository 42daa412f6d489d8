// velumark-cli export, import and list: the whole store written out as JSON Lines (the exact form,
// which import reads back), CSV or a Markdown report, merged in from such a file, and every recorded
// path listed.
#pragma once

#include <functional>
#include <string>

#include "clicommands.h"

namespace CLI {
class App;
}

struct ExchangeOptions {
    std::string format = "jsonl";  // export: jsonl, csv or markdown
    std::string under;             // export --under: only the note sets with a path under it
    std::string output;            // export -o: the file written ("" or "-": standard output)
    bool force = false;            // export: an existing file is replaced
    std::string file;              // import FILE ("-": standard input)
    bool replace = false;          // import: recorded paths get the file's items
    std::string prefix;            // list PREFIX
};

// How cli.cpp makes a command: its name, help, whether it writes, and what it runs.
using CommandMaker = std::function<CLI::App*(const char* name, const std::string& help, bool writes,
                                             std::function<int(Store&, CliOptions&)> run)>;

// Adds export, import and list with their options, which go to `options`.
void AddExchangeCommands(const CommandMaker& command, ExchangeOptions& options);

int ExportCommand(Store& store, const CliOptions& o, const ExchangeOptions& x);
int ImportCommand(Store& store, const CliOptions& o, const ExchangeOptions& x);
int ListCommand(Store& store, const CliOptions& o, const ExchangeOptions& x);
