#include "logpage.h"

#include <QFile>
#include <QSignalBlocker>

#include "checklistboxex.h"
#include "filework.h"
#include "copymsgbox.h"
#include "copynotedlg.h"
#include "language.h"
#include "log.h"
#include "prompts.h"
#include "query.h"
#include "operations.h"
#include "pathrow.h"
#include "samename.h"
#include "shell.h"
#include "state.h"
#include "store.h"
#include "ui_logpage.h"

CLogPage::CLogPage(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::CLogPage>()) {
    ui->setupUi(this);
    setObjectName("logPage");
    connect(ui->pathList, &CCheckListBoxEx::selectionNotified, this, &CLogPage::OnPathSelectionChanged);
    connect(ui->exportButton, &QPushButton::clicked, this, &CLogPage::OnExportLog);
    connect(ui->clearLogButton, &QPushButton::clicked, this, &CLogPage::OnClearLog);
    connect(ui->removeButton, &QPushButton::clicked, this, &CLogPage::OnRemoveNotes);
    connect(ui->copyButton, &QPushButton::clicked, this, &CLogPage::OnCopyNotes);
}

CLogPage::~CLogPage() = default;

void CLogPage::initialisePage() {
    ui->exportButton->setEnabled(false);
    ui->removeButton->setEnabled(false);
    ui->copyButton->setEnabled(true);
    ReloadPaths();
}

void CLogPage::SetSameNameRules(PathStyle style, std::vector<std::string> mountPoints) {
    sameNameStyle_ = style;
    mountPoints_ = std::move(mountPoints);
}

int CLogPage::SelectedPathRow() const {
    const QList<QListWidgetItem*> selected = ui->pathList->selectedItems();
    return selected.isEmpty() ? -1 : ui->pathList->row(selected.front());
}

void CLogPage::ReportFailure(const std::string& error) {
    g_log.Write("%s\n", error.c_str());
    prompts().Message(this, StoreText(error), tr("错误"), PromptIcon::Error);
}

void CLogPage::ReloadPaths() {
    currentRow_ = -1;
    if (g_currentNoteId <= 0) {
        // No note set: nothing of another note set may stay on screen, and no action may write
        // rows under a note id that is none.
        {
            const QSignalBlocker blocker(ui->pathList);
            ui->pathList->clear();
        }
        ui->logList->ResetContent();
        ui->exportButton->setEnabled(false);
        ui->removeButton->setEnabled(false);
        ui->copyButton->setEnabled(false);
        return;
    }
    QueryRows paths;
    paths.kind = QUERY_NOTE_PATHS;
    paths.noteId = g_currentNoteId;
    QueryNoteRows(*store(), paths);
    {
        const QSignalBlocker blocker(ui->pathList);
        ui->pathList->clear();
    }
    ui->logList->ResetContent();
    ui->copyButton->setEnabled(!paths.values.empty());
    for (const std::string& path : paths.values) {
        // The row shows a decoded form and keeps the bytes, which every action on it uses.
        const int row = ui->pathList->AddString(PathRowText(*store(), path), pathBytes(path));
        if (path != g_currentPath) continue;
        currentRow_ = row;
        {
            const QSignalBlocker blocker(ui->pathList);
            ui->pathList->setCurrentRow(row);
        }
        OnPathSelectionChanged();
        ui->exportButton->setEnabled(true);
    }
}

void CLogPage::OnPathSelectionChanged() {
    ui->removeButton->setEnabled(false);
    for (int i = 0; i < ui->pathList->count(); ++i) {
        if (ui->pathList->IsChecked(i)) {
            ui->clearLogButton->setEnabled(true);
            ui->removeButton->setEnabled(true);
            break;
        }
    }
    // Every listed path shares the current note set, so its log is already shown.
    if (SelectedPathRow() == currentRow_ && ui->logList->count() > 0) return;
    ui->logList->ResetContent();
    QueryRows log;
    log.kind = QUERY_NOTE_LOG;
    log.noteId = g_currentNoteId;
    QueryNoteRows(*store(), log);
    for (const std::string& line : log.values) ui->logList->AddLine(fromStore(line));
}

void CLogPage::OnExportLog() {
    const QString fileName = prompts().SaveFile(this, tr("保存导出的日志"), QString(), QString(), true);
    if (fileName.isEmpty()) return;
    // Written aside and moved into place, so a failed export never leaves half a file.
    std::vector<std::string> lines;
    for (int i = 0; i < ui->logList->count(); ++i) lines.push_back(toStore(ui->logList->GetLineText(i)));
    std::string reason;
    if (!WriteFileAtomically(QFile::encodeName(fileName).toStdString(), ExportedLogBytes(lines), true, reason))
        prompts().Message(this, tr("日志导出失败"), tr("错误"), PromptIcon::Error);
}

void CLogPage::ReportGone(const QString& message) {
    prompts().Message(this, message, tr("提示"), PromptIcon::Information);
    emit storeReloadRequested();
}

void CLogPage::OnClearLog() {
    if (ui->pathList->count() == 0) return;
    if (prompts().Message(this, tr("确定要清除操作日志吗"), tr("提示"), PromptIcon::Question, PromptButtons::YesNo) !=
        PromptAnswer::Yes)
        return;
    emit storeCheckRequested();
    // Only the log of the note set on screen: a listed path may also be recorded earlier in
    // another note set, whose log is not the user's to clear here.
    const OpResult result = ClearLog(*store(), g_currentNoteId);
    if (result.status == OpStatus::Failed) {
        ReportFailure(result.error);
        return;
    }
    if (result.status == OpStatus::Gone) {
        ReportGone(tr("这些注释已在其他窗口中被移除，没有可清除的日志。页面将重新载入。"));
        return;
    }
    ui->logList->ResetContent();
}

void CLogPage::OnRemoveNotes() {
    if (prompts().Message(this, tr("确定要移除选中文件(夹)吗？\n一旦移除，该文件(夹)将不再拥有这些注释"), tr("提示"),
                          PromptIcon::Question, PromptButtons::YesNo) != PromptAnswer::Yes)
        return;
    std::vector<std::string> ticked;
    for (int row = 0; row < ui->pathList->count(); ++row)
        if (ui->pathList->IsChecked(row)) ticked.push_back(pathOfBytes(ui->pathList->GetData(row)));
    if (ticked.empty()) return;
    emit storeCheckRequested();
    // One transaction: every ticked path leaves with its log line, or none does. Whether the note
    // set goes too is decided from the paths left in the store, not from this list.
    const RemoveResult result = RemovePaths(*store(), g_currentNoteId, ticked);
    if (result.status == OpStatus::Failed) {
        ReportFailure(result.error);
        return;
    }
    if (!result.gone.empty()) {
        ReportGone(tr("选中的文件(夹)中，有些已在其他窗口中被移除。页面将重新载入。"));
        return;
    }
    for (const auto& [path, line] : result.removed) {
        ui->logList->AddLine(fromStore(line));
        const QByteArray bytes = pathBytes(path);
        for (int row = 0; row < ui->pathList->count(); ++row) {
            if (ui->pathList->GetData(row) != bytes) continue;
            {
                const QSignalBlocker blocker(ui->pathList);
                delete ui->pathList->takeItem(row);
            }
            if (row == currentRow_)
                currentRow_ = -1;
            else if (row < currentRow_)
                --currentRow_;
            break;
        }
    }
    if (result.noteSetDeleted) ui->logList->ResetContent();
    const QByteArray current = pathBytes(g_currentPath);
    for (int i = 0; i < ui->pathList->count(); ++i)
        if (ui->pathList->GetData(i) == current) return;
    emit notePageReloadRequested();
}

void CLogPage::OnCopyNotes() {
    if (ui->pathList->count() == 0) return;
    CCopyNoteDlg dialog(this, store());
    if (dialog.exec() != QDialog::Accepted || dialog.targets().isEmpty()) return;
    emit storeCheckRequested();
    if (!CopyNotesTo(*store(), dialog.targets(), this, ui->pathList, ui->logList)) emit storeReloadRequested();
}

void CLogPage::CheckSameName() {
    // The prompt is shown at most once per start.
    if (sameNameChecked_) return;
    sameNameChecked_ = true;
    if (g_currentPath.empty()) return;
    // The name is looked for as this machine sees the path: a kept form under a shared root ends
    // in the same names as its local path.
    const std::string local = store()->sharedRoots().ToLocal(g_currentPath);
    if (local.empty()) return;
    const std::string suffix = SameNameSuffix(local, sameNameStyle_, mountPoints_ ? *mountPoints_ : ReadMountPoints());
    // A drive or mount root has no name to look for: "%" alone would match every recorded path.
    if (suffix.empty()) return;
    QueryRows matches;
    std::string error;
    const char separator = sameNameStyle_ == PathStyle::Windows ? '\\' : '/';
    if (FindSameNamePaths(*store(), suffix, separator, matches, &error) != kStoreOk) g_log.Write("%s\n", error.c_str());
    if (matches.values.empty()) return;
    g_currentNoteId = NoteIdOfPath(*store(), matches.values.front());
    CCopyMsgBox prompt(*store(), matches.values, this);
    if (prompt.exec() == QDialog::Rejected) {
        if (prompt.storeChanged()) emit storeReloadRequested();
        return;
    }
    emit notePageReloadRequested();
    ReloadPaths();
}
