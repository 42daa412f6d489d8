#include "samename.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

struct SuffixCase {
    const char* path;
    PathStyle style;
    const char* suffix;
};

TEST(SameNameSuffix, windowsAndPosixRules) {
    const std::vector<std::string> mounts = {"/", "/media/disk1", "/media/disk2", "/home", "/mnt/data/"};
    const SuffixCase cases[] = {
        // Windows: everything after the first backslash.
        {"E:\\docs\\plan.txt", PathStyle::Windows, "docs\\plan.txt"},
        {"D:\\photos\\a.jpg", PathStyle::Windows, "photos\\a.jpg"},
        {"plan.txt", PathStyle::Windows, "plan.txt"},
        {"D:\\", PathStyle::Windows, ""},
        // POSIX: below the mount point that holds the path.
        {"/media/disk2/docs/plan.txt", PathStyle::Posix, "docs/plan.txt"},
        {"/media/disk1/docs/plan.txt", PathStyle::Posix, "docs/plan.txt"},
        {"/home/ann/docs/plan.txt", PathStyle::Posix, "ann/docs/plan.txt"},
        {"/mnt/data/docs", PathStyle::Posix, "docs"},
        // Whole names only: /media/disk1 does not hold /media/disk10.
        {"/media/disk10/docs/plan.txt", PathStyle::Posix, "media/disk10/docs/plan.txt"},
        {"/usr/share/plan.txt", PathStyle::Posix, "usr/share/plan.txt"},
        // A mount root has no name to look for.
        {"/media/disk1", PathStyle::Posix, ""},
        {"/", PathStyle::Posix, ""},
        {"plan.txt", PathStyle::Posix, "plan.txt"},
        {"docs/plan.txt", PathStyle::Posix, "plan.txt"},
    };
    for (const SuffixCase& c : cases) EXPECT_EQ(SameNameSuffix(c.path, c.style, mounts), c.suffix) << c.path;
    // Without a mount list a POSIX path keeps what follows its first "/".
    EXPECT_EQ(SameNameSuffix("/media/disk2/docs/plan.txt", PathStyle::Posix, {}), "media/disk2/docs/plan.txt");
}

TEST(SameNameSuffix, mountPointsAreReadFromTheMountsTable) {
    const std::string table =
        "/dev/sda1 / ext4 rw,relatime 0 0\n"
        "proc /proc proc rw 0 0\n"
        "/dev/sdb1 /media/my\\040disk vfat rw 0 0\n"
        "/dev/sdc1 /media/back\\134slash ext4 rw 0 0\n";
    const std::vector<std::string> expected = {"/", "/proc", "/media/my disk", "/media/back\\slash"};
    EXPECT_EQ(ParseMountPoints(table), expected);
    EXPECT_EQ(SameNameSuffix("/media/my disk/docs/plan.txt", PathStyle::Posix, ParseMountPoints(table)),
              "docs/plan.txt");
    const std::vector<std::string> own = ReadMountPoints();
    EXPECT_NE(std::find(own.begin(), own.end(), "/"), own.end());
}

}  // namespace
