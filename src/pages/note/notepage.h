// The note page: the items of the current path, and editing them.
#pragma once

#include <QWidget>

class CNotePage : public QWidget {
    Q_OBJECT
public:
    explicit CNotePage(QWidget* parent = nullptr);
    ~CNotePage() override;

    // Runs once when the tab sheet creates the page: first load, and the posted same-name request
    // when the current path has no note set.
    Q_INVOKABLE void initialisePage();
    // Reloads the page for g_currentPath (the caller attached the item cache to it).
    void ReloadItems();

signals:
    // A save created the current path's note set; the management page reloads.
    void noteSetCreated();
    // Posted once from initialisation when the current path has no note set.
    void sameNameCheckRequested();
};
