#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdlib>

#include "shell.h"
#include "shellintegration.h"

namespace {

// Sets an environment variable for the life of the object.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const QByteArray& value) : name_(name), had_(qEnvironmentVariableIsSet(name)) {
        old_ = qgetenv(name);
        qputenv(name, value);
    }
    ~ScopedEnv() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

  private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

class ProgramAt : public QtShell {
  public:
    explicit ProgramAt(QString program) : program_(std::move(program)) {}
    QString ProgramFile() override { return program_; }

  private:
    QString program_;
};

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(DataHome, xdgValueWhenAbsoluteElseHomesLocalShare) {
    EXPECT_EQ(DataHomeFolder("/x/data", "/home/u"), "/x/data");
    EXPECT_EQ(DataHomeFolder("/x/data/", "/home/u"), "/x/data");
    EXPECT_EQ(DataHomeFolder("", "/home/u"), "/home/u/.local/share");
    EXPECT_EQ(DataHomeFolder("relative/data", "/home/u"), "/home/u/.local/share");
}

TEST(ExecLine, programIsQuotedEscapedAndPercentDoubled) {
    const struct {
        QString program;
        QString exec;
    } cases[] = {
        {"/usr/bin/velumark", R"("/usr/bin/velumark")"},
        {"/opt/my apps/velumark", R"("/opt/my apps/velumark")"},
        {"/opt/100%/velumark", R"("/opt/100%%/velumark")"},
        // Inside the quotes '"', '`', '$' and '\' take a backslash; the key-file escaping then
        // doubles every backslash.
        {R"(/opt/a"b/v)", R"("/opt/a\\"b/v")"},
        {"/opt/$HOME`x`/v", R"("/opt/\\$HOME\\`x\\`/v")"},
        {R"(/opt/a\b/v)", R"("/opt/a\\\\b/v")"},
    };
    for (const auto& c : cases) EXPECT_EQ(DesktopExecProgram(c.program), c.exec) << c.program.toStdString();
    EXPECT_EQ(ShellQuoted("/opt/it's here/v"), R"('/opt/it'\''s here/v')");
}

TEST(IntegrationFiles, everyFileStartsTheProgramWithTheChosenPath) {
    const auto files = IntegrationFiles("/d", "/opt/my apps/velumark");
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files[0].path, "/d/applications/velumark.desktop");
    EXPECT_EQ(files[1].path, "/d/kio/servicemenus/velumark.desktop");
    EXPECT_EQ(files[2].path, "/d/nautilus/scripts/Velumark注释");
    EXPECT_EQ(files[3].path, "/d/nemo/actions/velumark.nemo_action");
    EXPECT_FALSE(files[0].executable);
    EXPECT_TRUE(files[1].executable);
    EXPECT_TRUE(files[2].executable);
    EXPECT_FALSE(files[3].executable);

    EXPECT_TRUE(files[0].content.contains("[Desktop Entry]\nType=Application\n"));
    EXPECT_TRUE(files[0].content.contains("\nExec=\"/opt/my apps/velumark\" %f\n"));
    EXPECT_TRUE(files[1].content.contains("\nMimeType=all/all;\n"));
    EXPECT_TRUE(files[1].content.contains("\nExec=\"/opt/my apps/velumark\" %f\n"));
    EXPECT_TRUE(files[2].content.startsWith("#!/bin/sh\n"));
    EXPECT_TRUE(files[2].content.contains("exec '/opt/my apps/velumark' \"$chosen\"\n"));
    EXPECT_TRUE(files[3].content.startsWith("[Nemo Action]\n"));
    EXPECT_TRUE(files[3].content.contains("\nExec=\"/opt/my apps/velumark\" %F\n"));
    EXPECT_TRUE(files[3].content.contains("\nSelection=s\n"));
    EXPECT_TRUE(files[3].content.contains("\nQuote=double\n"));
}

// The Linux writer; on Windows the repair writes the registry instead.
#ifndef _WIN32
TEST(Repair, writesTheFilesUnderXdgDataHomeWithRunBits) {
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const ScopedEnv env("XDG_DATA_HOME", QFile::encodeName(data.path()));
    ProgramAt shell("/opt/my apps/velumark");
    QString failed = "x";
    ASSERT_EQ(shell.RepairIntegration(failed), RepairResult::Repaired);
    EXPECT_TRUE(failed.isEmpty());

    for (const IntegrationFile& expected : IntegrationFiles(data.path(), "/opt/my apps/velumark")) {
        const QFileInfo info(expected.path);
        ASSERT_TRUE(info.isFile()) << expected.path.toStdString();
        EXPECT_EQ(ReadAll(expected.path), expected.content) << expected.path.toStdString();
        EXPECT_EQ(info.isExecutable(), expected.executable) << expected.path.toStdString();
        if (expected.executable) {
            EXPECT_TRUE(info.permissions() & QFile::ExeOwner);
        }
    }

    // A second repair replaces the files with the same content.
    ASSERT_EQ(shell.RepairIntegration(failed), RepairResult::Repaired);
    EXPECT_EQ(QDir(data.path() + "/applications").entryList(QDir::Files), QStringList{"velumark.desktop"});
}

TEST(Repair, unwritableFolderNamesTheFileAndReportsNoSuccess) {
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    // A plain file where the folder should be stops even a user who may write everywhere.
    QFile blocker(data.path() + "/applications");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const ScopedEnv env("XDG_DATA_HOME", QFile::encodeName(data.path()));
    ProgramAt shell("/opt/velumark");
    QString failed;
    EXPECT_EQ(shell.RepairIntegration(failed), RepairResult::FileNotWritten);
    EXPECT_EQ(failed, data.path() + "/applications/velumark.desktop");
}

TEST(Repair, nautilusScriptStartsTheProgramWithTheWholePath) {
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    // A stand-in program in a folder with a blank and a quote that records its arguments.
    const QString programFolder = data.path() + "/my it's apps";
    ASSERT_TRUE(QDir().mkpath(programFolder));
    const QString program = programFolder + "/velumark";
    const QString record = data.path() + "/args.txt";
    {
        QFile f(program);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"$VELUMARK_ARGS\"\n");
    }
    ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const ScopedEnv env("XDG_DATA_HOME", QFile::encodeName(data.path()));
    ProgramAt shell(program);
    QString failed;
    ASSERT_EQ(shell.RepairIntegration(failed), RepairResult::Repaired) << failed.toStdString();
    const QString script = data.path() + "/nautilus/scripts/Velumark注释";

    const struct {
        QString argument;
        QString workingFolder;
        QString received;
    } cases[] = {
        {"/home/u/my notes/a \"b\" $x.txt", data.path(), "1|/home/u/my notes/a \"b\" $x.txt|"},
        {"file one.txt", data.path(), "1|" + data.path() + "/file one.txt|"},
        {"x", "/", "1|/x|"},
    };
    for (const auto& c : cases) {
        QFile::remove(record);
        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("VELUMARK_ARGS", record);
        environment.remove("PWD");
        run.setProcessEnvironment(environment);
        run.setWorkingDirectory(c.workingFolder);
        run.start(script, {c.argument});
        ASSERT_TRUE(run.waitForFinished());
        EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
        EXPECT_EQ(QString::fromUtf8(ReadAll(record)), c.received) << c.argument.toStdString();
    }
}

#endif

TEST(AppPathValue, pathThenTwoZeroBytesAndAtMost254Bytes) {
    std::string data;
    ASSERT_TRUE(AppPathValueData("C:\\Program Files\\Velumark\\Velumark.exe", data));
    EXPECT_EQ(data, std::string("C:\\Program Files\\Velumark\\Velumark.exe\0\0", 40));
    EXPECT_EQ(data.size(), 40u);

    const std::string longest = "C:\\" + std::string(251, 'a');
    ASSERT_TRUE(AppPathValueData(longest, data));
    EXPECT_EQ(data.size(), 256u);
    EXPECT_EQ(data.substr(254), std::string("\0\0", 2));

    EXPECT_FALSE(AppPathValueData(longest + "b", data));
    EXPECT_TRUE(data.empty());
}

}  // namespace
