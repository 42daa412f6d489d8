// The text of a recorded path's row in a path list.
#pragma once

#include <QString>
#include <string>

#include "identity.h"
#include "shell.h"

// The decoded path; a path that no longer exists on disk says so in front, where a long path cut
// off at the right still shows it. The row's data keeps the path's bytes alone.
inline QString PathRowText(const std::string& path) {
    const QString text = fromStore(path);
    return PathIsMissing(path) ? QStringLiteral("（已不存在）") + text : text;
}
