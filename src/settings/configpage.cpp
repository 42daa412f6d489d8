/*
 * Runs the settings dialog over the window's store and config.ini. The constructor connects the
 * controls to their handlers and then fills them from both sources. Choices are written as they
 * are made, so the OK and Cancel buttons both merely close the dialog and undo nothing. Template
 * edits go to the store first and to the list after it, and the list is read again when the store
 * was changed elsewhere. Backup and restore block the dialog's thread, optimizing uses a worker
 * thread watched by a timer, and the search for moved files runs in slices between which events
 * are handled.
 */
#include "configpage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>

#include "backup.h"
#include "db.h"
#include "language.h"
#include "log.h"
#include "messages.h"
#include "paths.h"
#include "prompts.h"
#include "query.h"
#include "relink.h"
#include "relinkdlg.h"
#include "shell.h"
#include "sqlitestore.h"
#include "storeoptimize.h"
#include "ui_configpage.h"

namespace {

// A long step's progress dialog: shown at once, modal to the settings, and left open at its end
// so that the step itself closes it.
void ShowProgress(QProgressDialog& progress, const char* name, const QString& title) {
    progress.setObjectName(name);
    progress.setWindowTitle(title);
    progress.setWindowModality(Qt::WindowModal);
    // By default a value equal to the maximum, say 500 of 500, resets and hides the dialog, though
    // the step may still have work to finish. With both switched off it stays until close().
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setMinimumDuration(0);
    progress.show();
}

}  // namespace

CConfigPage::CConfigPage(Store& windowStore, QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::CConfigPage>()) {
    // LoadTemplates and the store watch below go through store(), so it has to be set before them.
    SetStore(&windowStore);
    ui->setupUi(this);
    setObjectName("configPage");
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
    connect(ui->optimizeButton, &QPushButton::clicked, this, &CConfigPage::OnOptimize);
    connect(ui->repairButton, &QPushButton::clicked, this, &CConfigPage::OnRepair);
    connect(ui->relinkButton, &QPushButton::clicked, this, &CConfigPage::OnFindMovedFiles);
    connect(ui->xattrCheck, &QCheckBox::toggled, this, &CConfigPage::OnCommentAttributesToggled);
    // QComboBox sends activated when the user picks an entry, not when code calls setCurrentIndex,
    // so filling the list cannot write the setting.
    connect(ui->languageCombo, &QComboBox::activated, this, &CConfigPage::OnLanguageChosen);
    connect(ui->okButton, &QPushButton::clicked, this, &CConfigPage::accept);
    connect(ui->cancelButton, &QPushButton::clicked, this, &CConfigPage::reject);
    ui->nameEdit->installEventFilter(this);

    LoadTemplates();
    // The answer is dropped on purpose: this first look sets the point from which FollowStore
    // notices changes. It directly follows the load, so the list and the watch start from about
    // the same state.
    storeWatch_.ChangedElsewhere(*store());
    settingsFile_ = SettingsFilePath();
    backupFolder_ = ReadBackupFolder(settingsFile_);
    ui->nameEdit->clear();
    ui->backupPathEdit->setText(backupFolder_);
    // Showing the saved state must not count as a click, or OnCommentAttributesToggled would write
    // config.ini again while the dialog is still being built.
    const QSignalBlocker blockAttributes(ui->xattrCheck);
    ui->xattrCheck->setChecked(ReadCommentAttributeSetting(settingsFile_));

    // The language list keeps each entry's setting: "" follows the desktop.
    QComboBox* languages = ui->languageCombo;
    languages->setItemData(0, QString());
    languages->setItemData(1, kChinese);
    languages->setItemData(2, kEnglish);
    const QString setting = ReadLanguageSetting(settingsFile_).trimmed().toLower();
    const QSignalBlocker blockLanguage(languages);
    // Only the start of the value counts: " en_US" is trimmed and lowered to "en_us" and selects
    // entry 2, "zh_CN" selects entry 1, and an empty or other value such as "fr" selects entry 0.
    // The indexes must match the setItemData calls above.
    languages->setCurrentIndex(setting.startsWith(u"en") ? 2 : setting.startsWith(u"zh") ? 1 : 0);
}

// Defined here because the unique_ptr needs the complete Ui::CConfigPage to delete it, and the
// header merely declares that type.
CConfigPage::~CConfigPage() = default;

bool CConfigPage::SameTemplateName(const QString& a, const QString& b) {
    // The loop indexes both names with one counter, so their lengths must agree first. "Draft" and
    // "dRAFT" then match, while "É" and "é" do not.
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
    // A failed read is logged and not shown to the user; the list is still rebuilt from whatever
    // `names` holds.
    if (ReadTemplateNames(*store(), names, error) != kStoreOk) g_log.Write("%s\n", error.c_str());
    // Rebuilding the list would otherwise send selection changes to OnTemplateSelected. The text
    // in the name box is left alone.
    const QSignalBlocker blocker(ui->templateList);
    ui->templateList->clear();
    for (const std::string& name : names) ui->templateList->addItem(fromStore(name));
}

void CConfigPage::OnTemplateSelected() {
    const QList<QListWidgetItem*> selected = ui->templateList->selectedItems();
    // Losing the selection keeps the text in the name box, so a name being typed is not wiped.
    if (selected.isEmpty()) return;
    ui->nameEdit->setText(selected.front()->text());
}

void CConfigPage::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // ActivationChange arrives both when the window gains and when it loses activation; the second
    // test keeps the gain.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) FollowStore();
}

void CConfigPage::FollowStore() {
    if (storeWatch_.ChangedElsewhere(*store())) LoadTemplates();
}

void CConfigPage::OnAddTemplate() {
    const QString name = ui->nameEdit->text();
    if (name.isEmpty()) return;
    // Brings the list up to date first, so the duplicate test below also sees names that were
    // added in another window.
    FollowStore();
    for (int row = 0; row < ui->templateList->count(); ++row)
        if (SameTemplateName(ui->templateList->item(row)->text(), name)) return;

    // The store decides again: another window may have added the name meanwhile.
    const TemplateResult result = AddTemplate(*store(), toStore(name));
    if (result.status == OpStatus::Failed) {
        prompts().Message(this, tr("添加失败：%1").arg(StoreText(result.error)), tr("错误"), PromptIcon::Error);
        return;
    }
    // The store took the call but added nothing, so the list here is behind: it is read again
    // instead of getting an item that might be there twice.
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

    // The store is changed before the list, so after a failure the item is still shown and can be
    // tried again.
    const TemplateResult result = DeleteTemplate(*store(), toStore(name));
    if (result.status == OpStatus::Failed) {
        prompts().Message(this, tr("删除失败：%1").arg(StoreText(result.error)), tr("错误"), PromptIcon::Error);
        return;
    }
    if (result.status == OpStatus::Gone) {
        prompts().Message(this, tr("模板“%1”已在其他窗口中被删除。").arg(name), tr("提示"),
                          PromptIcon::Information);
        LoadTemplates();
        return;
    }
    // The list is left without a selection, so a second 删除 removes nothing more.
    const QSignalBlocker blocker(ui->templateList);
    // takeItem hands the item over to the caller, so it has to be deleted here. Taking it out can
    // move the current row to a neighbour; the blocker keeps that from replacing the text in the
    // name box.
    delete ui->templateList->takeItem(ui->templateList->row(item));
    ui->templateList->clearSelection();
    ui->templateList->setCurrentItem(nullptr);
}

void CConfigPage::OnChooseBackupFolder() {
    const QString folder = prompts().BrowseFolder(this, tr("请选择保存备份数据的目录"), backupFolder_);
    // An empty answer leaves both the setting and the folder in use as they were.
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

void CConfigPage::OnLanguageChosen(int index) {
    const QString language = ui->languageCombo->itemData(index).toString();
    // If the choice could not be saved, the function ends here: the message below announces a
    // change at the next start, which an unsaved setting would not bring.
    if (!WriteLanguageSetting(settingsFile_, language)) {
        g_log.Write("无法写入%s\n", toStore(settingsFile_).c_str());
        return;
    }
    // The window's texts are made once, as it opens: a new language shows from the next start.
    if (ChooseLanguage(language, DesktopLocaleName()) != InstalledLanguage())
        prompts().Message(this, tr("界面语言将在下次启动 Velumark 时改变。"), tr("提示"), PromptIcon::Information);
}

void CConfigPage::ShowStatus(const QString& status) {
    ui->statusLabel->setText(status);
    ui->statusLabel->show();
    // The copy runs on this thread: paint the line now, not after it.
    ui->statusLabel->repaint();
}

void CConfigPage::OnBackup() {
    ShowStatus(tr("备份中..."));
    ui->backupButton->setEnabled(false);

    QString reason;
    bool ok = false;
    QString target;
    // `ok` stays false on this path, so an empty folder is logged and shown like any other failed
    // backup.
    if (backupFolder_.isEmpty()) {
        // Without a folder the name alone would land in the root of the file system.
        reason = QStringLiteral("备份目录为空");
    } else {
        target = BackupFilePath(backupFolder_, CurrentTimeText());
        ok = BackupStoreByTime(*store(), target, reason);
    }
    // The log keeps its lines in one language, whatever the window shows.
    const char* const logged = ok ? "备份成功" : "备份失败";
    const QString status = ok ? tr("备份成功") : tr("备份失败");
    if (ok)
        g_log.Write("备份数据%s%s\n", toStore(target).c_str(), logged);
    else
        g_log.Write("%s，原因：%s\n", logged, toStore(reason).c_str());

    // The window says just whether the backup worked; the reason for a failure goes to the log
    // alone.
    ShowStatus(status);
    ui->backupButton->setEnabled(true);
}

bool CConfigPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui->nameEdit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (ui->addButton->isEnabled()) OnAddTemplate();
            // The key is swallowed even when the add button is disabled. Passed on, it could reach
            // the dialog and press its default button.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CConfigPage::OnRestore() {
    // The dialog shows each entry's name only, so the names carry their patterns themselves.
    const QString file = prompts().OpenFile(this, tr("请选择需要恢复的备份数据"),
                                            tr("备份文件(*.bk) (*.bk)") + ";;" + tr("所有文件(*.*) (*)"), backupFolder_);
    if (file.isEmpty()) return;
    // Without a check set, the restore goes ahead. The check comes before the status line and the
    // button are touched, so a refusal leaves the dialog unchanged.
    if (restoreCheck_ && !restoreCheck_()) return;
    // A team store's notes are every member's: the user says so first.
    if (const QString question = TeamRestoreQuestion(*store());
        !question.isEmpty() &&
        prompts().Message(this, question, tr("恢复团队库"), PromptIcon::Warning, PromptButtons::YesNo) != PromptAnswer::Yes)
        return;
    // From here on nothing asks the user again. Status and button are set back for both outcomes
    // before the failure branch returns, so the button cannot stay disabled.
    ShowStatus(tr("恢复中..."));
    ui->restoreButton->setEnabled(false);

    QString reason;
    const bool ok = RestoreStore(*store(), file, backupFolder_, reason);
    const char* const logged = ok ? "恢复成功" : "恢复失败";
    const QString status = ok ? tr("恢复成功") : tr("恢复失败");
    if (ok)
        g_log.Write("数据%s%s\n", toStore(file).c_str(), logged);
    else
        g_log.Write("%s，原因：%s\n", logged, toStore(reason).c_str());

    ShowStatus(status);
    ui->restoreButton->setEnabled(true);
    if (!ok) {
        // The store is as it was; the user learns why the file was not taken.
        prompts().Message(this, reason, tr("错误"), PromptIcon::Error);
        return;
    }
    // The restored store brings its own templates.
    LoadTemplates();
    // Sent last and on success alone, when this dialog already shows the restored templates.
    emit storeRestored();
}

void CConfigPage::OnOptimize() {
    // A team store, and a store that has the pages already: said at once, nothing asked.
    if (store()->engine() != StoreEngine::Sqlite) {
        prompts().Message(this, StoreText(OptimizeStore(*store(), {}).message), tr("提示"), PromptIcon::Information);
        return;
    }
    // The cast relies on the engine test above, which has let through nothing but an SQLite store.
    // The path is copied because the worker opens the file by name.
    const std::string file = static_cast<SqliteStore*>(store())->file();
    if (StorePageSize(file) == kStorePageSize) {
        prompts().Message(this, StoreText(OptimizeStoreFile(file, {}).message), tr("提示"), PromptIcon::Information);
        return;
    }
    const QString question =
        tr("优化将把数据文件转换为 %1 KB 的数据页，使内容搜索更快：先备份到“%2”，再重写整个数据文件并重建文本索引，"
           "数据较多时需要几分钟。\n这期间其他窗口的保存须等待，超过 %3 秒即失败。\n要继续吗？")
            .arg(kStorePageSize / 1024)
            .arg(backupFolder_)
            .arg(kStoreBusyTimeoutMs / 1000);
    if (prompts().Message(this, question, tr("提示"), PromptIcon::Question, PromptButtons::YesNo) != PromptAnswer::Yes)
        return;

    OptimizeOptions options;
    options.backupFolder = toStore(backupFolder_);
    options.timeText = CurrentTimeText();
    // The conversion runs on a connection of its own in a thread of its own; this one keeps the
    // progress dialog painted. It can be stopped until the VACUUM starts.
    std::atomic<int> step{static_cast<int>(OptimizeStep::Space)};
    // These atomics are all the two threads share while the conversion runs. The worker writes the
    // progress and `finished`, this thread writes `cancel`, and `result` is not read here until
    // after the join.
    std::atomic<long long> done{0}, total{0};
    std::atomic<bool> cancel{false}, finished{false};
    OptimizeResult result;
    std::thread worker([&] {
        // Called on the worker thread, so it touches no widget. Returning false asks the
        // conversion to stop, which means that a cancel is noticed at the next progress report and
        // not at once.
        result = OptimizeStoreFile(file, options, [&](const OptimizeProgress& p) {
            step = static_cast<int>(p.step);
            total = p.total;
            done = p.done;
            return !cancel;
        });
        // Set after `result` has been assigned; it is the signal that ends the event loop below.
        finished = true;
    });

    // A range of 0 to 0 shows a busy bar without a percentage until the index step supplies a
    // total.
    QProgressDialog progress(tr("正在检查磁盘空间…"), tr("取消"), 0, 0, this);
    ShowProgress(progress, "optimizeProgress", tr("优化数据文件"));
    QEventLoop wait;
    QTimer poll;
    // No step has this value, so the first tick always counts as a change.
    int shown = -1;
    connect(&poll, &QTimer::timeout, &wait, [&] {
        // Canceling does not leave the wait. The loop goes on until the worker reports its end,
        // because the worker uses this function's locals by reference.
        if (progress.wasCanceled()) cancel = true;
        const int now = step;
        // Labels and buttons are changed once per step and not at each tick; the index count
        // further down is refreshed every time.
        if (now != shown) {
            shown = now;
            switch (static_cast<OptimizeStep>(now)) {
                case OptimizeStep::Space:
                    break;
                case OptimizeStep::Backup:
                    progress.setLabelText(tr("正在备份…"));
                    break;
                case OptimizeStep::Vacuum:
                    progress.setLabelText(tr("正在转换数据页…"));
                    // From here on the conversion runs to its end.
                    progress.setCancelButton(nullptr);
                    break;
                case OptimizeStep::Index:
                    // Ticks are 30 ms apart, so a short Vacuum step can pass between two of them
                    // unseen. The cancel button is therefore removed here as well.
                    progress.setCancelButton(nullptr);
                    break;
            }
        }
        if (static_cast<OptimizeStep>(now) == OptimizeStep::Index) {
            // The counts are 64-bit and QProgressDialog takes int: a total of 3,000,000,000 is cut
            // to 2,147,483,647 for the bar, while the label keeps the full number.
            progress.setRange(0, static_cast<int>(std::min<long long>(total, INT32_MAX)));
            progress.setValue(static_cast<int>(std::min<long long>(done, INT32_MAX)));
            progress.setLabelText(tr("正在重建文本索引：%1/%2").arg(done.load()).arg(total.load()));
        }
        if (finished) wait.quit();
    });
    poll.start(30);
    // The event loop keeps the dialog painted and the timer running. A bare join here would freeze
    // the window until the conversion ended.
    wait.exec();
    poll.stop();
    // Must come before `result` is read and before the locals go out of scope; destroying a thread
    // that is still joinable would end the program.
    worker.join();
    progress.close();

    g_log.Write("%s\n", PlainText(result.message).c_str());
    QString text = StoreText(result.message);
    // The backup's path is added after a failure too, so the user can find the copy; it is left
    // out when none was made or the user cancelled.
    if (!result.backup.empty() && result.outcome != OptimizeOutcome::Cancelled)
        text += "\n" + tr("优化前的备份：%1").arg(fromStore(result.backup));
    const bool bad = result.outcome == OptimizeOutcome::Failed || result.outcome == OptimizeOutcome::Refused;
    prompts().Message(this, text, bad ? tr("错误") : tr("提示"), bad ? PromptIcon::Error : PromptIcon::Information);
}

void CConfigPage::OnRepair() {
    QString failedFile;
    // `failedFile` is used for FileNotWritten alone; the other outcomes have fixed texts.
    switch (shell().RepairIntegration(failedFile)) {
        case RepairResult::Repaired:
            prompts().Message(this, tr("恭喜，修复成功"), tr("成功"), PromptIcon::Information);
            break;
        case RepairResult::KeyNotCreated:
            prompts().Message(this, tr("无法创建注册表项，修复失败"), tr("错误"), PromptIcon::Error);
            break;
        case RepairResult::ValueNotWritten:
            prompts().Message(this, tr("注册表写入数据失败。如果是VISTA系统，需要管理员权限"), tr("错误"),
                              PromptIcon::Error);
            break;
        case RepairResult::FileNotWritten:
            prompts().Message(
                this,
                tr("无法写入文件“%1”，修复失败。请检查该文件所在的文件夹是否允许写入。").arg(failedFile),
                tr("错误"), PromptIcon::Error);
            break;
    }
}

void CConfigPage::OnFindMovedFiles() {
    const QString folder = prompts().BrowseFolder(this, tr("请选择要在其中查找移动的文件的文件夹"), QString());
    if (folder.isEmpty()) return;
    MovedFileSearch search;
    std::string error;
    // The steps build on each other: Load takes what the store has recorded, Start sets the
    // folder, Step walks it and Matches gives the result.
    if (!search.Load(*store(), error)) {
        prompts().Message(this, StoreText(error), tr("错误"), PromptIcon::Error);
        return;
    }
    // encodeName gives the path as the bytes the file system uses, not as display text.
    search.Start(QFile::encodeName(folder).toStdString());

    // The walk runs here in short steps; between two steps the dialog repaints and takes the
    // click on 取消, which stops the search. The search itself writes nothing.
    QProgressDialog progress(tr("正在查找移动的文件…"), tr("取消"), 0, 0, this);
    ShowProgress(progress, "relinkProgress", tr("找回移动的文件"));
    // A slice ends after relinkStepEntries_ entries or about 40 ms. The default of SIZE_MAX leaves
    // the time as the limit in practice; a small count makes the slices repeatable.
    while (search.Step(relinkStepEntries_, std::chrono::milliseconds(40))) {
        progress.setLabelText(tr("正在查找移动的文件…\n已查看 %1 个文件(夹)").arg(search.entriesSeen()));
        QCoreApplication::processEvents();
        // Leaving here drops the search with its partial matches, and the store has not been
        // changed.
        if (progress.wasCanceled()) return;
    }
    progress.close();

    const std::vector<MovedFileMatch> matches = search.Matches();
    if (matches.empty()) {
        // The total adds both kinds of missing path: 3 that could be searched for and 2 without
        // saved file information are reported as 5, and the line below then names the 2.
        QString text = tr("没有找到移动的文件。\n查看了 %1 个文件(夹)；记录中有 %2 个路径已不存在。")
                           .arg(search.entriesSeen())
                           .arg(search.missingCount() + search.missingWithoutIdentity());
        if (search.missingWithoutIdentity() > 0)
            text += "\n" + tr("其中 %1 个在记录时没有保存文件信息，无法查找。").arg(search.missingWithoutIdentity());
        prompts().Message(this, text, tr("提示"), PromptIcon::Information);
        return;
    }
    const SharedRoots& roots = store()->sharedRoots();
    CRelinkDlg dialog(matches, search.missingWithoutIdentity(), roots, this);
    if (dialog.exec() != QDialog::Accepted) return;
    // The dialog is closed by now but still exists, so its table can be read. Ticking no row ends
    // the function without a message.
    const std::vector<std::pair<std::string, std::string>> rows = dialog.TickedRows();
    if (rows.empty()) return;

    // Time passed while the dialog was open, so a ticked row may no longer fit. Such rows come
    // back in `skipped` with a reason while the others are still updated.
    const RelinkResult result = RelinkPaths(*store(), rows);
    if (result.status == OpStatus::Failed) {
        g_log.Write("%s\n", result.error.c_str());
        prompts().Message(this, StoreText(result.error), tr("错误"), PromptIcon::Error);
        return;
    }
    QString text = tr("已更新 %1 个路径。").arg(result.relinked.size());
    if (!result.skipped.empty()) {
        text += "\n" + tr("以下没有更新：");
        for (const auto& [row, why] : result.skipped) {
            QString reason;
            switch (why) {
                case RelinkSkip::OldPathGone: reason = tr("原路径已不在记录中"); break;
                case RelinkSkip::OldPathBack: reason = tr("原路径又存在了"); break;
                case RelinkSkip::NewPathHasNotes: reason = tr("找到的路径已有注释"); break;
                case RelinkSkip::NewPathMissing: reason = tr("找到的路径已不存在"); break;
            }
            // One arg call with three texts replaces the markers in a single pass. With chained
            // calls, a path containing "%3" would have that part replaced by the reason.
            text += "\n" + tr("%1 → %2：%3").arg(fromStore(roots.Shown(row.first)), fromStore(roots.Shown(row.second)), reason);
        }
    }
    prompts().Message(this, text, tr("提示"), PromptIcon::Information);
    // Skipped rows alone change nothing, so the windows are not made to load their notes again.
    if (!result.relinked.empty()) emit pathsRelinked();
}
