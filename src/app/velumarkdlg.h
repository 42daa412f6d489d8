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
    void changeEvent(QEvent* event) override;

private:
    void Initialise(const std::string& commandLine);
    void UpdateTitle();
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
};
