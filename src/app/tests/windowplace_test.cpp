// The window's size is kept between starts in config.ini; its place only when no other window of
// the program is open, so the windows the file manager opens side by side do not pile up.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QDir>
#include <QSettings>

#include <chrono>
#include <optional>
#include <thread>

#include "configfile.h"
#include "paths.h"
#include "tempfolder.h"
#include "windowfixture.h"

namespace {

class WindowPlace : public WindowFixture {
protected:
    static std::unique_ptr<CVelumarkDlg> another() { return std::make_unique<CVelumarkDlg>("/docs/a.txt"); }
};

TEST_F(WindowPlace, theSizeIsKeptAndThePlaceOnlyForAWindowAlone) {
    const QSize size(760, 640);
    const QPoint place(123, 87);
    start("/docs/a.txt");
    window->resize(size);
    window->move(place);
    window->reject();
    window.reset();
    QSettings settings(SettingsFilePath(), QSettings::IniFormat);
    EXPECT_EQ(settings.value("window/size").toString(), "760x640");

    // Alone: where it was, as large as it was.
    start("/docs/a.txt");
    EXPECT_EQ(window->size(), size);
    EXPECT_EQ(window->pos(), place);

    // Beside it, and beside a window started after the first one has ended: the size only.
    auto second = another();
    EXPECT_EQ(second->size(), size);
    EXPECT_NE(second->pos(), place);
    window->reject();
    window.reset();
    auto third = another();
    EXPECT_EQ(third->size(), size);
    EXPECT_NE(third->pos(), place);
}

// A window killed without its end leaves its lock file behind: its process is gone, so the lock
// is stale and the next window still counts as alone and goes back to its place. The lock files
// lie in $XDG_RUNTIME_DIR when it is set (the program folder gets none), else in the program folder.
TEST_F(WindowPlace, aKilledWindowsLockDoesNotCountAsAnOpenWindow) {
    const QPoint place(211, 97);
    for (const bool runtime : {true, false}) {
        std::optional<ScopedEnvironment> runtimeFolder;
        if (runtime) runtimeFolder.emplace("XDG_RUNTIME_DIR", folder->file("run"));
        {
            QSettings settings(SettingsFilePath(), QSettings::IniFormat);
            settings.setValue("window/size", "700x600");
            settings.setValue("window/x", place.x());
            settings.setValue("window/y", place.y());
        }
        std::string program = VELUMARK_WINDOW, path = "/docs/killed.txt";
        char* argv[] = {program.data(), path.data(), nullptr};
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, VELUMARK_WINDOW, nullptr, nullptr, argv, environ), 0);
        const QString lockFolder = QString::fromStdString(WindowLockFolder());
        EXPECT_TRUE(runtime ? lockFolder.startsWith(QString::fromStdString(folder->file("run/velumark/windows-")))
                            : lockFolder == QString::fromStdString(folder->file("windows") + "/"))
            << lockFolder.toStdString();
        const QDir locks(lockFolder);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (locks.entryList({"*.lock"}, QDir::Files).isEmpty() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_FALSE(locks.entryList({"*.lock"}, QDir::Files).isEmpty()) << "the window process made no lock file";
        ASSERT_EQ(kill(pid, SIGKILL), 0);
        ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
        ASSERT_FALSE(locks.entryList({"*.lock"}, QDir::Files).isEmpty());

        start("/docs/a.txt");
        EXPECT_EQ(window->pos(), place) << runtime;
        EXPECT_EQ(window->size(), QSize(700, 600)) << runtime;
        window.reset();
        if (runtime) EXPECT_FALSE(QDir(QString::fromStdString(folder->file("windows"))).exists());
    }
}

}  // namespace
