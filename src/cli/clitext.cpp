#include "clitext.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "configfile.h"
#include "language.h"
#include "messages.h"

namespace cli {

std::string translate(const char* context, const char* source) {
    // Chinese is the source language: nothing to look up.
    if (InstalledLanguage() == kChinese) return source;
    return Translate(context, source).toStdString();
}

}  // namespace cli

std::string CliText(const char* source) { return cli::translate("velumark-cli", source); }

std::string Fill(const std::string& text, std::initializer_list<std::string> arguments) {
    return FillArguments(text, arguments.begin(), static_cast<int>(arguments.size()));
}

std::string WithUsageHint(const std::string& message, const std::string& command) {
    return Fill(cli::translate("velumark-cli", "%1；用法见 %2 --help"), {message, command});
}

void InstallCliLanguage(int argc, char** argv) {
    // --home chooses the program folder, and with it the config.ini that may set the language.
    // Only the options before "--" are looked at, as the parser does.
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--") == 0) break;
        const char* home = nullptr;
        if (std::strcmp(arg, "--home") == 0 && i + 1 < argc)
            home = argv[++i];
        else if (std::strncmp(arg, "--home=", 7) == 0)
            home = arg + 7;
        if (home && *home) {
#ifdef _WIN32
            _putenv_s("VELUMARK_HOME", home);
#else
            setenv("VELUMARK_HOME", home, 1);
#endif
        }
    }
    InstallCommandLineLanguage(ProcessLanguage(SettingsFilePath()));
}
