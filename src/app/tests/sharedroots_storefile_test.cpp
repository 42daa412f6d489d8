// A store file keeps every path as older versions and other tools read it, also a path under a
// folder that config.ini maps as a team's shared root.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "notepage.h"
#include "state.h"
#include "windowfixture.h"

namespace {

class StoreFileWithSharedRoots : public WindowFixture {};

TEST_F(StoreFileWithSharedRoots, aPathUnderAMappedFolderIsKeptAsItIs) {
    const std::filesystem::path share = folder->path() / "share";
    std::filesystem::create_directories(share / "docs");
    std::ofstream(share / ".velumark-root") << "projects\n";
    const std::string path = (share / "docs/a.txt").string();
    std::ofstream(path) << "x";
    folder->writeFile("config.ini", "[shared roots]\nprojects=" + share.string() + "\n");

    CVelumarkDlg& w = start(path);
    EXPECT_EQ(g_currentPath, path);
    CNotePage* page = w.notePage();
    for (const auto& [widget, text] :
         {std::pair<QWidget*, QString>{page->findChild<QComboBox*>("nameCombo")->lineEdit(), "备注"},
          {page->findChild<QPlainTextEdit*>("contentEdit"), "本机的注释"}}) {
        QInputMethodEvent event;
        event.setCommitString(text);
        QApplication::sendEvent(widget, &event);
    }
    QTest::mouseClick(page->findChild<QPushButton*>("saveButton"), Qt::LeftButton);
    EXPECT_TRUE(platform.prompts().messages.empty());
    EXPECT_EQ(rows("SELECT pathname FROM file_info"), std::vector<std::string>{path});
}

}  // namespace
