// Who may read what the program keeps: the per-user folder is the user's alone, a named folder
// (which may be shared on purpose) keeps the umask.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>

#include "filework.h"
#include "log.h"
#include "paths.h"
#include "storebackup.h"
#include "storefile.h"
#include "storefixture.h"

namespace {

namespace fs = std::filesystem;

// The permission bits without the file type. lstat reports a link itself, not its target. A
// missing file gives -1, which equals no expected mode and so fails the comparison.
int ModeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// The umask for the life of the object.
class ScopedUmask {
  public:
    // umask returns the mask it replaces, which is kept for the destructor. The mask belongs to
    // the whole process, so files made by the code under test are affected as well.
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

  private:
    mode_t old_;
};

// The environment of an installed program whose per-user folders lie under `root`.
struct PerUserEnvironment {
    // TempProgramFolder makes its own folder the named one, so VELUMARK_HOME has to be emptied
    // before the XDG folders count. An object of this type must therefore be made after the
    // TempProgramFolder.
    explicit PerUserEnvironment(const std::string& root)
        : named("VELUMARK_HOME", ""),
          data("XDG_DATA_HOME", root + "/data"),
          config("XDG_CONFIG_HOME", root + "/config"),
          state("XDG_STATE_HOME", root + "/state"),
          cache("XDG_CACHE_HOME", root + "/cache") {}
    ScopedEnvironment named, data, config, state, cache;
};

TEST(PrivateFiles, aPerUserStoreItsBackupAndLogAreTheUsersAloneANamedFolderKeepsTheUmask) {
    const struct {
        bool perUser;
        int folder;  // the program folder's mode
        int file;    // the store's, a backup's and the log's
    } cases[] = {
        {true, 0700, 0600},
        {false, 0777, 0644},
    };
    // With nothing masked, the modes found are exactly those the program asked for. The 0700 and
    // 0600 of the per-user case thus cannot come from a strict umask in the shell that runs the
    // tests.
    const ScopedUmask permissive(0);
    for (const auto& c : cases) {
        TempProgramFolder scratch;
        // In the named case this folder is itself the program folder and exists already, so it is
        // opened to 0777 here. Finding 0777 later shows that MakeProgramFolder did not tighten it.
        fs::permissions(scratch.path(), fs::perms::all);
        // Declared after scratch, so the environment is released before the folder it points into.
        // It stays empty in the named case, which leaves VELUMARK_HOME as TempProgramFolder set
        // it.
        std::optional<PerUserEnvironment> perUser;
        if (c.perUser) perUser.emplace(scratch.file("home"));
        ASSERT_FALSE(fs::exists(ExecutableFolder() + "velumark.db"));
        ASSERT_TRUE(MakeProgramFolder());
        const ProgramFolders folders = CurrentProgramFolders();
        ASSERT_EQ(folders.kind, c.perUser ? ProgramFolderKind::PerUser : ProgramFolderKind::Named);

        const std::string store = MakeProgramPath("velumark.db");
        std::string error;
        ASSERT_TRUE(PrepareStoreFile(store, DeliveredSchemaSql(), error)) << error;
        sqlite3* db = nullptr;
        // Without SQLITE_OPEN_CREATE a missing store is an error, so the mode checked below is
        // that of the file PrepareStoreFile made.
        ASSERT_EQ(sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        std::string backup;
        EXPECT_TRUE(BackupStoreInFolder(db, MakeProgramPath("backup"), "2024-05-06 07:08:09", backup, error)) << error;
        std::string safetyCopy;
        // The first backup's path is passed as the wanted name. It is taken, so the copy lands
        // under another name, returned in safetyCopy, and both files are checked.
        EXPECT_TRUE(BackupStoreToFreeName(db, backup, safetyCopy, error)) << error;
        sqlite3_close(db);
        CLog log;
        log.toDebugger = false;
        log.Open(LogFile(), true);
        log.Write("%s\n", "a line");
        log.Close();

        const char* kind = c.perUser ? "per-user" : "named";
        for (const std::string& folder :
             {folders.data, folders.config, folders.state, folders.cache, MakeProgramPath("backup")})
            EXPECT_EQ(ModeOf(folder), c.folder) << kind << " " << folder;
        for (const std::string& file : {store, backup, safetyCopy, LogFile()})
            EXPECT_EQ(ModeOf(file), c.file) << kind << " " << file;
    }
}

// What an earlier version made readable by others is taken back at the next start; a link in
// the folder, and what it points to, are left alone.
TEST(PrivateFiles, theStartTakesOthersRightsFromPerUserFilesMadeBefore) {
    // Sets up the readable state: 0777 without 022 is 0755 for folders, and 0666 without 022 is
    // 0644 for files.
    const ScopedUmask usual(022);
    TempProgramFolder scratch;
    const PerUserEnvironment perUser(scratch.file("home"));
    const std::string data = scratch.file("home/data/velumark/");
    scratch.writeFile("home/data/velumark/velumark.db", "store");
    scratch.writeFile("home/data/velumark/backup/2024-01-02 03-04-05.bk", "backup");
    scratch.writeFile("home/config/velumark/config.ini", "[store]\n");
    scratch.writeFile("home/state/velumark/log.txt", "log\n");
    scratch.writeFile("elsewhere.txt", "not the program's");
    // The link bears the name of a file SQLite keeps beside the store, so it looks like one of the
    // program's own. A chmod through it would change elsewhere.txt, which is checked at the end.
    fs::create_symlink(scratch.file("elsewhere.txt"), data + "velumark.db-wal");
    const std::string folders[] = {data, scratch.file("home/data/velumark/backup"),
                                   scratch.file("home/config/velumark"), scratch.file("home/state/velumark")};
    const std::string files[] = {data + "velumark.db", data + "backup/2024-01-02 03-04-05.bk",
                                 scratch.file("home/config/velumark/config.ini"),
                                 scratch.file("home/state/velumark/log.txt")};
    // Confirms the starting modes. If the files were private from the outset, the checks after
    // MakeProgramFolder would pass without it having done anything.
    for (const std::string& folder : folders) ASSERT_EQ(ModeOf(folder), 0755) << folder;
    for (const std::string& file : files) ASSERT_EQ(ModeOf(file), 0644) << file;

    ASSERT_TRUE(MakeProgramFolder());
    for (const std::string& folder : folders) EXPECT_EQ(ModeOf(folder), 0700) << folder;
    for (const std::string& file : files) EXPECT_EQ(ModeOf(file), 0600) << file;
    EXPECT_EQ(ModeOf(scratch.file("elsewhere.txt")), 0644);
}

}  // namespace
