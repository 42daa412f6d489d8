// Picture files within the limit, exported files written whole, exported logs in GBK.
#include "filework.h"
#include "messages.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tempfolder.h"

namespace {

namespace fs = std::filesystem;

// The limit itself is still accepted and one byte more is refused. A FIFO and the endless
// /dev/zero count as too large although neither has a size to compare, while a folder and a
// missing name both count as not openable.
TEST(FileWork, pictureFilesAreReadWithinTheLimitOnly) {
    TempProgramFolder folder;
    folder.writeFile("at.bin", std::string(kPictureFileLimit, 'a'));
    folder.writeFile("over.bin", std::string(kPictureFileLimit + 1, 'b'));
    folder.writeFile("empty.bin", "");
    fs::create_directories(folder.path() / "dir");
#ifndef _WIN32
    // The FIFO never gets a writer, and a blocking open for reading would wait for one forever, so
    // this case also shows that the call returns.
    ASSERT_EQ(mkfifo(folder.file("fifo").c_str(), 0600), 0);
#endif
    const struct {
        std::string path;
        PictureRead result;
        // Length of the buffer after the call: the file's own on Ok, so an empty file must clear
        // the earlier text.
        size_t size;
    } cases[] = {
        {folder.file("at.bin"), PictureRead::Ok, static_cast<size_t>(kPictureFileLimit)},
        {folder.file("empty.bin"), PictureRead::Ok, 0},
        {folder.file("over.bin"), PictureRead::TooLarge, 7},
#ifndef _WIN32
        {folder.file("fifo"), PictureRead::TooLarge, 7},
        {"/dev/zero", PictureRead::TooLarge, 7},
#endif
        {folder.file("dir"), PictureRead::CannotOpen, 7},
        {folder.file("none.bin"), PictureRead::CannotOpen, 7},
    };
    for (const auto& c : cases) {
        std::string bytes = "earlier";  // 7 bytes, left as they are when the file is refused
        EXPECT_EQ(ReadPictureFileBytes(c.path, bytes), c.result) << c.path;
        EXPECT_EQ(bytes.size(), c.size) << c.path;
    }
}

TEST(FileWork, filesAreWrittenWholeAndReplacedOnlyWhenAsked) {
    TempProgramFolder folder;
    const std::string target = folder.file("导出.png");
    std::string reason;
    // The explicit length 3 keeps the zero byte in the data; built from the literal alone, the
    // string would end after "a" and a write that stops at a zero byte would go unnoticed.
    ASSERT_TRUE(WriteFileAtomically(target, std::string("a\0b", 3), false, reason)) << reason;
    EXPECT_EQ(folder.readFile("导出.png"), std::string("a\0b", 3));
    // Without leave to replace, an existing target makes the call fail with a reason and keeps its
    // old bytes.
    EXPECT_FALSE(WriteFileAtomically(target, "new", false, reason));
    EXPECT_EQ(PlainText(reason), "文件已存在");
    EXPECT_EQ(folder.readFile("导出.png"), std::string("a\0b", 3));
    ASSERT_TRUE(WriteFileAtomically(target, "new", true, reason)) << reason;
    EXPECT_EQ(folder.readFile("导出.png"), "new");
    // Leave to replace does not extend to making folders: a missing parent is a failure.
    EXPECT_FALSE(WriteFileAtomically(folder.file("no/such/folder/x"), "x", true, reason));
    // Nothing is left beside the target.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

#ifndef _WIN32
TEST(FileWork, onlyARegularFileIsReplacedAndALinkUnderTheTemporaryNameIsNeverWrittenThrough) {
    TempProgramFolder folder;
    folder.writeFile("victim", "victim's own");
    // A link planted where the write puts its temporary file, and one in place of the target.
    const std::string planted = folder.file("out.png") + ".part-" + std::to_string(getpid());
    // The planted name must equal the one the writer picks, target plus ".part-" plus process id.
    // With another name the link would survive and the last check of this block would fail.
    fs::create_symlink(folder.file("victim"), planted);
    std::string reason;
    ASSERT_TRUE(WriteFileAtomically(folder.file("out.png"), "picture", false, reason)) << reason;
    EXPECT_EQ(folder.readFile("out.png"), "picture");
    EXPECT_EQ(folder.readFile("victim"), "victim's own");
    // Looks at the link itself, not at what it points to, so even a dangling link would be
    // noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(planted)));

    ASSERT_EQ(mkfifo(folder.file("pipe").c_str(), 0600), 0);
    fs::create_symlink(folder.file("victim"), folder.file("link"));
    fs::create_directory(folder.path() / "dir");
    const struct {
        const char* name;
        fs::file_type type;
        const char* kind;
    } cases[] = {
        {"pipe", fs::file_type::fifo, "命名管道"},
        {"link", fs::file_type::symlink, "符号链接"},
        {"dir", fs::file_type::directory, "文件夹"},
    };
    for (const auto& c : cases) {
        // Replacing is allowed here, so the refusal can only come from the kind of the target,
        // which the reason then names.
        EXPECT_FALSE(WriteFileAtomically(folder.file(c.name), "new", true, reason)) << c.name;
        EXPECT_EQ(PlainText(reason), std::string("不是普通文件（") + c.kind + "），不会覆盖");
        // symlink_status does not follow links; status would report "link" as the regular file
        // "victim".
        EXPECT_EQ(fs::symlink_status(folder.file(c.name)).type(), c.type) << c.name;
    }
    EXPECT_EQ(folder.readFile("victim"), "victim's own");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder.path())) left.push_back(entry.path().filename().string());
    // Directory order is unspecified, hence the sort. The exact list also shows that no ".part-"
    // file remains.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"dir", "link", "out.png", "pipe", "victim"}));
}
#endif

TEST(FileWork, exportedLogIsGbkWithALineFeedAfterEachLine) {
    EXPECT_EQ(ExportedLogBytes({}), "");
    // Each Chinese character becomes two GBK bytes, 新 for example D0 C2, while ASCII passes
    // unchanged. The expected literal is split before "a" because the hex escape would otherwise
    // take that letter as a further digit.
    EXPECT_EQ(ExportedLogBytes({"2010-03-24 10:15:02 新增文件【a】到记录中", "x"}),
              "2010-03-24 10:15:02 \xd0\xc2\xd4\xf6\xce\xc4\xbc\xfe\xa1\xbe"
              "a\xa1\xbf\xb5\xbd\xbc\xc7\xc2\xbc\xd6\xd0\nx\n");
    // Takes what follows the last "/": the whole text when there is none, nothing when the path
    // ends in one.
    EXPECT_EQ(LastPathComponent("/a/b/c.png"), "c.png");
    EXPECT_EQ(LastPathComponent("c.png"), "c.png");
    EXPECT_EQ(LastPathComponent("/a/b/"), "");
}

}  // namespace

// Number 1 leaves the name alone; from 2 on, " (n)" goes before the last dot of the last
// component. A dot in a folder name does not count, nor does one that ends the name, so "name."
// becomes "name. (2)".
TEST(FileWork, aTakenNameGetsItsNumberBeforeTheExtension) {
    const struct {
        const char* file;
        int n;
        const char* expected;
    } cases[] = {
        {"b/2010-01-05 13-45-12.bk", 1, "b/2010-01-05 13-45-12.bk"},
        {"b/2010-01-05 13-45-12.bk", 2, "b/2010-01-05 13-45-12 (2).bk"},
        {"封面.tar.png", 3, "封面.tar (3).png"},
        {".png", 2, " (2).png"},
        {"name.", 2, "name. (2)"},
        {"a.d/name", 2, "a.d/name (2)"},
    };
    for (const auto& c : cases) EXPECT_EQ(NumberedFileName(c.file, c.n), c.expected) << c.file;
}
