// The management page on a fresh store with scripted prompts, and ways to drive its modal dialogs.
#pragma once

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "checklistboxex.h"
#include "db.h"
#include "logpage.h"
#include "query.h"
#include "scriptedprompts.h"
#include "state.h"
#include "storefixture.h"
#include "xlistbox.h"

class ManagePage : public StoreFixture {
  protected:
    void TearDown() override {
        page.reset();
        StoreFixture::TearDown();
    }

    // Starts the page as the main window does for `path`.
    CLogPage& start(const std::string& path) {
        g_currentPath = path;
        g_currentNoteId = NoteIdOfPath(TestStore(), path);
        page = std::make_unique<CLogPage>();
        page->SetStore(&TestStore());
        reloads = std::make_unique<QSignalSpy>(page.get(), &CLogPage::notePageReloadRequested);
        page->initialisePage();
        page->resize(520, 440);
        page->show();
        return *page;
    }

    // A left click on the text of a path row, as the user selects it.
    void clickRow(int row) {
        const QRect rect = pathList()->visualItemRect(pathList()->item(row));
        QTest::mouseClick(pathList()->viewport(), Qt::LeftButton, {}, QPoint(rect.right() - 10, rect.center().y()));
    }
    // Ticks the rows, then clicks the current row's text so the page looks at the ticks.
    void tickAndSelect(std::initializer_list<int> ticked, int select) {
        for (int row : ticked) pathList()->SetCheck(row, true);
        clickRow(select);
    }

    CCheckListBoxEx* pathList() const { return page->findChild<CCheckListBoxEx*>("pathList"); }
    CXListBox* logList() const { return page->findChild<CXListBox*>("logList"); }
    QPushButton* button(const char* name) const { return page->findChild<QPushButton*>(name); }

    // The listed paths (the rows' bytes: a row's text also says whether the path still exists).
    std::vector<std::string> pathTexts() const {
        std::vector<std::string> out;
        for (int i = 0; i < pathList()->count(); ++i) out.push_back(pathList()->GetData(i).toStdString());
        return out;
    }
    std::vector<std::string> logTexts() const {
        std::vector<std::string> out;
        for (int i = 0; i < logList()->count(); ++i) out.push_back(logList()->GetLineText(i).toStdString());
        return out;
    }
    int selectedPathRow() const {
        const auto selected = pathList()->selectedItems();
        return selected.isEmpty() ? -1 : pathList()->row(selected.front());
    }
    // The log lines of a note set in the store, oldest first.
    std::vector<std::string> storedLog(long long id) {
        return rows("SELECT log FROM file_log WHERE id=" + std::to_string(id) + " ORDER BY rowid");
    }
    std::vector<std::string> storedPaths(long long id) {
        return rows("SELECT pathname FROM file_info WHERE id=" + std::to_string(id) + " ORDER BY rowid");
    }
    void addLog(long long id, const std::string& line) {
        ASSERT_EQ(RunBound(g_db, "INSERT INTO file_log VALUES (" + std::to_string(id) + ", ?, '2010-03-07 09:05:00')",
                           {line}),
                  SQLITE_OK);
    }
    // Everything the store holds, to show that an action changed nothing.
    std::vector<std::string> storeDump() {
        std::vector<std::string> all;
        for (const char* table : {"file_info", "file_note", "item_info", "file_log"})
            for (const std::string& row : rows(std::string("SELECT * FROM ") + table + " ORDER BY rowid"))
                all.push_back(std::string(table) + ":" + row);
        return all;
    }
    // Makes inserts or deletes of rows whose `column` holds `value` fail with the text "refused".
    void refuse(const std::string& table, const std::string& when, const std::string& column,
                const std::string& value) {
        // Triggers take no parameters; the test values hold no quote.
        ASSERT_EQ(value.find('\''), std::string::npos);
        exec("CREATE TEMP TRIGGER refuse_" + table + "_" + when + " BEFORE " + when + " ON " + table + " WHEN " +
             (when == "DELETE" ? "OLD." : "NEW.") + column + " = '" + value +
             "' BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    // Makes the next "COMMIT;" that follows an insert into file_info fail, leaving the transaction
    // open (a deferred foreign key that no row satisfies).
    void failCommitAfterPathInsert() {
        exec("PRAGMA foreign_keys = ON");
        exec("CREATE TABLE commit_guard (note INTEGER REFERENCES file_note(id) DEFERRABLE INITIALLY DEFERRED)");
        exec(
            "CREATE TEMP TRIGGER guard_paths AFTER INSERT ON file_info BEGIN INSERT INTO commit_guard VALUES (-1); "
            "END");
    }
    // Counts the transactions the store commits.
    void countCommits() {
        commits = 0;
        sqlite3_commit_hook(
            g_db,
            [](void* counter) {
                ++*static_cast<int*>(counter);
                return 0;
            },
            &commits);
    }
    // Runs `act` on the modal dialog of type T once it is open, while `trigger` opens it. Closes a
    // dialog that `act` left open, so a test never hangs. Returns whether the dialog was seen.
    template <typename T>
    bool withModal(const std::function<void()>& trigger, const std::function<void(T*)>& act) {
        bool seen = false;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
            if (!dialog) return;
            poll.stop();
            seen = true;
            act(dialog);
            if (dialog->isVisible()) dialog->reject();
        });
        poll.start();
        trigger();
        poll.stop();
        return seen;
    }

    ScriptedPlatform platform;
    std::unique_ptr<CLogPage> page;
    std::unique_ptr<QSignalSpy> reloads;
    int commits = 0;
};
