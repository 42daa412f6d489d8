// Names that are not UTF-8 (GBK from archives and old disks) through the real window: the lists
// show a decoded form, and every action on a listed, found or matched path uses its bytes.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <fstream>

#include "checklistboxex.h"
#include "copymsgbox.h"
#include "logpage.h"
#include "query.h"
#include "searchpage.h"
#include "state.h"
#include "tabsheet.h"
#include "windowfixture.h"

namespace {

constexpr int kManageTab = 1;
constexpr int kSearchTab = 2;
const std::string kGbkName = "\xD6\xD0\xCE\xC4.txt";  // "中文.txt" in GBK

class BytePaths : public WindowFixture {
protected:
    std::string makeFile(const std::string& name) {
        const std::string path = folder->path().string() + "/" + name;
        std::ofstream(path) << "x";
        return path;
    }
    CCheckListBoxEx* pathList() { return window->logPage()->findChild<CCheckListBoxEx*>("pathList"); }
    // Ticks the row and lets the page look at the ticks, as a click on a row's text does.
    void tick(int row) {
        pathList()->SetCheck(row, true);
        emit pathList()->selectionNotified();
    }
    int rowOf(const std::string& path) {
        for (int i = 0; i < pathList()->count(); ++i)
            if (pathList()->GetData(i) == QByteArray::fromStdString(path)) return i;
        return -1;
    }
};

TEST_F(BytePaths, removingAPathWithGbkBytesRemovesItsRecord) {
    const std::string gbk = makeFile(kGbkName);
    const std::string plain = makeFile("plain.txt");
    long long id = 0;
    prepare([&] {
        id = addNoteSet(gbk, {{"备注", "一"}});
        addPath(id, plain);
    });
    // Started on the path that stays, so the page keeps showing this note set throughout.
    start(plain);
    EXPECT_EQ(g_currentNoteId, id);
    window->tabSheet()->setCurrentIndex(kManageTab);
    const int row = rowOf(gbk);
    ASSERT_GE(row, 0);
    tick(row);
    window->logPage()->findChild<QPushButton*>("removeButton")->click();

    EXPECT_EQ(rows("SELECT pathname FROM file_info"), std::vector<std::string>{plain});
    EXPECT_EQ(scalar("SELECT count(*) FROM item_info"), "1");
    EXPECT_EQ(rowOf(gbk), -1);
    EXPECT_NE(rowOf(plain), -1);

    // The last path goes with its note set: nothing comes back on the next start.
    tick(rowOf(plain));
    window->logPage()->findChild<QPushButton*>("removeButton")->click();
    for (const char* table : {"file_info", "file_note", "item_info"})
        EXPECT_EQ(scalar(std::string("SELECT count(*) FROM ") + table), "0") << table;
}

TEST_F(BytePaths, viewNoteOfAFoundGbkPathSwitchesToItsBytes) {
    const std::string gbk = makeFile(kGbkName);
    long long id = 0;
    prepare([&] {
        addNoteSet("/start/here.txt");
        id = addNoteSet(gbk, {{"备注", "要找的内容"}});
    });
    start("/start/here.txt");
    window->show();
    window->tabSheet()->setCurrentIndex(kSearchTab);
    CSearchPage* page = window->searchPage();
    page->findChild<QLineEdit*>("contentEdit")->setText("要找");
    page->OnSearch();
    ASSERT_TRUE(page->WaitForSearch());
    auto* table = page->findChild<QTableView*>("resultTable");
    ASSERT_EQ(table->model()->rowCount(), 1);
    table->setCurrentIndex(table->model()->index(0, 0));
    page->OnViewNote();

    EXPECT_EQ(g_currentPath, gbk);
    EXPECT_EQ(g_currentNoteId, id);
    // The title shows a decoded form; the window works on the bytes.
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8(gbk.c_str()) + " - Velumark");
    // A save joins the found note set rather than starting a second one.
    EXPECT_EQ(NoteIdOfPath(TestStore(), g_currentPath), id);
}

TEST_F(BytePaths, theSameNameTakeoverRecordsTheCurrentPathsBytes) {
    const std::string current = "/velumark-same-name/" + kGbkName;
    long long id = 0;
    prepare([&] { id = addNoteSet("/mnt/old/velumark-same-name/" + kGbkName, {{"作者", "ann"}}); });
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [] {
        if (auto* prompt = qobject_cast<CCopyMsgBox*>(QApplication::activeModalWidget()))
            prompt->findChild<QPushButton*>("copyRemoveButton")->click();
    });
    poll.start();
    start(current);
    poll.stop();

    EXPECT_EQ(g_currentNoteId, id);
    EXPECT_EQ(rows("SELECT pathname FROM file_info"), std::vector<std::string>{current});
    EXPECT_EQ(NoteIdOfPath(TestStore(), current), id);
}

}  // namespace
