// The tab control that hosts the main window's pages.
#pragma once

#include <QString>
#include <QTabWidget>
#include <QVector>

class CTabSheet : public QTabWidget {
    Q_OBJECT
public:
    static constexpr int kMaxPages = 16;

    explicit CTabSheet(QWidget* parent = nullptr);

    // Registers a page at the next index; false (and nothing changed) when 16 are registered.
    // The main window owns the pages; the tab sheet only shows them.
    bool AddPage(const QString& title, QWidget* page, int templateId);
    // Creates a tab for every registered page, runs each page's initialisation and shows the first.
    void CreatePages();
    // Qt's layouts place the pages below the tabs; kept for the callers that ask for it.
    void PlacePages();
    // Puts the keyboard focus in the first field of `page`, in its tab order.
    static void FocusFirstField(QWidget* page);

    int pageCount() const { return static_cast<int>(pages_.size()); }
    QWidget* page(int index) const { return pages_.value(index); }
    int templateId(int index) const { return templateIds_.value(index); }

private:
    QVector<QString> titles_;
    QVector<int> templateIds_;
    QVector<QWidget*> pages_;
};
