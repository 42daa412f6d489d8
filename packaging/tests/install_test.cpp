// The installation from the outside: cmake --install into a temporary prefix, the installed
// program started there with a temporary home, and the Debian package with its checks.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <iostream>
#include <map>

#include "sqlitestore.h"
#include "db.h"
#include "operations.h"
#include "paths.h"
#include "query.h"
#include "storefile.h"

namespace {

// The outcome of one external command. The code keeps its -1 when the program cannot be started,
// so a tool that is not installed fails the checks against 0 and also lintian's looser check for 0
// or more.
struct ToolRun {
    int code = -1;  // -1: not started, killed or timed out
    QString output;
};

// Runs one command and blocks until it ends. Without an environment of its own the command gets
// the test's; the default limit of 300000 ms is five minutes, enough for an install or a package
// build.
ToolRun RunTool(const QString& program, const QStringList& arguments,
            const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(), int limitMs = 300000) {
    QProcess process;
    process.setProcessEnvironment(environment);
    // Standard error joins standard output, so a failed check prints the tool's own complaint. The
    // search for man's warnings depends on this too.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    ToolRun run;
    // A program that cannot be started leaves no output to read, so its name and Qt's error text
    // take that place.
    if (!process.waitForStarted()) {
        run.output = program + ": " + process.errorString();
        return run;
    }
    if (!process.waitForFinished(limitMs)) process.kill();
    run.output = QString::fromUtf8(process.readAll());
    if (process.exitStatus() == QProcess::NormalExit) run.code = process.exitCode();
    return run;
}

// The files an installation puts in place, relative to the prefix.
QStringList InstalledFiles() {
    // Used in two ways: below the temporary prefix on disk, and after "./usr/" in the package's
    // listing. The list says what must be there; a file installed beyond it is not noticed by the
    // checks that use it.
    QStringList files = {
        "bin/velumark",
        "bin/velumark-cli",
        "share/man/man1/velumark-cli.1.gz",
        "share/man/zh_CN/man1/velumark-cli.1.gz",
        "share/bash-completion/completions/velumark-cli",
        "share/velumark/updateinfo.txt",
        "share/velumark/velumark.db",
        "share/applications/velumark.desktop",
        "share/metainfo/org.example.velumark.metainfo.xml",
        "share/kio/servicemenus/velumark.desktop",
        "share/nemo/actions/velumark.nemo_action",
        "share/man/man1/velumark.1.gz",
        "share/man/zh_CN/man1/velumark.1.gz",
        "share/doc/velumark/copyright",
        "share/doc/velumark/changelog.gz",
    };
    // Both %1 take the same number, so 16 gives share/icons/hicolor/16x16/apps/velumark.png. The
    // sizes must stay the ones velumark-installfiles writes.
    for (const int size : {16, 22, 24, 32, 48, 64})
        files << QStringLiteral("share/icons/hicolor/%1x%1/apps/velumark.png").arg(size);
    return files;
}

// Gives each test a fresh installation in its own temporary folder, removed with the fixture. A
// test may therefore add files to bin without disturbing the next one.
class Installation : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(prefix.isValid());
        // cmake --install only copies, so the build folder must be fully built before this runs.
        // If the install fails, the ASSERT below in SetUp keeps the test body from running.
        const ToolRun install = RunTool(VELUMARK_CMAKE, {"--install", VELUMARK_BUILD_DIR, "--prefix", prefix.path()});
        ASSERT_EQ(install.code, 0) << install.output.toStdString();
    }
    // Only joins the paths and checks nothing, so it also serves for files the tests have yet to
    // create, such as the probe in bin.
    QString installed(const QString& relative) const { return prefix.path() + "/" + relative; }

    QTemporaryDir prefix;
};

TEST_F(Installation, putsTheProgramItsDataAndItsDesktopFilesInPlaceAndTheyValidate) {
    for (const QString& file : InstalledFiles()) EXPECT_TRUE(QFileInfo(installed(file)).isFile()) << file.toStdString();
    EXPECT_TRUE(QFileInfo(installed("bin/velumark")).isExecutable());
    std::string reason;
    // The delivered database is held to the same check as the store that the running program makes
    // in a later test.
    EXPECT_TRUE(CheckStoreFile(installed("share/velumark/velumark.db").toStdString(), reason)) << reason;

    const ToolRun desktop = RunTool("desktop-file-validate", {installed("share/applications/velumark.desktop")});
    EXPECT_EQ(desktop.code, 0) << desktop.output.toStdString() << " (package desktop-file-utils)";
    // desktop-file-validate can print warnings and still exit with 0, so silence is required as
    // well.
    EXPECT_TRUE(desktop.output.trimmed().isEmpty()) << desktop.output.toStdString();
    // With --no-net the links in the metainfo are not fetched, so the result does not depend on a
    // network.
    const ToolRun metainfo =
        RunTool("appstreamcli", {"validate", "--no-net", installed("share/metainfo/org.example.velumark.metainfo.xml")});
    EXPECT_EQ(metainfo.code, 0) << metainfo.output.toStdString() << " (package appstream)";

    // The metainfo names the screenshots of the four pages that the README shows.
    QFile metainfoFile(installed("share/metainfo/org.example.velumark.metainfo.xml"));
    ASSERT_TRUE(metainfoFile.open(QIODevice::ReadOnly));
    const QByteArray xml = metainfoFile.readAll();
    // Two separate places are checked for each page: the installed metainfo must mention
    // /screenshots/note.png and so on, and the picture itself must be in the source tree, since it
    // is not installed.
    for (const char* page : {"note", "manage", "search", "about"}) {
        EXPECT_TRUE(xml.contains(QByteArray("/screenshots/") + page + ".png")) << page;
        EXPECT_TRUE(QFileInfo(QStringLiteral(VELUMARK_SOURCE_DIR "/docs/screenshots/%1.png").arg(page)).isFile())
            << page;
    }
}

// The manual pages, the desktop entry and the metainfo speak both languages: English by default,
// Chinese for a Chinese locale.
TEST_F(Installation, manualPagesDesktopEntryAndMetainfoAreInEnglishAndChinese) {
    // Covers Chinese characters together with CJK punctuation and full-width forms, so a single
    // full-width comma is enough to make an English text fail.
    static const QRegularExpression cjk(QStringLiteral("[\\x{3000}-\\x{9fff}\\x{ff00}-\\x{ffef}]"));
    // What man shows of an installed page, as it finds it for a language (-L: the system may have
    // no Chinese locale), and troff's warnings.
    const auto man = [&](const QString& page, const QString& language) {
        // Starts empty instead of from the system's, so the tester's own man or language settings
        // cannot change the result. PATH has to be handed over for man to find its helpers.
        QProcessEnvironment environment;
        environment.insert("PATH", qEnvironmentVariable("PATH"));
        // Replaces the usual search path, so a page of the same name already on the system cannot
        // be shown instead of the installed one.
        environment.insert("MANPATH", installed("share/man"));
        environment.insert("LC_ALL", "C.UTF-8");
        // A fixed width keeps the line breaks the same everywhere. The names are searched for as
        // one piece, so each must fit on one line with its indent.
        environment.insert("MANWIDTH", "80");
        return RunTool("man", {"--warnings", "-E", "UTF-8", "-L", language, page}, environment);
    };
    const struct {
        const char* page;
        const char* englishName;
        const char* chineseName;
    } pages[] = {{"velumark", "velumark - notes attached to files and folders", "velumark - 为文件和文件夹添加注释"},
                 {"velumark-cli", "velumark-cli - command line for the notes of Velumark",
                  "velumark-cli - Velumark 注释的命令行"}};
    for (const auto& p : pages) {
        const ToolRun english = man(p.page, "C");
        EXPECT_EQ(english.code, 0) << p.page << english.output.toStdString();
        EXPECT_TRUE(english.output.contains(p.englishName)) << english.output.toStdString();
        // This searches the whole output, page text included, so a page that uses the word
        // "warning" itself would fail too.
        EXPECT_FALSE(english.output.contains("warning")) << english.output.toStdString();
        const ToolRun chinese = man(p.page, "zh_CN");
        EXPECT_EQ(chinese.code, 0) << p.page << chinese.output.toStdString();
        EXPECT_TRUE(chinese.output.contains(p.chineseName)) << chinese.output.toStdString();
        EXPECT_FALSE(chinese.output.contains("warning")) << chinese.output.toStdString();
    }

    // Each text of the desktop entry in English, with its Chinese beside it.
    QFile desktopFile(installed("share/applications/velumark.desktop"));
    ASSERT_TRUE(desktopFile.open(QIODevice::ReadOnly));
    std::map<QString, QString> entry;
    // Splits at the first '=' only, so a value may contain more of them. Group headers and blank
    // lines have none and are skipped. Groups are not told apart: a key repeated in a later group
    // replaces the earlier value.
    for (const QString& line : QString::fromUtf8(desktopFile.readAll()).split('\n'))
        if (const qsizetype at = line.indexOf('='); at > 0) entry[line.left(at)] = line.mid(at + 1);
    for (const char* key : {"Name", "GenericName", "Comment", "Keywords"}) {
        // A missing key yields an empty string here, which then fails the check for text or for
        // Chinese characters below.
        const QString english = entry[key], chinese = entry[QString(key) + "[zh_CN]"];
        EXPECT_FALSE(english.isEmpty()) << key;
        EXPECT_FALSE(english.contains(cjk)) << key;
        EXPECT_TRUE(chinese.contains(cjk)) << key << "[zh_CN]: " << chinese.toStdString();
    }
    // The metainfo's name, summary and description, each in English and in Chinese.
    QFile metainfoFile(installed("share/metainfo/org.example.velumark.metainfo.xml"));
    ASSERT_TRUE(metainfoFile.open(QIODevice::ReadOnly));
    const QString xml = QString::fromUtf8(metainfoFile.readAll());
    for (const char* element : {"name", "summary", "p"}) {
        // Takes the first element without attributes whose content is plain text, so for "p" one
        // paragraph per language is checked, not the whole description.
        const QRegularExpression english(QStringLiteral("<%1>([^<]+)</%1>").arg(element));
        const QRegularExpression chinese(QStringLiteral("<%1 xml:lang=\"zh-CN\">([^<]+)</%1>").arg(element));
        const QRegularExpressionMatch inEnglish = english.match(xml), inChinese = chinese.match(xml);
        ASSERT_TRUE(inEnglish.hasMatch()) << element;
        EXPECT_FALSE(inEnglish.captured(1).contains(cjk)) << element;
        ASSERT_TRUE(inChinese.hasMatch()) << element;
        EXPECT_TRUE(inChinese.captured(1).contains(cjk)) << element;
    }
}

// Goes through a first start in order: the program makes the store, the test adds a note to it,
// and the probe then reports which folder, release notes and note it finds, first per user and
// then as a portable copy.
TEST_F(Installation, theInstalledProgramMakesItsPerUserStoreAndFindsTheInstalledReleaseNotes) {
    QTemporaryDir user;
    ASSERT_TRUE(user.isValid());
    const QString home = user.path() + "/home";
    const QString data = user.path() + "/data";
    ASSERT_TRUE(QDir().mkpath(home));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A value left over from the tester's shell would send the program to another folder than the
    // one under XDG_DATA_HOME.
    environment.remove("VELUMARK_HOME");
    environment.insert("HOME", home);
    environment.insert("XDG_DATA_HOME", data);
    // The log goes to the freedesktop state folder, by default under HOME.
    for (const char* folder : {"XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) environment.remove(folder);
    // Lets the window program run without a display.
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    const QString store = data + "/velumark/velumark.db";
    // The space and the Chinese characters check that such a path survives the command line and
    // the store. The file itself is never created.
    const std::string path = "/home/u/资料/first note.txt";

    // The installed program, as a file manager starts it.
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(installed("bin/velumark"), {QString::fromStdString(path)});
    ASSERT_TRUE(program.waitForStarted());
    std::string reason = "not made";
    // Waits at most 600 times 50 ms, about 30 seconds. The size is looked at first, so a store
    // that is absent or still empty is not opened for the check. The loop also ends when time runs
    // out, which is why the check is repeated after it.
    for (int i = 0; i < 600 && !(QFileInfo(store).size() > 0 && CheckStoreFile(store.toStdString(), reason)); ++i)
        QThread::msleep(50);
    ASSERT_TRUE(CheckStoreFile(store.toStdString(), reason)) << store.toStdString() << ": " << reason;
    EXPECT_EQ(program.state(), QProcess::Running);

    // An item written to the store it made, beside the running program.
    std::string error;
    ASSERT_TRUE(OpenStoreFile(store.toStdString(), error)) << error;
    ItemContent item;
    item.name = "备注";
    item.type = "文本";
    item.text = "安装后的第一条注释";
    // The note's number is kept, because the probe must later report the same one for this path.
    const SaveItemResult saved = AddItem(*OpenedStore(), path, item, CurrentTimeText());
    EXPECT_TRUE(saved.done()) << saved.error;
    CloseStore();
    // The program has to be gone before the probe starts on the same store, so its end is awaited
    // for up to 10 seconds.
    program.terminate();
    EXPECT_TRUE(program.waitForFinished(10000));

    // Nothing was written beside the installed program.
    EXPECT_EQ(QDir(installed("bin")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), (QStringList{"velumark", "velumark-cli"}));
    EXPECT_TRUE(QFileInfo(home + "/.local/state/velumark/log.txt").exists());

    // The same start-up beside the installed program, reporting what it found.
    const QString probe = installed("bin/velumark-installprobe");
    // The probe must lie in the installed bin, as the folders are found from there. It is copied
    // only now, since the listing of bin above allows just the two programs.
    ASSERT_TRUE(QFile::copy(VELUMARK_INSTALLPROBE, probe));
    // Runs the probe and reads its "name=value" lines into a map, split at the first '='. It is
    // called again after the portable store is added, with the same environment.
    const auto report = [&] {
        const ToolRun run = RunTool(probe, {QString::fromStdString(path)}, environment, 60000);
        EXPECT_EQ(run.code, 0) << run.output.toStdString();
        std::map<QString, QString> values;
        for (const QString& line : run.output.split('\n'))
            if (const qsizetype eq = line.indexOf('='); eq > 0) values[line.left(eq)] = line.mid(eq + 1);
        return values;
    };
    auto found = report();
    EXPECT_EQ(found["folder"], data + "/velumark/");
    // cleanPath resolves the "bin/.." part, so the probe has to report the path in its plain form.
    EXPECT_EQ(found["notes"], QDir::cleanPath(installed("bin/../share/velumark/updateinfo.txt")));
    EXPECT_EQ(found["about"], "Velumark " VELUMARK_VERSION " 更新说明");
    EXPECT_EQ(found["tabs"], "4");
    // Proves that the probe read the very store written above and found the note by its path.
    EXPECT_EQ(found["note"], QString::number(saved.noteId));
    EXPECT_EQ(found["qt-chinese"], "1");

    // A store beside the program makes it portable: that folder is used instead.
    ASSERT_TRUE(QFile::copy(installed("share/velumark/velumark.db"), installed("bin/velumark.db")));
    found = report();
    EXPECT_EQ(found["folder"], installed("bin/"));
    // The per-user store still holds the note, so 0 shows that the delivered copy beside the
    // program was read, which has no note for this path.
    EXPECT_EQ(found["note"], "0");
}

// Needs no fixture, because cpack makes its own installation from the build folder. The package
// lands in a temporary folder.
TEST(DebianPackage, buildsWithTheFilesAndDependenciesAndLintianFindsNoError) {
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const ToolRun cpack =
        RunTool(VELUMARK_CPACK, {"-G", "DEB", "--config", VELUMARK_BUILD_DIR "/CPackConfig.cmake", "-B", out.path()});
    ASSERT_EQ(cpack.code, 0) << cpack.output.toStdString();
    const ToolRun arch = RunTool("dpkg", {"--print-architecture"});
    // dpkg ends its answer with a line break, which must go before it becomes part of the name; on
    // a 64-bit PC the name ends in _amd64.deb.
    const QString deb = out.path() + "/velumark_" VELUMARK_VERSION "_" + arch.output.trimmed() + ".deb";
    ASSERT_TRUE(QFileInfo(deb).isFile()) << deb.toStdString() << "\n" << cpack.output.toStdString();

    const ToolRun contents = RunTool("dpkg-deb", {"--contents", deb});
    ASSERT_EQ(contents.code, 0) << contents.output.toStdString();
    // The leading space and the line break pin down the whole path. Without the line break,
    // bin/velumark would also be found in the line of bin/velumark-cli.
    for (const QString& file : InstalledFiles())
        EXPECT_TRUE(contents.output.contains(" ./usr/" + file + "\n")) << file.toStdString() << "\n"
                                                                      << contents.output.toStdString();

    const QString depends = RunTool("dpkg-deb", {"-f", deb, "Depends"}).output;
    // The pattern wants a whole package name: libc6 is found in "libc6 (>= 2.34)" but not in
    // "libc6-dev".
    for (const char* package : {"fonts-noto-cjk", "libqt6widgets6", "libqt6gui6", "libqt6core6", "libsqlite3-0", "libc6"})
        EXPECT_TRUE(depends.contains(QRegularExpression(QStringLiteral("(^|, )%1( |,|$)").arg(package))))
            << package << " missing in: " << depends.toStdString();
    // Compared as a whole, so a second recommended package would fail here.
    EXPECT_EQ(RunTool("dpkg-deb", {"-f", deb, "Recommends"}).output.trimmed(), "qt6-translations-l10n");

    // A limit of 0 shows every occurrence of a tag, so none is missing from the lines examined
    // below.
    const ToolRun lintian = RunTool("lintian", {"--tag-display-limit", "0", deb});
    // lintian exits with a code above 0 when it has findings, so only a run without a usable exit
    // code stops the test here; the findings are judged from the text.
    ASSERT_GE(lintian.code, 0) << lintian.output.toStdString() << " (package lintian)";
    // What lintian still says is printed for the record; errors and warnings fail the test, and
    // nothing it says may be about the licence (the copyright file is in machine-readable form).
    std::cout << "lintian:\n" << lintian.output.toStdString();
    // Each line is matched on its own, so lines starting with "E: " or "W: " count and milder ones
    // such as "I: " pass.
    const QStringList faults = lintian.output.split('\n').filter(QRegularExpression("^[EW]: "));
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
    // Unlike the check above, this one takes lines of any severity, in either spelling of the word
    // and in any case.
    const QStringList licence =
        lintian.output.split('\n').filter(QRegularExpression("copyright|licen[cs]e", QRegularExpression::CaseInsensitiveOption));
    EXPECT_TRUE(licence.isEmpty()) << licence.join('\n').toStdString();
}

}  // namespace
