// velumark-cli import-descript and export-descript on real folders and a store in a temporary
// program folder: comments taken in as items, and a folder's descript.ion merged without touching
// what is not ours.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <filesystem>
#include <fstream>
#include <map>

#include "clifixture.h"
#include "clirunner.h"
#include "codepage.h"
#include "query.h"

namespace fs = std::filesystem;

namespace {

const std::string kBom = "\xEF\xBB\xBF";
const std::string kMulti = "\x04\xC2";
std::string Gbk(const std::string& utf8) { return ConvertCodePage(utf8, CP_UTF8_PAGE, CP_GBK); }

// Works on the "files" folder, where makeFile puts its files, so a descript.ion written there
// describes them.
class DescriptCli : public CliStoreFixture {
  protected:
    std::string files() const { return (folder->path() / "files").string(); }
    static void write(const std::string& file, const std::string& bytes) {
        fs::create_directories(fs::path(file).parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
    }
    // Returns the raw output of show and ignores the exit code, so a missing comment appears as a
    // text that differs from the expected one.
    std::string comment(const std::string& path, const std::vector<std::string>& more = {}) {
        std::vector<std::string> args{"show", path, "备注"};
        args.insert(args.end(), more.begin(), more.end());
        return RunCli(args).out;
    }
};

// Imports the same folder twice: first without options, where an existing item wins and the
// subfolder is left alone, then with both --recursive and --replace.
TEST_F(DescriptCli, importTakesEachCommentAsAnItemAndListsWhatItSkips) {
    const std::string dir = files();
    const std::string plain = makeFile("a.txt"), blank = makeFile("my file.txt"), multi = makeFile("多行.txt"),
                      has = makeFile("has.txt"), other = makeFile("other.doc"), empty = makeFile("empty.txt"),
                      sub = makeFile("sub/s.txt");
    ok({"add", has, "备注", "原有"});
    write(dir + "/descript.ion", kBom +
                                     "a.txt 第一\r\n"
                                     "\"my file.txt\"  空格 名称\r\n"
                                     "多行.txt 一\\n二 \\\\ 三" + kMulti + "\r\n"
                                     "has.txt 新的\r\n"
                                     "other.doc 说明\x04\x01xyz\r\n"
                                     "gone.txt 不在了\r\n"
                                     "../a.txt 越界\r\n"
                                     "empty.txt\r\n");
    // GBK without a BOM, so the second file needs its encoding recognised on its own.
    write(dir + "/sub/descript.ion", Gbk("s.txt 子文件夹的说明\r\n"));

    const QJsonObject out = ok({"import-descript", dir, "--json"}).json();
    const std::map<std::string, std::string> imported = {
        {plain, "第一"}, {blank, "空格 名称"}, {multi, "一\n二 \\ 三"}, {other, "说明"}};
    ASSERT_EQ(out["imported"].toArray().size(), static_cast<qsizetype>(imported.size()));
    for (const QJsonValue& row : out["imported"].toArray()) {
        const std::string path = S(row.toObject()["path"]);
        ASSERT_TRUE(imported.contains(path)) << path;
        EXPECT_EQ(comment(path), imported.at(path)) << path;
        EXPECT_FALSE(row.toObject()["replaced"].toBool()) << path;
    }
    // Collects line numbers by reason. They are appended, so a second line skipped for the same
    // reason would show up as "4 5 " instead of being lost.
    std::map<std::string, std::string> skipped;
    for (const QJsonValue& row : out["skipped"].toArray())
        skipped[S(row.toObject()["reason"])] += std::to_string(row.toObject()["line"].toInt()) + " ";
    EXPECT_EQ(skipped, (std::map<std::string, std::string>{
                           {"has_item", "4 "}, {"missing", "6 "}, {"bad_name", "7 "}, {"empty", "8 "}}));
    EXPECT_EQ(comment(has), "原有");
    // An id of 0 means that the path has no note.
    EXPECT_EQ(NoteIdOfPath(TestStore(), sub), 0) << "subfolders only with --recursive";

    EXPECT_EQ(ok({"import-descript", dir, "--recursive", "--replace"}).out,
              "已替换\t" + plain + "\n已替换\t" + blank + "\n已替换\t" + multi + "\n已替换\t" + has + "\n已替换\t" + other +
                  "\n已跳过（文件不存在）\t" + dir + "/gone.txt\n"
                  "已跳过（名称不是这个文件夹中的文件）\t" + dir + "/descript.ion 第 7 行\n"
                  "已跳过（说明为空）\t" + empty + "\n"
                  "已导入\t" + sub + "\n"
                  "从 2 个 descript.ion 导入了 6 个备注，跳过 3 个\n");
    EXPECT_EQ(comment(has), "新的");
    EXPECT_EQ(comment(sub), "子文件夹的说明");
    EXPECT_EQ(scalar("SELECT type FROM item_info GROUP BY type"), "文本");
}

// GBK lines appended to a UTF-8 file are read each in its own encoding, and the result says so;
// lines written back into such a file are UTF-8, the GBK lines left as they are.
TEST_F(DescriptCli, aFileMixingUtf8AndGbkLinesIsReadLineByLine) {
    const std::string dir = files(), file = dir + "/descript.ion";
    const std::string a = makeFile("a.txt"), report = makeFile("报告.txt"), added = makeFile("新.txt");
    const std::string gbkLine = Gbk("报告.txt 国标的说明") + "\r\n";
    // The first line is UTF-8 and the second GBK, so no single encoding fits the whole file.
    write(file, "a.txt 中文说明\r\n" + gbkLine);

    const QJsonObject out = ok({"import-descript", dir, "--json"}).json();
    EXPECT_EQ(S(out["files"][0]["encoding"]), "mixed");
    EXPECT_EQ(out["imported"].toArray().size(), 2);
    EXPECT_EQ(comment(a), "中文说明");
    EXPECT_EQ(comment(report), "国标的说明");
    // The first import already gave both files their item, so without --replace this run changes
    // nothing and lists both as skipped.
    EXPECT_EQ(ok({"import-descript", dir}).out,
              "已跳过（已有“备注”）\t" + a + "\n已跳过（已有“备注”）\t" + report + "\n" + file +
                  " 中 UTF-8 和 GBK 的行混在一起，已逐行按各自的编码读取\n"
                  "从 1 个 descript.ion 导入了 0 个备注，跳过 2 个（已有“备注”的文件用 --replace 替换）\n");

    ok({"add", a, "备注", "改过的"});
    ok({"add", added, "备注", "新的"});
    ok({"export-descript", dir});
    // Only the changed comment's line is rewritten. The GBK line keeps its bytes because its
    // comment is unchanged, and the new file's line goes to the end.
    EXPECT_EQ(fileBytes(file), "a.txt 改过的\r\n" + gbkLine + "新.txt 新的\r\n");
}

// Several lines for one name: the last one counts, saved once; the earlier ones are listed. A
// comment written back goes to that last line, so the file reads back as written.
TEST_F(DescriptCli, theLastLineForANameCountsAndIsSavedOnce) {
    const std::string dir = files(), file = dir + "/descript.ion";
    const std::string d = makeFile("d.txt");
    std::string lines;
    for (int k = 1; k <= 200; ++k) lines += "d.txt 第 " + std::to_string(k) + " 版\r\n";
    write(file, lines);
    // The highest serial number recorded so far, or 0 when nothing has been recorded.
    const auto serial = [&] { return scalar("SELECT coalesce(max(serial), 0) FROM velumark_changes"); };
    const std::string before = serial();

    const QJsonObject out = ok({"import-descript", dir, "--json"}).json();
    EXPECT_EQ(comment(d), "第 200 版");
    ASSERT_EQ(out["imported"].toArray().size(), 1);
    EXPECT_EQ(out["imported"][0]["line"].toInt(), 200);
    const QJsonArray skipped = out["skipped"].toArray();
    ASSERT_EQ(skipped.size(), 199);
    EXPECT_EQ(S(skipped[0]["reason"]), "later_line");
    EXPECT_EQ(skipped[198]["line"].toInt(), 199);
    // Saving all 200 versions one after another would end with the same comment, but would raise
    // the serial by more than one.
    EXPECT_EQ(std::stoll(serial()), std::stoll(before) + 1) << "one transaction";

    write(file, "d.txt 一\r\nd.txt 二\r\n");
    EXPECT_EQ(ok({"import-descript", dir, "--replace"}).out,
              "已跳过（后面还有同名的行）\t" + file + " 第 1 行\n已替换\t" + d +
                  "\n从 1 个 descript.ion 导入了 1 个备注，跳过 1 个\n");
    EXPECT_EQ(comment(d), "二");
    ok({"add", d, "备注", "三"});
    ok({"export-descript", dir});
    // The export changes the last line for the name. Changing the first would have no effect on
    // the next import, which goes by the last.
    EXPECT_EQ(fileBytes(file), "d.txt 一\r\nd.txt 三\r\n");
}

TEST_F(DescriptCli, exportMergesIntoTheFolderFileKeepingEveryOtherByte) {
    const std::string dir = files(), file = dir + "/descript.ion";
    const std::string a = makeFile("a.txt"), added = makeFile("new file.txt"), picture = makeFile("pic.png", "\x89PNG");
    makeFile("other.txt");
    // This file has an item, but not the one that is exported, so it gets no line and is not
    // listed as skipped.
    ok({"add", makeFile("说明.txt"), "说明", "another item"});
    // The literal is split after \xFE because a hex escape takes in all hex digits that follow,
    // and the d and a of "data" are such digits.
    const std::string kept = Gbk("other.txt 别人的说明") + "\x04\x01\xFE" "data\r\n  indented line\r\n";
    // The last line has no line end, so the export must add one before it appends. A.TXT differs
    // from a.txt only in case and must be left alone as another file.
    write(file, kept + Gbk("a.txt 旧的说明") + "\x04\x01keep\r\nA.TXT another file");
    ok({"add", a, "备注", "新的\n第二行 C:\\dir"});
    ok({"add", added, "备注", "新文件"});
    ok({"add", picture, "备注", "--picture", picture});

    EXPECT_EQ(ok({"export-descript", dir}).out, "已更新\t" + a + "\n已新增\t" + added + "\n已跳过（“备注”是图片注释项）\t" +
                                                    picture + "\n已写出 " + file + "：新增 1 行，更新 1 行，0 行已相同\n");
    // The new comment is written in the file's own GBK, with the line break as \n and the
    // backslash doubled. The bytes after the old comment stay, and the mark for escapes is put
    // behind them. The name with a space is quoted.
    const std::string merged = kept + Gbk("a.txt 新的\\n第二行 C:\\\\dir") + "\x04\x01keep" + kMulti + "\r\n" +
                               "A.TXT another file\r\n" + Gbk("\"new file.txt\" 新文件") + "\r\n";
    EXPECT_EQ(fileBytes(file), merged);

    // A second export finds its own lines unchanged and does not write; the picture item is still
    // reported.
    EXPECT_EQ(ok({"export-descript", dir}).out,
              "已跳过（“备注”是图片注释项）\t" + picture + "\n" + file + " 已是最新，没有更改\n");
    EXPECT_EQ(fileBytes(file), merged);

    // What GBK cannot hold stops the export, naming the file and the comment's line.
    ok({"add", added, "备注", "第一行\n第二行 😀"});
    // Run without ok(), since this command has to fail and explain itself on standard error.
    const CliRun refused = RunCli({"export-descript", dir});
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.err, "velumark-cli: 没有写出 " + file + "：\n  " + added +
                               "：注释项“备注”第 2 行的“😀”（U+1F600）无法用 GBK 写出\n");
    // The refused export left the file as it was, without a partly written line.
    EXPECT_EQ(fileBytes(file), merged);
}

// A new file is UTF-8 with a BOM (GBK when asked), and reads back as the items it was made from.
TEST_F(DescriptCli, aNewFileReadsBackIntoAnotherStoreAsTheSameItems) {
    const std::string dir = files(), file = dir + "/descript.ion";
    // The first text has a backslash and a line break and so needs escapes; the second has a
    // backslash but no line break and is written as it is; the third file has a quote inside its
    // name, which is not quoted for that.
    const std::map<std::string, std::string> texts = {
        {makeFile("x.txt"), "a\\b\nc"}, {makeFile("y z.txt"), "单行 \\ 反斜杠"}, {makeFile("引\"号.txt"), "q"}};
    for (const auto& [path, text] : texts) ok({"add", path, "备注", text});
    const std::string rest = "\r\n\"y z.txt\" 单行 \\ 反斜杠\r\n引\"号.txt q\r\n";

    ok({"export-descript", dir, "--json"});
    EXPECT_EQ(fileBytes(file), kBom + "x.txt a\\\\b\\nc" + kMulti + rest);
    const std::string other = folder->file("other.db");
    // The second store starts without any notes, so what is read from it can only come from the
    // exported file.
    ok({"import-descript", dir, "--store", other});
    for (const auto& [path, text] : texts) EXPECT_EQ(comment(path, {"--store", other}), text) << path;

    // With the file gone the export creates a new one, so --gbk decides its encoding and there are
    // no existing lines to keep.
    fs::remove(file);
    const QJsonObject gbk = ok({"export-descript", dir, "--gbk", "--json"}).json();
    EXPECT_EQ(S(gbk["encoding"]), "GBK");
    // The same lines as before, but in GBK and without the BOM.
    EXPECT_EQ(fileBytes(file), "x.txt a\\\\b\\nc" + kMulti + Gbk(rest));
}

TEST_F(DescriptCli, foldersWithoutAFileAndWrongArgumentsAreRefused) {
    const std::string dir = files();
    makeFile("a.txt");
    // Exit code 1 stands for a command that was understood but could not be carried out, 2 for
    // wrong arguments.
    const struct {
        std::vector<std::string> args;
        int code;
        std::string message;
    } cases[] = {
        {{"import-descript", dir + "/none"}, 1, "找不到文件夹：" + dir + "/none"},
        {{"import-descript", dir}, 1, "没有找到 descript.ion：" + dir + "/descript.ion"},
        {{"import-descript", dir, "--recursive"}, 1, "没有找到 descript.ion：" + dir + "（含子文件夹）"},
        {{"import-descript"}, 2, "缺少参数 FOLDER"},
        {{"export-descript", dir, "--item", ""}, 2, "--item 须是非空的 UTF-8 文本"},
    };
    for (const auto& c : cases) {
        const CliRun run = RunCli(c.args);
        EXPECT_EQ(run.code, c.code) << c.args.back();
        // Only part of the error text is compared, so other text around the message does not
        // matter.
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    // The refused export must not leave a new file behind either.
    EXPECT_FALSE(fs::exists(dir + "/descript.ion"));
}

}  // namespace
