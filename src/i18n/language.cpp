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

// The translators of the last install (installed into the application object when there is one).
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

// Writes out each message translated (context "store"), its arguments written out the same way;
// the bytes outside the message words stay exactly as they are.
class Translating : public MessagePieceSink {
public:
    std::string out;
    void Plain(const std::string& run) override { out += run; }
    void Keyed(const std::string& key, const std::string* arguments, int count) override {
        std::vector<std::string> shown;
        shown.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) shown.push_back(StoreBytes(arguments[i]));
        out += FillArguments(Translate("store", key.c_str()).toStdString(), shown.data(), count);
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

namespace {

struct TranslationFile {
    QString name;
    QString folder;
};

// Replaces the translators of an earlier call by those of `files`. Without a QCoreApplication they
// are only kept, for Translate.
bool Replace(const QString& language, const std::vector<TranslationFile>& files) {
    const bool application = QCoreApplication::instance() != nullptr;
    for (QTranslator* translator : Installed()) {
        if (application) QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    Installed().clear();
    CurrentLanguage() = language;
    bool complete = true;
    for (const TranslationFile& file : files) {
        auto translator = std::make_unique<QTranslator>();
        if (!translator->load(file.name, file.folder)) {
            complete = false;
            continue;
        }
        // Qt refuses a translator without texts; there is nothing to install then.
        if (application ? QCoreApplication::installTranslator(translator.get()) : !translator->isEmpty())
            Installed().push_back(translator.release());
    }
    return complete;
}

QString OwnFile(const char* part, const QString& language) { return QString::fromLatin1(part) + u'_' + language; }

}  // namespace

bool InstallLanguage(const QString& language, const QString& qtFolder) {
    std::vector<TranslationFile> files;
    if (language == kChinese) {
        files.push_back({QStringLiteral("qtbase_zh_CN"),
                         qtFolder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : qtFolder});
    } else {
        for (const char* part : kOwnParts) files.push_back({OwnFile(part, language), QStringLiteral(":/i18n")});
    }
    return Replace(language, files);
}

bool InstallCommandLineLanguage(const QString& language) {
    std::vector<TranslationFile> files;
    if (language != kChinese)
        for (const char* part : {"velumark_cli", "velumark_store"})
            files.push_back({OwnFile(part, language), QStringLiteral(":/i18n")});
    return Replace(language, files);
}

QString InstalledLanguage() { return CurrentLanguage(); }

QString Translate(const char* context, const char* source) {
    if (QCoreApplication::instance()) return QCoreApplication::translate(context, source);
    // The last installed is asked first, as Qt does.
    for (auto translator = Installed().rbegin(); translator != Installed().rend(); ++translator) {
        QString text = (*translator)->translate(context, source);
        if (!text.isNull()) return text;
    }
    return QString::fromUtf8(source);
}

std::string StoreBytes(const std::string& text) {
    if (!HoldsMessage(text)) return text;
    Translating translating;
    ForEachPiece(text, translating);
    return translating.out;
}

QString StoreText(const std::string& text) { return QString::fromUtf8(StoreBytes(text)); }
