#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "log.h"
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
