#include <gtest/gtest.h>

#include <QPushButton>
#include <QTimer>

#include "checklistboxex.h"
#include "copymsgbox.h"
#include "logpage.h"
#include "query.h"
#include "state.h"
#include "windowfixture.h"

namespace {

class ManageWindow : public WindowFixture {
  protected:
    // Answers every same-name prompt that opens with `button`, counting them.
    void answerPrompts(const char* button) {
        poll_.setInterval(5);
        QObject::connect(&poll_, &QTimer::timeout, [this, button] {
            auto* prompt = qobject_cast<CCopyMsgBox*>(QApplication::activeModalWidget());
            if (!prompt) return;
            ++prompts_;
            prompt->findChild<QPushButton*>(button)->click();
        });
        poll_.start();
    }
    std::vector<std::string> listedPaths() {
        auto* list = window->logPage()->findChild<CCheckListBoxEx*>("pathList");
        std::vector<std::string> out;
        for (int i = 0; i < list->count(); ++i) out.push_back(list->GetData(i).toStdString());
        return out;
    }

    QTimer poll_;
    int prompts_ = 0;
};

// Paths under "/" alone: the same-name check looks for what follows the first "/".
TEST_F(ManageWindow, theSameNamePromptRunsOnceAtStartAndItsCopyShowsOnTheManagementPage) {
    long long id = 0;
    prepare([&] {
        id = addNoteSet("/mnt/old/velumark-same-name/docs/plan.txt", {{"作者", "ann"}});
        addNoteSet("/mnt/old/velumark-same-name/docs/other.txt");
    });
    answerPrompts("copyButton");
    start("/velumark-same-name/docs/plan.txt");
    EXPECT_EQ(prompts_, 1);
    EXPECT_EQ(g_currentNoteId, id);
    EXPECT_EQ(listedPaths(), (std::vector<std::string>{"/mnt/old/velumark-same-name/docs/plan.txt",
                                                       "/velumark-same-name/docs/plan.txt"}));

    // A later switch to another unrecorded path with a same-named record asks nothing, and the
    // management page no longer shows the old note set.
    g_currentPath = "/velumark-same-name/docs/other.txt";
    window->SwitchToCurrentPath();
    QApplication::processEvents();
    EXPECT_EQ(prompts_, 1);
    EXPECT_EQ(g_currentNoteId, 0);
    EXPECT_TRUE(listedPaths().empty());
    poll_.stop();
}

TEST_F(ManageWindow, aRecordedPathAsksNothing) {
    prepare([&] { addNoteSet("/velumark-same-name/docs/plan.txt"); });
    answerPrompts("abandonButton");
    start("/velumark-same-name/docs/plan.txt");
    EXPECT_EQ(prompts_, 0);
    EXPECT_EQ(listedPaths(), std::vector<std::string>{"/velumark-same-name/docs/plan.txt"});
    poll_.stop();
}

}  // namespace
