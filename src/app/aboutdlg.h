// The about page: version, release notes and the maker's addresses.
#pragma once

#include <QWidget>

#include "storepage.h"
#include <functional>
#include <memory>

namespace Ui {
class CAboutDlg;
}

class CAboutDlg : public QWidget, public StorePage {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
    ~CAboutDlg() override;

    Q_INVOKABLE void initialisePage();

    // Release notes from the program folder's updateinfo.txt (GBK), up to a zero byte;
    // a missing file gives the reinstall hint.
    static QString ReleaseNotesText();
    // Passed to the settings dialog: asked before a restore.
    void SetRestoreCheck(std::function<bool()> check) { restoreCheck_ = std::move(check); }

signals:
    // The settings dialog restored a backup over the store.
    void storeReplaced();

private:
    void OpenSettings();
    std::unique_ptr<Ui::CAboutDlg> ui;
    std::function<bool()> restoreCheck_;
};
