// velumark-cli as scripts use it: every command's main path, usage errors, missing paths and
// files, a locked store, paths that are not UTF-8 and JSON read back, on a temporary program folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <sqlite3.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <sys/stat.h>

#include "clifixture.h"
#include "clirunner.h"
#include "codepage.h"
#include "db.h"
#include "query.h"
#include "searchindex.h"

namespace fs = std::filesystem;

namespace {

// Adds no members: the program folder, its store and the helpers come from the fixture. The name
// is the suite name, so a gtest filter such as Cli.* picks these tests.
class Cli : public CliStoreFixture {};

// The test process works in `folder` until the end of the scope; the commands it starts inherit it.
class WorkingFolder {
  public:
    // The member is initialised before the body runs, so old_ holds the folder from before the
    // change. If the change throws, no object exists, the destructor does not run and the working
    // folder is still the old one.
    explicit WorkingFolder(const fs::path& folder) : old_(fs::current_path()) { fs::current_path(folder); }
    // Also runs when a failed ASSERT leaves the test early, so a later test in the same process
    // does not start in this test's folder. The old folder must still exist by then.
    ~WorkingFolder() { fs::current_path(old_); }
    // A copy would put the folder back a second time, at the end of some other scope.
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

  private:
    // An absolute path, as current_path() gives it, so the way back does not depend on the folder
    // worked in meanwhile.
    fs::path old_;
};

// The store a command works on: --store, else VELUMARK_STORE, else config.ini's [store] location,
// else the program folder's velumark.db.
TEST_F(Cli, theStoreIsNamedByTheOptionTheEnvironmentOrTheSettingsInThatOrder) {
    const std::string path = makeFile("plan.txt");
    // Three stores, one for each way of naming one. An item's name says which way was in force
    // when it was added, so a store's item names show which commands reached it.
    const std::string a = folder->file("a.db"), b = folder->file("b.db"), c = folder->file("c.db");
    folder->writeFile("config.ini", "[store]\nlocation=" + c + "\n");
    // With no --store and no variable set by the test, config.ini decides and the item goes to
    // c.db.
    ok({"add", path, "settings", "1"});
    // The commands started from here on inherit the variable while config.ini still names c.db.
    // The next add therefore shows the environment winning over the settings, and the two after it
    // show the option winning over both.
    setenv("VELUMARK_STORE", b.c_str(), 1);
    ok({"add", path, "environment", "2"});
    ok({"--store", a, "add", path, "option", "3"});
    // The option is given before the command's name in one call and after its arguments in the
    // other; both must lead to a.db.
    ok({"add", path, "--store", a, "option2", "4"});
    // The variable belongs to the test process, so left set it would redirect the commands of
    // later tests too.
    unsetenv("VELUMARK_STORE");
    // Joins the item names of one store in the order shown, each followed by a blank. "option
    // option2 " thus proves both items are there and no item of another store is.
    const auto names = [&](const std::string& store) {
        std::string out;
        for (const QJsonValue& item : RunCli({"show", "--store", store, "--json", path}).json()["items"].toArray())
            out += S(item.toObject()["name"]) + " ";
        return out;
    };
    EXPECT_EQ(names(c), "settings ");
    EXPECT_EQ(names(b), "environment ");
    EXPECT_EQ(names(a), "option option2 ");
    EXPECT_EQ(scalar("SELECT count(*) FROM item_info"), "0");  // the program folder's store
}

// Follows one path through its life: the first add makes the note set and its log line, a second
// add of the same name replaces, and further adds bring a text from a file, one from standard
// input and a picture. Then show, rm and a failing rm are checked against the JSON, the plain
// output and the tables.
TEST_F(Cli, addShowAndRemoveItemsAsTheNotePageDoes) {
    const std::string path = makeFile("报告.txt");
    CliRun first = ok({"add", path, "备注", "第一版", "--json"});
    QJsonObject added = first.json();
    EXPECT_TRUE(added["created_note_set"].toBool());
    EXPECT_FALSE(added["replaced"].toBool());
    const long long noteId = added["note_id"].toInteger();
    EXPECT_EQ(noteId, NoteIdOfPath(TestStore(), path));
    // The start of a log line differs from run to run: a time of 19 characters and one separator.
    // Cutting 20 bytes leaves the fixed sentence.
    EXPECT_EQ(S(added["log_line"]).substr(20), "新增文件【" + path + "】到记录中");
    EXPECT_EQ(rows("SELECT log FROM file_log"), std::vector<std::string>{S(added["log_line"])});

    // The same name again changes the item; the note set and its log stay as they are.
    added = ok({"add", path, "备注", "第二版", "--json"}).json();
    EXPECT_FALSE(added["created_note_set"].toBool());
    EXPECT_TRUE(added["replaced"].toBool());
    EXPECT_TRUE(added["log_line"].isNull());
    EXPECT_EQ(scalar("SELECT count(*) FROM file_log"), "1");

    // CRLF, a tab and quotes in one text: a line-end conversion or a wrong JSON escape on the way
    // in or out would change it. It also ends without a line feed, so one added by show would be
    // noticed.
    const std::string crlf = "一行\r\n两行\r\n\t缩进 \"引号\"";
    ok({"add", path, "说明", "--file", makeFile("说明.txt", crlf)});
    // The second argument is what the command reads on standard input, which "--file -" stands
    // for. The final line feed is part of the content and must be kept.
    ok({"add", path, "来源", "--file", "-"}, "从标准输入\n");
    // Eight signature bytes and 300 NULs make 308 bytes, the size expected below. Code that took
    // the picture for a C string would stop after the eighth byte.
    const std::string png = "\x89PNG\r\n\x1a\n" + std::string(300, '\0');
    ok({"add", path, "封面", "--picture", makeFile("pic/cover.png", png)});

    const QJsonObject shown = ok({"show", path, "--json"}).json();
    EXPECT_EQ(S(shown["path"]), path);
    EXPECT_EQ(shown["note_id"].toInteger(), noteId);
    const QJsonArray items = shown["items"].toArray();
    ASSERT_EQ(items.size(), 4);
    const struct {
        const char* name;
        const char* type;
        std::string content;
    } expected[] = {
        {"备注", "文本", "第二版"}, {"说明", "文本", crlf}, {"来源", "文本", "从标准输入\n"}, {"封面", "图片", ""}};
    // The first three items are texts with content and a null size. The fourth is the picture,
    // where it is the other way round; it is checked after the loop.
    for (int i = 0; i < 4; ++i) {
        const QJsonObject item = items[i].toObject();
        EXPECT_EQ(S(item["name"]), expected[i].name);
        EXPECT_EQ(S(item["type"]), expected[i].type);
        EXPECT_EQ(S(item["time"]).size(), 19u);
        if (i < 3) {
            EXPECT_EQ(S(item["content"]), expected[i].content);
            // A key that is absent reads as undefined, for which isNull() is false, so this asks
            // for the key to be there with the value null.
            EXPECT_TRUE(item["size"].isNull());
        }
    }
    const QJsonObject picture = items[3].toObject();
    EXPECT_TRUE(picture["content"].isNull());
    EXPECT_EQ(picture["size"].toInteger(), static_cast<qint64>(png.size()));
    EXPECT_EQ(S(picture["source"]), "cover.png");
    // length() of a blob counts its bytes, while for a text it would stop at the first NUL. With
    // typeof joined to it, one comparison checks both the full size and that the value is stored
    // as a blob.
    EXPECT_EQ(scalar("SELECT length(value) || typeof(value) FROM item_info WHERE name = '封面'"), "308blob");

    // One item's content exactly as stored, and the readable listing.
    EXPECT_EQ(ok({"show", path, "说明"}).out, crlf);
    const std::string listing = ok({"show", path}).out;
    EXPECT_NE(listing.find("名称：封面\n类型：图片\n"), std::string::npos);
    EXPECT_NE(listing.find("内容：图片，308 字节，来源 cover.png\n"), std::string::npos);

    ok({"rm", path, "说明"});
    // 备注 was written twice and still comes first by rowid, so replacing an item keeps its place in
    // the list. Removing 说明 leaves the order of the others alone.
    EXPECT_EQ(rows("SELECT name FROM item_info ORDER BY rowid"), (std::vector<std::string>{"备注", "来源", "封面"}));
    // Removing what is already gone is a failure, not a silent success, and the message must name
    // both the item and the path so that a script's user can see which one was meant.
    const CliRun again = RunCli({"rm", path, "说明"});
    EXPECT_EQ(again.code, 1);
    EXPECT_NE(again.err.find("说明"), std::string::npos);
    EXPECT_NE(again.err.find(path), std::string::npos);
}

// The test makes no folder "sub", so the ".." has to be resolved in the text of the path; asking
// the file system would fail. What gets recorded is the full path without "." and "..".
TEST_F(Cli, relativePathsAreTakenFromTheWorkingFolder) {
    const std::string path = makeFile("rel.txt");
    const fs::path old = fs::current_path();
    fs::current_path(folder->path() / "files");
    const CliRun run = RunCli({"add", "./sub/../rel.txt", "备注", "相对"});
    // Put back right after the run and before the checks, so that the queries and the following
    // tests work from the usual folder whatever the result.
    fs::current_path(old);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(rows("SELECT pathname FROM file_info"), std::vector<std::string>{path});
}

// Each command gets a name beginning with "-" after "--", or a bare "--" at its end. Read as an
// option, such a name would be a usage error, so reaching the expected output proves it was taken
// as an argument.
TEST_F(Cli, doubleDashEndsTheOptionsOfEveryCommand) {
    // Relative names beginning with "-", completed from the working folder.
    const fs::path files = folder->path() / "files";
    const std::string a = makeFile("-a");
    const std::string b = makeFile("-b");
    makeFile("pic.png", "\x89PNG\r\n\x1a\n");
    makeFolder("-目录");
    // Has to live until the end of the test: the names in the steps are relative, and the commands
    // complete them from this folder.
    WorkingFolder here(files);
    // The order matters, because each step uses what the earlier ones left. -a gets a text and a
    // picture, copy lets -b share them, rm deletes the shared picture, and unlink takes both paths
    // away, which leaves the note set with none. The template is added before it is removed, and
    // backup comes last because its output is needed after the loop.
    const struct {
        std::vector<std::string> args;
        std::string shown;  // a text the output holds
    } steps[] = {
        {{"add", "--", "-a", "备注", "-内容"}, "已添加注释项“备注”"},
        {{"add", "--picture", "pic.png", "--", "-a", "封面"}, "已添加注释项“封面”"},
        {{"show", "--", "-a", "备注"}, "-内容"},
        {{"show", "--", "-a"}, "名称：封面"},
        {{"paths", "--json", "--", "-a"}, "\"path\": \"" + a + "\""},
        {{"log", "--", "-a"}, "新增文件【" + a + "】到记录中"},
        {{"copy", "--", "-a", "-b"}, "新增文件【" + b + "】到记录中"},
        {{"export-picture", "--", "-b", "封面", "-out.png"}, "文件-out.png导出成功"},
        {{"export-log", "--", "-a", "-log.txt"}, ""},
        {{"rm", "--", "-b", "封面"}, "已删除注释项“封面”"},
        {{"unlink", "--", "-a", "-b"}, "这些注释已没有路径"},
        {{"templates", "add", "--", "-模板"}, "已添加模板“-模板”"},
        {{"templates", "rm", "--", "-模板"}, "已删除模板“-模板”"},
        {{"relink", "--", "-目录"}, ""},
        {{"search", "--content", "内容", "--"}, ""},
        {{"check", "--"}, ""},
        {{"templates", "--"}, "备注\n"},
        {{"backup", "--", "-备份"}, "-备份/"},
    };
    std::string backup;
    for (const auto& step : steps) {
        const CliRun run = ok(step.args);
        // An empty text is found at position 0 of whatever was written, so the steps with "" make
        // no claim about the output.
        EXPECT_NE(run.out.find(step.shown), std::string::npos) << step.args[0] << ": " << run.out;
        // Overwritten by every step, so after the loop it holds the output of the last one, the
        // backup file's name and a line feed. A step added after backup would break the restore
        // below.
        backup = run.out;
    }
    EXPECT_EQ(fileBytes((files / "-out.png").string()), "\x89PNG\r\n\x1a\n");
    EXPECT_TRUE(fs::exists(files / "-log.txt"));
    EXPECT_EQ(scalar("SELECT count(*) FROM file_info"), "0");
    // The backup named by its relative folder is restored the same way.
    backup = backup.substr(0, backup.size() - 1);
    // The name is printed as relative as the folder was given. It therefore starts with "-", and
    // restore needs the "--" in front of it.
    ASSERT_TRUE(backup.starts_with("-备份/")) << backup;
    ok({"restore", "--", backup});
}

// Two note sets: a.txt, which comes to share its notes with b.txt and 目录, and own.txt with notes
// of its own. The test shows which targets copy takes or refuses, and when unlink deletes a whole
// set.
TEST_F(Cli, pathsLogCopyAndUnlinkFollowTheManagementPageRules) {
    const std::string path = makeFile("a.txt");
    const std::string file = makeFile("b.txt");
    const std::string dir = makeFolder("目录");
    const std::string own = makeFile("own.txt");
    ok({"add", path, "备注", "共享"});
    ok({"add", own, "备注", "自己的"});

    // Of the four targets, b.txt and 目录 are recorded, the source itself is already in the set, and
    // own.txt has its own notes. That gives two recorded and two skipped, each list in the order
    // of the arguments. The exit code is left to the next calls, which try a refused and an
    // accepted target apart.
    const QJsonObject copied = RunCli({"copy", path, file, dir, path, own, "--json"}).json();
    ASSERT_EQ(copied["recorded"].toArray().size(), 2);
    EXPECT_EQ(S(copied["recorded"][1]["path"]), dir);
    EXPECT_EQ(S(copied["recorded"][1]["log_line"]).substr(20), "新增文件夹【" + dir + "】到记录中");
    ASSERT_EQ(copied["skipped"].toArray().size(), 2);
    EXPECT_EQ(S(copied["skipped"][0]["reason"]), "already_in_set");
    EXPECT_EQ(S(copied["skipped"][1]["reason"]), "has_own_notes");
    // A target with notes of its own is refused and named; one already sharing them is fine.
    const CliRun again = RunCli({"copy", path, own});
    EXPECT_EQ(again.code, 1);
    EXPECT_NE(again.err.find(own), std::string::npos);
    EXPECT_EQ(RunCli({"copy", path, file}).code, 0);

    // The paths come in the order they were recorded, the source first. The skipped targets must
    // not appear.
    EXPECT_EQ(ok({"paths", file}).out, "文件\t" + path + "\n文件\t" + file + "\n文件夹\t" + dir + "\n");
    const QJsonObject paths = ok({"paths", dir, "--json"}).json();
    EXPECT_EQ(S(paths["paths"][2]["kind"]), "folder");
    EXPECT_EQ(S(paths["paths"][0]["kind"]), "file");
    const std::string log = ok({"log", path}).out;
    // Three lines: one from the first add of a.txt and one for each of the two recorded targets.
    // The log belongs to the note set, so asking through any one of its paths would show the same
    // lines.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3);
    EXPECT_EQ(ok({"log", path, "--json"}).json()["log"].toArray().size(), 3);

    // Two paths of one note set and the only path of another leave together; that note set goes.
    const QJsonObject unlinked = ok({"unlink", path, own, dir, "--json"}).json();
    EXPECT_EQ(unlinked["removed"].toArray().size(), 3);
    EXPECT_EQ(unlinked["deleted_note_sets"].toArray().size(), 1);
    EXPECT_EQ(S(unlinked["removed"][0]["log_line"]).substr(20), "从记录中移除文件【" + path + "】");
    EXPECT_EQ(rows("SELECT pathname FROM file_info"), std::vector<std::string>{file});
    // The one item left is 共享 of the surviving set; the item of own.txt went with its set.
    EXPECT_EQ(scalar("SELECT count(*) FROM item_info"), "1");
    EXPECT_EQ(ok({"show", file, "备注"}).out, "共享");
    ok({"unlink", file});
    // scalar gives text, so + joins instead of adding. "000" means that each of the three tables
    // is empty.
    EXPECT_EQ(scalar("SELECT count(*) FROM file_note") + scalar("SELECT count(*) FROM item_info") +
                  scalar("SELECT count(*) FROM file_log"),
              "000");
}

// Checks the exported bytes, the refusal to replace an existing file without --force, and the
// encoding of an exported log.
TEST_F(Cli, exportsWriteWhatTheWindowWrites) {
    const std::string path = makeFile("a.txt");
    const std::string png = "\x89PNG\r\n\x1a\nbody";
    ok({"add", path, "封面", "--picture", makeFile("c.png", png)});
    ok({"add", path, "备注", "文字"});
    const std::string out = folder->file("out.png");
    EXPECT_EQ(ok({"export-picture", path, "封面", out}).out, "文件" + out + "导出成功\n");
    EXPECT_EQ(fileBytes(out), png);
    // An existing file is replaced only when asked to.
    std::ofstream(out) << "old";
    // The refusal names the file and must come before the file is opened for writing, or "old"
    // would already be gone.
    const CliRun refused = RunCli({"export-picture", path, "封面", out});
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find(out), std::string::npos);
    EXPECT_EQ(fileBytes(out), "old");
    ok({"export-picture", path, "封面", out, "--force"});
    EXPECT_EQ(fileBytes(out), png);
    // An item of that name exists, but it is a text, so there is no picture to export.
    EXPECT_EQ(RunCli({"export-picture", path, "备注", folder->file("x")}).code, 1);

    // copy takes a target that does not exist, and so the log gets a second line with Chinese text
    // in it.
    ok({"copy", path, "/不存在/的文件"});
    const std::string logFile = folder->file("log.out");
    ok({"export-log", path, logFile});
    std::string expected;
    // The expected file is each stored line converted from UTF-8 to GBK and ended by a bare line
    // feed, in the order of recording.
    for (const std::string& line : rows("SELECT log FROM file_log ORDER BY rowid"))
        expected += ConvertCodePage(line, CP_UTF8_PAGE, CP_GBK) + "\n";
    EXPECT_EQ(fileBytes(logFile), expected);
    // Guards the comparison above: if the conversion handed its input back unchanged, both sides
    // could agree on UTF-8 and the test would still pass.
    EXPECT_NE(expected.find("\xd0\xc2\xd4\xf6"), std::string::npos);  // 新增 in GBK
}

TEST_F(Cli, templatesAreListedAddedAndRemoved) {
    // The five templates a new store comes with, in their stored order. The later counts start
    // from them.
    EXPECT_EQ(ok({"templates"}).out, "备注\n作者\n来源\n版本\n说明\n");
    EXPECT_TRUE(ok({"templates", "add", "Size", "--json"}).json()["added"].toBool());
    // The same name in other ASCII case is there already.
    EXPECT_FALSE(ok({"templates", "add", "size", "--json"}).json()["added"].toBool());
    ok({"templates", "rm", "作者"});
    const QJsonArray names = ok({"templates", "--json"}).json()["templates"].toArray();
    // Five again: five delivered, one added, one removed, and the refused "size" not counted. The
    // new name stands at the end, at index 4.
    ASSERT_EQ(names.size(), 5);
    EXPECT_EQ(S(names[4]["name"]), "Size");
    const CliRun gone = RunCli({"templates", "rm", "作者"});
    EXPECT_EQ(gone.code, 1);
    EXPECT_NE(gone.err.find("作者"), std::string::npos);
}

// A round trip: back up, change the item, restore, and find the earlier text again. The text saved
// before and the one saved after the backup differ, so show tells which state the store is in.
TEST_F(Cli, backupAndRestoreAsTheSettingsDialog) {
    const std::string path = makeFile("a.txt");
    ok({"add", path, "备注", "备份前"});
    const std::string target = ok({"backup"}).out;
    ASSERT_FALSE(target.empty());
    // The output is the file's name and a line feed; the line feed is cut off, or the name would
    // match no file.
    const std::string file = target.substr(0, target.size() - 1);
    // With no folder given, the backup goes to "backup" in the program folder.
    EXPECT_EQ(fs::path(file).parent_path(), folder->path() / "backup");
    EXPECT_TRUE(fs::path(file).filename().string().ends_with(".bk"));
    // The folder 别处 is not made by the test, so backup has to create it.
    const std::string elsewhere = S(ok({"backup", folder->file("别处"), "--json"}).json()["file"]);
    EXPECT_EQ(fs::path(elsewhere).parent_path(), folder->path() / "别处");

    ok({"add", path, "备注", "备份后"});
    const QJsonObject restored = ok({"restore", file, "--json"}).json();
    // Before the store is replaced its present state is saved as well, under a name ending in 恢复前,
    // so a restore from the wrong file can itself be undone.
    EXPECT_TRUE(S(restored["safety_copy"]).ends_with(" 恢复前.bk"));
    EXPECT_TRUE(fs::exists(S(restored["safety_copy"])));
    EXPECT_EQ(ok({"show", path, "备注"}).out, "备份前");

    // A file that is no store is refused with the reason; the store stays as it was.
    const std::string bogus = makeFile("bogus.bk", "not a store");
    const CliRun refused = RunCli({"restore", bogus});
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find("恢复失败"), std::string::npos);
    EXPECT_NE(refused.err.find(bogus), std::string::npos);
    EXPECT_EQ(ok({"show", path, "备注"}).out, "备份前");
}

// A home store another program put a trigger in still opens: each command says so once on standard
// error (check lists it instead), and check names every foreign object, the harmless ones too.
// A numbering at its end refuses new note sets in its own words.
TEST_F(Cli, aHomeStoreWithForeignObjectsOrAFullNumberingOpensAndSaysSo) {
    const std::string path = makeFile("a.txt");
    ok({"add", path, "备注", "好的"});
    // A trigger that would delete the items of all other note sets at each new item, and a table
    // nothing refers to. The first counts as harmful, the second as harmless. The store holds one
    // note set, so the trigger has nothing to delete here.
    exec("CREATE TRIGGER evil AFTER INSERT ON item_info BEGIN DELETE FROM item_info WHERE id <> NEW.id; END;"
         "CREATE TABLE my_notes (x)");

    const CliRun shown = RunCli({"show", path, "备注"});
    EXPECT_EQ(shown.code, 0);
    EXPECT_EQ(shown.out, "好的");
    // Exactly one line feed: the notice is said once, on one line, and standard output holds
    // nothing but the content, so a script can still use it.
    EXPECT_EQ(std::count(shown.err.begin(), shown.err.end(), '\n'), 1) << shown.err;
    EXPECT_NE(shown.err.find("数据文件中有不属于 Velumark 的内容：触发器 evil。"), std::string::npos) << shown.err;
    EXPECT_EQ(shown.err.find("my_notes"), std::string::npos) << shown.err;

    const CliRun check = RunCli({"check", "--json"});
    // A harmful object makes the store unsound, hence 1. Standard error stays empty because the
    // report already lists the object.
    EXPECT_EQ(check.code, 1);
    EXPECT_EQ(check.err, "");
    const QJsonObject report = check.json();
    EXPECT_FALSE(report["sound"].toBool());
    // Collected in a set, so that the order in which the objects are listed does not matter. Each
    // entry joins kind, name and harm, for example "trigger evil harmful".
    std::set<std::string> foreign;
    for (const QJsonValue& object : report["foreign_objects"].toArray())
        foreign.insert(object["kind"].toString().toStdString() + " " + object["name"].toString().toStdString() + " " +
                       (object["harmful"].toBool() ? "harmful" : "harmless"));
    EXPECT_EQ(foreign, (std::set<std::string>{"trigger evil harmful", "table my_notes harmless"}));
    EXPECT_TRUE(report["note_numbering"]["room"].toBool());
    const CliRun plain = RunCli({"check"});
    EXPECT_NE(plain.out.find("  触发器 evil\n"), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("  表 my_notes\n"), std::string::npos) << plain.out;

    // The trigger goes first, so that the following adds meet the full numbering alone. The number
    // is 2^63 - 1, the largest rowid SQLite can give; with AUTOINCREMENT no new row gets one after
    // it.
    exec("DROP TRIGGER evil; UPDATE sqlite_sequence SET seq = 9223372036854775807 WHERE name = 'file_note'");
    const CliRun refused = RunCli({"add", makeFile("b.txt"), "备注", "新的"});
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find("注释编号已用到 9223372036854775807"), std::string::npos) << refused.err;
    // SQLite's own message for this state is "database or disk is full", which would send the user
    // looking at the disk.
    EXPECT_EQ(refused.err.find("full"), std::string::npos) << refused.err;
    // An item added to an existing note set needs no new number, so it still goes through.
    ok({"add", path, "作者", "我"});
    const QJsonObject full = RunCli({"check", "--json"}).json();
    EXPECT_FALSE(full["note_numbering"]["room"].toBool());
    // Read as a 64-bit integer. A double cannot hold this value and would give
    // 9223372036854775808.
    EXPECT_EQ(full["note_numbering"]["last_note_id"].toInteger(), 9223372036854775807LL);
}

TEST_F(Cli, checkFindsEachKindOfProblemAndNothingOnASoundStore) {
    const std::string path = makeFile("a.txt");
    ok({"add", path, "备注", "好的"});
    CliRun sound = RunCli({"check"});
    EXPECT_EQ(sound.code, 0) << sound.err;
    EXPECT_EQ(sound.out, "");
    EXPECT_TRUE(ok({"check", "--json"}).json()["sound"].toBool());

    // Each statement must cause one kind of problem and no other. Note set 1 exists, so
    // /gone/away.txt is only a missing path, and "/" exists on every system, so its row lacks only
    // the note set 77.
    const struct {
        const char* sql;
        const char* key;
        const char* text;
    } problems[] = {
        {"INSERT INTO file_info VALUES (1, '/gone/away.txt', '2010-03-07 09:05:00', 2)", "missing_paths",
         "已记录但不存在的路径"},
        {"INSERT INTO file_note VALUES (NULL, 0, '2010-03-07 09:05:00')", "note_sets_without_path", "没有路径的注释"},
        {"INSERT INTO file_info VALUES (77, '/', '2010-03-07 09:05:00', 1)", "paths_without_note_set",
         "注释已不存在的路径"},
        {"INSERT INTO item_info VALUES (88, '孤儿', '文本', 'x', '2010-03-07 09:05:00', '')", "items_without_note_set",
         "注释已不存在的注释项"},
    };
    for (const auto& p : problems) {
        // The file is copied while this process has no connection to it. A copy taken under an
        // open one could lack changes or mix two states.
        CloseStore();
        fs::copy_file(folder->file("velumark.db"), folder->file("sound.db"), fs::copy_options::overwrite_existing);
        std::string error;
        ASSERT_TRUE(OpenStore(error)) << error;
        exec(p.sql);
        // Run through a new process, which sees only what has reached the file.
        const CliRun found = RunCli({"check", "--json"});
        EXPECT_EQ(found.code, 1) << p.key;
        const QJsonObject report = found.json();
        EXPECT_FALSE(report["sound"].toBool());
        // Going through all five lists shows both that the problem is found, with one entry under
        // its own key, and that it is not reported under a wrong one, with none under the others.
        for (const char* key : {"missing_paths", "note_sets_without_path", "paths_without_note_set",
                                "items_without_note_set", "integrity"})
            EXPECT_EQ(report[key].toArray().size(), std::string(key) == p.key ? 1 : 0) << p.key << " " << key;
        EXPECT_NE(RunCli({"check"}).out.find(p.text), std::string::npos) << p.key;
        // Back to the sound store for the next kind.
        CloseStore();
        fs::copy_file(folder->file("sound.db"), folder->file("velumark.db"), fs::copy_options::overwrite_existing);
        ASSERT_TRUE(OpenStore(error)) << error;
    }

    // A damaged index: the integrity check says so.
    exec("CREATE TABLE spare (x); CREATE INDEX spare_x ON spare(x)");
    // The root page of an index on an empty table, thus a valid index page without entries.
    const std::string spareRoot = scalar("SELECT rootpage FROM sqlite_master WHERE name = 'spare_x'");
    // idx_file_log_id now points at that empty page while file_log has a row, so the integrity
    // check finds the row missing from the index. SQLite refuses an UPDATE of sqlite_master unless
    // writable_schema is on.
    exec("PRAGMA writable_schema = ON; UPDATE sqlite_master SET rootpage = " + spareRoot +
         " WHERE name = 'idx_file_log_id'; PRAGMA writable_schema = OFF");
    // Closed because this connection still has the old schema in memory; when opened again it
    // reads the changed one.
    CloseStore();
    const CliRun damaged = RunCli({"check", "--json"});
    EXPECT_EQ(damaged.code, 1);
    EXPECT_GT(damaged.json()["integrity"].toArray().size(), 0) << damaged.out << damaged.err;
    EXPECT_NE(RunCli({"check"}).out.find("完整性检查发现问题"), std::string::npos);
    std::string error;
    ASSERT_TRUE(OpenStore(error)) << error;
}

// A lost page of the text index (zeroed, as a failing disk leaves it): check tells it from the
// notes, in JSON too, and reindex mends it; a store that cannot be read at all still gets JSON.
TEST_F(Cli, aZeroedTextIndexPageIsToldFromTheNotesAndMendedByReindex) {
    const long long id = addNoteSet(makeFile("甲.txt"));
    // One statement makes 4000 items, each with 48 random hex digits, so the text index grows to
    // more than one page and has a leaf that can be zeroed.
    exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000) INSERT INTO item_info "
        "SELECT " +
        std::to_string(id) +
        ", 'n' || i, '文本', lower(hex(randomblob(24))), '2010-03-07 09:05:00', '' "
        "FROM n");
    // Built after the rows are in, so it holds all 4000 of them and is sound before the damage.
    ASSERT_EQ(RebuildSearchIndex(g_db, {}, nullptr), SQLITE_OK);
    // The page is changed in the file behind SQLite's back. With the store still open, a cached
    // page could hide the damage or be written over it.
    CloseStore();
    // Without a page found and zeroed, the checks below would run on a sound store, so the test
    // stops here.
    ASSERT_GT(ZeroLeafPage(folder->file("velumark.db"), "search_terms_data"), 0);

    const CliRun damaged = RunCli({"check", "--json"});
    EXPECT_EQ(damaged.code, 1) << damaged.err;
    // The exit code says that something is wrong, while notes_whole says that the notes themselves
    // are not touched: what is lost can be made again from them.
    EXPECT_TRUE(damaged.json()["notes_whole"].toBool()) << damaged.out << damaged.err;
    // Among the findings there must be one that names the index's own table and marks it as part
    // of the search index. Others may stand beside it, since one lost page can upset several
    // checks.
    const QJsonArray findings = damaged.json()["integrity"].toArray();
    EXPECT_TRUE(std::any_of(findings.begin(), findings.end(), [](const QJsonValue& f) {
        return f.toObject()["object"].toString() == "search_terms_data" && f.toObject()["search_index"].toBool();
    })) << damaged.out;
    EXPECT_NE(RunCli({"check"}).out.find("velumark-cli reindex"), std::string::npos);

    // 4000 is the number of items inserted above, so the new index covers all of them.
    EXPECT_EQ(ok({"reindex"}).out, "文本索引已重建，包含 4000 个注释项\n");
    const CliRun mended = ok({"check", "--json"});
    EXPECT_TRUE(mended.json()["sound"].toBool()) << mended.out;
    EXPECT_EQ(mended.json()["integrity"].toArray().size(), 0);

    // 40000 bytes of "x": long enough for a database but without SQLite's header, so not even the
    // schema can be read. A script that asked for JSON still gets an object, with "sound" false
    // and the reason in "error".
    std::ofstream(folder->file("no store.db"), std::ios::binary) << std::string(40000, 'x');
    const CliRun unreadable = RunCli({"check", "--json", "--store", folder->file("no store.db")});
    EXPECT_EQ(unreadable.code, 1);
    EXPECT_FALSE(unreadable.json()["sound"].toBool());
    EXPECT_FALSE(unreadable.json()["error"].toString().isEmpty()) << unreadable.out << unreadable.err;
    std::string error;
    ASSERT_TRUE(OpenStore(error)) << error;
}

// The text index a window built, damaged where SQLite's own checks cannot see it: the command
// line's search does not trust it, check reports it, and reindex rebuilds it (with a progress line
// only on a terminal).
TEST_F(Cli, aDamagedTextIndexIsReportedNotTrustedAndRebuilt) {
    const std::string a = makeFile("甲.txt");
    const std::string b = makeFile("乙.txt");
    ok({"add", a, "备注", "红色苹果"});
    ok({"add", b, "备注", "青苹果和梨"});
    // Thousands of distinct pairs: the index's terms fill several leaves, which only
    // search_terms_idx leads to.
    QString many;
    // 4096 different characters in a row, U+4E00 to U+5DFF, so no two of the 4095 neighbouring
    // pairs are alike.
    for (char16_t c = 0x4E00; c < 0x5E00; ++c) many += QChar(c);
    ok({"add", a, "说明", many.toStdString()});
    SearchIndexBuilder window;
    // Start works beside the test and Wait ends when it is done. Without the wait the first check
    // could meet a half-built index.
    window.Start(folder->file("velumark.db"));
    window.Wait();
    // Rows found for "苹果" and for pieces of the long text, whose pairs lie on every leaf.
    const auto found = [&] {
        qsizetype rows = ok({"search", "--content", "苹果", "--json"}).json()["rows"].toArray().size();
        // Three characters every 256, from 77 up to 3917: 16 pieces, each in the one long text and
        // so one row. With the two items that hold 苹果 the sum is 18.
        for (qsizetype at = 77; at < many.size(); at += 256)
            rows += ok({"search", "--content", many.mid(at, 3).toStdString(), "--json"}).json()["rows"].toArray().size();
        return rows;
    };
    // Runs check, compares its exit code with the one expected and returns the state of the text
    // index, so that each use tests both together.
    const auto indexState = [&](int code) {
        const CliRun check = RunCli({"check", "--json"});
        EXPECT_EQ(check.code, code) << check.out << check.err;
        return S(check.json()["search_index"].toObject()["state"]);
    };
    EXPECT_EQ(indexState(0), "sound");
    EXPECT_EQ(found(), 2 + 16);

    // Emptied as a table and not damaged as a page: every page stays valid for SQLite, but the way
    // to the index's leaves is gone.
    exec("DELETE FROM search_terms_idx");
    // The same 18 rows as before. A search that relied on the emptied index would find fewer, so
    // the rows must have come from the notes.
    EXPECT_EQ(found(), 2 + 16);
    EXPECT_EQ(indexState(1), "damaged");
    const CliRun plain = RunCli({"check"});
    EXPECT_NE(plain.out.find("文本索引已损坏"), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("velumark-cli reindex"), std::string::npos) << plain.out;

    // Three items: the two short texts and the long one.
    EXPECT_EQ(ok({"reindex"}).out, "文本索引已重建，包含 3 个注释项\n");
    EXPECT_EQ(indexState(0), "sound");
    EXPECT_EQ(found(), 2 + 16);
    EXPECT_EQ(ok({"reindex", "--json"}).json()["items"].toInteger(), 3);

    // On a terminal the rebuild says how far it is.
    if (!QStandardPaths::findExecutable("script").isEmpty()) {
        QProcess terminal;
        // script runs the command on a pseudo-terminal, which a plain QProcess pipe is not. -e
        // makes it end with the command's own exit code, -q drops its start and end lines, and
        // /dev/null takes the recording.
        terminal.start("script", {"-qec", QString("%1 reindex").arg(VELUMARK_CLI), "/dev/null"});
        ASSERT_TRUE(terminal.waitForFinished(30000));
        EXPECT_EQ(terminal.exitCode(), 0);
        EXPECT_NE(terminal.readAllStandardOutput().toStdString().find("正在重建文本索引"), std::string::npos);
    }
}

// A clean-up script or an older tool that drops the index's queue leaves the triggers that write
// into it: the command line's changes still go through, the plain sqlite3 shell can write again
// afterwards, and the index is not trusted until it has been rebuilt.
TEST_F(Cli, changesGoOnWhenAnotherToolDroppedTheIndexQueue) {
    const QString shell = QStandardPaths::findExecutable("sqlite3");
    // tools/deps.sh installs the shell; without it this test cannot say anything.
    ASSERT_FALSE(shell.isEmpty()) << "the sqlite3 shell is not installed";
    // Works on the store through the sqlite3 shell, a process with none of the program's own code.
    // A statement that fails there, for instance in a trigger left without its table, gives a
    // non-zero exit code and shows its error.
    const auto sqlite = [&](const std::string& sql) {
        QProcess run;
        run.start(shell, {QString::fromStdString(folder->file("velumark.db")), QString::fromStdString(sql)});
        EXPECT_TRUE(run.waitForFinished(10000));
        EXPECT_EQ(run.exitCode(), 0) << sql << ": " << run.readAllStandardError().toStdString();
    };
    const std::string path = makeFile("报告.txt");
    ok({"add", path, "说明", "第一版"});
    // The second form puts a table of its own under the dropped name, so looking only for a table
    // called search_terms_queue would not find the loss.
    const char* const drops[] = {"DROP TABLE search_terms_queue",
                                 "DROP TABLE search_terms_queue; CREATE TABLE search_terms_queue(note TEXT)"};
    for (const char* drop : drops) {
        SCOPED_TRACE(drop);
        // Each round starts from an index that is built and in use, so the drop hits one that the
        // triggers still write to.
        SearchIndexBuilder window;
        window.Start(folder->file("velumark.db"));
        window.Wait();
        sqlite(drop);
        // An add, a removal and another add, so that items are written and deleted while the queue
        // is gone. In the second round 备注 exists already and this add replaces it.
        ok({"add", path, "备注", "清理之后"});
        ok({"rm", path, "说明"});
        ok({"add", path, "说明", "第二版"});
        // The shell knows nothing of the loss, so this succeeds only if the program's own changes
        // before it have dealt with the broken triggers.
        sqlite("UPDATE item_info SET value = '外部修改' WHERE name = '备注'");
        // The text was written by the shell after the queue was lost, so an index still trusted
        // would not know it. The first 20 bytes of the line, the time and a separator, are cut
        // off.
        EXPECT_EQ(ok({"search", "--content", "外部修改"}).out.substr(20), path + "\n");
        const CliRun check = RunCli({"check", "--json"});
        EXPECT_EQ(S(check.json()["search_index"].toObject()["state"]), "damaged") << check.out << check.err;
        ok({"reindex"});
        // After the rebuild the state is sound again, and the search below finds what was saved
        // while the index was out of use.
        EXPECT_EQ(S(ok({"check", "--json"}).json()["search_index"].toObject()["state"]), "sound");
        EXPECT_EQ(ok({"search", "--content", "第二版"}).out.substr(20), path + "\n");
    }
}

TEST_F(Cli, searchTakesThePageFields) {
    const std::string a = makeFile("甲.txt");
    const std::string b = makeFile("乙.txt");
    ok({"add", a, "备注", "红色苹果"});
    ok({"add", b, "封面", "--picture", makeFile("p.png", "PNG")});
    const QJsonArray rows = ok({"search", "--content", "苹果", "--json"}).json()["rows"].toArray();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(S(rows[0]["path"]), a);
    EXPECT_EQ(S(rows[0]["kind"]), "file");
    // Only the note set with a picture matches; the cut takes off the time at the start of the
    // line.
    EXPECT_EQ(ok({"search", "--picture", "yes"}).out.substr(20), b + "\n");
    // Read from the store and not from the clock, so the test also holds when the year changes
    // while it runs.
    const std::string year = scalar("SELECT substr(description, 1, 4) FROM file_note LIMIT 1");
    EXPECT_EQ(ok({"search", "--time", year, "--json"}).json()["rows"].toArray().size(), 2);
    // The form is right but there is no month 13: a usage error and not an empty result.
    EXPECT_EQ(RunCli({"search", "--time", year + "-13"}).code, 2);
    // Rows come in note-id order, then by path, however the search found them.
    const std::string c = makeFile("丙.txt");
    // The note set of 乙.txt now has two paths, so the rows need the path as a second key to have a
    // fixed order.
    ok({"copy", b, c});
    const QJsonArray all = ok({"search", "--time", year, "--json"}).json()["rows"].toArray();
    ASSERT_EQ(all.size(), 3);
    std::vector<std::pair<long long, std::string>> listed, sorted;
    // Pairs compare by the note id first and then by the path's bytes, which is the order wanted.
    // The list must therefore equal its own sorted copy.
    for (const QJsonValue& row : all) listed.emplace_back(row["note_id"].toInteger(), S(row["path"]));
    sorted = listed;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(listed, sorted);
}

TEST_F(Cli, usageErrorsExitWithTwo) {
    const std::string path = makeFile("a.txt");
    // Covers unknown words, missing or surplus arguments, options that exclude each other, and
    // values of a wrong form, such as an empty item name or a content that is not UTF-8. a.txt has
    // no notes, so a command like show that got past its arguments would end with 1 and not 2.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"bogus"},
        {"show"},
        {"show", path, "备注", "extra"},
        {"show", path, "--bogus"},
        {"add", path},
        {"add", path, "备注"},
        {"add", path, "备注", "内容", "--file", "x"},
        {"add", path, "备注", "--file", "x", "--picture", "y"},
        {"add", path, "", "内容"},
        {"add", path, "备注", "\xb1\xb8\xd7\xa2"},
        {"add", path, "备注", "--file"},
        {"rm", path},
        {"copy", path},
        {"unlink"},
        {"search"},
        {"search", "--content", "  "},
        {"search", "--time", "2024/05"},
        {"search", "--time", "2024-13"},
        {"search", "--picture", "maybe"},
        {"export-picture", path, "封面"},
        {"export-log", path},
        {"templates", "add"},
        {"templates", "rename", "x"},
        {"restore"},
        {"check", "extra"},
        {"show", path, "--home", ""},
        // After "--" every word is an argument: one too many is still refused.
        {"show", "--", path, "备注", "extra"},
        {"check", "--", "extra"},
        {"templates", "--", "extra"},
        {"search", "--content", "x", "--", "extra"},
        {"backup", folder->file("备份"), "--", "extra"},
    };
    for (const auto& args : cases) {
        const CliRun run = RunCli(args);
        std::string line;
        for (const std::string& a : args) line += a + " ";
        // 2 is kept for a wrong command line and 1 for a command that could not be done, so that a
        // script can tell the two apart.
        EXPECT_EQ(run.code, 2) << line << run.out << run.err;
        EXPECT_NE(run.err.find("velumark-cli: "), std::string::npos) << line;
    }
    // The refused adds must have stopped before they recorded the path.
    EXPECT_EQ(scalar("SELECT count(*) FROM file_info"), "0");
}

// A mistyped path would get notes nobody finds: add refuses a path that does not exist unless told
// to take it; a kept shared form is taken as it is.
TEST_F(Cli, addRefusesAPathThatDoesNotExistUnlessMissingOk) {
    // One path lacks only the file, the other its folders as well; both are refused in the same
    // way.
    const std::string typo = folder->file("files/报告.docz"), gone = folder->file("没有/这个/文件.txt");
    const struct {
        std::vector<std::string> args;
        int code;
        std::string err;  // what standard error says ("" : nothing)
    } cases[] = {
        {{"add", typo, "备注", "x"}, 1, "velumark-cli: 不存在：" + typo + "\n"},
        {{"add", gone, "封面", "--picture", makeFile("c.png", "PNG")}, 1, "velumark-cli: 不存在：" + gone + "\n"},
        {{"add", typo, "备注", "x", "--missing-ok"}, 0, ""},
        {{"add", "--missing-ok", gone, "备注", "y", "--json"}, 0, ""},
        {{"add", "velumark://projects/没有挂载.txt", "备注", "z"}, 0, ""},
    };
    for (const auto& c : cases) {
        const CliRun run = RunCli(c.args);
        EXPECT_EQ(run.code, c.code) << c.args[1] << run.err;
        // Standard error is compared as a whole, so an accepted path must not bring a warning and
        // a refused one brings exactly this line.
        EXPECT_EQ(run.err, c.err) << c.args[1];
    }
    // The three accepted paths in the order of the cases. The shared form is stored as written and
    // not turned into a local path, and the first two cases, refused, left no row.
    EXPECT_EQ(rows("SELECT pathname FROM file_info ORDER BY rowid"),
              (std::vector<std::string>{typo, gone, "velumark://projects/没有挂载.txt"}));
}

TEST_F(Cli, missingPathsAndFilesAreNamed) {
    const std::string path = makeFile("a.txt");
    const std::string unrecorded = makeFile("unrecorded.txt");
    ok({"add", path, "备注", "有"});
    const std::string none = folder->file("没有这个文件");
    // Beside each command stands the text its message has to contain: the path, the file or the
    // item that is missing. a.txt has the item 备注 and nothing else, and no command below may add
    // to it.
    const struct {
        std::vector<std::string> args;
        std::string named;
    } cases[] = {
        {{"add", path, "说明", "--file", none}, none},
        {{"add", path, "封面", "--picture", none}, none},
        {{"add", path, "封面", "--picture", folder->path().string()}, folder->path().string()},
        {{"show", unrecorded}, unrecorded},
        {{"show", unrecorded, "备注"}, unrecorded},
        {{"show", unrecorded, "--json"}, unrecorded},
        {{"paths", unrecorded}, unrecorded},
        {{"paths", unrecorded, "--json"}, unrecorded},
        {{"log", unrecorded}, unrecorded},
        {{"log", unrecorded, "--json"}, unrecorded},
        {{"rm", unrecorded, "备注"}, unrecorded},
        {{"copy", unrecorded, path}, unrecorded},
        {{"unlink", unrecorded}, unrecorded},
        {{"export-picture", path, "封面", folder->file("out")}, "封面"},
        {{"export-picture", unrecorded, "封面", folder->file("out")}, unrecorded},
        {{"export-log", unrecorded, folder->file("out")}, unrecorded},
        {{"export-log", path, "/没有/这个/文件夹/log.txt"}, "/没有/这个/文件夹/log.txt"},
        {{"show", path, "说明"}, "说明"},
        {{"restore", none}, none},
        {{"backup", "/proc/没有"}, "/proc/没有"},
    };
    for (const auto& c : cases) {
        const CliRun run = RunCli(c.args);
        EXPECT_EQ(run.code, 1) << c.args[0] << " " << c.named << run.err;
        EXPECT_NE(run.err.find(c.named), std::string::npos) << c.args[0] << ": " << run.err;
        // Nothing on standard output after a failure, with --json too, so a script does not take
        // part of an answer for a whole one.
        EXPECT_EQ(run.out, "") << c.args[0] << " " << c.named;
    }
    // A picture over the limit is refused like on the note page.
    const std::string big = makeFile("big.png", std::string(1048577, 'x'));
    const CliRun tooLarge = RunCli({"add", path, "封面", "--picture", big});
    EXPECT_EQ(tooLarge.code, 1);
    EXPECT_NE(tooLarge.err.find("提供的图片大小不能超过 1 MB"), std::string::npos);
    EXPECT_EQ(RunCli({"add", path, "封面", "--picture", makeFile("limit.png", std::string(1048576, 'x'))}).code, 0);

    // Without a store in the program folder nothing is created.
    const fs::path empty = folder->path() / "empty";
    fs::create_directories(empty);
    const CliRun noStore = RunCli({"show", path, "--home", empty.string()});
    EXPECT_EQ(noStore.code, 1);
    EXPECT_NE(noStore.err.find((empty / "velumark.db").string()), std::string::npos);
    EXPECT_FALSE(fs::exists(empty / "velumark.db"));
}

TEST_F(Cli, homeOptionChoosesTheProgramFolder) {
    const std::string path = makeFile("a.txt");
    const fs::path other = folder->path() / "other";
    fs::create_directories(other);
    // Both folders now have a store of their own. The same path and item name get a different text
    // in each, so show tells which store was used.
    fs::copy_file(folder->file("velumark.db"), other / "velumark.db");
    ok({"--home", other.string(), "add", path, "备注", "别处"});
    // --home after the arguments has to work as it does before the command's name.
    ok({"add", path, "备注", "这里", "--home", folder->path().string()});
    EXPECT_EQ(ok({"show", path, "备注", "--home", other.string()}).out, "别处");
    EXPECT_EQ(ok({"show", path, "备注"}).out, "这里");
}

// Another connection holds the write lock, as a second program would. A change first waits its
// full time and fails, a read goes on, and a change whose lock is released in time succeeds.
TEST_F(Cli, lockedStoreWaitsThenFailsClearly) {
    const std::string path = makeFile("a.txt");
    ok({"add", path, "备注", "一"});
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(folder->file("velumark.db").c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once without a change being made, so the store's
    // content stays the same throughout.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    // A steady clock, so that a change of the system time cannot make the wait look shorter or
    // longer.
    const auto started = std::chrono::steady_clock::now();
    const CliRun locked = RunCli({"add", path, "备注", "二"});
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(locked.code, 1);
    EXPECT_NE(locked.err.find("锁定"), std::string::npos) << locked.err;
    // The message names the store, as a user may have several and must know which one is in use
    // elsewhere.
    EXPECT_NE(locked.err.find(folder->file("velumark.db")), std::string::npos) << locked.err;
    // It waited for the lock (the busy timeout) before giving up.
    EXPECT_GE(waited, std::chrono::seconds(4));
    // Reads go on while another connection only holds the write lock.
    EXPECT_EQ(ok({"show", path, "备注"}).out, "一");

    // A lock released while the command waits: the change goes through.
    CliProcess waiting({"add", path, "备注", "三"});
    // Time for the command to start and meet the lock, yet far below the four seconds and more it
    // is ready to wait. On a very slow machine it may find the lock already gone; the result is
    // the same.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    // Nothing was changed in the transaction, so ending it only releases the lock.
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    const CliRun done = waiting.wait();
    EXPECT_EQ(done.code, 0) << done.err;
    sqlite3_close(other);
    EXPECT_EQ(ok({"show", path, "备注"}).out, "三");
}

TEST_F(Cli, pathsThatAreNotUtf8RoundTripInJson) {
    // 注释 in GBK, as an archive made on Windows leaves it.
    const std::string gbk = (folder->path() / "files").string() + "/\xd7\xa2\xca\xcd.txt";
    fs::create_directories(folder->path() / "files");
    std::ofstream(gbk) << "x";
    const std::string target = (folder->path() / "files").string() + "/\xb8\xb1\xb1\xbe";
    fs::create_directories(target);

    ok({"add", gbk, "备注", "GBK 文件名"});
    EXPECT_EQ(rows("SELECT pathname FROM file_info"), std::vector<std::string>{gbk});
    ok({"copy", gbk, target});

    const QJsonObject shown = ok({"show", gbk, "--json"}).json();
    // JSON text is Unicode and cannot carry such bytes. The plain key therefore shows U+FFFD in
    // their place, good for reading only, and the base64 key beside it holds the exact path.
    EXPECT_EQ(QByteArray::fromBase64(shown["path_base64"].toString().toLatin1()).toStdString(), gbk);
    EXPECT_TRUE(shown["path"].toString().contains(QChar(0xFFFD)));
    const QJsonArray paths = ok({"paths", target, "--json"}).json()["paths"].toArray();
    ASSERT_EQ(paths.size(), 2);
    EXPECT_EQ(QByteArray::fromBase64(paths[0]["path_base64"].toString().toLatin1()).toStdString(), gbk);
    EXPECT_EQ(QByteArray::fromBase64(paths[1]["path_base64"].toString().toLatin1()).toStdString(), target);
    EXPECT_EQ(S(paths[1]["kind"]), "folder");
    // UTF-8 texts carry no such key.
    EXPECT_FALSE(shown["items"][0].toObject().contains("name_base64"));
    const QJsonArray found = ok({"search", "--content", "GBK", "--json"}).json()["rows"].toArray();
    // Both paths share the note set, so both are found; the set leaves their order open.
    std::set<std::string> foundPaths;
    for (const QJsonValue& row : found)
        foundPaths.insert(QByteArray::fromBase64(row["path_base64"].toString().toLatin1()).toStdString());
    EXPECT_EQ(foundPaths, (std::set<std::string>{gbk, target}));
    const QJsonArray log = ok({"log", gbk, "--json"}).json()["log"].toArray();
    // The log sentence contains the path, so it is no valid UTF-8 either and needs the second key
    // too.
    EXPECT_TRUE(log[0].toObject().contains("line_base64"));

    // Plain output keeps the exact bytes.
    EXPECT_EQ(ok({"paths", gbk}).out, "文件\t" + gbk + "\n文件夹\t" + target + "\n");
    ok({"unlink", gbk});
    // The exact bytes given to unlink matched the stored row, and the other path stays.
    EXPECT_EQ(rows("SELECT pathname FROM file_info"), std::vector<std::string>{target});
}

// `man` on the page at a terminal width: the text it shows, or with `warnings` troff's warnings.
std::string RunMan(const std::string& page, int width, bool warnings) {
    QProcess man;
    // Starts empty and gets three variables, so that a user's MANPAGER, MANOPT or language cannot
    // change what man prints.
    QProcessEnvironment environment;
    environment.insert("PATH", qEnvironmentVariable("PATH"));
    environment.insert("LC_ALL", "C.UTF-8");
    environment.insert("MANWIDTH", QString::number(width));
    man.setProcessEnvironment(environment);
    // -l takes the page from a file instead of looking it up by name, and -E sets the encoding of
    // the output.
    QStringList arguments = {"-E", "UTF-8", "-l"};
    // For the warnings the text itself is not needed: -Z stops after troff's own output, and
    // -Tutf8 names the device it is made for. The warnings come on standard error.
    if (warnings) arguments = QStringList{"--warnings"} + arguments + QStringList{"-Tutf8", "-Z"};
    man.start("man", arguments << QString::fromStdString(page));
    // A failure comes back as text. The comparison with "" then fails and shows it, where an empty
    // result would pass for a page without warnings.
    if (!man.waitForFinished(60000) || man.exitCode() != 0) return "man failed: " + man.errorString().toStdString();
    return (warnings ? man.readAllStandardError() : man.readAllStandardOutput()).toStdString();
}

TEST_F(Cli, helpVersionAndManPageDescribeEveryCommand) {
    const CliRun main = RunCli({"--help"});
    EXPECT_EQ(main.code, 0);
    const std::vector<std::string> commands = {"show", "add", "rm", "paths", "log", "copy", "unlink", "search",
                                               "export-picture", "export-log", "templates", "backup", "restore",
                                               "check", "reindex", "optimize", "relink", "export", "import", "list"};
    for (const std::string& command : commands) {
        // The line feed and the two blanks before the name and the blank after it ask for an entry
        // of its own. Otherwise "export" would be satisfied by "export-picture".
        EXPECT_NE(main.out.find("\n  " + command + " "), std::string::npos) << command;
        const CliRun help = RunCli({command, "--help"});
        EXPECT_EQ(help.code, 0) << command;
        EXPECT_NE(help.out.find("velumark-cli " + command), std::string::npos) << help.out;
        EXPECT_NE(help.out.find("--json"), std::string::npos) << command;
    }
    EXPECT_NE(RunCli({"templates", "add", "--help"}).out.find("NAME"), std::string::npos);
    EXPECT_NE(main.out.find("_base64"), std::string::npos);
    // A path without notes is a command that could not be done.
    const std::string noNotes = "1 命令无法完成，例如 PATH 没有注释";
    EXPECT_NE(main.out.find(noNotes), std::string::npos) << main.out;

    const CliRun version = RunCli({"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, "velumark-cli " VELUMARK_VERSION "\n");
    EXPECT_EQ(version.err, "");

    const std::string man = VELUMARK_MANPAGE;
    // The page is made during the build and its path is empty if that was not possible. The test
    // then fails instead of passing over the page.
    ASSERT_FALSE(man.empty()) << "help2man missing: no man page";
    const std::string page = fileBytes(man);
    EXPECT_NE(page.find(".TH VELUMARK-CLI"), std::string::npos);
    for (const std::string& command : commands)
        EXPECT_NE(page.find("\n.SS " + command + "\n"), std::string::npos) << command;
    for (const char* command : {"templates add", "templates rm"})
        EXPECT_NE(page.find(std::string("\n.SS ") + command + "\n"), std::string::npos) << command;
    // troff finds nothing to warn about, at a terminal's width and at lintian's.
    for (int width : {80, 120}) EXPECT_EQ(RunMan(man, width, true), "") << "MANWIDTH=" << width;
    // The page says what the help says, and shows each example on a line of its own.
    std::string shown;
    // man breaks and fills lines to the width, so the sentence may be split anywhere. Without
    // blanks and line feeds on both sides the comparison does not depend on where.
    for (const char c : RunMan(man, 80, false))
        if (c != ' ' && c != '\n') shown += c;
    EXPECT_NE(shown.find("1命令无法完成，例如PATH没有注释"), std::string::npos) << shown;
    const std::string text = RunMan(man, 80, false);
    std::set<std::string> lines;
    // The last line may lack its line feed, so its end is then the text's size and the next start
    // lies beyond it, which ends the loop.
    for (size_t from = 0, end; from < text.size(); from = end + 1) {
        end = std::min(text.find('\n', from), text.size());
        const size_t first = text.find_first_not_of(' ', from);
        // On a blank line the first character found lies in a later line, or nowhere, so it is not
        // before the end and the line is left out.
        if (first < end) lines.insert(text.substr(first, end - first));
    }
    // The heading has to be in the help: with npos as its start, substr would throw.
    const std::string examples = main.out.substr(main.out.find("示例："));
    size_t at = examples.find("\n  velumark-cli ");
    ASSERT_NE(at, std::string::npos) << examples;
    for (; at != std::string::npos; at = examples.find("\n  velumark-cli ", at + 1)) {
        // at stands on the line feed before the example. Three characters, that line feed and two
        // blanks, are skipped, and the same three are taken off the length: with at = 10 and the
        // next line feed at 40, 27 characters are kept from 13 on.
        const std::string example = examples.substr(at + 3, examples.find('\n', at + 1) - at - 3);
        EXPECT_TRUE(lines.contains(example)) << example << "\n" << text;
    }
}

// Runs the real completion script in bash for many half-typed lines and compares what it offers.
// The files, items and templates made first contain blanks, quotes and a leading "-", the cases in
// which words are easily split or misread.
TEST_F(Cli, bashCompletionOffersCommandsOptionsFilesAndNames) {
    const fs::path files = folder->path() / "files";
    const std::string path = makeFile("a.txt");
    makeFile("my file.txt");
    makeFile("-a");
    makeFolder("dir x");
    for (const char* name : {"备注", "第 二 项", "引号\"名"}) ok({"add", path, name, "x"});
    ok({"add", (files / "my file.txt").string(), "空格", "x"});
    ok({"add", (files / "-a").string(), "横线", "x"});
    ok({"templates", "add", "我的 模板"});
    const fs::path other = folder->path() / "other";
    fs::create_directories(other);
    fs::copy_file(folder->file("velumark.db"), other / "velumark.db");
    // This template is in the other store only, so offering it proves that the completion asked
    // the program folder typed on the line.
    ok({"templates", "add", "别处", "--home", other.string()});

    using Words = std::vector<std::string>;
    // An empty last word means that nothing of it is typed yet. The words are as typed, with their
    // quotes and backslashes, which the script has to undo itself. The candidates are compared as
    // a list, so their order counts as well.
    const struct {
        Words words;  // the command line typed so far; the last word is being completed
        Words offered;
    } cases[] = {
        {{"ex"}, {"export", "export-picture", "export-log", "export-descript"}},
        {{"export", "--format", ""}, {"jsonl", "csv", "markdown"}},
        {{"export", "--under", "my"}, {"my file.txt"}},
        {{"export", "--format", "csv", "-o", "my"}, {"my file.txt"}},
        {{"import", "--r"}, {"--replace"}},
        {{"import", "my"}, {"my file.txt"}},
        {{"list", "-"}, {"--json", "-q", "--quiet", "--home", "--store", "--help", "-0", "--null"}},
        {{"templates", "--n"}, {"--null"}},
        {{"templates", "add", "--n"}, {}},
        {{"copy", "--q"}, {"--quiet"}},
        {{"--home", "/tmp", "tem"}, {"templates"}},
        {{"templates", ""}, {"add", "rm"}},
        {{"add", "--p"}, {"--picture"}},
        {{"search", "--picture", ""}, {"yes", "no"}},
        {{"export-log", "--f"}, {"--force"}},
        // A name with blanks is one candidate.
        {{"show", "my"}, {"my file.txt"}},
        {{"add", "--file", "my"}, {"my file.txt"}},
        {{"copy", "a.txt", "di"}, {"dir x"}},
        {{"backup", "d"}, {"dir x"}},
        {{"export-picture", "a.txt", "备注", "my"}, {"my file.txt"}},
        {{"show", "--", "-"}, {"-a"}},
        // Item names of the path typed before, however it was quoted.
        {{"show", "a.txt", ""}, {"备注", "第 二 项", "引号\"名"}},
        {{"rm", "a.txt", "第\\ "}, {"第 二 项"}},
        {{"export-picture", "--json", "a.txt", "引"}, {"引号\"名"}},
        {{"show", "my\\ file.txt", ""}, {"空格"}},
        {{"show", "'my file.txt'", ""}, {"空格"}},
        {{"show", "\"my file\".txt", "空"}, {"空格"}},
        {{"show", "--", "-a", ""}, {"横线"}},
        {{"show", "~/a.txt", "备"}, {"备注"}},
        {{"show", "none.txt", ""}, {}},
        {{"show", "a.txt", "备注", ""}, {}},
        // Template names for templates rm, from the program folder given.
        {{"templates", "rm", "我"}, {"我的 模板"}},
        {{"templates", "rm", ""}, {"备注", "作者", "来源", "版本", "说明", "我的 模板"}},
        {{"--home", other.string(), "templates", "rm", "别"}, {"别处"}},
        {{"templates", "add", ""}, {}},
        {{"rei"}, {"reindex"}},
        {{"opt"}, {"optimize"}},
        {{"optimize", "--y"}, {"--yes"}},
        {{"copy-s"}, {"copy-store"}},
        {{"copy-store", "my"}, {"my file.txt"}},
        {{"copy-store", "a.txt", "di"}, {"dir x"}},
        {{"copy-store", "a.txt", "b", ""}, {}},
        {{"import-descript", "--r"}, {"--recursive", "--replace"}},
        {{"import-descript", "--recursive", "d"}, {"dir x"}},
        {{"export-descript", "--item", ""}, {}},
        {{"export-descript", "--item", "说明", "d"}, {"dir x"}},
        {{"xattr", ""}, {"import", "write"}},
        {{"xattr", "import", "--re"}, {"--recursive", "--replace"}},
        {{"xattr", "write", "my"}, {"my file.txt"}},
    };
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The script calls velumark-cli by name, so the tested program's folder stands before any
    // other that might have one installed.
    environment.insert("PATH", QString::fromStdString(fs::path(VELUMARK_CLI).parent_path().string()) + ":" +
                                   environment.value("PATH"));
    // Makes "~/a.txt" in the cases stand for the file made above.
    environment.insert("HOME", QString::fromStdString(files.string()));
    environment.insert("LC_ALL", "C.UTF-8");
    for (const auto& c : cases) {
        // Does what bash does at a Tab: it sets the words and the index of the last one, calls the
        // function and prints each candidate on its own line. For "show", "a.txt" and an empty
        // word there are four words with the program's name, so the index is 3. The script's path
        // comes as $1 and is shifted away first.
        QStringList arguments = {"-c",
                                 "source \"$1\"; shift; COMP_WORDS=(velumark-cli \"$@\"); "
                                 "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _velumark_cli; "
                                 "for word in \"${COMPREPLY[@]}\"; do printf '%s\\n' \"$word\"; done",
                                 "bash", VELUMARK_COMPLETION};
        std::string typed;
        for (const std::string& word : c.words) {
            arguments << QString::fromStdString(word);
            typed += word + " ";
        }
        QProcess bash;
        bash.setProcessEnvironment(environment);
        bash.setWorkingDirectory(QString::fromStdString(files.string()));
        bash.start("bash", arguments);
        ASSERT_TRUE(bash.waitForFinished(20000)) << typed;
        Words offered;
        // Split at line feeds only, so a candidate with blanks stays one, and a name broken apart
        // would show up as several.
        for (const QByteArray& line : bash.readAllStandardOutput().split('\n'))
            if (!line.isEmpty()) offered.push_back(line.toStdString());
        EXPECT_EQ(offered, c.offered) << typed;
        // What the script writes on standard error would appear in the middle of the user's
        // command line.
        EXPECT_EQ(bash.readAllStandardError().toStdString(), "") << typed;
        EXPECT_EQ(bash.exitCode(), 0) << typed;
    }
}

TEST_F(Cli, relinkListsMovedFilesAndAppliesTheTickedOnes) {
    const std::string old = makeFile("旧/报告.txt", "内容");
    ok({"add", old, "备注", "跟着文件走"});
    const std::string moved = folder->path().string() + "/files/新/报告.txt";
    fs::create_directories(fs::path(moved).parent_path());
    // Renaming inside one file system keeps the file's identity, and that is why the listing can
    // say 同一文件.
    fs::rename(old, moved);
    const std::string walked = folder->path().string() + "/files";

    // Listing changes nothing.
    const CliRun listed = ok({"relink", walked});
    // The tick stands for a row that --apply would take over; after it come the old path, the new
    // one and the reason, separated by tabs.
    EXPECT_EQ(listed.out, "[x] " + old + "\t" + moved + "\t同一文件\n用 --apply 更新打勾的行\n");
    // With -0 the found paths alone, each ended by NUL.
    EXPECT_EQ(ok({"relink", walked, "-0"}).out, moved + std::string(1, '\0'));
    // 0 means that the path has no notes: the two listings before must not have moved them.
    EXPECT_EQ(NoteIdOfPath(TestStore(), moved), 0);

    const QJsonObject applied = ok({"relink", walked, "--apply", "--json"}).json();
    ASSERT_EQ(applied["relinked"].toArray().size(), 1);
    EXPECT_EQ(S(applied["relinked"].toArray()[0].toObject()["new_path"]), moved);
    EXPECT_EQ(NoteIdOfPath(TestStore(), old), 0);
    EXPECT_NE(NoteIdOfPath(TestStore(), moved), 0);
    EXPECT_EQ(ok({"show", moved, "备注"}).out, "跟着文件走");
    const std::vector<std::string> log = rows("SELECT log FROM file_log ORDER BY rowid");
    // The add, the removal of the old path and the recording of the new one, in this order. The
    // move is thus readable in the log of the note set, which itself stays the same.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_NE(log[1].find(old), std::string::npos);
    EXPECT_NE(log[2].find("新增文件【" + moved + "】"), std::string::npos);

    // A folder that does not exist is a reported failure; none given is a usage error.
    EXPECT_EQ(RunCli({"relink", walked + "/none"}).code, 1);
    EXPECT_EQ(RunCli({"relink"}).code, 2);
}

// Each case starts from a fresh folder holding nothing, a zero-byte file, another program's
// database or a named pipe. A changing command may make the store in the first two; the other
// files must be refused and left as they are.
TEST_F(Cli, aStoreIsMadeOrRefusedAsAtTheWindowsStartAndAReadingCommandMakesNone) {
    const std::string path = makeFile("a.txt");
    const fs::path home = folder->path() / "home";
    const std::string store = (home / "velumark.db").string();
    const std::string foreign =
        "无法使用数据文件 " + store + "：不是Velumark的数据文件，缺少数据表：file_info, file_note, item_info, file_log, item_template";
    const struct {
        std::string state;  // "missing", "empty", "foreign" (an SQLite file of another program) or "pipe"
        std::vector<std::string> args;
        int code;
        std::string message;  // in standard error
        bool made;            // the delivered store is there afterwards
    } cases[] = {
        {"missing", {"show", path}, 1, "找不到数据文件：" + store, false},
        {"missing", {"add", path, "备注", "新"}, 0, "", true},
        {"empty", {"templates", "add", "新名"}, 0, "", true},
        {"foreign", {"add", path, "备注", "新"}, 1, foreign, false},
        {"foreign", {"show", path}, 1, foreign, false},
        {"pipe", {"show", path}, 1, "无法使用数据文件 " + store + "：不是普通文件（命名管道）", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state + " " + c.args[0]);
        // Wiped for each case, or a store made by one of them would be found by the next.
        fs::remove_all(home);
        fs::create_directories(home);
        if (c.state == "empty") {
            // Creates the file and closes it at once, with zero bytes, which SQLite takes for a
            // database without tables.
            std::ofstream{store};
        } else if (c.state == "foreign") {
            sqlite3* other = nullptr;
            ASSERT_EQ(sqlite3_open(store.c_str(), &other), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(other, "CREATE TABLE songs (title TEXT)", nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(other);
        } else if (c.state == "pipe") {
            // Nobody writes to this pipe, so opening it to read would block. The command has to
            // look at the kind of file first.
            ASSERT_EQ(mkfifo(store.c_str(), 0600), 0);
        }
        // The bytes from before the run, to prove below that the refusal did not write even a
        // header or a table.
        const std::string before = c.state == "foreign" ? fileBytes(store) : "";
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--home", home.string()});
        const CliRun run = RunCli(args);
        EXPECT_EQ(run.code, c.code) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // These control characters are separators inside a message on its way to being shown; in
        // front of a user they would mean it was never put into words.
        EXPECT_EQ(run.err.find_first_of("\x1E\x1F\x1D"), std::string::npos) << "a store message shown raw: " << run.err;
        if (c.made) {
            sqlite3* made = nullptr;
            // Read-only, so the check cannot create the file it is looking for.
            ASSERT_EQ(sqlite3_open_v2(store.c_str(), &made, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
            QueryRows templates;
            EXPECT_EQ(CollectRows(made, "SELECT count(*) FROM item_template", {}, templates), SQLITE_OK);
            sqlite3_close(made);
            // A new store has the five delivered templates. The "empty" case adds one of its own,
            // hence six.
            EXPECT_EQ(templates.values, std::vector<std::string>{c.state == "empty" ? "6" : "5"});
        } else if (c.state == "missing") {
            EXPECT_FALSE(fs::exists(store));
        } else if (c.state == "foreign") {
            EXPECT_EQ(fileBytes(store), before) << "nothing is written to a file that is no store";
        } else {
            EXPECT_TRUE(fs::is_fifo(store));
        }
    }
}

// Pipes, devices and folders are refused before a byte is read, since a pipe can block and
// /dev/zero never ends. Afterwards the size limit is tried from a file and from standard input.
TEST_F(Cli, inputsThatAreNoRegularFileAreRefusedAndATextTakesAtMost64MiB) {
    const std::string path = makeFile("a.txt");
    ok({"add", path, "备注", "有"});
    const std::string pipe = folder->file("pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // An old reader of the pipe ends with an empty read instead of waiting for ever.
    const PipeKnocker knocker(pipe);
    const std::string dir = makeFolder("dir");
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"add", path, "说明", "--file", pipe}, "不是普通文件（命名管道）：" + pipe},
        {{"add", path, "说明", "--file", "/dev/zero"}, "不是普通文件（设备）：/dev/zero"},
        {{"add", path, "说明", "--file", dir}, "不是普通文件（文件夹）：" + dir},
        {{"add", path, "封面", "--picture", pipe}, "不是普通文件（命名管道）：" + pipe},
        {{"add", path, "封面", "--picture", "/dev/zero"}, "不是普通文件（设备）：/dev/zero"},
        {{"restore", pipe}, "恢复失败：" + pipe + "：不是普通文件（命名管道）"},
        {{"restore", "/dev/zero"}, "恢复失败：/dev/zero：不是普通文件（设备）"},
    };
    for (const auto& c : cases) {
        const CliRun run = RunCli(c.args);
        EXPECT_EQ(run.code, 1) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find_first_of("\x1E\x1F\x1D"), std::string::npos) << "a store message shown raw: " << run.err;
    }
    // The restore that was refused must not have replaced or removed the pipe.
    EXPECT_TRUE(fs::is_fifo(pipe));

    // One byte over the limit, from a file and from standard input: refused with the size.
    constexpr size_t kLimit = 64 << 20;
    const std::string big = makeFile("big.txt", "");
    // Sets the size without writing 64 MiB, as the file system leaves a hole that reads as NULs.
    // One byte over the limit is 67108865.
    fs::resize_file(big, kLimit + 1);
    const CliRun file = RunCli({"add", path, "说明", "--file", big});
    EXPECT_EQ(file.code, 1);
    EXPECT_NE(file.err.find("有 67108865 字节，超过 64 MiB（67108864 字节）的上限，没有保存"), std::string::npos) << file.err;
    EXPECT_NE(file.err.find(big), std::string::npos) << file.err;
    // The length of standard input is not known beforehand, so its message gives the limit alone,
    // where the one for a file also gives the file's size.
    const CliRun input = RunCli({"add", path, "说明", "--file", "-"}, std::string(kLimit + 1, 'a'));
    EXPECT_EQ(input.code, 1);
    EXPECT_NE(input.err.find("标准输入超过 64 MiB（67108864 字节）的上限，没有保存"), std::string::npos) << input.err;
    // Neither text was saved, not even cut to the limit: the item from the start is still the only
    // one.
    EXPECT_EQ(rows("SELECT name FROM item_info"), std::vector<std::string>{"备注"});
}

TEST_F(Cli, exportsReplaceOnlyRegularFilesAndDashIsStandardOutput) {
    const std::string path = makeFile("a.txt");
    // The length is given because the literal contains a NUL, at which the plain constructor would
    // stop: 8 signature bytes, the NUL and 4 letters make 13.
    const std::string png = std::string("\x89PNG\r\n\x1a\n\0body", 13);
    ok({"add", path, "封面", "--picture", makeFile("c.png", png)});
    std::string log;
    for (const std::string& line : rows("SELECT log FROM file_log ORDER BY rowid"))
        log += ConvertCodePage(line, CP_UTF8_PAGE, CP_GBK) + "\n";
    // Nothing but the picture's bytes, without the sentence an export to a file prints, or a pipe
    // would receive a damaged picture.
    EXPECT_EQ(ok({"export-picture", path, "封面", "-"}).out, png);
    EXPECT_EQ(ok({"export-log", path, "-"}).out, log);
    EXPECT_FALSE(fs::exists(fs::current_path() / "-"));
    for (const char* command : {"export-picture", "export-log"}) {
        std::vector<std::string> args{command, path, "-", "--json"};
        // The picture command takes the item's name between the path and the target, which gives
        // export-picture, path, 封面, "-", "--json". The JSON answer and the raw bytes would share
        // one standard output, so both forms are a usage error.
        if (std::string(command) == "export-picture") args.insert(args.begin() + 2, "封面");
        EXPECT_EQ(RunCli(args).code, 2) << command;
    }

    // The file behind the link has to keep its content, as writing through the link would
    // overwrite a file the user never named.
    const std::string victim = makeFile("victim", "victim's own");
    const std::string link = folder->file("link");
    fs::create_symlink(victim, link);
    const std::string pipe = folder->file("pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // --force allows replacing an existing regular file and nothing more; a pipe and a symbolic
    // link are refused in spite of it.
    for (const std::string& target : {pipe, link}) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"export-picture", path, "封面", target, "--force"},
              std::vector<std::string>{"export-log", path, target, "--force"}}) {
            const CliRun run = RunCli(args);
            EXPECT_EQ(run.code, 1) << args[0] << " " << target;
            EXPECT_NE(run.err.find(target + "：不是普通文件"), std::string::npos) << run.err;
        }
    }
    EXPECT_TRUE(fs::is_fifo(pipe));
    // Still a link: it was neither followed nor replaced by a new file under its name.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fileBytes(victim), "victim's own");
}

TEST_F(Cli, aSearchTextTooLongForTheDatabaseGetsTheSearchPagesSentence) {
    ok({"add", makeFile("a.txt"), "备注", "有"});
    // Each 中 takes three bytes in UTF-8, so 20000 of them make 60000.
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "中";  // over SQLite's 50000 bytes for a LIKE pattern
    const CliRun run = RunCli({"search", "--content", text});
    EXPECT_EQ(run.code, 2);
    // One sentence the user can act on instead of SQLite's own error, and with 2, because the text
    // given is what has to change.
    EXPECT_EQ(run.err, "velumark-cli: 查询的文字太长，请缩短后再查询。\n");
}

}  // namespace

// -0 is find -print0: the paths (or names) alone, each ended by NUL, so that a real `xargs -0`
// hands each one on as one argument, whatever blanks, tabs or line feeds it holds.
TEST_F(Cli, nulListingsGoThroughXargsAsOneArgumentPerPath) {
    // A blank, a tab and a line feed: xargs without -0 would split each of these names into
    // several arguments.
    const std::string a = makeFile("x y/a b.txt"), t = makeFile("x y/c\td.txt"), n = makeFile("x y/e\nf.txt");
    ok({"add", a, "名 称", "一"});
    ok({"add", a, "c\td\ne", "二"});
    ok({"copy", a, t, n});
    // Without the delivered templates the listing consists of exactly the two names added here.
    exec("DELETE FROM item_template");
    ok({"templates", "add", "模 板\t甲\n乙"});
    ok({"templates", "add", "x y"});
    // A moved file for relink.
    const std::string old = makeFile("old/g h\ti\nj.txt");
    ok({"add", old, "备注", "跟着文件走"});
    const std::string moved = makeFolder("new dir") + "/g h\ti\nj.txt";
    fs::rename(old, moved);
    // A shared root for roots (a store file lists them and says that it does not use them).
    const std::string root = makeFolder("r s\tt\nu");
    // The temporary writes config.ini when it is destroyed at the end of this statement, so the
    // commands below read it. QSettings escapes the tab and the line feed, and the value comes
    // back unchanged.
    QSettings(QString::fromStdString(folder->file("config.ini")), QSettings::IniFormat)
        .setValue("shared roots/projects", QString::fromStdString(root));

    const std::string under = folder->path().string() + "/files/x y";
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> records;
    } cases[] = {
        {{"list", under}, {a, t, n}},
        {{"paths", n}, {a, t, n}},
        {{"search", "--path", "x y"}, {a, t, n}},
        {{"relink", folder->path().string() + "/files/new dir"}, {moved}},
        {{"roots"}, {root}},
        {{"show", a}, {"名 称", "c\td\ne"}},
        {{"templates"}, {"模 板\t甲\n乙", "x y"}},
    };
    for (const auto& c : cases) {
        // The program is $0 and the arguments "$@", so the shell never parses the names. printf
        // repeats its format for each argument, so every record appears in its own pair of
        // brackets and a split name would show as several pairs. -r keeps printf from running on
        // empty input.
        QStringList arguments{"-c", R"("$0" "$@" -0 | xargs -0 -r printf '<%s>\n')", VELUMARK_CLI};
        for (const std::string& arg : c.args) arguments << QString::fromStdString(arg);
        QProcess shell;
        shell.start("sh", arguments);
        ASSERT_TRUE(shell.waitForFinished(60000)) << c.args.front();
        std::string expected;
        for (const std::string& record : c.records) expected += "<" + record + ">\n";
        EXPECT_EQ(shell.readAllStandardOutput().toStdString(), expected) << c.args.front();
    }
    for (const char* command : {"paths", "show", "list"}) {
        // Each of the two options sets the form of the whole output, so together they are a usage
        // error, and nothing may be written in either form.
        const CliRun both = RunCli({command, a, "-0", "--json"});
        EXPECT_EQ(both.code, 2) << command;
        EXPECT_EQ(both.out, "") << command;
        EXPECT_NE(both.err.find("-0 不能与 --json 同时使用"), std::string::npos) << both.err;
    }
}

// -q: a command that succeeds writes nothing, before or after its name, and still does its work;
// a failure is still said on standard error, and bytes asked for on standard output still come.
TEST_F(Cli, quietCommandsWriteNothingButErrorsAndAskedForBytes) {
    const std::string path = makeFile("a.txt");
    const std::string other = makeFile("b.txt");
    // The cases build on each other: 来源 is added and later removed, and b.txt is recorded by copy.
    // The option stands before the command, after it, in its long form and beside --json or -0,
    // and silences each of them.
    const struct {
        std::vector<std::string> args;
    } cases[] = {
        {{"add", path, "备注", "安静", "-q"}},
        {{"-q", "add", path, "来源", "x", "--json"}},
        {{"--quiet", "show", path}},
        {{"show", path, "备注", "-q"}},
        {{"copy", path, other, "-q"}},
        {{"paths", path, "-q", "-0"}},
        {{"search", "--content", "安静", "-q"}},
        {{"templates", "add", "新模板", "-q"}},
        {{"rm", path, "来源", "-q"}},
        {{"backup", "-q"}},
    };
    // The label shown on a failure is the first argument, or the second where the first is -q.
    for (const auto& c : cases) EXPECT_EQ(ok(c.args).out, "") << c.args[c.args.front() == "-q" ? 1 : 0];
    // The tables prove that the silent commands did their work: 备注 stays while 来源 was added and
    // removed, two paths are recorded and the template is there.
    EXPECT_EQ(rows("SELECT name FROM item_info"), std::vector<std::string>{"备注"});
    EXPECT_EQ(scalar("SELECT count(*) FROM file_info"), "2");
    EXPECT_EQ(scalar("SELECT count(*) FROM item_template WHERE item_name = '新模板'"), "1");

    const CliRun missing = RunCli({"show", "-q", folder->file("none.txt")});
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("没有注释"), std::string::npos) << missing.err;
    EXPECT_EQ(RunCli({"add", "-q", path}).code, 2);
    EXPECT_EQ(ok({"show", path, "备注", "-q"}).out, "");
    // "-" asks for the log itself on standard output. That is the result and no message, so -q
    // must not hold it back.
    EXPECT_NE(ok({"export-log", path, "-", "-q"}).out, "");
}

// Beside each stored time its ISO 8601 form with the offset of that moment in the local zone; a
// stored text of another form gets null.
TEST_F(Cli, jsonTimesComeWithTheirIsoFormInTheLocalZone) {
    const std::string path = makeFile("a.txt");
    ok({"add", path, "冬", "x"});
    ok({"add", path, "夏", "x"});
    ok({"add", path, "坏", "x"});
    // The times are set by hand, one in winter, one in summer and one of another form, so the
    // expected offsets do not depend on the day the test runs.
    exec("UPDATE item_info SET description = '2026-12-16 10:20:03' WHERE name = '冬'");
    exec("UPDATE item_info SET description = '2026-07-01 08:00:00' WHERE name = '夏'");
    exec("UPDATE item_info SET description = '2026/12/16 10:20' WHERE name = '坏'");
    // Well formed, but no date: February has no 30th. A conversion that let the day run over would
    // give 2 March instead of null.
    exec("UPDATE file_info SET description = '2026-02-30 00:00:00'");
    const char* old = getenv("TZ");
    // The value is copied before setenv, which may make the pointer from getenv invalid.
    // Afterwards old only tells whether the variable was set at all.
    const std::string kept = old ? old : "";
    // The commands inherit the zone, and the three that follow all run in it.
    setenv("TZ", "America/New_York", 1);
    const QJsonObject shown = ok({"show", path, "--json"}).json();
    const QJsonObject paths = ok({"paths", path, "--json"}).json();
    const QJsonObject found = ok({"search", "--content", "x", "--json"}).json();
    // The same stored text read in another zone keeps its clock time and gets another offset.
    setenv("TZ", "Asia/Shanghai", 1);
    const QJsonObject east = ok({"show", path, "--json"}).json();
    // Put back before the first ASSERT can leave the test, so that later tests run in the zone
    // they expect. A variable that was not set is removed and not left empty.
    if (old)
        setenv("TZ", kept.c_str(), 1);
    else
        unsetenv("TZ");

    const QJsonArray items = shown["items"].toArray();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(S(items[0]["time"]), "2026-12-16 10:20:03");
    EXPECT_EQ(S(items[0]["time_iso"]), "2026-12-16T10:20:03-05:00");
    // Summer time makes it -04:00 where the winter item has -05:00: the offset belongs to the
    // stored moment and not to today.
    EXPECT_EQ(S(items[1]["time_iso"]), "2026-07-01T08:00:00-04:00");
    EXPECT_EQ(S(items[2]["time"]), "2026/12/16 10:20");
    EXPECT_TRUE(items[2]["time_iso"].isNull());
    EXPECT_EQ(S(east["items"][0]["time_iso"]), "2026-12-16T10:20:03+08:00");
    // Not a day of the calendar: null too.
    EXPECT_EQ(S(paths["paths"][0]["time"]), "2026-02-30 00:00:00");
    EXPECT_TRUE(paths["paths"][0]["time_iso"].isNull());
    // Asks for the key itself: a consumer finds time_iso in each row, with null where there is no
    // valid time.
    ASSERT_TRUE(paths["paths"][0].toObject().contains("time_iso"));
    ASSERT_EQ(found["rows"].toArray().size(), 1);
    EXPECT_TRUE(found["rows"][0].toObject().contains("time_iso"));
    EXPECT_TRUE(found["rows"][0]["time_iso"].isNull());
}

