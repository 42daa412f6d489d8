#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "aboutdlg.h"
#include "db.h"
#include "scriptedprompts.h"
#include "state.h"
#include "storefixture.h"
#include "tabsheet.h"
#include "velumarkdlg.h"

namespace {

class MainWindow : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        CloseStore();  // the window opens the store itself
    }
    ScriptedPlatform platform;
};

TEST_F(MainWindow, titleAndTabsForAPath) {
    CVelumarkDlg dlg("/some/path");
    EXPECT_EQ(dlg.windowTitle(), "/some/path - Velumark");
    CTabSheet* tabs = dlg.tabSheet();
    ASSERT_EQ(tabs->count(), 4);
    EXPECT_EQ(tabs->tabText(0), "注释");
    EXPECT_EQ(tabs->tabText(1), "管理");
    EXPECT_EQ(tabs->tabText(2), "查询");
    EXPECT_EQ(tabs->tabText(3), "关于");
    EXPECT_TRUE(platform.prompts().messages.empty());
}

}  // namespace
