// velumark-cli export, import and list on store files: the JSON Lines export read back into another
// store gives the same bytes, import merges and says what it skipped, the readable formats, and
// the list of recorded paths.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <fstream>

#include "clifixture.h"
#include "clirunner.h"

namespace fs = std::filesystem;

namespace {

class Exchange : public CliStoreFixture {
  protected:
    // Each line of a JSON Lines text as an object.
    static std::vector<QJsonObject> Lines(const std::string& text) {
        std::vector<QJsonObject> lines;
        for (const QByteArray& line : QByteArray::fromStdString(text).split('\n'))
            if (!line.isEmpty()) lines.push_back(QJsonDocument::fromJson(line).object());
        return lines;
    }
    static std::string Bytes(const QJsonValue& base64) {
        return QByteArray::fromBase64(base64.toString().toLatin1()).toStdString();
    }
};

// A store with pictures (one stored empty), a path that is not UTF-8, a text with CR LF, a note set
// with two paths and a gap in the note ids: exported, imported into an empty store and exported
// again, the two files are the same bytes; the ids stay, and new note sets come after them.
TEST_F(Exchange, jsonLinesExportImportedIntoAnEmptyStoreExportsTheSameBytes) {
    const std::string report = makeFile("报告.txt");
    const std::string crlf = "第一行\r\n第二行\t\"引号\"\\";
    const std::string png = "\x89PNG\r\n\x1a\n" + std::string(40, '\0') + "\xff";
    ok({"add", report, "说明", crlf});
    ok({"add", report, "封面", "--picture", makeFile("cover.png", png)});
    ok({"add", report, "空图", "--picture", makeFile("empty.png", "")});
    const fs::path copy = folder->path() / "files" / "副本";
    fs::create_directories(copy);
    ok({"copy", report, copy.string()});
    const std::string gbk = makeFile("\xb1\xa8\xb8\xe6.txt");
    ok({"add", gbk, "备注", "GBK 文件名"});
    const std::string gone = makeFile("gone.txt");
    ok({"add", gone, "备注", "删掉"});
    ok({"unlink", gone});
    const std::string last = makeFile("last.txt");
    ok({"add", last, "备注", "最后"});

    const std::string first = folder->file("first.jsonl");
    EXPECT_EQ(ok({"export", "-o", first}).out, "已导出 3 个注释：" + first + "\n");
    const std::string exported = fileBytes(first);
    const std::vector<QJsonObject> lines = Lines(exported);
    ASSERT_EQ(lines.size(), 3u) << exported;
    EXPECT_EQ(lines[0]["format"].toInt(), 1);
    EXPECT_EQ(lines[0]["paths"].toArray().size(), 2);
    const QJsonArray items = lines[0]["items"].toArray();
    EXPECT_EQ(S(items[0]["value"]), crlf);
    EXPECT_EQ(S(items[1]["value_kind"]), "blob");
    EXPECT_EQ(Bytes(items[1]["value_base64"]), png);
    EXPECT_EQ(S(items[1]["src"]), "cover.png");
    EXPECT_EQ(S(items[2]["value_kind"]), "null");
    EXPECT_EQ(Bytes(lines[1]["paths"][0]["path_base64"]), gbk);
    EXPECT_EQ(lines[2]["id"].toInteger(), 4);

    const std::string target = folder->file("target.db");
    const CliRun imported = ok({"import", first, "--store", target});
    EXPECT_EQ(imported.out, "已导入注释 1：" + report + "\n已导入注释 2：" + gbk + "\n已导入注释 4：" + last +
                                "\n导入 3 个注释，跳过 0 个\n");
    EXPECT_EQ(ok({"export", "--store", target}).out, exported);
    // The store's numbering went past the ids brought in.
    EXPECT_EQ(ok({"add", makeFile("new.txt"), "备注", "新", "--store", target, "--json"}).json()["note_id"].toInteger(), 5);
}

// Import merges: a note set whose paths are all new is added (under a new id when its own is taken
// or was handed out before);
// one with a recorded path is skipped whole and listed, its other paths too; --replace gives the
// recorded paths' note sets the file's items. Open windows are told of every note set it changed.
TEST_F(Exchange, importAddsNewNoteSetsAndSkipsOrReplacesRecordedOnes) {
    const std::string source = folder->file("source.db");
    const std::string a = makeFile("a.txt"), b = makeFile("b.txt"), c = makeFile("c.txt"), d = makeFile("d.txt");
    ok({"add", a, "备注", "新", "--store", source});
    ok({"add", a, "作者", "甲", "--store", source});
    ok({"copy", a, b, "--store", source});
    ok({"add", c, "备注", "C", "--store", source});
    ok({"add", d, "备注", "D 新", "--store", source});
    const std::string e = makeFile("e.txt");
    ok({"add", e, "备注", "E", "--store", source});
    const std::string file = folder->file("notes.jsonl");
    ok({"export", "-o", file, "--store", source});

    const long long ownA = addNoteSet(a, {{"备注", "旧"}, {"其他", "留"}});
    const long long ownD = addNoteSet(d, {{"备注", "D 旧"}});
    // Ids 3 and 4 handed out and deleted again.
    addNoteSet(folder->file("x"));
    addNoteSet(folder->file("y"));
    ok({"unlink", folder->file("x"), folder->file("y")});
    const auto items = [&](long long noteId) {
        return rows("SELECT name || '=' || value FROM item_info WHERE id = " + std::to_string(noteId) + " ORDER BY rowid");
    };
    const auto lastChanges = [&] {
        return rows("SELECT note_id FROM velumark_changes WHERE serial = (SELECT max(serial) FROM velumark_changes)"
                    " ORDER BY note_id");
    };

    EXPECT_EQ(ok({"import", file}).out, "已导入注释 5（文件中为 2）：" + c + "\n已导入注释 6（文件中为 4）：" + e +
                                            "\n已有注释，跳过：" + a + "\n未导入（同一注释的其他路径已有注释）：" + b +
                                            "\n已有注释，跳过：" + d + "\n导入 2 个注释，跳过 2 个\n");
    EXPECT_EQ(items(ownA), (std::vector<std::string>{"备注=旧", "其他=留"}));
    EXPECT_EQ(scalar("SELECT count(*) FROM file_info WHERE pathname = '" + b + "'"), "0");
    EXPECT_EQ(items(5), std::vector<std::string>{"备注=C"});
    EXPECT_EQ(rows("SELECT log FROM file_log WHERE id = 5").size(), 1u);
    EXPECT_EQ(lastChanges(), (std::vector<std::string>{"5", "6"}));

    const QJsonObject replaced = ok({"import", file, "--replace", "--json"}).json();
    EXPECT_TRUE(replaced["added"].toArray().isEmpty());
    const QJsonArray skipped = replaced["skipped"].toArray();
    ASSERT_EQ(skipped.size(), 4);
    EXPECT_EQ(skipped[0]["replaced"].toArray(), QJsonArray{ownA});
    EXPECT_EQ(S(skipped[0]["unrecorded"][0]["path"]), b);
    EXPECT_EQ(items(ownA), (std::vector<std::string>{"备注=新", "作者=甲"}));
    EXPECT_EQ(items(ownD), std::vector<std::string>{"备注=D 新"});
    EXPECT_EQ(scalar("SELECT count(*) FROM file_info WHERE pathname = '" + b + "'"), "0");
    EXPECT_EQ(lastChanges(), (std::vector<std::string>{std::to_string(ownA), std::to_string(ownD), "5", "6"}));
}

// A file with a line that is not a note set is refused whole: nothing of it is imported, and the
// message names the line and what is wrong with it.
TEST_F(Exchange, aBadLineImportsNothing) {
    const std::string good = R"({"format":1,"id":1,"paths":[{"path":"/good"}]})";
    const struct {
        std::string line;
        std::string why;
    } cases[] = {
        {"{not json", "不是有效的 JSON（"},
        {R"({"id":1,"paths":[{"path":"/x"}]})", "没有 format，不是 Velumark 导出的注释"},
        {R"({"format":2,"id":1,"paths":[{"path":"/x"}]})", "格式版本是 2，本程序只认识版本 1"},
        {R"({"format":1,"id":1.5,"paths":[{"path":"/x"}]})", "id 应为正整数"},
        {R"({"format":1,"id":1,"paths":[]})", "paths 中没有路径"},
        {R"({"format":1,"id":1,"paths":[{"path":"/x"},{"path":"/x"}]})", "路径重复：/x"},
        {R"({"format":1,"id":1,"paths":[{"path":"/x"}],"items":[{"name":"n","type":"图片","value_kind":"blob","value":null}]})",
         "value_base64 缺失"},
        {R"({"format":1,"id":1,"paths":[{"path_base64":"!!"}]})", "path_base64 不是 Base64 文本"},
        // Paths no command could name afterwards.
        {R"({"format":1,"id":1,"paths":[{"path":""}]})", "路径不能为空"},
        {R"({"format":1,"id":1,"paths":[{"path":"relative/x.txt"}]})", "路径不是绝对路径：relative/x.txt"},
        {R"({"format":1,"id":1,"paths":[{"path":"velumark:///x.txt"}]})", "路径不是绝对路径：velumark:///x.txt"},
        {R"({"format":1,"id":1,"paths":[{"path":"/a\u0000b"}]})", "路径中有 NUL 字符"},
        {R"({"format":1,"id":1,"paths":[{"path":"/x"},{"path_base64":"L2EAYg=="}]})", "路径中有 NUL 字符"},
    };
    for (const auto& c : cases) {
        const std::string file = folder->file("bad.jsonl");
        folder->writeFile("bad.jsonl", good + "\n" + c.line + "\n");
        const CliRun run = RunCli({"import", file});
        EXPECT_EQ(run.code, 1) << c.line;
        EXPECT_EQ(run.err.rfind("velumark-cli: 第 2 行：" + c.why, 0), 0u) << run.err;
        EXPECT_TRUE(run.err.ends_with("；没有导入任何注释：" + file + "\n")) << run.err;
    }
    EXPECT_EQ(scalar("SELECT count(*) FROM file_info"), "0");
}

// One note set per line as import reads it, with a text item 备注.
std::string ImportLine(long long id, const std::string& path, const std::string& note) {
    const QJsonObject item{{"name", "备注"}, {"type", "文本"}, {"value", QString::fromStdString(note)}};
    const QJsonObject set{{"format", 1},
                          {"id", id},
                          {"paths", QJsonArray{QJsonObject{{"path", QString::fromStdString(path)}}}},
                          {"items", QJsonArray{item}}};
    return QJsonDocument(set).toJson(QJsonDocument::Compact).toStdString() + "\n";
}

// A path whose canonical spelling has notes is a recorded path: listed with the spelling the store
// has and skipped, or joined with --replace, never a second note set. A line feed is a legal name
// on POSIX and is taken as written.
TEST_F(Exchange, aPathSpelledOtherwiseCountsAsTheRecordedOne) {
    const std::string f2 = makeFile("dir/f2.txt"), dir = f2.substr(0, f2.rfind('/'));
    const long long own = addNoteSet(f2, {{"备注", "旧"}});
    const std::string skipped = "），跳过：", summary = "\n导入 0 个注释，跳过 1 个";
    const struct {
        std::string path;
        bool replace;
        std::string out;
        std::string items;
    } cases[] = {
        {f2 + "/", false, "已有注释（记录为 " + f2 + skipped + f2 + "/" + summary + "\n", "备注=旧"},
        {dir + "//f2.txt", false, "已有注释（记录为 " + f2 + skipped + dir + "//f2.txt" + summary + "\n", "备注=旧"},
        {dir + "/./f2.txt", false, "已有注释（记录为 " + f2 + skipped + dir + "/./f2.txt" + summary + "\n", "备注=旧"},
        {f2, false, "已有注释，跳过：" + f2 + summary + "\n", "备注=旧"},
        {dir + "/.//f2.txt//", true,
         "已有注释（记录为 " + f2 + "），注释项已替换：" + dir + "/.//f2.txt//" + summary + "（其中 1 个替换了已有注释的注释项）\n",
         "备注=新"},
    };
    const std::string file = folder->file("paths.jsonl");
    for (const auto& c : cases) {
        folder->writeFile("paths.jsonl", ImportLine(7, c.path, "新"));
        std::vector<std::string> args{"import", file};
        if (c.replace) args.push_back("--replace");
        EXPECT_EQ(ok(args).out, c.out) << c.path;
        EXPECT_EQ(scalar("SELECT group_concat(pathname) FROM file_info"), f2) << c.path;
        EXPECT_EQ(scalar("SELECT group_concat(name || '=' || value) FROM item_info WHERE id = " + std::to_string(own)),
                  c.items)
            << c.path;
    }
    folder->writeFile("paths.jsonl", ImportLine(7, f2 + "/", "新"));
    const QJsonObject json = ok({"import", file, "--json"}).json();
    EXPECT_EQ(S(json["skipped"][0]["recorded"][0]["path"]), f2 + "/");
    EXPECT_EQ(S(json["skipped"][0]["recorded"][0]["recorded_as"]), f2);

    const std::string lineFeed = dir + "/两\n行.txt";
    folder->writeFile("paths.jsonl", ImportLine(7, lineFeed, "新"));
    EXPECT_EQ(ok({"import", file}).out, "已导入注释 7：" + lineFeed + "\n导入 1 个注释，跳过 0 个\n");
    EXPECT_EQ(ok({"list", dir + "/两"}).out, "7\t" + lineFeed + "\n");
}

// A picture larger than the note page takes is kept as it is, with a warning naming it (in --json
// too), and exported byte for byte again; one of exactly 1 MB passes without a word.
TEST_F(Exchange, aPictureOverOneMegabyteIsKeptWithAWarning) {
    std::string large(1048577, '\0'), limit(1048576, '\0');
    for (size_t k = 0; k < large.size(); ++k) large[k] = static_cast<char>(k * 7 % 251);
    const auto picture = [](const char* name, const std::string& bytes) {
        const QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
        return QJsonObject{{"name", name}, {"type", "图片"}, {"value_kind", "blob"}, {"value", QJsonValue()},
                           {"value_base64", QString::fromLatin1(data.toBase64())}, {"src", "big.png"}};
    };
    const QJsonObject set{{"format", 1},
                          {"id", 3},
                          {"paths", QJsonArray{QJsonObject{{"path", QString::fromStdString(makeFile("p.txt"))}}}},
                          {"items", QJsonArray{picture("大图", large), picture("刚好", limit)}}};
    const std::string file = folder->file("pictures.jsonl");
    folder->writeFile("pictures.jsonl", QJsonDocument(set).toJson(QJsonDocument::Compact).toStdString() + "\n");

    const CliRun run = RunCli({"import", file});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "velumark-cli: 注释 3 的图片“大图”有 1048577 字节，超过注释页能放入的 1 MB（1048576 字节），已原样导入\n");
    const std::string exported = ok({"export"}).out;
    const std::vector<QJsonObject> lines = Lines(exported);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(Bytes(lines[0]["items"][0]["value_base64"]), large);
    EXPECT_EQ(Bytes(lines[0]["items"][1]["value_base64"]), limit);

    const std::string again = folder->file("again.jsonl"), other = folder->file("other.db");
    folder->writeFile("again.jsonl", exported);
    const QJsonObject json = ok({"import", again, "--store", other, "--json"}).json();
    EXPECT_EQ(json["large_pictures"].toArray(),
              (QJsonArray{QJsonObject{{"name", "大图"}, {"note_id", 3}, {"bytes", 1048577}}}));
    EXPECT_EQ(ok({"export", "--store", other}).out, exported);
}

// CSV as RFC 4180 has it and the Markdown report, of the note sets under a folder only; a picture
// is named, its bytes left out.
TEST_F(Exchange, csvAndMarkdownExportTheNoteSetsUnderAFolder) {
    const std::string report = makeFile("doc/报告,v1.txt");
    const std::string text = "他说\"好\"\r\n第二行";
    ok({"add", report, "备注", text});
    ok({"add", report, "封面", "--picture", makeFile("cover.png", "PNG")});
    ok({"add", makeFile("docs2/b.txt"), "备注", "不在 doc 之内"});
    const QJsonArray items = ok({"show", report, "--json"}).json()["items"].toArray();
    const std::string t1 = S(items[0]["time"]), t2 = S(items[1]["time"]);
    const std::string under = (folder->path() / "files" / "doc").string();

    EXPECT_EQ(ok({"export", "--format", "csv", "--under", under}).out,
              "note_id,path,path_kind,item,item_type,item_value,item_time,item_source\r\n"
              "1,\"" + report + "\",file,备注,文本,\"他说\"\"好\"\"\r\n第二行\"," + t1 + ",\r\n"
              "1,\"" + report + "\",file,封面,图片,," + t2 + ",cover.png\r\n");

    const std::string markdown = ok({"export", "--format", "markdown", "--under", under}).out;
    for (const std::string& part : std::vector<std::string>{
             "# Velumark 注释\n\n## 注释 1\n", "\n- 文件 `" + report + "`，记录于 ",
             "\n#### 备注\n\n类型：文本，保存于 " + t1 + "\n\n```text\n" + text + "\n```\n",
             "\n#### 封面\n\n类型：图片，保存于 " + t2 + "；图片（3 字节，来源 cover.png）没有导出\n", "\n### 日志\n\n- "})
        EXPECT_NE(markdown.find(part), std::string::npos) << part << "\n" << markdown;
    EXPECT_EQ(markdown.find("注释 2"), std::string::npos) << markdown;

    // A file is replaced only when asked; JSON beside the exported bytes is refused.
    const std::string file = folder->file("out.csv");
    folder->writeFile("out.csv", "old");
    EXPECT_EQ(RunCli({"export", "-o", file}).err, "velumark-cli: 文件已存在：" + file + "（用 --force 覆盖）\n");
    EXPECT_EQ(fileBytes(file), "old");
    ok({"export", "-o", file, "--force", "--format", "csv"});
    EXPECT_EQ(fileBytes(file).substr(0, 8), "note_id,");
    EXPECT_EQ(RunCli({"export", "--json"}).code, 2);
}

// list: every recorded path in byte order with its note id, those under a prefix, bare NUL-ended paths.
TEST_F(Exchange, listPrintsRecordedPathsWithTheirNoteIds) {
    const std::string files = (folder->path() / "files").string();
    const std::string x = makeFile("a/x.txt"), y = makeFile("a/y.txt"), ab = makeFile("ab.txt");
    const std::string gbk = makeFile("\xb1\xa8.txt");
    ok({"add", ab, "备注", "1"});
    ok({"add", x, "备注", "2"});
    ok({"copy", x, y});
    ok({"add", gbk, "备注", "3"});

    EXPECT_EQ(ok({"list"}).out, "2\t" + x + "\n2\t" + y + "\n1\t" + ab + "\n3\t" + gbk + "\n");
    EXPECT_EQ(ok({"list", files + "/a/"}).out, "2\t" + x + "\n2\t" + y + "\n");
    EXPECT_EQ(ok({"list", files + "/a", "-0"}).out, x + '\0' + y + '\0' + ab + '\0');
    const QJsonArray listed = ok({"list", files + "/\xb1", "--json"}).json()["paths"].toArray();
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(Bytes(listed[0]["path_base64"]), gbk);
    EXPECT_EQ(listed[0]["note_id"].toInteger(), 3);
    EXPECT_EQ(ok({"list", files + "/none"}).out, "");
}

}  // namespace
