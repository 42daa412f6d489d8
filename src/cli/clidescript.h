// velumark-cli import-descript and export-descript: the file comments several file managers keep in
// a hidden descript.ion in each folder, taken in as text items and written back out.
#pragma once

#include <string>

namespace CLI {
class App;
}
class Store;
struct CliOptions;

struct DescriptOptions {
    std::string folder;           // FOLDER as given
    bool recursive = false;       // import: the descript.ion of every folder below too
    bool replace = false;         // import: an item the file has already is replaced
    std::string item = "备注";    // export: the item written out
    bool gbk = false;             // export: a new descript.ion is GBK
};

extern const char* const kImportDescriptHelp;
extern const char* const kExportDescriptHelp;

// The commands' arguments and options; parsing fills `options`.
void AddImportDescriptOptions(CLI::App* command, DescriptOptions& options);
void AddExportDescriptOptions(CLI::App* command, DescriptOptions& options);

int ImportDescriptCommand(Store& store, const CliOptions& o, const DescriptOptions& d);
int ExportDescriptCommand(Store& store, const CliOptions& o, const DescriptOptions& d);
