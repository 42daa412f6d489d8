/*
 * Tests copying the open store to a backup file and restoring a file into it, using real SQLite
 * files in the fixture's folder. A restore first checks its source, then saves the present store
 * as a safety copy and only then replaces the content; the failure tests pin that order by looking
 * for a safety copy that must not exist. BackupStoreInFolder and RestoreStoreKeepingCopy also
 * choose unused file names for a given time. Results are judged from outside, through second
 * connections and byte comparisons of whole files. Several tests also check that g_db has no
 * transaction left open.
 */
#include "storebackup.h"
#include "messages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "db.h"
#include "query.h"
#include "storefixture.h"

namespace {

namespace fs = std::filesystem;

// A second connection to a store file, as another window or script holds it.
class Other {
  public:
    explicit Other(const std::string& file) {
        // SQLITE_OPEN_CREATE lets the same class build new files by hand, such as backups with the
        // wrong tables.
        EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK)
            << file;
        // Makes this connection wait for a lock held by another one instead of failing at once.
        sqlite3_busy_timeout(db_, kStoreBusyTimeoutMs);
    }
    ~Other() { sqlite3_close(db_); }
    // A copy would close the same handle a second time.
    Other(const Other&) = delete;
    Other& operator=(const Other&) = delete;

    sqlite3* get() const { return db_; }
    void exec(const std::string& sql) {
        std::string error;
        ASSERT_EQ(ExecSql(db_, sql, &error), SQLITE_OK) << sql << ": " << error;
    }
    // Returns the first column only, so queries that need more join their columns in SQL.
    std::vector<std::string> column(const std::string& sql) {
        QueryRows r;
        std::string error;
        EXPECT_EQ(CollectRows(db_, sql, {}, r, &error), SQLITE_OK) << sql << ": " << error;
        return r.values;
    }

  private:
    sqlite3* db_ = nullptr;
};

using Texts = std::vector<std::string>;

class StoreBackup : public StoreFixture {
  protected:
    std::string store() const { return folder->file("velumark.db"); }
    // Files in `dir` whose name holds `part`.
    Texts filesWith(const fs::path& dir, const std::string& part) const {
        Texts found;
        // The error code overloads do not throw: a folder that is missing or cannot be read simply
        // gives an empty list. Where the absence of a file matters, the folder itself has to be
        // known to exist.
        std::error_code ec;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().filename().string().find(part) != std::string::npos)
                found.push_back(it->path().filename().string());
        return found;
    }
    // sqlite3_get_autocommit returns 0 inside a transaction. One left open by a backup or restore
    // would keep its locks and take in later writes without committing them.
    void expectBackInAutocommit() { EXPECT_NE(sqlite3_get_autocommit(g_db), 0); }
};

TEST(PreRestoreBackup, nameIsTheTimeWithHyphens) {
    // Windows does not allow colons in file names. The added word 恢复前 sets a safety copy apart
    // from an ordinary backup of the same second.
    EXPECT_EQ(PreRestoreBackupName("2010-01-05 13:45:12"), "2010-01-05 13-45-12 恢复前.bk");
}

TEST_F(StoreBackup, snapshotHoldsOnlyWhatWasCommittedWhileAnotherWriterIsBusy) {
    addNoteSet("/docs/a.txt", {{"备注", "committed"}});
    Other writer(store());
    // BEGIN IMMEDIATE takes the write lock at once but still lets others read. The backup
    // therefore has to succeed during the open transaction and copy only the last committed state.
    writer.exec("BEGIN IMMEDIATE");
    writer.exec("INSERT INTO file_info VALUES (99, '/docs/uncommitted.txt', '2010-03-07 09:05:00', 2)");
    writer.exec("UPDATE item_info SET value = 'half done'");

    const std::string target = folder->file("backup/one.bk");
    std::string reason;
    ASSERT_TRUE(BackupStoreTo(g_db, target, reason)) << reason;
    // The commit comes after the backup, so it also shows that the backup released its read lock:
    // in rollback-journal mode a reader still active would block the commit.
    writer.exec("COMMIT");
    expectBackInAutocommit();

    Other copy(target);
    EXPECT_EQ(copy.column("PRAGMA quick_check"), Texts{"ok"});
    EXPECT_EQ(copy.column("SELECT pathname FROM file_info"), Texts{"/docs/a.txt"});
    EXPECT_EQ(copy.column("SELECT value FROM item_info"), Texts{"committed"});
    // The five template rows come with the delivered store, so their presence shows that more was
    // copied than the rows this test added.
    EXPECT_EQ(copy.column("SELECT count(*) FROM item_template"), Texts{"5"});
    EXPECT_EQ(filesWith(folder->path() / "backup", ".part"), Texts{});
}

TEST_F(StoreBackup, neverReplacesAFileAndCreatesOnlyTheLastFolderLevel) {
    // The cases run in order and share the folder: the second expects the file that the first one
    // made. The last target would need two new folder levels, and not even the upper one may be
    // left behind.
    const struct {
        const char* target;
        bool ok;
        const char* createdFolder;  // must exist afterwards ("" for none)
        const char* absentFolder;   // must not exist afterwards ("" for none)
    } cases[] = {
        {"bk/first.bk", true, "bk", ""},
        {"bk/first.bk", false, "bk", ""},  // now present: refused, the first backup stays
        {"bk/taken.bk", false, "bk", ""},  // someone else's file of that name
        {"no/such/x.bk", false, "", "no"},
    };
    // The explicit length keeps the zero byte, 7 + 1 + 5 = 13 bytes, so the comparison at the end
    // covers binary content.
    folder->writeFile("bk/taken.bk", std::string("earlier\0bytes", 13));
    std::string first;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const bool existed = fs::exists(folder->path() / c.target);
        // Read before the call, because a refused backup must leave the existing file byte for
        // byte as it was.
        const std::string before = existed ? folder->readFile(c.target) : std::string();
        std::string reason;
        EXPECT_EQ(BackupStoreTo(g_db, folder->file(c.target), reason), c.ok) << reason;
        if (c.ok) {
            first = folder->readFile(c.target);
            Other copy(folder->file(c.target));
            EXPECT_EQ(copy.column("SELECT count(*) FROM item_template"), Texts{"5"});
        } else {
            EXPECT_FALSE(reason.empty());
        }
        if (existed) {
            EXPECT_EQ(folder->readFile(c.target), before);
        }
        if (*c.createdFolder) {
            EXPECT_TRUE(fs::is_directory(folder->path() / c.createdFolder));
            EXPECT_EQ(filesWith(folder->path() / c.createdFolder, ".part"), Texts{});
        }
        if (*c.absentFolder) {
            EXPECT_FALSE(fs::exists(folder->path() / c.absentFolder));
        }
        expectBackInAutocommit();
    }
    EXPECT_EQ(folder->readFile("bk/taken.bk"), std::string("earlier\0bytes", 13));
    EXPECT_EQ(folder->readFile("bk/first.bk"), first);
}

// Overwrites `length` bytes from `offset` in the page two thirds into the file.
void DamageALaterPage(const std::string& file, long long offset, size_t length) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    QueryRows size, count;
    // The page layout comes from SQLite itself, and the connection is closed before the file is
    // changed behind its back.
    CollectRows(db, "PRAGMA page_size", {}, size);
    CollectRows(db, "PRAGMA page_count", {}, count);
    sqlite3_close(db);
    const long long pageSize = std::stoll(size.values.at(0));
    const long long pages = std::stoll(count.values.at(0));
    // With ten pages or more the damage stays clear of the first pages, which hold the file header
    // and the schema.
    ASSERT_GE(pages, 10) << "too few pages to damage one in the middle";
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    // Page numbers start at 1 but offsets at 0. With 300 pages of 4096 bytes the write starts at
    // 200 * 4096 + offset, which is inside page 201.
    out.seekp(pageSize * (pages * 2 / 3) + offset);
    const std::string garbage(length, '\xa5');
    out.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
}

// Flips one bit of `text` where it lies in the root page of `table`: the row changes under its
// indexes, which keep the old text. Only a check that compares indexes with tables sees it.
void FlipByteUnderTheIndexes(const std::string& file, const std::string& table, const std::string& text) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    QueryRows size, root;
    CollectRows(db, "PRAGMA page_size", {}, size);
    // The root page is where the rows of a small table lie. Once a table grows beyond one page its
    // rows move to other pages, so this works only for tables with few rows.
    CollectRows(db, "SELECT rootpage FROM sqlite_master WHERE name = ?", {table}, root);
    sqlite3_close(db);
    const long long pageSize = std::stoll(size.values.at(0));
    const long long page = std::stoll(root.values.at(0));
    std::fstream io(file, std::ios::in | std::ios::out | std::ios::binary);
    // Reads through the buffer iterator, which does not set the stream's end flag, so the seek and
    // write below still work on the same stream.
    std::string bytes(std::istreambuf_iterator<char>(io), {});
    // Page n covers the bytes from pageSize * (n - 1) up to but not including pageSize * n. For
    // page 3 of 4096 bytes the match has to lie from 8192 to 12287. A failed find returns npos,
    // which the assertion refuses as well.
    const size_t at = bytes.find(text, pageSize * (page - 1));
    ASSERT_LT(at, static_cast<size_t>(pageSize * page)) << text << " is not in page " << page;
    io.seekp(static_cast<std::streamoff>(at + 1));
    // Changes the second character only, in /docs/a.txt the d into an e. The length stays the
    // same, so the record remains well formed and only its index entries disagree with it.
    io.put(static_cast<char>(bytes[at + 1] ^ 1));
}

TEST_F(StoreBackup, restoreRefusesWhatIsNoIntactStoreAndTouchesNothing) {
    addNoteSet("/docs/a.txt", {{"备注", "keep"}});
    {
        // A backup whose path row no longer matches its index entries: a search through the index
        // would lose the note set.
        std::string reason;
        ASSERT_TRUE(BackupStoreTo(g_db, folder->file("index.bk"), reason)) << reason;
        FlipByteUnderTheIndexes(folder->file("index.bk"), "file_info", "/docs/a.txt");
        // The quick check does not compare index content with the tables. Its ok shows that a
        // restore relying on it alone would accept this file.
        Other check(folder->file("index.bk"));
        ASSERT_EQ(check.column("PRAGMA quick_check"), Texts{"ok"}) << "the damage is one the quick check misses";
    }
    // Delivered stores with enough rows for many pages, then one page damaged: at its start (the
    // page header, which the check cannot read past) and in its middle (cells it reports).
    const struct {
        const char* name;
        // Counted from the start of the damaged page, not of the file.
        long long offset;
        size_t length;
    } damages[] = {{"header.bk", 0, 200}, {"middle.bk", 1500, 1000}};
    for (const auto& d : damages) {
        folder->writeDeliveredStore(d.name);
        {
            Other fill(folder->file(d.name));
            // 3000 values of 200 digits make 600,000 bytes, more than 140 pages of 4096 bytes, far
            // above the minimum that DamageALaterPage asks for.
            fill.exec(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                "INSERT INTO item_info SELECT i, 'name' || i, '文本', printf('%0200d', i), '2010-03-07 09:05:00', '' "
                "FROM n");
        }
        DamageALaterPage(folder->file(d.name), d.offset, d.length);
        // The fixture really is damaged as the check sees it.
        Other check(folder->file(d.name));
        QueryRows found;
        // Damage can show in two ways: the check itself fails, or it runs and returns findings
        // instead of ok. Either one proves the file is damaged.
        const int rc = CollectRows(check.get(), "PRAGMA quick_check", {}, found);
        ASSERT_TRUE(rc != SQLITE_OK || found.values != std::vector<std::string>{"ok"}) << d.name;
    }
    {
        Other other(folder->file("columns.bk"));
        // Has the five table names, so the refusal has to come from the columns: file_info lacks
        // pathname and description, item_info lacks type.
        other.exec(
            "CREATE TABLE file_info (id INTEGER, path TEXT, dir REAL);"
            "CREATE TABLE file_note (id INTEGER PRIMARY KEY, description TEXT);"
            "CREATE TABLE item_info (id INTEGER, name TEXT, kind TEXT, value, description TEXT);"
            "CREATE TABLE file_log (id INTEGER, log TEXT);"
            "CREATE TABLE item_template (item_name TEXT)");
    }
    {
        Other other(folder->file("tables.bk"));
        // Here the columns of file_info are right and four tables are missing; the extra table
        // misc is not what the reason names.
        other.exec("CREATE TABLE file_info (id INTEGER, pathname TEXT, description TEXT); CREATE TABLE misc (x)");
    }
    // Longer than the 100-byte header of an SQLite file, so the text is read as a header and
    // refused as such, not taken for an empty database.
    folder->writeFile("text.bk", std::string(300, 'n') + " plain text, no database");

    const struct {
        std::string source;
        const char* reasonPart;
    } cases[] = {
        {folder->file("header.bk"), "数据文件已损坏："},
        {folder->file("middle.bk"), "数据文件已损坏："},
        {folder->file("index.bk"), "数据文件已损坏：row 1 missing from index"},
        {folder->file("columns.bk"),
         "不是Velumark的数据文件，数据表file_info缺少列：pathname, description；数据表item_info缺少列：type"},
        {folder->file("tables.bk"),
         "不是Velumark的数据文件，缺少数据表：file_note, item_info, file_log, item_template"},
        {folder->file("text.bk"), "file is not a database"},
        {folder->file("missing.bk"), "unable to open"},
        {store(), "本身"},
    };
    const std::string storeBefore = folder->readFile("velumark.db");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const bool existed = fs::exists(c.source);
        // readFile takes a name inside the fixture's folder, so only the last part of the path is
        // passed.
        const std::string sourceBefore = existed ? folder->readFile(fs::path(c.source).filename().string()) : "";
        std::string reason;
        // The safety copy would go into a folder that does not exist yet, so the mere presence of
        // that folder would show that writing had begun.
        EXPECT_FALSE(RestoreStoreFrom(g_db, c.source, folder->file("backup/safety.bk"), reason));
        EXPECT_NE(PlainText(reason).find(c.reasonPart), std::string::npos) << PlainText(reason);
        EXPECT_EQ(reason.find("***"), std::string::npos) << "the check's heading instead of its finding";
        EXPECT_EQ(folder->readFile("velumark.db"), storeBefore);
        EXPECT_FALSE(fs::exists(folder->path() / "backup")) << "a safety copy was taken before the check";
        // SQLite creates a missing file in its default open mode; a refused restore must not leave
        // an empty file under the name of the missing backup.
        EXPECT_EQ(fs::exists(c.source), existed);
        if (existed) {
            EXPECT_EQ(folder->readFile(fs::path(c.source).filename().string()), sourceBefore);
        }
        expectBackInAutocommit();
    }
    // Read through the open connection, which must still work after eight refusals and not only
    // leave the file unchanged.
    EXPECT_EQ(scalar("SELECT value FROM item_info"), "keep");
}

#ifndef _WIN32
// Opening a named pipe normally blocks until the other end is opened, and reading a device such as
// /dev/zero never reaches an end. The kind of file therefore has to be known before anything is
// opened.
TEST_F(StoreBackup, restoreNeverOpensAPipeOrADeviceAndSaysWhatIsWrongWithTheFile) {
    addNoteSet("/docs/a.txt", {{"备注", "keep"}});
    const std::string pipe = folder->file("pipe.bk");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const PipeKnocker knocker(pipe);
    fs::create_directory(folder->path() / "folder.bk");
    const std::string journal = folder->file("journal.bk");
    folder->writeDeliveredStore("journal.bk");
    // SQLite has to roll back a leftover journal before it can read the database, and that means
    // writing to the backup. The restore does not do this to its source; it fails and names the
    // journal file, so that the reader knows what stands in the way.
    LeaveHotJournal(journal);
    ASSERT_TRUE(fs::exists(journal + "-journal"));

    const struct {
        std::string source;
        // Each part has to occur in the reason, in no particular order.
        Texts reasonParts;
    } cases[] = {
        {pipe, {"不是普通文件（命名管道）"}},
        {"/dev/zero", {"不是普通文件（设备）"}},
        {folder->file("folder.bk"), {"这是一个文件夹，不是数据文件：disk I/O error"}},
        {journal, {"日志文件 " + journal + "-journal", "：attempt to write a readonly database"}},
    };
    const std::string storeBefore = folder->readFile("velumark.db");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        std::string reason;
        EXPECT_FALSE(RestoreStoreFrom(g_db, c.source, folder->file("backup/safety.bk"), reason));
        for (const std::string& part : c.reasonParts)
            EXPECT_NE(PlainText(reason).find(part), std::string::npos) << PlainText(reason);
        EXPECT_EQ(folder->readFile("velumark.db"), storeBefore);
        EXPECT_FALSE(fs::exists(folder->path() / "backup"));
        expectBackInAutocommit();
    }
    EXPECT_TRUE(fs::is_fifo(pipe));
    // The journal is still needed to bring that backup back to a consistent state, so a refused
    // restore may not use it up or delete it.
    EXPECT_TRUE(fs::exists(journal + "-journal"));
    EXPECT_EQ(scalar("SELECT value FROM item_info"), "keep");
}
#endif

// The last part of a UTF-8 path, by its letters (a filesystem path would read it in the system's code page
// on Windows).
std::string LastPart(const std::string& path) { return path.substr(path.find_last_of("/\\") + 1); }

TEST_F(StoreBackup, backupsAndSafetyCopiesOfOneSecondGetNamesOfTheirOwn) {
    const std::string time = "2010-01-05 13:45:12";
    const std::string dir = folder->file("bk");
    Texts names;
    // Adds one note set before each backup, so the three files hold 1, 2 and 3 paths although
    // their time is the same.
    for (const char* path : {"/docs/1", "/docs/2", "/docs/3"}) {
        addNoteSet(path);
        std::string target, reason;
        ASSERT_TRUE(BackupStoreInFolder(g_db, dir, time, target, reason)) << reason;
        names.push_back(LastPart(target));
    }
    EXPECT_EQ(names, (Texts{"2010-01-05 13-45-12.bk", "2010-01-05 13-45-12 (2).bk", "2010-01-05 13-45-12 (3).bk"}));
    // Each holds its own moment: none was written over by a later one.
    for (size_t i = 0; i < names.size(); ++i) {
        Other copy(dir + "/" + names[i]);
        EXPECT_EQ(copy.column("SELECT count(*) FROM file_info"), Texts{std::to_string(i + 1)}) << names[i];
    }

    Texts copies;
    for (int i = 0; i < 2; ++i) {
        std::string safety, reason;
        // Restores the backup with one path and then the one with two, both with the same time, so
        // the second safety copy needs a number in its name too.
        ASSERT_TRUE(RestoreStoreKeepingCopy(g_db, dir + "/" + names[i], dir, time, safety, reason)) << reason;
        copies.push_back(LastPart(safety));
    }
    EXPECT_EQ(copies, (Texts{"2010-01-05 13-45-12 恢复前.bk", "2010-01-05 13-45-12 恢复前 (2).bk"}));
    Other first(dir + "/" + copies[0]);
    // Each safety copy holds the store as it was just before its restore: first the full store
    // with 3 paths, then the result of the first restore with 1.
    EXPECT_EQ(first.column("SELECT count(*) FROM file_info"), Texts{"3"});
    Other second(dir + "/" + copies[1]);
    EXPECT_EQ(second.column("SELECT count(*) FROM file_info"), Texts{"1"});
    EXPECT_EQ(filesWith(folder->path() / "bk", ".part"), Texts{});
}

TEST_F(StoreBackup, validationAcceptsAnOlderStoreWithoutTheLaterColumns) {
    Other old(folder->file("old.bk"));
    // dir and src are absent and must not count as missing. FILE_INFO, ID and PathName differ in
    // letter case from the names the code uses, which SQLite treats as the same.
    old.exec(
        "CREATE TABLE FILE_INFO (ID INTEGER, PathName TEXT, description TEXT);"
        "CREATE TABLE file_note (id INTEGER PRIMARY KEY AUTOINCREMENT, state INTEGER, description TEXT);"
        "CREATE TABLE item_info (id INTEGER, name TEXT, type TEXT, value, description TEXT);"
        "CREATE TABLE file_log (id INTEGER, log TEXT, description TEXT);"
        "CREATE TABLE item_template (item_name TEXT, state INTEGER)");
    std::string reason;
    EXPECT_TRUE(ValidateStoreFile(folder->file("old.bk"), reason)) << reason;
}

TEST_F(StoreBackup, restoreBringsTheBackupIntoEveryConnectionAndKeepsTheOldStoreAsSafetyCopy) {
    addNoteSet("/docs/a.txt", {{"备注", "备份时"}});
    const std::string saved = folder->file("saved.bk");
    std::string reason;
    ASSERT_TRUE(BackupStoreTo(g_db, saved, reason)) << reason;
    // Empties the store and adds a different path, so the content of the backup and that of the
    // safety copy cannot be confused below.
    exec("DELETE FROM item_info");
    exec("DELETE FROM file_info");
    addNoteSet("/docs/b.txt", {{"作者", "恢复前"}});

    Other window(store());
    // This read lets the second connection cache pages of the old store. After the restore it must
    // notice the change by itself, without being reopened.
    EXPECT_EQ(window.column("SELECT pathname FROM file_info"), Texts{"/docs/b.txt"});

    const std::string safety = folder->file("backup/" + PreRestoreBackupName("2010-01-05 13:45:12"));
    ASSERT_TRUE(RestoreStoreFrom(g_db, saved, safety, reason)) << reason;
    expectBackInAutocommit();

    EXPECT_EQ(rows("SELECT pathname FROM file_info"), Texts{"/docs/a.txt"});
    EXPECT_EQ(rows("SELECT value FROM item_info"), Texts{"备份时"});
    EXPECT_EQ(window.column("SELECT pathname FROM file_info"), Texts{"/docs/a.txt"});
    EXPECT_EQ(window.column("SELECT value FROM item_info"), Texts{"备份时"});
    EXPECT_EQ(rows("PRAGMA quick_check"), Texts{"ok"});

    ASSERT_TRUE(fs::exists(folder->path() / "backup" / "2010-01-05 13-45-12 恢复前.bk"));
    Other before(safety);
    // The safety copy has the state from just before the restore, not that of the backup.
    EXPECT_EQ(before.column("SELECT pathname FROM file_info"), Texts{"/docs/b.txt"});
    EXPECT_EQ(before.column("SELECT value FROM item_info"), Texts{"恢复前"});
}

TEST_F(StoreBackup, restoreOfAnOlderStoreUpgradesTheConnectionItWasRestoredInto) {
    {
        // The block closes this connection, so the source is a complete file that nobody holds
        // when the restore reads it.
        Other old(folder->file("old.bk"));
        old.exec(
            "CREATE TABLE file_info (id INTEGER, pathname TEXT, description TEXT);"
            "CREATE TABLE file_note (id INTEGER PRIMARY KEY AUTOINCREMENT, state INTEGER, description TEXT);"
            "CREATE TABLE item_info (id INTEGER, name TEXT, type TEXT, value, description TEXT);"
            "CREATE TABLE file_log (id INTEGER, log TEXT, description TEXT);"
            "CREATE TABLE item_template (item_name TEXT, state INTEGER);"
            "INSERT INTO file_info VALUES (1, '/old', '2009-01-01 00:00:00');"
            "INSERT INTO item_info VALUES (1, '备注', '文本', 'v', '2009-01-01 00:00:00');");
    }
    // Not g_db, nor its file: the upgrade must follow the connection it is given.
    folder->writeDeliveredStore("second.db");
    Other second(folder->file("second.db"));
    std::string reason;
    ASSERT_TRUE(RestoreStoreFrom(second.get(), folder->file("old.bk"), folder->file("safety.bk"), reason)) << reason;
    EXPECT_NE(sqlite3_get_autocommit(second.get()), 0);
    // The backup had no dir column. Its row now reads 0.0, which shows that the upgrade ran after
    // the content was copied in.
    EXPECT_EQ(second.column("SELECT pathname || '|' || dir FROM file_info"), Texts{"/old|0.0"});
    // src is added without a value, and ifnull makes the NULL visible where a plain read would
    // show empty text.
    EXPECT_EQ(second.column("SELECT name || '|' || ifnull(src, 'null') FROM item_info"), Texts{"备注|null"});
    EXPECT_EQ(second.column("SELECT count(*) FROM sqlite_master WHERE name = 'idx_item_info_type_id'"), Texts{"1"});
}

TEST_F(StoreBackup, restoreThatCannotWriteTheStoreLeavesItAsItWas) {
    addNoteSet("/docs/a.txt", {{"备注", "kept"}});
    const std::string saved = folder->file("saved.bk");
    std::string reason;
    ASSERT_TRUE(BackupStoreTo(g_db, saved, reason)) << reason;
    // Makes the store differ from the backup, so a restore that got through even in part would be
    // seen.
    exec("UPDATE item_info SET value = 'current'");
    const std::string before = folder->readFile("velumark.db");
    {
        // A read in progress on the store's own connection: the copy may not start.
        Statement reading(g_db, "SELECT value FROM item_info");
        // A statement that has returned a row and is not finished keeps a read open on this
        // connection. The block ends it before the checks that follow.
        ASSERT_EQ(reading.step(), SQLITE_ROW);
        EXPECT_FALSE(RestoreStoreFrom(g_db, saved, folder->file("safety.bk"), reason));
        EXPECT_FALSE(reason.empty());
    }
    expectBackInAutocommit();
    // Comparing the bytes also covers pages that the query below does not read.
    EXPECT_EQ(folder->readFile("velumark.db"), before);
    EXPECT_EQ(scalar("SELECT value FROM item_info"), "current");
}

}  // namespace
