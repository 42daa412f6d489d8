// The window on a team's store: the location comes from the environment, the window says which
// server it connects to, a note saved on its page is in the team's database, and a server that
// cannot be reached is named without the password.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "checklistboxex.h"
#include "logpage.h"
#include "messages.h"
#include "notepage.h"
#include "operations.h"
#include "pgconnection.h"
#include "postgresserver.h"
#include "state.h"
#include "store.h"
#include "tempfolder.h"
#include "windowfixture.h"

namespace {

// Gives each test a fresh database and its location. The tests set VELUMARK_STORE themselves, as
// each needs a different location in it, and must do so before start().
class TeamWindow : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        // A fatal failure in SetUp skips the test body, so no test runs against a server that is
        // not there.
        ASSERT_TRUE(TestPostgresServer().running()) << TestPostgresServer().error();
        location_ = FreshDatabase("window");
    }
    void TearDown() override {
        // The environment belongs to the whole process; left set, it would lead later tests in the
        // same run to this database.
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

    // A connection of its own sees only what the window has committed, so this proves more than
    // the row in the window's list.
    PgConnection team;
    ASSERT_TRUE(team.open(location_)) << team.error();
    // The columns hold bytes, hence the conversion to text. Rows joins the columns of a row with
    // "|", and the single expected line also shows that exactly one item was saved.
    EXPECT_EQ(Rows(team.exec("SELECT convert_from(f.pathname, 'UTF8'), convert_from(i.name, 'UTF8'),"
                             " convert_from(i.value_bytes, 'UTF8') FROM file_info f JOIN item_info i ON i.id = f.id")),
              std::vector<std::string>{path + "|备注|第三版，已审"});
    const std::string log = logText();
    EXPECT_NE(log.find("正在连接团队库："), std::string::npos) << log;
    EXPECT_EQ(log.find("s3cret"), std::string::npos) << log;
}

TEST_F(TeamWindow, aServerThatCannotBeReachedIsNamedWithoutThePassword) {
    // libpq takes a host that begins with a slash as the folder of a Unix socket. This one is
    // empty, so the connection fails without any network or waiting.
    TempProgramFolder nowhere;
    setenv("VELUMARK_STORE", ("host=" + nowhere.path().string() + " dbname=notes user=team password=s3cret").c_str(), 1);
    CVelumarkDlg& w = start("/data/a.txt");
    // The window itself still comes up; only its store is null.
    EXPECT_EQ(w.store(), nullptr);
    ASSERT_EQ(platform.prompts().messages.size(), 1u);
    const std::string message = platform.prompts().messages.front().text.toStdString();
    EXPECT_NE(message.find(nowhere.path().string()), std::string::npos) << message;
    EXPECT_EQ(message.find("s3cret"), std::string::npos) << message;
}

// Everything the team's tables hold, in one text: what a refused change must leave as it was.
std::string Contents(PgConnection& team) {
    std::string all;
    for (const char* table : {"file_note", "file_info", "file_log", "item_info", "item_template", "path_identity"}) {
        const PgResult rows = team.exec(std::string("SELECT coalesce(string_agg(t::text, ';' ORDER BY t::text), '') FROM ") +
                                        table + " AS t");
        // A query that fails counts as a test failure, so two failed reads cannot pass as equal
        // contents.
        EXPECT_TRUE(rows.ok()) << rows.error();
        all += std::string(table) + ":" + (rows.ok() ? rows.text(0, 0) : "") + "\n";
    }
    return all;
}

// A member whose role may only read: the window starts without a word and shows the notes; each
// change the pages make is refused with the one message, and the store stays as it was.
TEST_F(TeamWindow, aRoleThatMayOnlyReadSeesTheNotesAndEveryChangeIsRefusedWithOneMessage) {
    const std::string path = (folder->path() / "规范.pdf").string();
    std::ofstream(path) << "x";
    {
        // The owner's store lives only in this block and is closed before the read-only window
        // starts.
        std::string error;
        std::unique_ptr<Store> store = OpenStoreAt(location_, error);
        ASSERT_NE(store, nullptr) << error;
        ItemContent item;
        item.name = "备注";
        item.type = "文本";
        item.text = "大家都能看";
        ASSERT_EQ(AddItem(*store, path, item, "2026-12-16 09:00:00").status, OpStatus::Done);
    }
    PgConnection team;
    ASSERT_TRUE(team.open(location_)) << team.error();
    const std::string database = team.exec("SELECT current_database()").text(0, 0);
    // Roles belong to the whole server and not to one database, so the name carries the database's
    // name to stay unique.
    const std::string reader = "reader_" + database;
    std::string error;
    ASSERT_TRUE(TestPostgresServer().superuserExec("CREATE ROLE " + reader + " LOGIN", error)) << error;
    // This grant covers only tables that exist at this moment, so it comes after the store has
    // been opened and written to.
    ASSERT_TRUE(team.exec("GRANT SELECT ON ALL TABLES IN SCHEMA public TO " + reader).ok());
    // Taken before the window starts, so a write made by the start itself would show up as a
    // difference too.
    const std::string before = Contents(team);

    // Cuts the location at its last user entry and puts the reader there: "host=h user=me" becomes
    // "host=h user=reader_x". Anything after that entry is dropped with it.
    const std::string readerLocation = location_.substr(0, location_.rfind(" user=")) + " user=" + reader;
    setenv("VELUMARK_STORE", readerLocation.c_str(), 1);
    CVelumarkDlg& w = start(path);
    ASSERT_NE(w.store(), nullptr);
    EXPECT_TRUE(w.store()->readOnly());
    EXPECT_TRUE(platform.prompts().messages.empty());
    CNotePage* page = w.notePage();
    auto* list = page->findChild<QTableWidget*>("propertyList");
    ASSERT_EQ(list->rowCount(), 1);
    // The expected text is built by the function the program offers for it; the check near the end
    // makes sure that it does speak of a read-only store.
    const std::string refused = PlainText(ReadOnlyStoreText(*w.store()));
    // The status line says the store may only be read, before who saved the shown item.
    list->setCurrentCell(0, 0);
    EXPECT_EQ(page->findChild<QLabel*>("statusLabel")->text(), QString("团队库是只读的"));
    EXPECT_TRUE(list->item(0, 0)->toolTip().startsWith("最后修改：")) << list->item(0, 0)->toolTip().toStdString();

    // Each entry works on the same window one after the other. This is possible because a refused
    // change leaves the store as it was, so the next one finds the same item and path.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"delete the item",
         [&] {
             list->setCurrentCell(0, 0);
             QTest::keyClick(list, Qt::Key_Return);
             QTest::mouseClick(page->findChild<QPushButton*>("deleteButton"), Qt::LeftButton);
         }},
        {"remove the path",
         [&] {
             auto* paths = w.logPage()->findChild<CCheckListBoxEx*>("pathList");
             ASSERT_EQ(paths->count(), 1);
             paths->SetCheck(0, true);
             const QRect rect = paths->visualItemRect(paths->item(0));
             // Clicks the row 10 pixels in from its right edge at half its height, so the click
             // selects the row well away from its left end.
             QTest::mouseClick(paths->viewport(), Qt::LeftButton, {}, QPoint(rect.right() - 10, rect.center().y()));
             // Queued before the click, because the confirmation asks for its answer while click()
             // is still running.
             platform.prompts().answers.push_back(PromptAnswer::Yes);
             w.logPage()->findChild<QPushButton*>("removeButton")->click();
         }},
        {"add an item",
         [&] {
             commit(page->findChild<QComboBox*>("nameCombo")->lineEdit(), "作者");
             commit(page->findChild<QPlainTextEdit*>("contentEdit"), "li");
             QTest::mouseClick(page->findChild<QPushButton*>("saveButton"), Qt::LeftButton);
         }},
    };
    for (const auto& [what, change] : changes) {
        platform.prompts().messages.clear();
        change();
        // Lets work that the change has posted run first, so a late second message would be
        // counted as well.
        QApplication::processEvents();
        // Besides the usual confirmation, one message: the refusal.
        std::vector<std::string> told;
        // The confirmation before a removal has Yes and No buttons and is left out; messages with
        // only an OK button are the refusals.
        for (const ShownMessage& m : platform.prompts().messages)
            if (m.buttons == PromptButtons::Ok) told.push_back(m.text.toStdString());
        EXPECT_EQ(told, std::vector<std::string>{refused}) << what;
        EXPECT_EQ(Contents(team), before) << what;
    }
    EXPECT_NE(refused.find("是只读的"), std::string::npos) << refused;
    EXPECT_EQ(list->rowCount(), 1);
}

}  // namespace

namespace {

// Another member (a role of its own, given the rights by the database's owner) changes the item
// the window shows: the window's 修改 asks before overwriting, naming them and the time of their
// save; 否 keeps the typed text and saves nothing, 是 overwrites. The row's tooltip and the status
// line tell who saved last.
TEST_F(TeamWindow, aChangeOfAnItemAnotherMemberSavedSinceAsksBeforeOverwriting) {
    const std::string path = (folder->path() / "合同.pdf").string();
    std::ofstream(path) << "x";
    PgConnection team;
    ASSERT_TRUE(team.open(location_)) << team.error();
    // The "last changed" line is made of role, client host and time, so both parts are read here
    // instead of being fixed in the test.
    const std::string me = team.exec("SELECT session_user").text(0, 0);
    const std::string host = PgClientHostName();
    long long noteId = 0;
    {
        std::string error;
        std::unique_ptr<Store> store = OpenStoreAt(location_, error);
        ASSERT_NE(store, nullptr) << error;
        ItemContent item;
        item.name = "备注";
        item.type = "文本";
        item.text = "初稿";
        // The note id is kept for the other member's change below, which addresses the item by
        // path, note id and name.
        noteId = AddItem(*store, path, item, "2026-12-16 09:00:00").noteId;
    }
    const std::string other = "li_" + team.exec("SELECT current_database()").text(0, 0);
    std::string error;
    ASSERT_TRUE(TestPostgresServer().superuserExec("CREATE ROLE " + other + " LOGIN", error)) << error;
    ASSERT_TRUE(team.exec("GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO " + other).ok());
    // An insert that draws its id from a sequence needs this right besides the one on the table.
    ASSERT_TRUE(team.exec("GRANT USAGE ON ALL SEQUENCES IN SCHEMA public TO " + other).ok());
    // Stays open beside the window's store, so both members work on the database at the same time.
    std::unique_ptr<Store> li = OpenStoreAt(location_.substr(0, location_.rfind(" user=")) + " user=" + other, error);
    ASSERT_NE(li, nullptr) << error;

    setenv("VELUMARK_STORE", location_.c_str(), 1);
    CVelumarkDlg& w = start(path);
    ASSERT_NE(w.store(), nullptr);
    CNotePage* page = w.notePage();
    auto* list = page->findChild<QTableWidget*>("propertyList");
    auto* status = page->findChild<QLabel*>("statusLabel");
    auto* box = page->findChild<QPlainTextEdit*>("contentEdit");
    ASSERT_EQ(list->rowCount(), 1);
    const QString mine = QString::fromStdString("最后修改：" + me + "@" + host + " 2026-12-16 09:00:00");
    EXPECT_EQ(list->item(0, 0)->toolTip(), mine);
    // No row is selected yet, so the status line is empty, while the tooltip already names the
    // last writer.
    EXPECT_EQ(status->text(), QString());
    list->setCurrentCell(0, 0);
    EXPECT_EQ(status->text(), mine);

    ItemContent theirs;
    theirs.name = "备注";
    theirs.type = "文本";
    theirs.text = "李的修改";
    // Made through the other member's store after the window has loaded the item, so the window's
    // copy dates from 09:00:00 and the stored one from 10:20:03.
    ASSERT_EQ(ChangeItem(*li, path, noteId, theirs, "2026-12-16 10:20:03").status, OpStatus::Done);
    // Reads the database afresh at each call, over a connection that belongs to neither member.
    const auto stored = [&] {
        return Rows(team.exec("SELECT convert_from(value_bytes, 'UTF8') FROM item_info"));
    };

    box->selectAll();
    commit(box, "我的修改");
    // The question names the role without its host and gives only the time of day of the other
    // save.
    const std::string asked = other + "在10:20:03 修改了此注释项，要覆盖吗？";
    platform.prompts().answers.push_back(PromptAnswer::No);
    QTest::mouseClick(page->findChild<QPushButton*>("saveButton"), Qt::LeftButton);
    ASSERT_EQ(platform.prompts().messages.size(), 1u);
    EXPECT_EQ(platform.prompts().messages.front().text.toStdString(), asked);
    EXPECT_EQ(platform.prompts().messages.front().buttons, PromptButtons::YesNo);
    EXPECT_EQ(stored(), std::vector<std::string>{"李的修改"});
    // The typed text survives a No, which is what lets the same text be saved again below without
    // typing it anew.
    EXPECT_EQ(box->toPlainText(), "我的修改");

    platform.prompts().messages.clear();
    // The No has settled nothing, so the second attempt meets the same question; Yes then lets the
    // window's text replace the other member's.
    platform.prompts().answers.push_back(PromptAnswer::Yes);
    QTest::mouseClick(page->findChild<QPushButton*>("saveButton"), Qt::LeftButton);
    ASSERT_EQ(platform.prompts().messages.size(), 1u);
    EXPECT_EQ(platform.prompts().messages.front().text.toStdString(), asked);
    EXPECT_EQ(stored(), std::vector<std::string>{"我的修改"});
    // Only the beginning is compared, since this save carries the time of the test run.
    EXPECT_TRUE(status->text().startsWith(QString::fromStdString("最后修改：" + me + "@" + host + " ")))
        << status->text().toStdString();
    EXPECT_EQ(list->item(0, 0)->toolTip(), status->text());

    // Saved once more by the window itself: its own last save is no one else's, nothing is asked.
    platform.prompts().messages.clear();
    // Selects the old text so that the new one replaces it instead of being added to it.
    box->selectAll();
    commit(box, "再改一次");
    QTest::mouseClick(page->findChild<QPushButton*>("saveButton"), Qt::LeftButton);
    EXPECT_TRUE(platform.prompts().messages.empty());
    EXPECT_EQ(stored(), std::vector<std::string>{"再改一次"});
}

}  // namespace
