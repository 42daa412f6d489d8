#include "xlistbox.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QStyledItemDelegate>

// Draws each line itself: the default delegate would elide long lines and expand tabs to its own
// stops, while the log needs its columns at multiples of 8 widths of "c".
class CXListBoxDelegate : public QStyledItemDelegate {
  public:
    explicit CXListBoxDelegate(CXListBox* list) : QStyledItemDelegate(list), list_(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const bool selected = option.state & QStyle::State_Selected;
        // The theme's colours: a dark theme gets light text on a dark list.
        const QColor background = option.palette.color(selected ? QPalette::Highlight : QPalette::Base);
        const QColor foreground = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        painter->save();
        painter->fillRect(option.rect, background);
        painter->setFont(option.font);
        painter->setPen(foreground);
        const QFontMetrics metrics(option.font);
        const QString text = index.data(Qt::DisplayRole).toString();
        const int left = option.rect.left() + CXListBox::kTextMargin;
        const int baseline = option.rect.top() + metrics.ascent();
        for (const auto& [piece, x] : CXListBox::LayoutTabbedText(metrics, text))
            painter->drawText(QPoint(left + x, baseline), piece);
        if (option.state & QStyle::State_HasFocus) {
            QStyleOptionFocusRect focus;
            focus.initFrom(list_);
            focus.rect = option.rect;
            focus.backgroundColor = background;
            list_->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, list_);
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return QSize(list_->lineExtent(), QFontMetrics(option.font).height());
    }

  private:
    CXListBox* list_;
};

CXListBox::CXListBox(QWidget* parent) : QListWidget(parent) {
    setItemDelegate(new CXListBoxDelegate(this));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
}

int CXListBox::TabStopWidth(const QFontMetrics& metrics) {
    return std::max(1, 8 * metrics.horizontalAdvance(QLatin1Char('c')));
}

std::vector<std::pair<QString, int>> CXListBox::LayoutTabbedText(const QFontMetrics& metrics, const QString& text) {
    std::vector<std::pair<QString, int>> pieces;
    const int stop = TabStopWidth(metrics);
    int x = 0;
    const QStringList parts = text.split(QLatin1Char('\t'));
    for (int i = 0; i < parts.size(); ++i) {
        if (i > 0) x = (x / stop + 1) * stop;  // a tab always moves on to the next stop
        if (!parts[i].isEmpty()) pieces.emplace_back(parts[i], x);
        x += metrics.horizontalAdvance(parts[i]);
    }
    return pieces;
}

int CXListBox::TabbedTextWidth(const QFontMetrics& metrics, const QString& text) {
    const int stop = TabStopWidth(metrics);
    int x = 0;
    const QStringList parts = text.split(QLatin1Char('\t'));
    for (int i = 0; i < parts.size(); ++i) {
        if (i > 0) x = (x / stop + 1) * stop;
        x += metrics.horizontalAdvance(parts[i]);
    }
    return x;
}

void CXListBox::noteWidth(const QString& text) {
    const int width = kTextMargin + TabbedTextWidth(fontMetrics(), text);
    if (width > widest_) widest_ = width;
}

int CXListBox::AddLine(const QString& text) {
    QString line = text;
    // One appended text is always one line.
    line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    noteWidth(line);
    addItem(line);
    // Scrolling lays out every line; a log of thousands of lines is appended in one go, so the
    // list scrolls once, when control returns to the event loop.
    if (!scrollPending_) {
        scrollPending_ = true;
        QMetaObject::invokeMethod(this, &CXListBox::ScrollToLastLine, Qt::QueuedConnection);
    }
    if (selectionMode() == QAbstractItemView::SingleSelection) clearSelection();
    return count() - 1;
}

void CXListBox::ScrollToLastLine() {
    scrollPending_ = false;
    if (count() > 0) scrollToItem(item(count() - 1), QAbstractItemView::PositionAtTop);
}

QString CXListBox::GetLineText(int index) const {
    const QListWidgetItem* line = item(index);
    return line ? line->text() : QString();
}

void CXListBox::ResetContent() {
    clear();
    widest_ = 0;
    doItemsLayout();
}

void CXListBox::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        // The widths were measured in the old font.
        widest_ = 0;
        for (int i = 0; i < count(); ++i) noteWidth(item(i)->text());
        doItemsLayout();
    }
    QListWidget::changeEvent(event);
}
