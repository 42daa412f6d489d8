// The search page: finds paths by their notes and opens a found path on the note page.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>

namespace Ui {
class CSearchPage;
}
class CSearchResults;

class CSearchPage : public QWidget {
    Q_OBJECT
public:
    explicit CSearchPage(QWidget* parent = nullptr);
    ~CSearchPage() override;

    // Fills the picture list, limits the time boxes, sets up the result list, hides 查看注释.
    Q_INVOKABLE void initialisePage();

    // 查询: runs the search from what the controls show.
    void OnSearch();
    // 查询规则: opens the query-rules page in the browser.
    void OnQueryRules();
    // 查看注释 or a double-click: makes the result list's current row the current path.
    void OnViewNote();

    CSearchResults* results() const { return results_; }
    // Asked before 查看注释 leaves the current path: false keeps it (the user kept unsaved edits).
    void SetLeaveCheck(std::function<bool()> check) { leaveCheck_ = std::move(check); }

signals:
    // g_currentPath was replaced by a found path; the main window switches to it.
    void openPathRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void UpdateViewButton();

    std::unique_ptr<Ui::CSearchPage> ui;
    CSearchResults* results_;
    std::function<bool()> leaveCheck_;
};
