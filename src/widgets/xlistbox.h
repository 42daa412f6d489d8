// The line list of the management page's log, the copy dialog's targets and the same-name prompt:
// the theme's text on the theme's list colour, one line per entry, tabs expanded to fixed stops.
#pragma once

#include <QListWidget>
#include <QString>
#include <utility>
#include <vector>

class QFontMetrics;

class CXListBox : public QListWidget {
    Q_OBJECT
  public:
    explicit CXListBox(QWidget* parent = nullptr);

    // Appends `text` as the last line (line breaks become blanks), scrolls it into view and, in a
    // single-selection list, leaves nothing selected. Returns the new line's index.
    int AddLine(const QString& text);
    // The line's text as it was appended; empty for an index without a line.
    QString GetLineText(int index) const;
    // Deletes every line and lets the horizontal scroll range shrink again.
    void ResetContent();

    // The widest line appended since the list was last emptied, in pixels (left margin included).
    int widestLine() const { return widest_; }

    // Tab stops lie at multiples of 8 widths of "c" from the start of the text.
    static int TabStopWidth(const QFontMetrics& metrics);
    // The pieces of `text` between tabs, each with its x offset from the start of the text.
    static std::vector<std::pair<QString, int>> LayoutTabbedText(const QFontMetrics& metrics, const QString& text);
    // The width of `text` with its tabs expanded.
    static int TabbedTextWidth(const QFontMetrics& metrics, const QString& text);

    static constexpr int kTextMargin = 2;  // the text starts this far right of the line's left edge

  protected:
    void changeEvent(QEvent* event) override;

  private:
    friend class CXListBoxDelegate;
    // The width every line reports, so the scroll range covers the widest line ever appended.
    int lineExtent() const { return widest_ + widest_ / 32; }
    void noteWidth(const QString& text);
    void ScrollToLastLine();

    int widest_ = 0;
    bool scrollPending_ = false;
};
