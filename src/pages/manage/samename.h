// The same-name check's search text: the part of a path that stays the same when the folder tree
// holding it is reached through another drive letter or another mount point.
#pragma once

#include <string>
#include <vector>

#include "paths.h"
#include "query.h"

// Windows: the text after the first backslash (the whole path when it has none).
// POSIX: the text below the longest mount point that holds the path; a path under "/" alone
// keeps the text after its first "/", and a path with no "/" is kept whole.
// Empty for a drive or mount root, which has no name to look for.
std::string SameNameSuffix(const std::string& path, PathStyle style, const std::vector<std::string>& mountPoints);

// The mount points listed in the text of /proc/self/mounts (second field, octal escapes decoded).
std::vector<std::string> ParseMountPoints(const std::string& mountsText);
// The mount points of this process; empty where there is no /proc/self/mounts.
std::vector<std::string> ReadMountPoints();
