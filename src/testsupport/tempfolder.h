// A temporary program folder ($VELUMARK_HOME pointing at a fresh empty folder) and a scoped
// environment variable: the fixtures that need no store.
#pragma once

#include <filesystem>
#include <string>

// Sets an environment variable for the life of the object; what was there before comes back.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

class TempProgramFolder {
public:
    TempProgramFolder();
    ~TempProgramFolder();
    TempProgramFolder(const TempProgramFolder&) = delete;
    TempProgramFolder& operator=(const TempProgramFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    // Writes the delivered store as velumark.db (or under another name). Defined with the store
    // fixture (velumark_testsupport_store), which has SQLite.
    void writeDeliveredStore(const std::string& name = "velumark.db") const;
    std::string readFile(const std::string& name) const;
    void writeFile(const std::string& name, const std::string& bytes) const;

private:
    std::filesystem::path path_;
    std::string oldHome_;
    bool hadHome_ = false;
};
