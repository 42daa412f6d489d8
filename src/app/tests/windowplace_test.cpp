// The window's size is kept between starts in config.ini; its place only when no other window of
// the program is open, so the windows the file manager opens side by side do not pile up.
#include <gtest/gtest.h>

#include <QSettings>

#include "configfile.h"
#include "windowfixture.h"

namespace {

class WindowPlace : public WindowFixture {
protected:
    static std::unique_ptr<CVelumarkDlg> another() { return std::make_unique<CVelumarkDlg>("/docs/a.txt"); }
};

TEST_F(WindowPlace, theSizeIsKeptAndThePlaceOnlyForAWindowAlone) {
    const QSize size(760, 640);
    const QPoint place(123, 87);
    start("/docs/a.txt");
    window->resize(size);
    window->move(place);
    window->reject();
    window.reset();
    QSettings settings(SettingsFilePath(), QSettings::IniFormat);
    EXPECT_EQ(settings.value("window/size").toString(), "760x640");

    // Alone: where it was, as large as it was.
    start("/docs/a.txt");
    EXPECT_EQ(window->size(), size);
    EXPECT_EQ(window->pos(), place);

    // Beside it, and beside a window started after the first one has ended: the size only.
    auto second = another();
    EXPECT_EQ(second->size(), size);
    EXPECT_NE(second->pos(), place);
    window->reject();
    window.reset();
    auto third = another();
    EXPECT_EQ(third->size(), size);
    EXPECT_NE(third->pos(), place);
}

}  // namespace
