// velumark-screenshots FOLDER: writes FOLDER/{note,manage,search,about}.png, the four pages of the
// main window on a small demo store, in the user's language (the locale's, as the program takes
// it) with demo notes written in that language. Run by tools/screenshots.sh under Xvfb with
// VELUMARK_HOME set to an empty temporary folder, where the demo store is made.
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <cstdio>

#include "language.h"
#include "sqlitestore.h"
#include "db.h"
#include "deliveredschema.h"
#include "operations.h"
#include "paths.h"
#include "searchpage.h"
#include "storefile.h"
#include "tabsheet.h"
#include "velumarkapp.h"
#include "velumarkdlg.h"

namespace {

ItemContent Text(const char* name, const char* text) {
    ItemContent item;
    item.name = name;
    item.type = "文本";
    item.text = text;
    return item;
}

struct DemoSet {
    std::string path;
    std::vector<ItemContent> items;
};

// What the demo shows in one language: the note sets, the plan's printout and older copy, and
// the word the search page looks for.
struct Demo {
    std::vector<DemoSet> sets;
    std::string printout;
    std::string oldCopy;
    QString searchWord;
};

Demo ChineseDemo() {
    return {{{"/home/li/文档/2024年度项目计划.docx",
              {Text("备注", "第三版，已按评审意见修改预算一节。\n下周一前发给王经理确认。"), Text("作者", "李明"),
               Text("来源", "项目组共享盘"), Text("版本", "v3")}},
             {"/home/li/图片/2024-05 杭州出差", {Text("说明", "出差照片和发票扫描件，报销已提交。"), Text("备注", "发票原件在财务处")}},
             {"/home/li/下载/sqlite-doc-3450000.zip", {Text("说明", "SQLite 3.45 的离线文档"), Text("来源", "sqlite.org")}},
             {"/home/li/文档/合同/租房合同.pdf", {Text("备注", "2025年6月到期，提前一个月续签；押金发票已存档。")}}},
            "/home/li/文档/2024年度项目计划.pdf",
            "/home/li/备份/项目计划-旧.docx",
            "发票"};
}

Demo EnglishDemo() {
    return {{{"/home/lee/Documents/Project plan 2024.docx",
              {Text("Note", "Third draft; the budget section follows the review.\nSend to Mr Wang by Monday."),
               Text("Author", "Lee Ming"), Text("Source", "Team share"), Text("Version", "v3")}},
             {"/home/lee/Pictures/2024-05 Hangzhou trip",
              {Text("Description", "Trip photos and invoice scans; expenses claimed."),
               Text("Note", "Original invoices are with accounts")}},
             {"/home/lee/Downloads/sqlite-doc-3450000.zip",
              {Text("Description", "SQLite 3.45 documentation for offline use"), Text("Source", "sqlite.org")}},
             {"/home/lee/Documents/Contracts/Flat lease.pdf",
              {Text("Note", "Ends June 2025; renew a month before. Deposit invoice filed.")}}},
            "/home/lee/Documents/Project plan 2024.pdf",
            "/home/lee/Backup/Project plan (old).docx",
            "invoice"};
}

// A few note sets as a user would have them after some weeks.
bool MakeDemoStore(const Demo& demo) {
    std::string error;
    if (!PrepareStoreFile(MakeProgramPath("velumark.db"), DeliveredSchema(), error) || !OpenStore(error)) {
        std::fprintf(stderr, "demo store: %s\n", error.c_str());
        return false;
    }
    const std::string& plan = demo.sets.front().path;
    const std::vector<DemoSet>& sets = demo.sets;
    long long planId = 0;
    for (const auto& set : sets)
        for (const ItemContent& item : set.items) {
            const SaveItemResult saved = AddItem(*OpenedStore(), set.path, item, CurrentTimeText());
            if (!saved.done()) {
                std::fprintf(stderr, "demo store: %s\n", saved.error.c_str());
                return false;
            }
            if (set.path == plan) planId = saved.noteId;
        }
    // The plan's notes shared with its printout and an older copy, which was then dropped.
    CopyNotes(*OpenedStore(), planId, {demo.printout, demo.oldCopy}, CurrentTimeText());
    RemovePaths(*OpenedStore(), planId, {demo.oldCopy});
    CloseStore();
    return true;
}

bool Save(QWidget* window, const QString& file) {
    QApplication::processEvents();
    if (window->grab().save(file)) return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: velumark-screenshots FOLDER (with VELUMARK_HOME set to an empty folder)\n");
        return 2;
    }
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    InstallLanguage(ProcessLanguage(QString::fromStdString(SettingsFile())));
    const Demo demo = InstalledLanguage() == kEnglish ? EnglishDemo() : ChineseDemo();
    if (!MakeDemoStore(demo)) return 1;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);

    CVelumarkDlg window(demo.sets.front().path);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) std::fprintf(stderr, "the window was not shown\n");
    CTabSheet* tabs = window.tabSheet();
    const char* names[] = {"note", "manage", "search", "about"};
    for (int i = 0; i < tabs->count() && i < 4; ++i) {
        tabs->setCurrentIndex(i);
        if (std::string(names[i]) == "note") {
            // The first item chosen, so its content shows.
            auto* list = tabs->page(i)->findChild<QTableWidget*>("propertyList");
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 1)).center());
        }
        if (std::string(names[i]) == "search") {
            // A search by content, so the page shows its result list.
            QWidget* page = tabs->page(i);
            page->findChild<QLineEdit*>("contentEdit")->setText(demo.searchWord);
            page->findChild<QPushButton*>("searchButton")->click();
            // The list shows once the search has ended.
            if (auto* search = qobject_cast<CSearchPage*>(page)) search->WaitForSearch(10000);
        }
        if (!Save(&window, folder + "/" + names[i] + ".png")) return 1;
    }
    return 0;
}
