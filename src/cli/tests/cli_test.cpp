// velumark-cli as scripts use it: every command's main path, usage errors, missing paths and
// files, a locked store, paths that are not UTF-8 and JSON read back, on a temporary program folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <sqlite3.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <sys/stat.h>

#include "clirunner.h"
#include "codepage.h"
#include "db.h"
#include "query.h"
#include "storefixture.h"

namespace fs = std::filesystem;

namespace {

class Cli : public StoreFixture {
  protected:
    std::string makeFile(const std::string& name, const std::string& bytes = "x") {
        return MakeTestFile(folder->path().string(), name, bytes);
    }
    std::string makeFolder(const std::string& name) {
        const fs::path p = folder->path() / "files" / name;
        fs::create_directories(p);
        return p.string();
    }
    // A command that must succeed.
    CliRun ok(const std::vector<std::string>& args, const std::string& input = "") {
        CliRun run = RunCli(args, input);
        EXPECT_EQ(run.code, 0) << args.front() << ": " << run.err;
        EXPECT_EQ(run.err, "") << args.front();
        return run;
    }
    std::string fileBytes(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(Cli, addShowAndRemoveItemsAsTheNotePageDoes) {
    const std::string path = makeFile("报告.txt");
    CliRun first = ok({"add", path, "备注", "第一版", "--json"});
    QJsonObject added = first.json();
    EXPECT_TRUE(added["created_note_set"].toBool());
    EXPECT_FALSE(added["replaced"].toBool());
    const long long noteId = added["note_id"].toInteger();
    EXPECT_EQ(noteId, NoteIdOfPath(path));
    EXPECT_EQ(S(added["log_line"]).substr(20), "新增文件【" + path + "】到记录中");
    EXPECT_EQ(rows("SELECT log FROM file_log"), std::vector<std::string>{S(added["log_line"])});

    // The same name again changes the item; the note set and its log stay as they are.
    added = ok({"add", path, "备注", "第二版", "--json"}).json();
    EXPECT_FALSE(added["created_note_set"].toBool());
    EXPECT_TRUE(added["replaced"].toBool());
    EXPECT_TRUE(added["log_line"].isNull());
    EXPECT_EQ(scalar("SELECT count(*) FROM file_log"), "1");

    const std::string crlf = "一行\r\n两行\r\n\t缩进 \"引号\"";
    ok({"add", path, "说明", "--file", makeFile("说明.txt", crlf)});
    ok({"add", path, "来源", "--file", "-"}, "从标准输入\n");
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
    for (int i = 0; i < 4; ++i) {
        const QJsonObject item = items[i].toObject();
        EXPECT_EQ(S(item["name"]), expected[i].name);
        EXPECT_EQ(S(item["type"]), expected[i].type);
        EXPECT_EQ(S(item["time"]).size(), 19u);
        if (i < 3) {
            EXPECT_EQ(S(item["content"]), expected[i].content);
            EXPECT_TRUE(item["size"].isNull());
        }
    }
    const QJsonObject picture = items[3].toObject();
    EXPECT_TRUE(picture["content"].isNull());
    EXPECT_EQ(picture["size"].toInteger(), static_cast<qint64>(png.size()));
    EXPECT_EQ(S(picture["source"]), "cover.png");
    EXPECT_EQ(scalar("SELECT length(value) || typeof(value) FROM item_info WHERE name = '封面'"), "308blob");

    // One item's content exactly as stored, and the readable listing.
    EXPECT_EQ(ok({"show", path, "说明"}).out, crlf);
    const std::string listing = ok({"show", path}).out;
    EXPECT_NE(listing.find("名称：封面\n类型：图片\n"), std::string::npos);
    EXPECT_NE(listing.find("内容：图片，308 字节，来源 cover.png\n"), std::string::npos);

    ok({"rm", path, "说明"});
    EXPECT_EQ(rows("SELECT name FROM item_info ORDER BY rowid"), (std::vector<std::string>{"备注", "来源", "封面"}));
    const CliRun again = RunCli({"rm", path, "说明"});
    EXPECT_EQ(again.code, 1);
    EXPECT_NE(again.err.find("说明"), std::string::npos);
    EXPECT_NE(again.err.find(path), std::string::npos);
}

TEST_F(Cli, relativePathsAreTakenFromTheWorkingFolder) {
    const std::string path = makeFile("rel.txt");
    const fs::path old = fs::current_path();
    fs::current_path(folder->path() / "files");
    const CliRun run = RunCli({"add", "./sub/../rel.txt", "备注", "相对"});
    fs::current_path(old);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(rows("SELECT pathname FROM file_info"), std::vector<std::string>{path});
}

TEST_F(Cli, pathsLogCopyAndUnlinkFollowTheManagementPageRules) {
    const std::string path = makeFile("a.txt");
    const std::string file = makeFile("b.txt");
    const std::string dir = makeFolder("目录");
    const std::string own = makeFile("own.txt");
    ok({"add", path, "备注", "共享"});
    ok({"add", own, "备注", "自己的"});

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

    EXPECT_EQ(ok({"paths", file}).out, "文件\t" + path + "\n文件\t" + file + "\n文件夹\t" + dir + "\n");
    const QJsonObject paths = ok({"paths", dir, "--json"}).json();
    EXPECT_EQ(S(paths["paths"][2]["kind"]), "folder");
    EXPECT_EQ(S(paths["paths"][0]["kind"]), "file");
    const std::string log = ok({"log", path}).out;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3);
    EXPECT_EQ(ok({"log", path, "--json"}).json()["log"].toArray().size(), 3);

    // Two paths of one note set and the only path of another leave together; that note set goes.
    const QJsonObject unlinked = ok({"unlink", path, own, dir, "--json"}).json();
    EXPECT_EQ(unlinked["removed"].toArray().size(), 3);
    EXPECT_EQ(unlinked["deleted_note_sets"].toArray().size(), 1);
    EXPECT_EQ(S(unlinked["removed"][0]["log_line"]).substr(20), "从记录中移除文件【" + path + "】");
    EXPECT_EQ(rows("SELECT pathname FROM file_info"), std::vector<std::string>{file});
    EXPECT_EQ(scalar("SELECT count(*) FROM item_info"), "1");
    EXPECT_EQ(ok({"show", file, "备注"}).out, "共享");
    ok({"unlink", file});
    EXPECT_EQ(scalar("SELECT count(*) FROM file_note") + scalar("SELECT count(*) FROM item_info") +
                  scalar("SELECT count(*) FROM file_log"),
              "000");
}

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
    const CliRun refused = RunCli({"export-picture", path, "封面", out});
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find(out), std::string::npos);
    EXPECT_EQ(fileBytes(out), "old");
    ok({"export-picture", path, "封面", out, "--force"});
    EXPECT_EQ(fileBytes(out), png);
    EXPECT_EQ(RunCli({"export-picture", path, "备注", folder->file("x")}).code, 1);

    ok({"copy", path, "/不存在/的文件"});
    const std::string logFile = folder->file("log.out");
    ok({"export-log", path, logFile});
    std::string expected;
    for (const std::string& line : rows("SELECT log FROM file_log ORDER BY rowid"))
        expected += ConvertCodePage(line, CP_UTF8_PAGE, CP_GBK) + "\n";
    EXPECT_EQ(fileBytes(logFile), expected);
    EXPECT_NE(expected.find("\xd0\xc2\xd4\xf6"), std::string::npos);  // 新增 in GBK
}

TEST_F(Cli, templatesAreListedAddedAndRemoved) {
    EXPECT_EQ(ok({"templates"}).out, "备注\n作者\n来源\n版本\n说明\n");
    EXPECT_TRUE(ok({"templates", "add", "Size", "--json"}).json()["added"].toBool());
    // The same name in other ASCII case is there already.
    EXPECT_FALSE(ok({"templates", "add", "size", "--json"}).json()["added"].toBool());
    ok({"templates", "rm", "作者"});
    const QJsonArray names = ok({"templates", "--json"}).json()["templates"].toArray();
    ASSERT_EQ(names.size(), 5);
    EXPECT_EQ(S(names[4]["name"]), "Size");
    const CliRun gone = RunCli({"templates", "rm", "作者"});
    EXPECT_EQ(gone.code, 1);
    EXPECT_NE(gone.err.find("作者"), std::string::npos);
}

TEST_F(Cli, backupAndRestoreAsTheSettingsDialog) {
    const std::string path = makeFile("a.txt");
    ok({"add", path, "备注", "备份前"});
    const std::string target = ok({"backup"}).out;
    ASSERT_FALSE(target.empty());
    const std::string file = target.substr(0, target.size() - 1);
    EXPECT_EQ(fs::path(file).parent_path(), folder->path() / "backup");
    EXPECT_TRUE(fs::path(file).filename().string().ends_with(".bk"));
    const std::string elsewhere = S(ok({"backup", folder->file("别处"), "--json"}).json()["file"]);
    EXPECT_EQ(fs::path(elsewhere).parent_path(), folder->path() / "别处");

    ok({"add", path, "备注", "备份后"});
    const QJsonObject restored = ok({"restore", file, "--json"}).json();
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

TEST_F(Cli, checkFindsEachKindOfProblemAndNothingOnASoundStore) {
    const std::string path = makeFile("a.txt");
    ok({"add", path, "备注", "好的"});
    CliRun sound = RunCli({"check"});
    EXPECT_EQ(sound.code, 0) << sound.err;
    EXPECT_EQ(sound.out, "");
    EXPECT_TRUE(ok({"check", "--json"}).json()["sound"].toBool());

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
        CloseStore();
        fs::copy_file(folder->file("velumark.db"), folder->file("sound.db"), fs::copy_options::overwrite_existing);
        std::string error;
        ASSERT_TRUE(OpenStore(error)) << error;
        exec(p.sql);
        const CliRun found = RunCli({"check", "--json"});
        EXPECT_EQ(found.code, 1) << p.key;
        const QJsonObject report = found.json();
        EXPECT_FALSE(report["sound"].toBool());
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
    const std::string spareRoot = scalar("SELECT rootpage FROM sqlite_master WHERE name = 'spare_x'");
    exec("PRAGMA writable_schema = ON; UPDATE sqlite_master SET rootpage = " + spareRoot +
         " WHERE name = 'idx_file_log_id'; PRAGMA writable_schema = OFF");
    CloseStore();
    const CliRun damaged = RunCli({"check", "--json"});
    EXPECT_EQ(damaged.code, 1);
    EXPECT_GT(damaged.json()["integrity"].toArray().size(), 0) << damaged.out << damaged.err;
    EXPECT_NE(RunCli({"check"}).out.find("完整性检查发现问题"), std::string::npos);
    std::string error;
    ASSERT_TRUE(OpenStore(error)) << error;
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
    EXPECT_EQ(ok({"search", "--picture", "yes"}).out.substr(20), b + "\n");
    const std::string year = scalar("SELECT substr(description, 1, 4) FROM file_note LIMIT 1");
    EXPECT_EQ(ok({"search", "--time", year, "--json"}).json()["rows"].toArray().size(), 2);
    EXPECT_EQ(RunCli({"search", "--time", year + "-13"}).code, 2);
    // Rows come in note-id order, then by path, however the search found them.
    const std::string c = makeFile("丙.txt");
    ok({"copy", b, c});
    const QJsonArray all = ok({"search", "--time", year, "--json"}).json()["rows"].toArray();
    ASSERT_EQ(all.size(), 3);
    std::vector<std::pair<long long, std::string>> listed, sorted;
    for (const QJsonValue& row : all) listed.emplace_back(row["note_id"].toInteger(), S(row["path"]));
    sorted = listed;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(listed, sorted);
}

TEST_F(Cli, usageErrorsExitWithTwo) {
    const std::string path = makeFile("a.txt");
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
    };
    for (const auto& args : cases) {
        const CliRun run = RunCli(args);
        std::string line;
        for (const std::string& a : args) line += a + " ";
        EXPECT_EQ(run.code, 2) << line << run.out << run.err;
        EXPECT_NE(run.err.find("velumark-cli: "), std::string::npos) << line;
    }
    EXPECT_EQ(scalar("SELECT count(*) FROM file_info"), "0");
}

TEST_F(Cli, missingPathsAndFilesAreNamed) {
    const std::string path = makeFile("a.txt");
    const std::string unrecorded = makeFile("unrecorded.txt");
    ok({"add", path, "备注", "有"});
    const std::string none = folder->file("没有这个文件");
    const struct {
        std::vector<std::string> args;
        std::string named;
    } cases[] = {
        {{"add", path, "说明", "--file", none}, none},
        {{"add", path, "封面", "--picture", none}, none},
        {{"add", path, "封面", "--picture", folder->path().string()}, folder->path().string()},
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
    fs::copy_file(folder->file("velumark.db"), other / "velumark.db");
    ok({"--home", other.string(), "add", path, "备注", "别处"});
    ok({"add", path, "备注", "这里", "--home", folder->path().string()});
    EXPECT_EQ(ok({"show", path, "备注", "--home", other.string()}).out, "别处");
    EXPECT_EQ(ok({"show", path, "备注"}).out, "这里");
}

TEST_F(Cli, lockedStoreWaitsThenFailsClearly) {
    const std::string path = makeFile("a.txt");
    ok({"add", path, "备注", "一"});
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(folder->file("velumark.db").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    const auto started = std::chrono::steady_clock::now();
    const CliRun locked = RunCli({"add", path, "备注", "二"});
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(locked.code, 1);
    EXPECT_NE(locked.err.find("锁定"), std::string::npos) << locked.err;
    EXPECT_NE(locked.err.find(folder->file("velumark.db")), std::string::npos) << locked.err;
    // It waited for the lock (the busy timeout) before giving up.
    EXPECT_GE(waited, std::chrono::seconds(4));
    // Reads go on while another connection only holds the write lock.
    EXPECT_EQ(ok({"show", path, "备注"}).out, "一");

    // A lock released while the command waits: the change goes through.
    CliProcess waiting({"add", path, "备注", "三"});
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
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
    std::set<std::string> foundPaths;
    for (const QJsonValue& row : found)
        foundPaths.insert(QByteArray::fromBase64(row["path_base64"].toString().toLatin1()).toStdString());
    EXPECT_EQ(foundPaths, (std::set<std::string>{gbk, target}));
    const QJsonArray log = ok({"log", gbk, "--json"}).json()["log"].toArray();
    EXPECT_TRUE(log[0].toObject().contains("line_base64"));

    // Plain output keeps the exact bytes.
    EXPECT_EQ(ok({"paths", gbk}).out, "文件\t" + gbk + "\n文件夹\t" + target + "\n");
    ok({"unlink", gbk});
    EXPECT_EQ(rows("SELECT pathname FROM file_info"), std::vector<std::string>{target});
}

TEST_F(Cli, helpForTheProgramAndEachCommand) {
    const CliRun main = RunCli({"--help"});
    EXPECT_EQ(main.code, 0);
    for (const char* command : {"show", "add", "rm", "paths", "log", "copy", "unlink", "search", "export-picture",
                                "export-log", "templates", "backup", "restore", "check"}) {
        EXPECT_NE(main.out.find(command), std::string::npos) << command;
        const CliRun help = RunCli({command, "--help"});
        EXPECT_EQ(help.code, 0) << command;
        EXPECT_NE(help.out.find(std::string("velumark-cli ") + command), std::string::npos) << help.out;
        EXPECT_NE(help.out.find("--json"), std::string::npos) << command;
    }
    EXPECT_NE(RunCli({"templates", "add", "--help"}).out.find("NAME"), std::string::npos);
    EXPECT_NE(main.out.find("_base64"), std::string::npos);
    EXPECT_EQ(RunCli({"--version"}).code, 0);

    const std::string man = VELUMARK_MANPAGE;
    if (!man.empty()) {
        const std::string page = fileBytes(man);
        EXPECT_NE(page.find(".TH VELUMARK-CLI"), std::string::npos);
        EXPECT_NE(page.find(".SS export-picture"), std::string::npos);
    }
}

TEST_F(Cli, bashCompletionOffersCommandsOptionsAndValues) {
    const struct {
        const char* words;  // the command line typed so far; the last word is being completed
        const char* offered;
    } cases[] = {
        {"velumark-cli ex", "export-picture export-log"},
        {"velumark-cli --home /tmp tem", "templates"},
        {"velumark-cli templates ", "add rm"},
        {"velumark-cli add --p", "--picture"},
        {"velumark-cli search --picture ", "yes no"},
        {"velumark-cli export-log --f", "--force"},
    };
    for (const auto& c : cases) {
        QProcess bash;
        bash.start("bash", {"-c",
                            "source \"$1\"; read -ra COMP_WORDS <<< \"$2\"; [[ $2 == *' ' ]] && COMP_WORDS+=(''); "
                            "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _velumark_cli; echo \"${COMPREPLY[*]}\"",
                            "bash", VELUMARK_COMPLETION, c.words});
        ASSERT_TRUE(bash.waitForFinished(10000));
        EXPECT_EQ(bash.readAllStandardOutput().trimmed().toStdString(), c.offered) << c.words;
        EXPECT_EQ(bash.exitCode(), 0) << bash.readAllStandardError().toStdString();
    }
}

TEST_F(Cli, relinkListsMovedFilesAndAppliesTheTickedOnes) {
    const std::string old = makeFile("旧/报告.txt", "内容");
    ok({"add", old, "备注", "跟着文件走"});
    const std::string moved = folder->path().string() + "/files/新/报告.txt";
    fs::create_directories(fs::path(moved).parent_path());
    fs::rename(old, moved);
    const std::string walked = folder->path().string() + "/files";

    // Listing changes nothing.
    const CliRun listed = ok({"relink", walked});
    EXPECT_EQ(listed.out, "[x] " + old + "\t" + moved + "\t同一文件\n用 --apply 更新打勾的行\n");
    EXPECT_EQ(NoteIdOfPath(moved), 0);

    const QJsonObject applied = ok({"relink", walked, "--apply", "--json"}).json();
    ASSERT_EQ(applied["relinked"].toArray().size(), 1);
    EXPECT_EQ(S(applied["relinked"].toArray()[0].toObject()["new_path"]), moved);
    EXPECT_EQ(NoteIdOfPath(old), 0);
    EXPECT_NE(NoteIdOfPath(moved), 0);
    EXPECT_EQ(ok({"show", moved, "备注"}).out, "跟着文件走");
    const std::vector<std::string> log = rows("SELECT log FROM file_log ORDER BY rowid");
    ASSERT_EQ(log.size(), 3u);
    EXPECT_NE(log[1].find(old), std::string::npos);
    EXPECT_NE(log[2].find("新增文件【" + moved + "】"), std::string::npos);

    // A folder that does not exist is a reported failure; none given is a usage error.
    EXPECT_EQ(RunCli({"relink", walked + "/none"}).code, 1);
    EXPECT_EQ(RunCli({"relink"}).code, 2);
}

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
        fs::remove_all(home);
        fs::create_directories(home);
        if (c.state == "empty") {
            std::ofstream{store};
        } else if (c.state == "foreign") {
            sqlite3* other = nullptr;
            ASSERT_EQ(sqlite3_open(store.c_str(), &other), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(other, "CREATE TABLE songs (title TEXT)", nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(other);
        } else if (c.state == "pipe") {
            ASSERT_EQ(mkfifo(store.c_str(), 0600), 0);
        }
        const std::string before = c.state == "foreign" ? fileBytes(store) : "";
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--home", home.string()});
        const CliRun run = RunCli(args);
        EXPECT_EQ(run.code, c.code) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        if (c.made) {
            sqlite3* made = nullptr;
            ASSERT_EQ(sqlite3_open_v2(store.c_str(), &made, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
            QueryRows templates;
            EXPECT_EQ(CollectRows(made, "SELECT count(*) FROM item_template", {}, templates), SQLITE_OK);
            sqlite3_close(made);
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
    }
    EXPECT_TRUE(fs::is_fifo(pipe));

    // One byte over the limit, from a file and from standard input: refused with the size.
    constexpr size_t kLimit = 64 << 20;
    const std::string big = makeFile("big.txt", "");
    fs::resize_file(big, kLimit + 1);
    const CliRun file = RunCli({"add", path, "说明", "--file", big});
    EXPECT_EQ(file.code, 1);
    EXPECT_NE(file.err.find("有 67108865 字节，超过 64 MiB（67108864 字节）的上限，没有保存"), std::string::npos) << file.err;
    EXPECT_NE(file.err.find(big), std::string::npos) << file.err;
    const CliRun input = RunCli({"add", path, "说明", "--file", "-"}, std::string(kLimit + 1, 'a'));
    EXPECT_EQ(input.code, 1);
    EXPECT_NE(input.err.find("标准输入超过 64 MiB（67108864 字节）的上限，没有保存"), std::string::npos) << input.err;
    EXPECT_EQ(rows("SELECT name FROM item_info"), std::vector<std::string>{"备注"});
}

TEST_F(Cli, exportsReplaceOnlyRegularFilesAndDashIsStandardOutput) {
    const std::string path = makeFile("a.txt");
    const std::string png = std::string("\x89PNG\r\n\x1a\n\0body", 13);
    ok({"add", path, "封面", "--picture", makeFile("c.png", png)});
    std::string log;
    for (const std::string& line : rows("SELECT log FROM file_log ORDER BY rowid"))
        log += ConvertCodePage(line, CP_UTF8_PAGE, CP_GBK) + "\n";
    EXPECT_EQ(ok({"export-picture", path, "封面", "-"}).out, png);
    EXPECT_EQ(ok({"export-log", path, "-"}).out, log);
    EXPECT_FALSE(fs::exists(fs::current_path() / "-"));
    for (const char* command : {"export-picture", "export-log"}) {
        std::vector<std::string> args{command, path, "-", "--json"};
        if (std::string(command) == "export-picture") args.insert(args.begin() + 2, "封面");
        EXPECT_EQ(RunCli(args).code, 2) << command;
    }

    const std::string victim = makeFile("victim", "victim's own");
    const std::string link = folder->file("link");
    fs::create_symlink(victim, link);
    const std::string pipe = folder->file("pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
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
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fileBytes(victim), "victim's own");
}

TEST_F(Cli, aSearchTextTooLongForTheDatabaseGetsTheSearchPagesSentence) {
    ok({"add", makeFile("a.txt"), "备注", "有"});
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "中";  // over SQLite's 50000 bytes for a LIKE pattern
    const CliRun run = RunCli({"search", "--content", text});
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.err, "velumark-cli: 查询的文字太长，请缩短后再查询。\n");
}

}  // namespace
