// The matches of a search for moved files: the user ticks the rows whose notes go to the found path.
#pragma once

#include <QDialog>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "relink.h"

namespace Ui {
class CRelinkDlg;
}

class CRelinkDlg : public QDialog {
    Q_OBJECT
  public:
    // `missingWithoutIdentity`: missing recorded paths the search could not look for.
    CRelinkDlg(const std::vector<MovedFileMatch>& matches, std::size_t missingWithoutIdentity,
               QWidget* parent = nullptr);
    ~CRelinkDlg() override;

    // The old and new path of every ticked row, as bytes.
    std::vector<std::pair<std::string, std::string>> TickedRows() const;

  private:
    std::unique_ptr<Ui::CRelinkDlg> ui;
};
