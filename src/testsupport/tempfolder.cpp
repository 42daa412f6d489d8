/*
 * Gives a test its own environment values and scratch folder, and takes them away again. Both
 * classes remember the earlier value in the constructor and restore it in the destructor, with a
 * flag that tells an unset variable from an empty one. The environment belongs to the whole
 * process, so objects that change the same variable must end in reverse order of their making.
 */
#include "tempfolder.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// setenv and unsetenv are POSIX; the Windows runtime sets with _putenv_s and removes a variable
// by setting it empty.
void SetEnvironment(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

void UnsetEnvironment(const char* name) {
#ifdef _WIN32
    _putenv_s(name, "");
#else
    unsetenv(name);
#endif
}

}  // namespace

// Only the pointer `name` is kept, so the text must outlive the object, as a string literal does.
ScopedEnvironment::ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) {
        had_ = true;
        // Copied before the variable is set, since getenv's pointer may not stay valid after that.
        old_ = old;
    }
    SetEnvironment(name, value);
}

ScopedEnvironment::~ScopedEnvironment() {
    if (had_)
        SetEnvironment(name_, old_);
    else
        UnsetEnvironment(name_);
}

TempProgramFolder::TempProgramFolder() {
    std::random_device rd;
    // Two random numbers keep test processes running side by side from sharing a folder in
    // practice.
    path_ = fs::temp_directory_path() / ("velumark-test-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path_);
    if (const char* home = std::getenv("VELUMARK_HOME")) {
        hadHome_ = true;
        oldHome_ = home;
    }
    SetEnvironment("VELUMARK_HOME", path_.string());
}

TempProgramFolder::~TempProgramFolder() {
    std::error_code ec;
    // A test may have taken away rights on the folder, and without write permission its entries
    // could not be deleted. The error code keeps the destructor from throwing.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
    if (hadHome_)
        SetEnvironment("VELUMARK_HOME", oldHome_);
    else
        UnsetEnvironment("VELUMARK_HOME");
}

std::string TempProgramFolder::readFile(const std::string& name) const {
    // A missing file reads as "", the same as an empty one.
    std::ifstream in(path_ / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void TempProgramFolder::writeFile(const std::string& name, const std::string& bytes) const {
    // Lets `name` contain subfolders, such as "sub/a.txt". An existing file is replaced.
    fs::create_directories((path_ / name).parent_path());
    std::ofstream out(path_ / name, std::ios::binary);
    out << bytes;
}
