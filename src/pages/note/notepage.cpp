#include "notepage.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QFile>
#include <QSignalBlocker>
#include <QTableWidgetItem>
#include <QTextDocument>
#include <QTimer>

#include "db.h"
#include "filework.h"
#include "log.h"
#include "operations.h"
#include "paths.h"
#include "picturefiles.h"
#include "prompts.h"
#include "query.h"
#include "record.h"
#include "shell.h"
#include "showimage.h"
#include "state.h"
#include "ui_notepage.h"

namespace {

const QString kTextTypeName = QString::fromUtf8(kTextType);
const QString kPictureTypeName = QString::fromUtf8(kPictureType);
// What a picture row shows right after it was saved (rows loaded from the store show the cache's).
const QString kSavedPicturePlaceholder = "点击查看图片";

const QString kImportFilters =
    "所有支持的图片格式 (*.bmp *.jpg *.jpeg *.gif *.png);;"
    "BMP文件(*.bmp);;"
    "JPG文件(*.jpeg,*.jpg) (*.jpg *.jpeg);;"
    "GIF文件(*.gif);;"
    "PNG文件(*.png)";

QString CellText(const QTableWidget* table, int row, int column) {
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QString();
}

// The box's text as typed: no-break spaces and line separators kept, paragraphs ended by "\n".
QString BoxText(const QPlainTextEdit* box) {
    QString text = box->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, '\n');
    return text;
}

void SetCellText(QTableWidget* table, int row, int column, const QString& text) {
    if (QTableWidgetItem* item = table->item(row, column))
        item->setText(text);
    else
        table->setItem(row, column, new QTableWidgetItem(text));
}

}  // namespace

CNotePage::CNotePage(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::CNotePage>()) {
    ui->setupUi(this);
    setObjectName("notePage");

    QTableWidget* list = ui->propertyList;
    for (int column = 0; column < 3; ++column) list->horizontalHeader()->resizeSection(column, 100);
    QHeaderView* rows = list->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(qRound((fontMetrics().height() + 8) * 1.2));

    // Names are taken as typed: no completion slips another item's name into the field.
    ui->nameCombo->setCompleter(nullptr);

    connect(list, &QTableWidget::clicked, this, &CNotePage::OnClickRow);
    // Enter on a row does what a click does, for those who work the list from the keyboard.
    list->installEventFilter(this);
    connect(ui->nameCombo, &QComboBox::activated, this, &CNotePage::OnNameOrTypeChosen);
    connect(ui->typeCombo, &QComboBox::activated, this, &CNotePage::OnNameOrTypeChosen);
    connect(ui->nameCombo->lineEdit(), &QLineEdit::textEdited, this, &CNotePage::OnNameOrContentEdited);
    // The page sets this box's text only with its signals blocked, so this is the user typing.
    connect(ui->contentEdit, &QPlainTextEdit::textChanged, this, &CNotePage::OnNameOrContentEdited);
    connect(ui->saveButton, &QPushButton::clicked, this, &CNotePage::OnSave);
    connect(ui->deleteButton, &QPushButton::clicked, this, &CNotePage::OnDelete);
    connect(ui->importButton, &QPushButton::clicked, this, &CNotePage::OnImport);
    connect(ui->viewButton, &QPushButton::clicked, this, &CNotePage::OnFullView);
    connect(ui->exportButton, &QPushButton::clicked, this, &CNotePage::OnExport);
    connect(ui->pictureFrame, &CShowImage::fileDropped, this, &CNotePage::ImportFile);

    ShowLayout(Layout::Text);
}

CNotePage::~CNotePage() { DropHeldPicture(); }

void CNotePage::initialisePage() {
    {
        const QSignalBlocker block(ui->typeCombo);
        ui->typeCombo->setCurrentIndex(0);
    }
    ReloadItems();
    ShowLayout(Layout::Text);
    // Queued: the same-name check runs from the event loop once the whole window is up.
    if (g_currentNoteId == 0) QTimer::singleShot(0, this, &CNotePage::sameNameCheckRequested);
}

void CNotePage::ReloadItems() {
    ui->saveButton->setEnabled(false);
    ui->deleteButton->setEnabled(false);

    DropHeldPicture();
    ShowLayout(Layout::Text);
    SetContentText(QString());
    FillListAndNames();
    const QSignalBlocker block(ui->nameCombo);
    ui->nameCombo->setCurrentIndex(-1);
    ui->nameCombo->clearEditText();
}

void CNotePage::RefreshItems() {
    const QString typed = ui->nameCombo->currentText();
    FillListAndNames();
    {
        const QSignalBlocker block(ui->nameCombo);
        const int index = ui->nameCombo->findText(typed, Qt::MatchExactly | Qt::MatchCaseSensitive);
        ui->nameCombo->setCurrentIndex(index);
        ui->nameCombo->setEditText(typed);
    }
    // Whether a save adds or changes follows the store's items now.
    modifyMode_ = !typed.isEmpty() && FindRow(typed) >= 0;
    ui->saveButton->setText(modifyMode_ ? "修改(&M)" : "添加(&A)");
    if (FindRow(typed) < 0) ui->deleteButton->setEnabled(false);
}

void CNotePage::FillListAndNames() {
    g_itemCache.LoadItems();
    QueryRows templates;
    g_itemCache.LoadTemplateNames(templates);

    templateNames_.clear();
    {
        const QSignalBlocker block(ui->nameCombo);
        ui->nameCombo->clear();
        ui->nameCombo->clearEditText();
        for (const std::string& name : templates.values) {
            templateNames_ << fromStore(name);
            InsertName(fromStore(name));
        }
    }

    QTableWidget* list = ui->propertyList;
    list->clearContents();
    list->setRowCount(0);
    for (int row = 0; row < g_itemCache.RowCount(); ++row) {
        list->insertRow(row);
        for (int column = 0; column < 3; ++column)
            SetCellText(list, row, column, fromStore(g_itemCache.Cell(row, column)));
    }
}

bool CNotePage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui->propertyList && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            OnClickRow();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CNotePage::ShowLayout(Layout layout) {
    const bool picture = layout == Layout::Picture;
    ui->contentEdit->setVisible(!picture);
    for (QWidget* w : {static_cast<QWidget*>(ui->importButton), static_cast<QWidget*>(ui->viewButton),
                       static_cast<QWidget*>(ui->pictureFrame), static_cast<QWidget*>(ui->exportButton)})
        w->setVisible(picture);
    const QSignalBlocker block(ui->typeCombo);
    ui->typeCombo->setCurrentIndex(ui->typeCombo->findText(picture ? kPictureTypeName : kTextTypeName));
}

void CNotePage::SetContentText(const QString& text) {
    const QSignalBlocker block(ui->contentEdit);
    ui->contentEdit->setPlainText(text);
}

int CNotePage::InsertName(const QString& name) {
    QComboBox* names = ui->nameCombo;
    int index = 0;
    while (index < names->count() && QString::localeAwareCompare(names->itemText(index), name) <= 0) ++index;
    const QSignalBlocker block(names);
    names->insertItem(index, name);
    return index;
}

int CNotePage::FindRow(const QString& name) const {
    const QTableWidget* list = ui->propertyList;
    for (int row = 0; row < list->rowCount(); ++row)
        if (CellText(list, row, 0) == name) return row;
    return -1;
}

void CNotePage::OnClickRow() {
    QTableWidget* list = ui->propertyList;
    const int row = list->currentRow();
    if (row < 0 || row >= list->rowCount()) return;

    const QString name = CellText(list, row, 0);
    const QString type = CellText(list, row, 2);
    const QString content = CellText(list, row, 1);
    const bool picture = type == kPictureTypeName;
    ShowLayout(picture ? Layout::Picture : Layout::Text);
    DropHeldPicture();
    if (picture && !ShowStoredPicture(name)) return;

    if (const int typeIndex = ui->typeCombo->findText(type, Qt::MatchExactly | Qt::MatchCaseSensitive);
        typeIndex >= 0) {
        const QSignalBlocker block(ui->typeCombo);
        ui->typeCombo->setCurrentIndex(typeIndex);
    }
    {
        int nameIndex = ui->nameCombo->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (nameIndex < 0) nameIndex = InsertName(name);
        const QSignalBlocker block(ui->nameCombo);
        ui->nameCombo->setCurrentIndex(nameIndex);
        ui->nameCombo->setEditText(name);
    }
    SetContentText(content);
    ui->deleteButton->setEnabled(true);
    ui->saveButton->setEnabled(false);
}

void CNotePage::OnNameOrTypeChosen() {
    modifyMode_ = false;
    const QString content = BoxText(ui->contentEdit);
    // After a choice the field shows the chosen entry, so the field's text is the name either way.
    const QString name = ui->nameCombo->currentText();
    const QString type = ui->typeCombo->currentText();
    ShowLayout(type == kPictureTypeName ? Layout::Picture : Layout::Text);
    modifyMode_ = FindRow(name) >= 0;
    ui->saveButton->setText(modifyMode_ ? "修改(&M)" : "添加(&A)");
    ui->deleteButton->setEnabled(false);
    if (!content.isEmpty()) ui->saveButton->setEnabled(true);
}

void CNotePage::OnNameOrContentEdited() {
    const QString content = BoxText(ui->contentEdit);
    const QString name = ui->nameCombo->currentText();
    const QString type = ui->typeCombo->currentText();
    const bool canSave = !name.isEmpty() && ((!content.isEmpty() && type == kTextTypeName) ||
                                             (heldPicture_.has_value() && type == kPictureTypeName));
    ui->saveButton->setEnabled(canSave);
    OnNameOrTypeChosen();
}

void CNotePage::ReportDatabaseFailure(const std::string& error) {
    g_log.Write("%s\n", error.c_str());
    prompts().Message(this, fromStore(error), "错误", PromptIcon::Error);
}

void CNotePage::ReportGone(const QString& message) {
    prompts().Message(this, message, "提示", PromptIcon::Information);
    emit storeReloadRequested();
}

void CNotePage::OnSave() {
    if (g_currentPath.empty()) {
        prompts().Message(this, "没有可以注释的文件(夹)对象", "提示", PromptIcon::Information);
        return;
    }
    QString content = BoxText(ui->contentEdit);
    const QString name = ui->nameCombo->currentText();
    const QString type = ui->typeCombo->currentText();
    const bool picture = type == kPictureTypeName;
    // Decided by what the user saw: a change of an item that has gone meanwhile is not turned
    // into an add.
    const bool modify = modifyMode_;
    // What the user typed is read first: following the store refills the lists, not the fields.
    emit storeCheckRequested();

    ItemContent item;
    item.name = toStore(name);
    item.type = toStore(type);
    item.picture = picture;
    if (picture) {
        if (HoldsPictureBytes()) {
            item.blob = heldPicture_->constData();
            item.blobSize = static_cast<int>(heldPicture_->size());
        }
        item.src = toStore(sourceName_);
    } else {
        item.text = toStore(content);
    }
    const std::string timeText = CurrentTimeText();
    const SaveItemResult result = modify ? ChangeItem(g_currentPath, g_currentNoteId, item, timeText)
                                              : AddItem(g_currentPath, item, timeText);
    if (result.status == OpStatus::Failed) {
        if (result.error == kNoNewNoteIdText) {
            prompts().Message(this, kNoNewNoteIdText, "提示", PromptIcon::Error);
        } else if (picture) {
            g_log.Write("%s\n", result.error.c_str());
            prompts().Message(this, "导入文件错误: step", "错误", PromptIcon::Error);
        } else {
            ReportDatabaseFailure(result.error);
        }
        return;
    }
    if (result.status == OpStatus::Gone) {
        ReportGone(QString("注释项“%1”已在其他窗口中被删除或移走，没有保存。页面将重新载入。").arg(name));
        return;
    }
    g_currentNoteId = result.noteId;
    if (result.createdNoteSet) emit noteSetCreated();

    QTableWidget* list = ui->propertyList;
    int row = FindRow(name);
    if (row < 0) {
        row = list->rowCount();
        list->insertRow(row);
        SetCellText(list, row, 0, name);
    }
    SetCellText(list, row, 2, type);
    if (picture) content = kSavedPicturePlaceholder;
    SetCellText(list, row, 1, content);
    ui->saveButton->setEnabled(false);
}

void CNotePage::OnDelete() {
    const QString name = ui->nameCombo->currentText();
    emit storeCheckRequested();
    const OpResult result = DeleteItem(g_currentPath, g_currentNoteId, toStore(name));
    if (result.status == OpStatus::Failed) {
        ReportDatabaseFailure(result.error);
        return;
    }
    if (result.status == OpStatus::Gone) {
        ReportGone(QString("注释项“%1”已在其他窗口中被删除。页面将重新载入。").arg(name));
        return;
    }

    // The row of the deleted name leaves the list: the marked row when it is that item (it is after
    // a plain click), else the first row of that name.
    QTableWidget* list = ui->propertyList;
    int row = list->currentRow();
    if (row < 0 || CellText(list, row, 0) != name) row = FindRow(name);
    if (row >= 0) list->removeRow(row);
    // Template names stay on offer; a name that only a row brought in goes with the row.
    if (!templateNames_.contains(name)) {
        const int index = ui->nameCombo->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0) {
            const QSignalBlocker block(ui->nameCombo);
            ui->nameCombo->removeItem(index);
        }
    }

    {
        const QSignalBlocker block(ui->nameCombo);
        ui->nameCombo->setCurrentIndex(-1);
        ui->nameCombo->clearEditText();
    }
    ShowLayout(Layout::Text);
    SetContentText(QString());
    ui->deleteButton->setEnabled(false);
}

void CNotePage::DropHeldPicture() {
    if (heldPicture_) {
        heldPicture_.reset();
        ui->pictureFrame->Release();
    }
    // 完整查看 opens only the picture the frame holds.
    attachmentPath_.clear();
}

void CNotePage::TakePicture(QByteArray bytes, const QString& copyName) {
    DropHeldPicture();
    heldPicture_ = std::move(bytes);
    if (HoldsPictureBytes())
        attachmentPath_ = WriteAttachmentCopy(fromStore(ScratchFolder()), copyName, *heldPicture_);
}

void CNotePage::ImportFile(const QString& path) {
    QByteArray bytes;
    switch (ReadPictureFile(path, bytes)) {
        case PictureRead::CannotOpen:
            prompts().Message(this, "打开指定的文件失败", "错误", PromptIcon::Error);
            return;
        case PictureRead::TooLarge:
            prompts().Message(this, "提供的图片大小不能超过 1 MB", "提示", PromptIcon::Information);
            return;
        case PictureRead::Ok:
            break;
    }
    // The source name is taken here rather than at the save, so that a stored picture shown after
    // an import keeps its own name when it is saved again.
    sourceName_ = QFileInfo(path).fileName();
    TakePicture(std::move(bytes), sourceName_);
    ui->pictureFrame->Load(*heldPicture_);
    OnNameOrContentEdited();
}

void CNotePage::OnImport() {
    const QString path = prompts().OpenFile(this, "请选择大小不超过1MB的图片", kImportFilters);
    if (path.isEmpty()) return;
    ImportFile(path);
}

void CNotePage::OnExport() {
    if (!HoldsPictureBytes()) {
        prompts().Message(this, "没有可供导出到文件的数据", "提示", PromptIcon::Information);
        return;
    }
    const QString path = prompts().SaveFile(this, "导出文件", "任意文件类型 (*.*)", sourceName_, true);
    if (path.isEmpty()) return;
    std::string reason;
    if (!WriteFileAtomically(QFile::encodeName(path).toStdString(), heldPicture_->toStdString(), true, reason)) return;
    prompts().Message(this, QString("文件%1导出成功").arg(path), "提示", PromptIcon::Information);
}

void CNotePage::OnFullView() {
    if (!attachmentPath_.isEmpty()) shell().Open(attachmentPath_);
}

bool CNotePage::ShowStoredPicture(const QString& name) {
    std::vector<unsigned char> blob;
    std::string src;
    if (!ReadPictureItem(g_currentNoteId, toStore(name), blob, src) || blob.empty()) return false;
    QByteArray bytes(reinterpret_cast<const char*>(blob.data()), static_cast<qsizetype>(blob.size()));
    sourceName_ = fromStore(src);
    QString copyName = PlainFileName(sourceName_);
    // Without a usable source name the copy is named after the item, with the picture's suffix so
    // that the system knows which program opens it.
    if (copyName.isEmpty()) {
        copyName = PlainFileName(name);
        if (copyName.isEmpty()) copyName = "picture";
        const QString suffix = PictureSuffix(bytes);
        if (!suffix.isEmpty()) copyName += "." + suffix;
    }
    TakePicture(std::move(bytes), copyName);
    ui->pictureFrame->Load(*heldPicture_);
    return true;
}
