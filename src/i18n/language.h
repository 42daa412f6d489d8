// The user's language: which one, loading its translations (ours and Qt's own), and showing the
// messages of the libraries without Qt (messages.h) in it. Qt Core only: the window and the
// command line choose the same way.
#pragma once

#include <QString>

#include <string>

// The two languages of the program. The source texts are Chinese; English is a translation.
inline const QString kChinese = QStringLiteral("zh_CN");
inline const QString kEnglish = QStringLiteral("en");

// The language for a setting and a locale name: a setting beginning with "en" or "zh" (any case)
// decides; otherwise English for a locale beginning with "en", Chinese for everything else (zh*,
// C, POSIX, other languages: the program was made for Chinese users).
QString ChooseLanguage(const QString& setting, const QString& localeName);

// The locale name the desktop gives for messages: LC_ALL, LC_MESSAGES, then LANG, the first that is
// set and not empty, as gettext reads them (on Windows the user's locale).
QString DesktopLocaleName();

// Section "ui", key "language" of `settingsFile` ("" when missing).
QString ReadLanguageSetting(const QString& settingsFile);
// Writes the key ("" for the desktop's choice). False when it could not be written.
bool WriteLanguageSetting(const QString& settingsFile, const QString& language);

// The language of this process: the setting of `settingsFile` over the desktop's locale.
QString ProcessLanguage(const QString& settingsFile);

// Installs the translators of `language` into the running QCoreApplication: the program's own
// (built into it) and Qt's (qtbase_zh_CN from `qtFolder`, by default Qt's translations folder, for
// Chinese; none for English, Qt's source language). Replaces those of an earlier call. Returns
// false when one that should be there could not be loaded.
bool InstallLanguage(const QString& language, const QString& qtFolder = QString());
// The command line's way: the same translators for the parts it shows (its own and the store
// library's), without Qt's own (it shows none) and none at all for Chinese, the source language,
// so that a command starts as fast as before. Works without a QCoreApplication, whose start the
// command line saves: Translate asks the translators kept here then.
bool InstallCommandLineLanguage(const QString& language);
// The language installed last ("" before the first call).
QString InstalledLanguage();

// `source` (UTF-8) of `context` in the installed language: through the running QCoreApplication
// when there is one, otherwise through the translators the last install kept; `source` itself when
// none has it.
QString Translate(const char* context, const char* source);

// `text` from a library without Qt, in the installed language: each message in it translated
// (context "store") with its arguments put in, and everything else decoded from UTF-8 as it is.
QString StoreText(const std::string& text);
// The same as bytes: every message translated (as UTF-8), everything else kept byte for byte (a
// path need not be UTF-8), as the command line prints it.
std::string StoreBytes(const std::string& text);
