// The search page inside the real main window: opening a found path, and Enter on the page.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "searchpage.h"
#include "state.h"
#include "tabsheet.h"
#include "windowfixture.h"

namespace {

// Drives the search page inside a shown main window with simulated clicks and key presses. SetUp
// puts two paths with notes into the store, opens the window on the first and switches to the
// search tab. Each test then fills in contentEdit, starts a search and waits for it to end before
// it reads the result table. What the window did is judged from its title, its current tab and the
// global state.
constexpr int kNoteTab = 0;
constexpr int kSearchTab = 2;

class SearchWindow : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        prepare([this] {
            addNoteSet("/start/here.txt", {{"备注", "起点"}});
            foundId = addNoteSet("/found/target.txt", {{"备注", "要找的内容"}});
        });
        start("/start/here.txt");
        window->show();
        window->tabSheet()->setCurrentIndex(kSearchTab);
        page = window->searchPage();
    }

    template <typename T>
    T* child(const char* name) {
        // A wrong object name is recorded as a failure here, but the null pointer still goes back
        // to the caller. ASSERT_NE can't be used because it needs a function that returns void.
        T* w = page->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QTableView* table() { return child<QTableView>("resultTable"); }

    long long foundId = 0;
    CSearchPage* page = nullptr;
};

TEST_F(SearchWindow, viewNoteSwitchesTheWindowToTheFoundPath) {
    ASSERT_EQ(window->windowTitle(), "/start/here.txt - Velumark");
    child<QLineEdit>("contentEdit")->setText("要找");
    QTest::mouseClick(child<QPushButton>("searchButton"), Qt::LeftButton);
    ASSERT_TRUE(page->WaitForSearch());
    ASSERT_EQ(table()->model()->rowCount(), 1);

    // visualRect answers in viewport coordinates, so the click has to go to viewport() and not to
    // the table itself.
    const QRect row = table()->visualRect(table()->model()->index(0, 0));
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
    QPushButton* view = child<QPushButton>("viewButton");
    ASSERT_TRUE(view->isVisible());
    QTest::mouseClick(view, Qt::LeftButton);

    EXPECT_EQ(g_currentPath, "/found/target.txt");
    EXPECT_EQ(g_currentNoteId, foundId);
    EXPECT_EQ(window->windowTitle(), "/found/target.txt - Velumark");
    EXPECT_EQ(window->tabSheet()->currentIndex(), kNoteTab);
    // The search page keeps its list for the next look.
    EXPECT_EQ(table()->model()->rowCount(), 1);
    EXPECT_TRUE(platform.prompts().messages.empty());
}

TEST_F(SearchWindow, enterOnThePageSearchesAndKeepsTheWindowOpen) {
    QLineEdit* content = child<QLineEdit>("contentEdit");
    content->setFocus();
    content->setText("起点");
    QTest::keyClick(content, Qt::Key_Return);
    // Key_Return is the main key and Key_Enter the one on the keypad; both are pressed, in
    // different fields.
    QTest::keyClick(child<QLineEdit>("yearEdit"), Qt::Key_Enter);
    ASSERT_TRUE(page->WaitForSearch());
    // Events still queued by the key presses run now, so a late close would show in the checks
    // below.
    QApplication::processEvents();

    EXPECT_TRUE(window->isVisible());
    EXPECT_NE(g_db, nullptr);  // the exit path closes the store
    EXPECT_EQ(window->tabSheet()->currentIndex(), kSearchTab);
    ASSERT_EQ(table()->model()->rowCount(), 1);
    EXPECT_EQ(table()->model()->index(0, 0).data().toString(), "/start/here.txt");
}

}  // namespace
