// The management page: the paths and the log of the current note set, exporting and clearing the
// log, removing paths from the note set, copying the notes to further paths, and the same-name
// check.
#pragma once

#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "storepage.h"
#include "paths.h"

namespace Ui {
class CLogPage;
}

class CLogPage : public QWidget, public StorePage {
    Q_OBJECT
  public:
    explicit CLogPage(QWidget* parent = nullptr);
    ~CLogPage() override;

    Q_INVOKABLE void initialisePage();

    // The same-name check reads the native path rules and this process's mount points; tests
    // give it others.
    void SetSameNameRules(PathStyle style, std::vector<std::string> mountPoints);

  public slots:
    // Refills the path and log lists for g_currentNoteId.
    void ReloadPaths();
    // The same-name check, run once from the note page's posted request.
    void CheckSameName();

  signals:
    // The note page must reload (its path left or joined a note set).
    void notePageReloadRequested();
    // Before a change: the window reloads the pages if another window or script changed the store.
    void storeCheckRequested();
    // A change found its target gone meanwhile: every page must follow the store.
    void storeReloadRequested();

  private:
    void OnPathSelectionChanged();
    void OnExportLog();
    void OnClearLog();
    void OnRemoveNotes();
    void OnCopyNotes();
    int SelectedPathRow() const;
    void ReportFailure(const std::string& error);
    void ReportGone(const QString& message);

    std::unique_ptr<Ui::CLogPage> ui;
    // The row of the path list that holds the current path; -1 when it is not listed.
    int currentRow_ = -1;
    bool sameNameChecked_ = false;
    PathStyle sameNameStyle_ = kNativePathStyle;
    std::optional<std::vector<std::string>> mountPoints_;
};
