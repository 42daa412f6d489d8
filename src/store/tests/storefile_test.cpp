/*
 * Tests how a store file comes into being and how an unusable one is turned away. A test sets up a
 * temporary folder, puts a file, a half-finished copy or nothing at the store's path, and calls
 * CreateStoreIfMissing, CheckStoreFile or PrepareStoreFile on it. The answer and its message are
 * compared first, then what is left on disk, since a refusal must not alter the file.
 * MakeSqliteFile and Scalar go to SQLite directly, so the set-up and the later look at the
 * contents don't rest on the functions under test.
 */
#include <gtest/gtest.h>

#include <filesystem>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "db.h"
#include "filework.h"
#include "messages.h"
#include "storefile.h"
#include "storefixture.h"

namespace {

namespace fs = std::filesystem;

// Runs statements on a new SQLite file (a store of another shape).
void MakeSqliteFile(const std::string& file, const std::string& sql) {
    sqlite3* db = nullptr;
    // sqlite3_open makes a missing file but opens an existing one, so the same helper can add rows
    // to a finished store. A failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    std::string error;
    EXPECT_EQ(ExecSql(db, sql, &error), SQLITE_OK) << error;
    sqlite3_close(db);
}

// Gives the first column of the first row as text, or an empty string when there is no row.
// Opening read-only keeps a query from creating a file that isn't there.
std::string Scalar(const std::string& file, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    Statement st(db, sql);
    const std::string value = st.step() == SQLITE_ROW ? st.columnText(0) : "";
    sqlite3_close(db);
    return value;
}

TEST(StoreCreation, missingOrEmptyIsMadeFromTheSchemaAndAnythingElseIsLeftUntouched) {
    const struct {
        const char* what;
        // Whether a file exists before the call. It separates "missing" from "empty", which have
        // the same bytes and the same expected outcome.
        bool present;
        std::string bytes;
        StoreCreation expected;
    } cases[] = {
        {"missing", false, "", StoreCreation::Created},
        {"empty", true, "", StoreCreation::Created},
        {"a note store", true, "", StoreCreation::Kept},  // written below as a store with a row
        {"text", true, "not a store\n", StoreCreation::Kept},
    };
    for (const auto& c : cases) {
        TempProgramFolder folder;
        const std::string file = folder.file("velumark.db");
        if (std::string(c.what) == "a note store") {
            // The added row makes this store differ from a newly made one, so replacing it would
            // show in the byte comparison below.
            folder.writeDeliveredStore();
            MakeSqliteFile(file, "INSERT INTO item_template VALUES ('own', 0)");
        } else if (c.present) {
            folder.writeFile("velumark.db", c.bytes);
        }
        // Read after the case has set up its file and before the call under test.
        const std::string before = c.present ? folder.readFile("velumark.db") : "";
        std::string error;
        EXPECT_EQ(CreateStoreIfMissing(file, DeliveredSchemaSql(), error), c.expected) << c.what << ": " << error;
        if (c.expected == StoreCreation::Created) {
            // The delivered tables and templates, ready for a first save.
            std::string reason;
            EXPECT_TRUE(CheckStoreFile(file, reason)) << c.what << ": " << reason;
            // The count covers the rows the schema inserts: a store with the tables but no
            // templates would give 0.
            EXPECT_EQ(Scalar(file, "SELECT count(*) FROM item_template"), "5") << c.what;
            EXPECT_EQ(Scalar(file, "SELECT count(*) FROM sqlite_master WHERE name = 'idx_file_info_rows'"), "1");
        } else {
            // Creation doesn't judge contents: the text file is Kept as well, and refusing it is
            // left to CheckStoreFile.
            EXPECT_EQ(folder.readFile("velumark.db"), before) << c.what;
        }
        // Nothing beside it: the temporary name is gone.
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(folder.path())) left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{"velumark.db"}) << c.what;
    }
}

// A copy into a store file, as a start, first clears what killed ones left beside it under the
// temporary name; the file a live process still writes there, and anything else, stays.
TEST(StoreCreation, whatKilledCopiesLeftBesideTheTargetGoesAndALiveOnesStays) {
    TempProgramFolder folder;
    const std::string target = folder.file("to.db");
    // Stays in scope to the end of the test, so the file is still held when PrepareStoreFile runs.
    HeldPartFile live;  // another process making the same store at this moment
    std::string reason;
    ASSERT_TRUE(live.Create(target + ".new-4000001", 0644, reason)) << reason;
    // Only the target's name followed by ".new-" and digits, with or without "-journal", may go.
    // The kept rows each miss that by one detail, except the journal numbered 4000001, which stays
    // because it belongs to the held file.
    const struct {
        const char* name;
        bool kept;
    } cases[] = {
        {"to.db.new-4000002", false},
        {"to.db.new-4000002-journal", false},
        {"to.db.new-4000003-journal", false},  // its file is gone already
        {"to.db.new-4000001-journal", true},
        {"other.db.new-4000002", true},
        {"to.db.new-x", true},
        {"to.db.new-4000002.txt", true},
        {"to.db.part-4000002", true},
    };
    for (const auto& c : cases) folder.writeFile(c.name, "left");
    // to.db doesn't exist yet, so this call both clears the leftovers and makes the store that is
    // checked at the end.
    ASSERT_TRUE(PrepareStoreFile(target, DeliveredSchemaSql(), reason)) << reason;
    for (const auto& c : cases) EXPECT_EQ(fs::exists(folder.file(c.name)), c.kept) << c.name;
    EXPECT_TRUE(fs::exists(target + ".new-4000001"));
    EXPECT_TRUE(CheckStoreFile(target, reason)) << reason;
}

TEST(StoreCreation, aFolderThatCannotBeWrittenGivesTheDatabasesTextAndNoFile) {
    TempProgramFolder folder;
    // The parent folders don't exist, so opening fails whatever rights the user running the test
    // has.
    const std::string file = folder.file("no/such/folder/velumark.db");
    std::string error;
    EXPECT_EQ(CreateStoreIfMissing(file, DeliveredSchemaSql(), error), StoreCreation::Failed);
    EXPECT_EQ(error, "unable to open database file");
    EXPECT_FALSE(fs::exists(file));
}

// The first statement is valid and the second is not, so the failure comes when a table has
// already been made; the half-built file must go too.
TEST(StoreCreation, aSchemaThatFailsLeavesNoStoreAndNoTemporaryFile) {
    TempProgramFolder folder;
    std::string error;
    EXPECT_EQ(CreateStoreIfMissing(folder.file("velumark.db"), "CREATE TABLE a (x); nonsense;", error),
              StoreCreation::Failed);
    // SQLite's message also quotes the word it stumbled on, so only the fixed part is looked for.
    EXPECT_NE(error.find("syntax error"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST(StoreCheck, saysWhatIsWrongWithAFileThatIsNoStore) {
    const std::string missingAll = "不是Velumark的数据文件，缺少数据表：file_info, file_note, item_info, file_log, item_template";
    // A case fills either sql or bytes, and a non-empty sql decides how the file is made. The
    // reason stays empty for usable stores, where it isn't compared.
    const struct {
        const char* what;
        std::string sql;    // a SQLite file made with these statements ...
        std::string bytes;  // ... or a file of these bytes
        bool usable;
        std::string reason;
    } cases[] = {
        {"the delivered store", DeliveredSchemaSql(), "", true, ""},
        {"a store from before the upgrade columns",
         "CREATE TABLE file_info (id, pathname, description); CREATE TABLE file_note (id INTEGER PRIMARY KEY "
         "AUTOINCREMENT, state, description); CREATE TABLE item_info (id, name, type, value, description); "
         "CREATE TABLE file_log (id, log, description); CREATE TABLE item_template (item_name, state);",
         "", true, ""},
        {"text", "", "hello, this is no database at all, just some words in a file\n", false, "不是SQLite数据文件"},
        {"an SQLite file of another program", "CREATE TABLE songs (title TEXT);", "", false, missingAll},
        {"two tables missing",
         "CREATE TABLE file_info (id, pathname, description); CREATE TABLE file_note (id, description); "
         "CREATE TABLE item_info (id, name, type, value, description);",
         "", false, "不是Velumark的数据文件，缺少数据表：file_log, item_template"},
        {"a column missing",
         "CREATE TABLE file_info (id, pathname, description); CREATE TABLE file_note (id, description); "
         "CREATE TABLE item_info (id, name, type, value, description); CREATE TABLE file_log (id, text); "
         "CREATE TABLE item_template (item_name);",
         "", false, "不是Velumark的数据文件，数据表file_log缺少列：log"},
    };
    for (const auto& c : cases) {
        TempProgramFolder folder;
        const std::string file = folder.file("velumark.db");
        if (!c.sql.empty())
            MakeSqliteFile(file, c.sql);
        else
            folder.writeFile("velumark.db", c.bytes);
        const std::string before = folder.readFile("velumark.db");
        std::string reason;
        EXPECT_EQ(CheckStoreFile(file, reason), c.usable) << c.what;
        if (!c.usable) {
            EXPECT_EQ(PlainText(reason), c.reason) << c.what;
        }

        // What a start is told: the file's name and what is wrong; the file stays as it was.
        std::string message;
        // The schema is passed but must not be applied: the file exists and isn't empty, so the
        // answer has to agree with CheckStoreFile's.
        EXPECT_EQ(PrepareStoreFile(file, DeliveredSchemaSql(), message), c.usable) << c.what;
        if (!c.usable) {
            EXPECT_EQ(PlainText(message), "无法使用数据文件 " + file + "：" + c.reason) << c.what;
        }
        EXPECT_EQ(folder.readFile("velumark.db"), before) << c.what;
    }
}

#ifndef _WIN32
// Opening a pipe for reading normally blocks until someone writes to it, so a check that opened
// the file before looking at its type would hang here instead of failing.
TEST(StoreCheck, aPipeOrAFolderInPlaceOfTheStoreIsRefusedWithoutWaiting) {
    TempProgramFolder folder;
    const std::string file = folder.file("velumark.db");
    const struct {
        const char* what;
        std::string reason;
    } cases[] = {
        {"pipe", "不是普通文件（命名管道）"},
        {"folder", "这是一个文件夹，不是数据文件：unable to open database file"},
    };
    for (const auto& c : cases) {
        // Clears the pipe of the first case before the folder takes the same name; on the first
        // pass there is nothing to remove.
        fs::remove(file);
        if (std::string(c.what) == "pipe")
            ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
        else
            fs::create_directory(file);
        std::string message;
        EXPECT_FALSE(PrepareStoreFile(file, DeliveredSchemaSql(), message)) << c.what;
        EXPECT_EQ(PlainText(message), "无法使用数据文件 " + file + "：" + c.reason) << c.what;
        // The refused object must still be there with its type unchanged, neither deleted nor
        // replaced by a new store.
        EXPECT_EQ(fs::status(file).type(), std::string(c.what) == "pipe" ? fs::file_type::fifo : fs::file_type::directory);
    }
}

TEST(StoreCheck, aStoreAWindowLeftInMidCommitIsUsableAndRolledBack) {
    TempProgramFolder folder;
    folder.writeDeliveredStore();
    const std::string file = folder.file("velumark.db");
    // A hot journal beside the store, as a window killed during a save leaves.
    LeaveHotJournal(file);
    ASSERT_TRUE(fs::exists(file + "-journal"));

    std::string reason;
    EXPECT_TRUE(CheckStoreFile(file, reason)) << reason;
    // Scalar's read-only connection can't roll back a hot journal, so "0" appears only if
    // CheckStoreFile has already done it; otherwise the query would give an empty string.
    EXPECT_EQ(Scalar(file, "SELECT count(*) FROM item_info"), "0");
    EXPECT_EQ(Scalar(file, "PRAGMA integrity_check"), "ok");
}
#endif

}  // namespace
