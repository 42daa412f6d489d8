// The window on a team's store: the location comes from the environment, the window says which
// server it connects to, a note saved on its page is in the team's database, and a server that
// cannot be reached is named without the password.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <cstdlib>
#include <fstream>

#include "notepage.h"
#include "pgconnection.h"
#include "postgresserver.h"
#include "state.h"
#include "tempfolder.h"
#include "windowfixture.h"

namespace {

class TeamWindow : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        ASSERT_TRUE(TestPostgresServer().running()) << TestPostgresServer().error();
        location_ = FreshDatabase("window");
    }
    void TearDown() override {
        unsetenv("VELUMARK_STORE");
        WindowFixture::TearDown();
    }
    static void commit(QWidget* w, const QString& text) {
        QInputMethodEvent event;
        event.setCommitString(text);
        QApplication::sendEvent(w, &event);
    }

    std::string location_;
};

TEST_F(TeamWindow, aNoteSavedInTheWindowIsInTheTeamsDatabase) {
    // A password in the location (the test server does not ask for one) is never shown or logged.
    setenv("VELUMARK_STORE", (location_ + " password=s3cret").c_str(), 1);
    const std::string path = (folder->path() / "图纸.dwg").string();
    std::ofstream(path) << "x";
    CVelumarkDlg& w = start(path);
    ASSERT_NE(w.store(), nullptr);
    EXPECT_EQ(w.store()->engine(), StoreEngine::Postgres);

    CNotePage* page = w.notePage();
    QLineEdit* name = page->findChild<QComboBox*>("nameCombo")->lineEdit();
    commit(name, "备注");
    commit(page->findChild<QPlainTextEdit*>("contentEdit"), "第三版，已审");
    QTest::mouseClick(page->findChild<QPushButton*>("saveButton"), Qt::LeftButton);
    EXPECT_TRUE(platform.prompts().messages.empty());
    EXPECT_EQ(page->findChild<QTableWidget*>("propertyList")->rowCount(), 1);

    PgConnection team;
    ASSERT_TRUE(team.open(location_)) << team.error();
    EXPECT_EQ(Rows(team.exec("SELECT convert_from(f.pathname, 'UTF8'), convert_from(i.name, 'UTF8'),"
                             " convert_from(i.value_bytes, 'UTF8') FROM file_info f JOIN item_info i ON i.id = f.id")),
              std::vector<std::string>{path + "|备注|第三版，已审"});
    const std::string log = logText();
    EXPECT_NE(log.find("正在连接团队库："), std::string::npos) << log;
    EXPECT_EQ(log.find("s3cret"), std::string::npos) << log;
}

TEST_F(TeamWindow, aServerThatCannotBeReachedIsNamedWithoutThePassword) {
    TempProgramFolder nowhere;
    setenv("VELUMARK_STORE", ("host=" + nowhere.path().string() + " dbname=notes user=team password=s3cret").c_str(), 1);
    CVelumarkDlg& w = start("/data/a.txt");
    EXPECT_EQ(w.store(), nullptr);
    ASSERT_EQ(platform.prompts().messages.size(), 1u);
    const std::string message = platform.prompts().messages.front().text.toStdString();
    EXPECT_NE(message.find(nowhere.path().string()), std::string::npos) << message;
    EXPECT_EQ(message.find("s3cret"), std::string::npos) << message;
}

}  // namespace
