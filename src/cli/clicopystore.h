// velumark-cli copy-store FROM TO: a whole store copied to an empty one, between a store file and a
// team's PostgreSQL database. It works on the two locations it names, not on the program folder's
// store.
#pragma once

#include <string>

namespace CLI {
class App;
}

struct CopyStoreOptions {
    std::string from;
    std::string to;
    bool json = false;
};

// Adds the command to `app`; parsing fills `options`.
CLI::App* AddCopyStoreCommand(CLI::App& app, CopyStoreOptions& options);
// Runs the copy and returns the exit code.
int CopyStoreCommand(const CopyStoreOptions& options);
