// The command line's own texts in the user's language. The source texts are Chinese; lupdate
// finds every call written cli::translate("velumark-cli", "...") (and every
// QT_TRANSLATE_NOOP("velumark-cli", "...")) for resources/translations/velumark_cli_en.ts.
#pragma once

#include <QtGlobal>

#include <initializer_list>
#include <string>

namespace cli {
// `source` of `context` in the installed language, as UTF-8.
std::string translate(const char* context, const char* source);
}  // namespace cli

// A text marked with QT_TRANSLATE_NOOP("velumark-cli", ...), in the installed language.
std::string CliText(const char* source);

// `text` with %1 ... filled in one pass by the arguments' exact bytes (a path need not be UTF-8,
// and an argument's own %1 is never replaced again).
std::string Fill(const std::string& text, std::initializer_list<std::string> arguments);

// "<message>；用法见 <command> --help" in the installed language.
std::string WithUsageHint(const std::string& message, const std::string& command);

// Chooses the language as the window does (config.ini's [ui] language over the locale) and loads
// its translations; the program folder's config.ini is the one of --home when the command line
// gives it. Runs before anything is said or the parser is built.
void InstallCliLanguage(int argc, char** argv);
