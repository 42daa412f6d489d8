// The real file-open dialog: it shows each filter by its name alone and opens where it is told.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>

#include "prompts.h"

namespace {

// Only the last bracketed group of a filter is its pattern and hidden: "备份文件(*.bk) (*.bk)" must
// show as "备份文件(*.bk)", keeping the brackets that belong to the name.
TEST(FileDialogs, theOpenDialogShowsTheFilterNamesAndOpensInTheStartFolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        QString filters;
        QStringList shown;
    } cases[] = {
        {"备份文件(*.bk) (*.bk);;所有文件(*.*) (*)", {"备份文件(*.bk)", "所有文件(*.*)"}},
        {"所有文件(*.*) (*)", {"所有文件(*.*)"}},
        {"所有支持的图片格式 (*.bmp *.png);;JPG文件(*.jpeg,*.jpg) (*.jpg *.jpeg)",
         {"所有支持的图片格式", "JPG文件(*.jpeg,*.jpg)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filters.toStdString());
        QStringList shown;
        QString folder;
        // OpenFile blocks in the dialog's own event loop, so the check is queued first and runs
        // inside that loop.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            // The combo is looked up by Qt's internal object name; if it is absent, shown stays
            // empty and the comparison below fails.
            if (auto* types = dialog->findChild<QComboBox*>("fileTypeCombo"))
                for (int i = 0; i < types->count(); ++i) shown << types->itemText(i);
            folder = dialog->directory().absolutePath();
            // Ends the blocking call, which then returns an empty path.
            dialog->reject();
        });
        QtPrompts prompts;
        EXPECT_TRUE(prompts.OpenFile(nullptr, "请选择需要恢复的备份数据", c.filters, dir.path()).isEmpty());
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(folder, dir.path());
    }
}

}  // namespace
