// velumark-cli optimize: a store file converted to the page size new stores get (storeoptimize.h),
// after a question that --yes answers.
#pragma once

#include <string>

#include "clicommands.h"

class Store;

// The command's help text and footer.
std::string OptimizeHelp();
std::string OptimizeFooter();

// Converts the store at `location`: a store file on a connection of the conversion's own (a
// connection of this process would keep a store in WAL mode from leaving it), a team store
// (`store`, opened) refused. Asks on standard error and reads the answer from standard input
// unless `o.yes`; the steps go to standard error unless `o.quiet`. Returns the exit code.
int OptimizeCommand(Store* store, const std::string& location, const CliOptions& o);
