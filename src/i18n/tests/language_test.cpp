#include "language.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTranslator>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "filework.h"
#include "messages.h"
#include "searchquery.h"
#include "sharedroots.h"
#include "store.h"
#include "storefile.h"

namespace {

// Every test here runs in one QCoreApplication.
QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "i18n_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Stands in for an English translation of the store's messages.
class StoreEnglish : public QTranslator {
public:
    QString translate(const char* context, const char* source, const char*, int) const override {
        if (QByteArray(context) != "store") return {};
        const QString text = QString::fromUtf8(source);
        if (text == u"无法打开：%1") return QStringLiteral("Cannot open: %1");
        if (text == u"%2（%1）") return QStringLiteral("%2 (%1)");
        return {};
    }
    bool isEmpty() const override { return false; }
};

}  // namespace

TEST(Language, ChoiceFollowsSettingThenLocale) {
    struct Case {
        const char* setting;
        const char* locale;
        QString language;
    };
    const Case cases[] = {
        {"", "en_US.UTF-8", kEnglish}, {"", "en_GB", kEnglish},   {"", "zh_CN.UTF-8", kChinese},
        {"", "zh_TW", kChinese},       {"", "C", kChinese},       {"", "POSIX", kChinese},
        {"", "de_DE.UTF-8", kChinese}, {"", "C.UTF-8", kChinese}, {"en", "zh_CN.UTF-8", kEnglish},
        {"zh_CN", "en_US", kChinese},  {" EN ", "C", kEnglish},   {"klingon", "en_US", kEnglish},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseLanguage(QString::fromUtf8(c.setting), QString::fromUtf8(c.locale)), c.language)
            << c.setting << " / " << c.locale;
}

TEST(Language, DesktopLocaleReadsLcAllThenLcMessagesThenLang) {
    const QByteArray all = qgetenv("LC_ALL"), messages = qgetenv("LC_MESSAGES"), lang = qgetenv("LANG");
    qunsetenv("LC_ALL");
    qunsetenv("LC_MESSAGES");
    qputenv("LANG", "en_US.UTF-8");
    EXPECT_EQ(DesktopLocaleName(), "en_US.UTF-8");
    qputenv("LC_MESSAGES", "zh_CN.UTF-8");
    EXPECT_EQ(DesktopLocaleName(), "zh_CN.UTF-8");
    qputenv("LC_ALL", "C");
    EXPECT_EQ(DesktopLocaleName(), "C");
    qputenv("LC_ALL", all);
    qputenv("LC_MESSAGES", messages);
    qputenv("LANG", lang);
}

TEST(Language, SettingIsWrittenAndReadBack) {
    QTemporaryDir dir;
    const QString file = QDir(dir.path()).filePath("config.ini");
    EXPECT_EQ(ReadLanguageSetting(file), "");
    ASSERT_TRUE(WriteLanguageSetting(file, kEnglish));
    EXPECT_EQ(ReadLanguageSetting(file), kEnglish);
    EXPECT_EQ(ChooseLanguage(ReadLanguageSetting(file), "zh_CN"), kEnglish);
}

TEST(Language, BothLanguagesInstall) {
    App();
    // English: the program's own files are built in; Qt's texts are English already.
    EXPECT_TRUE(InstallLanguage(kEnglish));
    EXPECT_EQ(InstalledLanguage(), kEnglish);
    // Chinese: Qt's own texts in Chinese (qt6-translations-l10n), ours are the source texts.
    EXPECT_TRUE(InstallLanguage(kChinese)) << "qtbase_zh_CN.qm is missing (package qt6-translations-l10n)";
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Folder"), QString::fromUtf8("文件夹"));
    // Back to English: Qt's Chinese is gone again.
    EXPECT_TRUE(InstallLanguage(kEnglish));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Folder"), "Folder");
}

TEST(Language, StoreMessagesAreTranslatedWithTheirArguments) {
    App();
    const std::string text = "» " + Message("%2（%1）", {Message("无法打开：%1", {"/a/%1"}), "磁盘已满"}) + " «";
    EXPECT_EQ(StoreText(text), QString::fromUtf8("» 磁盘已满（无法打开：/a/%1） «"));
    StoreEnglish english;
    QCoreApplication::installTranslator(&english);
    // Untranslated parts (the database's own text here) stay as they are.
    EXPECT_EQ(StoreText(text), QString::fromUtf8("» 磁盘已满 (Cannot open: /a/%1) «"));
    QCoreApplication::removeTranslator(&english);
    EXPECT_EQ(StoreText("plain"), "plain");
}

namespace {

// What a user must never see: a CJK character or one of the message markers.
bool HoldsCjk(const QString& text) {
    return text.contains(QRegularExpression(QStringLiteral("[\\x{3000}-\\x{9FFF}\\x{FF00}-\\x{FFEF}]")));
}
bool HoldsMarker(const QString& text) {
    return text.contains(QChar(0x1E)) || text.contains(QChar(0x1F)) || text.contains(QChar(0x1D));
}

}  // namespace

// The store's own messages, made by the real store, file work and search code, shown in both
// languages: the Chinese text is today's, the English one holds no Chinese and keeps every argument.
TEST(StoreMessages, ShownInChineseAsTodayAndInEnglishWithTheirArguments) {
    App();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString();
    const std::string pipe = folder + "/管道";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::string junk = folder + "/杂项.db";
    std::ofstream(junk) << std::string(4096, 'x');

    struct Case {
        const char* what;
        std::function<std::string()> make;  // the message, as the store gives it
        std::string chinese;                // today's text
        std::string english;
    };
    const Case cases[] = {
        // File work: a kind word inside the reason.
        {"replacing a pipe",
         [&] {
             std::string reason;
             EXPECT_FALSE(WriteFileAtomically(pipe, "x", true, reason));
             return reason;
         },
         "不是普通文件（命名管道），不会覆盖", "Not a regular file (named pipe); it is not replaced"},
        // A path as an argument, the reason a message of its own.
        {"a file that is no store",
         [&] {
             std::string message;
             EXPECT_FALSE(PrepareStoreFile(junk, "", message));
             return message;
         },
         "无法使用数据文件 " + junk + "：不是SQLite数据文件",
         "Cannot use the data file " + junk + ": Not an SQLite data file"},
        // PostgreSQL's side: the server's parts joined, then libpq's own (English) text.
        {"a team store nobody answers",
         [&] {
             std::string error;
             EXPECT_EQ(OpenStoreAt("host=127.0.0.1 port=1 dbname=notes", error), nullptr);
             return error;
         },
         "无法连接团队库（主机 127.0.0.1，端口 1，数据库 notes）：",
         "Cannot connect to the team store (host 127.0.0.1, port 1, database notes): "},
        {"a shared root's bad name",
         [&] {
             std::string why;
             SharedRoots roots;
             EXPECT_FALSE(roots.Add("项目/甲", "/srv/a", &why));
             return why;
         },
         "共享根的名称“项目/甲”不能用：名称不能为空，也不能含有“/”或“\\”",
         "The shared root name \"项目/甲\" cannot be used: a name cannot be empty or hold \"/\" or \"\\\""},
        {"a search's time out of range",
         [&] {
             SearchFields fields;
             fields.month = "13";
             return BuildSearchStatement(fields).message;
         },
         "注释时间中的月份不能超过12", "The month of the note time cannot be over 12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string message = c.make();
        ASSERT_TRUE(HoldsMessage(message)) << message;
        // The Chinese text starts with today's text; the PostgreSQL case ends with libpq's.
        EXPECT_EQ(PlainText(message).rfind(c.chinese, 0), 0u) << PlainText(message);
        ASSERT_TRUE(InstallLanguage(kChinese));
        EXPECT_EQ(StoreText(message), QString::fromStdString(PlainText(message)));

        ASSERT_TRUE(InstallLanguage(kEnglish));
        const QString english = StoreText(message);
        EXPECT_TRUE(english.startsWith(QString::fromStdString(c.english))) << english.toStdString();
        EXPECT_FALSE(HoldsMarker(english)) << english.toStdString();
        // The arguments are the user's own (a path, a root's name); everything else is English.
        QString own = english;
        for (const std::string& argument : {junk, std::string("项目/甲")}) own.remove(QString::fromStdString(argument));
        EXPECT_FALSE(HoldsCjk(own)) << english.toStdString();
    }
}
