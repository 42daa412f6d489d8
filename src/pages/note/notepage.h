// The note page: the items of the current path, and editing them.
#pragma once

#include <QByteArray>
#include <QModelIndex>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "storepage.h"
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Ui {
class CNotePage;
}

class CNotePage : public QWidget, public StorePage {
    Q_OBJECT
public:
    explicit CNotePage(QWidget* parent = nullptr);
    ~CNotePage() override;

    // Runs once when the tab sheet creates the page: first load, and the posted same-name request
    // when the current path has no note set.
    Q_INVOKABLE void initialisePage();
    // Reloads the page for g_currentPath (the caller attached the item cache to it).
    void ReloadItems();
    // Refills the item list and the name list from the store, keeping what the user has typed or
    // imported: used when another window or script changed the store.
    void RefreshItems();
    // Whether the shown item may be left: true when nothing typed or imported is unsaved, or the
    // user agrees to drop it. Asked before a click on another row, a switch to another path, a
    // restore and the end of the program.
    bool ConfirmDropEdits();
    bool HasUnsavedEdits() const;
    // Ctrl+S: what 添加 or 修改 does, when the button offers it.
    void SaveIfAllowed();

signals:
    // A save created the current path's note set; the management page reloads.
    void noteSetCreated();
    // Posted once from initialisation when the current path has no note set.
    void sameNameCheckRequested();
    // Before a change: the window reloads the pages if another window or script changed the store.
    void storeCheckRequested();
    // A change found its target gone meanwhile: every page must follow the store.
    void storeReloadRequested();
    // A save found its item gone meanwhile: the pages follow the store, this page keeping what the
    // user typed (RefreshItems).
    void storeRefreshRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Layout { Text, Picture };

    // Reactions to the user's own actions.
    void OnClickRow(const QModelIndex& index);
    void OnCurrentRowChanged(int row, int previous);
    // Shows the list row's item in the fields.
    void ShowRow(int row);
    bool CanSave() const;
    void OnNameOrTypeChosen();
    void OnNameOrContentEdited();
    void OnSave();
    void OnDelete();
    void OnImport();
    void OnExport();
    void OnFullView();

    void ShowLayout(Layout layout);
    void SetContentText(const QString& text);
    // Inserts a name into the name list where its order puts it; returns its index.
    int InsertName(const QString& name);
    int FindRow(const QString& name) const;

    // The list rows and the name list from the item cache and the templates.
    void FillListAndNames();
    // The status line: whether the current path still exists on disk.
    void ShowPathStatus();
    void ReportDatabaseFailure(const std::string& error);
    void ReportGone(const QString& message);
    void ReportSaveGone(const QString& name);

    // Pictures.
    void DropHeldPicture();
    void TakePicture(QByteArray bytes, const QString& copyName);
    void ImportFile(const QString& path);
    // Takes read picture bytes as the imported picture, stored under `fileName`.
    void TakeImported(QByteArray bytes, const QString& fileName);
    // Ctrl+V with 图片 chosen: the clipboard's picture, as PNG, as if a file was imported.
    void PastePicture();
    bool ShowStoredPicture(const QString& name);
    bool HoldsPictureBytes() const { return heldPicture_ && !heldPicture_->isEmpty(); }

    std::unique_ptr<Ui::CNotePage> ui;
    QStringList templateNames_;
    bool modifyMode_ = false;
    // The item the fields were last filled from or saved as, and its revision then (0: unknown).
    QString shownName_;
    long long shownRevision_ = 0;
    // The user typed, chose or imported something since the fields were last loaded or saved.
    bool edited_ = false;
    // The last change could not write the comment attribute: the status line says so once.
    bool attributeNotice_ = false;
    // Whether the change just made was refused its comment attribute somewhere.
    bool TakeAttributeRefusal();
    // The list is being filled or a row change is being undone: row changes are not the user's.
    bool settingRows_ = false;
    // The row whose item the fields show, or -1.
    int shownRow_ = -1;
    // The bytes of the last imported file or of the last stored picture shown; a held picture may
    // have no bytes (an empty file was imported).
    std::optional<QByteArray> heldPicture_;
    // The file name stored with a picture item and proposed by the export.
    QString sourceName_;
    // A copy of the held picture in Attachments: what 完整查看 opens.
    QString attachmentPath_;
};
