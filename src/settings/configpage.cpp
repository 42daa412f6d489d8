#include "configpage.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QKeyEvent>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalBlocker>

#include "backup.h"
#include "db.h"
#include "language.h"
#include "log.h"
#include "paths.h"
#include "prompts.h"
#include "query.h"
#include "relink.h"
#include "relinkdlg.h"
#include "shell.h"
#include "ui_configpage.h"

CConfigPage::CConfigPage(Store& windowStore, QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::CConfigPage>()) {
    SetStore(&windowStore);
    ui->setupUi(this);
    setObjectName("configPage");
    setWindowTitle("Velumark设置");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    // The status line keeps its place while hidden, so the buttons beside it do not move.
    QSizePolicy statusPolicy = ui->statusLabel->sizePolicy();
    statusPolicy.setRetainSizeWhenHidden(true);
    ui->statusLabel->setSizePolicy(statusPolicy);
    ui->statusLabel->hide();

    connect(ui->templateList, &QListWidget::itemSelectionChanged, this, &CConfigPage::OnTemplateSelected);
    connect(ui->addButton, &QPushButton::clicked, this, &CConfigPage::OnAddTemplate);
    connect(ui->deleteButton, &QPushButton::clicked, this, &CConfigPage::OnDeleteTemplate);
    connect(ui->browseButton, &QPushButton::clicked, this, &CConfigPage::OnChooseBackupFolder);
    connect(ui->backupButton, &QPushButton::clicked, this, &CConfigPage::OnBackup);
    connect(ui->restoreButton, &QPushButton::clicked, this, &CConfigPage::OnRestore);
    connect(ui->repairButton, &QPushButton::clicked, this, &CConfigPage::OnRepair);
    connect(ui->relinkButton, &QPushButton::clicked, this, &CConfigPage::OnFindMovedFiles);
    connect(ui->xattrCheck, &QCheckBox::toggled, this, &CConfigPage::OnCommentAttributesToggled);
    connect(ui->okButton, &QPushButton::clicked, this, &CConfigPage::accept);
    connect(ui->cancelButton, &QPushButton::clicked, this, &CConfigPage::reject);
    ui->nameEdit->installEventFilter(this);

    LoadTemplates();
    storeWatch_.ChangedElsewhere(*store());
    settingsFile_ = SettingsFilePath();
    backupFolder_ = ReadBackupFolder(settingsFile_);
    ui->nameEdit->clear();
    ui->backupPathEdit->setText(backupFolder_);
    const QSignalBlocker blockAttributes(ui->xattrCheck);
    ui->xattrCheck->setChecked(ReadCommentAttributeSetting(settingsFile_));
}

CConfigPage::~CConfigPage() = default;

bool CConfigPage::SameTemplateName(const QString& a, const QString& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        QChar x = a[i], y = b[i];
        if (x == y) continue;
        // Only ASCII letters: other scripts' case pairs stay different names.
        if (x.unicode() < 0x80 && y.unicode() < 0x80 && x.isLetter() && y.isLetter() && x.toLower() == y.toLower())
            continue;
        return false;
    }
    return true;
}

void CConfigPage::LoadTemplates() {
    std::vector<std::string> names;
    std::string error;
    if (ReadTemplateNames(*store(), names, error) != kStoreOk) g_log.Write("%s\n", error.c_str());
    const QSignalBlocker blocker(ui->templateList);
    ui->templateList->clear();
    for (const std::string& name : names) ui->templateList->addItem(fromStore(name));
}

void CConfigPage::OnTemplateSelected() {
    const QList<QListWidgetItem*> selected = ui->templateList->selectedItems();
    if (selected.isEmpty()) return;
    ui->nameEdit->setText(selected.front()->text());
}

void CConfigPage::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) FollowStore();
}

void CConfigPage::FollowStore() {
    if (storeWatch_.ChangedElsewhere(*store())) LoadTemplates();
}

void CConfigPage::OnAddTemplate() {
    const QString name = ui->nameEdit->text();
    if (name.isEmpty()) return;
    FollowStore();
    for (int row = 0; row < ui->templateList->count(); ++row)
        if (SameTemplateName(ui->templateList->item(row)->text(), name)) return;

    // The store decides again: another window may have added the name meanwhile.
    const TemplateResult result = AddTemplate(*store(), toStore(name));
    if (result.status == OpStatus::Failed) {
        prompts().Message(this, QStringLiteral("添加失败：%1").arg(StoreText(result.error)), "错误", PromptIcon::Error);
        return;
    }
    if (!result.changed) {
        LoadTemplates();
        return;
    }
    const QSignalBlocker blocker(ui->templateList);
    ui->templateList->addItem(name);
}

void CConfigPage::OnDeleteTemplate() {
    const QList<QListWidgetItem*> selected = ui->templateList->selectedItems();
    if (selected.isEmpty()) return;
    QListWidgetItem* item = selected.front();
    const QString name = item->text();

    const TemplateResult result = DeleteTemplate(*store(), toStore(name));
    if (result.status == OpStatus::Failed) {
        prompts().Message(this, QStringLiteral("删除失败：%1").arg(StoreText(result.error)), "错误", PromptIcon::Error);
        return;
    }
    if (result.status == OpStatus::Gone) {
        prompts().Message(this, QStringLiteral("模板“%1”已在其他窗口中被删除。").arg(name), "提示",
                          PromptIcon::Information);
        LoadTemplates();
        return;
    }
    // The list is left without a selection, so a second 删除 removes nothing more.
    const QSignalBlocker blocker(ui->templateList);
    delete ui->templateList->takeItem(ui->templateList->row(item));
    ui->templateList->clearSelection();
    ui->templateList->setCurrentItem(nullptr);
}

void CConfigPage::OnChooseBackupFolder() {
    const QString folder = prompts().BrowseFolder(this, "请选择保存备份数据的目录", backupFolder_);
    if (folder.isEmpty()) return;
    // An unwritable config.ini still leaves the folder in use until the dialog closes.
    if (!WriteBackupFolder(settingsFile_, folder)) g_log.Write("无法写入%s\n", toStore(settingsFile_).c_str());
    backupFolder_ = folder;
    ui->backupPathEdit->setText(backupFolder_);
}

void CConfigPage::OnCommentAttributesToggled(bool on) {
    // In force at once for this window's store; an unwritable config.ini keeps it until the window closes.
    if (!WriteCommentAttributeSetting(settingsFile_, on)) g_log.Write("无法写入%s\n", toStore(settingsFile_).c_str());
    store()->SetWritesCommentAttributes(on);
}

void CConfigPage::ShowStatus(const QString& status) {
    ui->statusLabel->setText(status);
    ui->statusLabel->show();
    // The copy runs on this thread: paint the line now, not after it.
    ui->statusLabel->repaint();
}

void CConfigPage::OnBackup() {
    ShowStatus("备份中...");
    ui->backupButton->setEnabled(false);

    QString reason;
    bool ok = false;
    QString target;
    if (backupFolder_.isEmpty()) {
        // Without a folder the name alone would land in the root of the file system.
        reason = QStringLiteral("备份目录为空");
    } else {
        target = BackupFilePath(backupFolder_, CurrentTimeText());
        ok = BackupStoreByTime(*store(), target, reason);
    }
    const QString status = ok ? QStringLiteral("备份成功") : QStringLiteral("备份失败");
    if (ok)
        g_log.Write("备份数据%s%s\n", toStore(target).c_str(), toStore(status).c_str());
    else
        g_log.Write("%s，原因：%s\n", toStore(status).c_str(), toStore(reason).c_str());

    ShowStatus(status);
    ui->backupButton->setEnabled(true);
}

bool CConfigPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui->nameEdit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (ui->addButton->isEnabled()) OnAddTemplate();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CConfigPage::OnRestore() {
    // The dialog shows each entry's name only, so the names carry their patterns themselves.
    const QString file = prompts().OpenFile(this, "请选择需要恢复的备份数据",
                                            QStringLiteral("备份文件(*.bk) (*.bk);;所有文件(*.*) (*)"), backupFolder_);
    if (file.isEmpty()) return;
    if (restoreCheck_ && !restoreCheck_()) return;
    // A team store's notes are every member's: the user says so first.
    if (const QString question = TeamRestoreQuestion(*store());
        !question.isEmpty() &&
        prompts().Message(this, question, "恢复团队库", PromptIcon::Warning, PromptButtons::YesNo) != PromptAnswer::Yes)
        return;
    ShowStatus("恢复中...");
    ui->restoreButton->setEnabled(false);

    QString reason;
    const bool ok = RestoreStore(*store(), file, backupFolder_, reason);
    const QString status = ok ? QStringLiteral("恢复成功") : QStringLiteral("恢复失败");
    if (ok)
        g_log.Write("数据%s%s\n", toStore(file).c_str(), toStore(status).c_str());
    else
        g_log.Write("%s，原因：%s\n", toStore(status).c_str(), toStore(reason).c_str());

    ShowStatus(status);
    ui->restoreButton->setEnabled(true);
    if (!ok) {
        // The store is as it was; the user learns why the file was not taken.
        prompts().Message(this, reason, "错误", PromptIcon::Error);
        return;
    }
    // The restored store brings its own templates.
    LoadTemplates();
    emit storeRestored();
}

void CConfigPage::OnRepair() {
    QString failedFile;
    switch (shell().RepairIntegration(failedFile)) {
        case RepairResult::Repaired:
            prompts().Message(this, "恭喜，修复成功", "成功", PromptIcon::Information);
            break;
        case RepairResult::KeyNotCreated:
            prompts().Message(this, "无法创建注册表项，修复失败", "错误", PromptIcon::Error);
            break;
        case RepairResult::ValueNotWritten:
            prompts().Message(this, "注册表写入数据失败。如果是VISTA系统，需要管理员权限", "错误", PromptIcon::Error);
            break;
        case RepairResult::FileNotWritten:
            prompts().Message(
                this,
                QStringLiteral("无法写入文件“%1”，修复失败。请检查该文件所在的文件夹是否允许写入。").arg(failedFile),
                "错误", PromptIcon::Error);
            break;
    }
}

void CConfigPage::OnFindMovedFiles() {
    const QString folder = prompts().BrowseFolder(this, "请选择要在其中查找移动的文件的文件夹", QString());
    if (folder.isEmpty()) return;
    MovedFileSearch search;
    std::string error;
    if (!search.Load(*store(), error)) {
        prompts().Message(this, StoreText(error), "错误", PromptIcon::Error);
        return;
    }
    search.Start(QFile::encodeName(folder).toStdString());

    // The walk runs here in short steps; between two steps the dialog repaints and takes the
    // click on 取消, which stops the search. The search itself writes nothing.
    QProgressDialog progress(QStringLiteral("正在查找移动的文件…"), QStringLiteral("取消"), 0, 0, this);
    progress.setObjectName("relinkProgress");
    progress.setWindowTitle(QStringLiteral("找回移动的文件"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setMinimumDuration(0);
    progress.show();
    while (search.Step(relinkStepEntries_, std::chrono::milliseconds(40))) {
        progress.setLabelText(QStringLiteral("正在查找移动的文件…\n已查看 %1 个文件(夹)").arg(search.entriesSeen()));
        QCoreApplication::processEvents();
        if (progress.wasCanceled()) return;
    }
    progress.close();

    const std::vector<MovedFileMatch> matches = search.Matches();
    if (matches.empty()) {
        QString text = QStringLiteral("没有找到移动的文件。\n查看了 %1 个文件(夹)；记录中有 %2 个路径已不存在。")
                           .arg(search.entriesSeen())
                           .arg(search.missingCount() + search.missingWithoutIdentity());
        if (search.missingWithoutIdentity() > 0)
            text += QStringLiteral("\n其中 %1 个在记录时没有保存文件信息，无法查找。").arg(search.missingWithoutIdentity());
        prompts().Message(this, text, "提示", PromptIcon::Information);
        return;
    }
    const SharedRoots& roots = store()->sharedRoots();
    CRelinkDlg dialog(matches, search.missingWithoutIdentity(), roots, this);
    if (dialog.exec() != QDialog::Accepted) return;
    const std::vector<std::pair<std::string, std::string>> rows = dialog.TickedRows();
    if (rows.empty()) return;

    const RelinkResult result = RelinkPaths(*store(), rows);
    if (result.status == OpStatus::Failed) {
        g_log.Write("%s\n", result.error.c_str());
        prompts().Message(this, StoreText(result.error), "错误", PromptIcon::Error);
        return;
    }
    QString text = QStringLiteral("已更新 %1 个路径。").arg(result.relinked.size());
    if (!result.skipped.empty()) {
        text += QStringLiteral("\n以下没有更新：");
        for (const auto& [row, why] : result.skipped) {
            QString reason;
            switch (why) {
                case RelinkSkip::OldPathGone: reason = "原路径已不在记录中"; break;
                case RelinkSkip::OldPathBack: reason = "原路径又存在了"; break;
                case RelinkSkip::NewPathHasNotes: reason = "找到的路径已有注释"; break;
                case RelinkSkip::NewPathMissing: reason = "找到的路径已不存在"; break;
            }
            text +=
                "\n" + fromStore(roots.Shown(row.first)) + " → " + fromStore(roots.Shown(row.second)) + "：" + reason;
        }
    }
    prompts().Message(this, text, "提示", PromptIcon::Information);
    if (!result.relinked.empty()) emit pathsRelinked();
}
