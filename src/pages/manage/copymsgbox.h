// The same-name prompt: recorded paths that end like the current path, and the offer to give the
// current path the notes of the first one's note set.
#pragma once

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

namespace Ui {
class CCopyMsgBox;
}

class CCopyMsgBox : public QDialog {
    Q_OBJECT
  public:
    // `matches` are the recorded paths found, first to last; the caller has set g_currentNoteId
    // to the note set of the first one.
    explicit CCopyMsgBox(std::vector<std::string> matches, QWidget* parent = nullptr);
    ~CCopyMsgBox() override;

  private:
    // "复制注释": records g_currentPath in the note set with its log line, in one transaction.
    void OnCopy();
    // "复制注释并移除其他记录": the copy, then each listed path leaves the note set.
    void OnCopyAndRemove();
    bool RunCopySteps();
    void RunRemovalSteps();
    void ReportFailure(const std::string& path, const std::string& error);

    std::unique_ptr<Ui::CCopyMsgBox> ui;
    std::vector<std::string> matches_;
};
