/*
 * Checks how backup files are named, how the backup folder is kept in config.ini, how the open
 * store is copied to a file, which files count as a store, and how one replaces the open store.
 * The naming tests need no store; the settings tests write into a temporary program folder; the
 * others build on StoreFixture, which supplies the open store, its folder and SQL helpers. Restore
 * tests first make a backup file, then change the open store, call RestoreStore and read back
 * through the globals. They set g_currentPath before the call, because the restore looks up
 * g_currentNoteId for that path.
 */
#include "backup.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <filesystem>

#include "db.h"
#include "sqlitestore.h"
#include "paths.h"
#include "query.h"
#include "shell.h"
#include "state.h"
#include "storefixture.h"

namespace fs = std::filesystem;

namespace {

// fromStdString reads the bytes as UTF-8, so the Chinese folder and file names used below come
// through unchanged.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Colons are replaced because some file systems do not allow them in names: 13:45:12 becomes
// 13-45-12. BackupFilePath also trims the folder it is given, so "/data/备份///" comes back as
// "/data/备份" and the path has a single separator before the file name.
TEST(BackupNames, colonsBecomeHyphensAndTrailingSlashesGo) {
    EXPECT_EQ(BackupFileName("2010-01-05 13:45:12"), "2010-01-05 13-45-12.bk");
    const struct {
        QString folder;
        QString trimmed;
        QString path;
    } cases[] = {
        {"/data/备份", "/data/备份", "/data/备份/2010-01-05 13-45-12.bk"},
        {"/data/备份/", "/data/备份", "/data/备份/2010-01-05 13-45-12.bk"},
        {"/data/备份///", "/data/备份", "/data/备份/2010-01-05 13-45-12.bk"},
        {"/", "", "/2010-01-05 13-45-12.bk"},
    };
    for (const auto& c : cases) {
        // The call changes its argument, and the table entry is const, so a copy is passed and
        // then compared with the trimmed form.
        QString folder = c.folder;
        EXPECT_EQ(BackupFilePath(folder, "2010-01-05 13:45:12"), c.path) << c.folder.toStdString();
        EXPECT_EQ(folder, c.trimmed);
    }
}

// Reading a missing key must yield the default folder without creating config.ini, which is why
// the file's absence is checked before the first write.
TEST(BackupSettings, missingKeyGivesProgramFoldersBackupAndWrittenFolderReadsBack) {
    TempProgramFolder folder;
    const QString ini = SettingsFilePath();
    EXPECT_EQ(ini, Q(folder.file("config.ini")));
    EXPECT_EQ(ReadBackupFolder(ini), Q(folder.file("backup")));
    EXPECT_FALSE(QFile::exists(ini));

    // A space and Chinese characters in the folder make the round trip depend on correct escaping
    // and encoding.
    ASSERT_TRUE(WriteBackupFolder(ini, "/srv/my backups/注释"));
    EXPECT_EQ(ReadBackupFolder(ini), "/srv/my backups/注释");
    // The raw text is checked too, because the section and key names are a file format: tests that
    // write config.ini by hand use the same two.
    const std::string text = folder.readFile("config.ini");
    EXPECT_NE(text.find("[backup]"), std::string::npos) << text;
    EXPECT_NE(text.find("path="), std::string::npos) << text;
}

// A key that is present without a value is not the same as a missing key: it does not fall back to
// the program folder's backup.
TEST(BackupSettings, presentButEmptyKeyGivesEmptyFolder) {
    TempProgramFolder folder;
    folder.writeFile("config.ini", "[backup]\npath=\n");
    EXPECT_EQ(ReadBackupFolder(SettingsFilePath()), "");
}

// QSettings splits an unquoted INI value at its commas and returns a list, so reading it as one
// plain string would lose this path. The reader has to hand back "/srv/a,b" in one piece.
TEST(BackupSettings, handWrittenValueWithCommasIsKeptWhole) {
    TempProgramFolder folder;
    folder.writeFile("config.ini", "[backup]\npath=/srv/a,b\n");
    EXPECT_EQ(ReadBackupFolder(SettingsFilePath()), "/srv/a,b");
}

class BackupCopy : public StoreFixture {};

TEST_F(BackupCopy, snapshotOfTheOpenStoreCreatesTheLastFolderAndNeverOverwrites) {
    addNoteSet("/docs/a.txt", {{"备注", "备份时"}});
    // The folder "bk" does not exist yet, while its parent does; BackupStore creates that last
    // level itself.
    const QString target = Q(folder->file("bk/one.bk"));
    QString reason;
    ASSERT_TRUE(BackupStore(TestStore(), target, reason)) << reason.toStdString();
    sqlite3* copy = nullptr;
    // Opened read-only, so SQLite reports a missing backup as an error and does not create an
    // empty file in its place.
    ASSERT_EQ(sqlite3_open_v2(folder->file("bk/one.bk").c_str(), &copy, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    QueryRows values;
    EXPECT_EQ(CollectRows(copy, "SELECT value FROM item_info", {}, values), SQLITE_OK);
    sqlite3_close(copy);
    EXPECT_EQ(values.values, std::vector<std::string>{"备份时"});

    const std::string first = folder->readFile("bk/one.bk");
    // The store now differs from the first backup, so an overwrite would show up in the byte
    // comparison below.
    exec("UPDATE item_info SET value = 'changed'");
    EXPECT_FALSE(BackupStore(TestStore(), target, reason));
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_EQ(folder->readFile("bk/one.bk"), first);
}

// BackupStoreByTime takes the path by reference and leaves in it the name it used. With the first
// name free it stays as given; with it taken, " (2)" goes in before the extension.
TEST_F(BackupCopy, theDialogsSecondBackupOfOneSecondGetsANumberedNameBesideTheFirst) {
    const std::string name = folder->file("bk/2010-01-05 13-45-12.bk");
    QString reason;
    QString first = Q(name);
    ASSERT_TRUE(BackupStoreByTime(TestStore(), first, reason)) << reason.toStdString();
    EXPECT_EQ(first, Q(name));
    const std::string before = folder->readFile("bk/2010-01-05 13-45-12.bk");
    // One more row makes the second snapshot differ from the first, so the last check shows that
    // the numbered file holds the newer state.
    exec("INSERT INTO item_template VALUES ('新名', 0)");
    QString second = Q(name);
    ASSERT_TRUE(BackupStoreByTime(TestStore(), second, reason)) << reason.toStdString();
    EXPECT_EQ(second, Q(folder->file("bk/2010-01-05 13-45-12 (2).bk")));
    EXPECT_EQ(folder->readFile("bk/2010-01-05 13-45-12.bk"), before);
    EXPECT_NE(folder->readFile("bk/2010-01-05 13-45-12 (2).bk"), before);
}

// Two levels, "no" and "such", are missing. A backup creates just the last folder, so this one
// fails, and "no" must not be left behind as half of the path.
TEST_F(BackupCopy, missingParentFolderFailsAndCreatesNothing) {
    QString reason;
    EXPECT_FALSE(BackupStore(TestStore(), Q(folder->file("no/such/x.bk")), reason));
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_FALSE(fs::exists(folder->path() / "no"));
}

class StoreFileCheck : public StoreFixture {};

// A file passes when SQLite can read it and the five tables are there; otherwise the reason lists
// the missing tables by name.
TEST_F(StoreFileCheck, onlyADatabaseWithTheFiveTablesPasses) {
    folder->writeFile("text.bk", "this is not a database, only some text that is long enough to have a header");
    // SQLite accepts a file of zero length as a database without tables, so this case gets past
    // the format check and is refused for lacking all five.
    folder->writeFile("empty.bk", "");
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(folder->file("other.bk").c_str(), &other), SQLITE_OK);
    // Two of the five tables exist, so the reason has to name the remaining three.
    ASSERT_EQ(ExecSql(other, "CREATE TABLE file_info (id INTEGER); CREATE TABLE item_info (id INTEGER)"), SQLITE_OK);
    sqlite3_close(other);
    folder->writeDeliveredStore("good.bk");

    const struct {
        const char* name;
        bool ok;
        const char* reasonPart;
    } cases[] = {
        {"text.bk", false, "not a database"},
        {"empty.bk", false, "file_info, file_note, item_info, file_log, item_template"},
        {"other.bk", false, "file_note, file_log, item_template"},
        {"missing.bk", false, ""},
        {"good.bk", true, ""},
    };
    for (const auto& c : cases) {
        QString reason;
        EXPECT_EQ(IsStoreFile(Q(folder->file(c.name)), reason), c.ok) << c.name;
        EXPECT_NE(reason.toStdString().find(c.reasonPart), std::string::npos) << c.name << ": " << reason.toStdString();
        if (!c.ok) {
            // A refusal must come with some explanation, because the dialog shows this text to the
            // user.
            EXPECT_FALSE(reason.isEmpty()) << c.name;
        }
    }
    // Checking wrote nothing: not even an empty file for a missing name.
    EXPECT_FALSE(fs::exists(folder->path() / "missing.bk"));
    EXPECT_EQ(folder->readFile("empty.bk"), "");
}

class Restore : public StoreFixture {};

TEST_F(Restore, bringsTheBackupsNotesBackThroughAFreshConnection) {
    // The id is remembered because the restored store must give the same one back for this path.
    const long long kept = addNoteSet("/docs/a.txt", {{"备注", "旧的内容"}});
    const std::string backup = folder->file("saved.bk");
    fs::copy_file(folder->path() / "velumark.db", backup);
    // After the backup: the first note set goes, another path gets one.
    exec("DELETE FROM item_info");
    exec("DELETE FROM file_info");
    addNoteSet("/docs/b.txt", {{"作者", "x"}});
    addNoteSet("/docs/c.txt", {{"作者", "y"}});

    // The id starts at 0 although the backup holds notes for this path, so the later match with
    // "kept" can only come from the restore looking it up again.
    g_currentPath = "/docs/a.txt";
    g_currentNoteId = 0;
    // Attached before the restore, so that the checks afterwards show the cache still uses the
    // same store and path.
    g_itemCache.Attach(TestStore(), g_currentPath);
    sqlite3* const connection = g_db;
    QString reason;
    ASSERT_TRUE(RestoreStore(TestStore(), Q(backup), Q(folder->file("backup")), reason)) << reason.toStdString();

    // The same connection, now reading the restored store.
    EXPECT_EQ(g_db, connection);
    EXPECT_EQ((g_itemCache.store() ? SqliteHandle(*g_itemCache.store()) : nullptr), g_db);
    EXPECT_EQ(g_itemCache.path(), "/docs/a.txt");
    EXPECT_EQ(rows("SELECT pathname FROM file_info"), std::vector<std::string>{"/docs/a.txt"});
    EXPECT_EQ(g_currentNoteId, kept);
    // The cells are loaded again after the restore, and the text must be the one from the backup.
    ASSERT_EQ(g_itemCache.LoadItems(), SQLITE_OK);
    ASSERT_EQ(g_itemCache.RowCount(), 1);
    EXPECT_EQ(g_itemCache.Cell(0, 1), "旧的内容");
    // The store before the restore is kept in the backup folder.
    const QStringList safety = QDir(Q(folder->file("backup"))).entryList({"* 恢复前.bk"}, QDir::Files);
    ASSERT_EQ(safety.size(), 1);
    sqlite3* before = nullptr;
    ASSERT_EQ(sqlite3_open_v2(folder->file("backup/" + safety[0].toStdString()).c_str(), &before,
                              SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    QueryRows paths;
    EXPECT_EQ(CollectRows(before, "SELECT pathname FROM file_info ORDER BY pathname", {}, paths), SQLITE_OK);
    sqlite3_close(before);
    // Both paths were added after the backup was made, so finding them here proves that the safety
    // copy was taken before the contents were replaced.
    EXPECT_EQ(paths.values, (std::vector<std::string>{"/docs/b.txt", "/docs/c.txt"}));
    // Nothing but the store is left beside it.
    for (const auto& entry : fs::directory_iterator(folder->path()))
        EXPECT_EQ(entry.path().filename().string().find("velumark.db."), std::string::npos) << entry.path();
}

// The reverse of the test above: the id is set before the restore and has to fall to 0, since the
// restored store has no notes for g_currentPath. A stale id would point at a note set that is
// gone.
TEST_F(Restore, currentNoteIdFollowsTheRestoredFile) {
    g_currentPath = "/docs/a.txt";
    const std::string backup = folder->file("saved.bk");
    fs::copy_file(folder->path() / "velumark.db", backup);  // the path has no notes here
    g_currentNoteId = addNoteSet("/docs/a.txt", {{"备注", "later"}});
    QString reason;
    ASSERT_TRUE(RestoreStore(TestStore(), Q(backup), Q(folder->file("backup")), reason)) << reason.toStdString();
    EXPECT_EQ(g_currentNoteId, 0);
}

// The old file_info has no dir column and the old item_info has five columns. RestoreStore has to
// bring such a backup up to the present table layout, not just copy it.
TEST_F(Restore, backupOfAnOlderStoreGetsTheNewerColumns) {
    sqlite3* old = nullptr;
    ASSERT_EQ(sqlite3_open(folder->file("old.bk").c_str(), &old), SQLITE_OK);
    ASSERT_EQ(ExecSql(old,
                      "CREATE TABLE file_info (id INTEGER, pathname TEXT, description TEXT);"
                      "CREATE TABLE file_note (id INTEGER PRIMARY KEY AUTOINCREMENT, state INTEGER, description TEXT);"
                      "CREATE TABLE item_info (id INTEGER, name TEXT, type TEXT, value, description TEXT);"
                      "CREATE TABLE file_log (id INTEGER, log TEXT, description TEXT);"
                      "CREATE TABLE item_template (item_name TEXT, state INTEGER);"
                      "INSERT INTO file_info VALUES (1, '/old', '2009-01-01 00:00:00');"),
              SQLITE_OK);
    sqlite3_close(old);
    QString reason;
    ASSERT_TRUE(RestoreStore(TestStore(), Q(folder->file("old.bk")), Q(folder->file("backup")), reason)) << reason.toStdString();
    // The row from the old store gets 0.0 in the added dir column; the helper joins the columns of
    // a row with "|".
    EXPECT_EQ(rows("SELECT pathname, dir FROM file_info"), std::vector<std::string>{"/old|0.0"});
    // SQLite refuses an INSERT whose number of values differs from the number of columns. These
    // six values fit only after the five-column table has gained one.
    exec("INSERT INTO item_info VALUES (1, 'n', '文本', 'v', '2010-03-07 09:05:00', '')");
}

TEST_F(Restore, refusedFileLeavesTheStoreUntouchedAndOpen) {
    addNoteSet("/docs/a.txt", {{"备注", "keep"}});
    // The store is closed before its bytes are read, so that the file is complete and no
    // connection is still writing to it.
    CloseStore();
    const std::string before = folder->readFile("velumark.db");
    std::string error;
    ASSERT_TRUE(OpenStore(error));
    // Closing ended the earlier connection, so the cache is attached to the store that was just
    // opened.
    g_itemCache.Attach(TestStore(), "/docs/a.txt");
    sqlite3* const connection = g_db;

    folder->writeFile("notes.bk", "plain text, no database");
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(folder->file("tables.bk").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(ExecSql(other, "CREATE TABLE unrelated (x)"), SQLITE_OK);
    sqlite3_close(other);

    // The three names stand for text that is no database, a database with other tables, and a file
    // that does not exist.
    for (const char* name : {"notes.bk", "tables.bk", "missing.bk"}) {
        QString reason;
        EXPECT_FALSE(RestoreStore(TestStore(), Q(folder->file(name)), Q(folder->file("backup")), reason)) << name;
        EXPECT_FALSE(reason.isEmpty()) << name;
        // The check runs before the store is touched: the same connection stays.
        EXPECT_EQ(g_db, connection) << name;
        EXPECT_EQ((g_itemCache.store() ? SqliteHandle(*g_itemCache.store()) : nullptr), connection) << name;
    }
    EXPECT_EQ(scalar("SELECT value FROM item_info"), "keep");
    // The refusal comes before the safety copy, so not even the backup folder is created.
    EXPECT_FALSE(fs::exists(folder->path() / "backup"));
    CloseStore();
    EXPECT_EQ(folder->readFile("velumark.db"), before);
}

// The store before a restore can be brought back only from the safety copy. If that copy cannot be
// written, the restore has to stop before it replaces anything, even though the backup itself is
// good.
TEST_F(Restore, withoutASafetyCopyNothingIsRestored) {
    addNoteSet("/docs/a.txt", {{"备注", "saved"}});
    const std::string backup = folder->file("saved.bk");
    fs::copy_file(folder->path() / "velumark.db", backup);
    // "current" in the store against "saved" in the backup shows after each attempt which of the
    // two contents is there.
    exec("UPDATE item_info SET value = 'current'");
    const struct {
        QString backupFolder;
        const char* reasonPart;
    } cases[] = {
        {"", "备份目录为空"},
        {Q(folder->file("no/such")), "无法保存恢复前的备份"},
    };
    for (const auto& c : cases) {
        QString reason;
        EXPECT_FALSE(RestoreStore(TestStore(), Q(backup), c.backupFolder, reason)) << c.reasonPart;
        EXPECT_TRUE(reason.contains(QString::fromUtf8(c.reasonPart))) << reason.toStdString();
        EXPECT_EQ(scalar("SELECT value FROM item_info"), "current");
    }
    EXPECT_FALSE(fs::exists(folder->path() / "no"));
}

}  // namespace
