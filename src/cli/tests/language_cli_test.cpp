// velumark-cli in the user's language: the locale or config.ini's [ui] language chooses Chinese (the
// source texts) or English for every help text, message and summary; JSON stays the same; the man
// page comes in both languages and documents what --json writes.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>

#include "clirunner.h"
#include "storefixture.h"
#include "tempfolder.h"

namespace fs = std::filesystem;

namespace {

// The locale variables a command starts with; an empty one counts as not set.
struct Locale {
    const char* all;
    const char* messages;
    const char* lang;
};
const Locale kChineseLocale{"", "", "C"};
const Locale kEnglishLocale{"", "", "en_US.UTF-8"};

class CliLanguage : public StoreFixture {
  protected:
    // Runs the command under `locale`.
    CliRun run(const Locale& locale, const std::vector<std::string>& args) {
        ScopedEnvironment all("LC_ALL", locale.all), messages("LC_MESSAGES", locale.messages),
            lang("LANG", locale.lang);
        return RunCli(args);
    }
    std::string makeFile(const std::string& name, const std::string& bytes = "x") {
        return MakeTestFile(folder->path().string(), name, bytes);
    }
};

// A text holds a CJK character (or a fullwidth mark), `allowed` (data such as an item's stored
// name) left out.
std::optional<std::string> CjkIn(std::string text, const std::vector<std::string>& allowed = {}) {
    for (const std::string& word : allowed)
        for (size_t at; (at = text.find(word)) != std::string::npos;) text.erase(at, word.size());
    static const QRegularExpression cjk(QStringLiteral("[\\x{3000}-\\x{9fff}\\x{ff00}-\\x{ffef}]"));
    const QString decoded = QString::fromStdString(text);
    const QRegularExpressionMatch match = cjk.match(decoded);
    if (!match.hasMatch()) return std::nullopt;
    return decoded.mid(std::max<qsizetype>(0, match.capturedStart() - 40), 80).toStdString();
}

std::string FileBytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The commands a help lists under `heading`, each with the commands it has of its own.
std::vector<std::string> ListedCommands(const std::string& help, const std::string& heading) {
    std::vector<std::string> names;
    const size_t at = help.find("\n" + heading + ":\n");
    if (at == std::string::npos) return names;
    const size_t end = help.find("\n\n", at + 1);
    static const QRegularExpression line(QStringLiteral("^  ([a-z][a-z-]*) "), QRegularExpression::MultilineOption);
    auto lines = line.globalMatch(QString::fromStdString(help.substr(at, end - at)));
    while (lines.hasNext()) names.push_back(lines.next().captured(1).toStdString());
    return names;
}

}  // namespace

// The same commands in the language the locale or the setting chooses: Chinese texts exactly as
// they were, English ones in their place; config.ini's setting (of the program folder --home
// names, too) comes before the locale.
TEST_F(CliLanguage, messagesHelpAndSummariesFollowTheLocaleAndTheSetting) {
    const std::string path = makeFile("plan.txt");
    const std::string bare = makeFile("bare.txt");
    const fs::path other = folder->path() / "other";
    fs::create_directories(other);
    std::ofstream(other / "config.ini") << "[ui]\nlanguage=en\n";

    struct Expected {
        std::vector<std::string> args;
        int code;
        std::string chinese;  // standard output, else standard error
        std::string english;
    };
    const std::string missingStore = (other / "velumark.db").string();
    const Expected commands[] = {
        {{"add", path, "remark", "first"},
         0,
         "新增文件【" + path + "】到记录中\n已添加注释项“remark”\n",
         "新增文件【" + path + "】到记录中\nAdded item \"remark\"\n"},
        {{"templates", "add", "Owner"}, 0, "已添加模板“Owner”\n", "Added template \"Owner\"\n"},
        {{"templates", "rm", "Owner"}, 0, "已删除模板“Owner”\n", "Deleted template \"Owner\"\n"},
        {{"show", bare}, 1, "velumark-cli: 没有注释：" + bare + "\n", "velumark-cli: No notes: " + bare + "\n"},
        {{"show"},
         2,
         "velumark-cli: 缺少参数 PATH；用法见 velumark-cli show --help\n",
         "velumark-cli: Missing argument PATH; for usage see velumark-cli show --help\n"},
        {{"search", "--time", "soon"},
         2,
         "velumark-cli: --time 的格式应为 YYYY[-MM[-DD[ HH]]]：soon\n",
         "velumark-cli: --time must have the form YYYY[-MM[-DD[ HH]]]: soon\n"},
        {{"frobnicate"},
         2,
         "velumark-cli: 未知的命令：frobnicate；用法见 velumark-cli --help\n",
         "velumark-cli: Unknown command: frobnicate; for usage see velumark-cli --help\n"},
        {{"show", path, "--store", missingStore},
         1,
         "velumark-cli: 找不到数据文件：" + missingStore + "（先启动一次 Velumark，或用 --home 指定程序文件夹）\n",
         "velumark-cli: Data file not found: " + missingStore +
             " (start Velumark once, or name the program folder with --home)\n"},
        {{"reindex"}, 0, "文本索引已重建，包含 1 个注释项\n", "Text index rebuilt, holding 1 item(s)\n"},
    };
    const auto check = [&](const Locale& locale, bool english, const std::string& setting, const char* label) {
        folder->writeFile("config.ini", setting);
        exec("DELETE FROM item_info");
        exec("DELETE FROM file_info");
        exec("DELETE FROM file_log");
        exec("DELETE FROM file_note");
        for (const Expected& c : commands) {
            const CliRun result = run(locale, c.args);
            EXPECT_EQ(result.code, c.code) << label << ": " << c.args.front() << result.err;
            std::string shown = c.code == 0 ? result.out : result.err;
            // A new note set's log line starts with the time it was written.
            if (c.args.front() == "add" && shown.size() > 20) shown = shown.substr(20);
            EXPECT_EQ(shown, english ? c.english : c.chinese) << label << ": " << c.args.front();
            if (c.code == 0) {
                EXPECT_EQ(result.err, "") << label;
            }
        }
        const CliRun help = run(locale, {"--help"});
        EXPECT_NE(help.out.find(english ? "Usage: velumark-cli [Options] [Commands]\n"
                                        : "用法: velumark-cli [选项] [命令]\n"),
                  std::string::npos)
            << label << help.out;
    };
    check(kChineseLocale, false, "", "LANG=C");
    check({"", "", "zh_CN.UTF-8"}, false, "", "LANG=zh_CN.UTF-8");
    check(kEnglishLocale, true, "", "LANG=en_US.UTF-8");
    check({"en_US.UTF-8", "", "C"}, true, "", "LC_ALL=en_US.UTF-8 over LANG=C");
    check(kChineseLocale, true, "[ui]\nlanguage=en\n", "[ui] language=en over LANG=C");
    check(kEnglishLocale, false, "[ui]\nlanguage=zh_CN\n", "[ui] language=zh_CN over LANG=en_US.UTF-8");

    // --home names the program folder whose config.ini counts, in either of its forms.
    folder->writeFile("config.ini", "");
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--home", other.string(), "show", path},
                                                 std::vector<std::string>{"show", path, "--home=" + other.string()}})
        EXPECT_EQ(run(kChineseLocale, args).err,
                  "velumark-cli: Data file not found: " + missingStore +
                      " (start Velumark once, or name the program folder with --home)\n");
}

// Under English no help text, message, header or summary holds a Chinese character: data (the
// log lines, item types as stored, the "备注" item descript.ion and file attributes import to, the
// "恢复前" of a safety copy's name) is exempt.
TEST_F(CliLanguage, englishHelpAndMessagesHoldNoChinese) {
    const std::vector<std::string> data = {"备注", "恢复前", "文本", "图片"};
    const CliRun main = run(kEnglishLocale, {"--help"});
    ASSERT_EQ(main.code, 0);
    EXPECT_EQ(CjkIn(main.out, data), std::nullopt);
    std::vector<std::string> commands;
    for (const std::string& command : ListedCommands(main.out, "Commands")) {
        commands.push_back(command);
        const CliRun help = run(kEnglishLocale, {command, "--help"});
        for (const std::string& sub : ListedCommands(help.out, "Commands")) commands.push_back(command + " " + sub);
    }
    ASSERT_GT(commands.size(), 20u);
    for (const std::string& command : commands) {
        std::vector<std::string> args;
        for (size_t from = 0, end; from <= command.size(); from = end + 1) {
            end = std::min(command.find(' ', from), command.size());
            args.push_back(command.substr(from, end - from));
        }
        args.push_back("--help");
        const CliRun help = run(kEnglishLocale, args);
        EXPECT_EQ(help.code, 0) << command;
        EXPECT_EQ(CjkIn(help.out + help.err, data), std::nullopt) << command;
    }

    // What commands say about notes, files, the store and the command line.
    const std::string path = makeFile("plan.txt");
    const std::string picture = makeFile("cover.png", "\x89PNG\r\n\x1a\n");
    const std::string descriptFolder = (folder->path() / "files").string();
    std::ofstream(folder->path() / "files" / "descript.ion") << "plan.txt Draft\r\nnone.txt Gone\r\n";
    const std::vector<std::vector<std::string>> runs = {
        {"add", path, "remark", "first"},
        {"add", path, "cover", "--picture", picture},
        {"add", path, "empty", ""},
        {"add", path, "x", "--file", (folder->path() / "nothing").string()},
        {"show", path},
        {"show", path, "nothing"},
        {"show", path, "--json", "-0"},
        {"copy", path, path},
        {"rm", path, "nothing"},
        {"export-picture", path, "remark", "-"},
        {"export-picture", path, "cover", path},
        {"search"},
        {"search", "--picture", "maybe"},
        {"templates", "add", "Owner"},
        {"templates", "add", "Owner"},
        {"templates", "rm", "Nobody"},
        {"check"},
        {"reindex"},
        {"relink", descriptFolder},
        {"relink", (folder->path() / "nowhere").string()},
        {"import-descript", descriptFolder},
        {"export-descript", descriptFolder, "--item", "remark"},
        {"export", "--format", "markdown"},
        {"import", (folder->path() / "nothing").string()},
        {"list"},
        {"roots", "apply"},
        {"xattr"},
        {"unlink", path, (folder->path() / "unknown").string()},
        {"add"},
        {"add", path, "remark", "--home"},
        {"--bogus"},
        // Messages of the store itself: a folder given as the store, a file that is no store.
        {"--store", descriptFolder, "show", path},
        {"restore", path},
    };
    for (const std::vector<std::string>& args : runs) {
        const CliRun result = run(kEnglishLocale, args);
        std::string said = result.out + result.err;
        // The log lines a change prints, or a report lists, are data, as stored.
        static const QRegularExpression logLine(QStringLiteral("^(- )?\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d .*$"),
                                                QRegularExpression::MultilineOption);
        said = QString::fromStdString(said).remove(logLine).toStdString();
        EXPECT_EQ(CjkIn(said, data), std::nullopt) << args.front() << " " << (args.size() > 1 ? args[1] : "");
    }
}

// JSON is for scripts: its keys, and values that are data, are the same in either language, so a
// script (and the bash completion, which reads show --json) works under any locale.
TEST_F(CliLanguage, jsonIsTheSameInEitherLanguage) {
    const std::string path = makeFile("plan.txt");
    ASSERT_EQ(run(kChineseLocale, {"add", path, "备注", "第一版"}).code, 0);
    ASSERT_EQ(run(kChineseLocale, {"copy", path, makeFile("copy.txt")}).code, 0);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"show", path, "--json"},
                                                 {"log", path, "--json"},
                                                 {"search", "--content", "第一", "--json"},
                                                 {"list", "--json"},
                                                 {"templates", "--json"},
                                                 {"reindex", "--json"},
                                                 {"export"}}) {
        const CliRun chinese = run(kChineseLocale, args);
        EXPECT_EQ(chinese.code, 0) << args.front() << chinese.err;
        EXPECT_EQ(run(kEnglishLocale, args).out, chinese.out) << args.front();
    }
}

// The man page is made in both languages from the program's own help, and documents the keys
// --json writes for every command with an example: each command the help lists has its section,
// and the keys a command really writes are named there.
TEST_F(CliLanguage, manPagesInBothLanguagesDocumentTheJsonOfEveryCommand) {
    // The pages without their break points (\:) between Chinese characters.
    const auto page = [](const std::string& file) {
        return QString::fromStdString(FileBytes(file)).remove(QStringLiteral("\\:")).toStdString();
    };
    const std::string english = page(VELUMARK_MANPAGE_EN), chinese = page(VELUMARK_MANPAGE);
    ASSERT_FALSE(english.empty()) << VELUMARK_MANPAGE_EN;
    ASSERT_FALSE(chinese.empty()) << VELUMARK_MANPAGE;
    EXPECT_NE(english.find("velumark-cli \\- command line for the notes of Velumark"), std::string::npos);
    EXPECT_NE(chinese.find("velumark-cli \\- Velumark 注释的命令行"), std::string::npos);
    // The English page's own words hold no Chinese; its examples show data as stored.
    const std::string ownWords = english.substr(0, english.find("\n.SH \"JSON OUTPUT\"\n"));
    EXPECT_EQ(CjkIn(ownWords, {"备注", "恢复前"}), std::nullopt);

    const struct {
        const std::string& page;
        Locale locale;
        std::string heading, section;
    } pages[] = {{english, kEnglishLocale, "Commands", "\n.SH \"JSON OUTPUT\"\n"},
                 {chinese, kChineseLocale, "命令", "\n.SH \"JSON 输出\"\n"}};
    for (const auto& p : pages) {
        const size_t at = p.page.find(p.section);
        ASSERT_NE(at, std::string::npos) << p.section;
        const std::string json = p.page.substr(at, p.page.find("\n.SH ", at + 1) - at);
        const CliRun main = run(p.locale, {"--help"});
        for (const std::string& command : ListedCommands(main.out, p.heading)) {
            std::vector<std::string> names;
            const std::vector<std::string> subs = ListedCommands(run(p.locale, {command, "--help"}).out, p.heading);
            // A command that only groups others (it writes nothing alone) has no section of its own.
            if (subs.empty() || run(p.locale, {command, "--json"}).code != 2) names.push_back(command);
            for (const std::string& sub : subs) names.push_back(command + " " + sub);
            for (const std::string& name : names) {
                const size_t section = json.find("\n.SS " + name + "\n");
                EXPECT_NE(section, std::string::npos) << p.heading << ": " << name;
                if (section != std::string::npos) {
                    EXPECT_NE(json.find("\n.nf\n", section), std::string::npos) << name << ": no example";
                }
            }
        }
        // The keys commands really write are the ones the page names for them.
        const std::string path = makeFile("plan.txt");
        run(p.locale, {"add", path, "remark", "first"});
        const struct {
            std::vector<std::string> args;
            const char* command;
        } written[] = {{{"add", path, "other", "second", "--json"}, "add"},
                       {{"show", path, "--json"}, "show"},
                       {{"search", "--content", "first", "--json"}, "search"},
                       {{"check", "--json"}, "check"},
                       {{"templates", "add", "Owner", "--json"}, "templates add"}};
        for (const auto& w : written) {
            const CliRun result = run(p.locale, w.args);
            ASSERT_EQ(result.code, 0) << w.command << result.err;
            const size_t from = json.find("\n.SS " + std::string(w.command) + "\n");
            ASSERT_NE(from, std::string::npos) << w.command;
            const std::string section = json.substr(from, json.find("\n.SS ", from + 1) - from);
            std::set<QString> keys;
            std::function<void(const QJsonValue&)> collect = [&](const QJsonValue& value) {
                if (value.isArray())
                    for (const QJsonValue& v : value.toArray()) collect(v);
                if (!value.isObject()) return;
                const QJsonObject object = value.toObject();
                for (auto it = object.begin(); it != object.end(); ++it) {
                    keys.insert(it.key());
                    collect(it.value());
                }
            };
            collect(result.json());
            for (const QString& key : keys)
                EXPECT_NE(section.find(key.toStdString()), std::string::npos) << w.command << ": " << key.toStdString();
        }
    }
}
