// What a start does with the program folder and its store, and Qt's own texts in Chinese.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <iostream>

#include "notepage.h"
#include "query.h"
#include "state.h"
#include "tabsheet.h"
#include "language.h"
#include "velumarkapp.h"
#include "windowfixture.h"

namespace {

namespace fs = std::filesystem;

// Starts the window on program folders in different states: a missing or empty store, a file that
// is no usable store, a store with a foreign trigger, and a folder with an odd name. Those tests
// put the file in place, call start() and compare messages, tabs and stored data. The last test
// leaves the fixture aside and opens real Qt prompts, which block, so OnNextModal arms a timer
// beforehand that reads and closes each one. Commit supplies text as an input method event, which
// works for characters without a key.
void Commit(QWidget* w, const QString& text) {
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(w, &event);
}

class Startup : public WindowFixture {
protected:
    // Types a name and a content into the note page and presses 添加.
    void addItem(CNotePage* page, const QString& name, const QString& content) {
        // Both fields are selected before the commit, so text already there is replaced and the
        // helper can be used on a filled page.
        QLineEdit* nameEdit = page->findChild<QComboBox*>("nameCombo")->lineEdit();
        nameEdit->selectAll();
        Commit(nameEdit, name);
        QPlainTextEdit* contentEdit = page->findChild<QPlainTextEdit*>("contentEdit");
        contentEdit->selectAll();
        Commit(contentEdit, content);
        QPushButton* save = page->findChild<QPushButton*>("saveButton");
        // A failed ASSERT here leaves only addItem; the calling test goes on to its own checks.
        ASSERT_TRUE(save->isEnabled());
        QTest::mouseClick(save, Qt::LeftButton);
    }
};

TEST_F(Startup, missingOrEmptyStoreIsMadeFromTheSchemaAndTakesAFirstSaveAtOnce) {
    // SQLite treats a file of zero bytes as a new database, so both rounds begin without any
    // tables.
    for (const bool emptyFile : {false, true}) {
        fs::remove(folder->path() / "velumark.db");
        // The log is checked for being empty at the end of the round, so lines from earlier work
        // must go first.
        fs::remove(folder->path() / "log.txt");
        if (emptyFile) folder->writeFile("velumark.db", "");
        CVelumarkDlg& w = start("/data/first.txt");
        ASSERT_EQ(w.tabSheet()->count(), 4);
        EXPECT_TRUE(platform.prompts().messages.empty());
        // The delivered templates are offered at once.
        EXPECT_GE(w.notePage()->findChild<QComboBox*>("nameCombo")->findText("备注"), 0);

        addItem(w.notePage(), "备注", "第一条");
        EXPECT_NE(g_currentNoteId, 0);
        // The id the window holds must be the one a fresh lookup by path finds, which shows that
        // the save reached the store.
        EXPECT_EQ(NoteIdOfPath(TestStore(), "/data/first.txt"), g_currentNoteId);
        EXPECT_TRUE(platform.prompts().messages.empty());
        // No query failed on a store without tables.
        EXPECT_EQ(folder->readFile("log.txt"), "") << (emptyFile ? "empty file" : "missing file");
        // The window is destroyed before the next round deletes the store file.
        window.reset();
    }
}

TEST_F(Startup, aFileThatIsNoStoreGetsOneErrorNamingItAndIsLeftAlone) {
    // A case with empty sql gets its bytes written as they are; otherwise the statements build a
    // real SQLite file. The songs store has none of the needed tables, so its reason lists all
    // five, while the last case has the tables and fails on the column value of item_info.
    const struct {
        const char* what;
        std::string sql;  // made as an SQLite file with these statements, or else ...
        std::string bytes;
        std::string reason;
    } cases[] = {
        {"text", "", "这不是数据库，只是一个文本文件。\n", "不是SQLite数据文件"},
        {"another program's store", "CREATE TABLE songs (title TEXT); INSERT INTO songs VALUES ('a');", "",
         "不是Velumark的数据文件，缺少数据表：file_info, file_note, item_info, file_log, item_template"},
        {"a table without a column",
         "CREATE TABLE file_info (id, pathname, description); CREATE TABLE file_note (id, description); "
         "CREATE TABLE item_info (id, name, type, description); CREATE TABLE file_log (id, log); "
         "CREATE TABLE item_template (item_name);",
         "", "不是Velumark的数据文件，数据表item_info缺少列：value"},
    };
    for (const auto& c : cases) {
        const fs::path store = folder->path() / "velumark.db";
        fs::remove(store);
        if (c.sql.empty()) {
            folder->writeFile("velumark.db", c.bytes);
        } else {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(store.c_str(), &db), SQLITE_OK);
            ASSERT_EQ(ExecSql(db, c.sql), SQLITE_OK);
            sqlite3_close(db);
        }
        // Taken before the start and compared after the window is gone, so a write during opening,
        // use or closing would be noticed.
        const std::string before = folder->readFile("velumark.db");
        platform.prompts().messages.clear();

        CVelumarkDlg& w = start("/some/path");
        ASSERT_EQ(platform.prompts().messages.size(), 1u) << c.what;
        const ShownMessage& m = platform.prompts().messages.front();
        EXPECT_EQ(m.text.toStdString(), "无法使用数据文件 " + store.string() + "：" + c.reason) << c.what;
        EXPECT_EQ(m.caption, "错误");
        EXPECT_EQ(m.icon, PromptIcon::Error);
        // Without a usable store the window has no pages and no connection, and its title names no
        // path.
        EXPECT_EQ(w.tabSheet()->count(), 0) << c.what;
        EXPECT_EQ(g_db, nullptr);
        EXPECT_EQ(w.windowTitle(), "Velumark");

        // The window is shown first, because only then does isVisible() being false prove that the
        // exit button closed it.
        w.show();
        w.findChild<QPushButton*>("exitButton")->click();
        EXPECT_FALSE(w.isVisible());
        window.reset();
        EXPECT_EQ(folder->readFile("velumark.db"), before) << c.what;
        EXPECT_EQ(platform.prompts().messages.size(), 1u) << c.what;
    }
}

// A store another program put a trigger in opens with the notes reachable, and the start says so
// in one message box; a save after it shows nothing more about it.
TEST_F(Startup, aStoreWithAForeignTriggerOpensWithOneWarning) {
    const fs::path store = folder->path() / "velumark.db";
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(store.c_str(), &db), SQLITE_OK);
        // On each insert the trigger deletes the other rows of item_info. It is created through a
        // plain SQLite connection, closed again before the window opens the file.
        ASSERT_EQ(ExecSql(db, "CREATE TRIGGER evil AFTER INSERT ON item_info BEGIN DELETE FROM item_info"
                              " WHERE id <> NEW.id; END"),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    platform.prompts().messages.clear();
    CVelumarkDlg& w = start("/data/first.txt");
    ASSERT_EQ(w.tabSheet()->count(), 4);
    ASSERT_EQ(platform.prompts().messages.size(), 1u);
    const ShownMessage& m = platform.prompts().messages.front();
    EXPECT_TRUE(m.text.startsWith("数据文件中有不属于 Velumark 的内容：触发器 evil。")) << m.text.toStdString();
    EXPECT_EQ(m.icon, PromptIcon::Warning);
    addItem(w.notePage(), "备注", "第一条");
    // The count is still 1: the warning belongs to the start and isn't repeated by the save.
    EXPECT_EQ(platform.prompts().messages.size(), 1u);
    EXPECT_NE(NoteIdOfPath(TestStore(), "/data/first.txt"), 0);
}

#ifndef _WIN32
TEST_F(Startup, aProgramFolderWithABackslashInItsNameIsUsedAsItIs) {
    long long id = 0;
    prepare([&] { id = addNoteSet("/data/a.txt", {{"备注", "x"}}); });
    // The C++ literal is notes\2024 with one backslash, which is an ordinary character in a file
    // name here. If it were turned into a slash, the program would look in a folder 2024 inside
    // notes, which the last check rules out.
    const fs::path odd = folder->path() / "notes\\2024";
    fs::create_directory(odd);
    fs::copy_file(folder->path() / "velumark.db", odd / "velumark.db");
    // Must be set before start(), which then has to use this folder and its copied store.
    setenv("VELUMARK_HOME", odd.c_str(), 1);

    CVelumarkDlg& w = start("/data/a.txt");
    EXPECT_TRUE(platform.prompts().messages.empty());
    EXPECT_EQ(w.tabSheet()->count(), 4);
    EXPECT_EQ(g_currentNoteId, id);
    EXPECT_TRUE(fs::exists(odd / "log.txt"));
    EXPECT_FALSE(fs::exists(folder->path() / "notes"));
}
#endif

// Runs `act` on the next modal widget of type T, from inside the event loop that shows it.
template <typename T>
void OnNextModal(std::function<void(T*)> act, QWidget* notThis = nullptr) {
    // The timer outlives this function, so it lives on the heap and deletes itself after the first
    // match. It keeps polling until a fitting widget is up, so call this before the prompt that
    // blocks.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [=] {
        auto* widget = qobject_cast<T*>(QApplication::activeModalWidget());
        // While a second dialog is still on its way the outer one is the active modal widget;
        // notThis lets the caller rule it out.
        if (!widget || widget == notThis || !widget->isVisible()) return;
        // Stopped before act runs, because act may enter another event loop in which this timer
        // would fire again.
        timer->stop();
        timer->deleteLater();
        act(widget);
    });
    timer->start();
}

// Takes visible push buttons only, so tool buttons and hidden buttons don't count. Sorting makes
// the result independent of the button order a platform style chooses: &Open comes before Cancel
// because & sorts before letters.
QStringList ButtonTexts(QWidget* dialog) {
    QStringList texts;
    for (const QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
        if (qobject_cast<const QPushButton*>(b) && b->isVisible()) texts << b->text();
    texts.sort();
    return texts;
}

// What the real prompts show: a Yes/No message box, the file-open dialog's buttons and labels, and
// the save dialog's overwrite prompt.
struct QtPromptTexts {
    QStringList yesNo;
    QStringList openButtons;
    QString lookIn;
    QString fileName;
    QString overwriteText;
    QStringList overwriteButtons;
};

// Each prompt is cancelled or answered No, and the value it returns is checked as well. The
// callbacks write into seen by reference, which holds because every prompt blocks until its
// callback has closed it.
QtPromptTexts ShowRealPrompts(const QString& existingFile) {
    QtPromptTexts seen;
    QtPrompts real;
    OnNextModal<QMessageBox>([&](QMessageBox* box) {
        seen.yesNo = ButtonTexts(box);
        box->button(QMessageBox::No)->click();
    });
    EXPECT_EQ(real.Message(nullptr, "要删除吗？", "提示", PromptIcon::Question, PromptButtons::YesNo), PromptAnswer::No);

    OnNextModal<QFileDialog>([&](QFileDialog* dialog) {
        seen.openButtons = ButtonTexts(dialog->findChild<QDialogButtonBox*>());
        seen.lookIn = dialog->findChild<QLabel*>("lookInLabel")->text();
        seen.fileName = dialog->findChild<QLabel*>("fileNameLabel")->text();
        dialog->reject();
    });
    EXPECT_EQ(real.OpenFile(nullptr, "导入图片", "所有文件(*)"), "");

    OnNextModal<QFileDialog>([&](QFileDialog* dialog) {
        // The handler for the overwrite question is armed before accept() raises it, since
        // accept() doesn't return while that box is open.
        OnNextModal<QMessageBox>(
            [&, dialog](QMessageBox* box) {
                seen.overwriteText = box->text();
                seen.overwriteButtons = ButtonTexts(box);
                box->button(QMessageBox::No)->click();
                // At this moment accept() is still waiting for the message box. The reject is put
                // off until control is back in the event loop, and having dialog as context drops
                // it if the dialog is destroyed first.
                QTimer::singleShot(0, dialog, &QDialog::reject);
            },
            dialog);
        dialog->selectFile(existingFile);
        // accept() is protected in QFileDialog but public in QDialog; the call is virtual, so the
        // cast still reaches the file dialog's own version.
        static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept, which checks for an existing file
    });
    EXPECT_EQ(real.SaveFile(nullptr, "导出日志", "文本文件(*.txt)", existingFile, true), "");
    return seen;
}

TEST(QtTranslations, realPromptsShowChineseButtonsAndAMissingFileChangesNothingElse) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The file has to exist for the save dialog to ask about overwriting; its content doesn't
    // matter.
    const QString existing = dir.filePath("log.txt");
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    // No translation file: Qt's English texts stay.
    EXPECT_FALSE(InstallLanguage(kChinese, dir.path()));
    // The English texts are read first, while no translator is installed, and serve as the
    // baseline for the overwrite text below.
    const QtPromptTexts english = ShowRealPrompts(existing);
    EXPECT_EQ(english.yesNo, (QStringList{"&No", "&Yes"}));
    EXPECT_EQ(english.openButtons, (QStringList{"&Open", "Cancel"}));

    // Qt's own translations, found where Qt keeps them.
    ASSERT_TRUE(InstallLanguage(kChinese)) << "qtbase_zh_CN.qm is missing (package qt6-translations-l10n)";
    const QtPromptTexts chinese = ShowRealPrompts(existing);
    // Back to no translation at all, as the other tests of this binary expect.
    InstallLanguage(kChinese, dir.path());

    std::cout << "Qt's texts: " << chinese.yesNo.join(' ').toStdString() << " / "
              << chinese.openButtons.join(' ').toStdString() << " / " << chinese.lookIn.toStdString() << " "
              << chinese.fileName.toStdString() << " / " << chinese.overwriteText.toStdString() << "\n";
    EXPECT_EQ(chinese.yesNo.join('|').toStdString(), "否(&N)|是(&Y)");
    EXPECT_EQ(chinese.openButtons.join('|').toStdString(), "取消|打开(&O)");
    EXPECT_EQ(chinese.lookIn.toStdString(), "查找范围：");
    EXPECT_EQ(chinese.fileName.toStdString(), "文件名称(&N)：");
    // section('/', -1) cuts the path down to log.txt, the name the question is expected to begin
    // with.
    EXPECT_TRUE(chinese.overwriteText.startsWith(existing.section('/', -1))) << chinese.overwriteText.toStdString();
    EXPECT_NE(chinese.overwriteText, english.overwriteText);
    // The accelerators N and Y are single letters, so the search for leftover English below asks
    // for two letters in a row. overwriteText is left out of it because it contains the file name.
    EXPECT_EQ(chinese.overwriteButtons.join('|').toStdString(), "否(&N)|是(&Y)");
    // Nothing of it is left in English.
    for (const QString& text : chinese.yesNo + chinese.openButtons + chinese.overwriteButtons)
        EXPECT_FALSE(text.contains(QRegularExpression("[A-Za-z]{2,}"))) << text.toStdString();
}

}  // namespace
