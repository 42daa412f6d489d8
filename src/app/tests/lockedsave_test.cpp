// A save while another program holds the store locked: the click waits for the lock once (the
// busy timeout), and the item keeps the time of the click.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateTime>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <chrono>
#include <future>
#include <thread>

#include "db.h"
#include "notepage.h"
#include "paths.h"
#include "windowfixture.h"

namespace {

using namespace std::chrono_literals;

// Another program's connection holding the store locked against reading and writing (BEGIN
// EXCLUSIVE), as a long write elsewhere does, until it commits.
class ExclusiveLock {
public:
    explicit ExclusiveLock(const std::string& file) {
        sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
        // Taking the lock waits for a window's reads that are under way.
        sqlite3_busy_timeout(db_, kStoreBusyTimeoutMs);
        held_ = ExecSql(db_, "BEGIN EXCLUSIVE") == SQLITE_OK;
    }
    ~ExclusiveLock() {
        release();
        sqlite3_close_v2(db_);
    }
    bool held() const { return held_; }
    void release() {
        if (held_) ExecSql(db_, "COMMIT");
        held_ = false;
    }

private:
    sqlite3* db_ = nullptr;
    bool held_ = false;
};

long long Seconds(const std::string& timeText) {
    return QDateTime::fromString(QString::fromStdString(timeText), "yyyy-MM-dd HH:mm:ss").toSecsSinceEpoch();
}

class LockedSave : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        prepare([&] { addNoteSet("/data/a.txt", {{"备注", "旧"}}); });
        page = start("/data/a.txt").notePage();
    }
    void type(const char* widget, const QString& text) {
        QWidget* w = page->findChild<QWidget*>(widget);
        if (auto* combo = qobject_cast<QComboBox*>(w)) w = combo->lineEdit();
        if (auto* line = qobject_cast<QLineEdit*>(w)) line->selectAll();
        if (auto* box = qobject_cast<QPlainTextEdit*>(w)) box->selectAll();
        QInputMethodEvent event;
        event.setCommitString(text);
        QApplication::sendEvent(w, &event);
    }
    void pressSave() {
        QPushButton* save = page->findChild<QPushButton*>("saveButton");
        ASSERT_TRUE(save->isEnabled());
        QTest::mouseClick(save, Qt::LeftButton);
    }

    CNotePage* page = nullptr;
};

TEST_F(LockedSave, aSaveThatWaitsForALockKeepsTheTimeOfTheClick) {
    auto* list = page->findChild<QTableWidget*>("propertyList");
    list->setCurrentCell(0, 0);
    QTest::keyClick(list, Qt::Key_Return);
    type("contentEdit", "新");

    // The other program lets go while the save waits.
    std::promise<bool> locked;
    std::thread other([&] {
        ExclusiveLock lock(folder->file("velumark.db"));
        locked.set_value(lock.held());
        std::this_thread::sleep_for(2500ms);
    });
    if (!locked.get_future().get()) {
        other.join();
        FAIL() << "the store could not be locked";
    }
    const std::string clicked = CurrentTimeText();
    pressSave();
    other.join();

    EXPECT_TRUE(platform.prompts().messages.empty());
    EXPECT_EQ(scalar("SELECT value FROM item_info WHERE name = '备注'"), "新");
    const long long stored = Seconds(scalar("SELECT description FROM item_info WHERE name = '备注'"));
    EXPECT_GE(stored, Seconds(clicked));
    EXPECT_LE(stored, Seconds(clicked) + 1);
}

TEST_F(LockedSave, aStoreThatStaysLockedFailsTheSaveAfterOneWait) {
    type("nameCombo", "作者");
    type("contentEdit", "张三");
    ExclusiveLock lock(folder->file("velumark.db"));
    ASSERT_TRUE(lock.held());

    const auto clicked = std::chrono::steady_clock::now();
    pressSave();
    const auto waited = std::chrono::steady_clock::now() - clicked;
    lock.release();

    ASSERT_EQ(platform.prompts().messages.size(), 1u);
    EXPECT_EQ(platform.prompts().messages[0].text, "database is locked");
    EXPECT_EQ(platform.prompts().messages[0].caption, "错误");
    // The busy timeout (5 s) once, not once for the look at the store and again for the change.
    EXPECT_GE(waited, 4s);
    EXPECT_LT(waited, 8s);
    EXPECT_EQ(scalar("SELECT count(*) FROM item_info WHERE name = '作者'"), "0");

    // Nothing was lost: the next click saves.
    pressSave();
    EXPECT_EQ(platform.prompts().messages.size(), 1u);
    EXPECT_EQ(scalar("SELECT value FROM item_info WHERE name = '作者'"), "张三");
}

}  // namespace
