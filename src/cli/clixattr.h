// velumark-cli xattr import / write: the notes and the files' comment attribute (user.xdg.comment)
// on demand, by the rules every change follows when the settings ask for it (commentattr.h).
#pragma once

#include <functional>
#include <vector>

#include "clicommands.h"

namespace CLI {
class App;
}

struct XattrCommand {
    CLI::App* app;
    std::function<int(Store&, CliOptions&)> run;
    bool writes;
};

// Adds "xattr" and its commands to `app`; `common` gives each the options every command has.
std::vector<XattrCommand> AddXattrCommands(CLI::App& app, const std::function<void(CLI::App*)>& common, CliOptions& o);
