// velumark-cli beside the real window on one store: what the note page saves, show reads back
// exactly; what add saves, the note page lists; search finds the rows the search page finds.
#include <gtest/gtest.h>

#include <algorithm>

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "clirunner.h"
#include "logpage.h"
#include "notepage.h"
#include "searchpage.h"
#include "tabsheet.h"
#include "velumarkapp.h"
#include "windowfixture.h"

namespace fs = std::filesystem;

namespace {

// Both sides work on the store in `folder`: the window runs inside the test process and is driven
// through its widgets, while RunCli starts velumark-cli as a separate process. Whatever one side
// shows of the other's work has therefore gone through the database file and not through shared
// memory.
class CliWindow : public WindowFixture {
  protected:
    std::string makeFile(const std::string& name, const std::string& bytes = "x") {
        return MakeTestFile(folder->path().string(), name, bytes);
    }
    // Finds a widget by its object name anywhere below the page. A miss is recorded as a failure
    // and null is still returned, since the ASSERT_ macros cannot be used in a function that
    // returns a value.
    template <typename T>
    T* child(QWidget* page, const char* name) {
        T* w = page->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Delivers the text as one input method commit instead of single keys, so Chinese characters,
    // emoji and line breaks arrive exactly as given. A commit replaces the current selection,
    // which is why typeItem selects all first.
    static void commit(QWidget* w, const QString& text) {
        QInputMethodEvent event;
        event.setCommitString(text);
        QApplication::sendEvent(w, &event);
    }
    // Types a name (and a text) into the note page as the user does; a picture is imported
    // through the page's file dialog.
    void typeItem(CNotePage* page, const QString& name, const QString& text, const std::string& picture = {}) {
        QLineEdit* nameEdit = child<QComboBox>(page, "nameCombo")->lineEdit();
        // Without this the new name would be inserted into whatever the previous item left in the
        // field.
        nameEdit->selectAll();
        commit(nameEdit, name);
        QComboBox* types = child<QComboBox>(page, "typeCombo");
        // The type follows from the arguments: no picture path means a text item, and `text` is
        // not used for a picture.
        const int wanted = types->findText(picture.empty() ? "文本" : "图片");
        // Arrow keys move one entry at a time, and the index is read again after each key, so the
        // loop works from any starting type.
        while (types->currentIndex() != wanted)
            QTest::keyClick(types, types->currentIndex() < wanted ? Qt::Key_Down : Qt::Key_Up);
        if (picture.empty()) {
            QPlainTextEdit* content = child<QPlainTextEdit>(page, "contentEdit");
            content->selectAll();
            commit(content, text);
        } else {
            // The chosen file has to be queued before the click, because the page asks for it
            // while the click is being handled.
            platform.prompts().files.push_back(QString::fromStdString(picture));
            QTest::mouseClick(child<QPushButton>(page, "importButton"), Qt::LeftButton);
        }
        QPushButton* save = child<QPushButton>(page, "saveButton");
        // ASSERT_TRUE leaves only typeItem, not the test that called it; the failure is recorded
        // and the caller goes on.
        ASSERT_TRUE(save->isEnabled()) << name.toStdString();
        QTest::mouseClick(save, Qt::LeftButton);
    }
    // The file size kept with a recorded path, read through a connection of its own.
    std::string identitySize(const std::string& path) {
        sqlite3* db = nullptr;
        // Opened read-only, so looking at the store cannot change what the window program is
        // expected to write there.
        sqlite3_open_v2(folder->file("velumark.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        // The window program may be writing at this moment; the query then waits for the lock
        // instead of giving up at once.
        sqlite3_busy_timeout(db, kStoreBusyTimeoutMs);
        std::string value;
        {
            // The inner scope ends the statement before the connection is closed, as sqlite3_close
            // refuses a connection that still has an open statement.
            Statement st(db, "SELECT size FROM path_identity WHERE pathname = ?");
            st.bindText(1, path);
            // A path that is not recorded leaves the value empty, which differs from every size
            // the caller compares with.
            if (st.step() == SQLITE_ROW) value = st.columnText(0);
        }
        sqlite3_close(db);
        return value;
    }
    // Joins the first three columns as name|content|type, in the order the list shows them, so one
    // vector comparison checks content, order and row count together.
    std::vector<std::string> listRows(CNotePage* page) {
        std::vector<std::string> out;
        QTableWidget* t = child<QTableWidget>(page, "propertyList");
        for (int r = 0; r < t->rowCount(); ++r)
            out.push_back(
                (t->item(r, 0)->text() + "|" + t->item(r, 1)->text() + "|" + t->item(r, 2)->text()).toStdString());
        return out;
    }
};

// Window to command line: three texts and one picture are saved through the page, then read back
// as JSON, as raw output and as an exported file.
TEST_F(CliWindow, notesSavedOnTheNotePageAreReadBackExactlyByShow) {
    const std::string path = makeFile("页面.txt");
    // Bytes no decoder takes for a picture: the frame stays empty and says nothing.
    const std::string png = "bytes of a picture " + std::string(64, '\x01');
    const std::string picture = makeFile("图/封面.png", png);
    CNotePage* page = start(path).notePage();
    // Each pair covers text that is easily altered on the way: a line break, both kinds of quotes
    // and a tab; a name with a space inside and content with spaces at both ends; and an emoji,
    // which takes two UTF-16 units in QString and four bytes in UTF-8.
    const std::vector<std::pair<QString, QString>> texts = {
        {"备注", "第一行\n第二行 \"引号\" 'single'\t制表"},
        {"名称 带空格", "  前后空格  "},
        {"Emoji 😀", "😀 ∑ ü"},
    };
    // The items are expected back in the order they were saved, so the texts take positions 0 to 2
    // and the picture, saved last, position 3.
    for (const auto& [name, text] : texts) typeItem(page, name, text);
    typeItem(page, "封面", {}, picture);
    ASSERT_TRUE(platform.prompts().messages.empty());

    const CliRun run = RunCli({"show", path, "--json"});
    ASSERT_EQ(run.code, 0) << run.err;
    const QJsonArray items = run.json()["items"].toArray();
    ASSERT_EQ(items.size(), 4);
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(items[static_cast<int>(i)]["name"].toString(), texts[i].first);
        EXPECT_EQ(items[static_cast<int>(i)]["content"].toString(), texts[i].second);
        EXPECT_EQ(S(items[static_cast<int>(i)]["type"]), "文本");
        // Raw output is the stored bytes themselves.
        const CliRun raw = RunCli({"show", path, texts[i].first.toStdString()});
        EXPECT_EQ(raw.out, texts[i].second.toStdString());
    }
    EXPECT_EQ(S(items[3]["type"]), "图片");
    // The size counts the stored bytes: 19 characters of text and 64 filler bytes make 83.
    EXPECT_EQ(items[3]["size"].toInteger(), static_cast<qint64>(png.size()));
    // Only the file name is kept as the source; the folder it was imported from is not part of it.
    EXPECT_EQ(S(items[3]["source"]), "封面.png");
    // The time reported for an item is what its row holds in the description column.
    EXPECT_EQ(S(items[3]["time"]), scalar("SELECT description FROM item_info WHERE name = '封面'"));
    const std::string out = folder->file("导出.png");
    ASSERT_EQ(RunCli({"export-picture", path, "封面", out}).code, 0);
    std::ifstream in(out, std::ios::binary);
    // Compared in full, since an equal size alone would not show that the bytes survived both
    // import and export.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), png);
    // The first save's log line, as the management page shows it.
    const CliRun log = RunCli({"log", path});
    // The cut of 20 bytes fits a time such as 2010-03-07 09:05:00, which has 19 characters, and
    // one separator. The rest must be exactly one line, so the three later saves to the same note
    // added none.
    EXPECT_EQ(log.out.substr(20), "新增文件【" + path + "】到记录中\n");
}

// Command line to window: everything is added before the window starts, so the page can know it
// only from the store.
TEST_F(CliWindow, notesAddedByTheCommandLineShowOnTheNotePage) {
    const std::string path = makeFile("命令行.txt");
    const std::string png = "\x89PNG\r\n\x1a\nbytes";
    ASSERT_EQ(RunCli({"add", path, "备注", "命令行写的\n第二行"}).code, 0);
    ASSERT_EQ(RunCli({"add", path, "封面", "--picture", makeFile("c.png", png)}).code, 0);
    ASSERT_EQ(RunCli({"templates", "add", "新模板"}).code, 0);

    CNotePage* page = start(path).notePage();
    // A picture's row shows a fixed text in the content column in place of its bytes.
    EXPECT_EQ(listRows(page), (std::vector<std::string>{"备注|命令行写的\n第二行|文本", "封面|点击显示图片|图片"}));
    // findText gives -1 for a missing entry, so 0 or more means the added template is offered as a
    // name.
    EXPECT_GE(child<QComboBox>(page, "nameCombo")->findText("新模板"), 0);
    // The row opens with its content as stored, and the page changes it like its own.
    QTableWidget* list = child<QTableWidget>(page, "propertyList");
    // Item views take mouse events on their viewport, and visualRect is given in the viewport's
    // coordinates, so the click lands in the middle of the first row.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    EXPECT_EQ(child<QPlainTextEdit>(page, "contentEdit")->toPlainText(), "命令行写的\n第二行");
    typeItem(page, "备注", "页面改的");
    EXPECT_EQ(RunCli({"show", path, "备注"}).out, "页面改的");
    // Saving under an existing name changed that item in place: the file still has its single
    // note.
    EXPECT_EQ(scalar("SELECT count(*) FROM file_note"), "1");
}

// The window is already open when the command line adds an item and copies the note to a second
// path. Neither change is announced to it, so its next save has to work on the store's current
// state.
TEST_F(CliWindow, anOpenWindowFollowsWhatTheCommandLineChangedMeanwhile) {
    const std::string path = makeFile("共用.txt");
    const std::string target = makeFile("副本.txt");
    ASSERT_EQ(RunCli({"add", path, "备注", "一"}).code, 0);
    CVelumarkDlg& w = start(path);
    CNotePage* page = w.notePage();
    ASSERT_EQ(RunCli({"add", path, "作者", "张三"}).code, 0);
    ASSERT_EQ(RunCli({"copy", path, target}).code, 0);

    // Before its own change the window reads what was committed meanwhile.
    typeItem(page, "说明", "页面");
    // The item added from outside stands between the one read at the start and the one saved just
    // now, so the page neither lost nor overwrote it.
    EXPECT_EQ(listRows(page), (std::vector<std::string>{"备注|一|文本", "作者|张三|文本", "说明|页面|文本"}));
    QListWidget* paths = w.logPage()->findChild<QListWidget*>("pathList");
    ASSERT_NE(paths, nullptr);
    ASSERT_EQ(paths->count(), 2);
    // The copied path comes second, after the file the window was opened on.
    EXPECT_EQ(paths->item(1)->text().toStdString(), target);
    EXPECT_TRUE(platform.prompts().messages.empty());
    // The item was saved for `path` only, yet it is found under `target`: after the copy both
    // paths share one note.
    EXPECT_EQ(RunCli({"show", target, "说明"}).out, "页面");
}

TEST_F(CliWindow, aWindowStartedWithARelativePathKeepsItsNoteWhereTheCommandLineFindsIt) {
    // The working folder as the process sees it (symbolic links resolved).
    const fs::path album = fs::canonical(fs::path(makeFile("相册/封面 图.png")).parent_path());
    const std::string path = (album / "封面 图.png").string();
    const fs::path elsewhere = folder->path() / "别处";
    fs::create_directories(elsewhere);
    char program[] = "velumark", name[] = "封面 图.png";
    // Built like the arguments of main: two entries and a closing null pointer that the count of 2
    // leaves out.
    char* argv[] = {program, name, nullptr};
    {
        const ScopedWorkingFolder in(album);
        // The relative name is completed while the album is the working folder. The title then has
        // to show the full path, which is the one the note is saved under.
        CVelumarkDlg& w = start(CVelumarkApp::CurrentPathOf(2, argv));
        EXPECT_EQ(w.windowTitle().toStdString(), path + " - Velumark");
        typeItem(w.notePage(), "备注", "相册封面");
        ASSERT_TRUE(platform.prompts().messages.empty());
    }
    {
        // Run from another folder with the full path, so the note can only be found if it was
        // saved under that path and not under the bare file name.
        const ScopedWorkingFolder in(elsewhere);
        const CliRun shown = RunCli({"show", path, "备注"});
        EXPECT_EQ(shown.code, 0) << shown.err;
        EXPECT_EQ(shown.out, "相册封面");
    }
    // The command line's relative name from the same folder is the same note, and a later window
    // started there lists what it added.
    window.reset();
    const ScopedWorkingFolder in(album);
    // The child process inherits the working folder, so it has to complete the bare name just as
    // the window did.
    const CliRun added = RunCli({"add", "封面 图.png", "作者", "张三"});
    ASSERT_EQ(added.code, 0) << added.err;
    CNotePage* page = start(CVelumarkApp::CurrentPathOf(2, argv)).notePage();
    // Both items in one list show that the two relative names led to the same note and not to two.
    EXPECT_EQ(listRows(page), (std::vector<std::string>{"备注|相册封面|文本", "作者|张三|文本"}));
}

// The window program itself, as a terminal starts it.
TEST_F(CliWindow, theWindowProgramPrintsHelpAndVersionAndTakesANameAfterDoubleDash) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the program open its window on a machine without a display.
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    // Starts the program with its own program folder and working folder. The process is owned by
    // the caller, because it must outlive this call to be watched and stopped.
    const auto run = [&](QProcess& p, const QStringList& args, const fs::path& home, const fs::path& in) {
        environment.insert("VELUMARK_HOME", QString::fromStdString(home.string()));
        p.setProcessEnvironment(environment);
        p.setWorkingDirectory(QString::fromStdString(in.string()));
        p.start(VELUMARK_WINDOW, args);
        p.waitForStarted();
    };
    // Begins empty, so whatever the program creates in it can be noticed afterwards.
    const fs::path empty = folder->path() / "空的程序文件夹";
    fs::create_directories(empty);
    for (const char* option : {"--help", "-h", "--version"}) {
        SCOPED_TRACE(option);
        QProcess p;
        run(p, {option}, empty, folder->path());
        // Not a window: it ends by itself, and the program folder stays untouched.
        if (!p.waitForFinished(30000)) {
            // A process that hangs is killed and waited for before its QProcess is destroyed, and
            // the loop goes on so that the other options are still tried.
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << "still running";
            continue;
        }
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
        const std::string out = p.readAllStandardOutput().toStdString();
        if (std::string(option) == "--version") {
            EXPECT_TRUE(out.starts_with("velumark 0.")) << out;
            // One line break in all: the version is a single line with nothing after it.
            EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
        } else {
            EXPECT_TRUE(out.starts_with("用法：velumark [PATH]\n")) << out;
            for (const char* topic : {"VELUMARK_HOME", "velumark-cli", "--"})
                EXPECT_NE(out.find(topic), std::string::npos) << topic;
        }
        EXPECT_TRUE(fs::is_empty(empty));
    }

    // After "--" the name is a path, completed from the working folder: the window's start brings
    // the recorded file's identity up to date, which shows from outside which path it took.
    const std::string path = fs::canonical(makeFile("--help", "x")).string();
    const CliRun added = RunCli({"add", path, "备注", "以 - 开头的文件"});
    ASSERT_EQ(added.code, 0) << added.err;
    // The file holds "x", so the size kept by the command line is 1; this is the state the window
    // has to change.
    ASSERT_EQ(identitySize(path), "1");
    // Same name, now three bytes. The store still says 1 until the window program takes up this
    // path.
    makeFile("--help", "xyz");
    QProcess p;
    // The working folder is the one that holds the file, so the bare name after "--" leads to the
    // recorded path.
    run(p, {"--", "--help"}, folder->path(), fs::path(path).parent_path());
    std::string size;
    // Up to 300 rounds of 100 ms, about 30 seconds. It stops early once the size is 3, or when the
    // process has ended and can no longer write it.
    for (int i = 0; i < 300 && size != "3" && p.state() == QProcess::Running; ++i) {
        p.waitForFinished(100);
        size = identitySize(path);
    }
    EXPECT_EQ(size, "3");
    // Still running means the name was not taken as the help option, which would have printed its
    // text and ended.
    EXPECT_EQ(p.state(), QProcess::Running) << p.readAllStandardOutput().toStdString();
    p.kill();
    p.waitForFinished();
}

// Puts the same question to the search page and to the search command and compares the rows. No
// expected rows are written down: the two sides only have to agree.
TEST_F(CliWindow, searchFindsTheRowsOfTheSearchPage) {
    // The rows are put in before the window starts, so it opens on a store that is already filled.
    prepare([&] {
        const auto noteSet = [&](const char* time, std::vector<std::string> paths,
                                 std::vector<std::pair<std::string, std::string>> items, bool picture = false) {
            exec(std::string("INSERT INTO file_note VALUES (NULL, 0, '") + time + "')");
            // Read before the paths and items are added, as each further insert may change the
            // last row id.
            const long long id = sqlite3_last_insert_rowid(g_db);
            for (const std::string& p : paths) addPath(id, p);
            for (const auto& [name, value] : items)
                RunBound(g_db, "INSERT INTO item_info VALUES (" + std::to_string(id) + ", ?, '文本', ?, ?, '')",
                         {name, value, time});
            if (picture)
                exec("INSERT INTO item_info VALUES (" + std::to_string(id) + ", '封面', '图片', x'89504e47', '" + time +
                     "', 'a.png')");
        };
        noteSet("2010-03-07 09:05:00", {"/data/报告.txt"}, {{"备注", "红色苹果"}, {"作者", "张三"}});
        // The only note with two paths and the only one with a picture, so a match on it can show
        // how both sides list several paths of one note.
        noteSet("2011-12-25 23:10:00", {"/data/照片/封面.png", "/data/照片/副本.png"}, {{"备注", "蓝色"}}, true);
        noteSet("2010-11-02 08:00:00", {"/home/me/notes.md"}, {{"说明", "Apple pie 100%"}});
        noteSet("2024-05-09 17:30:00", {"/home/me/空_白.txt"}, {{"作者", "李四"}});
    });
    start("/data/报告.txt");
    window->show();
    window->tabSheet()->setCurrentIndex(2);
    CSearchPage* page = window->searchPage();

    // One search as typed into the page; an empty field places no condition.
    struct Fields {
        const char* content;
        const char* names;
        const char* path;
        const char* year;
        const char* month;
        const char* day;
        const char* hour;
        const char* picture;  // the picture list's entry: "", "是", "否"
    };
    // The percent sign and the underscore are wildcards in SQL LIKE patterns and both occur in the
    // stored data, so these cases show whether page and command treat them alike. Month 3 and
    // month 03 are both tried for the same reason.
    const Fields cases[] = {
        {"苹果", "", "", "", "", "", "", ""},
        {"APPLE", "", "", "", "", "", "", ""},
        {"", "备注", "", "", "", "", "", ""},
        {"", "作者，说明", "", "", "", "", "", ""},
        {"", " 作者 ,", "", "", "", "", "", ""},
        {"", "", "/home", "", "", "", "", ""},
        {"", "", "照片", "", "", "", "", ""},
        {"", "", "", "2010", "", "", "", ""},
        {"", "", "", "2010", "3", "", "", ""},
        {"", "", "", "2010", "03", "07", "", ""},
        {"", "", "", "2011", "12", "25", "23", ""},
        {"", "", "", "", "", "", "", "是"},
        {"", "", "", "", "", "", "", "否"},
        {"蓝", "", "", "", "", "", "", "是"},
        {"", "备注", "照片", "2011", "12", "", "", ""},
        {"%", "", "", "", "", "", "", "否"},
        {"100%", "", "", "", "", "", "", ""},
        {"", "", "_", "", "", "", "", ""},
        {"没有这个", "", "", "", "", "", "", ""},
    };
    int casesWithRows = 0;
    for (const Fields& f : cases) {
        child<QLineEdit>(page, "contentEdit")->setText(f.content);
        child<QLineEdit>(page, "nameEdit")->setText(f.names);
        child<QLineEdit>(page, "pathEdit")->setText(f.path);
        child<QLineEdit>(page, "yearEdit")->setText(f.year);
        child<QLineEdit>(page, "monthEdit")->setText(f.month);
        child<QLineEdit>(page, "dayEdit")->setText(f.day);
        child<QLineEdit>(page, "hourEdit")->setText(f.hour);
        QComboBox* picture = child<QComboBox>(page, "pictureCombo");
        // The same widget serves all cases, so an empty entry sets -1 to drop the choice left by
        // the case before.
        picture->setCurrentIndex(*f.picture ? picture->findText(f.picture) : -1);
        QTest::mouseClick(child<QPushButton>(page, "searchButton"), Qt::LeftButton);
        // The result table may be read only after the search has finished; earlier it could still
        // hold the previous case's rows.
        ASSERT_TRUE(page->WaitForSearch());
        const QAbstractItemModel* model = child<QTableView>(page, "resultTable")->model();
        std::vector<std::string> shown;
        for (int r = 0; r < model->rowCount(); ++r)
            shown.push_back(
                (model->index(r, 0).data().toString() + "|" + model->index(r, 1).data().toString()).toStdString());

        std::vector<std::string> args{"search", "--json"};
        // Leaves out an option whose field is empty, as the page's empty field has no counterpart
        // on the command line.
        const auto option = [&](const char* name, const std::string& value) {
            if (value.empty()) return;
            args.push_back(name);
            args.push_back(value);
        };
        option("--content", f.content);
        option("--names", f.names);
        option("--path", f.path);
        std::string time = f.year;
        // Joins the filled parts into one prefix: 2010 and 3 give "2010-3", while 2011, 12, 25 and
        // 23 give "2011-12-25 23". The cases fill these fields from the year on without gaps, so a
        // part never follows a missing one.
        for (const auto& [separator, part] : {std::pair{"-", f.month}, {"-", f.day}, {" ", f.hour}})
            if (*part) time += separator + std::string(part);
        option("--time", time);
        option("--picture", std::string(f.picture) == "是" ? "yes" : std::string(f.picture) == "否" ? "no" : "");
        const CliRun run = RunCli(args);
        // Each case sets at least one field, so the entry after "search" and "--json" exists and
        // names the first option used.
        ASSERT_EQ(run.code, 0) << args[2] << run.err;
        std::vector<std::string> found;
        for (const QJsonValue& row : run.json()["rows"].toArray())
            found.push_back(S(row["path"]) + "|" + S(row["time"]));
        casesWithRows += shown.empty() ? 0 : 1;
        // The page lists rows as they are found; the command line sorts them.
        std::sort(found.begin(), found.end());
        std::sort(shown.begin(), shown.end());
        // Vectors and not sets are compared, so a row listed twice on one side only is a
        // difference too.
        EXPECT_EQ(found, shown) << f.content << "/" << f.names << "/" << f.path << "/" << time << "/" << f.picture;
    }
}

}  // namespace
