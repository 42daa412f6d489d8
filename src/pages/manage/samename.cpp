/*
 * Strips the drive or mount prefix from a path by plain string work, without looking the path up
 * on disk. ReadMountPoints loads the kernel's table and ParseMountPoints turns it into decoded
 * folder names, the form SameNameSuffix takes them in. There the longest mount that holds the path
 * decides the cut.
 */
#include "samename.h"

#include <fstream>
#include <sstream>


namespace {

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

// The kernel writes blanks, tabs, newlines and backslashes in mount points as \ooo.
std::string DecodeMountField(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // The text \040 gives 0*64 + 4*8 + 0 = 32, a blank; a backslash without three octal digits
        // after it is copied as it is.
        if (field[i] == '\\' && i + 3 < field.size() && IsOctal(field[i + 1]) && IsOctal(field[i + 2]) &&
            IsOctal(field[i + 3])) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// Whether `mount` is `path` itself or a folder above it (whole names only: /media/usb1 does not
// hold /media/usb10).
bool MountHolds(const std::string& mount, const std::string& path) {
    // For a path shorter than the mount, compare() sees only what is there and reports a
    // difference.
    if (mount.empty() || path.compare(0, mount.size(), mount) != 0) return false;
    if (mount.back() == '/') return true;
    return path.size() == mount.size() || path[mount.size()] == '/';
}

std::string AfterFirst(const std::string& path, char separator) {
    const size_t at = path.find(separator);
    return at == std::string::npos ? path : path.substr(at + 1);
}

}  // namespace

std::string SameNameSuffix(const std::string& path, PathStyle style, const std::vector<std::string>& mountPoints) {
    if (style == PathStyle::Windows) return AfterFirst(path, '\\');
    if (path.empty() || path.front() != '/') return AfterFirst(path, '/');
    std::string holder;
    // With / and /media/usb mounted, both hold /media/usb/docs/a.txt; the longer one wins and
    // leaves docs/a.txt.
    for (const std::string& mount : mountPoints)
        if (mount.size() > holder.size() && MountHolds(mount, path)) holder = mount;
    if (holder.empty() || holder == "/") return path.substr(1);
    if (path.size() == holder.size()) return {};
    return path.substr(holder.back() == '/' ? holder.size() : holder.size() + 1);
}

std::vector<std::string> ParseMountPoints(const std::string& mountsText) {
    std::vector<std::string> points;
    std::istringstream lines(mountsText);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string device, mountPoint;
        // A line with fewer than two fields is skipped.
        if (fields >> device >> mountPoint) points.push_back(DecodeMountField(mountPoint));
    }
    return points;
}

std::vector<std::string> ReadMountPoints() {
    std::ifstream in("/proc/self/mounts");
    if (!in) return {};
    std::stringstream text;
    text << in.rdbuf();
    return ParseMountPoints(text.str());
}
