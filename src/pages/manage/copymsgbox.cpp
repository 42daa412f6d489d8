#include "copymsgbox.h"

#include "db.h"
#include "log.h"
#include "paths.h"
#include "prompts.h"
#include "record.h"
#include "recordrows.h"
#include "shell.h"
#include "state.h"
#include "ui_copymsgbox.h"

CCopyMsgBox::CCopyMsgBox(std::vector<std::string> matches, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::CCopyMsgBox>()), matches_(std::move(matches)) {
    ui->setupUi(this);
    connect(ui->copyButton, &QPushButton::clicked, this, &CCopyMsgBox::OnCopy);
    connect(ui->copyRemoveButton, &QPushButton::clicked, this, &CCopyMsgBox::OnCopyAndRemove);
    connect(ui->abandonButton, &QPushButton::clicked, this, &CCopyMsgBox::reject);
    // The list only informs: every action works on the note set of the first match.
    for (const std::string& match : matches_) ui->matchList->AddLine(fromStore(match));
}

CCopyMsgBox::~CCopyMsgBox() = default;

void CCopyMsgBox::ReportFailure(const std::string& path, const std::string& error) {
    g_log.Write("路径：%s 原因：%s\n", path.c_str(), error.c_str());
    prompts().Message(this, fromStore(error), "错误", PromptIcon::Error);
}

bool CCopyMsgBox::RunCopySteps() {
    const long long noteId = g_currentNoteId;
    const std::string timeText = CurrentTimeText();
    std::string error;
    if (ExecSql(g_db, "BEGIN;", &error) != SQLITE_OK) {
        ReportFailure(g_currentPath, error);
        return false;
    }
    bool ok = InsertPathRow(noteId, g_currentPath, timeText, DirCodeOf(g_currentPath), &error) == SQLITE_OK;
    if (ok) {
        const std::string message = MakeRecordMessage(RECORD_ADDED, g_currentPath);
        ok = AddLogRow(noteId, MakeLogLine(message), timeText, &error) == SQLITE_OK;
    }
    if (ok) ok = ExecSql(g_db, "COMMIT;", &error) == SQLITE_OK;
    if (!ok) {
        // Nothing of a failed copy stays, and no later statement runs inside its transaction.
        RollBackTransaction();
        ReportFailure(g_currentPath, error);
    }
    return ok;
}

void CCopyMsgBox::RunRemovalSteps() {
    const long long noteId = g_currentNoteId;
    for (const std::string& path : matches_) {
        // A match from another note set (or one already handled) does not leave this note set, so
        // it gets no removal line in its log.
        if (!PathInNoteSet(noteId, path)) continue;
        // Made while the path's row still holds the dir code its word is read from.
        const std::string message = MakeRecordMessage(RECORD_REMOVED, path);
        std::string error;
        RecordStep step(&error);
        bool ok = step.ok() && AddLogRow(noteId, MakeLogLine(message), CurrentTimeText(), &error) == SQLITE_OK;
        if (ok) ok = DeletePathRow(noteId, path, &error) == SQLITE_OK;
        if (ok) ok = step.Commit(&error) == SQLITE_OK;
        if (!ok) {
            step.RollBack();
            ReportFailure(path, error);
            return;
        }
    }
}

void CCopyMsgBox::OnCopy() {
    if (RunCopySteps()) accept();
}

void CCopyMsgBox::OnCopyAndRemove() {
    // Without the copy the removals would leave the note set without any path.
    if (!RunCopySteps()) return;
    RunRemovalSteps();
    accept();
}
