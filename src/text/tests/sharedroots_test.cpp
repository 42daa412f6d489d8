#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "sharedroots.h"
#include "tempfolder.h"

namespace {

SharedRoots Posix() {
    SharedRoots roots(PathStyle::Posix);
    EXPECT_TRUE(roots.Add("projects", "/mnt/projects/"));
    EXPECT_TRUE(roots.Add("deep", "/mnt/projects/archive"));
    EXPECT_TRUE(roots.Add("home", "/home/li/nas"));
    return roots;
}

SharedRoots Windows() {
    SharedRoots roots(PathStyle::Windows);
    EXPECT_TRUE(roots.Add("projects", "P:\\"));
    EXPECT_TRUE(roots.Add("unc", "\\\\nas\\Projects\\"));
    // Lower case and "/" on purpose: this root lies inside "P:\" although it is spelled
    // differently, and its spelling shows again in what ToLocal returns.
    EXPECT_TRUE(roots.Add("deep", "p:/archive"));
    // config.ini reads "\" as an escape, so a UNC root is written with "/" there.
    EXPECT_TRUE(roots.Add("written", "//nas2/Share/"));
    return roots;
}

// One round trip: ToStored(local) must give stored, and ToLocal(stored) must give back. The last
// can differ from the first, since the shared form does not record how the root was typed:
// "/mnt/projects/" comes back as "/mnt/projects".
struct Case {
    const char* local;
    const char* stored;  // the local path itself when it is under no root
    const char* back;    // what the stored form gives back on this machine
};

// A root matches whole components: "/mnt/projects2/a" is under no root though it begins with the
// same letters, and "/mnt/projects/archived" belongs to "projects", not to "deep". Case counts in
// this style, so "/Mnt/projects/a" stays as it is.
TEST(SharedRoots, PosixPathsUnderTheLongestWholeComponentRoot) {
    const SharedRoots roots = Posix();
    const Case cases[] = {
        {"/mnt/projects/a/b.txt", "velumark://projects/a/b.txt", "/mnt/projects/a/b.txt"},
        {"/mnt/projects", "velumark://projects", "/mnt/projects"},
        {"/mnt/projects/", "velumark://projects", "/mnt/projects"},
        {"/mnt/projects2/a", "/mnt/projects2/a", "/mnt/projects2/a"},
        {"/mnt/projects/archive/x", "velumark://deep/x", "/mnt/projects/archive/x"},
        {"/mnt/projects/archived", "velumark://projects/archived", "/mnt/projects/archived"},
        {"/Mnt/projects/a", "/Mnt/projects/a", "/Mnt/projects/a"},
        // The rest keeps its bytes: a "\" is a letter of a POSIX name, non-UTF-8 bytes stay.
        {"/home/li/nas/报告 a\\b\xff.txt", "velumark://home/报告 a\\b\xff.txt", "/home/li/nas/报告 a\\b\xff.txt"},
        {"relative/mnt/projects", "relative/mnt/projects", "relative/mnt/projects"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.local);
        EXPECT_EQ(roots.ToStored(c.local), c.stored);
        EXPECT_EQ(roots.ToLocal(c.stored), c.back);
        // Shown agrees with ToLocal for these rows. The two differ for a name that is not mapped,
        // which a later test covers.
        EXPECT_EQ(roots.Shown(c.stored), c.back);
    }
}

// Case and the kind of slash are ignored when the root is matched, but the rest keeps its case:
// "p:/a/B.txt" is stored as "projects/a/B.txt". On the way back the root takes the letters it was
// added with and separators become backslashes, so a path typed with "NAS\projects" returns with
// "nas\Projects".
TEST(SharedRoots, WindowsDrivesAndUncPathsCompareWithoutCase) {
    const SharedRoots roots = Windows();
    const Case cases[] = {
        {"P:\\a\\b.txt", "velumark://projects/a/b.txt", "P:\\a\\b.txt"},
        {"p:/a/B.txt", "velumark://projects/a/B.txt", "P:\\a\\B.txt"},
        {"P:\\", "velumark://projects", "P:\\"},
        {"P:", "velumark://projects", "P:\\"},
        {"P:\\Archive\\x.doc", "velumark://deep/x.doc", "p:\\archive\\x.doc"},
        {"\\\\NAS\\projects\\计划\\a.txt", "velumark://unc/计划/a.txt", "\\\\nas\\Projects\\计划\\a.txt"},
        {"\\\\nas\\projects2\\a.txt", "\\\\nas\\projects2\\a.txt", "\\\\nas\\projects2\\a.txt"},
        {"Q:\\a.txt", "Q:\\a.txt", "Q:\\a.txt"},
        {"\\\\nas2\\share\\a.txt", "velumark://written/a.txt", "\\\\nas2\\Share\\a.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.local);
        EXPECT_EQ(roots.ToStored(c.local), c.stored);
        EXPECT_EQ(roots.ToLocal(c.stored), c.back);
    }
}

TEST(SharedRoots, ABadMappingIsRefusedWithItsReason) {
    for (PathStyle style : {PathStyle::Posix, PathStyle::Windows}) {
        SharedRoots roots(style);
        // Each style needs its own valid folder. The valid folder of the other style is among the
        // refused ones below.
        const char* absolute = style == PathStyle::Posix ? "/srv/x" : "C:\\x";
        std::string why;
        EXPECT_TRUE(roots.Add("x", absolute));
        EXPECT_FALSE(roots.Add("x", absolute, &why));
        EXPECT_NE(why.find("两次"), std::string::npos);
        // The name ends at the first "/" of the shared form, so a name holding a slash could not
        // be split off again. Empty names, a leading blank and a line break are refused too.
        for (const char* name : {"", "a/b", "a\\b", " a", "a\n"}) EXPECT_FALSE(roots.Add(name, absolute)) << name;
        for (const char* folder : {"", "relative", "\\\\server", style == PathStyle::Posix ? "C:\\x" : "/srv/x"})
            EXPECT_FALSE(roots.Add("other", folder, &why)) << folder;
        EXPECT_NE(why.find("绝对路径"), std::string::npos);
        // A refused Add leaves no entry behind; just the first call of this round counts.
        EXPECT_EQ(roots.roots().size(), 1u);
    }
}

TEST(SharedRoots, KeptFormsUnderUnmappedRootsAndSearchTexts) {
    const SharedRoots roots = Posix();
    // A root another machine maps: shown as kept, no local path.
    EXPECT_EQ(roots.ToLocal("velumark://elsewhere/a.txt"), "");
    EXPECT_EQ(roots.Shown("velumark://elsewhere/a.txt"), "velumark://elsewhere/a.txt");
    // A shared form given as it is stays; a malformed one is an ordinary path.
    EXPECT_EQ(roots.ToStored("velumark://elsewhere/a.txt"), "velumark://elsewhere/a.txt");
    // The first has an empty name and the second has one slash too few, so neither is a shared
    // form.
    EXPECT_FALSE(IsSharedPath("velumark:///a"));
    EXPECT_FALSE(IsSharedPath("velumark:/x/a"));
    std::string name, rest;
    ASSERT_TRUE(SplitSharedPath("velumark://p/a/b", &name, &rest));
    EXPECT_EQ(name, "p");
    EXPECT_EQ(rest, "a/b");
    // Search: an absolute path under a root is searched in its kept form; any other text as typed.
    EXPECT_EQ(roots.SearchText("/mnt/projects/rep"), "velumark://projects/rep");
    EXPECT_EQ(roots.SearchText("rep"), "rep");
    // "proj" is only the start of the component "projects", so this text is under no root and is
    // not converted.
    EXPECT_EQ(roots.SearchText("/mnt/proj"), "/mnt/proj");
    EXPECT_EQ(SharedRoots(PathStyle::Posix).SearchText("/mnt/projects/rep"), "/mnt/projects/rep");
}

// A path from an import file: refused when no command could name it afterwards, otherwise matched
// against the recorded paths in its canonical spelling.
TEST(SharedRoots, PathsFromOutsideAreCheckedAndCanonical) {
    // The canonical spelling drops repeated separators, "." components and a trailing separator:
    // "//a//./f2.txt//" becomes "/a/f2.txt". A ".." stays, and so does the separator of a bare
    // root such as "/" or "C:\". In a shared form a backslash stays even in Windows style.
    const struct {
        PathStyle style;
        // A std::string rather than a C string, so that a row can carry a NUL byte with its
        // explicit length of 4.
        std::string path;
        // In Windows style, "C:a.txt" and "\a.txt" count as relative, since they depend on the
        // current folder or drive.
        OutsidePathFault fault;
        std::string canonical;  // when the path is taken
    } cases[] = {
        {PathStyle::Posix, "", OutsidePathFault::Empty, ""},
        {PathStyle::Posix, "relative/x.txt", OutsidePathFault::Relative, ""},
        {PathStyle::Posix, "./x.txt", OutsidePathFault::Relative, ""},
        {PathStyle::Posix, "velumark:///x", OutsidePathFault::Relative, ""},
        {PathStyle::Posix, std::string("/a\0b", 4), OutsidePathFault::Nul, ""},
        {PathStyle::Posix, "/a/f2.txt", OutsidePathFault::None, "/a/f2.txt"},
        {PathStyle::Posix, "/a/f2.txt/", OutsidePathFault::None, "/a/f2.txt"},
        {PathStyle::Posix, "//a//./f2.txt//", OutsidePathFault::None, "/a/f2.txt"},
        {PathStyle::Posix, "/a/../b/.hidden/..x", OutsidePathFault::None, "/a/../b/.hidden/..x"},
        {PathStyle::Posix, "/a\\./b", OutsidePathFault::None, "/a\\./b"},
        {PathStyle::Posix, "/两\n行.txt", OutsidePathFault::None, "/两\n行.txt"},
        {PathStyle::Posix, "/", OutsidePathFault::None, "/"},
        {PathStyle::Posix, "/./", OutsidePathFault::None, "/"},
        {PathStyle::Posix, "velumark://p/a//./b.txt/", OutsidePathFault::None, "velumark://p/a/b.txt"},
        {PathStyle::Posix, "velumark://p/", OutsidePathFault::None, "velumark://p"},
        {PathStyle::Posix, "velumark://p/./", OutsidePathFault::None, "velumark://p"},
        {PathStyle::Windows, "C:\\a\\.\\b\\", OutsidePathFault::None, "C:\\a\\b"},
        {PathStyle::Windows, "c:/a//b", OutsidePathFault::None, "c:\\a\\b"},
        {PathStyle::Windows, "C:\\", OutsidePathFault::None, "C:\\"},
        {PathStyle::Windows, "\\\\nas\\share\\\\a\\", OutsidePathFault::None, "\\\\nas\\share\\a"},
        {PathStyle::Windows, "velumark://p/a\\b", OutsidePathFault::None, "velumark://p/a\\b"},
        {PathStyle::Windows, "C:a.txt", OutsidePathFault::Relative, ""},
        {PathStyle::Windows, "\\a.txt", OutsidePathFault::Relative, ""},
        {PathStyle::Windows, "/a.txt", OutsidePathFault::Relative, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(CheckOutsidePath(c.path, c.style), c.fault);
        if (c.fault == OutsidePathFault::None) {
            EXPECT_EQ(CanonicalNotePath(c.path, c.style), c.canonical);
        }
    }
}

// The steps build on one another: they fill the same folder bit by bit, and the state is read
// again after each change.
TEST(SharedRoots, TheMarkerTellsAnEmptyMountPointFromTheShare) {
    TempProgramFolder temp;
    const std::filesystem::path share = temp.path() / "share";
    SharedRoots roots;
    ASSERT_TRUE(roots.Add("projects", share.string()));
    const SharedRoot& root = roots.roots().front();
    std::string marker;
    EXPECT_EQ(ReadRootState(root), RootState::NotMounted);  // no folder
    std::filesystem::create_directory(share);
    EXPECT_EQ(ReadRootState(root), RootState::NotMounted);  // an empty mount point
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before the state is read.
    std::ofstream(share / "a.txt") << "x";
    EXPECT_EQ(ReadRootState(root), RootState::Mounted);  // a team without a marker
    // A UTF-8 byte order mark and a CRLF surround the name, and neither may end up in the marker
    // that is read. Binary mode keeps the bytes as written on each platform.
    std::ofstream(share / kRootMarkerName, std::ios::binary) << "\xEF\xBB\xBFother\r\n";
    EXPECT_EQ(ReadRootState(root, &marker), RootState::OtherShare);
    EXPECT_EQ(marker, "other");
    // Opening the file for output empties it first, so the marker now holds the mapped name alone.
    std::ofstream(share / kRootMarkerName, std::ios::binary) << "projects\n";
    EXPECT_EQ(ReadRootState(root, &marker), RootState::Mounted);
    EXPECT_EQ(marker, "projects");
}

}  // namespace
