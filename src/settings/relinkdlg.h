// The matches of a search for moved files: the user ticks the rows whose notes go to the found path.
#pragma once

#include <QDialog>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "relink.h"
#include "sharedroots.h"

namespace Ui {
class CRelinkDlg;
}

class CRelinkDlg : public QDialog {
    Q_OBJECT
  public:
    // `missingWithoutIdentity`: missing recorded paths the search could not look for. The paths
    // are shown as this machine has them (`roots`); the rows keep the store's forms.
    CRelinkDlg(const std::vector<MovedFileMatch>& matches, std::size_t missingWithoutIdentity,
               const SharedRoots& roots, QWidget* parent = nullptr);
    ~CRelinkDlg() override;

    // The old and new path of every ticked row, as bytes in the store's forms.
    std::vector<std::pair<std::string, std::string>> TickedRows() const;

  private:
    std::unique_ptr<Ui::CRelinkDlg> ui;
};
