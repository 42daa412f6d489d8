// Keys and focus in the main window: Enter searches on the search page and does nothing
// elsewhere, a page shown takes the keyboard in its first field, and 查看注释 moves nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <map>

#include "configpage.h"
#include "searchpage.h"
#include "state.h"
#include "tabsheet.h"
#include "windowfixture.h"

namespace {

// Each test starts from a store holding one note set, on /docs/a.txt, and a window already opened
// on that path. The set's single item has the value 项目计划, so a search for 项目 finds exactly one
// row, the count the tests check.
class Keys : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        prepare([this] { addNoteSet("/docs/a.txt", {{"备注", "项目计划"}}); });
        startActive("/docs/a.txt");
    }
    QWidget* page(int index) { return window->tabSheet()->widget(index); }
};

TEST_F(Keys, aShownPageTakesTheKeyboardInItsFirstFieldAndEnterOnlySearches) {
    // Tab 0 stands first and again last, so its field is also checked when the page is returned to
    // from tab 3.
    struct Case {
        int tab;
        const char* firstField;
    } cases[] = {{0, "nameCombo"}, {1, "pathList"}, {2, "contentEdit"}, {3, "configButton"}, {0, "nameCombo"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firstField);
        window->tabSheet()->setCurrentIndex(c.tab);
        QApplication::processEvents();
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        QWidget* first = page(c.tab)->findChild<QWidget*>(c.firstField);
        // Focus may rest on the named widget itself or on one inside it, as in a composite field;
        // both count.
        EXPECT_TRUE(focused == first || first->isAncestorOf(focused)) << focused->objectName().toStdString();

        if (c.tab == 2) static_cast<QLineEdit*>(first)->setText("项目");
        // The key goes to whichever widget really holds the focus, as a user's key press would.
        QTest::keyClick(focused, Qt::Key_Return);
        // The search runs apart from the window; leaving the page would stop it.
        if (c.tab == 2) {
            ASSERT_TRUE(window->searchPage()->WaitForSearch());
        }
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(platform.shell().opened.isEmpty());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
    // Only on the search page did Enter run the search.
    EXPECT_EQ(page(2)->findChild<QTableView*>("resultTable")->model()->rowCount(), 1);
    EXPECT_TRUE(platform.prompts().messages.empty());
}

TEST_F(Keys, searchIsTheOneDefaultButtonAndNoButtonTakesEnterByFocus) {
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        SCOPED_TRACE(button->objectName().toStdString());
        EXPECT_FALSE(button->autoDefault());
        // The name alone is not enough: a button called searchButton outside page 2 must not be a
        // default button.
        EXPECT_EQ(button->isDefault(), button->objectName() == "searchButton" && button->parentWidget() &&
                                           page(2)->isAncestorOf(button));
    }
    // With the focus on 查询规则, Enter still searches rather than opening the rules' address.
    window->tabSheet()->setCurrentIndex(2);
    page(2)->findChild<QLineEdit*>("contentEdit")->setText("项目");
    auto* rules = page(2)->findChild<QPushButton*>("queryRulesButton");
    rules->setFocus();
    // A push button that is neither default nor auto-default ignores Return, and Qt then offers
    // the key to its parent widgets.
    QTest::keyClick(rules, Qt::Key_Return);
    ASSERT_TRUE(window->searchPage()->WaitForSearch());
    EXPECT_TRUE(platform.shell().opened.isEmpty());
    EXPECT_EQ(page(2)->findChild<QTableView*>("resultTable")->model()->rowCount(), 1);
}

TEST_F(Keys, viewNoteAppearingMovesNothing) {
    window->tabSheet()->setCurrentIndex(2);
    QWidget* search = page(2);
    search->findChild<QLineEdit*>("contentEdit")->setText("项目");
    window->searchPage()->OnSearch();
    ASSERT_TRUE(window->searchPage()->WaitForSearch());
    QApplication::processEvents();
    std::map<QWidget*, QRect> before;
    // Taken once the results are in, so layout changes made by the search itself don't count, only
    // those after the click below.
    for (QWidget* w : search->findChildren<QWidget*>()) before[w] = w->geometry();
    auto* table = search->findChild<QTableView*>("resultTable");
    // Item views take mouse events on their viewport, and visualRect gives viewport coordinates.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(0, 0)).center());
    QApplication::processEvents();
    // Without this check the comparison would also pass if the button had never appeared.
    ASSERT_TRUE(search->findChild<QPushButton*>("viewButton")->isVisible());
    for (const auto& [w, rect] : before) {
        if (w->objectName() != "viewButton" && w->isVisible() && !w->objectName().isEmpty()) {
            EXPECT_EQ(w->geometry(), rect) << w->objectName().toStdString();
        }
    }
}

TEST_F(Keys, enterInTheTemplateNameBoxAddsTheNameAndKeepsTheSettingsOpen) {
    window->tabSheet()->setCurrentIndex(3);
    bool stillOpen = false;
    int templates = 0;
    // Queued before the click because the modal dialog keeps click() from returning; the timer
    // fires in the dialog's own event loop, and reject() at its end lets the click return. If the
    // assertion inside fails, only the lambda is left, and stillOpen stays false.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<CConfigPage*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto* edit = dialog->findChild<QLineEdit*>("nameEdit");
        edit->setFocus();
        edit->setText("页数");
        QTest::keyClick(edit, Qt::Key_Return);
        stillOpen = dialog->isVisible();
        templates = dialog->findChild<QListWidget*>("templateList")->count();
        dialog->reject();
    });
    page(3)->findChild<QPushButton*>("configButton")->click();
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(templates, 6);
    // The dialog was closed with reject(), so the row shows that Enter stored the name at once.
    EXPECT_EQ(scalar("SELECT count(*) FROM item_template WHERE item_name = '页数'"), "1");
}

}  // namespace
