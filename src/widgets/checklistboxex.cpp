/*
 * A list of entries with check boxes whose long texts are reached by scrolling sideways. AddString
 * measures each new entry through the delegate and keeps the largest width in widest_; the
 * delegate then reports at least that width for each entry, which stretches the scroll range.
 * Mouse presses are handled so that selectionNotified also comes when the text of an already
 * selected row is pressed, where Qt sees no change of selection.
 */
#include "checklistboxex.h"

#include <QApplication>
#include <QMouseEvent>
#include <QStyledItemDelegate>

// Reports the widest entry's width for every entry, so the view's scroll range keeps covering it.
class CCheckListBoxExDelegate : public QStyledItemDelegate {
  public:
    explicit CCheckListBoxExDelegate(CCheckListBoxEx* list) : QStyledItemDelegate(list), list_(list) {}

    QSize ownSizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
        return QStyledItemDelegate::sizeHint(option, index);
    }

    // The rectangle lies within option.rect, so the caller must set that first. initStyleOption
    // adds the entry's check state, without which the style has no check box to place.
    QRect checkRect(const QStyleOptionViewItem& option, const QModelIndex& index) const {
        QStyleOptionViewItem viewOption(option);
        initStyleOption(&viewOption, index);
        const QWidget* widget = option.widget;
        const QStyle* style = widget ? widget->style() : QApplication::style();
        return style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &viewOption, widget);
    }

    // With widest_ at 400, an entry that needs 120 reports 400; the height remains its own.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QSize own = ownSizeHint(option, index);
        return QSize(std::max(own.width(), list_->widest_), own.height());
    }

    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        // A path is never shortened with an ellipsis; the list scrolls instead.
        option->textElideMode = Qt::ElideNone;
    }

  private:
    CCheckListBoxEx* list_;
};

CCheckListBoxEx::CCheckListBoxEx(QWidget* parent) : QListWidget(parent) {
    // The view does not own its delegate; the list deletes it as its QObject parent. Other methods
    // cast itemDelegate() to this class, so a delegate of another type must not be set.
    setItemDelegate(new CCheckListBoxExDelegate(this));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setTextElideMode(Qt::ElideNone);
    connect(this, &QListWidget::itemSelectionChanged, this, &CCheckListBoxEx::selectionNotified);
}

void CCheckListBoxEx::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    // Read before the base class handles the press, which may change the selection. A newly
    // selected row is reported through itemSelectionChanged, and emitting here as well would
    // report it twice.
    const bool wasSelected = index.isValid() && selectionModel()->isSelected(index);
    QListWidget::mousePressEvent(event);
    if (!wasSelected || event->button() != Qt::LeftButton) return;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // visualRect and the event position are both in viewport coordinates, so the check box can be
    // compared with the press directly.
    option.rect = visualRect(index);
    const auto* delegate = static_cast<CCheckListBoxExDelegate*>(itemDelegate());
    if (!delegate->checkRect(option, index).contains(event->position().toPoint())) emit selectionNotified();
}

int CCheckListBoxEx::AddString(const QString& text) {
    auto* entry = new QListWidgetItem(text);
    entry->setFlags(entry->flags() | Qt::ItemIsUserCheckable);
    // Setting a state is what makes the check box appear, so it has to happen before the entry is
    // measured.
    entry->setCheckState(Qt::Unchecked);
    addItem(entry);
    // Measured as the view lays the entry out: check box, margins and text in the list's font.
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const auto* delegate = static_cast<CCheckListBoxExDelegate*>(itemDelegate());
    const int width = delegate->ownSizeHint(option, indexFromItem(entry)).width();
    if (width > widest_) widest_ = width;
    return row(entry);
}

int CCheckListBoxEx::AddString(const QString& text, const QByteArray& data) {
    const int index = AddString(text);
    item(index)->setData(kDataRole, data);
    return index;
}

QByteArray CCheckListBoxEx::GetData(int index) const {
    const QListWidgetItem* entry = item(index);
    if (!entry) return {};
    const QVariant data = entry->data(kDataRole);
    // Data that was stored empty is still a valid variant and comes back empty; the text is used
    // just when no data was set.
    return data.isValid() ? data.toByteArray() : entry->text().toUtf8();
}

QString CCheckListBoxEx::GetText(int index) const {
    const QListWidgetItem* entry = item(index);
    return entry ? entry->text() : QString();
}

bool CCheckListBoxEx::IsChecked(int index) const {
    const QListWidgetItem* entry = item(index);
    return entry && entry->checkState() == Qt::Checked;
}

void CCheckListBoxEx::SetCheck(int index, bool checked) {
    if (QListWidgetItem* entry = item(index)) entry->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}
