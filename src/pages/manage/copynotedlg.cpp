#include "copynotedlg.h"

#include <utility>
#include <vector>

#include "checklistboxex.h"
#include "db.h"
#include "log.h"
#include "paths.h"
#include "prompts.h"
#include "record.h"
#include "recordrows.h"
#include "shell.h"
#include "state.h"
#include "ui_copynotedlg.h"
#include "xlistbox.h"

CCopyNoteDlg::CCopyNoteDlg(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::CCopyNoteDlg>()) {
    ui->setupUi(this);
    connect(ui->addFileButton, &QPushButton::clicked, this, &CCopyNoteDlg::OnAddFile);
    connect(ui->addFolderButton, &QPushButton::clicked, this, &CCopyNoteDlg::OnAddFolder);
    connect(ui->removeButton, &QPushButton::clicked, this, &CCopyNoteDlg::OnRemove);
    connect(ui->okButton, &QPushButton::clicked, this, &CCopyNoteDlg::accept);
    connect(ui->cancelButton, &QPushButton::clicked, this, &CCopyNoteDlg::reject);
}

CCopyNoteDlg::~CCopyNoteDlg() = default;

CXListBox* CCopyNoteDlg::targetList() const { return ui->targetList; }

void CCopyNoteDlg::OnAddFile() {
    // "(*)" rather than "*.*": on Linux many files have no extension.
    const QString file = prompts().OpenFile(this, "请选择需要复制当前注释的文件", "所有文件(*.*) (*)");
    if (!file.isEmpty()) ui->targetList->AddLine(file);
}

void CCopyNoteDlg::OnAddFolder() {
    const QString folder = prompts().BrowseFolder(this, "请选择需要复制当前注释的文件夹", QString());
    if (!folder.isEmpty()) ui->targetList->AddLine(folder);
}

void CCopyNoteDlg::OnRemove() {
    const QList<QListWidgetItem*> selected = ui->targetList->selectedItems();
    if (selected.isEmpty()) return;
    delete ui->targetList->takeItem(ui->targetList->row(selected.front()));
}

void CCopyNoteDlg::accept() {
    targets_.clear();
    for (int i = 0; i < ui->targetList->count(); ++i) targets_ << ui->targetList->GetLineText(i);
    QDialog::accept();
}

void CopyNotesTo(const QStringList& targets, QWidget* parent, CCheckListBoxEx* pathList, CXListBox* logList) {
    const long long noteId = g_currentNoteId;
    const std::string timeText = CurrentTimeText();
    std::string error;
    if (ExecSql(g_db, "BEGIN;", &error) != SQLITE_OK) {
        prompts().Message(parent, fromStore(error), "复制错误", PromptIcon::Error);
        return;
    }
    std::vector<std::pair<QString, std::string>> recorded;  // target, its log line
    for (const QString& target : targets) {
        const std::string path = toStore(target);
        error.clear();
        // A target joins with its log line or not at all.
        RecordStep step(&error);
        bool ok = step.ok() && InsertPathRow(noteId, path, timeText, DirCodeOf(path), &error) == SQLITE_OK;
        std::string line;
        if (ok) {
            line = MakeLogLine(MakeRecordMessage(RECORD_ADDED, path));
            ok = AddLogRow(noteId, line, timeText, &error) == SQLITE_OK;
        }
        if (ok) ok = step.Commit(&error) == SQLITE_OK;
        if (!ok) {
            step.RollBack();
            g_log.WriteText("路径：" + path + "   错误：" + error + "\n");
            continue;
        }
        recorded.emplace_back(target, line);
    }
    if (ExecSql(g_db, "COMMIT;", &error) != SQLITE_OK) {
        RollBackTransaction();
        prompts().Message(parent, fromStore(error), "复制错误", PromptIcon::Error);
        return;
    }
    for (const auto& [target, line] : recorded) {
        if (pathList) pathList->AddString(target);
        if (logList) logList->AddLine(fromStore(line));
    }
}
