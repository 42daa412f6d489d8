// Copying the notes of the current note set to further files and folders: the dialog that
// collects the targets, and the copy itself.
#pragma once

#include <QDialog>
#include <QStringList>
#include <memory>
#include <string>

namespace Ui {
class CCopyNoteDlg;
}
class CCheckListBoxEx;
class CXListBox;
class Store;

class CCopyNoteDlg : public QDialog {
    Q_OBJECT
  public:
    // `store` (when given) tells where the current path is on this machine: the file and folder
    // dialogs start next to it.
    explicit CCopyNoteDlg(QWidget* parent = nullptr, const Store* store = nullptr);
    ~CCopyNoteDlg() override;

    // Every line of the list, first to last, once the dialog was confirmed; empty otherwise.
    const QStringList& targets() const { return targets_; }
    CXListBox* targetList() const;

    void accept() override;

  private:
    QString CurrentPathFolder() const;
    void OnAddFile();
    void OnAddFolder();
    void OnRemove();

    std::unique_ptr<Ui::CCopyNoteDlg> ui;
    QStringList targets_;
    // The current path on this machine.
    std::string currentPath_;
};

// Records every target (a path on this machine, recorded in the store's kept form) in
// g_currentNoteId's note set with its log line, in one transaction. A target that cannot be
// recorded leaves one diagnostic line and the others go on; each target
// recorded is added to the end of `pathList` and its line to the end of `logList` (either may be
// null) once the transaction is committed.
// False when the note set had gone meanwhile: the user was told and the pages must follow the store.
bool CopyNotesTo(Store& store, const QStringList& targets, QWidget* parent, CCheckListBoxEx* pathList, CXListBox* logList);
