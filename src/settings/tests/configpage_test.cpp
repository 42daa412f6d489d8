/*
 * Drives the settings dialog through clicks and typed text, then checks its widgets, the store,
 * config.ini, the log and the backup folder. The fixture opens a CConfigPage on the test store and
 * finds widgets by object name, while ScriptedPlatform stands in for message boxes, file dialogs
 * and the shell. A test queues files or answers before the click that needs them and reads the
 * recorded messages afterwards. Settings are checked by opening a second page, which reads them
 * anew. Tests that compare the store file byte for byte destroy the page first, then close the
 * store, then read the file.
 */
#include "configpage.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <algorithm>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "backup.h"
#include "db.h"
#include "sqlitestore.h"
#include "paths.h"
#include "query.h"
#include "scriptedprompts.h"
#include "state.h"
#include "storefixture.h"
#include "storeoptimize.h"

namespace fs = std::filesystem;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Adds to StoreFixture what a dialog test needs: opening the page, reaching its widgets and
// reading the template names from the list and from the store separately, so that the two can be
// compared.
class ConfigPage : public StoreFixture {
  protected:
    // The page is shown because children of a hidden window report isVisible() as false, and the
    // checks on the status label would then mean nothing.
    std::unique_ptr<CConfigPage> open() {
        auto page = std::make_unique<CConfigPage>(TestStore());
        page->show();
        return page;
    }
    // The search covers the whole widget tree and matches type and object name together. The
    // object names are therefore part of what these tests depend on: renaming a widget in the
    // dialog breaks them, and the failure prints the name looked for.
    template <typename T>
    static T* child(CConfigPage& page, const char* name) {
        T* w = page.findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    static QListWidget* list(CConfigPage& p) { return child<QListWidget>(p, "templateList"); }
    static QLineEdit* nameEdit(CConfigPage& p) { return child<QLineEdit>(p, "nameEdit"); }
    static QLabel* status(CConfigPage& p) { return child<QLabel>(p, "statusLabel"); }
    // Sends a mouse press and release to the button, so a disabled button does not react, just as
    // for a user.
    static void click(CConfigPage& p, const char* button) {
        QTest::mouseClick(child<QPushButton>(p, button), Qt::LeftButton);
    }
    static QStringList listed(CConfigPage& p) {
        QStringList out;
        for (int i = 0; i < list(p)->count(); ++i) out << list(p)->item(i)->text();
        return out;
    }
    // Reads the table again at each call, so it shows what was stored and not what the list
    // displays.
    std::vector<std::string> templates() { return rows("SELECT item_name FROM item_template"); }
    // The text arrives as a key event, as if typed, which also sets off the signals for user edits
    // that setText() would not. Chinese text has no key of its own, so the event carries it with
    // Key_unknown. For an empty text the cleared field is left as it is.
    void typeName(CConfigPage& p, const QString& text) {
        nameEdit(p)->setFocus();
        nameEdit(p)->clear();
        if (!text.isEmpty()) QTest::sendKeyEvent(QTest::Click, nameEdit(p), Qt::Key_unknown, text, Qt::NoModifier);
    }
    // Lists the files directly in the folder; a folder that does not exist gives an empty list.
    // The pattern also matches the " 恢复前.bk" copies a restore leaves there.
    QStringList backupsIn(const QString& folder) { return QDir(folder).entryList({"*.bk"}, QDir::Files); }

    // GoogleTest builds a new fixture object for each test, so queued answers and recorded
    // messages do not carry over from one test to the next.
    ScriptedPlatform platform;
};

// The five names a new test store starts with, in list order. The counts of 4, 5 and 6 templates
// in the tests below are reckoned from them.
const QStringList kDelivered{"备注", "作者", "来源", "版本", "说明"};

TEST_F(ConfigPage, opensWithTheStoresTemplatesAndTheDefaultBackupFolder) {
    auto page = open();
    EXPECT_EQ(page->windowTitle(), "Velumark设置");
    EXPECT_EQ(listed(*page), kDelivered);
    EXPECT_TRUE(nameEdit(*page)->text().isEmpty());
    EXPECT_EQ(child<QLineEdit>(*page, "backupPathEdit")->text(), Q(folder->file("backup")));
    EXPECT_TRUE(child<QLineEdit>(*page, "backupPathEdit")->isReadOnly());
    // The label stays hidden until a backup or restore has something to report.
    EXPECT_FALSE(status(*page)->isVisible());
    EXPECT_FALSE(child<QPushButton>(*page, "importButton")->isEnabled());
    EXPECT_TRUE(child<QPushButton>(*page, "okButton")->isDefault());
    // As the label's buddy, the edit field gets the focus when the label's shortcut key is
    // pressed.
    EXPECT_EQ(child<QLabel>(*page, "backupPathLabel")->buddy(), child<QLineEdit>(*page, "backupPathEdit"));
    EXPECT_TRUE(platform.prompts().messages.empty());
}

// The name goes into the store at the click on add, without waiting for OK, and the field keeps
// its text afterwards.
TEST_F(ConfigPage, addStoresTheNameAndAppendsIt) {
    auto page = open();
    typeName(*page, "页数");
    click(*page, "addButton");
    EXPECT_EQ(listed(*page), kDelivered + QStringList{"页数"});
    EXPECT_EQ(templates().back(), "页数");
    EXPECT_EQ(scalar("SELECT state FROM item_template WHERE item_name = '页数'"), "0");
    EXPECT_EQ(nameEdit(*page)->text(), "页数");
    EXPECT_TRUE(platform.prompts().messages.empty());
    // The next opening reads it from the store.
    page = open();
    EXPECT_EQ(listed(*page).back(), "页数");
}

TEST_F(ConfigPage, emptyAndDuplicateNamesAreRefusedSilentlyButPrefixesAndOtherCasesAreNot) {
    // Inserted directly, to give the upper and lower case comparisons a Latin name to collide
    // with.
    exec("INSERT INTO item_template VALUES ('Author', 0)");
    const struct {
        QString name;
        bool added;
    } cases[] = {
        {"", false},    {"备注", false}, {"Author", false}, {"aUTHOR", false},  // ASCII letters compare without case
        {"备", true},                                        // the beginning of an entry is a name of its own
        {"Auth", true}, {"注", true},    {"Author ", true},  // not trimmed
        {"ÄB", true},   {"äb", true},                        // only ASCII letters fold
    };
    // Names added by one case stay in the store for the next, and the order of the table relies on
    // that: "äb" is tried when "ÄB" is already there. The count starts at 6, stays at 6 for the
    // four refused names, and ends at 12 after the six accepted ones.
    for (const auto& c : cases) {
        auto page = open();
        const size_t before = templates().size();
        typeName(*page, c.name);
        click(*page, "addButton");
        EXPECT_EQ(templates().size(), before + (c.added ? 1 : 0)) << c.name.toStdString();
        // The list has to grow together with the table; a refused name must not appear in either.
        EXPECT_EQ(listed(*page).size(), static_cast<qsizetype>(before + (c.added ? 1 : 0))) << c.name.toStdString();
    }
    EXPECT_TRUE(platform.prompts().messages.empty());
}

TEST_F(ConfigPage, selectingCopiesTheNameAndAddingItAgainDoesNothing) {
    auto page = open();
    list(*page)->setFocus();
    QTest::keyClick(list(*page), Qt::Key_Down);  // the user's own selection of the first entry
    QTest::keyClick(list(*page), Qt::Key_Down);
    EXPECT_EQ(nameEdit(*page)->text(), "作者");
    // The field now holds a name that is in the list already, so the click is refused as a
    // duplicate and the count stays at five.
    click(*page, "addButton");
    EXPECT_EQ(templates().size(), 5u);
    EXPECT_TRUE(platform.prompts().messages.empty());
}

TEST_F(ConfigPage, deleteRemovesTheSelectedNameFromStoreAndList) {
    exec("INSERT INTO item_template VALUES ('作者', 0)");  // every row of the name goes
    auto page = open();
    // With no current entry the click must not touch the store, which holds six rows because 作者 is
    // there twice.
    click(*page, "deleteButton");  // nothing selected: nothing happens
    EXPECT_EQ(templates().size(), 6u);

    list(*page)->setCurrentRow(1);
    EXPECT_EQ(nameEdit(*page)->text(), "作者");
    click(*page, "deleteButton");
    // The list loses the selected entry, while the statement deletes by name: both rows of 作者 go,
    // and six rows become four.
    EXPECT_EQ(listed(*page), (QStringList{"备注", "来源", "版本", "说明", "作者"}));
    EXPECT_EQ(templates(), (std::vector<std::string>{"备注", "来源", "版本", "说明"}));
    // The list is left without a selection: another 删除 removes nothing.
    click(*page, "deleteButton");
    EXPECT_EQ(templates().size(), 4u);
    EXPECT_TRUE(platform.prompts().messages.empty());
}

TEST_F(ConfigPage, failedStatementsShowTheDatabaseErrorAndKeepTheList) {
    auto page = open();
    // Dropped after the page was opened, so the list is filled and names can be chosen, but each
    // statement that follows fails.
    exec("DROP TABLE item_template");
    typeName(*page, "页数");
    click(*page, "addButton");
    list(*page)->setCurrentRow(0);
    click(*page, "deleteButton");
    // Neither the add nor the delete reached the store, so the list has to look as it did at the
    // start.
    EXPECT_EQ(listed(*page), kDelivered);
    ASSERT_EQ(platform.prompts().messages.size(), 2u);
    EXPECT_EQ(platform.prompts().messages[0].text, "添加失败：no such table: item_template");
    EXPECT_EQ(platform.prompts().messages[1].text, "删除失败：no such table: item_template");
    // Each of the two clicks gives one message, with SQLite's own error text after the Chinese
    // prefix.
    for (const ShownMessage& m : platform.prompts().messages) {
        EXPECT_EQ(m.caption, "错误");
        EXPECT_EQ(m.icon, PromptIcon::Error);
    }
}

TEST_F(ConfigPage, chosenFolderGoesToConfigIniAndShowsNextTime) {
    auto page = open();
    // Queued before the click, because the scripted folder dialog takes its answer from here as
    // soon as it is opened.
    platform.prompts().files.push_back("/srv/备份 folder");
    click(*page, "browseButton");
    ASSERT_EQ(platform.prompts().dialogs.size(), 1u);
    EXPECT_EQ(platform.prompts().dialogs[0].kind, ShownFileDialog::Folder);
    EXPECT_EQ(platform.prompts().dialogs[0].title, "请选择保存备份数据的目录");
    EXPECT_EQ(child<QLineEdit>(*page, "backupPathEdit")->text(), "/srv/备份 folder");
    // Read straight from config.ini, to show that the choice was saved without OK being pressed.
    EXPECT_EQ(ReadBackupFolder(Q(folder->file("config.ini"))), "/srv/备份 folder");

    page = open();
    EXPECT_EQ(child<QLineEdit>(*page, "backupPathEdit")->text(), "/srv/备份 folder");
}

TEST_F(ConfigPage, cancellingEitherDialogChangesNothing) {
    // Closed to read the complete file as a reference, then opened again and attached to the
    // cache, so that the page works on a live store.
    CloseStore();
    const std::string store = folder->readFile("velumark.db");
    std::string error;
    ASSERT_TRUE(OpenStore(error));
    g_itemCache.Attach(TestStore(), "");
    // Taken after the reopening, so that only what the dialog itself logs could make a difference.
    const std::string log = logText();

    auto page = open();
    click(*page, "browseButton");   // the scripted folder dialog is cancelled
    click(*page, "restoreButton");  // and so is the open-file dialog
    ASSERT_EQ(platform.prompts().dialogs.size(), 2u);
    EXPECT_EQ(platform.prompts().dialogs[1].kind, ShownFileDialog::Open);
    EXPECT_EQ(platform.prompts().dialogs[1].title, "请选择需要恢复的备份数据");
    EXPECT_EQ(platform.prompts().dialogs[1].filters, "备份文件(*.bk) (*.bk);;所有文件(*.*) (*)");
    // It opens in the backup folder.
    EXPECT_EQ(platform.prompts().dialogs[1].proposedName, Q(folder->file("backup")));
    EXPECT_EQ(child<QLineEdit>(*page, "backupPathEdit")->text(), Q(folder->file("backup")));
    EXPECT_FALSE(status(*page)->isVisible());
    // Cancelling must not write the default folder into the settings; the file stays absent.
    EXPECT_FALSE(fs::exists(folder->path() / "config.ini"));
    EXPECT_EQ(logText(), log);
    // The page was built on this store, so it has to be gone before the store is closed.
    page.reset();
    CloseStore();
    EXPECT_EQ(folder->readFile("velumark.db"), store);
}

TEST_F(ConfigPage, firstBackupCreatesTheDefaultFolderAndLogsThePath) {
    auto page = open();
    click(*page, "backupButton");
    EXPECT_TRUE(status(*page)->isVisible());
    EXPECT_EQ(status(*page)->text(), "备份成功");
    // The button has to be usable again once the backup is finished.
    EXPECT_TRUE(child<QPushButton>(*page, "backupButton")->isEnabled());
    const QStringList made = backupsIn(Q(folder->file("backup")));
    ASSERT_EQ(made.size(), 1);
    // A name such as "2010-01-05 13-45-12.bk" matches; a numbered one ending in " (2).bk" would
    // not, so this also shows that the first backup got the plain name.
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\d \d\d-\d\d-\d\d\.bk$)").match(made[0]).hasMatch())
        << made[0].toStdString();
    // A snapshot of the open store: the same templates, readable on its own.
    sqlite3* copy = nullptr;
    ASSERT_EQ(sqlite3_open_v2(folder->file("backup/" + made[0].toStdString()).c_str(), &copy, SQLITE_OPEN_READONLY,
                              nullptr),
              SQLITE_OK);
    QueryRows names;
    EXPECT_EQ(CollectRows(copy, "SELECT item_name FROM item_template", {}, names), SQLITE_OK);
    sqlite3_close(copy);
    EXPECT_EQ(names.values, templates());
    // The log line carries the full path of the file made, which ties the entry to this backup.
    EXPECT_NE(logText().find("备份数据" + folder->file("backup") + "/" + made[0].toStdString() + "备份成功"),
              std::string::npos)
        << logText();
    EXPECT_TRUE(platform.prompts().messages.empty());
}

TEST_F(ConfigPage, backupOfTheSameSecondGetsANumberedNameAndKeepsTheEarlierFile) {
    // Backups already taken "in this second": every name the click can produce exists.
    const QDateTime now = QDateTime::currentDateTime();
    // The seconds from -2 to 60 give 63 file names. The click may therefore come up to a minute
    // after "now" was read and still find its name taken.
    for (int s = -2; s <= 60; ++s) {
        const QDateTime t = now.addSecs(s);
        // The name is built with the functions the program uses, so the files made here follow its
        // naming even if the format changes.
        const std::string name = BackupFileName(FormatTimeText(t.date().year(), t.date().month(), t.date().day(),
                                                               t.time().hour(), t.time().minute(), t.time().second()))
                                     .toStdString();
        folder->writeFile("backup/" + name, "earlier backup");
    }
    const QStringList before = backupsIn(Q(folder->file("backup")));
    auto page = open();
    click(*page, "backupButton");
    EXPECT_EQ(status(*page)->text(), "备份成功");
    QStringList added;
    // Sorts the files after the click into those that were there before, whose content must be
    // untouched, and those that are new.
    for (const QString& name : backupsIn(Q(folder->file("backup")))) {
        if (before.contains(name))
            EXPECT_EQ(folder->readFile("backup/" + name.toStdString()), "earlier backup");
        else
            added << name;
    }
    ASSERT_EQ(added.size(), 1) << added.join(", ").toStdString();
    // Numbering starts at 2, because the file with the plain name counts as the first.
    EXPECT_TRUE(added[0].endsWith(" (2).bk")) << added[0].toStdString();
    EXPECT_NE(logText().find("备份数据" + folder->file("backup/" + added[0].toStdString()) + "备份成功"), std::string::npos)
        << logText();
}

TEST_F(ConfigPage, trailingSlashGivesOneSeparatorAndMissingParentFails) {
    const std::string chosen = folder->file("saved");
    // The setting is written by hand with a slash at its end. "saved" does not exist, but its
    // parent does, so the backup can create it.
    folder->writeFile("config.ini", "[backup]\npath=" + chosen + "/\n");
    auto page = open();
    click(*page, "backupButton");
    EXPECT_EQ(status(*page)->text(), "备份成功");
    ASSERT_EQ(backupsIn(Q(chosen)).size(), 1);
    EXPECT_NE(logText().find("备份数据" + chosen + "/" + backupsIn(Q(chosen))[0].toStdString()), std::string::npos)
        << logText();

    // The second half uses a path with more than one missing level. The page is opened again so
    // that it reads the changed config.ini.
    folder->writeFile("config.ini", "[backup]\npath=" + folder->file("no/such/folder") + "\n");
    page = open();
    click(*page, "backupButton");
    EXPECT_EQ(status(*page)->text(), "备份失败");
    // The failed backup must not leave the first part of the path behind.
    EXPECT_FALSE(fs::exists(folder->path() / "no"));
    EXPECT_NE(logText().find("备份失败，原因："), std::string::npos);
}

// The backup path is the folder, a separator and the file name. With an empty folder it would
// start at the root, as in "/2010-01-05 13-45-12.bk", so the dialog has to refuse before it builds
// one.
TEST_F(ConfigPage, emptyBackupFolderFailsInsteadOfWritingToTheRoot) {
    folder->writeFile("config.ini", "[backup]\npath=\n");
    auto page = open();
    EXPECT_EQ(child<QLineEdit>(*page, "backupPathEdit")->text(), "");
    click(*page, "backupButton");
    EXPECT_EQ(status(*page)->text(), "备份失败");
    EXPECT_NE(logText().find("备份失败，原因：备份目录为空"), std::string::npos) << logText();
}

TEST_F(ConfigPage, restoringABackupBringsItsNotesBackThroughTheOpenConnection) {
    addNoteSet("/docs/a.txt", {{"备注", "备份前"}});
    auto page = open();
    click(*page, "backupButton");
    const QStringList made = backupsIn(Q(folder->file("backup")));
    ASSERT_EQ(made.size(), 1);
    // The path row is deleted and the text changed, so the two checks on the notes below can pass
    // only with the backup's data.
    exec("DELETE FROM file_info");
    exec("UPDATE item_info SET value = '备份后'");

    // A template added after the backup shows that the restore also refreshes the list in the open
    // page: six names have to become the five delivered ones again.
    typeName(*page, "备份后的模板");
    click(*page, "addButton");
    ASSERT_EQ(templates().size(), 6u);

    const QString backup = Q(folder->file("backup")) + "/" + made[0];
    platform.prompts().files.push_back(backup);
    // The handle is noted to show that the restore replaces the contents behind the open
    // connection and does not open another one.
    sqlite3* const connection = g_db;
    click(*page, "restoreButton");
    EXPECT_EQ(status(*page)->text(), "恢复成功");
    EXPECT_TRUE(child<QPushButton>(*page, "restoreButton")->isEnabled());
    EXPECT_EQ(g_db, connection);
    EXPECT_EQ((g_itemCache.store() ? SqliteHandle(*g_itemCache.store()) : nullptr), g_db);
    EXPECT_EQ(rows("SELECT pathname FROM file_info"), std::vector<std::string>{"/docs/a.txt"});
    EXPECT_EQ(scalar("SELECT value FROM item_info"), "备份前");
    EXPECT_EQ(listed(*page), kDelivered);
    EXPECT_NE(logText().find("数据" + backup.toStdString() + "恢复成功"), std::string::npos) << logText();
    EXPECT_TRUE(platform.prompts().messages.empty());
    // The store as it was before the restore stays in the backup folder.
    EXPECT_EQ(QDir(Q(folder->file("backup"))).entryList({"* 恢复前.bk"}, QDir::Files).size(), 1);
    // The pattern finds both files: the backup made by the click and the copy of the store from
    // just before the restore.
    EXPECT_EQ(backupsIn(Q(folder->file("backup"))).size(), 2);
}

TEST_F(ConfigPage, restoringSomethingElseFailsAndLeavesTheStoreByteForByte) {
    addNoteSet("/docs/a.txt", {{"备注", "keep"}});
    CloseStore();
    // Read while the store is closed; compared at the end, after the page is gone and the store is
    // closed again.
    const std::string store = folder->readFile("velumark.db");
    std::string error;
    ASSERT_TRUE(OpenStore(error));
    g_itemCache.Attach(TestStore(), "");

    folder->writeFile("picture.bk", "\x89PNG not a database at all");
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(folder->file("other.db").c_str(), &other), SQLITE_OK);
    // A real database with one of the five tables, so the message has to list the other four.
    ASSERT_EQ(ExecSql(other, "CREATE TABLE file_info (id INTEGER)"), SQLITE_OK);
    sqlite3_close(other);

    auto page = open();
    const struct {
        const char* name;
        QString reason;
    } cases[] = {
        {"picture.bk", "file is not a database"},
        {"other.db", "不是Velumark的数据文件，缺少数据表：file_note, item_info, file_log, item_template"},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so that the count of one belongs to this click alone.
        platform.prompts().messages.clear();
        platform.prompts().files.push_back(Q(folder->file(c.name)));
        click(*page, "restoreButton");
        EXPECT_EQ(status(*page)->text(), "恢复失败") << c.name;
        // After a failure the user must be able to choose another file.
        EXPECT_TRUE(child<QPushButton>(*page, "restoreButton")->isEnabled());
        // The user is told why, in one message.
        ASSERT_EQ(platform.prompts().messages.size(), 1u) << c.name;
        EXPECT_EQ(platform.prompts().messages[0].text, c.reason);
        EXPECT_EQ(platform.prompts().messages[0].caption, "错误");
        EXPECT_EQ(platform.prompts().messages[0].icon, PromptIcon::Error);
        EXPECT_NE(logText().find("恢复失败，原因：" + c.reason.toStdString()), std::string::npos) << logText();
    }
    EXPECT_EQ(scalar("SELECT value FROM item_info"), "keep");
    // Refused before anything was written: no copy of the store before the restore either.
    EXPECT_FALSE(fs::exists(folder->path() / "backup"));
    // The page goes before the store it was built on; only then is the file closed and compared.
    page.reset();
    CloseStore();
    EXPECT_EQ(folder->readFile("velumark.db"), store);
}

// Changes in this dialog take effect at their own buttons, so OK has nothing left to save. A name
// that was typed but not added is dropped by both buttons, and they differ only in the result
// code.
TEST_F(ConfigPage, okAndCancelOnlyClose) {
    for (const char* button : {"okButton", "cancelButton"}) {
        auto page = open();
        typeName(*page, "未保存");
        click(*page, button);
        EXPECT_FALSE(page->isVisible());
        // One side is made a std::string so that the texts are compared; two char pointers would
        // compare their addresses.
        EXPECT_EQ(page->result(), button == std::string("okButton") ? QDialog::Accepted : QDialog::Rejected);
    }
    EXPECT_EQ(templates().size(), 5u);
    EXPECT_FALSE(fs::exists(folder->path() / "config.ini"));
}

// The scripted shell returns the result set for each case without repairing anything, so this test
// covers just how the page turns a result into text, caption and icon.
TEST_F(ConfigPage, repairShowsOneMessageForEachOutcome) {
    const struct {
        RepairResult result;
        QString text;
        QString caption;
        PromptIcon icon;
    } cases[] = {
        {RepairResult::Repaired, "恭喜，修复成功", "成功", PromptIcon::Information},
        {RepairResult::KeyNotCreated, "无法创建注册表项，修复失败", "错误", PromptIcon::Error},
        {RepairResult::ValueNotWritten, "注册表写入数据失败。如果是VISTA系统，需要管理员权限", "错误",
         PromptIcon::Error},
        {RepairResult::FileNotWritten,
         "无法写入文件“/d/applications/velumark.desktop”，修复失败。请检查该文件所在的文件夹是否允许写入。", "错误",
         PromptIcon::Error},
    };
    auto page = open();
    for (const auto& c : cases) {
        platform.prompts().messages.clear();
        platform.shell().repairResult = c.result;
        // Set for each case, though only FileNotWritten shows a file name in its message.
        platform.shell().repairFailedFile = "/d/applications/velumark.desktop";
        click(*page, "repairButton");
        ASSERT_EQ(platform.prompts().messages.size(), 1u);
        EXPECT_EQ(platform.prompts().messages[0].text, c.text);
        EXPECT_EQ(platform.prompts().messages[0].caption, c.caption);
        EXPECT_EQ(platform.prompts().messages[0].icon, c.icon);
    }
    // Four cases with one click each: the page calls the shell once per click and does not retry
    // after a failure.
    EXPECT_EQ(platform.shell().repairs, 4);
}

#ifndef _WIN32
TEST_F(ConfigPage, repairIntoAnUnwritableDataFolderShowsTheErrorOnly) {
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    // A plain file stands where the "applications" folder would have to be. Creating the folder
    // then fails even for root, whom missing write permission would not stop.
    QFile blocker(data.path() + "/applications");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    // Kept apart from the value, because a variable that is set but empty and one that is not set
    // look the same in oldData.
    const bool hadData = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    // The real QtShell takes the place of the scripted one, which is returned and kept for later.
    // Message boxes are still recorded by the scripted prompts.
    auto previous = installShell(std::make_unique<QtShell>());

    auto page = open();
    click(*page, "repairButton");

    // The shell and the environment are put back before the assertions, because a failing ASSERT
    // leaves the test at once and would pass the changed state on to later tests.
    installShell(std::move(previous));
    if (hadData)
        qputenv("XDG_DATA_HOME", oldData);
    else
        qunsetenv("XDG_DATA_HOME");
    ASSERT_EQ(platform.prompts().messages.size(), 1u);
    EXPECT_EQ(platform.prompts().messages[0].caption, "错误");
    EXPECT_EQ(platform.prompts().messages[0].icon, PromptIcon::Error);
    EXPECT_TRUE(platform.prompts().messages[0].text.contains(data.path() + "/applications/velumark.desktop"));
    // The failure must not be followed or mixed with the text for success.
    EXPECT_FALSE(platform.prompts().messages[0].text.contains("成功"));
}
#endif

}  // namespace

// The setting lives in two places, config.ini for the next start and the open store for notes
// saved from now on. Both have to change at the click on the box, without OK.
TEST_F(ConfigPage, theCommentAttributeBoxIsOffByDefaultAndGoesToConfigIniAndTheStoreAtOnce) {
    const QString ini = Q(folder->file("config.ini"));
    auto page = open();
    QCheckBox* box = child<QCheckBox>(*page, "xattrCheck");
    // ASSERT stops here if the box is missing, because the following lines use the pointer.
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "在文件属性中显示注释");
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(TestStore().writesCommentAttributes());

    box->click();
    EXPECT_TRUE(TestStore().writesCommentAttributes());
    // Read with QSettings itself, to fix the key and the stored form "1" independently of the
    // page's own reading.
    EXPECT_EQ(QSettings(ini, QSettings::IniFormat).value("interop/xattr").toString(), "1");
    page = open();
    EXPECT_TRUE(child<QCheckBox>(*page, "xattrCheck")->isChecked());

    // The second page switches it off again, which shows that the box also writes the setting back
    // and not just the first change.
    child<QCheckBox>(*page, "xattrCheck")->click();
    EXPECT_FALSE(TestStore().writesCommentAttributes());
    EXPECT_FALSE(ReadCommentAttributeSetting(ini));
}

// 优化… on a store made with 4 KB pages: asked first (No changes nothing), then converted after a
// backup under a progress dialog whose cancel button is gone once the VACUUM starts, the result
// told; a second click says there is nothing to do.
TEST_F(ConfigPage, optimizeAsksThenConvertsUnderAProgressDialogAndTellsTheResult) {
    // SQLite applies a new page size to an existing database only when VACUUM rebuilds the file,
    // so the two statements belong together in this order.
    exec("PRAGMA page_size = 4096");
    exec("VACUUM");
    // Enough items for the index rebuild to be seen under way.
    exec("INSERT INTO file_note VALUES (NULL, 0, '2020-01-01 00:00:00');"
         " INSERT INTO file_info VALUES (last_insert_rowid(), '/docs/a.txt', '2020-01-01 00:00:00', 2);"
         " WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60000)"
         " INSERT INTO item_info SELECT (SELECT max(id) FROM file_note), 'n' || i, '文本', '项目预算第' || i || '版',"
         " '2020-01-01 00:00:00', '' FROM n");
    const std::string store = folder->file("velumark.db");
    auto page = open();
    QPushButton* button = child<QPushButton>(*page, "optimizeButton");
    EXPECT_EQ(button->text(), "优化…");
    // The optimize button has to follow the backup button in the tab order and sit in the same
    // group.
    EXPECT_EQ(child<QPushButton>(*page, "backupButton")->nextInFocusChain(), button);
    EXPECT_EQ(button->parentWidget(), child<QWidget>(*page, "backupGroup"));

    platform.prompts().answers = {PromptAnswer::No};
    click(*page, "optimizeButton");
    ASSERT_EQ(platform.prompts().messages.size(), 1u);
    // The first message is the question. It has to warn about saves in other windows and name the
    // folder where the backup will go.
    const ShownMessage& question = platform.prompts().messages[0];
    EXPECT_EQ(question.caption, "提示");
    EXPECT_EQ(question.buttons, PromptButtons::YesNo);
    EXPECT_TRUE(question.text.contains("其他窗口的保存须等待，超过 5 秒即失败")) << question.text.toStdString();
    EXPECT_TRUE(question.text.contains(Q(folder->file("backup")))) << question.text.toStdString();
    // After No, the page size is unchanged and no backup has been made, so the question comes
    // before both steps.
    EXPECT_EQ(StorePageSize(store), 4096);
    EXPECT_TRUE(backupsIn(Q(folder->file("backup"))).isEmpty());

    // Looks at the progress dialog while the conversion runs.
    QStringList labels;
    bool cancellableWhileIndexing = false;
    int indexMaximum = -1;
    // The click does not return until the conversion has ended, so the progress dialog can only be
    // looked at from a timer that fires while the page lets events run.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* progress = page->findChild<QProgressDialog*>("optimizeProgress");
        if (!progress || !progress->isVisible()) return;
        const QString label = progress->labelText();
        // A label is noted when it differs from the last one, so a text that stays on screen for
        // many ticks is listed once.
        if (labels.isEmpty() || labels.back() != label) labels << label;
        if (label.startsWith("正在重建文本索引")) {
            // Once a button has been seen during the index rebuild the flag stays true, so a
            // single wrong moment is enough to fail the test.
            cancellableWhileIndexing = cancellableWhileIndexing || progress->findChild<QPushButton*>() != nullptr;
            indexMaximum = progress->maximum();
        }
    });
    watch.start(5);
    platform.prompts().answers = {PromptAnswer::Yes};
    click(*page, "optimizeButton");
    watch.stop();
    EXPECT_EQ(StorePageSize(store), kStorePageSize);
    EXPECT_EQ(backupsIn(Q(folder->file("backup"))).size(), 1);
    // The count goes on from the first click: message 0 is the question answered with No, 1 the
    // same question answered with Yes, and 2 the result.
    ASSERT_EQ(platform.prompts().messages.size(), 3u);
    const ShownMessage& told = platform.prompts().messages[2];
    EXPECT_EQ(told.caption, "提示");
    EXPECT_EQ(told.icon, PromptIcon::Information);
    EXPECT_TRUE(told.text.startsWith("已优化：数据页 4 KB → 16 KB")) << told.text.toStdString();
    EXPECT_TRUE(told.text.contains("优化前的备份：" + Q(folder->file("backup")))) << told.text.toStdString();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](const QString& l) { return l.startsWith("正在重建文本索引："); }))
        << labels.join(" | ").toStdString();
    EXPECT_FALSE(cancellableWhileIndexing);
    // The progress bar's maximum has to be the number of items, so that its position shows how
    // many have been indexed.
    EXPECT_EQ(std::to_string(indexMaximum), scalar("SELECT count(*) FROM item_info"));
    // The progress dialog must be destroyed, not just hidden, when the click returns.
    EXPECT_EQ(page->findChild<QProgressDialog*>("optimizeProgress"), nullptr);
    // The window's own connection reads the converted store.
    EXPECT_EQ(scalar("SELECT count(*) FROM item_info WHERE value LIKE '%预算第60000版%'"), "1");

    // The page size is right by now, so the page answers with one message and asks nothing. The
    // total goes from three to four, and no second backup is made.
    click(*page, "optimizeButton");
    ASSERT_EQ(platform.prompts().messages.size(), 4u);
    EXPECT_EQ(platform.prompts().messages[3].text, "数据文件的页已是 16 KB，不需要优化");
    EXPECT_EQ(backupsIn(Q(folder->file("backup"))).size(), 1);
}

