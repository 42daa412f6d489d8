// The window on a team's store with this machine's shared roots in config.ini: paths under a root
// are kept in the team's form and shown, opened, searched and removed as this machine's paths.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "checklistboxex.h"
#include "copymsgbox.h"
#include "copynotedlg.h"
#include "logpage.h"
#include "notepage.h"
#include "operations.h"
#include "pgconnection.h"
#include "postgresserver.h"
#include "searchpage.h"
#include "searchresults.h"
#include "state.h"
#include "store.h"
#include "windowfixture.h"
#include "xlistbox.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

class SharedRootsWindow : public WindowFixture {
  protected:
    void SetUp() override {
        WindowFixture::SetUp();
        ASSERT_TRUE(TestPostgresServer().running()) << TestPostgresServer().error();
        location_ = FreshDatabase("roots");
        setenv("VELUMARK_STORE", location_.c_str(), 1);
        share_ = folder->path() / "share";
        makeShare(share_, "projects");
        fs::create_directories(share_ / "docs");
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) std::ofstream(share_ / "docs" / name) << "x";
        mapRoots("projects=" + share_.string());
    }
    void TearDown() override {
        unsetenv("VELUMARK_STORE");
        WindowFixture::TearDown();
    }

    // A folder where a share is mounted: its marker names the share ("" for none).
    static void makeShare(const fs::path& at, const std::string& marker) {
        fs::create_directories(at);
        if (!marker.empty()) std::ofstream(at / ".velumark-root") << marker << "\n";
    }
    void mapRoots(const std::string& lines) { folder->writeFile("config.ini", "[shared roots]\n" + lines + "\n"); }
    std::string local(const std::string& rest) const { return (share_ / rest).string(); }

    // Records `kept` in a note set of its own (or in `noteId`'s), as another machine of the team did.
    long long record(const std::string& kept, long long noteId = 0) {
        std::string error;
        std::unique_ptr<Store> store = OpenStoreAt(location_, error);
        EXPECT_NE(store, nullptr) << error;
        if (!store) return 0;
        if (noteId != 0) {
            EXPECT_EQ(CopyNotes(*store, noteId, {kept}, "2026-12-16 09:00:00").status, OpStatus::Done);
            return noteId;
        }
        ItemContent item;
        item.name = "备注";
        item.type = "文本";
        item.text = "团队的注释";
        return AddItem(*store, kept, item, "2026-12-16 09:00:00").noteId;
    }
    Lines keptPaths() {
        PgConnection team;
        EXPECT_TRUE(team.open(location_)) << team.error();
        return Rows(team.exec("SELECT convert_from(pathname, 'UTF8') FROM file_info ORDER BY rowid"));
    }
    CVelumarkDlg& restart(const std::string& path) {
        window.reset();  // the old window clears the current path as it goes
        return start(path);
    }
    static void commit(QWidget* w, const QString& text) {
        QInputMethodEvent event;
        event.setCommitString(text);
        QApplication::sendEvent(w, &event);
    }
    Lines listed(bool data) {
        auto* list = window->logPage()->findChild<CCheckListBoxEx*>("pathList");
        Lines out;
        for (int i = 0; i < list->count(); ++i)
            out.push_back(data ? list->GetData(i).toStdString() : list->GetText(i).toStdString());
        return out;
    }
    void tick(const std::string& kept) {
        auto* list = window->logPage()->findChild<CCheckListBoxEx*>("pathList");
        for (int i = 0; i < list->count(); ++i) {
            if (list->GetData(i).toStdString() != kept) continue;
            list->SetCheck(i, true);
            const QRect rect = list->visualItemRect(list->item(i));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(rect.right() - 10, rect.center().y()));
        }
    }
    QString status() { return window->notePage()->findChild<QLabel*>("statusLabel")->text(); }

    std::string location_;
    fs::path share_;
};

TEST_F(SharedRootsWindow, aPathUnderARootIsSavedInTheTeamsFormAndShownAndOpenedAsTheLocalPath) {
    const std::string path = local("docs/a.txt");
    CVelumarkDlg& w = start(path);
    ASSERT_NE(w.store(), nullptr);
    EXPECT_EQ(g_currentPath, "velumark://projects/docs/a.txt");
    EXPECT_EQ(w.windowTitle().toStdString(), path + " - Velumark");

    CNotePage* page = w.notePage();
    commit(page->findChild<QComboBox*>("nameCombo")->lineEdit(), "备注");
    commit(page->findChild<QPlainTextEdit*>("contentEdit"), "第三版");
    QTest::mouseClick(page->findChild<QPushButton*>("saveButton"), Qt::LeftButton);
    EXPECT_TRUE(platform.prompts().messages.empty());
    EXPECT_EQ(keptPaths(), Lines{"velumark://projects/docs/a.txt"});
    // Looked at on disk where the share is: the path is there, and the line names the last writer.
    EXPECT_TRUE(status().startsWith("最后修改：")) << status().toStdString();

    w.findChild<QPushButton*>("openButton")->click();
    EXPECT_EQ(platform.shell().openedPaths, Lines{path});
}

TEST_F(SharedRootsWindow, aMappingThatCannotBeUsedIsToldOnceAndLogged) {
    mapRoots("projects=" + share_.string() + "\nscratch=relative/folder");
    start(local("docs/a.txt"));
    ASSERT_EQ(platform.prompts().messages.size(), 1u);
    const std::string told = platform.prompts().messages.front().text.toStdString();
    EXPECT_NE(told.find("[shared roots]"), std::string::npos) << told;
    EXPECT_NE(told.find("scratch"), std::string::npos) << told;
    EXPECT_NE(logText().find("scratch"), std::string::npos) << logText();
    // The usable root still works.
    EXPECT_EQ(g_currentPath, "velumark://projects/docs/a.txt");
}

// The management page lists local paths with the kept forms as their data: removal takes the
// kept row away, and a copy target picked in the dialog (which starts beside the local path) is
// kept in the team's form.
TEST_F(SharedRootsWindow, theManagementPageListsLocalPathsAndRemovesAndCopiesKeptForms) {
    const long long id = record("velumark://projects/docs/a.txt");
    record("velumark://projects/docs/b.txt", id);
    start(local("docs/a.txt"));
    EXPECT_EQ(listed(false), (Lines{local("docs/a.txt"), local("docs/b.txt")}));
    EXPECT_EQ(listed(true), (Lines{"velumark://projects/docs/a.txt", "velumark://projects/docs/b.txt"}));

    tick("velumark://projects/docs/b.txt");
    platform.prompts().answers.push_back(PromptAnswer::Yes);
    window->logPage()->findChild<QPushButton*>("removeButton")->click();
    EXPECT_EQ(keptPaths(), Lines{"velumark://projects/docs/a.txt"});

    platform.prompts().files.push_back(QString::fromStdString(local("docs/c.txt")));
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<CCopyNoteDlg*>(QApplication::activeModalWidget());
        if (!dialog) return;
        dialog->findChild<QPushButton*>("addFileButton")->click();
        dialog->findChild<QPushButton*>("okButton")->click();
    });
    window->logPage()->findChild<QPushButton*>("copyButton")->click();
    ASSERT_EQ(platform.prompts().dialogs.size(), 1u);
    EXPECT_EQ(platform.prompts().dialogs.front().proposedName.toStdString(), local("docs"));
    EXPECT_EQ(keptPaths(), (Lines{"velumark://projects/docs/a.txt", "velumark://projects/docs/c.txt"}));
    EXPECT_EQ(listed(false), (Lines{local("docs/a.txt"), local("docs/c.txt")}));
}

// A record that ends in the same names: the prompt shows it as a local path, and the takeover
// records the current path in its kept form.
TEST_F(SharedRootsWindow, theSameNamePromptShowsLocalPathsAndTheTakeoverKeepsTheTeamsForm) {
    const std::string path = local("new/a.txt");
    const std::string match = "velumark://projects/old" + path;
    const long long id = record(match);
    Lines shown;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* prompt = qobject_cast<CCopyMsgBox*>(QApplication::activeModalWidget());
        if (!prompt) return;
        auto* matches = prompt->findChild<CXListBox*>("matchList");
        for (int i = 0; i < matches->count(); ++i) shown.push_back(matches->GetLineText(i).toStdString());
        prompt->findChild<QPushButton*>("copyButton")->click();
    });
    poll.start();
    start(path);
    poll.stop();
    EXPECT_EQ(shown, Lines{local("old") + path});
    EXPECT_EQ(g_currentNoteId, id);
    EXPECT_EQ(keptPaths(), (Lines{match, "velumark://projects/new/a.txt"}));
}

// The path criterion typed as this machine's path finds the kept rows and lists them locally; a
// row under a root this machine does not map is listed in its kept form and is not opened.
TEST_F(SharedRootsWindow, theSearchFindsByTheLocalPathAndRefusesToOpenAnUnmappedRoot) {
    record("velumark://projects/docs/a.txt");
    record("velumark://elsewhere/docs/a.txt");
    const std::string first = (folder->path() / "other.txt").string();
    CVelumarkDlg& w = start(first);
    CSearchPage* search = w.searchPage();
    auto* pathEdit = search->findChild<QLineEdit*>("pathEdit");
    const auto found = [&](const std::string& typed) {
        pathEdit->setText(QString::fromStdString(typed));
        search->OnSearch();
        EXPECT_TRUE(search->WaitForSearch());
        Lines out;
        for (int row = 0; row < search->results()->rowCount(); ++row)
            out.push_back(search->results()->index(row, CSearchResults::PathColumn).data().toString().toStdString());
        return out;
    };
    EXPECT_EQ(found(local("docs")), Lines{local("docs/a.txt")});
    Lines both = found("docs/a.txt");
    std::sort(both.begin(), both.end());
    EXPECT_EQ(both, (Lines{local("docs/a.txt"), "velumark://elsewhere/docs/a.txt"}));
    ASSERT_TRUE(platform.prompts().messages.empty());
    const auto rowOf = [&](const std::string& kept) {
        for (int row = 0; row < search->results()->rowCount(); ++row)
            if (search->results()->Path(row) == kept) return row;
        return -1;
    };

    auto* table = search->findChild<QTableView*>("resultTable");
    table->setCurrentIndex(search->results()->index(rowOf("velumark://elsewhere/docs/a.txt"), 0));
    search->OnViewNote();
    ASSERT_EQ(platform.prompts().messages.size(), 1u);
    EXPECT_TRUE(platform.prompts().messages.front().text.startsWith(
        "这台计算机没有映射共享根“elsewhere”，无法打开：velumark://elsewhere/docs/a.txt"))
        << platform.prompts().messages.front().text.toStdString();
    EXPECT_EQ(g_currentPath, first);

    table->setCurrentIndex(search->results()->index(rowOf("velumark://projects/docs/a.txt"), 0));
    search->OnViewNote();
    EXPECT_EQ(g_currentPath, "velumark://projects/docs/a.txt");
    EXPECT_EQ(w.windowTitle().toStdString(), local("docs/a.txt") + " - Velumark");
    EXPECT_EQ(platform.prompts().messages.size(), 1u);
}

// A recorded path under a root whose share is not there now: the status line says so instead of
// calling the path missing; with the share there, a path gone from it is missing.
TEST_F(SharedRootsWindow, theStatusLineSaysWhenTheShareIsNotThereInsteadOfMissing) {
    record("velumark://projects/docs/gone.txt");
    const fs::path mount = folder->path() / "mnt";
    const std::string folderText = mount.string();
    const struct {
        const char* marker;  // nullptr: an empty mount point
        std::string said;
    } cases[] = {
        {nullptr, "共享根“projects”没有挂载（" + folderText + "），无法检查此路径"},
        {"other", folderText + " 挂载的是共享根“other”，不是“projects”，无法检查此路径"},
        {"projects", "该文件(夹)已不存在"},
    };
    mapRoots("projects=" + folderText);
    for (const auto& c : cases) {
        fs::remove_all(mount);
        fs::create_directories(mount);
        if (c.marker) makeShare(mount, c.marker);
        restart((mount / "docs/gone.txt").string());
        EXPECT_NE(g_currentNoteId, 0) << c.said;
        EXPECT_EQ(status().toStdString(), c.said);
    }
}

}  // namespace
