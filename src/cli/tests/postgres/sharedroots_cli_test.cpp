// Two machines on one team store, each with the share mounted at a folder of its own: two program
// folders whose config.ini map the shared root "projects" to two different links to one real folder,
// and two members (roles) of the store. Every velumark-cli run is a process of its own.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "clirunner.h"
#include "pgconnection.h"
#include "postgresserver.h"
#include "tempfolder.h"

namespace fs = std::filesystem;

namespace {

class SharedRootsCli : public PostgresTest {
  protected:
    struct Machine {
        fs::path home;
        fs::path share;  // where this machine mounts the share ("" : no mapping)
        std::string location;
    };

    void SetUp() override {
        PostgresTest::SetUp();
        location_ = FreshDatabase("roots");
        real_ = folder_.path() / "server" / "projects";
        fs::create_directories(real_);
        std::ofstream(real_ / ".velumark-root") << "projects\n";
        a_ = MakeMachine("pc-a", "mnt/projects", location_);
        ASSERT_TRUE(team_.open(location_)) << team_.error();
    }

    Machine MakeMachine(const std::string& name, const std::string& mount, const std::string& location) {
        Machine m;
        m.home = folder_.path() / name;
        fs::create_directories(m.home);
        m.location = location;
        std::ofstream config(m.home / "config.ini");
        if (!mount.empty()) {
            m.share = m.home / mount;
            fs::create_directories(m.share.parent_path());
            fs::create_directory_symlink(real_, m.share);
            config << "[shared roots]\nprojects=" << m.share.string() << "\n";
        }
        return m;
    }

    // A second member of the store: a role of its own with the rights the README gives a writer.
    std::string AddMember() {
        const std::string role = "li_" + team_.exec("SELECT current_database()").text(0, 0);
        std::string error;
        EXPECT_TRUE(TestPostgresServer().superuserExec("CREATE ROLE " + role + " LOGIN", error)) << error;
        EXPECT_TRUE(team_.exec("GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO " + role).ok());
        EXPECT_TRUE(team_.exec("GRANT USAGE ON ALL SEQUENCES IN SCHEMA public TO " + role).ok());
        return role;
    }

    std::string LocationOf(const std::string& role) {
        return location_.substr(0, location_.rfind(" user=")) + " user=" + role;
    }

    CliRun Cli(const Machine& m, std::vector<std::string> args) {
        args.insert(args.begin(), {"--home", m.home.string(), "--store", m.location});
        return RunCli(args);
    }

    std::vector<std::string> Kept() { return Rows(team_.exec("SELECT convert_from(pathname, 'UTF8') FROM file_info ORDER BY rowid")); }

    TempProgramFolder folder_;
    std::string location_;
    fs::path real_;
    Machine a_;
    PgConnection team_;
};

TEST_F(SharedRootsCli, aNoteSavedOnOneMachineIsShownSearchedAndRemovedOnTheOther) {
    fs::create_directory(real_ / "计划");
    std::ofstream(real_ / "计划" / "预算.xlsx") << "x";
    const std::string onA = (a_.share / "计划" / "预算.xlsx").string();
    const CliRun added = Cli(a_, {"add", onA, "备注", "第一版"});
    ASSERT_EQ(added.code, 0) << added.err;
    EXPECT_EQ(Kept(), std::vector<std::string>{"velumark://projects/计划/预算.xlsx"});
    const std::string me = team_.exec("SELECT session_user").text(0, 0);

    const std::string li = AddMember();
    const Machine b = MakeMachine("pc-b", "home/li/nas", LocationOf(li));
    const std::string onB = (b.share / "计划" / "预算.xlsx").string();
    ASSERT_NE(onA, onB);

    // B sees A's note under its own path, and A as its last writer.
    CliRun shown = Cli(b, {"show", onB, "--json"});
    ASSERT_EQ(shown.code, 0) << shown.err;
    EXPECT_EQ(S(shown.json().value("path")), onB);
    QJsonObject item = shown.json().value("items").toArray().at(0).toObject();
    EXPECT_EQ(S(item.value("content")), "第一版");
    EXPECT_EQ(S(item.value("author")), me);

    // Searched by its local path, or a part of the rest, it is listed under the local path.
    for (const std::string& text : {(b.share / "计划").string(), std::string("预算")}) {
        const CliRun found = Cli(b, {"search", "--path", text, "--json"});
        ASSERT_EQ(found.code, 0) << found.err;
        const QJsonArray rows = found.json().value("rows").toArray();
        ASSERT_EQ(rows.size(), 1) << text << found.out;
        EXPECT_EQ(S(rows.at(0).toObject().value("path")), onB);
    }
    EXPECT_EQ(Cli(b, {"paths", onB}).out, "文件\t" + onB + "\n");

    // B changes it: A sees B as the last writer.
    ASSERT_EQ(Cli(b, {"add", onB, "备注", "第二版"}).code, 0);
    shown = Cli(a_, {"show", onA, "--json"});
    ASSERT_EQ(shown.code, 0) << shown.err;
    item = shown.json().value("items").toArray().at(0).toObject();
    EXPECT_EQ(S(item.value("content")), "第二版");
    EXPECT_EQ(S(item.value("author")), li);

    // A machine without the mapping lists it in the kept form.
    const Machine c = MakeMachine("pc-c", "", location_);
    const CliRun elsewhere = Cli(c, {"search", "--path", "预算"});
    EXPECT_EQ(elsewhere.out.substr(elsewhere.out.find('\t') + 1), "velumark://projects/计划/预算.xlsx\n");

    // B removes it; A's path has no notes any more.
    const CliRun removed = Cli(b, {"unlink", onB});
    ASSERT_EQ(removed.code, 0) << removed.err;
    EXPECT_TRUE(Kept().empty());
    const CliRun gone = Cli(a_, {"show", onA});
    EXPECT_EQ(gone.code, 1);
    EXPECT_NE(gone.err.find("没有注释：" + onA), std::string::npos) << gone.err;
}

// Paths recorded before the root was mapped become the shared form in one go, each with a relink's
// log lines; one whose shared form is recorded already stays as it was and is listed.
TEST_F(SharedRootsCli, rootsApplyRewritesRecordedLocalPathsUnderANewRoot) {
    const Machine before = MakeMachine("pc-before", "", location_);
    for (const char* name : {"a.txt", "b.txt"}) std::ofstream(real_ / name) << name;
    const std::string a = (a_.share / "a.txt").string(), b = (a_.share / "b.txt").string();
    ASSERT_EQ(Cli(before, {"add", a, "备注", "甲"}).code, 0);
    ASSERT_EQ(Cli(before, {"add", b, "备注", "乙"}).code, 0);
    ASSERT_EQ(Cli(a_, {"add", "velumark://projects/b.txt", "备注", "共享的乙"}).code, 0);
    ASSERT_EQ(Kept(), (std::vector<std::string>{a, b, "velumark://projects/b.txt"}));
    ASSERT_EQ(Rows(team_.exec("SELECT device <> 0 AND inode <> 0 FROM path_identity WHERE pathname = convert_to('" + a + "', 'UTF8')")),
              std::vector<std::string>{"t"});

    const CliRun listed = Cli(a_, {"roots"});
    EXPECT_EQ(listed.code, 0) << listed.err;
    EXPECT_EQ(listed.out, "projects\t" + a_.share.string() + "\t已挂载\n");

    const CliRun applied = Cli(a_, {"roots", "apply", "--json"});
    ASSERT_EQ(applied.code, 0) << applied.err;
    const QJsonArray rewritten = applied.json().value("rewritten").toArray();
    ASSERT_EQ(rewritten.size(), 1) << applied.out;
    EXPECT_EQ(S(rewritten.at(0).toObject().value("new_path")), "velumark://projects/a.txt");
    const QJsonArray left = applied.json().value("left").toArray();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(S(left.at(0).toObject().value("path")), b);
    EXPECT_EQ(Kept(), (std::vector<std::string>{"velumark://projects/a.txt", b, "velumark://projects/b.txt"}));

    const std::vector<std::string> log = Rows(team_.exec(
        "SELECT convert_from(log, 'UTF8') FROM file_log WHERE id = (SELECT id FROM file_info WHERE pathname = "
        "convert_to('velumark://projects/a.txt', 'UTF8')) ORDER BY rowid"));
    ASSERT_EQ(log.size(), 3u);
    EXPECT_NE(log[1].find("从记录中移除文件【" + a + "】"), std::string::npos) << log[1];
    EXPECT_NE(log[2].find("新增文件【velumark://projects/a.txt】到记录中"), std::string::npos) << log[2];
    // The identity went with it, without this machine's device and inode.
    EXPECT_EQ(Rows(team_.exec("SELECT convert_from(pathname, 'UTF8'), device, inode FROM path_identity "
                              "WHERE convert_from(pathname, 'UTF8') LIKE 'velumark:%' "
                              "ORDER BY pathname")),
              (std::vector<std::string>{"velumark://projects/a.txt|0|0", "velumark://projects/b.txt|0|0"}));
    // Nothing left to do: a second run changes nothing.
    const CliRun again = Cli(a_, {"roots", "apply"});
    EXPECT_EQ(again.code, 0);
    EXPECT_NE(again.out.find("已改写 0 个路径"), std::string::npos) << again.out;

    // A store file, which older versions also read, keeps every path as it is under the same mapping.
    Machine file = a_;
    file.location = (a_.home / "velumark.db").string();
    ASSERT_EQ(Cli(file, {"add", a, "备注", "甲"}).code, 0);
    EXPECT_EQ(Cli(file, {"search", "--path", "a.txt", "--json"}).json().value("rows").toArray().at(0).toObject().value("path"),
              QString::fromStdString(a));
    const CliRun refused = Cli(file, {"roots", "apply"});
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find("共享根只用于团队库"), std::string::npos) << refused.err;
}

// A file moved on the share is found again from the other machine by name, size and time (an inode
// is one machine's own); a share that is not mounted marks none of its paths missing.
TEST_F(SharedRootsCli, aMovedSharedFileIsFoundBySizeAndTimeAndAnUnmountedShareIsNotMissing) {
    std::ofstream(real_ / "报告.doc") << "report";
    const std::string onA = (a_.share / "报告.doc").string();
    ASSERT_EQ(Cli(a_, {"add", onA, "备注", "报告"}).code, 0);
    fs::create_directory(real_ / "归档");
    fs::rename(real_ / "报告.doc", real_ / "归档" / "报告.doc");

    const Machine b = MakeMachine("pc-b", "nas", location_);
    const std::string moved = (b.share / "归档" / "报告.doc").string();
    const CliRun found = Cli(b, {"relink", b.share.string(), "--apply", "--json"});
    ASSERT_EQ(found.code, 0) << found.err;
    const QJsonArray matches = found.json().value("matches").toArray();
    ASSERT_EQ(matches.size(), 1) << found.out;
    EXPECT_EQ(S(matches.at(0).toObject().value("old_path")), (b.share / "报告.doc").string());
    EXPECT_EQ(S(matches.at(0).toObject().value("found_path")), moved);
    EXPECT_EQ(S(matches.at(0).toObject().value("match")), "名称、大小和时间相同");
    EXPECT_EQ(Kept(), std::vector<std::string>{"velumark://projects/归档/报告.doc"});

    // An empty mount point: the share's paths are not called missing, and roots says why.
    const Machine empty = MakeMachine("pc-empty", "", location_);
    fs::create_directory(empty.home / "mnt");
    std::ofstream(empty.home / "config.ini") << "[shared roots]\nprojects=" << (empty.home / "mnt").string() << "\n";
    const CliRun checked = Cli(empty, {"check", "--json"});
    EXPECT_TRUE(checked.json().value("missing_paths").toArray().isEmpty()) << checked.out;
    EXPECT_NE(Cli(empty, {"roots"}).out.find("没有挂载"), std::string::npos);
    // Mounted, the same check finds a path that is really gone.
    fs::remove(real_ / "归档" / "报告.doc");
    const CliRun checkedB = Cli(b, {"check", "--json"});
    EXPECT_EQ(checkedB.json().value("missing_paths").toArray().size(), 1) << checkedB.out;
}

// add refuses a path that does not exist where it can look: under a share mounted here; under one
// whose mount point is empty, or in the kept form on a machine without the mapping, it takes it.
TEST_F(SharedRootsCli, addChecksThatThePathExistsOnlyWhereTheShareIsHere) {
    const Machine empty = MakeMachine("pc-empty", "", location_);
    fs::create_directory(empty.home / "mnt");
    std::ofstream(empty.home / "config.ini") << "[shared roots]\nprojects=" << (empty.home / "mnt").string() << "\n";
    const Machine none = MakeMachine("pc-none", "", location_);
    const struct {
        const Machine& machine;
        std::string path;
        int code;
    } cases[] = {
        {a_, (a_.share / "拼错.txt").string(), 1},
        {empty, (empty.home / "mnt" / "未挂载.txt").string(), 0},
        {none, "velumark://projects/别处.txt", 0},
    };
    for (const auto& c : cases) {
        const CliRun run = Cli(c.machine, {"add", c.path, "备注", "x"});
        EXPECT_EQ(run.code, c.code) << c.path << run.err;
        EXPECT_EQ(run.err, c.code == 0 ? "" : "velumark-cli: 不存在：" + c.path + "\n") << c.path;
    }
    EXPECT_EQ(Kept(), (std::vector<std::string>{"velumark://projects/未挂载.txt", "velumark://projects/别处.txt"}));
}

}  // namespace

// descript.ion comments taken in on one machine are kept in the shared form, and written out on
// another machine that names the folder by its shared form.
TEST_F(SharedRootsCli, descriptCommentsTakenInOnOneMachineAreWrittenOutOnTheOther) {
    fs::create_directory(real_ / "文档");
    std::ofstream(real_ / "文档" / "a.txt") << "x";
    std::ofstream(real_ / "文档" / "descript.ion") << "a.txt 共享的说明\r\n";
    const CliRun imported = Cli(a_, {"import-descript", (a_.share / "文档").string()});
    ASSERT_EQ(imported.code, 0) << imported.err;
    EXPECT_EQ(Kept(), std::vector<std::string>{"velumark://projects/文档/a.txt"});

    // A member who may only read is told so in the store's own words.
    const std::string reader = "reader_" + team_.exec("SELECT current_database()").text(0, 0);
    std::string error;
    ASSERT_TRUE(TestPostgresServer().superuserExec("CREATE ROLE " + reader + " LOGIN", error)) << error;
    ASSERT_TRUE(team_.exec("GRANT SELECT ON ALL TABLES IN SCHEMA public TO " + reader).ok());
    const Machine r = MakeMachine("pc-r", "mnt/projects", LocationOf(reader));
    const CliRun refused = Cli(r, {"import-descript", (r.share / "文档").string(), "--replace"});
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.err, "velumark-cli: 团队库（" + LocationOf(reader) + "）是只读的：你的账户只能查看注释，不能修改。没有做任何更改。\n");

    fs::remove(real_ / "文档" / "descript.ion");
    const Machine b = MakeMachine("pc-b", "home/li/nas", location_);
    const CliRun exported = Cli(b, {"export-descript", "velumark://projects/文档"});
    ASSERT_EQ(exported.code, 0) << exported.err;
    EXPECT_EQ(exported.out.substr(0, exported.out.find('\n')), "已新增\t" + (b.share / "文档" / "a.txt").string());
    std::ifstream written(real_ / "文档" / "descript.ion", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "\xEF\xBB\xBF" "a.txt 共享的说明\r\n");
}
