// The management page: the paths and the log of the current note set.
#pragma once

#include <QWidget>

class CLogPage : public QWidget {
    Q_OBJECT
public:
    explicit CLogPage(QWidget* parent = nullptr);
    ~CLogPage() override;

    Q_INVOKABLE void initialisePage();

public slots:
    // Refills the path and log lists for g_currentNoteId.
    void ReloadPaths();
    // The same-name check, run once from the note page's posted request.
    void CheckSameName();

signals:
    // The note page must reload (its path left or joined a note set).
    void notePageReloadRequested();
};
