// A file or folder dropped on the window shows its notes, as 查看注释 does; the picture frame
// keeps its own drops.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QTableWidget>
#include <QUrl>
#include <filesystem>
#include <functional>

#include "clirunner.h"
#include "notepage.h"
#include "state.h"
#include "tabsheet.h"
#include "windowfixture.h"

namespace {

// Starts each test on /docs/a.txt with three note sets stored. The file to drop has two items and
// its folder one, so the item count alone tells which of them the window shows.
class Drops : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        dropped = MakeTestFile(folder->path().string(), "报告/草稿.txt");
        droppedFolder = std::filesystem::path(dropped).parent_path().string();
        prepare([this] {
            addNoteSet("/docs/a.txt", {{"备注", "原来的"}});
            addNoteSet(dropped, {{"备注", "草稿"}, {"作者", "王"}});
            addNoteSet(droppedFolder, {{"备注", "报告"}});
        });
        start("/docs/a.txt");
        window->show();
    }
    // Drags `path` over `target` at `at` (its own coordinates) and drops it there when the target
    // takes it; whether it took it.
    static bool drop(QWidget* target, QPoint at, const std::string& path) {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
        mime.setText(QString::fromStdString(path));
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::LinkAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(target, &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent dropEvent(QPointF(at), Qt::CopyAction | Qt::LinkAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(target, &dropEvent);
        return dropEvent.isAccepted();
    }
    // The child's centre in window coordinates, for drops sent to the window itself: the position
    // is then all that tells it which child was hit.
    QPoint centreIn(QWidget* child) { return child->mapTo(window.get(), child->rect().center()); }
    int items() { return window->notePage()->findChild<QTableWidget*>("propertyList")->rowCount(); }

    std::string dropped;
    std::string droppedFolder;
};

TEST_F(Drops, aDroppedFileOrFolderIsViewedWhereverItFalls) {
    // The target and the position are functions, so they are looked up inside the loop, after the
    // tab has changed. The path is a pointer to a fixture member, which outlives the table.
    struct Case {
        const char* where;
        std::function<QWidget*()> target;
        std::function<QPoint()> at;
        const std::string* path;
        int items;
    } cases[] = {
        {"the window's bottom row", [this] { return window.get(); },
         [this] { return centreIn(window->findChild<QLabel*>("noticeLabel")); }, &dropped, 2},
        {"the note page's name field",
         [this] { return window->notePage()->findChild<QComboBox*>("nameCombo")->lineEdit(); },
         [] { return QPoint(5, 5); }, &droppedFolder, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        // Leaves the first tab beforehand, so index 0 afterwards proves that the drop brought the
        // note page forward.
        window->tabSheet()->setCurrentIndex(2);
        EXPECT_TRUE(drop(c.target(), c.at(), *c.path));
        EXPECT_EQ(g_currentPath, *c.path);
        EXPECT_EQ(window->windowTitle(), QString::fromStdString(*c.path) + " - Velumark");
        EXPECT_EQ(window->tabSheet()->currentIndex(), 0);
        EXPECT_EQ(items(), c.items);
        // A field the path fell on keeps its text.
        EXPECT_TRUE(window->notePage()->findChild<QComboBox*>("nameCombo")->currentText().isEmpty());
    }
    // Nothing was typed in either case, so no question about unsaved edits may appear.
    EXPECT_TRUE(platform.prompts().messages.empty());
}

TEST_F(Drops, thePictureFrameKeepsItsOwnDrops) {
    window->notePage()->findChild<QComboBox*>("typeCombo")->setCurrentText("图片");
    auto* typeCombo = window->notePage()->findChild<QComboBox*>("typeCombo");
    // Setting the text from code does not emit activated, which Qt keeps for a user's choice, so
    // the test emits it by hand. The frame must be visible before its centre is used as the drop
    // point.
    typeCombo->activated(typeCombo->currentIndex());
    QWidget* frame = window->notePage()->findChild<QWidget*>("pictureFrame");
    ASSERT_TRUE(frame->isVisible());
    // A folder is no picture: the frame refuses it, and the window does not take it either.
    EXPECT_FALSE(drop(window.get(), centreIn(frame), droppedFolder));
    EXPECT_EQ(g_currentPath, "/docs/a.txt");
}

TEST_F(Drops, unsavedEditsAreDroppedOnlyWhenTheUserAgrees) {
    auto* content = window->notePage()->findChild<QWidget*>("contentEdit");
    // An input method event enters the text through the widget's own input handling, as typing
    // does, rather than by a setter.
    QInputMethodEvent typing;
    typing.setCommitString("还没保存的字");
    QApplication::sendEvent(content, &typing);
    const QPoint at = centreIn(window->findChild<QLabel*>("noticeLabel"));
    // The same drop is made twice with opposite answers. No keeps /docs/a.txt and Yes moves to the
    // dropped file. The message count goes from 1 to 2, which shows that the refusal left the
    // edits unsaved and the second drop asked again.
    platform.prompts().answers = {PromptAnswer::No};
    drop(window.get(), at, dropped);
    ASSERT_EQ(platform.prompts().messages.size(), 1u);
    EXPECT_EQ(g_currentPath, "/docs/a.txt");
    platform.prompts().answers = {PromptAnswer::Yes};
    drop(window.get(), at, dropped);
    EXPECT_EQ(platform.prompts().messages.size(), 2u);
    EXPECT_EQ(g_currentPath, dropped);
}

}  // namespace
