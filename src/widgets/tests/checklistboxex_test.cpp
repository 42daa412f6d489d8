/*
 * Tests the check box list as a live widget: adding and ticking, the scroll range that does not
 * shrink, and the notifications that clicks cause. Tests that depend on geometry show the list and
 * let events run before they read positions or scroll bars. Two helpers locate a row's check box
 * and click its text, both in viewport coordinates.
 */
#include "checklistboxex.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>

namespace {

TEST(CCheckListBoxEx, entriesAreAddedUntickedAndCanBeTicked) {
    CCheckListBoxEx list;
    EXPECT_EQ(list.AddString("/a"), 0);
    EXPECT_EQ(list.AddString("/b"), 1);
    EXPECT_FALSE(list.IsChecked(0));
    EXPECT_FALSE(list.IsChecked(1));
    EXPECT_TRUE(list.item(0)->flags() & Qt::ItemIsUserCheckable);
    list.SetCheck(1, true);
    EXPECT_TRUE(list.IsChecked(1));
    EXPECT_EQ(list.GetText(1), "/b");
    // Index 5 is past the end: reading gives unticked and an empty text.
    EXPECT_FALSE(list.IsChecked(5));
    EXPECT_EQ(list.GetText(5), "");
}

TEST(CCheckListBoxEx, scrollRangeCoversTheLongestPathEverAdded) {
    CCheckListBoxEx list;
    list.resize(160, 120);
    list.show();
    const QString longPath = "/media/disk/" + QString(60, 'x') + "/plan.txt";
    list.AddString(longPath);
    const int longExtent = list.horizontalExtent();
    // Strictly greater, because the extent also holds the check box and the margins.
    EXPECT_GT(longExtent, list.fontMetrics().horizontalAdvance(longPath));
    list.AddString("/a");
    EXPECT_EQ(list.horizontalExtent(), longExtent);
    // The scroll bar gets its range when the view is laid out, so pending events must run first.
    QApplication::processEvents();
    const int range = list.horizontalScrollBar()->maximum();
    EXPECT_GT(range, 0);
    // Emptying does not narrow it: a later short path can still be scrolled as far.
    list.clear();
    list.AddString("/a");
    QApplication::processEvents();
    EXPECT_EQ(list.horizontalExtent(), longExtent);
    EXPECT_EQ(list.horizontalScrollBar()->maximum(), range);
}

}  // namespace

namespace {

QRect CheckBoxOf(CCheckListBoxEx& list, int row) {
    QStyleOptionViewItem option;
    option.initFrom(&list);
    option.rect = list.visualItemRect(list.item(row));
    // No delegate fills in this option, so the check box has to be announced by hand for the style
    // to place it.
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    return list.style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, &list);
}

void ClickText(CCheckListBoxEx& list, int row) {
    const QRect rect = list.visualItemRect(list.item(row));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(rect.right() - 10, rect.center().y()));
}

TEST(CCheckListBoxEx, notifiesEverySelectionClickButNotATickAlone) {
    CCheckListBoxEx list;
    list.resize(300, 150);
    list.AddString("/a");
    list.AddString("/b");
    list.show();
    QApplication::processEvents();
    QSignalSpy notified(&list, &CCheckListBoxEx::selectionNotified);
    ClickText(list, 0);
    // Exactly one: the change of selection reports the click, and the press handler adds nothing
    // because the row was not selected before.
    EXPECT_EQ(notified.count(), 1);
    // The row already selected: its text notifies again, its check box only ticks.
    ClickText(list, 0);
    EXPECT_EQ(notified.count(), 2);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, CheckBoxOf(list, 0).center());
    EXPECT_TRUE(list.IsChecked(0));
    // The selection did not change and the press fell inside the check box, so neither source of
    // the signal fires.
    EXPECT_EQ(notified.count(), 2);
    ClickText(list, 1);
    EXPECT_EQ(notified.count(), 3);
    EXPECT_EQ(list.currentRow(), 1);
}

}  // namespace
