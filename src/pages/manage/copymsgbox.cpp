/*
 * Shows the recorded paths that match the current one and lets the user take over the first one's
 * notes. Both copy buttons go through the same takeover, which differs only in whether the listed
 * paths leave the note set. The caller learns the outcome from the dialog result: accepted means
 * g_currentNoteId holds the resulting set, while a rejection needs storeChanged() to tell a
 * changed store from a plain refusal.
 */
#include "copymsgbox.h"

#include "language.h"
#include "log.h"
#include "operations.h"
#include "paths.h"
#include "prompts.h"
#include "shell.h"
#include "state.h"
#include "store.h"
#include "ui_copymsgbox.h"

CCopyMsgBox::CCopyMsgBox(Store& store, std::vector<std::string> matches, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::CCopyMsgBox>()), store_(store), matches_(std::move(matches)) {
    ui->setupUi(this);
    connect(ui->copyButton, &QPushButton::clicked, this, &CCopyMsgBox::OnCopy);
    connect(ui->copyRemoveButton, &QPushButton::clicked, this, &CCopyMsgBox::OnCopyAndRemove);
    connect(ui->abandonButton, &QPushButton::clicked, this, &CCopyMsgBox::reject);
    // The list only informs: every action works on the note set of the first match. It shows the
    // paths as this machine knows them; the actions keep the store's forms.
    for (const std::string& match : matches_) ui->matchList->AddLine(fromStore(store_.sharedRoots().Shown(match)));
}

CCopyMsgBox::~CCopyMsgBox() = default;

void CCopyMsgBox::ReportFailure(const std::string& path, const std::string& error) {
    g_log.Write("路径：%s 原因：%s\n", path.c_str(), error.c_str());
    prompts().Message(this, StoreText(error), tr("错误"), PromptIcon::Error);
}

// `matches_` must not be empty, since front() names the note set to join.
void CCopyMsgBox::Adopt(bool removeMatches) {
    const AdoptResult result = AdoptNotes(store_, g_currentPath, matches_.front(), removeMatches, matches_);
    switch (result.status) {
        case OpStatus::Done:
            g_currentNoteId = result.noteId;
            accept();
            return;
        case OpStatus::Failed:
            ReportFailure(g_currentPath, result.error);
            // The dialog stays open after a failure, so the user can try again or abandon.
            return;
        case OpStatus::Gone:
            storeChanged_ = true;
            prompts().Message(
                this, tr("在其他窗口中，同名记录已被移除，或当前文件(夹)已有了自己的注释，因此没有复制注释。页面将重新载入。"),
                tr("提示"), PromptIcon::Information);
            reject();
            return;
    }
}

void CCopyMsgBox::OnCopy() { Adopt(false); }

void CCopyMsgBox::OnCopyAndRemove() { Adopt(true); }
