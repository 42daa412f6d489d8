/*
 * Turns program-relative names into full paths, and supplies time text, UTF-8 path conversion and
 * recursive folder deletion. MakeProgramPath asks ProgramFolder for the base and passes it to
 * ResolveProgramPath, which works on text alone and never looks at the disk. The style is a
 * parameter there, so either platform's rules can run on any host. Nothing is cached: the
 * environment and the clock are read again on each call.
 */
#include "paths.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace {

char Separator(PathStyle style) { return style == PathStyle::Windows ? '\\' : '/'; }

void Normalise(std::string& text, PathStyle style) {
    const char sep = Separator(style);
    for (char& c : text)
        if (c == '/' || (style == PathStyle::Posix && c == '\\')) c = sep;
}

}  // namespace

// Can leave an empty text: "/opt/" becomes "/opt", and the cut at position 0 then removes the
// rest. ResolveProgramPath puts the root back.
void ParentFolder(std::string& path, PathStyle style) {
    const char sep = Separator(style);
    if (!path.empty() && path.back() == sep) path.pop_back();
    const auto last = path.rfind(sep);
    if (last != std::string::npos) path.erase(last);
}

std::string ResolveProgramPath(const std::string& base, const std::string& name, PathStyle style) {
    if (name.empty()) return {};
    if (style == PathStyle::Windows && name.size() >= 2 && name[1] == ':') return name;
    // Tested before separators are unified, so a POSIX name starting with a backslash is not
    // absolute; the loop strips that backslash and resolves the name under the base.
    if (style == PathStyle::Posix && name[0] == '/') return name;

    const char sep = Separator(style);
    std::string folder = base;
    std::string rest = name;
    Normalise(folder, style);
    Normalise(rest, style);
    const std::string climb = std::string("..") + sep;
    const std::string here = std::string(".") + sep;
    // Only leading parts are consumed; a "../" further inside the name stays. With base
    // "/opt/app/" and name "../data/x", the folder becomes "/opt", the rest "data/x", and the
    // result "/opt/data/x".
    while (!rest.empty() && (rest[0] == '.' || rest[0] == sep)) {
        if (rest.starts_with(climb)) {
            // Climbing past the root keeps the root: "/" (POSIX) or the drive (Windows).
            if (style == PathStyle::Posix && folder.find(sep, 1) == std::string::npos) {
                folder = "/";
            } else {
                ParentFolder(folder, style);
            }
            rest.erase(0, 3);
        } else if (rest.starts_with(here)) {
            rest.erase(0, 2);
        } else if (rest[0] == sep) {
            rest.erase(0, 1);
        } else {
            break;  // a dot that begins a name, such as .hidden or ..name
        }
    }
    if (folder.empty() || folder.back() != sep) folder.push_back(sep);
    return folder + rest;
}

std::string ProgramFolder() {
    std::string folder;
    if (const char* home = std::getenv("VELUMARK_HOME"); home && *home) {
        folder = home;
    } else {
#ifdef _WIN32
        wchar_t buffer[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, buffer, MAX_PATH);
        folder = fs::path(buffer).parent_path().string();
#else
        std::error_code ec;
        folder = fs::read_symlink("/proc/self/exe", ec).parent_path().string();
#endif
    }
    const char sep = Separator(kNativePathStyle);
    if (folder.empty() || folder.back() != sep) folder.push_back(sep);
    return folder;
}

std::string MakeProgramPath(const std::string& name) {
    return ResolveProgramPath(ProgramFolder(), name, kNativePathStyle);
}

// Zero padding gives 2024-03-05 07:08:09, so texts with four-digit years sort by time.
std::string FormatTimeText(int year, int month, int day, int hour, int minute, int second) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
    return buffer;
}

std::string CurrentTimeText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    // tm_year counts from 1900 and tm_mon from 0.
    return FormatTimeText(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                          local.tm_sec);
}

fs::path PathFromUtf8(const std::string& text) {
    // The char8_t text marks the bytes as UTF-8; plain char would be read in the code page on
    // Windows.
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

bool DeleteFolderTree(const std::string& path) {
    std::error_code ec;
    const fs::path folder = PathFromUtf8(path);
    // symlink_status does not follow links, so a path that is itself a link to a folder is
    // refused.
    if (!fs::is_directory(fs::symlink_status(folder, ec))) return false;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code entryError;
        // A link to a folder is removed as a link, never followed.
        if (it->is_directory(entryError) && !it->is_symlink(entryError))
            DeleteFolderTree(reinterpret_cast<const char*>(it->path().u8string().c_str()));
        else
            fs::remove(it->path(), entryError);
    }
    // Errors on single entries are not reported above; an entry left behind keeps the folder
    // non-empty, so this removal fails and gives false.
    return fs::remove(folder, ec) && !ec;
}
