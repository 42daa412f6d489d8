// The main window: the current path's title, the four pages and the open and exit buttons.
#pragma once

#include <QDialog>
#include <memory>
#include <string>

#include "operations.h"
#include "storepage.h"

namespace Ui {
class CVelumarkDlg;
}
class CTabSheet;
class CNotePage;
class CLogPage;
class CSearchPage;
class CAboutDlg;
class StoreChangeFeed;
class QLockFile;

class CVelumarkDlg : public QDialog {
    Q_OBJECT
public:
    // Runs the whole initialisation for `commandLine` (the current path, UTF-8).
    explicit CVelumarkDlg(const std::string& commandLine, QWidget* parent = nullptr);
    ~CVelumarkDlg() override;

    // Shows g_currentPath: title, item cache, note id, both pages reloaded, note page in front.
    void SwitchToCurrentPath();
    // Loads the current path's notes again from a store that was replaced, staying on the same tab.
    void ReloadFromStore();
    // When another window or script has committed since the last look: the current path's note
    // id is read again and the pages follow the store, the note page keeping what the user typed.
    // Runs when the window becomes active and before every change.
    void FollowStore();
    // The same without looking whether anything changed.
    void RefreshFromStore();
    // How many times the pages followed the store keeping what the user typed (for tests).
    int refreshCount() const { return refreshCount_; }
    // The feed of other processes' changes, which runs while the window is shown.
    StoreChangeFeed* changeFeed() const { return changeFeed_; }

    CTabSheet* tabSheet() const;
    CNotePage* notePage() const { return notePage_; }
    CLogPage* logPage() const { return logPage_; }
    CSearchPage* searchPage() const { return searchPage_; }
    CAboutDlg* aboutPage() const { return aboutPage_; }
    Store* store() const { return store_.get(); }

    // What ending the window does after the question about unsaved edits: the item cache lets
    // go and the store is closed. The scratch folder goes with the window.
    void EndSession();

    // Enter never ends the program; only exit, close and Escape do.
    void accept() override {}
    void reject() override;

protected:
    // A local file or folder dropped anywhere on the window but the picture frame is viewed.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Another process committed a change of note set `noteId`: the pages follow when it is the
    // current path's (or the path had none and may have one now).
    void OnNoteSetChanged(long long noteId);
    // Whether a dialog of the window's is open: the pages stay as they are beneath it, and follow
    // the store when the window is active again.
    bool DialogOpen() const;
    void Initialise(const std::string& commandLine);
    // Ctrl+S, Ctrl+F, F5 and Ctrl+Q (Delete belongs to the note page's item list).
    void AddShortcuts();
    // Takes a drag over `over` (a widget of the window) when it carries one local path and `over`
    // is not the picture frame; a drop then views that path. False: the drag is not the window's.
    bool TakeDrag(QDropEvent* event, QWidget* over);
    // Makes `path` (this machine's form) current, as 查看注释 does, after the unsaved-edits question.
    void ViewDroppedPath(const std::string& path);
    // Gives the store this machine's shared roots from config.ini; what cannot be used is logged
    // and shown in one message.
    void ReadSharedRootSettings(Store& store);
    // The current path on this machine ("" when its shared root is not mapped here).
    std::string LocalCurrentPath() const;
    void UpdateTitle();
    // The size kept in config.ini, and the place when no other window of the program is open.
    void RestoreGeometry();
    void SaveGeometry() const;
    void OnOpen();

    std::unique_ptr<Ui::CVelumarkDlg> ui;
    CNotePage* notePage_;
    CLogPage* logPage_;
    CSearchPage* searchPage_;
    CAboutDlg* aboutPage_;
    // The store the window works on, opened from the configured location; none when it could not
    // be opened.
    std::unique_ptr<Store> store_;
    StoreWatch storeWatch_;
    StoreChangeFeed* changeFeed_;
    int refreshCount_ = 0;
    // Held while the window is open: how other windows know that this one is.
    std::unique_ptr<QLockFile> openLock_;
};
