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

class Store;

class CCopyMsgBox : public QDialog {
    Q_OBJECT
  public:
    // `matches` are the recorded paths found, first to last; the caller has set g_currentNoteId
    // to the note set of the first one.
    CCopyMsgBox(Store& store, std::vector<std::string> matches, QWidget* parent = nullptr);
    ~CCopyMsgBox() override;

    // The takeover found its note set or the current path changed meanwhile: nothing was done,
    // the user was told, and the pages must follow the store.
    bool storeChanged() const { return storeChanged_; }

  private:
    // "复制注释": records g_currentPath in the first match's note set with its log line.
    void OnCopy();
    // "复制注释并移除其他记录": the copy and, in the same transaction, each listed path of that
    // note set leaves it.
    void OnCopyAndRemove();
    void Adopt(bool removeMatches);
    void ReportFailure(const std::string& path, const std::string& error);

    std::unique_ptr<Ui::CCopyMsgBox> ui;
    Store& store_;
    std::vector<std::string> matches_;
    bool storeChanged_ = false;
};
