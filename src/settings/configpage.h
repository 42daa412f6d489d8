// The settings dialog: item-name templates, backup and restore, shell integration, the notes in
// the files' comment attribute.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>

#include "storepage.h"
#include "operations.h"

namespace Ui {
class CConfigPage;
}

class CConfigPage : public QDialog, public StorePage {
    Q_OBJECT
  public:
    // Works on `store`, the window's.
    explicit CConfigPage(Store& store, QWidget* parent = nullptr);
    ~CConfigPage() override;

    // Names equal when they differ at most in the case of ASCII letters.
    static bool SameTemplateName(const QString& a, const QString& b);
    // Asked before a restore replaces what the windows show: false stops it (the user keeps
    // unsaved edits).
    void SetRestoreCheck(std::function<bool()> check) { restoreCheck_ = std::move(check); }
    // How many entries the search for moved files examines between two looks at its progress
    // dialog; it also yields after a short time. Tests take small steps to stop it midway.
    void SetRelinkStepEntries(std::size_t entries) { relinkStepEntries_ = entries; }

  signals:
    // A backup replaced the store: whatever shows notes must load them again.
    void storeRestored();
    // Found moved files were given their notes: whatever shows notes must load them again.
    void pathsRelinked();

  protected:
    // Coming back to the dialog from another window: the templates follow the store.
    void changeEvent(QEvent* event) override;
    // Enter in the template name box adds the name; it does not end the dialog.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void LoadTemplates();
    // Reloads the templates when another window or script changed the store since the last look.
    void FollowStore();
    void OnTemplateSelected();
    void OnAddTemplate();
    void OnDeleteTemplate();
    void OnChooseBackupFolder();
    void OnBackup();
    void OnRestore();
    void OnOptimize();
    void OnRepair();
    void OnFindMovedFiles();
    void OnCommentAttributesToggled(bool on);
    void OnLanguageChosen(int index);
    void ShowStatus(const QString& status);

    std::unique_ptr<Ui::CConfigPage> ui;
    QString settingsFile_;
    QString backupFolder_;
    StoreWatch storeWatch_;
    std::function<bool()> restoreCheck_;
    std::size_t relinkStepEntries_ = SIZE_MAX;
};
