// The search page on a store file and on a team's PostgreSQL database holding the same notes: the
// same searches list the same paths, say the same things and stop the same way.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "operations.h"
#include "postgresserver.h"
#include "scriptedprompts.h"
#include "searchpage.h"
#include "searchresults.h"
#include "storefixture.h"
#include "tempfolder.h"

namespace {

// Shared by the saved notes and the copy, so the rows from listed() end in the same text and a
// search for year 2010 finds all three paths.
constexpr const char* kTime = "2010-03-07 09:05:00";

// Runs each test once per engine against a freshly filled store. SetUp opens the store, saves the
// notes and shows a page on it; the tests then set the page's controls by object name, start a
// search, let the event loop deliver its rows, and compare list, status line and prompts.
class SearchPageOnEngine : public PostgresTest, public ::testing::WithParamInterface<StoreEngine> {
protected:
    void SetUp() override {
        PostgresTest::SetUp();
        folder = std::make_unique<TempProgramFolder>();
        std::string location;
        if (GetParam() == StoreEngine::Sqlite) {
            folder->writeDeliveredStore();
            location = folder->file("velumark.db");
        } else {
            // Static, so the count carries on from test to test and each gets its own database:
            // search_page_1, then search_page_2. The drop clears one of that name left by an
            // earlier run.
            static int made = 0;
            const std::string name = "search_page_" + std::to_string(++made);
            std::string error;
            ASSERT_TRUE(server().superuserExec("DROP DATABASE IF EXISTS " + name, error)) << error;
            // PostgreSQL accepts an encoding that differs from the template's only when copying
            // template0.
            ASSERT_TRUE(server().superuserExec(
                "CREATE DATABASE " + name + " OWNER team ENCODING 'UTF8' TEMPLATE template0", error))
                << error;
            location = server().location(name);
        }
        std::string error;
        store = OpenStoreAt(location, error);
        ASSERT_TRUE(store) << error;
        ASSERT_EQ(store->engine(), GetParam());

        // The notes every search below looks at: a text, a picture in a note set with two paths.
        add("/docs/report.txt", TextItem("作者", "张三"));
        add("/docs/report.txt", TextItem("Status", "Draft budget"));
        ItemContent picture;
        picture.name = "封面";
        picture.type = "图片";
        picture.picture = true;
        picture.blob = "PNG";
        picture.blobSize = 3;
        picture.src = "cover.png";
        // Copied only after the picture is in as well, so the text search and the picture search
        // both expect plan.doc and plan-copy.doc.
        const long long plan = add("/docs/plan.doc", TextItem("备注", "项目计划"));
        add("/docs/plan.doc", picture);
        ASSERT_TRUE(CopyNotes(*store, plan, {"/docs/plan-copy.doc"}, kTime).done());

        page = std::make_unique<CSearchPage>();
        // The store has to be set before initialisePage(), which starts the background index build
        // only if it finds a store file there.
        page->SetStore(store.get());
        page->initialisePage();
        page->show();
    }
    void TearDown() override {
        // The page goes first: its destructor joins the search thread and stops the index builder,
        // both of which work on the store. The folder holding the store file goes last.
        page.reset();
        store.reset();
        folder.reset();
    }

    long long add(const std::string& path, const ItemContent& item) {
        const SaveItemResult r = AddItem(*store, path, item, kTime);
        // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a
        // value.
        EXPECT_TRUE(r.done()) << r.error;
        return r.noteId;
    }
    template <typename T>
    T* child(const char* name) {
        T* w = page->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // OnSearch() reads all the fields together, so text left from one case would narrow the next.
    // Index -1 gives the combo no data, which means no picture test.
    void clearFields() {
        for (QLineEdit* edit : page->findChildren<QLineEdit*>()) edit->clear();
        child<QComboBox>("pictureCombo")->setCurrentIndex(-1);
    }
    // The paths listed, sorted, each with its time.
    std::vector<std::string> listed() {
        std::vector<std::string> rows;
        for (int r = 0; r < page->results()->rowCount(); ++r)
            rows.push_back(page->results()->Path(r) + "|" +
                           page->results()->index(r, CSearchResults::TimeColumn).data().toString().toStdString());
        // Makes the result independent of the order in which an engine finds rows. Expected lists
        // must be in byte order too: plan-copy.doc comes before plan.doc because '-' sorts before
        // '.'.
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    std::string status() { return child<QLabel>("statusLabel")->text().toStdString(); }

    ScriptedPlatform platform;
    std::unique_ptr<TempProgramFolder> folder;
    std::unique_ptr<Store> store;
    std::unique_ptr<CSearchPage> page;
};

TEST_P(SearchPageOnEngine, listsWhatEachFieldFinds) {
    struct Case {
        const char* field;
        QString text;
        std::vector<std::string> rows;
    };
    const std::string report = std::string("/docs/report.txt|") + kTime;
    const std::string plan = std::string("/docs/plan.doc|") + kTime;
    const std::string copy = std::string("/docs/plan-copy.doc|") + kTime;
    const std::vector<Case> cases = {
        {"contentEdit", "项目", {copy, plan}},
        {"contentEdit", "draft", {report}},  // ASCII letters in either case
        {"contentEdit", "没有这段", {}},
        {"nameEdit", "作者，备注", {copy, plan, report}},
        {"pathEdit", "copy", {copy}},
        {"yearEdit", "2010", {copy, plan, report}},
        {"pictureCombo", "是", {copy, plan}},
        {"pictureCombo", "否", {report}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.text.toStdString());
        clearFields();
        if (std::string(c.field) == "pictureCombo") {
            QComboBox* combo = child<QComboBox>(c.field);
            // Looked up by text because the page sorts the entries, so their positions aren't
            // fixed.
            combo->setCurrentIndex(combo->findText(c.text));
        } else {
            child<QLineEdit>(c.field)->setText(c.text);
        }
        QTest::mouseClick(child<QPushButton>("searchButton"), Qt::LeftButton);
        // Rows are queued to the window before the call that ends the search, so once this returns
        // true the list is complete.
        ASSERT_TRUE(page->WaitForSearch());
        EXPECT_EQ(listed(), c.rows);
        EXPECT_EQ(status(), "共找到 " + std::to_string(c.rows.size()) + " 条结果");
    }
    EXPECT_TRUE(platform.prompts().messages.empty());
}

// The character takes three bytes in UTF-8, so 20000 of them make 60000 bytes. The search fails,
// and FinishSearch() empties the list and the status before it swaps the store's error for the
// short message.
TEST_P(SearchPageOnEngine, aTextTooLongForLikeShowsAShortMessage) {
    // In UTF-8 these are over the 50000 bytes a LIKE pattern may have.
    child<QLineEdit>("contentEdit")->setText(QString(20000, QChar(0x4E2D)));
    QTest::mouseClick(child<QPushButton>("searchButton"), Qt::LeftButton);
    ASSERT_TRUE(page->WaitForSearch());
    EXPECT_EQ(page->results()->rowCount(), 0);
    EXPECT_EQ(status(), "");
    ASSERT_EQ(platform.prompts().messages.size(), 1u);
    EXPECT_EQ(platform.prompts().messages[0].text, "查询的文字太长，请缩短后再查询。");
    EXPECT_EQ(platform.prompts().messages[0].caption, "查询错误");
}

TEST_P(SearchPageOnEngine, aStoppedSearchSaysSoAndTheNextOneRuns) {
    child<QLineEdit>("contentEdit")->setText("项目");
    page->OnSearch();
    // No events are processed between start and stop, so rows the thread has already posted are
    // still queued and the count is 0 however far it got. Stopping also raises the generation, so
    // those rows are dropped when qWait() delivers them.
    page->StopSearch();
    EXPECT_FALSE(page->searching());
    EXPECT_EQ(status(), "查询已停止，列出 0 条结果");
    // What the stopped search had found is never listed after all.
    QTest::qWait(50);
    EXPECT_EQ(page->results()->rowCount(), 0);

    // Runs on the session kept from the stopped search, with a newly taken stop ticket: the
    // earlier stop must not end this one. The content field still holds its text, hence two rows.
    page->OnSearch();
    ASSERT_TRUE(page->WaitForSearch());
    EXPECT_EQ(page->results()->rowCount(), 2);
    EXPECT_EQ(status(), "共找到 2 条结果");
    EXPECT_TRUE(platform.prompts().messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Engines, SearchPageOnEngine, ::testing::Values(StoreEngine::Sqlite, StoreEngine::Postgres),
                         [](const ::testing::TestParamInfo<StoreEngine>& info) {
                             // Test names may hold only letters, digits and underscores; without
                             // this function the suffixes would be 0 and 1.
                             return info.param == StoreEngine::Sqlite ? std::string("StoreFile")
                                                                      : std::string("PostgreSQL");
                         });

}  // namespace
