// The notes written into the files' comment attribute (user.xdg.comment) by every change, on real
// files in the test's folder (a file system with user attributes) and on /proc (one without).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "commentattr.h"
#include "commentattrfile.h"
#include "operations.h"
#include "query.h"
#include "storefixture.h"

namespace {

bool IsUtf8(const std::string& text) {
    for (size_t k = 0; k < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[k]);
        const size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (length == 0 || k + length > text.size()) return false;
        for (size_t j = 1; j < length; ++j)
            if ((static_cast<unsigned char>(text[k + j]) & 0xC0) != 0x80) return false;
        k += length;
    }
    return true;
}

class CommentAttributes : public TreeFixture {
protected:
    void SetUp() override {
        TreeFixture::SetUp();
        TestStore().SetWritesCommentAttributes(true);
        write("a.txt", "a");
        std::filesystem::create_directories(at("folder"));
    }
    // Renames a onto b and b onto a, as a script swapping two files does.
    void swap(const std::string& a, const std::string& b) {
        std::filesystem::rename(a, a + ".swap");
        std::filesystem::rename(b, a);
        std::filesystem::rename(a + ".swap", b);
    }
    long long noteIdOf(const std::string& path) {
        long long id = 0;
        std::string error;
        EXPECT_EQ(FindNoteId(TestStore(), path, id, error), kStoreOk) << error;
        return id;
    }
};

TEST_F(CommentAttributes, everyChangeWritesTheTextItemsOnEveryRecordedPathAndTheLastOneRemovesThem) {
    Store& store = TestStore();
    const std::string file = at("a.txt"), folderPath = at("folder");

    store.SetWritesCommentAttributes(false);
    ASSERT_TRUE(AddItem(store, file, TextItem("备注", "第一版"), "2026-01-02 03:04:05").done());
    EXPECT_EQ(Attribute(file), std::nullopt) << "the setting is off";

    store.SetWritesCommentAttributes(true);
    ASSERT_TRUE(AddItem(store, file, TextItem("作者", "李"), "2026-01-02 03:04:05").done());
    EXPECT_EQ(Attribute(file), "备注：第一版\n作者：李");

    ItemContent picture;
    picture.name = "封面";
    picture.type = "图片";
    picture.picture = true;
    const char bytes[] = "png";
    picture.blob = bytes;
    picture.blobSize = 3;
    ASSERT_TRUE(AddItem(store, file, picture, "2026-01-02 03:04:05").done());
    const long long noteId = noteIdOf(file);
    ASSERT_TRUE(CopyNotes(store, noteId, {folderPath}, "2026-01-02 03:04:05").done());
    EXPECT_EQ(Attribute(folderPath), "备注：第一版\n作者：李") << "pictures are left out; a copy gets the text";

    ASSERT_TRUE(ChangeItem(store, folderPath, noteId, TextItem("备注", "第二版\n已交"), "2026-01-02 03:04:05").done());
    for (const std::string& path : {file, folderPath}) EXPECT_EQ(Attribute(path), "备注：第二版\n已交\n作者：李") << path;

    ASSERT_TRUE(RemovePaths(store, noteId, {folderPath}).done());
    EXPECT_EQ(Attribute(folderPath), std::nullopt) << "a path that left its notes loses Velumark's text";
    EXPECT_EQ(Attribute(file), "备注：第二版\n已交\n作者：李");

    ASSERT_TRUE(DeleteItem(store, file, noteId, "备注").done());
    ASSERT_TRUE(DeleteItem(store, file, noteId, "作者").done());
    EXPECT_EQ(Attribute(file), std::nullopt) << "only a picture is left";
    EXPECT_EQ(scalar("SELECT count(*) FROM velumark_xattr"), "0");
}

TEST_F(CommentAttributes, aTextTheUserWroteIsNeverReplacedNorRemoved) {
    Store& store = TestStore();
    const std::string file = at("a.txt"), folderPath = at("folder");
    SetAttribute(file, "my own words");
    ASSERT_TRUE(AddItem(store, file, TextItem("备注", "x"), "2026-01-02 03:04:05").done());
    EXPECT_EQ(Attribute(file), "my own words");
    EXPECT_NE(logText().find("保持不变：" + file), std::string::npos) << logText();

    // Velumark's text, changed by the user afterwards, is theirs from then on.
    ASSERT_TRUE(AddItem(store, folderPath, TextItem("备注", "x"), "2026-01-02 03:04:05").done());
    ASSERT_EQ(Attribute(folderPath), "备注：x");
    SetAttribute(folderPath, "备注：x, and more");
    const long long noteId = noteIdOf(folderPath);
    ASSERT_TRUE(ChangeItem(store, folderPath, noteId, TextItem("备注", "y"), "2026-01-02 03:04:05").done());
    EXPECT_EQ(Attribute(folderPath), "备注：x, and more");
    ASSERT_TRUE(RemovePaths(store, noteId, {folderPath}).done());
    EXPECT_EQ(Attribute(folderPath), "备注：x, and more");
    EXPECT_NE(logText().find("保持不变：" + folderPath), std::string::npos) << logText();

    // The on-demand write lists it and leaves it too.
    const AttributeWriteResult written = WriteCommentAttributes(store, {file});
    ASSERT_TRUE(written.done()) << written.error;
    EXPECT_EQ(written.report.foreign, std::vector<std::string>{file});
    EXPECT_EQ(Attribute(file), "my own words");
}

TEST_F(CommentAttributes, aTextTooLongIsCutAtACharacterAndStaysVelumarks) {
    Store& store = TestStore();
    const std::string file = at("a.txt");
    std::string longText;
    for (int k = 0; k < 3000; ++k) longText += k % 2 ? "注" : "a";
    ASSERT_TRUE(AddItem(store, file, TextItem("备注", longText), "2026-01-02 03:04:05").done());
    const std::optional<std::string> written = Attribute(file);
    ASSERT_TRUE(written.has_value());
    EXPECT_LE(written->size(), kCommentAttributeLimit);
    EXPECT_GT(written->size(), kCommentAttributeLimit - 4);
    EXPECT_EQ(written->substr(written->size() - 3), "…");
    EXPECT_TRUE(IsUtf8(*written));
    EXPECT_EQ(written->rfind("备注：a注a", 0), 0u);
    EXPECT_NE(logText().find("截短"), std::string::npos) << logText();

    // The cut text is the one recorded: the next change replaces it.
    ASSERT_TRUE(ChangeItem(store, file, noteIdOf(file), TextItem("备注", "短"), "2026-01-02 03:04:05").done());
    EXPECT_EQ(Attribute(file), "备注：短");
}

// The decision and the write are on one opened file: a file renamed onto a path after the decision
// is not written, the file decided on is, wherever it went; a change of more files than are held
// open opens the later ones again and writes each only when it is still the file decided on.
TEST_F(CommentAttributes, filesSwappedBetweenTheDecisionAndTheWriteEachKeepTheirOwnNotes) {
    Store& store = TestStore();
    store.SetWritesCommentAttributes(false);
    std::vector<std::string> files;
    for (int k = 0; k < 70; ++k) {
        write("f" + std::to_string(k), "x");
        files.push_back(at("f" + std::to_string(k)));
        ASSERT_TRUE(AddItem(store, files.back(), TextItem("备注", std::to_string(k)), "2026-01-02 03:04:05").done());
    }
    ASSERT_TRUE(WriteCommentAttributes(store, {files[1]}).done());
    ASSERT_EQ(Attribute(files[1]), "备注：1");
    ASSERT_TRUE(ChangeItem(store, files[1], noteIdOf(files[1]), TextItem("备注", "1 改"), "2026-01-02 03:04:05").done());

    // 0 and 1 are held open; 68 and 69 come after the files held and are opened again.
    store.SetBeforeAttributeWrites([&] {
        swap(files[0], files[1]);
        swap(files[68], files[69]);
    });
    const AttributeWriteResult r = WriteCommentAttributes(store, files);
    store.SetBeforeAttributeWrites(nullptr);
    ASSERT_TRUE(r.done()) << r.error;
    EXPECT_EQ(Attribute(files[1]), "备注：0") << "file 0, now at path 1";
    EXPECT_EQ(Attribute(files[0]), "备注：1 改") << "file 1, now at path 0";
    EXPECT_EQ(Attribute(files[68]), std::nullopt);
    EXPECT_EQ(Attribute(files[69]), std::nullopt);
    EXPECT_EQ(r.report.otherFile, (std::vector<std::string>{files[68], files[69]}));
    EXPECT_EQ(r.report.written.size(), 68u);
    EXPECT_EQ(Attribute(files[67]), "备注：67");
    EXPECT_EQ(scalar("SELECT count(*) FROM velumark_xattr"), "68")
        << "the records of what was not written are set back";
}

// A path is written only while it holds the file kept for it: files swapped before the change are
// left alone and listed, and a link at the path, or a FIFO, is not written through.
TEST_F(CommentAttributes, onlyTheFileKeptForThePathIsWrittenAndNoLinkIsFollowed) {
    Store& store = TestStore();
    store.SetWritesCommentAttributes(false);
    write("b.txt", "b");
    write("target.txt", "t");
    const std::string a = at("a.txt"), b = at("b.txt"), link = at("link"), fifo = at("fifo");
    std::filesystem::create_symlink(at("target.txt"), link);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {a, b, link, fifo})
        ASSERT_TRUE(AddItem(store, path, TextItem("备注", path.substr(path.rfind('/') + 1)), "2026-01-02 03:04:05")
                        .done());
    swap(a, b);
    const AttributeWriteResult r = WriteCommentAttributes(store, {a, b, link, fifo});
    ASSERT_TRUE(r.done()) << r.error;
    EXPECT_EQ(r.report.otherFile, (std::vector<std::string>{a, b}));
    EXPECT_EQ(r.report.refused, (std::vector<std::string>{link, fifo}));
    for (const std::string& path : {a, b, at("target.txt")}) EXPECT_EQ(Attribute(path), std::nullopt) << path;
    EXPECT_NE(logText().find("已不是记录的那个文件（移动或替换过），文件属性 user.xdg.comment 保持不变：" + a),
              std::string::npos)
        << logText();
    EXPECT_EQ(scalar("SELECT count(*) FROM velumark_xattr"), "0");
}

// What a swap during an earlier write left (each file with the other's text, which Velumark
// recorded) is corrected at rest; a copy made elsewhere with its attributes keeps what it carries.
TEST_F(CommentAttributes, anotherPathsRecordedTextIsCorrectedOnlyOnTheFileKeptForThePath) {
    Store& store = TestStore();
    write("b.txt", "b");
    const std::string a = at("a.txt"), b = at("b.txt"), copy = at("copy.txt");
    ASSERT_TRUE(AddItem(store, a, TextItem("备注", "甲"), "2026-01-02 03:04:05").done());
    ASSERT_TRUE(AddItem(store, b, TextItem("备注", "乙"), "2026-01-02 03:04:05").done());
    SetAttribute(a, "备注：乙");
    SetAttribute(b, "备注：甲");
    ASSERT_EQ(std::system(("cp --preserve=xattr '" + a + "' '" + copy + "'").c_str()), 0);
    ASSERT_EQ(Attribute(copy), "备注：乙");

    const AttributeWriteResult r = WriteCommentAttributes(store, {a, b});
    ASSERT_TRUE(r.done()) << r.error;
    EXPECT_EQ(r.report.written, (std::vector<std::string>{a, b}));
    EXPECT_EQ(Attribute(a), "备注：甲");
    EXPECT_EQ(Attribute(b), "备注：乙");

    ASSERT_TRUE(AddItem(store, copy, TextItem("备注", "副本"), "2026-01-02 03:04:05").done());
    EXPECT_EQ(Attribute(copy), "备注：乙") << "Velumark never wrote there";
    const AttributeWriteResult again = WriteCommentAttributes(store, {copy});
    EXPECT_EQ(again.report.foreign, std::vector<std::string>{copy});
}

TEST(CommentAttributeText, cutsAtTheCharacterTheLimitWouldSplit) {
    const std::string text = "ab注释";  // 2 + 3 + 3 bytes
    const struct {
        size_t limit;
        std::string cut;
    } cases[] = {{8, "ab注释"}, {7, "ab…"}, {8 + 5, "ab注释"}, {5, "ab…"}, {6, "ab…"}, {4, "a…"}, {3, "…"}};
    for (const auto& c : cases) EXPECT_EQ(CutAttributeText(text, c.limit), c.cut) << c.limit;
}

TEST_F(CommentAttributes, aFileSystemWithoutUserAttributesSavesTheNoteAndSaysSo) {
    Store& store = TestStore();
    // procfs takes no user attributes (ENOTSUP), as FAT or some network shares.
    const std::string path = "/proc/self/comm";
    const SaveItemResult r = AddItem(store, path, TextItem("备注", "x"), "2026-01-02 03:04:05");
    ASSERT_TRUE(r.done()) << r.error;
    EXPECT_EQ(rows("SELECT name, value FROM item_info"), std::vector<std::string>{"备注|x"});
    EXPECT_EQ(store.TakeAttributeRefusals(), std::vector<std::string>{path});
    EXPECT_TRUE(store.TakeAttributeRefusals().empty());
    EXPECT_NE(logText().find("未写入文件属性：" + path), std::string::npos) << logText();
    EXPECT_EQ(scalar("SELECT count(*) FROM velumark_xattr"), "0");
}

TEST_F(CommentAttributes, aStoreWithoutTheHashTableWritesNothingAndSavesAsBefore) {
    Store& store = TestStore();
    const std::string file = at("a.txt");
    exec("DROP TABLE velumark_xattr");
    ASSERT_TRUE(AddItem(store, file, TextItem("备注", "x"), "2026-01-02 03:04:05").done());
    EXPECT_EQ(Attribute(file), std::nullopt);
    store.Upgrade();
    ASSERT_TRUE(AddItem(store, file, TextItem("作者", "y"), "2026-01-02 03:04:05").done());
    EXPECT_EQ(Attribute(file), "备注：x\n作者：y");
}

}  // namespace
