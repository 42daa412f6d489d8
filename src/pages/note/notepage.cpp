#include "notepage.h"

#include <QBuffer>
#include <QClipboard>
#include <QMimeData>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QFile>
#include <QSignalBlocker>
#include <QTableWidgetItem>
#include <QTextDocument>
#include <QTimer>
#include <map>
#include <optional>
#include <utility>

#include "db.h"
#include "filework.h"
#include "identity.h"
#include "language.h"
#include "log.h"
#include "operations.h"
#include "paths.h"
#include "picturefiles.h"
#include "prompts.h"
#include "query.h"
#include "record.h"
#include "shell.h"
#include "sharedroots.h"
#include "showimage.h"
#include "state.h"
#include "store.h"
#include "ui_notepage.h"

namespace {

// The item types as the store keeps them, whatever language the window shows them in.
const QString kTextTypeName = QString::fromUtf8(kTextType);
const QString kPictureTypeName = QString::fromUtf8(kPictureType);

// The name the window shows for a stored type: the known types in the user's language, any
// other as it is stored.
QString ShownTypeName(const QString& stored) {
    if (stored == kTextTypeName) return CNotePage::tr("文本");
    if (stored == kPictureTypeName) return CNotePage::tr("图片");
    if (stored == QString::fromUtf8(kYesNoType)) return CNotePage::tr("是或否");
    return stored;
}

// What a picture row shows right after it was saved (rows loaded from the store show the cache's).
QString SavedPicturePlaceholder() { return CNotePage::tr("点击查看图片"); }

// The open dialog shows each entry's text before its last parenthesised pattern.
QString ImportFilters() {
    return CNotePage::tr("所有支持的图片格式 (*.bmp *.jpg *.jpeg *.gif *.png)") + ";;" +
           CNotePage::tr("BMP文件(*.bmp) (*.bmp)") + ";;" + CNotePage::tr("JPG文件(*.jpeg,*.jpg) (*.jpg *.jpeg)") +
           ";;" + CNotePage::tr("GIF文件(*.gif) (*.gif)") + ";;" + CNotePage::tr("PNG文件(*.png) (*.png)");
}

// The stored type of the type list's chosen entry (each entry's data; its text is translated).
QString ChosenType(const QComboBox* types) { return types->currentData().toString(); }

QString CellText(const QTableWidget* table, int row, int column) {
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QString();
}

// The type cell shows the type's name and keeps the stored type, which the page works with.
constexpr int kStoredTypeRole = Qt::UserRole + 4;

void SetTypeCell(QTableWidget* table, int row, const QString& stored) {
    QTableWidgetItem* item = table->item(row, 2);
    if (!item) {
        item = new QTableWidgetItem;
        table->setItem(row, 2, item);
    }
    item->setText(ShownTypeName(stored));
    item->setData(kStoredTypeRole, stored);
}

QString RowType(const QTableWidget* table, int row) {
    const QTableWidgetItem* item = table->item(row, 2);
    return item ? item->data(kStoredTypeRole).toString() : QString();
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

// The content cell keeps the stored text's exact bytes: the box turns CR LF into its own line
// ends, and a text re-saved unchanged must be stored as it was.
constexpr int kStoredTextRole = Qt::UserRole + 1;

void SetStoredText(QTableWidget* table, int row, const std::string& text) {
    if (QTableWidgetItem* item = table->item(row, 1))
        item->setData(kStoredTextRole, QByteArray(text.data(), static_cast<qsizetype>(text.size())));
}

std::optional<std::string> StoredText(const QTableWidget* table, int row) {
    const QTableWidgetItem* item = table->item(row, 1);
    if (!item) return std::nullopt;
    const QVariant data = item->data(kStoredTextRole);
    if (!data.isValid()) return std::nullopt;
    const QByteArray bytes = data.toByteArray();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// Each row's last save on a store that keeps who saved (a team store): the revision the page
// loaded, which a change re-checks, and the line the tooltip and the status line show.
constexpr int kRevisionRole = Qt::UserRole + 2;
constexpr int kLastWriterRole = Qt::UserRole + 3;

QString LastWriterText(const ItemAuthor& author) {
    return CNotePage::tr("最后修改：%1@%2 %3")
        .arg(QString::fromStdString(author.author), fromStore(author.host), fromStore(author.saved));
}

void SetRowAuthor(QTableWidget* table, int row, const ItemAuthor& author) {
    const QString text = author.known() ? LastWriterText(author) : QString();
    for (int column = 0; column < table->columnCount(); ++column)
        if (QTableWidgetItem* item = table->item(row, column)) item->setToolTip(text);
    if (QTableWidgetItem* item = table->item(row, 0)) {
        item->setData(kRevisionRole, static_cast<qlonglong>(author.revision));
        item->setData(kLastWriterRole, text);
    }
}

long long RowRevision(const QTableWidget* table, int row) {
    const QTableWidgetItem* item = row >= 0 ? table->item(row, 0) : nullptr;
    return item ? item->data(kRevisionRole).toLongLong() : 0;
}

QString RowLastWriter(const QTableWidget* table, int row) {
    const QTableWidgetItem* item = row >= 0 ? table->item(row, 0) : nullptr;
    return item ? item->data(kLastWriterRole).toString() : QString();
}

// The time of day of a save's time text ("2026-12-16 10:20:03" → "10:20:03").
QString TimeOfDay(const std::string& saved) {
    const QString text = fromStore(saved);
    const qsizetype space = text.lastIndexOf(' ');
    return space < 0 ? text : text.mid(space + 1);
}

// The box's line ends: "\n". A text that was shown from the store is saved with that text's
// own line ends, so CR LF stays CR LF.
std::string WithLineEndsOf(const std::string& stored, const QString& typed) {
    std::string text = toStore(typed);
    QString shown = fromStore(stored);
    shown.replace("\r\n", "\n");
    if (shown == typed) return stored;
    if (stored.find("\r\n") == std::string::npos) return text;
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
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

    // The type list shows translated names; each entry keeps the type as it is stored.
    ui->typeCombo->setItemData(0, kTextTypeName);
    ui->typeCombo->setItemData(1, kPictureTypeName);

    // Names are taken as typed: no completion slips another item's name into the field.
    ui->nameCombo->setCompleter(nullptr);

    connect(list, &QTableWidget::clicked, this, &CNotePage::OnClickRow);
    // The shown item follows the current row, however it was chosen (mouse, arrow keys, Home ...).
    connect(list, &QTableWidget::currentCellChanged, this,
            [this](int row, int, int previous, int) { OnCurrentRowChanged(row, previous); });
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
    // The text fields take Ctrl+V for themselves; elsewhere on the page it pastes a picture.
    connect(new QShortcut(QKeySequence::Paste, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut),
            &QShortcut::activated, this, &CNotePage::PastePicture);
    ui->pictureFrame->setFocusPolicy(Qt::StrongFocus);

    // The text box and the picture controls share one place: hidden ones keep their room, so the
    // property list stays where it is when the layout changes.
    for (QWidget* w : {static_cast<QWidget*>(ui->contentEdit), static_cast<QWidget*>(ui->importButton),
                       static_cast<QWidget*>(ui->viewButton), static_cast<QWidget*>(ui->pictureFrame),
                       static_cast<QWidget*>(ui->exportButton)}) {
        QSizePolicy policy = w->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        w->setSizePolicy(policy);
    }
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
    edited_ = false;
    shownName_.clear();
    shownRevision_ = 0;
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

namespace {

// What to say of a kept path whose shared root's share is not on this machine now: an empty mount
// point, or another share mounted there. Empty when the path is under no such root.
QString AbsentShareText(const SharedRoots& roots, const std::string& kept) {
    std::string name;
    if (!SplitSharedPath(kept, &name)) return {};
    const SharedRoot* root = roots.Find(name);
    if (!root) return {};
    std::string marker;
    switch (ReadRootState(*root, &marker)) {
        case RootState::Mounted:
            return {};
        case RootState::NotMounted:
            return CNotePage::tr("共享根“%1”没有挂载（%2），无法检查此路径")
                .arg(fromStore(name), fromStore(root->folder));
        case RootState::OtherShare:
            return CNotePage::tr("%1 挂载的是共享根“%2”，不是“%3”，无法检查此路径")
                .arg(fromStore(root->folder), fromStore(marker), fromStore(name));
    }
    return {};
}

}  // namespace

void CNotePage::ShowPathStatus() {
    // One thing at a time, the most pressing first: a missing path, then a store that may only be
    // read, then who last saved the shown item.
    // A recorded path whose file was moved keeps its notes here until they are given to where it
    // is now. A path that was never recorded has nothing to find again: nothing is said.
    // A path under a shared root is looked at where this machine mounts the share; when the share
    // is not there, nothing can be said of the path, and that is what the user hears instead.
    if (g_currentNoteId != 0 && store()) {
        if (const QString absent = AbsentShareText(store()->sharedRoots(), g_currentPath); !absent.isEmpty()) {
            ui->statusLabel->setText(absent);
            ui->statusLabel->setToolTip(
                tr("挂载该共享后，此路径的注释照常可用；也可在 config.ini 的 [shared roots] "
                   "中改正它在这台计算机上的文件夹。"));
            return;
        }
    }
    const bool missing =
        g_currentNoteId != 0 && PathIsMissing(store() ? DiskPath(*store(), g_currentPath) : g_currentPath);
    if (missing) {
        ui->statusLabel->setText(tr("该文件(夹)已不存在"));
        ui->statusLabel->setToolTip(
            tr("它可能已被移动或改名。可在 关于 → 配置 中用“找回移动的文件”查找它现在的位置。"));
        return;
    }
    if (store() && store()->readOnly()) {
        ui->statusLabel->setText(tr("团队库是只读的"));
        ui->statusLabel->setToolTip(StoreText(ReadOnlyStoreText(*store())));
        return;
    }
    if (std::exchange(attributeNotice_, false)) {
        ui->statusLabel->setText(tr("注释已保存，未写入文件属性"));
        ui->statusLabel->setToolTip(
            tr("这个文件(夹)所在的文件系统不支持文件属性（如 FAT、部分网络共享），或文件不能修改："
               "注释保存在 Velumark 中，没有写入 user.xdg.comment。"));
        return;
    }
    ui->statusLabel->setText(RowLastWriter(ui->propertyList, shownRow_));
    ui->statusLabel->setToolTip(QString());
}

bool CNotePage::TakeAttributeRefusal() { return store() && !store()->TakeAttributeRefusals().empty(); }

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
    const int row = typed.isEmpty() ? -1 : FindRow(typed);
    modifyMode_ = row >= 0;
    if (row >= 0) {
        const bool wasSetting = std::exchange(settingRows_, true);
        ui->propertyList->setCurrentCell(row, 0);
        settingRows_ = wasSetting;
        shownRow_ = row;
    }
    ui->saveButton->setText(modifyMode_ ? tr("修改(&M)") : tr("添加(&A)"));
    if (FindRow(typed) < 0) ui->deleteButton->setEnabled(false);
    ShowPathStatus();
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
    const bool wasSetting = std::exchange(settingRows_, true);
    list->clearContents();
    list->setRowCount(0);
    for (int row = 0; row < g_itemCache.RowCount(); ++row) {
        list->insertRow(row);
        const QString type = fromStore(g_itemCache.Cell(row, 2));
        const std::string& content = g_itemCache.Cell(row, 1);
        SetCellText(list, row, 0, fromStore(g_itemCache.Cell(row, 0)));
        // A picture's content cell holds the store's placeholder, shown in the user's language.
        const bool picture = type == kPictureTypeName;
        SetCellText(list, row, 1, picture ? StoreText(content) : fromStore(content));
        SetTypeCell(list, row, type);
        SetStoredText(list, row, picture ? toStore(StoreText(content)) : content);
    }
    if (store() && g_currentNoteId != 0 && list->rowCount() > 0) {
        std::map<std::string, ItemAuthor> authors;
        std::string error;
        if (store()->ReadItemAuthors(g_currentNoteId, authors, error) != kStoreOk) g_log.Write("%s\n", error.c_str());
        for (int row = 0; row < list->rowCount(); ++row)
            if (const auto found = authors.find(g_itemCache.Cell(row, 0)); found != authors.end())
                SetRowAuthor(list, row, found->second);
    }
    list->setCurrentCell(-1, -1);
    settingRows_ = wasSetting;
    shownRow_ = -1;
    ShowPathStatus();
}

bool CNotePage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui->propertyList && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            OnClickRow(ui->propertyList->currentIndex());
            return true;
        }
        // Delete in the list deletes the item its marked row shows, as 删除 does.
        if (key == Qt::Key_Delete && static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
            const int row = ui->propertyList->currentRow();
            if (ui->deleteButton->isEnabled() && row >= 0 && row == shownRow_) OnDelete();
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
    ui->typeCombo->setCurrentIndex(ui->typeCombo->findData(picture ? kPictureTypeName : kTextTypeName));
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

bool CNotePage::HasUnsavedEdits() const {
    if (!edited_) return false;
    const bool imported = heldPicture_.has_value() && ChosenType(ui->typeCombo) == kPictureTypeName;
    return !BoxText(ui->contentEdit).isEmpty() || imported;
}

bool CNotePage::ConfirmDropEdits() {
    if (!HasUnsavedEdits()) return true;
    // Enter keeps the edits: only a deliberate 是 drops them.
    if (prompts().Message(this, tr("当前注释项有尚未保存的修改，要放弃这些修改吗？"), tr("提示"), PromptIcon::Question,
                          PromptButtons::YesNoDefaultNo) != PromptAnswer::Yes)
        return false;
    edited_ = false;
    return true;
}

void CNotePage::SaveIfAllowed() {
    if (ui->saveButton->isEnabled()) OnSave();
}

void CNotePage::OnCurrentRowChanged(int row, int previous) {
    if (settingRows_ || row == shownRow_) return;
    if (row < 0) return;
    if (!ConfirmDropEdits()) {
        // The user keeps the edits: the highlight goes back to the row they belong to.
        const bool wasSetting = std::exchange(settingRows_, true);
        ui->propertyList->setCurrentCell(shownRow_ >= 0 ? shownRow_ : previous, 0);
        if (shownRow_ < 0) ui->propertyList->setCurrentCell(-1, -1);
        settingRows_ = wasSetting;
        return;
    }
    ShowRow(row);
}

void CNotePage::OnClickRow(const QModelIndex& index) {
    QTableWidget* list = ui->propertyList;
    // A press whose row change the user refused leaves the current row where it was.
    if (!index.isValid() || index.row() != list->currentRow()) return;
    if (index.row() == shownRow_ && !edited_) return;
    if (!ConfirmDropEdits()) return;
    ShowRow(index.row());
}

void CNotePage::ShowRow(int row) {
    QTableWidget* list = ui->propertyList;
    if (row < 0 || row >= list->rowCount()) return;

    const QString name = CellText(list, row, 0);
    const QString type = RowType(list, row);
    const std::optional<std::string> stored = StoredText(list, row);
    const QString content = stored ? fromStore(*stored) : CellText(list, row, 1);
    const bool picture = type == kPictureTypeName;
    ShowLayout(picture ? Layout::Picture : Layout::Text);
    DropHeldPicture();
    // A picture stored empty (an empty file was imported) shows as an empty frame; the fields
    // still follow the row, so 删除 and 修改 act on this item.
    if (picture) ShowStoredPicture(name);

    if (const int typeIndex = ui->typeCombo->findData(type);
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
    edited_ = false;
    shownRow_ = row;
    shownName_ = name;
    shownRevision_ = RowRevision(list, row);
    ShowPathStatus();
}

bool CNotePage::CanSave() const {
    const QString type = ChosenType(ui->typeCombo);
    if (ui->nameCombo->currentText().isEmpty()) return false;
    if (type == kPictureTypeName) return heldPicture_.has_value();
    return !BoxText(ui->contentEdit).isEmpty();
}

void CNotePage::OnNameOrTypeChosen() {
    edited_ = true;
    // After a choice the field shows the chosen entry, so the field's text is the name either way.
    const QString name = ui->nameCombo->currentText();
    const QString type = ChosenType(ui->typeCombo);
    ShowLayout(type == kPictureTypeName ? Layout::Picture : Layout::Text);
    modifyMode_ = FindRow(name) >= 0;
    ui->saveButton->setText(modifyMode_ ? tr("修改(&M)") : tr("添加(&A)"));
    ui->deleteButton->setEnabled(false);
    if (type == kPictureTypeName) {
        // 图片 without a picture held is never saved: a text item switched to it would lose its text.
        ui->saveButton->setEnabled(CanSave());
    } else if (!BoxText(ui->contentEdit).isEmpty()) {
        ui->saveButton->setEnabled(true);
    }
}

void CNotePage::OnNameOrContentEdited() {
    ui->saveButton->setEnabled(CanSave());
    OnNameOrTypeChosen();
}

void CNotePage::ReportDatabaseFailure(const std::string& error) {
    g_log.Write("%s\n", error.c_str());
    prompts().Message(this, StoreText(error), tr("错误"), PromptIcon::Error);
}

void CNotePage::ReportGone(const QString& message) {
    prompts().Message(this, message, tr("提示"), PromptIcon::Information);
    emit storeReloadRequested();
}

void CNotePage::ReportSaveGone(const QString& name) {
    prompts().Message(this, tr("注释项“%1”已在其他窗口中被删除或移走，没有保存。页面将重新载入。").arg(name), tr("提示"),
                      PromptIcon::Information);
    // What the user typed or imported stays in the fields: only the lists follow the store, and
    // 添加 then saves it as a new item.
    emit storeRefreshRequested();
}

void CNotePage::OnSave() {
    if (g_currentPath.empty()) {
        prompts().Message(this, tr("没有可以注释的文件(夹)对象"), tr("提示"), PromptIcon::Information);
        return;
    }
    // The time of the click, whatever lock the save waits for afterwards.
    const std::string timeText = CurrentTimeText();
    QString content = BoxText(ui->contentEdit);
    const QString name = ui->nameCombo->currentText();
    const QString type = ChosenType(ui->typeCombo);
    const bool picture = type == kPictureTypeName;
    if (picture && !heldPicture_) return;
    // A text shown from the store keeps its own line ends (CR LF stays CR LF).
    std::string text = toStore(content);
    if (const int shown = FindRow(name); !picture && shown >= 0)
        if (const std::optional<std::string> stored = StoredText(ui->propertyList, shown))
            text = WithLineEndsOf(*stored, content);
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
        item.text = text;
    }
    // A change re-checks the revision the page loaded: another member's save since is not
    // overwritten without asking.
    // The revision is the one of the item as it was shown in the fields (a refresh of the list
    // meanwhile does not make the user's edit newer than it is).
    long long revision = !modify ? 0 : name == shownName_ ? shownRevision_ : RowRevision(ui->propertyList, FindRow(name));
    TakeAttributeRefusal();  // what earlier changes elsewhere were refused is not this save's
    SaveItemResult result = modify ? ChangeItem(*store(), g_currentPath, g_currentNoteId, item, timeText, revision)
                                   : AddItem(*store(), g_currentPath, item, timeText);
    while (result.overtaken) {
        const QString question = tr("%1在%2 修改了此注释项，要覆盖吗？")
                                     .arg(QString::fromStdString(result.author.author), TimeOfDay(result.author.saved));
        // 否 keeps what the user typed in the fields, saved nowhere.
        if (prompts().Message(this, question, tr("提示"), PromptIcon::Question, PromptButtons::YesNo) != PromptAnswer::Yes)
            return;
        revision = result.author.revision;
        result = ChangeItem(*store(), g_currentPath, g_currentNoteId, item, timeText, revision);
    }
    if (result.status == OpStatus::Failed) {
        if (result.error == NoNewNoteIdText()) {
            prompts().Message(this, tr("添加文件注释失败，请重试"), tr("提示"), PromptIcon::Error);
        } else if (picture) {
            g_log.Write("%s\n", result.error.c_str());
            prompts().Message(this, tr("导入文件错误: step"), tr("错误"), PromptIcon::Error);
        } else {
            ReportDatabaseFailure(result.error);
        }
        return;
    }
    if (result.status == OpStatus::Gone) {
        ReportSaveGone(name);
        return;
    }
    g_currentNoteId = result.noteId;
    if (result.createdNoteSet) {
        emit noteSetCreated();
        ShowPathStatus();
    }

    QTableWidget* list = ui->propertyList;
    int row = FindRow(name);
    const bool wasSetting = std::exchange(settingRows_, true);
    if (row < 0) {
        row = list->rowCount();
        list->insertRow(row);
        SetCellText(list, row, 0, name);
    }
    SetTypeCell(list, row, type);
    if (picture) content = SavedPicturePlaceholder();
    SetCellText(list, row, 1, content);
    SetStoredText(list, row, picture ? toStore(content) : text);
    SetRowAuthor(list, row, result.author);
    list->setCurrentCell(row, 0);
    settingRows_ = wasSetting;
    shownRow_ = row;
    shownName_ = name;
    shownRevision_ = result.author.revision;
    edited_ = false;
    ui->saveButton->setEnabled(false);
    attributeNotice_ = TakeAttributeRefusal();
    ShowPathStatus();
}

void CNotePage::OnDelete() {
    const QString name = ui->nameCombo->currentText();
    emit storeCheckRequested();
    TakeAttributeRefusal();
    const OpResult result = DeleteItem(*store(), g_currentPath, g_currentNoteId, toStore(name));
    if (result.status == OpStatus::Failed) {
        ReportDatabaseFailure(result.error);
        return;
    }
    if (result.status == OpStatus::Gone) {
        ReportGone(tr("注释项“%1”已在其他窗口中被删除。页面将重新载入。").arg(name));
        return;
    }

    // The row of the deleted name leaves the list: the marked row when it is that item (it is after
    // a plain click), else the first row of that name.
    QTableWidget* list = ui->propertyList;
    int row = list->currentRow();
    if (row < 0 || CellText(list, row, 0) != name) row = FindRow(name);
    {
        const bool wasSetting = std::exchange(settingRows_, true);
        if (row >= 0) list->removeRow(row);
        list->setCurrentCell(-1, -1);
        settingRows_ = wasSetting;
    }
    shownRow_ = -1;
    edited_ = false;
    attributeNotice_ = TakeAttributeRefusal();
    ShowPathStatus();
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
            prompts().Message(this, tr("打开指定的文件失败"), tr("错误"), PromptIcon::Error);
            return;
        case PictureRead::TooLarge:
            prompts().Message(this, tr("提供的图片大小不能超过 1 MB"), tr("提示"), PromptIcon::Information);
            return;
        case PictureRead::Ok:
            break;
    }
    TakeImported(std::move(bytes), QFileInfo(path).fileName());
}

void CNotePage::TakeImported(QByteArray bytes, const QString& fileName) {
    // The source name is taken here rather than at the save, so that a stored picture shown after
    // an import keeps its own name when it is saved again.
    sourceName_ = fileName;
    TakePicture(std::move(bytes), sourceName_);
    ui->pictureFrame->Load(*heldPicture_);
    OnNameOrContentEdited();
}

void CNotePage::PastePicture() {
    if (ChosenType(ui->typeCombo) != kPictureTypeName) return;
    // A picture file copied in the file manager comes as its address, without the picture: it is
    // taken as a file dropped on the picture frame is.
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    if (copied && !copied->hasImage()) {
        const QString file = DroppedFile(copied);
        if (!file.isEmpty()) {
            ImportFile(file);
            return;
        }
    }
    const QImage image = QGuiApplication::clipboard()->image();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.save(&buffer, "PNG")) {
        prompts().Message(this, tr("剪贴板中没有图片"), tr("提示"), PromptIcon::Information);
        return;
    }
    if (bytes.size() > kPictureLimit) {
        prompts().Message(this, tr("提供的图片大小不能超过 1 MB"), tr("提示"), PromptIcon::Information);
        return;
    }
    TakeImported(std::move(bytes), "剪贴板.png");
}

void CNotePage::OnImport() {
    const QString path = prompts().OpenFile(this, tr("请选择大小不超过1MB的图片"), ImportFilters());
    if (path.isEmpty()) return;
    ImportFile(path);
}

void CNotePage::OnExport() {
    if (!HoldsPictureBytes()) {
        prompts().Message(this, tr("没有可供导出到文件的数据"), tr("提示"), PromptIcon::Information);
        return;
    }
    // Only the stored name's last component is proposed: the store may hold a full path from
    // another machine, and the dialog must not open wherever that points.
    const QString path = prompts().SaveFile(this, tr("导出文件"), tr("任意文件类型 (*.*)"), PlainFileName(sourceName_), true);
    if (path.isEmpty()) return;
    std::string reason;
    if (!WriteFileAtomically(QFile::encodeName(path).toStdString(), heldPicture_->toStdString(), true, reason)) return;
    prompts().Message(this, tr("文件%1导出成功").arg(path), tr("提示"), PromptIcon::Information);
}

void CNotePage::OnFullView() {
    if (!attachmentPath_.isEmpty()) shell().Open(attachmentPath_);
}

bool CNotePage::ShowStoredPicture(const QString& name) {
    std::vector<unsigned char> blob;
    std::string src;
    const bool read = ReadPictureItem(*store(), g_currentNoteId, toStore(name), blob, src);
    QByteArray bytes(reinterpret_cast<const char*>(blob.data()), static_cast<qsizetype>(blob.size()));
    sourceName_ = fromStore(src);
    if (bytes.isEmpty()) {
        // Stored empty (or gone meanwhile): an empty frame, and a held picture without bytes so
        // that the item can be saved again as it is.
        DropHeldPicture();
        heldPicture_ = QByteArray();
        ui->pictureFrame->Release();
        return read;
    }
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
