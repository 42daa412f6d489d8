#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "log.h"
#include "messages.h"
#include "paths.h"
#include "storefixture.h"

namespace {

namespace fs = std::filesystem;

TEST(DiagnosticLog, normalisesLineEndsAndStampsEachEntry) {
    TempProgramFolder folder;
    CLog log;
    log.toDebugger = false;
    log.Open(folder.file("log.txt"), true);
    log.Write("%s", "a\nb\r\nc");
    log.Write("%s\n", "second");
    log.Close();
    const std::string text = folder.readFile("log.txt");
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\ta\r\nb\r\nc)"
                                                  R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\tsecond\r\n)")))
        << text;
}

// The log is data every version reads: a store message passed to it (nested, with arguments) is
// written as its Chinese text, never as its key and markers.
TEST(DiagnosticLog, writesMessagesInChinese) {
    TempProgramFolder folder;
    CLog log;
    log.toDebugger = false;
    log.Open(folder.file("log.txt"), true);
    const std::string reason = Message("不是普通文件（%1）", {Message("命名管道")});
    log.WriteText("路径：/a/b   错误：" + Message("无法使用数据文件 %1：%2", {"/p/velumark.db", reason}) + "\n");
    log.Write("%s\n", Message("数据文件已损坏：%1", {"database disk image is malformed"}).c_str());
    log.Close();
    const std::string text = folder.readFile("log.txt");
    EXPECT_NE(text.find("\t路径：/a/b   错误：无法使用数据文件 /p/velumark.db：不是普通文件（命名管道）\r\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\t数据文件已损坏：database disk image is malformed\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find_first_of("\x1E\x1F\x1D"), std::string::npos) << text;
}

TEST(DiagnosticLog, appendsAcrossRunsAndRestartsWhenTooLarge) {
    TempProgramFolder folder;
    struct Case {
        size_t size;
        bool kept;
    };
    for (const Case c : {Case{819200, true}, Case{819201, false}}) {
        folder.writeFile("log.txt", std::string(c.size, 'x'));
        CLog log;
        log.toDebugger = false;
        log.Open(folder.file("log.txt"), true);
        log.Write("new\n");
        log.Close();
        const std::string text = folder.readFile("log.txt");
        if (c.kept) {
            EXPECT_EQ(text.substr(0, c.size), std::string(c.size, 'x'));
            EXPECT_EQ(text.substr(text.size() - 5), "new\r\n");
        } else {
            EXPECT_EQ(text.find('x'), std::string::npos);
            EXPECT_LT(text.size(), 40u);
        }
    }
}

TEST(DiagnosticLog, openingWithoutAppendStartsTheFileEmpty) {
    TempProgramFolder folder;
    folder.writeFile("log.txt", "2010-03-07 09:05:00\told entry\r\n");
    CLog log;
    log.toDebugger = false;
    log.Open(folder.file("log.txt"), false);
    log.Write("new\n");
    log.Close();
    const std::string text = folder.readFile("log.txt");
    EXPECT_EQ(text.find("old entry"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("\tnew\r\n")) << text;
}

// Names are UTF-8 like every text of the program, also where the system's own calls take
// another code page.
TEST(DiagnosticLog, aFolderNameBeyondAsciiIsTakenAsUtf8) {
    TempProgramFolder folder;
    const std::string utf8Folder = "日志 été";
    ASSERT_TRUE(fs::create_directory(folder.path() / PathFromUtf8(utf8Folder)));
    const std::string separator = kNativePathStyle == PathStyle::Windows ? "\\" : "/";
    const std::string file = folder.path().string() + separator + utf8Folder + separator + "log.txt";
    CLog log;
    log.toDebugger = false;
    log.Open(file, true);
    EXPECT_TRUE(log.toFile);
    log.Write("entry\n");
    log.Close();
    std::error_code ec;
    EXPECT_GT(fs::file_size(PathFromUtf8(file), ec), 0u) << ec.message();
}

TEST(DiagnosticLog, unopenableFileFallsBackToStandardError) {
    TempProgramFolder folder;
    fs::create_directory(folder.path() / "log.txt");  // a folder cannot be opened as the log
    CLog log;
    testing::internal::CaptureStderr();
    log.Open(folder.file("log.txt"), true);
    log.Write("still works\n");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(log.toFile);
    EXPECT_NE(err.find("Error opening log file " + folder.file("log.txt")), std::string::npos) << err;
    EXPECT_NE(err.find("still works\r\n"), std::string::npos);
}

}  // namespace
