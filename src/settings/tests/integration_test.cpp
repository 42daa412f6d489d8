/*
 * Checks the desktop integration in two layers. The first tests take the lists of files built from
 * a data folder, a program path and the icon bytes, and compare their paths, texts and run bits
 * with what is expected. The Repair tests, built except on Windows, point XDG_DATA_HOME at a
 * temporary folder, run RepairIntegration through a ProgramAt and then look at the disk or really
 * start the results. A ScopedEnv has to live as long as the repairs in a test, or they would write
 * to the data folder of the user running it.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QThread>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdlib>

#include "shell.h"
#include "shellintegration.h"

namespace {

// Sets an environment variable for the life of the object.
class ScopedEnv {
  public:
    // had_ is read before the variable is changed. qgetenv returns an empty array both for an
    // empty and for an unset variable, so old_ alone could not tell the destructor which of the
    // two to bring back.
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
    // Only the pointer is kept, so the name must outlive the object; the string literals used here
    // do.
    const char* name_;
    bool had_;
    QByteArray old_;
};

// A QtShell whose program path the test chooses, so the repair writes entries for that path and
// not for the test binary.
class ProgramAt : public QtShell {
  public:
    explicit ProgramAt(QString program) : program_(std::move(program)) {}
    QString ProgramFile() override { return program_; }

  private:
    QString program_;
};

// A file that cannot be opened reads as empty, so a comparison with expected text fails without a
// separate check that the file exists.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(DataHome, xdgValueWhenAbsoluteElseHomesLocalShare) {
    EXPECT_EQ(DataHomeFolder("/x/data", "/home/u"), "/x/data");
    // A slash at the end is dropped, so that callers can append "/applications" and the like
    // without doubling it.
    EXPECT_EQ(DataHomeFolder("/x/data/", "/home/u"), "/x/data");
    EXPECT_EQ(DataHomeFolder("", "/home/u"), "/home/u/.local/share");
    // The XDG rules have relative values ignored, so this one counts as unset.
    EXPECT_EQ(DataHomeFolder("relative/data", "/home/u"), "/home/u/.local/share");
}

// The Exec line's quoting, the texts of each file and the registry bytes have their own tests,
// without Qt, beside them in src/platform.

// The file of `files` at `path`; fails the test when there is none.
const IntegrationFile* FileAt(const std::vector<IntegrationFile>& files, const QString& path) {
    // The result points into `files`, so it holds only while that vector lives unchanged.
    // ADD_FAILURE does not end the test, which is why the callers assert the pointer before they
    // use it.
    for (const IntegrationFile& f : files)
        if (f.path == path) return &f;
    ADD_FAILURE() << "no file " << path.toStdString();
    return nullptr;
}

TEST(IntegrationFiles, everyFileStartsTheProgramWithTheChosenPathAndShowsTheIcon) {
    const auto files = IntegrationFiles("/d", "/opt/my apps/velumark", "PNG");
    // Five files and no link: the blank in this program path is handled by quoting alone.
    ASSERT_EQ(files.size(), 5u);
    const IntegrationFile* icon = FileAt(files, "/d/icons/hicolor/64x64/apps/velumark.png");
    const IntegrationFile* entry = FileAt(files, "/d/applications/velumark.desktop");
    const IntegrationFile* dolphin = FileAt(files, "/d/kio/servicemenus/velumark.desktop");
    const IntegrationFile* nautilus = FileAt(files, "/d/nautilus/scripts/Velumark注释");
    const IntegrationFile* nemo = FileAt(files, "/d/nemo/actions/velumark.nemo_action");
    ASSERT_TRUE(icon && entry && dolphin && nautilus && nemo);
    EXPECT_EQ(icon->content, "PNG");
    EXPECT_FALSE(entry->executable);
    EXPECT_TRUE(dolphin->executable);
    // Nautilus runs the script file itself, so it needs the run bit.
    EXPECT_TRUE(nautilus->executable);
    EXPECT_FALSE(nemo->executable);
    for (const IntegrationFile& f : files) EXPECT_TRUE(f.linkTarget.isEmpty()) << f.path.toStdString();

    EXPECT_TRUE(entry->content.contains("[Desktop Entry]\nType=Application\n"));
    // The double quotes keep the blank in the path from splitting it into two arguments; %f stands
    // for one chosen file.
    EXPECT_TRUE(entry->content.contains("\nExec=\"/opt/my apps/velumark\" %f\n"));
    EXPECT_TRUE(entry->content.contains("\nIcon=velumark\n"));
    EXPECT_TRUE(entry->content.contains("\nName=Velumark\n"));
    EXPECT_TRUE(entry->content.contains(QStringLiteral("\nName[zh_CN]=Velumark文件注释\n").toUtf8()));
    EXPECT_TRUE(dolphin->content.contains("\nMimeType=all/all;\n"));
    EXPECT_TRUE(dolphin->content.contains("\nExec=\"/opt/my apps/velumark\" %f\n"));
    EXPECT_TRUE(dolphin->content.contains("\nIcon=velumark\n"));
    EXPECT_TRUE(nautilus->content.startsWith("#!/bin/sh\n"));
    // A shell still expands "$" and backquotes inside double quotes, so the fixed program path is
    // in single quotes, while $chosen must be expanded and is in double ones.
    EXPECT_TRUE(nautilus->content.contains("exec '/opt/my apps/velumark' \"$chosen\"\n"));
    EXPECT_TRUE(nemo->content.startsWith("[Nemo Action]\n"));
    // Nemo fills in %F with the selected paths. Selection=s limits that to one item and
    // Quote=double has Nemo put quotes around it, so a path with blanks still arrives as one
    // argument.
    EXPECT_TRUE(nemo->content.contains("\nExec=\"/opt/my apps/velumark\" %F\n"));
    EXPECT_TRUE(nemo->content.contains("\nIcon-Name=velumark\n"));
    EXPECT_TRUE(nemo->content.contains("\nSelection=s\n"));
    EXPECT_TRUE(nemo->content.contains("\nQuote=double\n"));
}

// "%" starts a field code in an Exec line. A program path containing one is therefore replaced
// there by a link whose own path has none.
TEST(IntegrationFiles, aProgramPathWithPercentIsStartedThroughALinkMadeFirst) {
    const auto files = IntegrationFiles("/d", "/opt/100% sure/velumark", "PNG");
    ASSERT_EQ(files.size(), 6u);
    // The link is first in the list, so a writer that goes through it in order has made the link
    // before any entry that starts it.
    EXPECT_EQ(files[0].path, LauncherLink("/d"));
    EXPECT_EQ(files[0].path, "/d/velumark/bin/velumark");
    EXPECT_EQ(files[0].linkTarget, "/opt/100% sure/velumark");
    for (const QString path : {"/d/applications/velumark.desktop", "/d/kio/servicemenus/velumark.desktop"}) {
        const IntegrationFile* f = FileAt(files, path);
        ASSERT_TRUE(f);
        EXPECT_TRUE(f->content.contains("\nExec=\"/d/velumark/bin/velumark\" %f\n")) << f->content.toStdString();
        // "100" occurs only in the real program path, so its absence shows that no part of that
        // path got into the entry.
        EXPECT_FALSE(f->content.contains("100")) << f->content.toStdString();
    }
    // The script quotes for a shell, which takes "%" as it is.
    const IntegrationFile* nautilus = FileAt(files, "/d/nautilus/scripts/Velumark注释");
    ASSERT_TRUE(nautilus);
    EXPECT_TRUE(nautilus->content.contains("exec '/opt/100% sure/velumark' \"$chosen\"\n"));
}

TEST(InstalledMenuFiles, theSameEntriesStartingTheProgramFromTheSearchPath) {
    const auto files = InstalledMenuFiles("/usr/share", "velumark");
    ASSERT_EQ(files.size(), 3u);
    // The per-user list is built with the bare name as its program, which leaves the quotes around
    // it as the only expected difference.
    const auto own = IntegrationFiles("/usr/share", "velumark", "PNG");
    for (const IntegrationFile& f : files) {
        // The letter after "%" is left open, since the entries use both %f and %F.
        EXPECT_TRUE(f.content.contains("\nExec=velumark %")) << f.path.toStdString();
        // The same texts as the per-user file of that name, but for the Exec line.
        const IntegrationFile* mine = FileAt(own, f.path);
        ASSERT_TRUE(mine);
        // replace() changes the array it is called on, so it works on a copy. It turns
        // Exec="velumark" %f into Exec=velumark %f; the rest must be equal byte for byte.
        EXPECT_EQ(QByteArray(mine->content).replace("\"velumark\"", "velumark"), f.content) << f.path.toStdString();
    }
}

// The Linux writer; on Windows the repair writes the registry instead.
#ifndef _WIN32
TEST(Repair, writesTheFilesUnderXdgDataHomeWithRunBits) {
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    // Declared after `data` and so destroyed before it: the variable is put back before the
    // temporary folder is deleted.
    const ScopedEnv env("XDG_DATA_HOME", QFile::encodeName(data.path()));
    ProgramAt shell("/opt/my apps/velumark");
    // Starts with text in it, so the check below proves that a successful repair clears it.
    QString failed = "x";
    ASSERT_EQ(shell.RepairIntegration(failed), RepairResult::Repaired);
    EXPECT_TRUE(failed.isEmpty());

    // The expected list comes from the same function as in the tests above, so this loop checks
    // the writing: place, bytes and run bits.
    for (const IntegrationFile& expected : IntegrationFiles(data.path(), "/opt/my apps/velumark", ProgramIcon())) {
        const QFileInfo info(expected.path);
        ASSERT_TRUE(info.isFile()) << expected.path.toStdString();
        EXPECT_EQ(ReadAll(expected.path), expected.content) << expected.path.toStdString();
        EXPECT_EQ(info.isExecutable(), expected.executable) << expected.path.toStdString();
        if (expected.executable) {
            // isExecutable answers for the user running the test; this looks at the owner's bit
            // itself.
            EXPECT_TRUE(info.permissions() & QFile::ExeOwner);
        }
    }

    // A second repair replaces the files with the same content.
    ASSERT_EQ(shell.RepairIntegration(failed), RepairResult::Repaired);
    EXPECT_EQ(QDir(data.path() + "/applications").entryList(QDir::Files), QStringList{"velumark.desktop"});
}

// Runs a tool to its end; its exit code, or -1 when it could not be started. `output` gets what it
// wrote to either stream.
int RunTool(const QString& program, const QStringList& arguments, QString* output = nullptr) {
    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(program, arguments);
    // A tool still running after 30 seconds also gives -1, as does one that crashed. On this
    // return `output` keeps its earlier text, and the destructor of QProcess ends what is still
    // running.
    if (!run.waitForStarted() || !run.waitForFinished(30000)) return -1;
    if (output) *output = QString::fromUtf8(run.readAll());
    return run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1;
}

TEST(Repair, theDesktopEntryIsValidAndStartsTheProgramThroughGioAlsoFromAFolderWithBlanksAndPercent) {
    // The names get harder step by step: plain, a blank that needs quotes, a lone "%", and last
    // "%f" and "%%", which an Exec line would take for a file argument and an escaped percent
    // sign.
    for (const QString folderName : {"apps", "my apps", "my 100% apps", "100%f %% apps"}) {
        QTemporaryDir data;
        ASSERT_TRUE(data.isValid());
        // A stand-in program that records its arguments.
        const QString programFolder = data.path() + "/" + folderName;
        ASSERT_TRUE(QDir().mkpath(programFolder));
        const QString program = programFolder + "/velumark";
        const QString record = data.path() + "/args.txt";
        {
            // The inner block closes the file, so its text is on disk and no longer open for
            // writing when the program is started.
            QFile f(program);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            // The script writes the number of arguments and then each one followed by "|". One
            // argument "a b" is recorded as "1|a b|", but split at the blank it would be "2|a|b|".
            f.write(QByteArray("#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '") + QFile::encodeName(record) + "'\n");
        }
        ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const ScopedEnv env("XDG_DATA_HOME", QFile::encodeName(data.path()));
        ProgramAt shell(program);
        QString failed;
        ASSERT_EQ(shell.RepairIntegration(failed), RepairResult::Repaired) << failed.toStdString();

        const QString entry = data.path() + "/applications/velumark.desktop";
        QString output;
        EXPECT_EQ(RunTool("desktop-file-validate", {entry}, &output), 0)
            << folderName.toStdString() << ": " << output.toStdString() << " (package desktop-file-utils)";
        // The validator can print warnings and still exit with 0, so its output has to be empty as
        // well.
        EXPECT_TRUE(output.trimmed().isEmpty()) << output.toStdString();
        // QImage is null when the data cannot be decoded, so this proves the icon is a readable
        // picture and not just a file.
        EXPECT_FALSE(QImage(data.path() + "/icons/hicolor/64x64/apps/velumark.png").isNull());

        // Nothing creates this file; what counts is that blanks, "%", quotes and "$" reach the
        // program unchanged.
        const QString chosen = "/home/u/my notes/100% a \"b\" $x.txt";
        ASSERT_EQ(RunTool("gio", {"launch", entry, chosen}, &output), 0)
            << folderName.toStdString() << ": " << output.toStdString() << " (package libglib2.0-bin)";
        // gio starts the program and returns at once.
        for (int i = 0; i < 500 && !QFileInfo(record).size(); ++i) QThread::msleep(10);
        // The wait above lasts at most 500 times 10 ms, five seconds. If the program never ran,
        // the record reads as empty and the comparison fails.
        EXPECT_EQ(QString::fromUtf8(ReadAll(record)), "1|" + chosen + "|") << folderName.toStdString();
    }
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
    // The path reported is that of the file that could not be written, not that of the folder in
    // its way.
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

    // An absolute path is passed on as it is, and a bare name gets the working folder in front.
    // With "/" as that folder, "x" must become "/x" and not "//x".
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
        // Without this, a script that failed to start the program could pass on the record of the
        // case before.
        QFile::remove(record);
        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("VELUMARK_ARGS", record);
        // The inherited PWD names the folder of the test process, not workingFolder, so the script
        // must not get to see it.
        environment.remove("PWD");
        run.setProcessEnvironment(environment);
        run.setWorkingDirectory(c.workingFolder);
        run.start(script, {c.argument});
        // The script ends in exec, so the program takes over the same process and the record is
        // complete once it finishes; no polling is needed here.
        ASSERT_TRUE(run.waitForFinished());
        EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
        EXPECT_EQ(QString::fromUtf8(ReadAll(record)), c.received) << c.argument.toStdString();
    }
}

#endif

}  // namespace
