// velumark-cli xattr import / write and the config.ini setting, on real files with user
// attributes in the test's folder.
#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <QJsonArray>
#include <filesystem>
#include <fstream>
#include <optional>

#include "clifixture.h"
#include "clirunner.h"
#include "commentattr.h"
#include "commentattrfile.h"
#include "query.h"

namespace fs = std::filesystem;

namespace {

// Moves text between files' comment attributes and the notes in a store, and checks both ends
// after each command. The tests plant attributes with SetAttribute as another program would, run
// the CLI, then read the notes back through items() and the file through Attribute(). Import must
// not overwrite existing notes unasked, and write must leave alone text it did not write. The last
// test turns on the config.ini setting, after which add and rm change the attribute with no xattr
// command.
class XattrCli : public CliStoreFixture {
  protected:
    // Reads the store directly instead of parsing CLI output, and flattens each item to
    // "name=text". A path without notes must still read as kStoreOk and gives an empty list, so
    // comparing the whole list also catches an extra item.
    std::vector<std::string> items(const std::string& path) {
        std::vector<ItemDetail> details;
        std::string error;
        EXPECT_EQ(ReadItemDetails(TestStore(), path, details, error), kStoreOk) << error;
        std::vector<std::string> out;
        for (const ItemDetail& d : details) out.push_back(d.name + "=" + d.text);
        return out;
    }
};

TEST_F(XattrCli, importTakesTheAttributesAsTheItemNamedBeizhuAndReplacesOnlyWhenAsked) {
    const std::string named = makeFile("a.txt"), inside = makeFile("d/sub/b.txt"), bare = makeFile("d/c.txt"),
                      noted = makeFile("d/noted.txt");
    // Two steps up from d/sub/b.txt give d, so b.txt is reached only by recursion.
    const std::string folderPath = fs::path(inside).parent_path().parent_path().string();
    SetAttribute(named, "文件管理器里写的");
    // Ten characters and a trailing NUL make an 11-byte value; the note expected below has lost
    // the NUL.
    SetAttribute(inside, std::string("with a NUL", 10) + '\0');
    SetAttribute(noted, "新的说明");
    ok({"add", noted, "备注", "原来的"});

    const CliRun run = ok({"xattr", "import", named, folderPath, "--recursive", "--json"});
    const QJsonObject out = run.json();
    // The two imported are a.txt and d/sub/b.txt. c.txt, met in the walk without an attribute, is
    // in neither list, unlike a folder named on the command line.
    EXPECT_EQ(out["imported"].toArray().size(), 2) << run.out;
    ASSERT_EQ(out["skipped"].toArray().size(), 2) << run.out;  // the folder named has none; noted.txt has notes
    EXPECT_EQ(items(named), std::vector<std::string>{"备注=文件管理器里写的"});
    EXPECT_EQ(items(inside), std::vector<std::string>{"备注=with a NUL"});
    EXPECT_TRUE(items(bare).empty());
    EXPECT_EQ(items(noted), std::vector<std::string>{"备注=原来的"});

    const CliRun replaced = ok({"xattr", "import", noted, "--replace"});
    EXPECT_EQ(replaced.out, "替换\t" + noted + "\n");
    EXPECT_EQ(items(noted), std::vector<std::string>{"备注=新的说明"});
    EXPECT_EQ(Attribute(noted), "新的说明") << "the attribute the notes came from stays as it was";
}

// The walk reads nothing through a link: a linked file, like a linked folder, may lead out of the
// tree. A link named on the command line is the user's choice and is followed.
TEST_F(XattrCli, importRecursiveReadsNoAttributeThroughALink) {
    const std::string outside = makeFile("outside/secret.txt"), inside = makeFile("tree/own.txt");
    const std::string tree = fs::path(inside).parent_path().string(), link = tree + "/link.txt",
                      folderLink = tree + "/folder-link";
    SetAttribute(outside, "外面的");
    // The folder gets an attribute too, so following either link would add an imported entry.
    SetAttribute(fs::path(outside).parent_path().string(), "外面的文件夹");
    SetAttribute(inside, "里面的");
    fs::create_symlink(outside, link);
    fs::create_directory_symlink(fs::path(outside).parent_path(), folderLink);

    const CliRun run = ok({"xattr", "import", tree, "--recursive", "--json"});
    const QJsonArray imported = run.json()["imported"].toArray();
    ASSERT_EQ(imported.size(), 1) << run.out;
    EXPECT_EQ(imported.at(0).toObject()["path"].toString().toStdString(), inside);
    EXPECT_EQ(run.json()["skipped"].toArray().size(), 1) << "only the folder named, which has none: " << run.out;
    EXPECT_TRUE(items(link).empty());
    EXPECT_TRUE(items(folderLink).empty());

    ok({"xattr", "import", link});
    // The note is stored under the link's own path, though the text comes from its target.
    EXPECT_EQ(items(link), std::vector<std::string>{"备注=外面的"});
}

TEST_F(XattrCli, writeWritesOnDemandAndListsWhatItLeaves) {
    const std::string mine = makeFile("mine.txt"), theirs = makeFile("theirs.txt");
    ok({"add", mine, "备注", "一"});
    ok({"add", theirs, "备注", "二"});
    EXPECT_EQ(Attribute(mine), std::nullopt) << "off by default";
    SetAttribute(theirs, "用户自己的");

    // One missing path makes the exit code 1 but does not stop the others: mine.txt is still
    // written. The missing path is named last yet printed first, so the expected output does not
    // follow argument order.
    const CliRun run = RunCli({"xattr", "write", mine, theirs, folder->path().string() + "/nowhere"});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, "不存在\t" + folder->path().string() + "/nowhere\n写入\t" + mine + "\n保留\t" + theirs +
                           "\t已有不是 Velumark 写入的文本\n");
    EXPECT_EQ(Attribute(mine), "备注：一");
    EXPECT_EQ(Attribute(theirs), "用户自己的");

    // A path that holds another file than the one recorded is listed and left.
    const std::string other = makeFile("other.txt");
    // A rename keeps the inode and its attributes, so the path mine.txt now leads to a different
    // file from the one recorded, and one without an attribute. Finding none afterwards shows that
    // write left that file alone.
    fs::rename(mine, folder->path().string() + "/mine.old");
    fs::rename(other, mine);
    const CliRun moved = ok({"xattr", "write", mine, "--json"});
    const QJsonArray otherFile = moved.json()["other_file"].toArray();
    ASSERT_EQ(otherFile.size(), 1) << moved.out;
    EXPECT_EQ(otherFile.at(0).toObject()["path"].toString().toStdString(), mine);
    EXPECT_EQ(Attribute(mine), std::nullopt);
    // other.txt has to move away first, since a rename onto an existing file replaces it. Then
    // mine.txt is back with the attribute written earlier, which the import below needs.
    fs::rename(mine, other);
    fs::rename(folder->path().string() + "/mine.old", mine);

    // Its own text is not taken back as a note.
    const CliRun again = ok({"xattr", "import", mine});
    EXPECT_EQ(again.out, "跳过\t" + mine + "\tuser.xdg.comment 是 Velumark 写入的\n");
}

TEST_F(XattrCli, theSettingInConfigIniMakesEveryChangeWriteTheAttribute) {
    const std::string path = makeFile("a.txt");
    {
        // The inner block closes the stream, so the setting is on disk before the next command
        // starts.
        std::ofstream ini(folder->file("config.ini"));
        ini << "[interop]\nxattr=1\n";
    }
    ok({"add", path, "备注", "写进属性"});
    EXPECT_EQ(Attribute(path), "备注：写进属性");
    ok({"rm", path, "备注"});
    // With its only item gone the attribute itself is removed; an empty one would not equal
    // nullopt.
    EXPECT_EQ(Attribute(path), std::nullopt);
}

}  // namespace
