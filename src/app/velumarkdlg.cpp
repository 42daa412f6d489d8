#include "velumarkdlg.h"

#include <QApplication>
#include <QDropEvent>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QDir>
#include <QIcon>
#include <QLockFile>
#include <QSettings>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QUrl>

#include "aboutdlg.h"
#include "changefeed.h"
#include "configfile.h"
#include "language.h"
#include "location.h"
#include "deliveredschema.h"
#include "identity.h"
#include "log.h"
#include "logpage.h"
#include "notepage.h"
#include "paths.h"
#include "prompts.h"
#include "query.h"
#include "searchpage.h"
#include "shell.h"
#include "state.h"
#include "storebackup.h"
#include "storefile.h"
#include "tabsheet.h"
#include "ui_velumarkdlg.h"

// The icon lives in a static library: its resources must be registered by hand.
static void InitResources() { Q_INIT_RESOURCE(velumark); }

CVelumarkDlg::CVelumarkDlg(const std::string& commandLine, QWidget* parent)
    : QDialog(parent),
      ui(std::make_unique<Ui::CVelumarkDlg>()),
      notePage_(new CNotePage),
      logPage_(new CLogPage),
      searchPage_(new CSearchPage),
      aboutPage_(new CAboutDlg),
      changeFeed_(new StoreChangeFeed(this)) {
    InitResources();
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    connect(ui->openButton, &QPushButton::clicked, this, &CVelumarkDlg::OnOpen);
    connect(ui->exitButton, &QPushButton::clicked, this, &CVelumarkDlg::reject);

    // What one page asks of another goes through here; direct connections keep the order of steps.
    connect(notePage_, &CNotePage::noteSetCreated, logPage_, &CLogPage::ReloadPaths);
    connect(notePage_, &CNotePage::sameNameCheckRequested, logPage_, &CLogPage::CheckSameName);
    connect(logPage_, &CLogPage::notePageReloadRequested, notePage_, &CNotePage::ReloadItems);
    connect(notePage_, &CNotePage::storeCheckRequested, this, &CVelumarkDlg::FollowStore);
    connect(logPage_, &CLogPage::storeCheckRequested, this, &CVelumarkDlg::FollowStore);
    connect(notePage_, &CNotePage::storeReloadRequested, this, &CVelumarkDlg::ReloadFromStore);
    connect(notePage_, &CNotePage::storeRefreshRequested, this, &CVelumarkDlg::RefreshFromStore);
    connect(logPage_, &CLogPage::storeReloadRequested, this, &CVelumarkDlg::ReloadFromStore);
    connect(searchPage_, &CSearchPage::openPathRequested, this, &CVelumarkDlg::SwitchToCurrentPath);
    connect(aboutPage_, &CAboutDlg::storeReplaced, this, &CVelumarkDlg::ReloadFromStore);
    connect(changeFeed_, &StoreChangeFeed::noteSetChanged, this, &CVelumarkDlg::OnNoteSetChanged);
    connect(changeFeed_, &StoreChangeFeed::changesMissed, this, [this] {
        if (!DialogOpen()) FollowStore();
    });
    // Leaving what the note page shows (another path, a restored store) asks first when the user
    // has unsaved edits.
    AddShortcuts();
    searchPage_->SetLeaveCheck([this] { return notePage_->ConfirmDropEdits(); });
    aboutPage_->SetRestoreCheck([this] { return notePage_->ConfirmDropEdits(); });

    Initialise(commandLine);
    RestoreGeometry();
}

CVelumarkDlg::~CVelumarkDlg() {
    changeFeed_->Stop();
    g_currentPath.clear();
    // Pages without a tab were never reparented; the window owns them either way.
    for (QWidget* page : {static_cast<QWidget*>(notePage_), static_cast<QWidget*>(logPage_),
                          static_cast<QWidget*>(searchPage_), static_cast<QWidget*>(aboutPage_)})
        if (!page->parent()) delete page;
    RemoveScratchFolder();
}

void CVelumarkDlg::AddShortcuts() {
    const auto add = [this](QKeyCombination keys, auto action) {
        connect(new QShortcut(QKeySequence(keys), this), &QShortcut::activated, this, action);
    };
    // Ctrl+S saves what the note page shows, and only while it is in front.
    add(Qt::CTRL | Qt::Key_S, [this] {
        if (ui->tabSheet->count() > 0 && ui->tabSheet->currentWidget() == notePage_) notePage_->SaveIfAllowed();
    });
    add(Qt::CTRL | Qt::Key_F, [this] {
        if (ui->tabSheet->indexOf(searchPage_) < 0) return;
        ui->tabSheet->setCurrentWidget(searchPage_);
        searchPage_->FocusContentField();
    });
    // Like a change in another window: what the user typed stays.
    add(Qt::Key_F5, [this] { RefreshFromStore(); });
    add(Qt::CTRL | Qt::Key_Q, [this] { reject(); });
}

namespace {

// The one local file or folder a drag carries, as its exact bytes; "" for anything else.
std::string DraggedPath(const QMimeData* mime) {
    if (!mime || !mime->hasUrls()) return {};
    const QList<QUrl> urls = mime->urls();
    if (urls.size() != 1 || !urls.front().isLocalFile()) return {};
    // Decoded from the address's own bytes: a name that is not UTF-8 stays as it is on disk.
    std::string path = QByteArray::fromPercentEncoding(urls.front().path(QUrl::FullyEncoded).toLatin1()).toStdString();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

bool CVelumarkDlg::TakeDrag(QDropEvent* event, QWidget* over) {
    if (!store_) return false;
    const QWidget* frame = notePage_->findChild<QWidget*>("pictureFrame");
    if (frame && over && (over == frame || frame->isAncestorOf(over))) return false;
    const std::string path = DraggedPath(event->mimeData());
    if (path.empty()) return false;
    event->acceptProposedAction();
    if (event->type() == QEvent::Drop) ViewDroppedPath(path);
    return true;
}

void CVelumarkDlg::ViewDroppedPath(const std::string& path) {
    if (!notePage_->ConfirmDropEdits()) return;
    g_currentPath = store_->sharedRoots().ToStored(path);
    SwitchToCurrentPath();
}

bool CVelumarkDlg::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if ((type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop) && watched->isWidgetType() &&
        TakeDrag(static_cast<QDropEvent*>(event), static_cast<QWidget*>(watched)))
        return true;
    return QDialog::eventFilter(watched, event);
}

void CVelumarkDlg::dragEnterEvent(QDragEnterEvent* event) {
    if (!TakeDrag(event, childAt(event->position().toPoint()))) event->ignore();
}

void CVelumarkDlg::dragMoveEvent(QDragMoveEvent* event) {
    if (!TakeDrag(event, childAt(event->position().toPoint()))) event->ignore();
}

void CVelumarkDlg::dropEvent(QDropEvent* event) {
    if (!TakeDrag(event, childAt(event->position().toPoint()))) event->ignore();
}

namespace {

// Each open window holds a lock file of its own in its program folder's lock folder
// (WindowLockFolder). A lock left by a window that was killed is stale (its process is gone) and
// is cleared by whoever finds it.
QString WindowLocks() { return fromStore(WindowLockFolder()); }

bool OtherWindowOpen() {
    const QDir folder(WindowLocks());
    for (const QString& name : folder.entryList({"*.lock"}, QDir::Files)) {
        QLockFile other(folder.absoluteFilePath(name));
        // Only a lock whose process is gone is stale, however long its window has been open.
        other.setStaleLockTime(0);
        if (other.tryLock(0)) {
            other.unlock();
            continue;
        }
        if (other.error() == QLockFile::LockFailedError) return true;
    }
    return false;
}

}  // namespace

void CVelumarkDlg::RestoreGeometry() {
    const bool alone = !OtherWindowOpen();
    static int serial = 0;
    QDir().mkpath(WindowLocks());
    openLock_ = std::make_unique<QLockFile>(
        QDir(WindowLocks()).absoluteFilePath(QString("%1-%2.lock").arg(QCoreApplication::applicationPid()).arg(++serial)));
    openLock_->setStaleLockTime(0);
    if (!openLock_->tryLock(0)) openLock_.reset();

    const QSettings settings(SettingsFilePath(), QSettings::IniFormat);
    const QStringList size = settings.value("window/size").toString().split('x');
    if (size.size() == 2 && size[0].toInt() > 0 && size[1].toInt() > 0) resize(size[0].toInt(), size[1].toInt());
    // The file manager opens one window per path: placed all on one spot, they would hide each other.
    bool xOk = false, yOk = false;
    const int x = settings.value("window/x").toInt(&xOk);
    const int y = settings.value("window/y").toInt(&yOk);
    if (alone && xOk && yOk) move(x, y);
}

void CVelumarkDlg::SaveGeometry() const {
    QSettings settings(SettingsFilePath(), QSettings::IniFormat);
    settings.setValue("window/size", QString("%1x%2").arg(width()).arg(height()));
    settings.setValue("window/x", pos().x());
    settings.setValue("window/y", pos().y());
}

CTabSheet* CVelumarkDlg::tabSheet() const { return ui->tabSheet; }

void CVelumarkDlg::Initialise(const std::string& commandLine) {
    const QIcon icon(":/velumark.png");
    setWindowIcon(icon);
    g_currentPath = commandLine;
    // An installed program's per-user folder does not exist before its first start.
    MakeProgramFolder();
    const std::string location = StoreLocation(QString::fromStdString(SettingsFile()));
    g_log.Open(LogFile(), true);
    RemoveStaleScratchFolders();
    RemoveLeftBackupParts(toStore(ReadBackupFolder(SettingsFilePath())));

    std::string error;
    if (!IsPostgresLocation(location) && !PrepareStoreFile(location, DeliveredSchema(), error)) {
        prompts().Message(this, StoreText(error), tr("错误"), PromptIcon::Error);
        return;
    }
    {
        // Connecting to a team's server may take up to its timeout (5 s unless the location sets
        // another): the user sees which server the window waits for.
        std::unique_ptr<QLabel> notice;
        if (IsPostgresLocation(location)) {
            const QString server = fromStore(MaskedLocation(location));
            // The log keeps its lines in one language, whatever the window shows.
            g_log.WriteText(toStore(QStringLiteral("正在连接团队库：%1 …").arg(server)) + "\n");
            notice = std::make_unique<QLabel>(tr("正在连接团队库：%1 …").arg(server));
            notice->setObjectName("connectNotice");
            notice->setWindowFlags(Qt::SplashScreen | Qt::WindowStaysOnTopHint);
            notice->setMargin(16);
            notice->show();
            QApplication::processEvents();
        }
        store_ = OpenStoreAt(location, error);
    }
    if (!store_) {
        prompts().Message(this, StoreText(error), tr("错误"), PromptIcon::Error);
        return;
    }
    // Once per start: the notes stay reachable, and the user learns what another program put there.
    if (const std::string warning = store_->SchemaWarning(); !warning.empty())
        prompts().Message(this, StoreText(warning), tr("警告"), PromptIcon::Warning);
    ReadSharedRootSettings(*store_);
    // The store keeps a path under a shared root in the team's form; the window works on that
    // form and shows and opens this machine's path.
    g_currentPath = store_->sharedRoots().ToStored(commandLine);
    // Whether changes also write the notes into the files' comment attribute (config.ini).
    UseCommentAttributeSetting(*store_, SettingsFilePath());
    for (StorePage* page : std::initializer_list<StorePage*>{notePage_, logPage_, searchPage_, aboutPage_})
        page->SetStore(store_.get());
    UpdateTitle();
    g_itemCache.Attach(*store_, g_currentPath);
    g_currentNoteId = NoteIdOfPath(*store_, g_currentPath);

    CTabSheet* tabs = ui->tabSheet;
    tabs->AddPage(tr("注释"), notePage_, 134);
    tabs->AddPage(tr("管理"), logPage_, 135);
    tabs->AddPage(tr("查询"), searchPage_, 136);
    tabs->AddPage(tr("关于"), aboutPage_, 100);
    tabs->CreatePages();
    // No page button takes Enter by having the focus: Enter searches on the search page (its
    // 查询 is the one default button, shown with the default frame) and does nothing elsewhere.
    for (QPushButton* button : findChildren<QPushButton*>()) button->setAutoDefault(false);

    // Fields that take dropped text would take a dropped path as text: the window sees such a
    // drop first. The picture frame keeps its own.
    setAcceptDrops(true);
    const QWidget* frame = notePage_->findChild<QWidget*>("pictureFrame");
    for (QWidget* child : findChildren<QWidget*>())
        if (child != frame && !(frame && frame->isAncestorOf(child))) child->installEventFilter(this);

    store_->Upgrade();
    // What the path is on disk now, for finding it again once it is moved.
    RefreshIdentity(*store_, g_currentPath);
    storeWatch_.ChangedElsewhere(*store_);
}

void CVelumarkDlg::ReadSharedRootSettings(Store& store) {
    std::vector<std::string> problems;
    UseSharedRoots(store, SettingsFilePath(), &problems);
    if (problems.empty()) return;
    // A mapping left out would keep this machine's paths under that root as they are, where the
    // team's other machines do not find them: the user hears of it at once.
    QString text = tr("config.ini 的 [shared roots] 中有设置无法使用，已略过：");
    for (const std::string& problem : problems) {
        g_log.Write("共享根设置无法使用：%s\n", problem.c_str());
        text += "\n" + StoreText(problem);
    }
    prompts().Message(this, text, tr("提示"), PromptIcon::Warning);
}

std::string CVelumarkDlg::LocalCurrentPath() const {
    return store_ ? store_->sharedRoots().ToLocal(g_currentPath) : g_currentPath;
}

void CVelumarkDlg::UpdateTitle() {
    const std::string shown = store_ ? store_->sharedRoots().Shown(g_currentPath) : g_currentPath;
    setWindowTitle(shown.empty() ? QString("Velumark") : fromStore(shown) + " - Velumark");
}

void CVelumarkDlg::SwitchToCurrentPath() {
    UpdateTitle();
    if (!store_) return;
    g_itemCache.Attach(*store_, g_currentPath);
    g_currentNoteId = NoteIdOfPath(*store_, g_currentPath);
    RefreshIdentity(*store_, g_currentPath);
    notePage_->ReloadItems();
    logPage_->ReloadPaths();
    CTabSheet* tabs = ui->tabSheet;
    if (tabs->count() > 0 && tabs->currentIndex() != 0) tabs->setCurrentIndex(0);
}

void CVelumarkDlg::ReloadFromStore() {
    if (!store_) return;
    g_itemCache.Attach(*store_, g_currentPath);
    g_currentNoteId = NoteIdOfPath(*store_, g_currentPath);
    notePage_->ReloadItems();
    logPage_->ReloadPaths();
}

void CVelumarkDlg::FollowStore() {
    if (!store_ || !storeWatch_.ChangedElsewhere(*store_)) return;
    RefreshFromStore();
}

void CVelumarkDlg::RefreshFromStore() {
    if (!store_) return;
    ++refreshCount_;
    g_itemCache.Attach(*store_, g_currentPath);
    g_currentNoteId = NoteIdOfPath(*store_, g_currentPath);
    notePage_->RefreshItems();
    logPage_->ReloadPaths();
}

void CVelumarkDlg::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) FollowStore();
}

void CVelumarkDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (store_) changeFeed_->Start(*store_);
}

void CVelumarkDlg::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    changeFeed_->Stop();
}

bool CVelumarkDlg::DialogOpen() const {
    const QWidget* modal = QApplication::activeModalWidget();
    return modal && modal != this;
}

void CVelumarkDlg::OnNoteSetChanged(long long noteId) {
    if (!store_ || DialogOpen()) return;
    if (g_currentNoteId != 0 ? noteId != g_currentNoteId : NoteIdOfPath(*store_, g_currentPath) == 0) return;
    RefreshFromStore();
}

void CVelumarkDlg::OnOpen() {
    // A path under a root this machine does not map has nowhere to be opened here.
    const std::string local = LocalCurrentPath();
    if (!local.empty()) shell().OpenPath(local);
}

void CVelumarkDlg::reject() {
    // Esc, 退出 and the close box: unsaved edits are dropped only when the user agrees.
    if (!notePage_->ConfirmDropEdits()) return;
    SaveGeometry();
    EndSession();
    QDialog::reject();
    openLock_.reset();
}

void CVelumarkDlg::EndSession() {
    changeFeed_->Stop();
    g_itemCache.Detach();
    for (StorePage* page : std::initializer_list<StorePage*>{notePage_, logPage_, searchPage_, aboutPage_})
        page->SetStore(nullptr);
    store_.reset();
}
