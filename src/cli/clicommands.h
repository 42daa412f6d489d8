// The commands of velumark-cli. Each one runs on the store open in g_db through the store
// library's operations and reads, writes its result (plain or JSON) and returns the exit code.
#pragma once

#include <string>
#include <vector>

struct CliOptions {
    bool json = false;
    bool force = false;  // export: an existing file is replaced
    std::string path;    // the annotated file or folder (absolute)
    std::string name;    // an item or template name
    std::string text;    // add: the content given on the command line
    bool hasText = false;
    std::string file;                // add --file, export FILE, restore FILE
    std::string picture;             // add --picture
    std::vector<std::string> paths;  // copy targets, unlink paths
    std::string folder;              // backup FOLDER, relink FOLDER
    bool apply = false;              // relink: give the ticked matches their notes
    // search
    std::string content, names, pathText, time, pictureChoice;
};

int ShowCommand(const CliOptions& o);
int AddCommand(const CliOptions& o);
int RemoveCommand(const CliOptions& o);
int PathsCommand(const CliOptions& o);
int LogCommand(const CliOptions& o);
int CopyCommand(const CliOptions& o);
int UnlinkCommand(const CliOptions& o);
int SearchCommand(const CliOptions& o);
int ExportPictureCommand(const CliOptions& o);
int ExportLogCommand(const CliOptions& o);
int TemplatesCommand(const CliOptions& o);
int AddTemplateCommand(const CliOptions& o);
int RemoveTemplateCommand(const CliOptions& o);
int BackupCommand(const CliOptions& o);
int RestoreCommand(const CliOptions& o);
int CheckCommand(const CliOptions& o);
int ReindexCommand(const CliOptions& o);
int RelinkCommand(const CliOptions& o);

// The message for a failed database operation: a lock held past the wait is said plainly, and the
// store file is named.
std::string StoreFailureText(const std::string& error);
