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

// The Linux writer; on Windows the repair writes the registry instead. The texts, the registry
// bytes and the registry writer have their own tests beside them in src/platform.
#ifndef _WIN32
TEST(Repair, writesTheFilesUnderXdgDataHomeWithRunBits) {
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const ScopedEnv env("XDG_DATA_HOME", QFile::encodeName(data.path()));
    ProgramAt shell("/opt/my apps/velumark");
    QString failed = "x";
    ASSERT_EQ(shell.RepairIntegration(failed), RepairResult::Repaired);
    EXPECT_TRUE(failed.isEmpty());

    for (const IntegrationFile& expected : IntegrationFiles(toStore(data.path()), "/opt/my apps/velumark")) {
        const QString path = fromStore(expected.path);
        const QFileInfo info(path);
        ASSERT_TRUE(info.isFile()) << expected.path;
        EXPECT_EQ(ReadAll(path).toStdString(), expected.content) << expected.path;
        EXPECT_EQ(info.isExecutable(), expected.executable) << expected.path;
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

}  // namespace
