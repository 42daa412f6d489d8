// An open window follows what other processes commit to its notes at once, without being
// activated: the real velumark-cli changes the store beside it. The same tests run on the store
// file (app_tests) and on a team's PostgreSQL database (app_postgres_tests, VELUMARK_TEAM_STORE).
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <cstdlib>
#include <functional>

#include "changefeed.h"
#include "clirunner.h"
#include "logpage.h"
#include "notepage.h"
#include "windowfixture.h"

#ifdef VELUMARK_TEAM_STORE
#include "pgconnection.h"
#include "postgresserver.h"
#endif

namespace {

// Polls `done` while the window's events run, for up to `ms`.
bool WaitFor(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        QTest::qWait(20);
    }
    return true;
}

class FollowingWindow : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
#ifdef VELUMARK_TEAM_STORE
        ASSERT_TRUE(TestPostgresServer().running()) << TestPostgresServer().error();
        location_ = FreshDatabase("follow");
        setenv("VELUMARK_STORE", location_.c_str(), 1);
#endif
    }
    void TearDown() override {
        window.reset();
#ifdef VELUMARK_TEAM_STORE
        unsetenv("VELUMARK_STORE");
#endif
        WindowFixture::TearDown();
    }

    std::string file(const std::string& name) { return MakeTestFile(folder->path().string(), name); }
    // velumark-cli on the same store (the environment names it), which must succeed.
    static CliRun cli(const std::vector<std::string>& args) {
        CliRun run = RunCli(args);
        EXPECT_EQ(run.code, 0) << run.err;
        return run;
    }
    // The window on `path`, shown, active (its activation's look at the store is over) and hearing
    // other processes' changes.
    CVelumarkDlg& open(const std::string& path) {
        CVelumarkDlg& w = start(path);
        w.show();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
        EXPECT_TRUE(WaitFor([&] { return w.changeFeed()->live(); }));
        return w;
    }
    static void commit(QWidget* w, const QString& text) {
        QInputMethodEvent event;
        event.setCommitString(text);
        QApplication::sendEvent(w, &event);
    }
    // Types a name and a content into the note page without saving them.
    static void type(CVelumarkDlg& w, const QString& name, const QString& content) {
        QLineEdit* nameEdit = w.notePage()->findChild<QComboBox*>("nameCombo")->lineEdit();
        nameEdit->selectAll();
        commit(nameEdit, name);
        QPlainTextEdit* contentEdit = w.notePage()->findChild<QPlainTextEdit*>("contentEdit");
        contentEdit->selectAll();
        commit(contentEdit, content);
    }
    static QString typedName(CVelumarkDlg& w) { return w.notePage()->findChild<QComboBox*>("nameCombo")->currentText(); }
    static QString typedContent(CVelumarkDlg& w) {
        return w.notePage()->findChild<QPlainTextEdit*>("contentEdit")->toPlainText();
    }
    static int items(CVelumarkDlg& w) { return w.notePage()->findChild<QTableWidget*>("propertyList")->rowCount(); }
    static int paths(CVelumarkDlg& w) { return w.logPage()->findChild<QListWidget*>("pathList")->count(); }

    std::string location_;
};

TEST_F(FollowingWindow, anotherProcessesChangeOfTheWindowsNotesShowsAtOnceKeepingWhatIsTyped) {
    const std::string a = file("a.txt"), b = file("b.txt"), c = file("c.txt");
    cli({"add", a, "甲", "一"});
    struct Case {
        const char* what;
        std::string path;  // the window's
        int items, paths;  // shown at first
    };
    // The second window's path has no notes yet: it gets them when another process copies them.
    for (const Case& k : {Case{"own notes", a, 1, 1}, Case{"no notes yet", c, 0, 0}}) {
        SCOPED_TRACE(k.what);
        CVelumarkDlg& w = open(k.path);
        ASSERT_EQ(items(w), k.items);
        ASSERT_EQ(paths(w), k.paths);
        type(w, "还没保存", "正在写的内容");
        const int refreshes = w.refreshCount();

        if (k.path == a) {
            cli({"add", a, "乙", "二"});
            EXPECT_TRUE(WaitFor([&] { return items(w) == 2; })) << items(w);
            cli({"copy", a, b});
            EXPECT_TRUE(WaitFor([&] { return paths(w) == 2; })) << paths(w);
        } else {
            cli({"copy", a, c});
            EXPECT_TRUE(WaitFor([&] { return items(w) == 2 && paths(w) == 3; })) << items(w) << " " << paths(w);
        }
        EXPECT_GT(w.refreshCount(), refreshes);
        EXPECT_EQ(typedName(w), "还没保存");
        EXPECT_EQ(typedContent(w), "正在写的内容");
        window.reset();
    }
}

TEST_F(FollowingWindow, ownChangesIndexBuildsAndOtherNotesLeaveTheWindowAsItIs) {
    const std::string a = file("a.txt"), b = file("b.txt");
    cli({"add", a, "甲", "一"});
    cli({"add", b, "丙", "三"});
    CVelumarkDlg& w = open(a);
    // A save of the window's own.
    type(w, "丁", "四");
    QTest::mouseClick(w.notePage()->findChild<QPushButton*>("saveButton"), Qt::LeftButton);
    ASSERT_EQ(items(w), 2);
    QTableWidget* list = w.notePage()->findChild<QTableWidget*>("propertyList");
    const int row = list->currentRow();
    type(w, "还没保存", "正在写的内容");
    const int refreshes = w.refreshCount();

#ifdef VELUMARK_TEAM_STORE
    {
        // Pairs that no longer match their items: rebuilding the search's pairs commits a change.
        PgConnection team;
        ASSERT_TRUE(team.open(location_)) << team.error();
        ASSERT_TRUE(team.exec("UPDATE item_info SET pairs = NULL").ok());
    }
    EXPECT_GT(cli({"reindex", "--json"}).json().value("updated").toInteger(), 0);
#else
    EXPECT_GT(cli({"reindex", "--json"}).json().value("items").toInteger(), 0);
#endif
    cli({"add", b, "戊", "五"});
    cli({"copy", b, file("d.txt")});
    cli({"templates", "add", "模板"});
    // Several looks of a polled store's timer; a team's notifications come at once.
    QTest::qWait(3 * StoreChangeFeed::kPollMs);
    EXPECT_EQ(w.refreshCount(), refreshes);
    EXPECT_EQ(list->currentRow(), row);
    EXPECT_EQ(typedName(w), "还没保存");
    EXPECT_EQ(typedContent(w), "正在写的内容");

    // The window still follows its own notes.
    cli({"add", a, "己", "六"});
    EXPECT_TRUE(WaitFor([&] { return items(w) == 3; })) << items(w);
    EXPECT_EQ(w.refreshCount(), refreshes + 1);
    EXPECT_EQ(typedContent(w), "正在写的内容");
}

#ifdef VELUMARK_TEAM_STORE
TEST_F(FollowingWindow, aLostListenerConnectionIsMadeAgainAndWhatWasMissedIsShown) {
    const std::string a = file("a.txt");
    cli({"add", a, "甲", "一"});
    CVelumarkDlg& w = open(a);
    {
        PgConnection team;
        ASSERT_TRUE(team.open(location_)) << team.error();
        ASSERT_EQ(Rows(team.exec("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE datname = "
                                 "current_database() AND query = 'LISTEN velumark_changes'")),
                  std::vector<std::string>{"1"});
    }
    EXPECT_TRUE(WaitFor([&] { return !w.changeFeed()->live(); }));
    // Committed while nobody listens: the window looks at the store once it listens again.
    cli({"add", a, "乙", "二"});
    EXPECT_TRUE(WaitFor([&] { return w.changeFeed()->live() && items(w) == 2; })) << items(w);
    EXPECT_TRUE(platform.prompts().messages.empty());
    cli({"add", a, "丙", "三"});
    EXPECT_TRUE(WaitFor([&] { return items(w) == 3; })) << items(w);
}
#endif

}  // namespace
