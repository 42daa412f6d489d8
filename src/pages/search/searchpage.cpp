#include "searchpage.h"

#include <QElapsedTimer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <algorithm>

#include "addresses.h"
#include "language.h"
#include "prompts.h"
#include "query.h"
#include "searchindexbuilder.h"
#include "searchquery.h"
#include "searchresults.h"
#include "sharedroots.h"
#include "shell.h"
#include "state.h"
#include "store.h"
#include "storesearch.h"
#include "ui_searchpage.h"

namespace {

constexpr int kPathColumnWidth = 250;
constexpr int kTimeColumnWidth = 130;

// Wide enough for `digits` digits and the frame, and no wider: the boxes sit in one row.
void FitToDigits(QLineEdit* edit, int digits) {
    const int text = edit->fontMetrics().horizontalAdvance(QString(digits + 1, QLatin1Char('0')));
    edit->setFixedWidth(text + 2 * edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 8);
}

}  // namespace

CSearchPage::CSearchPage(QWidget* parent)
    : QWidget(parent),
      ui(std::make_unique<Ui::CSearchPage>()),
      results_(new CSearchResults(this)),
      builder_(std::make_unique<SearchIndexBuilder>()) {
    ui->setupUi(this);
    setObjectName("searchPage");

    const QRegularExpression digits(QStringLiteral("[0-9]*"));
    for (QLineEdit* edit : {ui->yearEdit, ui->monthEdit, ui->dayEdit, ui->hourEdit})
        edit->setValidator(new QRegularExpressionValidator(digits, edit));

    QTableView* table = ui->resultTable;
    table->setModel(results_);
    table->verticalHeader()->hide();
    // Fixed row heights keep tens of thousands of rows cheap to lay out.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
    table->horizontalHeader()->setStretchLastSection(false);

    // The line that says a search runs and how many rows it found belongs to the result list.
    ui->statusLabel->setBuddy(table);
    ui->searchButton->setDefault(true);
    // Showing 查看注释 moves nothing: its place is kept while it is hidden.
    QSizePolicy viewPolicy = ui->viewButton->sizePolicy();
    viewPolicy.setRetainSizeWhenHidden(true);
    ui->viewButton->setSizePolicy(viewPolicy);
    connect(ui->searchButton, &QPushButton::clicked, this, &CSearchPage::OnSearch);
    connect(ui->queryRulesButton, &QPushButton::clicked, this, &CSearchPage::OnQueryRules);
    connect(ui->viewButton, &QPushButton::clicked, this, &CSearchPage::OnViewNote);
    connect(table, &QTableView::doubleClicked, this, &CSearchPage::OnViewNote);
    // The current row is the one 查看注释 opens: the button shows whenever the user has made one
    // current, by mouse or by keyboard. A search resets the list and hides it again.
    connect(table->selectionModel(), &QItemSelectionModel::currentChanged, this, &CSearchPage::UpdateViewButton);
    connect(table, &QTableView::clicked, this, &CSearchPage::UpdateViewButton);
}

CSearchPage::~CSearchPage() {
    StopSearch();
    builder_->Stop();
}

void CSearchPage::SetStore(Store* store) {
    if (store != this->store()) {
        StopSearch();
        session_.reset();
    }
    StorePage::SetStore(store);
}

void CSearchPage::initialisePage() {
    QComboBox* picture = ui->pictureCombo;
    picture->clear();
    // Each entry keeps the word the search understands; its text is in the user's language.
    picture->addItem(QStringLiteral(" "), QString());
    picture->addItem(tr("是"), QStringLiteral("是"));
    picture->addItem(tr("否"), QStringLiteral("否"));
    // The list keeps its entries sorted; nothing selected means no picture test.
    picture->model()->sort(0);
    picture->setCurrentIndex(-1);

    ui->yearEdit->setMaxLength(4);
    ui->monthEdit->setMaxLength(2);
    ui->dayEdit->setMaxLength(2);
    ui->hourEdit->setMaxLength(2);
    FitToDigits(ui->yearEdit, 4);
    for (QLineEdit* edit : {ui->monthEdit, ui->dayEdit, ui->hourEdit}) FitToDigits(edit, 2);

    QHeaderView* header = ui->resultTable->horizontalHeader();
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ui->resultTable->setColumnWidth(CSearchResults::PathColumn, kPathColumnWidth);
    // A time text is never cut short, whatever the font: the column widens when it must.
    const int timeText = ui->resultTable->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) + 16;
    ui->resultTable->setColumnWidth(CSearchResults::TimeColumn, std::max(kTimeColumnWidth, timeText));

    ui->viewButton->hide();
    ui->statusLabel->clear();

    // A store file without its text index (or with a damaged one) gets it in the background;
    // content searches read the whole store until it is ready.
    if (store() && store()->engine() == StoreEngine::Sqlite) builder_->Start(store()->location());
}

void CSearchPage::OnSearch() {
    SearchFields fields;
    fields.content = toStore(ui->contentEdit->text());
    fields.names = toStore(ui->nameEdit->text());
    // A path typed as this machine has it finds what is kept under its shared root.
    fields.path = toStore(ui->pathEdit->text());
    if (store()) fields.path = store()->sharedRoots().SearchText(fields.path);
    fields.year = toStore(ui->yearEdit->text());
    fields.month = toStore(ui->monthEdit->text());
    fields.day = toStore(ui->dayEdit->text());
    fields.hour = toStore(ui->hourEdit->text());
    fields.picture = PictureChoiceOf(toStore(ui->pictureCombo->currentData().toString()));

    // Before any check: a search that stops or finds nothing leaves the list empty.
    StopSearch();
    SetStatus({});
    results_->Clear();
    if (store()) results_->SetSharedRoots(store()->sharedRoots());
    ui->viewButton->hide();

    const SearchStatement statement = BuildSearchStatement(std::move(fields));
    switch (statement.kind) {
        case SearchStatement::Kind::Nothing:
            return;
        case SearchStatement::Kind::RangeError:
            prompts().Message(this, StoreText(statement.message), tr("参数错误"), PromptIcon::Error);
            return;
        case SearchStatement::Kind::Query:
            break;
    }

    // The search keeps its connections from one search to the next.
    std::string error;
    if (!session_ && store()) session_ = OpenStoreSearch(*store(), error);
    if (!session_) {
        prompts().Message(this, StoreText(error.empty() ? std::string("no database connection") : error),
                          tr("查询错误"), PromptIcon::Error);
        return;
    }
    const int generation = ++generation_;
    searching_ = true;
    SetStatus(tr("正在查询…"));
    const unsigned ticket = session_->stopTicket();
    worker_ = std::thread([this, generation, statement, ticket] {
        std::string failure;
        const int outcome = session_->Run(
            statement,
            [this, generation](std::vector<std::string>&& values) {
                QMetaObject::invokeMethod(
                    this,
                    [this, generation, values = std::move(values)]() mutable {
                        if (generation == generation_) results_->AppendRows(std::move(values));
                    },
                    Qt::QueuedConnection);
            },
            &failure, 200, ticket);
        const bool indexWanted = session_->indexWanted();
        QMetaObject::invokeMethod(
            this,
            [this, generation, outcome, failure, indexWanted] { FinishSearch(generation, outcome, failure, indexWanted); },
            Qt::QueuedConnection);
    });
}

void CSearchPage::FinishSearch(int generation, int outcome, const std::string& error, bool indexWanted) {
    if (generation != generation_) return;
    if (worker_.joinable()) worker_.join();
    searching_ = false;
    results_->ReturnFreedMemory();
    if (outcome == kSearchStopped) {
        SetStatus(tr("查询已停止，列出 %1 条结果").arg(results_->rowCount()));
        return;
    }
    if (outcome != kSearchDone) {
        SetStatus({});
        results_->Clear();
        // The store limits the length of a LIKE pattern; its own text would mean nothing to the user.
        const bool tooLong = error.find("pattern too complex") != std::string::npos;
        prompts().Message(this, tooLong ? tr("查询的文字太长，请缩短后再查询。") : StoreText(error),
                          tr("查询错误"), PromptIcon::Error);
        return;
    }
    SetStatus(tr("共找到 %1 条结果").arg(results_->rowCount()));
    // A store file read without its index: the index is (re)built in the background.
    if (indexWanted && !builder_->running() && store() && store()->engine() == StoreEngine::Sqlite)
        builder_->Start(store()->location());
}

void CSearchPage::StopSearch() {
    if (!worker_.joinable()) return;
    session_->Stop();
    worker_.join();
    ++generation_;  // what the stopped search still posted is dropped
    if (searching_) {
        searching_ = false;
        SetStatus(tr("查询已停止，列出 %1 条结果").arg(results_->rowCount()));
    }
}

bool CSearchPage::WaitForSearch(int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (searching_ && timer.elapsed() < timeoutMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return !searching_;
}

void CSearchPage::SetStatus(const QString& text) { ui->statusLabel->setText(text); }

void CSearchPage::hideEvent(QHideEvent* event) {
    // Leaving the page ends its search.
    StopSearch();
    QWidget::hideEvent(event);
}

void CSearchPage::OnQueryRules() { shell().Open(QString::fromUtf8(kQueryRulesAddress)); }

void CSearchPage::OnViewNote() {
    const QModelIndex current = ui->resultTable->currentIndex();
    if (!current.isValid()) return;
    const std::string path = results_->Path(current.row());
    // A path under a root this machine does not map cannot be looked at or opened here.
    if (std::string root; store() && SplitSharedPath(path, &root) && !store()->sharedRoots().Find(root)) {
        prompts().Message(this,
                          tr("这台计算机没有映射共享根“%1”，无法打开：%2\n"
                             "可在 config.ini 的 [shared roots] 中写上它在这台计算机上的文件夹。")
                              .arg(fromStore(root), fromStore(path)),
                          tr("提示"), PromptIcon::Information);
        return;
    }
    // Unsaved edits on the note page are dropped only when the user agrees.
    if (leaveCheck_ && !leaveCheck_()) return;
    g_currentPath = path;
    emit openPathRequested();
}

void CSearchPage::FocusContentField() {
    ui->contentEdit->setFocus(Qt::ShortcutFocusReason);
    ui->contentEdit->selectAll();
}

void CSearchPage::UpdateViewButton() { ui->viewButton->setVisible(ui->resultTable->currentIndex().isValid()); }

void CSearchPage::keyPressEvent(QKeyEvent* event) {
    // Enter in any field runs 查询, also when the page sits in a dialog whose default button
    // belongs to another page; it must never reach the dialog and end the program.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        OnSearch();
        return;
    }
    QWidget::keyPressEvent(event);
}
