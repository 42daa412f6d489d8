// What backups killed half-way left in the backup folder goes when something that uses the folder
// starts: the commands backup, restore and optimize, and a window. A live writer's file stays.
#include <gtest/gtest.h>

#include <filesystem>

#include "clirunner.h"
#include "filework.h"
#include "windowfixture.h"

namespace {

namespace fs = std::filesystem;

using LeftFiles = WindowFixture;

TEST_F(LeftFiles, eachStartThatUsesTheBackupFolderClearsKilledBackupsPartsAndKeepsALiveOne) {
    const struct {
        const char* what;
        std::vector<std::string> args;  // none: a window
    } cases[] = {
        {"backup", {"backup"}},
        {"optimize", {"optimize", "--yes"}},
        {"restore", {"restore", folder->file("velumark.db")}},  // refused after the start: the store itself
        {"window", {}},
    };
    for (const auto& c : cases) {
        folder->writeFile("backup/killed.bk.part-4000002", "left");
        folder->writeFile("backup/killed.bk.part-4000002-journal", "left");
        folder->writeFile("backup/kept.bk.part-x", "mine");
        HeldPartFile live;  // a backup of this process, under way
        std::string reason;
        ASSERT_TRUE(live.Create(folder->file("backup/live.bk.part-4000001"), 0644, reason)) << reason;
        if (c.args.empty()) {
            start("/docs/a.txt");
            window.reset();
        } else {
            RunCli(c.args);
        }
        EXPECT_FALSE(fs::exists(folder->file("backup/killed.bk.part-4000002"))) << c.what;
        EXPECT_FALSE(fs::exists(folder->file("backup/killed.bk.part-4000002-journal"))) << c.what;
        EXPECT_TRUE(fs::exists(folder->file("backup/kept.bk.part-x"))) << c.what;
        EXPECT_TRUE(fs::exists(folder->file("backup/live.bk.part-4000001"))) << c.what;
        live.Remove();
    }
}

}  // namespace
