// Writes the delivered store: velumark-mkstore SCHEMA.sql TARGET.db
// Makes TARGET only when it is missing or empty, so a rebuild never overwrites a user's notes.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "storefile.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: velumark-mkstore SCHEMA.sql TARGET.db\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream schema;
    schema << in.rdbuf();
    if (!in) {
        std::cerr << "cannot read " << argv[1] << "\n";
        return 1;
    }
    const std::filesystem::path target = argv[2];
    std::error_code ec;
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
    std::string error;
    if (CreateStoreIfMissing(argv[2], schema.str(), error) == StoreCreation::Failed) {
        std::cerr << argv[2] << ": " << error << "\n";
        return 1;
    }
    return 0;
}
