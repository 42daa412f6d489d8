/*
 * Collects files and folders as paths on this machine, then records them under the current note
 * set. The dialog only fills a list; confirming it copies the lines into targets_, which the
 * caller hands to CopyNotesTo after exec() returns. That function turns them into the store's
 * forms, makes the copy, and extends the caller's lists only by what was reported as recorded.
 */
#include "copynotedlg.h"

#include <utility>
#include <vector>

#include "checklistboxex.h"
#include "language.h"
#include "log.h"
#include "paths.h"
#include "prompts.h"
#include "operations.h"
#include "pathrow.h"
#include "shell.h"
#include "state.h"
#include "store.h"
#include "ui_copynotedlg.h"
#include "xlistbox.h"

CCopyNoteDlg::CCopyNoteDlg(QWidget* parent, const Store* store)
    : QDialog(parent),
      ui(std::make_unique<Ui::CCopyNoteDlg>()),
      currentPath_(store ? store->sharedRoots().ToLocal(g_currentPath) : g_currentPath) {
    ui->setupUi(this);
    connect(ui->addFileButton, &QPushButton::clicked, this, &CCopyNoteDlg::OnAddFile);
    connect(ui->addFolderButton, &QPushButton::clicked, this, &CCopyNoteDlg::OnAddFolder);
    connect(ui->removeButton, &QPushButton::clicked, this, &CCopyNoteDlg::OnRemove);
    connect(ui->okButton, &QPushButton::clicked, this, &CCopyNoteDlg::accept);
    connect(ui->cancelButton, &QPushButton::clicked, this, &CCopyNoteDlg::reject);
}

// Defined where the Ui type is complete, as the unique_ptr needs it to delete the object.
CCopyNoteDlg::~CCopyNoteDlg() = default;

CXListBox* CCopyNoteDlg::targetList() const { return ui->targetList; }

QString CCopyNoteDlg::CurrentPathFolder() const {
    // The folder the current file (or folder) lies in: the targets are usually its neighbours.
    std::string folder = currentPath_;
    // ParentFolder changes its argument in place, so it gets a copy and currentPath_ stays whole.
    ParentFolder(folder);
    return fromStore(folder);
}

void CCopyNoteDlg::OnAddFile() {
    // "(*)" rather than "*.*": on Linux many files have no extension.
    const QString file =
        prompts().OpenFile(this, tr("请选择需要复制当前注释的文件"), tr("所有文件(*.*) (*)"), CurrentPathFolder());
    if (!file.isEmpty()) ui->targetList->AddLine(file);
}

void CCopyNoteDlg::OnAddFolder() {
    const QString folder = prompts().BrowseFolder(this, tr("请选择需要复制当前注释的文件夹"), CurrentPathFolder());
    if (!folder.isEmpty()) ui->targetList->AddLine(folder);
}

void CCopyNoteDlg::OnRemove() {
    const QList<QListWidgetItem*> selected = ui->targetList->selectedItems();
    if (selected.isEmpty()) return;
    // takeItem hands the item over to the caller, so it has to be deleted here.
    delete ui->targetList->takeItem(ui->targetList->row(selected.front()));
}

void CCopyNoteDlg::accept() {
    // Rebuilt on each confirmation, before the base accept() ends exec(), so the caller finds
    // targets() filled.
    targets_.clear();
    for (int i = 0; i < ui->targetList->count(); ++i) targets_ << ui->targetList->GetLineText(i);
    QDialog::accept();
}

bool CopyNotesTo(Store& store, const QStringList& targets, QWidget* parent, CCheckListBoxEx* pathList, CXListBox* logList) {
    std::vector<std::string> paths;
    for (const QString& target : targets) paths.push_back(store.sharedRoots().ToStored(toStore(target)));
    const CopyResult result = CopyNotes(store, g_currentNoteId, paths, CurrentTimeText());
    if (result.status == OpStatus::Failed) {
        prompts().Message(parent, StoreText(result.error), CCopyNoteDlg::tr("复制错误"), PromptIcon::Error);
        // Only a vanished note set returns false, because the caller reloads its pages on that; a
        // failed copy just leaves both lists as they were.
        return true;
    }
    if (result.status == OpStatus::Gone) {
        prompts().Message(parent, CCopyNoteDlg::tr("这些注释已在其他窗口中被移除，没有复制。页面将重新载入。"),
                          CCopyNoteDlg::tr("提示"), PromptIcon::Information);
        return false;
    }
    for (const auto& [path, line] : result.recorded) {
        // The row shows decoded text but carries the path's bytes, by which CLogPage finds it
        // again on removal.
        if (pathList) pathList->AddString(PathRowText(store, path), pathBytes(path));
        if (logList) logList->AddLine(fromStore(line));
    }
    if (!result.skipped.empty()) {
        QString text = CCopyNoteDlg::tr("以下文件(夹)没有复制注释：");
        bool ownNotes = false;
        // The brackets let arg() fill whichever text was chosen. With one target already in the
        // set and one with its own notes, two lines appear and the closing hint follows once.
        for (const auto& [path, why] : result.skipped) {
            ownNotes = ownNotes || why == CopySkip::HasOwnNotes;
            text += "\n" + (why == CopySkip::AlreadyInSet ? CCopyNoteDlg::tr("%1：已在这些注释中")
                                                           : CCopyNoteDlg::tr("%1：已有自己的注释"))
                               .arg(fromStore(store.sharedRoots().Shown(path)));
        }
        if (ownNotes) text += "\n\n" + CCopyNoteDlg::tr("已有自己注释的文件(夹)，要在移除它自己的注释后才能加入。");
        prompts().Message(parent, text, CCopyNoteDlg::tr("提示"), PromptIcon::Information);
    }
    return true;
}
