// The window in the user's language: every page's and dialog's own texts (titles, labels, buttons,
// list headers, tooltips, message boxes, file dialogs) follow the installed language, while what
// the store holds (item types, log lines, template names) is kept as it is.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QBuffer>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "aboutdlg.h"
#include "configpage.h"
#include "copymsgbox.h"
#include "copynotedlg.h"
#include "language.h"
#include "logpage.h"
#include "notepage.h"
#include "paths.h"
#include "query.h"
#include "relink.h"
#include "relinkdlg.h"
#include "searchpage.h"
#include "sqlitestore.h"
#include "state.h"
#include "tabsheet.h"
#include "windowfixture.h"

namespace {

bool HoldsCjk(const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x3000 && u <= 0x9FFF) || (u >= 0xFF00 && u <= 0xFFEF)) return true;
    }
    return false;
}

// One text on screen and the widget (class and object name) that shows it.
struct ShownText {
    QString where;
    QString text;
};

void AddModelTexts(const QString& where, const QAbstractItemModel& model, bool rows, std::vector<ShownText>& out) {
    for (int column = 0; column < model.columnCount(); ++column)
        out.push_back({where + " header", model.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString()});
    if (!rows) return;
    for (int row = 0; row < model.rowCount(); ++row)
        for (int column = 0; column < model.columnCount(); ++column)
            for (const int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole)})
                out.push_back({where + " row", model.data(model.index(row, column), role).toString()});
}

// The texts `root` and every widget in it show of their own, hidden ones too. The rows of the
// lists named in `dataLists` show what the store holds and are left out; so are an editable
// list's entries (names the user types or the store offers).
std::vector<ShownText> OwnTexts(QWidget* root, const QStringList& dataLists) {
    std::vector<ShownText> out;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        // A list box's popup belongs to its box, whose entries are read below.
        bool inCombo = false;
        for (QWidget* up = w->parentWidget(); up && !inCombo; up = up->parentWidget())
            inCombo = qobject_cast<QComboBox*>(up) != nullptr;
        if (inCombo || qobject_cast<QHeaderView*>(w)) continue;
        const QString where = QString::fromLatin1(w->metaObject()->className()) + " " + w->objectName();
        const auto add = [&](const QString& text) { out.push_back({where, text}); };
        if (w->isWindow()) add(w->windowTitle());
        add(w->toolTip());
        add(w->accessibleName());
        add(w->whatsThis());
        for (QAction* action : w->actions()) {
            add(action->text());
            add(action->toolTip());
        }
        if (auto* label = qobject_cast<QLabel*>(w)) add(label->text());
        if (auto* button = qobject_cast<QAbstractButton*>(w)) add(button->text());
        if (auto* group = qobject_cast<QGroupBox*>(w)) add(group->title());
        if (auto* edit = qobject_cast<QLineEdit*>(w)) add(edit->placeholderText());
        if (auto* edit = qobject_cast<QPlainTextEdit*>(w)) add(edit->placeholderText());
        if (auto* tabs = qobject_cast<QTabWidget*>(w))
            for (int i = 0; i < tabs->count(); ++i) {
                add(tabs->tabText(i));
                add(tabs->tabToolTip(i));
            }
        if (auto* combo = qobject_cast<QComboBox*>(w); combo && !combo->isEditable())
            for (int i = 0; i < combo->count(); ++i) add(combo->itemText(i));
        if (auto* view = qobject_cast<QAbstractItemView*>(w); view && view->model())
            AddModelTexts(where, *view->model(), !dataLists.contains(w->objectName()), out);
    }
    return out;
}

// Texts that hold CJK characters, each with where it was seen.
std::string CjkTexts(const std::vector<ShownText>& texts) {
    std::string found;
    for (const ShownText& shown : texts)
        if (HoldsCjk(shown.text)) found += (shown.where + ": " + shown.text + "\n").toStdString();
    return found;
}

bool Shows(const std::vector<ShownText>& texts, const QString& text) {
    return std::any_of(texts.begin(), texts.end(), [&](const ShownText& shown) { return shown.text == text; });
}

QByteArray PngBytes() {
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class LanguageWindow : public WindowFixture {
protected:
    void TearDown() override {
        WindowFixture::TearDown();
        // The other tests see the source texts alone, with no translation installed.
        QTemporaryDir none;
        InstallLanguage(kChinese, none.path());
    }

    // The test data is ASCII: whatever CJK shows is the window's own.
    std::string missingPath() const { return folder->file("gone.txt"); }

    // A recorded path that is no longer on disk, with a text item and a picture, sharing its notes
    // with a path that is; then every page, dialog and message box the walk reaches.
    std::vector<ShownText> WalkEverything() {
        const std::string kept = folder->file("kept.txt");
        folder->writeFile("kept.txt", "x");
        const QByteArray png = PngBytes();
        prepare([&] {
            const long long id = addNoteSet(missingPath(), {{"author", "ann"}});
            addPath(id, kept);
            ItemContent picture;
            picture.name = "shot";
            picture.type = kPictureType;
            picture.picture = true;
            picture.blob = png.constData();
            picture.blobSize = static_cast<int>(png.size());
            picture.src = "shot.png";
            ASSERT_TRUE(AddItem(*OpenedStore(), missingPath(), picture, "2026-01-02 03:04:05").done());
        });
        start(missingPath());
        std::vector<ShownText> texts;
        const auto take = [&texts](std::vector<ShownText> more) { texts.insert(texts.end(), more.begin(), more.end()); };
        // Log lines and template names are the store's.
        const QStringList dataLists{"logList", "templateList"};

        // The note page showing the picture, so its buttons and frame are up.
        auto* list = window->notePage()->findChild<QTableWidget*>("propertyList");
        for (int row = 0; row < list->rowCount(); ++row)
            if (list->item(row, 0)->text() == "shot") list->setCurrentCell(row, 0);
        // A search with results: the result list's headers and the status line.
        CSearchPage* search = window->searchPage();
        search->findChild<QLineEdit*>("contentEdit")->setText("ann");
        search->findChild<QPushButton*>("searchButton")->click();
        EXPECT_TRUE(search->WaitForSearch(10000));
        take(OwnTexts(window.get(), dataLists));

        CCopyNoteDlg copy(window->logPage(), &TestStore());
        take(OwnTexts(&copy, dataLists));
        CCopyMsgBox sameName(TestStore(), {kept}, window.get());
        take(OwnTexts(&sameName, dataLists));
        CConfigPage settings(TestStore(), window.get());
        take(OwnTexts(&settings, dataLists));
        CRelinkDlg relink({{missingPath(), kept, MatchKind::SizeTime, false}, {missingPath(), kept, MatchKind::SameFile, true}},
                          1, TestStore().sharedRoots(), window.get());
        take(OwnTexts(&relink, dataLists));

        // Message boxes and file dialogs: a question, a list of skipped paths, the settings'
        // notice, a picture to import, the log to export.
        ScriptedPrompts& prompts = platform.prompts();
        prompts.answers.push_back(PromptAnswer::No);
        window->logPage()->findChild<QPushButton*>("clearLogButton")->click();
        CopyNotesTo(TestStore(), {QString::fromStdString(kept)}, window.get(), nullptr, nullptr);
        // The other language than the one shown, so that the dialog says when it takes effect.
        const int other = InstalledLanguage() == kEnglish ? 1 : 2;
        if (auto* languages = settings.findChild<QComboBox*>("languageCombo")) {
            languages->setCurrentIndex(other);
            emit languages->activated(other);
        } else {
            ADD_FAILURE() << "the settings dialog has no language list";
        }
        // 优化 on a store that has the new pages already: said at once (否, were it asked).
        prompts.answers.push_back(PromptAnswer::No);
        settings.findChild<QPushButton*>("optimizeButton")->click();
        window->notePage()->findChild<QPushButton*>("importButton")->click();
        window->logPage()->findChild<QPushButton*>("exportButton")->click();
        EXPECT_EQ(prompts.messages.size(), 4u);
        EXPECT_EQ(prompts.dialogs.size(), 2u);
        for (const ShownMessage& message : prompts.messages) {
            texts.push_back({"message", message.text});
            texts.push_back({"message caption", message.caption});
        }
        for (const ShownFileDialog& dialog : prompts.dialogs) {
            texts.push_back({"file dialog", dialog.title});
            texts.push_back({"file dialog filters", dialog.filters});
        }
        return texts;
    }
};

TEST_F(LanguageWindow, englishShowsNoChineseCharacterInAnyPageDialogOrMessage) {
    ASSERT_TRUE(InstallLanguage(kEnglish));
    const std::vector<ShownText> texts = WalkEverything();
    const std::string chinese = CjkTexts(texts);
    EXPECT_TRUE(chinese.empty()) << chinese;
    // A few of them, to know the walk saw what it should.
    for (const QString& text :
         {"Notes", "Manage", "Search", "About", "Picture", "Click to show the picture", "File or folder path",
          "This file or folder no longer exists", "Clear the log?", "Same size and time", "Velumark Settings",
          "&Language:", "As the system"})
        EXPECT_TRUE(Shows(texts, text)) << text.toStdString();
    EXPECT_TRUE(Shows(texts, "(missing) " + QString::fromStdString(missingPath())));
    EXPECT_TRUE(window->searchPage()->findChild<QLabel*>("statusLabel")->text().endsWith(" results found"));
    // The release notes are the program folder's data; without them the page says so in English.
    EXPECT_EQ(window->aboutPage()->findChild<QPlainTextEdit*>("releaseNotesEdit")->toPlainText(),
              "UpdateInfo.txt is missing; reinstall the program to fix this");
}

TEST_F(LanguageWindow, chineseShowsTodaysTexts) {
    InstallLanguage(kChinese);
    const std::vector<ShownText> texts = WalkEverything();
    for (const QString& text : {"注释", "管理", "查询", "关于", "图片", "点击显示图片", "文件(夹)路径名", "该文件(夹)已不存在",
                                "确定要清除操作日志吗", "大小和时间相同", "Velumark设置", "跟随系统", "English"})
        EXPECT_TRUE(Shows(texts, text)) << text.toStdString();
    EXPECT_TRUE(Shows(texts, "（已不存在）" + QString::fromStdString(missingPath())));
    EXPECT_TRUE(window->searchPage()->findChild<QLabel*>("statusLabel")->text().startsWith("共找到 "));
}

// The type list shows the types in the user's language; the store keeps the Chinese words,
// which other versions and the command line read.
TEST_F(LanguageWindow, englishWindowStoresTheChineseTypeWordsAndShowsStoredTypesInEnglish) {
    ASSERT_TRUE(InstallLanguage(kEnglish));
    const std::string path = folder->file("doc.txt");
    folder->writeFile("doc.txt", "x");
    folder->writeFile("shot.png", PngBytes().toStdString());
    prepare([&] { addNoteSet(path, {{"author", "ann"}}); });
    start(path);
    CNotePage* page = window->notePage();
    auto* types = page->findChild<QComboBox*>("typeCombo");
    auto* list = page->findChild<QTableWidget*>("propertyList");
    EXPECT_EQ(types->itemText(0), "Text");
    ASSERT_EQ(list->rowCount(), 1);
    EXPECT_EQ(list->item(0, 2)->text(), "Text");

    const int picture = types->findText("Picture");
    ASSERT_GE(picture, 0);
    types->setCurrentIndex(picture);
    emit types->activated(picture);
    page->findChild<QComboBox*>("nameCombo")->setEditText("shot");
    platform.prompts().files.push_back(QString::fromStdString(folder->file("shot.png")));
    page->findChild<QPushButton*>("importButton")->click();
    page->findChild<QPushButton*>("saveButton")->click();
    EXPECT_TRUE(platform.prompts().messages.empty());

    EXPECT_EQ(rows("SELECT name, type FROM item_info ORDER BY name"), (std::vector<std::string>{"author|文本", "shot|图片"}));
    ASSERT_EQ(list->rowCount(), 2);
    EXPECT_EQ(list->item(1, 2)->text(), "Picture");
    EXPECT_EQ(list->item(1, 1)->text(), "Click to view the picture");

    // A text item changed from the English window keeps its stored type too.
    list->setCurrentCell(0, 0);
    EXPECT_EQ(types->currentText(), "Text");
    page->findChild<QPlainTextEdit*>("contentEdit")->setPlainText("bob");
    page->findChild<QPushButton*>("saveButton")->click();
    EXPECT_EQ(rows("SELECT name, type, value FROM item_info WHERE name = 'author'"),
              (std::vector<std::string>{"author|文本|bob"}));
}

// The settings dialog writes the chosen language into config.ini; the window takes it at its next start.
TEST_F(LanguageWindow, theSettingsDialogWritesTheLanguageAndSaysWhenItTakesEffect) {
    prepare([] {});
    start(folder->file("doc.txt"));
    const QString settingsFile = QString::fromStdString(SettingsFile());
    const struct {
        int entry;
        QString setting;
    } cases[] = {{2, kEnglish}, {1, kChinese}, {0, ""}};
    for (const auto& c : cases) {
        CConfigPage settings(TestStore(), window.get());
        auto* languages = settings.findChild<QComboBox*>("languageCombo");
        ASSERT_NE(languages, nullptr);
        languages->setCurrentIndex(c.entry);
        emit languages->activated(c.entry);
        EXPECT_EQ(ReadLanguageSetting(settingsFile), c.setting);
        // Opened again, the dialog shows the setting.
        CConfigPage again(TestStore(), window.get());
        EXPECT_EQ(again.findChild<QComboBox*>("languageCombo")->currentIndex(), c.entry);
    }
    ASSERT_FALSE(platform.prompts().messages.empty());
    EXPECT_EQ(platform.prompts().messages.front().text, "界面语言将在下次启动 Velumark 时改变。");
}

// The window code's sources with their comments blanked out; string literals stay as they are.
std::string WithoutComments(const std::string& s) {
    std::string out = s;
    for (size_t i = 0; i < out.size();) {
        if (out.compare(i, 2, "//") == 0 || out.compare(i, 2, "/*") == 0) {
            const bool line = out[i + 1] == '/';
            size_t end = out.find(line ? "\n" : "*/", i);
            end = end == std::string::npos ? out.size() : end + (line ? 0 : 2);
            for (size_t k = i; k < end; ++k)
                if (out[k] != '\n') out[k] = ' ';
            i = end;
        } else if (out[i] == '"' || out[i] == '\'') {
            size_t k = i + 1;
            while (k < out.size() && out[k] != out[i]) k += out[k] == '\\' ? 2 : 1;
            i = k + 1;
        } else {
            ++i;
        }
    }
    return out;
}

// The ')' that closes the '(' at `open`, string and character literals skipped; npos when none.
size_t Closing(const std::string& s, size_t open) {
    int depth = 0;
    for (size_t i = open; i < s.size(); ++i) {
        if (s[i] == '"' || s[i] == '\'') {
            size_t k = i + 1;
            while (k < s.size() && s[k] != s[i]) k += s[k] == '\\' ? 2 : 1;
            i = k;
        } else if (s[i] == '(') {
            ++depth;
        } else if (s[i] == ')' && --depth == 0) {
            return i;
        }
    }
    return std::string::npos;
}

// The walk above reaches the message boxes it can; a literal handed to one that no walk reaches
// (a title written "提示" instead of tr("提示")) shows Chinese in the English window all the same.
// So every text the window code hands to a message box, a file dialog or a widget's visible text
// is looked at in the sources: a Chinese literal there is a fault unless a translation call
// holds it. Data the store keeps and log lines never go through these calls.
TEST(WindowSources, handNoUntranslatedChineseLiteralToAMessageBoxDialogOrWidget) {
    const std::regex shown(
        R"(\b(Message|OpenFile|SaveFile|BrowseFolder|setWindowTitle|setText|setLabelText|setToolTip|)"
        R"(setPlaceholderText|setStatusTip|showMessage)\s*\()");
    const std::regex translated(R"(\b(tr|QT_TRANSLATE_NOOP|QT_TR_NOOP|translate)\s*\()");
    const std::regex literal(R"re("((?:[^"\\]|\\.)*)")re");
    std::string found;
    int files = 0;
    const std::string sources = VELUMARK_SOURCE_DIR;
    for (const char* part : {"src/app", "src/pages", "src/settings", "src/widgets", "src/platform"}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(sources + "/" + part)) {
            const std::string file = entry.path().string();
            const std::string extension = entry.path().extension().string();
            if (file.find("/tests/") != std::string::npos || (extension != ".cpp" && extension != ".h")) continue;
            ++files;
            std::ifstream in(file, std::ios::binary);
            const std::string code = WithoutComments(std::string(std::istreambuf_iterator<char>(in), {}));
            for (auto call = std::sregex_iterator(code.begin(), code.end(), shown); call != std::sregex_iterator();
                 ++call) {
                const size_t open = call->position() + call->length() - 1;
                const size_t close = Closing(code, open);
                ASSERT_NE(close, std::string::npos) << file;
                std::string arguments = code.substr(open + 1, close - open - 1);
                // What a translation call holds is translated: blanked out.
                std::smatch t;
                while (std::regex_search(arguments, t, translated)) {
                    const size_t from = t.position(), to = Closing(arguments, from + t.length() - 1);
                    ASSERT_NE(to, std::string::npos) << file;
                    arguments.replace(from, to + 1 - from, to + 1 - from, ' ');
                }
                for (auto l = std::sregex_iterator(arguments.begin(), arguments.end(), literal);
                     l != std::sregex_iterator(); ++l)
                    if (HoldsCjk(QString::fromStdString((*l)[1].str())))
                        found += file.substr(sources.size() + 1) + ":" +
                                 std::to_string(std::count(code.begin(), code.begin() + open, '\n') + 1) + ": " +
                                 (*call)[1].str() + "(… " + l->str() + " …)\n";
            }
        }
    }
    EXPECT_GT(files, 20);
    EXPECT_EQ(found, "");
}

// `velumark --help` speaks the user's language: English for an English locale or setting.
TEST_F(LanguageWindow, helpFollowsTheLocaleAndTheSetting) {
    const struct {
        const char* lang;
        const char* setting;
        const char* start;
    } cases[] = {{"C", "", "用法：velumark [PATH]"},
                 {"en_US.UTF-8", "", "Usage: velumark [PATH]"},
                 {"C", "en", "Usage: velumark [PATH]"},
                 {"en_US.UTF-8", "zh_CN", "用法：velumark [PATH]"}};
    const QString settingsFile = QString::fromStdString(SettingsFile());
    for (const auto& c : cases) {
        ASSERT_TRUE(WriteLanguageSetting(settingsFile, QString::fromLatin1(c.setting)));
        QProcess help;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("LC_ALL");
        environment.remove("LC_MESSAGES");
        environment.insert("LANG", c.lang);
        help.setProcessEnvironment(environment);
        help.start(VELUMARK_WINDOW, {"--help"});
        ASSERT_TRUE(help.waitForFinished(20000));
        const QString out = QString::fromUtf8(help.readAllStandardOutput());
        EXPECT_EQ(help.exitCode(), 0);
        EXPECT_TRUE(out.startsWith(QString::fromUtf8(c.start))) << c.lang << " " << c.setting << ": " << out.toStdString();
        EXPECT_EQ(HoldsCjk(out), QString::fromUtf8(c.start).startsWith(u"用")) << out.toStdString();
        // An installed program keeps its settings and its log in the XDG folders, not beside the store.
        for (const char* folder : {"$XDG_CONFIG_HOME/velumark", "$XDG_STATE_HOME/velumark"})
            EXPECT_TRUE(out.contains(QLatin1String(folder))) << c.lang << " " << folder;
        EXPECT_EQ(help.readAllStandardError(), "") << c.lang;
    }
}

}  // namespace
