#include "language.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTranslator>

#include <gtest/gtest.h>

#include "messages.h"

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
