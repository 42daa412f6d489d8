// Writes the delivered store: velumark-mkstore SCHEMA.sql TARGET.db
// Leaves an existing TARGET untouched, so a rebuild never overwrites a user's notes.
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: velumark-mkstore SCHEMA.sql TARGET.db\n";
        return 2;
    }
    const std::filesystem::path target = argv[2];
    if (std::filesystem::exists(target)) return 0;
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path());
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream schema;
    schema << in.rdbuf();
    if (!in) {
        std::cerr << "cannot read " << argv[1] << "\n";
        return 1;
    }
    // Build beside the target and rename, so a failed build leaves no half store behind.
    const std::filesystem::path partial = target.string() + ".partial";
    std::filesystem::remove(partial);
    sqlite3* db = nullptr;
    char* error = nullptr;
    int rc = sqlite3_open(partial.string().c_str(), &db);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, schema.str().c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) std::cerr << (error ? error : sqlite3_errmsg(db)) << "\n";
    sqlite3_free(error);
    sqlite3_close(db);
    if (rc != SQLITE_OK) {
        std::filesystem::remove(partial);
        return 1;
    }
    std::filesystem::rename(partial, target);
    return 0;
}
