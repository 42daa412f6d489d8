/*
 * Drives the search page through its widgets, against a store of three recorded paths. Controls
 * are found by object name, a search is started by the button or by Enter, and WaitForSearch must
 * return before the table is read. Results are checked in the table's model, the view button's
 * visibility, the messages and addresses the scripted platform recorded, and the openPathRequested
 * signal together with g_currentPath. The store is filled before the page is built, and the page
 * is destroyed before the base fixture's TearDown.
 */
#include "searchpage.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include "addresses.h"
#include "db.h"
#include "scriptedprompts.h"
#include "searchindex.h"
#include "searchresults.h"
#include "state.h"
#include "storefixture.h"

namespace {

class SearchPage : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        addNoteSet("/docs/report.txt", {{"作者", "张三"}, {"Status", "Draft budget"}});
        const long long plan = addNoteSet("/docs/plan.doc", {{"备注", "项目计划"}});
        // Both plan paths share one note set, so a match in it gives two rows; with the report
        // that makes the three paths the counts below rely on.
        addPath(plan, "/docs/plan-copy.doc");
        page = std::make_unique<CSearchPage>();
        page->SetStore(&TestStore());
        page->initialisePage();
        page->resize(520, 440);
        // isVisible() is true only when a widget's ancestors are shown too, so the view button
        // checks need the page on display.
        page->show();
    }
    void TearDown() override {
        // The page was given a pointer to the store, so it has to go first.
        page.reset();
        StoreFixture::TearDown();
    }

    // EXPECT is used because gtest's ASSERT macros need a void function; a wrong name is reported
    // and the caller gets null.
    template <typename T>
    T* child(const char* name) {
        T* w = page->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QLineEdit* edit(const char* name) { return child<QLineEdit>(name); }
    QTableView* table() { return child<QTableView>("resultTable"); }
    QPushButton* viewButton() { return child<QPushButton>("viewButton"); }
    int rowCount() { return table()->model()->rowCount(); }
    QString cell(int row, int column) { return table()->model()->index(row, column).data().toString(); }

    void search() {
        QTest::mouseClick(child<QPushButton>("searchButton"), Qt::LeftButton);
        ASSERT_TRUE(page->WaitForSearch());
    }
    // Fills the list with the two plan paths.
    void searchPlan() {
        edit("contentEdit")->setText("项目");
        search();
        ASSERT_EQ(rowCount(), 2);
    }
    void clickRow(int row) {
        // visualRect is in viewport coordinates, hence the click on the viewport and not on the
        // table itself.
        const QRect rect = table()->visualRect(table()->model()->index(row, 0));
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    }

    // Constructed with the fixture object, so it is in place before SetUp builds the page.
    ScriptedPlatform platform;
    std::unique_ptr<CSearchPage> page;
};

TEST_F(SearchPage, startsWithItsControlsSetUp) {
    QComboBox* picture = child<QComboBox>("pictureCombo");
    ASSERT_EQ(picture->count(), 3);
    EXPECT_EQ(picture->itemText(0), " ");
    EXPECT_EQ(picture->itemText(1), "否");
    EXPECT_EQ(picture->itemText(2), "是");
    EXPECT_EQ(picture->currentIndex(), -1);

    EXPECT_EQ(edit("yearEdit")->maxLength(), 4);
    for (const char* name : {"monthEdit", "dayEdit", "hourEdit"}) EXPECT_EQ(edit(name)->maxLength(), 2) << name;
    QLineEdit* year = edit("yearEdit");
    // The letter, the dash and the blank are refused, which leaves 2, 0, 1, 0, 5; the limit of
    // four characters then drops the 5.
    QTest::keyClicks(year, "2a0-1 05");
    EXPECT_EQ(year->text(), "2010");

    QHeaderView* header = table()->horizontalHeader();
    EXPECT_EQ(table()->model()->headerData(0, Qt::Horizontal).toString(), "文件(夹)路径名");
    EXPECT_EQ(table()->model()->headerData(1, Qt::Horizontal).toString(), "加入注释时间");
    EXPECT_EQ(header->sectionSize(0), 250);
    // 130 pixels, or wider when the font needs it to show a whole time text.
    EXPECT_GE(header->sectionSize(1), 130);
    EXPECT_GE(header->sectionSize(1), table()->fontMetrics().horizontalAdvance("2010-03-07 09:05:00"));
    EXPECT_EQ(table()->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(table()->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_FALSE(viewButton()->isVisible());
    EXPECT_EQ(child<QLabel>("resultsLabel")->text(), "查询结果");

    // Every label names its control for the keyboard and screen readers.
    for (QLabel* label : page->findChildren<QLabel*>()) EXPECT_NE(label->buddy(), nullptr) << label->objectName().toStdString();
}

TEST_F(SearchPage, listsPathAndRecordedTime) {
    // Only the copy gets a new time, so the rows show that the time belongs to the path and not to
    // the shared note set.
    exec("UPDATE file_info SET description = '2011-05-06 07:08:09' WHERE pathname = '/docs/plan-copy.doc'");
    searchPlan();
    QStringList rows;
    for (int r = 0; r < rowCount(); ++r) rows << cell(r, 0) + "|" + cell(r, 1);
    // Makes the comparison independent of the order in which the search returns its rows.
    rows.sort();
    EXPECT_EQ(rows, QStringList({"/docs/plan-copy.doc|2011-05-06 07:08:09", "/docs/plan.doc|2010-03-07 09:05:00"}));
    EXPECT_FALSE(viewButton()->isVisible());
    EXPECT_TRUE(platform.prompts().messages.empty());
}

TEST_F(SearchPage, pictureChoiceIsTheEntryText) {
    QComboBox* picture = child<QComboBox>("pictureCombo");
    picture->setCurrentIndex(picture->findText("否"));
    search();
    // The picture choice alone is condition enough: "否" matches all three paths, "是" none.
    EXPECT_EQ(rowCount(), 3);
    picture->setCurrentIndex(picture->findText("是"));
    search();
    EXPECT_EQ(rowCount(), 0);
    // The space entry is no condition: with nothing else filled, nothing is searched.
    picture->setCurrentIndex(picture->findText(" "));
    searchPlan();
    edit("contentEdit")->clear();
    search();
    EXPECT_EQ(rowCount(), 0);
    EXPECT_TRUE(platform.prompts().messages.empty());
}

TEST_F(SearchPage, emptyFieldsClearTheListSilently) {
    searchPlan();
    // A row is made current so that the button is showing; otherwise finding it hidden at the end
    // would prove nothing.
    clickRow(0);
    ASSERT_TRUE(viewButton()->isVisible());
    edit("contentEdit")->setText("  \t ");
    search();
    EXPECT_EQ(rowCount(), 0);
    EXPECT_FALSE(viewButton()->isVisible());
    EXPECT_TRUE(platform.prompts().messages.empty());
}

TEST_F(SearchPage, timeOutOfRangeShowsTheFirstFailingMessage) {
    searchPlan();
    edit("monthEdit")->setText("13");
    // Month and hour are both out of range, yet just one message may appear, the month's, and the
    // old rows must go.
    edit("hourEdit")->setText("30");
    search();
    EXPECT_EQ(rowCount(), 0);
    ASSERT_EQ(platform.prompts().messages.size(), 1u);
    const ShownMessage& m = platform.prompts().messages[0];
    EXPECT_EQ(m.text, "注释时间中的月份不能超过12");
    EXPECT_EQ(m.caption, "参数错误");
    EXPECT_EQ(m.icon, PromptIcon::Error);
    // The controls keep what was typed; the normalising is the search's own.
    EXPECT_EQ(edit("monthEdit")->text(), "13");
}

TEST_F(SearchPage, aTextTooLongForLikeShowsAShortMessage) {
    searchPlan();
    // A line edit takes at most 32767 characters; in UTF-8 these are over SQLite's 50000 bytes.
    edit("contentEdit")->setText(QString(20000, QChar(0x4E2D)));
    // 20000 characters of three bytes each make 60000 bytes.
    search();
    EXPECT_EQ(rowCount(), 0);
    ASSERT_EQ(platform.prompts().messages.size(), 1u);
    EXPECT_EQ(platform.prompts().messages[0].text, "查询的文字太长，请缩短后再查询。");
    EXPECT_EQ(platform.prompts().messages[0].caption, "查询错误");
}

TEST_F(SearchPage, failingStatementShowsTheDatabaseText) {
    searchPlan();
    // Makes the next search fail inside SQLite, whose own error text is then expected as the
    // message.
    exec("DROP TABLE file_note");
    search();
    EXPECT_EQ(rowCount(), 0);
    ASSERT_EQ(platform.prompts().messages.size(), 1u);
    const ShownMessage& m = platform.prompts().messages[0];
    EXPECT_EQ(m.text, "no such table: file_note");
    EXPECT_EQ(m.caption, "查询错误");
    EXPECT_EQ(m.icon, PromptIcon::Error);
}

TEST_F(SearchPage, aSearchWithoutTheTextIndexHasItBuiltAgain) {
    // A build still running could put the index back after the drop, so it is waited for first.
    page->indexBuilder().Wait();
    ASSERT_TRUE(SearchIndexReady(g_db));
    ASSERT_EQ(DropSearchIndex(g_db), SQLITE_OK);
    // Both rows must be found without the index, and this search is the only step here that can
    // set off the rebuild.
    searchPlan();
    page->indexBuilder().Wait();
    EXPECT_TRUE(SearchIndexReady(g_db));
    searchPlan();
}

TEST_F(SearchPage, viewButtonFollowsTheCurrentRow) {
    searchPlan();
    EXPECT_FALSE(viewButton()->isVisible());
    clickRow(1);
    EXPECT_TRUE(viewButton()->isVisible());
    // A new search leaves no current row, so the button hides until a row is chosen again.
    search();
    EXPECT_FALSE(viewButton()->isVisible());
    // A keyboard user reaches it too.
    table()->setFocus();
    QTest::keyClick(table(), Qt::Key_Down);
    EXPECT_TRUE(table()->currentIndex().isValid());
    EXPECT_TRUE(viewButton()->isVisible());
}

TEST_F(SearchPage, viewNoteAndDoubleClickOpenTheCurrentRow) {
    QSignalSpy opened(page.get(), &CSearchPage::openPathRequested);
    searchPlan();
    // A marker value that would be overwritten if a path were opened without a current row.
    g_currentPath = "/before";
    page->OnViewNote();  // no current row: nothing happens
    EXPECT_EQ(opened.count(), 0);
    EXPECT_EQ(g_currentPath, "/before");

    clickRow(1);
    const QString second = cell(1, 0);
    QTest::mouseClick(viewButton(), Qt::LeftButton);
    EXPECT_EQ(opened.count(), 1);
    EXPECT_EQ(g_currentPath, second.toStdString());
    // The page leaves its list and selection as they are.
    EXPECT_EQ(rowCount(), 2);
    EXPECT_EQ(table()->currentIndex().row(), 1);

    // A double-click is a click followed by the second press.
    clickRow(0);
    const QRect first = table()->visualRect(table()->model()->index(0, 0));
    QTest::mouseDClick(table()->viewport(), Qt::LeftButton, Qt::NoModifier, first.center());
    // One more than before: the single click on the row opens nothing, the double-click opens it
    // once.
    EXPECT_EQ(opened.count(), 2);
    EXPECT_EQ(g_currentPath, cell(0, 0).toStdString());
}

TEST_F(SearchPage, enterInAnyFieldRunsTheSearch) {
    const char* fields[] = {"contentEdit", "nameEdit", "pathEdit", "yearEdit", "monthEdit", "dayEdit", "hourEdit"};
    for (const char* name : fields) {
        SCOPED_TRACE(name);
        edit("contentEdit")->setText("项目");
        // Emptied each round so that the two rows can only come from this Enter and not from the
        // search before.
        page->results()->Clear();
        QTest::keyClick(edit(name), Qt::Key_Return);
        ASSERT_TRUE(page->WaitForSearch());
        EXPECT_EQ(rowCount(), 2);
    }
    page->results()->Clear();
    // Key_Enter is the keypad's key and Key_Return the main one, so the test covers both.
    QTest::keyClick(child<QComboBox>("pictureCombo"), Qt::Key_Enter);
    ASSERT_TRUE(page->WaitForSearch());
    EXPECT_EQ(rowCount(), 2);
    // In the result list too: Enter searches again rather than opening a row.
    QSignalSpy opened(page.get(), &CSearchPage::openPathRequested);
    clickRow(0);
    ASSERT_TRUE(viewButton()->isVisible());
    // Qt's item views can take Return as activating the current row. The hidden button shows that
    // a new search ran instead.
    QTest::keyClick(table(), Qt::Key_Return);
    ASSERT_TRUE(page->WaitForSearch());
    EXPECT_EQ(rowCount(), 2);
    EXPECT_FALSE(viewButton()->isVisible());
    EXPECT_EQ(opened.count(), 0);
}

TEST_F(SearchPage, queryRulesOpensItsAddress) {
    QTest::mouseClick(child<QPushButton>("queryRulesButton"), Qt::LeftButton);
    // Comparing the whole list also catches an address opened twice.
    EXPECT_EQ(platform.shell().opened, QStringList{QString::fromUtf8(kQueryRulesAddress)});
}

}  // namespace
