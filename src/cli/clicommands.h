// The commands of velumark-cli. Each one runs on the store it is given through the store
// library's operations and reads, writes its result (plain or JSON) and returns the exit code.
#pragma once

#include <string>
#include <vector>

class Store;

struct CliOptions {
    bool json = false;
    bool nul = false;    // -0: each listed record ends with NUL instead of a line end
    bool quiet = false;  // -q: nothing on standard output
    bool force = false;  // export: an existing file is replaced
    std::string path;    // the annotated file or folder (absolute)
    std::string name;    // an item or template name
    std::string text;    // add: the content given on the command line
    bool hasText = false;
    std::string file;                // add --file, export FILE, restore FILE
    std::string picture;             // add --picture
    bool missingOk = false;          // add: a path that does not exist is taken too
    bool pathKept = false;           // PATH was given in the kept form (velumark://name/...)
    std::vector<std::string> paths;  // copy targets, unlink paths
    std::string folder;              // backup FOLDER, relink FOLDER
    bool apply = false;              // relink: give the ticked matches their notes
    bool yes = false;                // restore: a team store's notes may be replaced without asking
    // search
    std::string content, names, pathText, time, pictureChoice;
};

int ShowCommand(Store& store, const CliOptions& o);
int AddCommand(Store& store, const CliOptions& o);
int RemoveCommand(Store& store, const CliOptions& o);
int PathsCommand(Store& store, const CliOptions& o);
int LogCommand(Store& store, const CliOptions& o);
int CopyCommand(Store& store, const CliOptions& o);
int UnlinkCommand(Store& store, const CliOptions& o);
int SearchCommand(Store& store, const CliOptions& o);
int ExportPictureCommand(Store& store, const CliOptions& o);
int ExportLogCommand(Store& store, const CliOptions& o);
int TemplatesCommand(Store& store, const CliOptions& o);
int AddTemplateCommand(Store& store, const CliOptions& o);
int RemoveTemplateCommand(Store& store, const CliOptions& o);
int BackupCommand(Store& store, const CliOptions& o);
int RestoreCommand(Store& store, const CliOptions& o);
int CheckCommand(Store& store, const CliOptions& o);
// A check that could not read the store at all: with --json its object says why (`message`, also
// written on standard error by the caller).
void WriteCheckFailureJson(const std::string& message);
int ReindexCommand(Store& store, const CliOptions& o);
int RelinkCommand(Store& store, const CliOptions& o);
int RootsCommand(Store& store, const CliOptions& o);
int ApplyRootsCommand(Store& store, const CliOptions& o);

// The message for a failed database operation: a lock held past the wait is said plainly, and the
// store file is named.
std::string StoreFailureText(const Store& store, const std::string& error);
