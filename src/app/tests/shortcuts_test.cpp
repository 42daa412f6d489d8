// The usual keys of a desktop program: Ctrl+S saves, Delete deletes the item marked in the list,
// Ctrl+F goes to 查询, F5 reads the store again and Ctrl+Q ends the program; the about page lists
// them.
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

#include "changefeed.h"
#include "clirunner.h"
#include "tabsheet.h"
#include "windowfixture.h"

namespace {

// Sends the program's shortcut keys to a window opened on a path with one stored item, and checks
// what each key does to the widgets and the store. Text is entered through commit, keys go through
// press, and stored reads the value back with SQL, so a result doesn't rest on what the page
// displays. Focus is set before most keys because the same key can mean different things in a
// field and in the list.
class Shortcuts : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        prepare([this] { addNoteSet("/docs/a.txt", {{"备注", "项目计划"}}); });
        startActive("/docs/a.txt");
    }
    QWidget* note() { return window->tabSheet()->widget(0); }
    QTableWidget* list() { return note()->findChild<QTableWidget*>("propertyList"); }
    QLineEdit* nameField() { return note()->findChild<QComboBox*>("nameCombo")->lineEdit(); }
    QPlainTextEdit* contentBox() { return note()->findChild<QPlainTextEdit*>("contentEdit"); }
    // Text arrives as an input method would deliver it, since Chinese characters can't be typed as
    // single key clicks. A selection in the widget is replaced by the committed text.
    static void commit(QWidget* w, const QString& text) {
        QInputMethodEvent event;
        event.setCommitString(text);
        QApplication::sendEvent(w, &event);
    }
    static void press(QWidget* w, QKeyCombination key) { QTest::keyClick(w, key.key(), key.keyboardModifiers()); }
    std::string stored(const std::string& name) {
        return scalar("SELECT value FROM item_info WHERE name = '" + name + "'");
    }
};

TEST_F(Shortcuts, ctrlSAddsAndChangesWhicheverTheSaveButtonOffers) {
    // A new name: Ctrl+S adds.
    nameField()->setFocus();
    commit(nameField(), "页数");
    contentBox()->setFocus();
    commit(contentBox(), "12");
    press(contentBox(), Qt::CTRL | Qt::Key_S);
    EXPECT_EQ(stored("页数"), "12");
    EXPECT_EQ(list()->rowCount(), 2);

    // The shown item edited: Ctrl+S changes it.
    list()->setFocus();
    // Making the cell current loads its item into the fields, which the next check confirms. From
    // here Ctrl+S changes an item and no longer adds one.
    list()->setCurrentCell(0, 0);
    ASSERT_EQ(nameField()->text(), "备注");
    contentBox()->setFocus();
    // Without the selection the new text would be inserted into the old value and not replace it.
    contentBox()->selectAll();
    commit(contentBox(), "新计划");
    press(contentBox(), Qt::CTRL | Qt::Key_S);
    EXPECT_EQ(stored("备注"), "新计划");
    EXPECT_FALSE(note()->findChild<QPushButton*>("saveButton")->isEnabled());

    // Nothing to save: nothing happens, and no other page saves behind the user's back.
    press(contentBox(), Qt::CTRL | Qt::Key_S);
    window->tabSheet()->setCurrentIndex(1);
    press(window.get(), Qt::CTRL | Qt::Key_S);
    EXPECT_TRUE(platform.prompts().messages.empty());
    // Still the item from SetUp and the one added above; the two extra Ctrl+S presses stored
    // nothing.
    EXPECT_EQ(scalar("SELECT count(*) FROM item_info"), "2");
}

TEST_F(Shortcuts, deleteRemovesTheMarkedItemOnlyFromTheList) {
    // In a field, Delete edits the text.
    nameField()->setFocus();
    commit(nameField(), "备注");
    // With the cursor at 0, Delete removes the character after it, so 备注 becomes 注 while the
    // stored item stays.
    nameField()->setCursorPosition(0);
    press(nameField(), Qt::Key_Delete);
    EXPECT_EQ(nameField()->text().toStdString(), "注");
    EXPECT_EQ(scalar("SELECT count(*) FROM item_info WHERE name = '备注'"), "1");

    list()->setFocus();
    list()->setCurrentCell(0, 0);
    ASSERT_EQ(nameField()->text(), "备注");
    press(list(), Qt::Key_Delete);
    EXPECT_EQ(scalar("SELECT count(*) FROM item_info WHERE name = '备注'"), "0");
    EXPECT_EQ(list()->rowCount(), 0);
    EXPECT_TRUE(platform.prompts().messages.empty());
}

TEST_F(Shortcuts, ctrlFGoesToTheSearchContentField) {
    // One round starts on the note page, the other on the search page itself. Focus is first put
    // on openButton, so the key has to move it in both rounds.
    for (int from : {0, 2}) {
        SCOPED_TRACE(from);
        window->tabSheet()->setCurrentIndex(from);
        window->findChild<QPushButton*>("openButton")->setFocus();
        press(QApplication::focusWidget(), Qt::CTRL | Qt::Key_F);
        EXPECT_EQ(window->tabSheet()->currentIndex(), 2);
        EXPECT_EQ(QApplication::focusWidget(), window->tabSheet()->widget(2)->findChild<QLineEdit*>("contentEdit"));
    }
}

TEST_F(Shortcuts, f5ReadsWhatAnotherProcessSavedAndKeepsWhatIsTyped) {
    // Only the key may bring the change in.
    window->changeFeed()->Stop();
    const CliRun run = RunCli({"add", "/docs/a.txt", "页数", "12", "--missing-ok"});
    ASSERT_EQ(run.code, 0) << run.err;
    nameField()->setFocus();
    commit(nameField(), "作者");
    // Pending events get their chance to refresh the list; the count of 1 after that shows that
    // nothing but F5 brings in the second item.
    QApplication::processEvents();
    ASSERT_EQ(list()->rowCount(), 1);

    press(nameField(), Qt::Key_F5);
    EXPECT_EQ(list()->rowCount(), 2);
    // The reload must not overwrite a name that is typed but not yet saved.
    EXPECT_EQ(nameField()->text(), "作者");
}

TEST_F(Shortcuts, ctrlQEndsTheProgram) {
    press(nameField(), Qt::CTRL | Qt::Key_Q);
    EXPECT_FALSE(window->isVisible());
    // Ending the program also lets go of the store, not just hides the window.
    EXPECT_EQ(window->store(), nullptr);
}

TEST_F(Shortcuts, theAboutPageListsEveryKey) {
    const QLabel* keys = window->tabSheet()->widget(3)->findChild<QLabel*>("shortcutsLabel");
    ASSERT_NE(keys, nullptr);
    for (const char* key : {"Ctrl+S", "Delete", "Ctrl+F", "Ctrl+V", "F5", "Ctrl+Q"}) EXPECT_TRUE(keys->text().contains(key)) << key;
}

}  // namespace
