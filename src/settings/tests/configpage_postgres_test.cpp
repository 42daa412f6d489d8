// The settings dialog on a team's PostgreSQL store: its backup is a store file, and its restore asks
// first, naming the server and the database, then replaces the notes and has the pages reload.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "backup.h"
#include "configpage.h"
#include "operations.h"
#include "paths.h"
#include "postgresserver.h"
#include "query.h"
#include "relinkdlg.h"
#include "scriptedprompts.h"
#include "storefixture.h"
#include "tempfolder.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

class TeamConfigPage : public PostgresTest {
  protected:
    void SetUp() override {
        PostgresTest::SetUp();
        folder = std::make_unique<TempProgramFolder>();
        static int made = 0;
        database = "settings_" + std::to_string(++made);
        std::string error;
        ASSERT_TRUE(server().superuserExec("DROP DATABASE IF EXISTS " + database, error)) << error;
        ASSERT_TRUE(server().superuserExec(
            "CREATE DATABASE " + database + " OWNER team ENCODING 'UTF8' TEMPLATE template0", error))
            << error;
        // A password the server does not ask for: no message may show it.
        store = OpenStoreAt(server().location(database) + " password=secret", error);
        ASSERT_TRUE(store) << error;
        path = folder->file("报告.txt");
        folder->writeFile("报告.txt", "x");
    }

    void save(const std::string& text) {
        ASSERT_TRUE(AddItem(*store, path, TextItem("备注", text), "2024-05-06 07:08:09").done());
    }
    // The note as the store holds it now.
    std::string note() {
        std::vector<ItemDetail> items;
        std::string error;
        EXPECT_EQ(ReadItemDetails(*store, path, items, error), kStoreOk) << error;
        return items.size() == 1 ? items[0].text : "(" + std::to_string(items.size()) + " items)";
    }
    void click(CConfigPage& page, const char* button) {
        QTest::mouseClick(page.findChild<QPushButton*>(button), Qt::LeftButton);
    }
    QString status(CConfigPage& page) { return page.findChild<QLabel*>("statusLabel")->text(); }
    QStringList inBackups(const QString& pattern) {
        return QDir(Q(folder->file("backup"))).entryList({pattern}, QDir::Files);
    }

    ScriptedPlatform platform;
    std::unique_ptr<TempProgramFolder> folder;
    std::string database;
    std::unique_ptr<Store> store;
    std::string path;
};

// 备份 writes the team store as a store file; 恢复 asks first: 否 leaves the store and the backup
// folder as they were, a file that is no store is refused with the reason, 是 brings the backup's
// notes back, keeps the store as it was beside the backups and has the pages reload.
TEST_F(TeamConfigPage, backupAndARestoreThatAsksFirst) {
    save("备份前");
    CConfigPage page(*store);
    page.show();
    QSignalSpy restored(&page, &CConfigPage::storeRestored);
    click(page, "backupButton");
    EXPECT_EQ(status(page), "备份成功");
    const QStringList made = inBackups("*.bk");
    ASSERT_EQ(made.size(), 1);
    const QString backup = Q(folder->file("backup")) + "/" + made[0];
    QString reason;
    EXPECT_TRUE(IsStoreFile(backup, reason)) << reason.toStdString();

    save("备份后");
    const QString question = "将用备份替换团队库（套接字文件夹 " + Q(server().folder()) + "，端口 5432，数据库 " +
                             Q(database) + "）中全体成员的注释，此操作不能撤销。要继续吗？";
    const QString notAStore = Q(folder->file("picture.bk"));
    folder->writeFile("picture.bk", "\x89PNG not a database at all");
    const struct {
        QString file;
        PromptAnswer answer;
        std::vector<QString> messages;  // after the question
    } refused[] = {
        {backup, PromptAnswer::No, {}},
        {notAStore, PromptAnswer::Yes, {"file is not a database"}},
    };
    for (const auto& r : refused) {
        platform.prompts().messages.clear();
        platform.prompts().files.push_back(r.file);
        platform.prompts().answers.push_back(r.answer);
        click(page, "restoreButton");
        ASSERT_EQ(platform.prompts().messages.size(), 1 + r.messages.size()) << r.file.toStdString();
        const ShownMessage& asked = platform.prompts().messages[0];
        EXPECT_EQ(asked.text, question);
        EXPECT_EQ(asked.buttons, PromptButtons::YesNo);
        for (size_t m = 0; m < r.messages.size(); ++m)
            EXPECT_TRUE(platform.prompts().messages[m + 1].text.contains(r.messages[m]))
                << platform.prompts().messages[m + 1].text.toStdString();
        for (const ShownMessage& shown : platform.prompts().messages) EXPECT_FALSE(shown.text.contains("secret"));
        EXPECT_EQ(note(), "备份后");
        EXPECT_TRUE(inBackups("* 恢复前.bk").isEmpty());
        EXPECT_EQ(restored.count(), 0);
    }

    platform.prompts().messages.clear();
    platform.prompts().files.push_back(backup);
    platform.prompts().answers.push_back(PromptAnswer::Yes);
    click(page, "restoreButton");
    ASSERT_EQ(platform.prompts().messages.size(), 1u);
    EXPECT_EQ(status(page), "恢复成功");
    EXPECT_EQ(note(), "备份前");
    EXPECT_EQ(restored.count(), 1);
    const QStringList kept = inBackups("* 恢复前.bk");
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(IsStoreFile(Q(folder->file("backup")) + "/" + kept[0], reason)) << reason.toStdString();
}

// 找回移动的文件 on a team store with a shared root: the rows show this machine's paths, and 更新
// gives the store the kept forms.
TEST_F(TeamConfigPage, movedFilesUnderASharedRootAreShownLocallyAndRelinkedInTheKeptForm) {
    const std::filesystem::path share = folder->path() / "share";
    std::filesystem::create_directories(share / "docs");
    folder->writeFile("share/.velumark-root", "projects\n");
    folder->writeFile("share/docs/plan.txt", "a plan");
    SharedRoots roots;
    ASSERT_TRUE(roots.Add("projects", share.string()));
    store->SetSharedRoots(roots);
    const SaveItemResult saved =
        AddItem(*store, "velumark://projects/docs/plan.txt", TextItem("备注", "计划"), "2024-05-06 07:08:09");
    ASSERT_TRUE(saved.done()) << saved.error;
    std::filesystem::rename(share / "docs/plan.txt", share / "docs/plan-final.txt");

    CConfigPage page(*store);
    page.show();
    platform.prompts().files.push_back(Q(share.string()));
    std::vector<std::string> shown;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<CRelinkDlg*>(QApplication::activeModalWidget());
        if (!dialog) return;
        auto* rows = dialog->findChild<QTableWidget*>("matchList");
        for (int row = 0; row < rows->rowCount(); ++row) {
            shown.push_back(rows->item(row, 0)->text().toStdString() + " -> " +
                            rows->item(row, 1)->text().toStdString());
            rows->item(row, 0)->setCheckState(Qt::Checked);
        }
        QTest::mouseClick(dialog->findChild<QPushButton*>("updateButton"), Qt::LeftButton);
    });
    poll.start();
    click(page, "relinkButton");
    poll.stop();
    EXPECT_EQ(shown, std::vector<std::string>{(share / "docs/plan.txt").string() + " -> " +
                                              (share / "docs/plan-final.txt").string()});
    EXPECT_EQ(NoteIdOfPath(*store, "velumark://projects/docs/plan-final.txt"), saved.noteId);
    EXPECT_EQ(NoteIdOfPath(*store, "velumark://projects/docs/plan.txt"), 0);
}

}  // namespace
