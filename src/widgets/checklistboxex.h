// The path list of the management page: entries with check boxes, and a horizontal scroll range
// that grows with the longest path ever added, so a long path can be scrolled into view.
#pragma once

#include <QByteArray>
#include <QListWidget>
#include <QString>

class CCheckListBoxEx : public QListWidget {
    Q_OBJECT
  public:
    explicit CCheckListBoxEx(QWidget* parent = nullptr);

    // Adds `text` as the last entry, unticked. Returns its index.
    int AddString(const QString& text);
    // As AddString, keeping `data` with the entry (a path's bytes, where the text only shows them).
    int AddString(const QString& text, const QByteArray& data);
    QString GetText(int index) const;
    // The entry's data; its text in UTF-8 when it was added without.
    QByteArray GetData(int index) const;
    bool IsChecked(int index) const;
    void SetCheck(int index, bool checked);

    // The width every entry reports: the widest entry added since construction. Emptying the list
    // does not narrow it.
    int horizontalExtent() const { return widest_; }

    static constexpr int kDataRole = Qt::UserRole + 1;

  signals:
    // The user selected a row, or pressed on the text of the row already selected: a list box
    // tells its parent of every such click. A press on a check box alone is no selection.
    void selectionNotified();

  protected:
    void mousePressEvent(QMouseEvent* event) override;

  private:
    friend class CCheckListBoxExDelegate;
    int widest_ = 0;
};
