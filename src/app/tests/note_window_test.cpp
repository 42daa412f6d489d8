// The note page inside the real main window: the first save of a path asks the management page to
// reload, and the same-name request is posted only for a path without a note set.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "notepage.h"
#include "query.h"
#include "state.h"
#include "windowfixture.h"

namespace {

class NoteWindow : public WindowFixture {
protected:
    // Creates a real file in the test's folder and returns its full path, so the page meets a path
    // that exists on disk.
    std::string makeFile(const std::string& name) {
        const std::filesystem::path p = folder->path() / name;
        std::ofstream(p) << "x";
        return p.string();
    }
    // Delivers the text as an input method would, in one piece and before returning. It replaces
    // the selection, or is inserted at the cursor if there is none.
    static void commit(QWidget* w, const QString& text) {
        QInputMethodEvent event;
        event.setCommitString(text);
        QApplication::sendEvent(w, &event);
    }
    // Types a name and a content into the note page and presses 添加.
    void addItem(CNotePage* page, const QString& name, const QString& content) {
        QLineEdit* nameEdit = page->findChild<QComboBox*>("nameCombo")->lineEdit();
        nameEdit->selectAll();
        commit(nameEdit, name);
        QPlainTextEdit* contentEdit = page->findChild<QPlainTextEdit*>("contentEdit");
        contentEdit->selectAll();
        commit(contentEdit, content);
        QPushButton* save = page->findChild<QPushButton*>("saveButton");
        // A failure here leaves only this helper; the calling test goes on.
        ASSERT_TRUE(save->isEnabled());
        QTest::mouseClick(save, Qt::LeftButton);
    }
};

TEST_F(NoteWindow, firstSaveCreatesTheNoteSetAndAsksTheManagementPageToReload) {
    const std::string path = makeFile("说明.txt");
    CVelumarkDlg& w = start(path);
    CNotePage* page = w.notePage();
    QSignalSpy created(page, &CNotePage::noteSetCreated);
    ASSERT_EQ(g_currentNoteId, 0);

    addItem(page, "备注", "第一条");
    EXPECT_EQ(created.count(), 1);
    EXPECT_NE(g_currentNoteId, 0);
    EXPECT_EQ(NoteIdOfPath(TestStore(), path), g_currentNoteId);
    EXPECT_EQ(scalar("SELECT count(*) FROM file_log WHERE id = " + std::to_string(g_currentNoteId)), "1");

    addItem(page, "作者", "张三");
    // The signal tells of a new note set, not of each save: the second item joins the existing
    // set, so the count stays 1 while the items go to 2.
    EXPECT_EQ(created.count(), 1);
    EXPECT_EQ(scalar("SELECT count(*) FROM item_info"), "2");
    EXPECT_EQ(page->findChild<QTableWidget*>("propertyList")->rowCount(), 2);
    EXPECT_TRUE(platform.prompts().messages.empty());
}

TEST_F(NoteWindow, sameNameRequestIsPostedOnceForAnUnrecordedPathOnly) {
    const std::string recorded = makeFile("recorded.txt");
    prepare([&] { addNoteSet(recorded, {{"备注", "一"}}); });
    for (const auto& [path, expected] : {std::pair{recorded, 0}, std::pair{makeFile("new.txt"), 1}}) {
        // Built directly instead of through start(), so that the spy can be attached before the
        // event loop runs.
        window = std::make_unique<CVelumarkDlg>(path);
        QSignalSpy requested(window->notePage(), &CNotePage::sameNameCheckRequested);
        // Still 0 although the constructor is done: the request is posted, not sent, and waits for
        // the event loop.
        EXPECT_EQ(requested.count(), 0);
        QApplication::processEvents();
        // The second round would bring out a request posted again while the first was handled.
        QApplication::processEvents();
        EXPECT_EQ(requested.count(), expected) << path;
        window.reset();
    }
}

TEST_F(NoteWindow, recordedPathShowsItsItemsAtStart) {
    const std::string path = makeFile("a.txt");
    prepare([&] { addNoteSet(path, {{"备注", "一"}, {"作者", "二"}}); });
    CVelumarkDlg& w = start(path);
    QTableWidget* list = w.notePage()->findChild<QTableWidget*>("propertyList");
    ASSERT_EQ(list->rowCount(), 2);
    // Column 0 holds the name and column 1 the content, with rows in the order in which the items
    // were recorded.
    EXPECT_EQ(list->item(0, 0)->text(), "备注");
    EXPECT_EQ(list->item(1, 1)->text(), "二");
}

}  // namespace
