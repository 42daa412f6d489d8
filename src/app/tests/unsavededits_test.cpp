// Unsaved edits on the note page are never dropped silently: every way of leaving them asks one
// question, and 否 keeps them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>

#include "configpage.h"
#include "notepage.h"
#include "prompts.h"
#include "searchpage.h"
#include "state.h"
#include "tabsheet.h"
#include "windowfixture.h"

namespace {

const QString kQuestion = "当前注释项有尚未保存的修改，要放弃这些修改吗？";

class UnsavedEdits : public WindowFixture {
protected:
    // Leaves the window shown with one uncommitted text, the starting point of both tests. The
    // loop in the first test also calls it by hand for each case.
    void SetUp() override {
        WindowFixture::SetUp();
        prepare([this] {
            addNoteSet("/docs/a.txt", {{"备注", "原来的"}});
            otherId = addNoteSet("/docs/other.txt", {{"备注", "别的"}});
        });
        // The copy is taken after prepare() has closed the store and before start() opens it
        // again, so no connection is open on the file while it is copied.
        backup = folder->file("saved.bk");
        std::filesystem::copy_file(folder->path() / "velumark.db", backup);
        start("/docs/a.txt");
        window->show();
        auto* content = window->notePage()->findChild<QPlainTextEdit*>("contentEdit");
        QInputMethodEvent typing;
        typing.setCommitString("还没保存的字");
        QApplication::sendEvent(content, &typing);
        ASSERT_TRUE(window->notePage()->HasUnsavedEdits());
    }
    QString typed() const {
        return window->notePage()->findChild<QPlainTextEdit*>("contentEdit")->toPlainText();
    }
    // 查看注释 on a search result for another path.
    void viewOtherPath() {
        // The searched text is in the other path's note but not in this one's (原来的), so row 0 of
        // the result is the other path. The rows are read only after WaitForSearch() reports the
        // end of the search.
        window->tabSheet()->setCurrentIndex(2);
        CSearchPage* page = window->searchPage();
        page->findChild<QLineEdit*>("contentEdit")->setText("别的");
        page->OnSearch();
        ASSERT_TRUE(page->WaitForSearch());
        auto* table = page->findChild<QTableView*>("resultTable");
        table->setCurrentIndex(table->model()->index(0, 0));
        page->OnViewNote();
    }
    // 恢复 in the settings dialog, with the backup chosen.
    void restore() {
        window->tabSheet()->setCurrentIndex(3);
        platform.prompts().files = {QString::fromStdString(backup)};
        // The click on configButton blocks while the dialog is open, so the work inside it is
        // queued first and runs in the dialog's own event loop. Without the reject() at its end
        // the click would not return.
        QTimer::singleShot(0, [] {
            auto* dialog = qobject_cast<CConfigPage*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialog->findChild<QPushButton*>("restoreButton")->click();
            dialog->reject();
        });
        window->tabSheet()->widget(3)->findChild<QPushButton*>("configButton")->click();
    }

    long long otherId = 0;
    std::string backup;
};

TEST_F(UnsavedEdits, everyWayOfLeavingAsksAndNoKeepsTheEdits) {
    struct Case {
        const char* what;
        std::function<void()> leave;
        // A hidden window for the four ways of closing, the other note's id for 查看注释, and an
        // emptied box plus a recorded dialog for 恢复.
        std::function<bool()> left;  // whether the page was left
    } cases[] = {
        {"Esc", [this] { QTest::keyClick(window.get(), Qt::Key_Escape); },
         [this] { return !window->isVisible(); }},
        {"Ctrl+Q", [this] {
             QApplication::setActiveWindow(window.get());
             QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier); },
         [this] { return !window->isVisible(); }},
        {"退出", [this] { window->findChild<QPushButton*>("exitButton")->click(); },
         [this] { return !window->isVisible(); }},
        {"close box", [this] { window->close(); },
         [this] { return !window->isVisible(); }},
        {"查看注释", [this] { viewOtherPath(); },
         [this] { return g_currentNoteId == otherId; }},
        {"恢复", [this] { restore(); },
         [this] { return !platform.prompts().dialogs.empty() && typed().isEmpty(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case ends with the page left, so the next one needs a new window and store. The
        // lambdas capture `this` and read `window` and `otherId` when called, so they see the new
        // ones.
        TearDown();
        SetUp();
        // `platform` belongs to the fixture object and outlives TearDown(), so the previous case's
        // records have to go before counting.
        platform.prompts().messages.clear();
        platform.prompts().dialogs.clear();
        platform.prompts().answers = {PromptAnswer::No};
        c.leave();
        ASSERT_EQ(platform.prompts().messages.size(), 1u);
        EXPECT_EQ(platform.prompts().messages[0].text, kQuestion);
        EXPECT_EQ(platform.prompts().messages[0].buttons, PromptButtons::YesNoDefaultNo);
        EXPECT_FALSE(c.left());
        EXPECT_EQ(typed(), "还没保存的字");

        // The same action again, now that 否 has kept the edits. The messages are not cleared in
        // between: one question per attempt makes 2.
        platform.prompts().answers = {PromptAnswer::Yes};
        c.leave();
        EXPECT_EQ(platform.prompts().messages.size(), 2u);
        EXPECT_TRUE(c.left());
    }
}

// Enter on the real question answers 否: a key pressed out of habit keeps what was typed, and
// only a deliberate 是 drops it.
TEST_F(UnsavedEdits, enterOnTheRealQuestionKeepsTheEdits) {
    std::unique_ptr<Prompts> scripted = installPrompts(std::make_unique<QtPrompts>());
    QString asked;
    QTimer answer;
    // The click below blocks in the question's event loop, where this timer keeps firing. Ticks
    // before the box is visible do nothing.
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        answer.stop();
        // Read before Enter closes the box. If no question came up, `asked` stays empty and the
        // comparison below fails.
        asked = box->text();
        QTest::keyClick(box, Qt::Key_Return);
    });
    answer.start();
    window->findChild<QPushButton*>("exitButton")->click();
    installPrompts(std::move(scripted));
    EXPECT_EQ(asked, kQuestion);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(typed(), "还没保存的字");
}

}  // namespace
