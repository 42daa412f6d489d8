/*
 * Tests the line list in two ways: by calling its static tab layout functions with the list's font
 * metrics, and by showing the widget and reading pixels, selection or scroll bars. AddLine only
 * queues the scroll to the end, so tests of scrolling run the event loop before they look. The
 * widest line is remembered across removals, and ResetContent is what starts it again from zero.
 */
#include "xlistbox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>

namespace {

// The leftmost dark pixel inside `band`, or -1.
int FirstDarkColumn(const QImage& image, const QRect& band) {
    int best = -1;
    for (int y = band.top(); y <= band.bottom() && y < image.height(); ++y)
        for (int x = band.left(); x <= band.right() && x < image.width(); ++x)
            if (image.pixelColor(x, y).lightness() < 128) {
                // The scan runs from left to right, so the first dark pixel is the leftmost of its
                // row and the rest of the row can be skipped. A later row may still lower the
                // result.
                if (best < 0 || x < best) best = x;
                break;
            }
    return best;
}

// Running the events lays out the lines and delivers the queued scroll before the picture is
// taken. Only the viewport is grabbed, so that pixel positions agree with visualItemRect at a
// device pixel ratio of 1.
QImage Snapshot(CXListBox& list) {
    list.show();
    QApplication::processEvents();
    return list.viewport()->grab().toImage();
}

TEST(CXListBox, lineBreaksBecomeBlanksAndReadBackSo) {
    CXListBox list;
    EXPECT_EQ(list.AddLine("first\r\nsecond"), 0);
    EXPECT_EQ(list.AddLine(""), 1);
    EXPECT_EQ(list.AddLine("a\rb\nc"), 2);
    ASSERT_EQ(list.count(), 3);
    // Two blanks, since "\r" and "\n" are replaced one by one.
    EXPECT_EQ(list.GetLineText(0), "first  second");
    EXPECT_EQ(list.GetLineText(1), "");
    EXPECT_EQ(list.GetLineText(2), "a b c");
    EXPECT_EQ(list.GetLineText(3), "");
    EXPECT_EQ(list.GetLineText(-1), "");
}

TEST(CXListBox, tabsMoveToTheNextMultipleOfEightWidthsOfC) {
    CXListBox list;
    const QFontMetrics fm = list.fontMetrics();
    const int stop = 8 * fm.horizontalAdvance('c');
    // With a zero advance TabStopWidth falls back to 1, and the comparisons below would no longer
    // hold.
    ASSERT_GT(stop, 0);
    ASSERT_EQ(CXListBox::TabStopWidth(fm), stop);
    // The text before the tab is empty, so x is 0 and moves to (0 / stop + 1) * stop, the first
    // stop.
    EXPECT_EQ(CXListBox::TabbedTextWidth(fm, "\tX"), stop + fm.horizontalAdvance('X'));
    EXPECT_EQ(CXListBox::TabbedTextWidth(fm, "\t\tX"), 2 * stop + fm.horizontalAdvance('X'));
    // Text that reaches past the first stop moves on to the second.
    QString longer;
    while (fm.horizontalAdvance(longer) <= stop) longer += 'w';
    // The text ends a little beyond one stop, so x / stop is 1 and the tab goes to 2 * stop.
    EXPECT_EQ(CXListBox::TabbedTextWidth(fm, longer + "\tX"), 2 * stop + fm.horizontalAdvance('X'));
    // Each piece carries its x offset without the text margin, which is added when the line is
    // painted.
    const auto pieces = CXListBox::LayoutTabbedText(fm, "ab\tX");
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0], std::make_pair(QString("ab"), 0));
    EXPECT_EQ(pieces[1], std::make_pair(QString("X"), stop));
}

TEST(CXListBox, drawsTheTextAfterATabAtTheStop) {
    CXListBox list;
    list.resize(400, 120);
    list.AddLine("\tH");
    const QImage image = Snapshot(list);
    const QRect band = list.visualItemRect(list.item(0));
    // The line starts with a tab, so its glyph belongs one stop to the right of the text margin.
    const int textStart = CXListBox::kTextMargin + CXListBox::TabStopWidth(list.fontMetrics());
    const int ink = FirstDarkColumn(image, band);
    // The glyph may sit a pixel or two inside its own advance.
    EXPECT_GE(ink, textStart);
    EXPECT_LE(ink, textStart + 3);
}

TEST(CXListBox, linesTakeThePalettesColoursAlsoWhenItIsDark) {
    QPalette dark;
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::Highlight, QColor(40, 80, 160));
    // The default palette and a dark one run through the same checks, so a colour fixed in the
    // painting code would fail in at least one of them.
    for (const QPalette& palette : {QPalette(), dark}) {
        CXListBox list;
        list.setPalette(palette);
        list.setSelectionMode(QAbstractItemView::ExtendedSelection);
        list.resize(300, 120);
        list.AddLine("one");
        list.AddLine("two");
        list.item(1)->setSelected(true);
        const QImage image = Snapshot(list);
        const QRect first = list.visualItemRect(list.item(0));
        const QRect second = list.visualItemRect(list.item(1));
        // A point right of the short texts shows the line's background.
        EXPECT_EQ(image.pixelColor(first.left() + 200, first.center().y()), palette.color(QPalette::Active, QPalette::Base));
        EXPECT_EQ(image.pixelColor(second.left() + 200, second.center().y()),
                  palette.color(QPalette::Active, QPalette::Highlight));
        // The text is drawn in the palette's text colour: some of its ink is nearer to it than to
        // the background.
        const int text = palette.color(QPalette::Active, QPalette::Text).lightness();
        const int base = palette.color(QPalette::Active, QPalette::Base).lightness();
        bool textInk = false;
        for (int x = first.left(); x < first.left() + 40; ++x)
            for (int y = first.top(); y <= first.bottom(); ++y) {
                const int ink = image.pixelColor(x, y).lightness();
                // Smoothed glyph edges mix text and background, so the exact text colour may not
                // occur. In the dark palette, with text at 230 and base at 30, a pixel counts as
                // text when its lightness is above 130.
                textInk |= std::abs(ink - text) < std::abs(ink - base);
            }
        EXPECT_TRUE(textInk);
    }
}

TEST(CXListBox, appendClearsTheSelectionOnlyInASingleSelectionList) {
    CXListBox single;
    // A list widget starts in single selection mode, the one in which AddLine clears the selection
    // after appending.
    single.AddLine("a");
    single.item(0)->setSelected(true);
    single.AddLine("b");
    EXPECT_TRUE(single.selectedItems().isEmpty());

    CXListBox extended;
    extended.setSelectionMode(QAbstractItemView::ExtendedSelection);
    extended.AddLine("a");
    extended.AddLine("b");
    extended.item(0)->setSelected(true);
    extended.item(1)->setSelected(true);
    extended.AddLine("c");
    ASSERT_EQ(extended.selectedItems().size(), 2);
    EXPECT_TRUE(extended.item(0)->isSelected());
    EXPECT_TRUE(extended.item(1)->isSelected());
}

TEST(CXListBox, theNewLineIsScrolledIntoView) {
    CXListBox list;
    list.resize(200, 100);
    list.show();
    // The 200 calls queue a single scroll, because scrollPending_ stays set until ScrollToLastLine
    // runs in the event loop.
    for (int i = 0; i < 200; ++i) list.AddLine(QString("line %1").arg(i));
    QApplication::processEvents();
    const QRect last = list.visualItemRect(list.item(199));
    EXPECT_TRUE(list.viewport()->rect().contains(last.center())) << last.y();
}

TEST(CXListBox, horizontalRangeKeepsTheWidestLineUntilEmptied) {
    CXListBox list;
    list.resize(150, 120);
    list.show();
    list.AddLine(QString(120, 'w'));
    list.AddLine("short");
    QApplication::processEvents();
    const int wide = list.horizontalScrollBar()->maximum();
    EXPECT_GT(wide, 0);
    // takeItem hands the item to the caller, who must delete it. Removing the widest line leaves
    // the remembered width alone, so the range is still the same after the next append.
    delete list.takeItem(0);
    list.AddLine("tiny");
    QApplication::processEvents();
    EXPECT_EQ(list.horizontalScrollBar()->maximum(), wide);
    // Unlike a plain clear(), this also sets the remembered width to zero, so the next short line
    // fits the view and the range drops to 0.
    list.ResetContent();
    EXPECT_EQ(list.widestLine(), 0);
    list.AddLine("tiny");
    QApplication::processEvents();
    EXPECT_EQ(list.horizontalScrollBar()->maximum(), 0);
}

}  // namespace
