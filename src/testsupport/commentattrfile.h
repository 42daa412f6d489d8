// Reading and setting a file's comment attribute directly, as a file manager does, for the tests
// of the store and the command line that write it. POSIX only.
#pragma once

#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <cerrno>
#include <optional>
#include <string>

#include "commentattr.h"

// The attribute's bytes; nothing when the file has none.
inline std::optional<std::string> Attribute(const std::string& path) {
    char buffer[65536];
    const ssize_t size = getxattr(path.c_str(), kCommentAttributeName, buffer, sizeof buffer);
    if (size < 0) {
        EXPECT_EQ(errno, ENODATA) << path;
        return std::nullopt;
    }
    return std::string(buffer, static_cast<size_t>(size));
}

inline void SetAttribute(const std::string& path, const std::string& text) {
    ASSERT_EQ(setxattr(path.c_str(), kCommentAttributeName, text.data(), text.size(), 0), 0) << path;
}
