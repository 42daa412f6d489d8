// velumark-cli export and import on a team's PostgreSQL database: a store file's JSON Lines export
// imported into a new team store exports again as the same bytes, its note ids kept.
#include <gtest/gtest.h>

#include <QJsonObject>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "clirunner.h"
#include "postgresserver.h"
#include "tempfolder.h"

namespace fs = std::filesystem;

namespace {

class ExchangeCli : public PostgresTest {
  protected:
    // Runs a command on `store` that must succeed; its standard output.
    std::string Ok(const std::string& store, std::vector<std::string> args) {
        args.insert(args.end(), {"--home", folder_.path().string(), "--store", store});
        const CliRun run = RunCli(args);
        EXPECT_EQ(run.code, 0) << args.front() << ": " << run.err;
        return run.out;
    }
    std::string File(const std::string& name, const std::string& bytes = "x") {
        return MakeTestFile(folder_.path().string(), name, bytes);
    }
    TempProgramFolder folder_;
};

TEST_F(ExchangeCli, anExportImportedIntoATeamStoreExportsTheSameBytes) {
    const std::string source = folder_.file("source.db");
    const std::string report = File("报告.txt"), gbk = File("\xb1\xa8\xb8\xe6.txt"), gone = File("gone.txt");
    Ok(source, {"add", report, "说明", "第一行\r\n第二行"});
    Ok(source, {"add", report, "封面", "--picture", File("cover.png", std::string("\x89PNG\r\n\0\xff", 8))});
    Ok(source, {"add", report, "空图", "--picture", File("empty.png", "")});
    Ok(source, {"add", gone, "备注", "删掉"});
    Ok(source, {"unlink", gone});
    Ok(source, {"add", gbk, "备注", "GBK 文件名"});
    const std::string file = folder_.file("notes.jsonl");
    Ok(source, {"export", "-o", file});
    std::ifstream in(file, std::ios::binary);
    std::stringstream exported;
    exported << in.rdbuf();

    const std::string team = FreshDatabase("cli_exchange");
    EXPECT_EQ(Ok(team, {"import", file}), "已导入注释 1：" + report + "\n已导入注释 3：" + gbk + "\n导入 2 个注释，跳过 0 个\n");
    EXPECT_EQ(Ok(team, {"export"}), exported.str());
    // The team's sequence went past the ids brought in.
    const CliRun added = RunCli({"add", File("new.txt"), "备注", "新", "--json", "--home", folder_.path().string(),
                                 "--store", team});
    EXPECT_EQ(added.json()["note_id"].toInteger(), 4) << added.err;
}

// The path rules hold on a team store: a relative path refuses the file, and a shared form whose
// rest differs from a recorded one only by "//", "/./" or a "/" at its end is that recorded path.
TEST_F(ExchangeCli, pathsAreCheckedAndMatchedCanonicallyOnATeamStore) {
    const std::string team = FreshDatabase("cli_exchange_paths");
    const auto line = [](int id, const std::string& path, const std::string& note) {
        return R"({"format":1,"id":)" + std::to_string(id) + R"(,"paths":[{"path":")" + path +
               R"("}],"items":[{"name":"备注","type":"文本","value":")" + note + "\"}]}\n";
    };
    const std::string file = folder_.file("team.jsonl");
    const auto write = [&](const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; };
    write(line(1, "velumark://projects/a/b.txt", "旧"));
    EXPECT_EQ(Ok(team, {"import", file}), "已导入注释 1：velumark://projects/a/b.txt\n导入 1 个注释，跳过 0 个\n");

    write(line(2, "velumark://projects//a/./b.txt/", "新"));
    EXPECT_EQ(Ok(team, {"import", file, "--replace"}),
              "已有注释（记录为 velumark://projects/a/b.txt），注释项已替换：velumark://projects//a/./b.txt/\n"
              "导入 0 个注释，跳过 1 个（其中 1 个替换了已有注释的注释项）\n");

    write(line(2, "/srv/c.txt", "C") + line(3, "relative/x.txt", "X"));
    const CliRun refused = RunCli({"import", file, "--home", folder_.path().string(), "--store", team});
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.err, "velumark-cli: 第 2 行：路径不是绝对路径：relative/x.txt；没有导入任何注释：" + file + "\n");

    const std::string exported = Ok(team, {"export"});
    EXPECT_EQ(exported.find("/srv/c.txt"), std::string::npos) << exported;
    EXPECT_NE(exported.find(R"("paths":[{"path":"velumark://projects/a/b.txt")"), std::string::npos) << exported;
    EXPECT_NE(exported.find(R"("value_kind":"text","value":"新")"), std::string::npos) << exported;
    EXPECT_EQ(exported.find('\n'), exported.size() - 1) << "one note set";
}

}  // namespace
