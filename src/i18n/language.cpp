#include "language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QSettings>
#include <QTranslator>

#include <memory>
#include <vector>

#include "messages.h"

namespace {

// The translators installed by InstallLanguage, owned by the application object.
std::vector<QTranslator*>& Installed() {
    static std::vector<QTranslator*> installed;
    return installed;
}

QString& CurrentLanguage() {
    static QString language;
    return language;
}

// The program's own translations, built into it (one file per part of the program).
const char* const kOwnParts[] = {"velumark_window", "velumark_cli", "velumark_store"};

class Translating : public MessagePieceSink {
public:
    QString out;
    void Plain(const std::string& run) override { out += QString::fromUtf8(run); }
    void Keyed(const std::string& key, const std::string* arguments, int count) override {
        QString text = QCoreApplication::translate("store", key.c_str());
        // One pass, as FillArguments does: an argument's own %1 is never replaced again.
        QString filled;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] == u'%' && i + 1 < text.size() && text[i + 1] >= u'1' && text[i + 1] <= u'9') {
                int n = text[i + 1].unicode() - u'0';
                qsizetype next = i + 2;
                if (next < text.size() && text[next] >= u'0' && text[next] <= u'9' &&
                    n * 10 + (text[next].unicode() - u'0') <= count) {
                    n = n * 10 + (text[next].unicode() - u'0');
                    ++next;
                }
                if (n <= count) {
                    filled += StoreText(arguments[n - 1]);
                    i = next - 1;
                    continue;
                }
            }
            filled += text[i];
        }
        out += filled;
    }
};

}  // namespace

QString ChooseLanguage(const QString& setting, const QString& localeName) {
    const QString chosen = setting.trimmed().toLower();
    if (chosen.startsWith(u"en")) return kEnglish;
    if (chosen.startsWith(u"zh")) return kChinese;
    return localeName.startsWith(u"en") ? kEnglish : kChinese;
}

QString DesktopLocaleName() {
#ifdef Q_OS_WIN
    return QLocale::system().name();
#else
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty()) return value;
    }
    return QStringLiteral("C");
#endif
}

QString ReadLanguageSetting(const QString& settingsFile) {
    QSettings settings(settingsFile, QSettings::IniFormat);
    return settings.value(QStringLiteral("ui/language")).toString();
}

bool WriteLanguageSetting(const QString& settingsFile, const QString& language) {
    QSettings settings(settingsFile, QSettings::IniFormat);
    settings.setValue(QStringLiteral("ui/language"), language);
    settings.sync();
    return settings.status() == QSettings::NoError;
}

QString ProcessLanguage(const QString& settingsFile) {
    return ChooseLanguage(ReadLanguageSetting(settingsFile), DesktopLocaleName());
}

bool InstallLanguage(const QString& language, const QString& qtFolder) {
    for (QTranslator* translator : Installed()) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    Installed().clear();
    CurrentLanguage() = language;
    bool complete = true;
    auto install = [&complete](const QString& name, const QString& folder) {
        auto translator = std::make_unique<QTranslator>();
        if (!translator->load(name, folder)) {
            complete = false;
            return;
        }
        // Qt refuses a translator without texts; there is nothing to install then.
        if (QCoreApplication::installTranslator(translator.get())) Installed().push_back(translator.release());
    };
    if (language == kChinese) {
        install(QStringLiteral("qtbase_zh_CN"),
                qtFolder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : qtFolder);
    } else {
        for (const char* part : kOwnParts) install(QString::fromLatin1(part) + u'_' + language, QStringLiteral(":/i18n"));
    }
    return complete;
}

QString InstalledLanguage() { return CurrentLanguage(); }

QString StoreText(const std::string& text) {
    if (!HoldsMessage(text)) return QString::fromUtf8(text);
    Translating translating;
    ForEachPiece(text, translating);
    return translating.out;
}
