// The search page: finds paths by their notes and opens a found path on the note page.
#pragma once

#include <QWidget>

#include "storepage.h"
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace Ui {
class CSearchPage;
}
class CSearchResults;
class StoreSearch;
class SearchIndexBuilder;

class CSearchPage : public QWidget, public StorePage {
    Q_OBJECT
public:
    explicit CSearchPage(QWidget* parent = nullptr);
    ~CSearchPage() override;

    // Fills the picture list, limits the time boxes, sets up the result list, hides 查看注释.
    Q_INVOKABLE void initialisePage();
    // Another store (or none): a running search is stopped and the next runs on the new one.
    void SetStore(Store* store) override;

    // 查询: starts the search from what the controls show. It runs apart from the window on a
    // connection of its own; rows appear in the list as they are found, and the line beside the
    // heading says that it is searching and, at the end, how many rows were found. A running
    // search is stopped first.
    void OnSearch();
    // Ctrl+F: the keyboard goes to the content field, its text marked for typing over.
    void FocusContentField();
    // Stops a running search (a new search and leaving the page do this); rows found stay.
    void StopSearch();
    bool searching() const { return searching_; }
    // Runs the event loop until the running search has ended; false on timeout (tests).
    bool WaitForSearch(int timeoutMs = 30000);
    // A store file's text index is built in the background; tests wait for it or leave it out.
    SearchIndexBuilder& indexBuilder() { return *builder_; }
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
    void hideEvent(QHideEvent* event) override;

private:
    void UpdateViewButton();
    void FinishSearch(int generation, int outcome, const std::string& error, bool indexWanted);
    void SetStatus(const QString& text);

    std::unique_ptr<Ui::CSearchPage> ui;
    CSearchResults* results_;
    std::function<bool()> leaveCheck_;

    std::unique_ptr<StoreSearch> session_;  // on store(); used by one search thread at a time
    std::unique_ptr<SearchIndexBuilder> builder_;
    std::thread worker_;
    int generation_ = 0;  // batches of a stopped search are dropped
    bool searching_ = false;
};
