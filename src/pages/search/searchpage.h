// The search page: finds paths by their notes.
#pragma once

#include <QWidget>

class CSearchPage : public QWidget {
    Q_OBJECT
public:
    explicit CSearchPage(QWidget* parent = nullptr);
    ~CSearchPage() override;

signals:
    // g_currentPath was replaced by a found path; the main window switches to it.
    void openPathRequested();
};
