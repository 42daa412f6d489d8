// Finding moved files on a real folder tree and giving them their notes back; the identities the
// store keeps for that.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>

#include "db.h"
#include "identity.h"
#include "operations.h"
#include "query.h"
#include "relink.h"
#include "storefixture.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// What a row of the search offers, in a form a test can compare.
std::string Row(const MovedFileMatch& m) {
    return m.oldPath + " -> " + m.foundPath + " | " + MatchKindText(m.kind) + (m.ticked ? " | ticked" : "");
}

class Relink : public TreeFixture {
public:
    // The table of moves below works on the fixture from outside.
    using TreeFixture::at;
    using TreeFixture::everything;
    using TreeFixture::tree;
    using TreeFixture::write;
    // Runs the whole search over the tree.
    std::vector<MovedFileMatch> search(MovedFileSearch& s) {
        std::string error;
        EXPECT_TRUE(s.Load(TestStore(), error)) << error;
        s.Start(tree.string());
        while (s.Step(SIZE_MAX)) {
        }
        EXPECT_TRUE(s.finished());
        return s.Matches();
    }
    Lines rowsOf(const std::vector<MovedFileMatch>& matches) {
        Lines out;
        for (const MovedFileMatch& m : matches) out.push_back(Row(m));
        return out;
    }
    // The log messages of a note set, oldest first, without their time texts.
    Lines messages(long long id) {
        Lines out;
        for (const std::string& line : rows("SELECT log FROM file_log WHERE id = " + std::to_string(id) + " ORDER BY rowid"))
            out.push_back(line.substr(line.find(' ', 11) + 1));
        return out;
    }
    std::string itemOf(const std::string& path) {
        return scalar("SELECT value FROM item_info WHERE id = (SELECT id FROM file_info WHERE pathname = '" + path + "')");
    }
};

// A copy that keeps every file's and folder's modification time, as cp -p or rsync -a make it.
void CopyKeepingTimes(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    for (const fs::directory_entry& entry : fs::directory_iterator(from)) {
        const fs::path target = to / entry.path().filename();
        if (entry.is_directory())
            CopyKeepingTimes(entry.path(), target);
        else
            fs::copy_file(entry.path(), target);
        fs::last_write_time(target, fs::last_write_time(entry.path()));
    }
    fs::last_write_time(to, fs::last_write_time(from));
}

TEST_F(Relink, eachKindOfMoveEndsWithTheNotesOnTheNewPathAndTheNoteSetsLogLines) {
    struct Case {
        const char* what;
        Lines annotated;                     // relative paths given notes, in this order
        std::function<void(Relink&)> move;   // what the user did in the file manager
        Lines expectedRows;                  // relative: "old -> new | kind | ticked"
        std::vector<Lines> expectedMessages; // per annotated path's note set
    };
    const auto mv = [](const std::string& a, const std::string& b) {
        return [a, b](Relink& t) {
            fs::create_directories(fs::path(t.at(b)).parent_path());
            fs::rename(t.at(a), t.at(b));
        };
    };
    const std::vector<Case> cases = {
        {"a file renamed in place",
         {"docs/plan.txt"},
         mv("docs/plan.txt", "docs/plan-v2.txt"),
         {"docs/plan.txt -> docs/plan-v2.txt | 同一文件 | ticked"},
         {{"新增文件【docs/plan.txt】到记录中", "从记录中移除文件【docs/plan.txt】", "新增文件【docs/plan-v2.txt】到记录中"}}},
        {"a file moved to another folder",
         {"docs/plan.txt"},
         mv("docs/plan.txt", "archive/2026/plan.txt"),
         {"docs/plan.txt -> archive/2026/plan.txt | 同一文件 | ticked"},
         {{"新增文件【docs/plan.txt】到记录中", "从记录中移除文件【docs/plan.txt】",
           "新增文件【archive/2026/plan.txt】到记录中"}}},
        {"a folder renamed with the annotated files inside",
         {"project", "project/a.txt", "project/sub/b.txt"},
         mv("project", "project-old"),
         {"project -> project-old | 同一文件 | ticked", "project/a.txt -> project-old/a.txt | 同一文件 | ticked",
          "project/sub/b.txt -> project-old/sub/b.txt | 同一文件 | ticked"},
         {{"新增文件夹【project】到记录中", "从记录中移除文件夹【project】", "新增文件夹【project-old】到记录中"},
          {"新增文件【project/a.txt】到记录中", "从记录中移除文件【project/a.txt】", "新增文件【project-old/a.txt】到记录中"},
          {"新增文件【project/sub/b.txt】到记录中", "从记录中移除文件【project/sub/b.txt】",
           "新增文件【project-old/sub/b.txt】到记录中"}}},
        {"a tree copied with its times kept and the original deleted",
         {"photos/a.jpg", "photos/2025/b.jpg"},
         [](Relink& t) {
             // Copied first, deleted after: the copies get inodes of their own.
             CopyKeepingTimes(t.at("photos"), t.at("backup/photos"));
             fs::remove_all(t.at("photos"));
         },
         {"photos/a.jpg -> backup/photos/a.jpg | 名称、大小和时间相同 | ticked",
          "photos/2025/b.jpg -> backup/photos/2025/b.jpg | 名称、大小和时间相同 | ticked"},
         {{"新增文件【photos/a.jpg】到记录中", "从记录中移除文件【photos/a.jpg】", "新增文件【backup/photos/a.jpg】到记录中"},
          {"新增文件【photos/2025/b.jpg】到记录中", "从记录中移除文件【photos/2025/b.jpg】",
           "新增文件【backup/photos/2025/b.jpg】到记录中"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(tree);
        fs::create_directories(tree);
        exec("DELETE FROM file_info; DELETE FROM file_note; DELETE FROM item_info; DELETE FROM file_log; "
             "DELETE FROM path_identity");
        std::vector<long long> ids;
        for (const std::string& p : c.annotated) {
            if (fs::path(p).extension().empty())
                fs::create_directories(at(p));
            else
                write(p, "内容 of " + p);
            ids.push_back(annotate(p, "注释 " + p));
        }
        c.move(*this);

        MovedFileSearch s;
        const std::vector<MovedFileMatch> matches = search(s);
        Lines expected;
        for (const std::string& row : c.expectedRows) {
            // Relative names in the table; the search works on whole paths.
            std::string whole = row;
            whole.replace(whole.find(" -> ") + 4, 0, tree.string() + "/");
            expected.push_back(tree.string() + "/" + whole);
        }
        EXPECT_EQ(rowsOf(matches), expected);
        EXPECT_EQ(s.missingCount(), c.annotated.size());

        const RelinkResult r = RelinkPaths(TestStore(), TickedRows(matches));
        ASSERT_TRUE(r.done()) << r.error;
        EXPECT_NE(sqlite3_get_autocommit(g_db), 0);
        EXPECT_EQ(r.relinked.size(), c.annotated.size());
        for (std::size_t i = 0; i < ids.size(); ++i) {
            Lines wanted;
            for (std::string m : c.expectedMessages[i]) {
                const std::size_t open = m.find("【");
                m.insert(open + std::string("【").size(), tree.string() + "/");
                wanted.push_back(m);
            }
            EXPECT_EQ(messages(ids[i]), wanted);
            // The note set now belongs to the new path, which keeps its notes and its identity.
            const std::string newPath = matches[i].foundPath;
            EXPECT_EQ(rows("SELECT pathname FROM file_info WHERE id = " + std::to_string(ids[i])), Lines{newPath});
            EXPECT_EQ(NoteIdOfPath(TestStore(), newPath), ids[i]);
            EXPECT_EQ(itemOf(newPath), "注释 " + c.annotated[i]);
            FileIdentity kept, now;
            ASSERT_TRUE(StoredIdentity(TestStore(), newPath, kept));
            ASSERT_TRUE(ReadFileIdentity(newPath, now));
            EXPECT_EQ(kept, now);
            EXPECT_FALSE(StoredIdentity(TestStore(), matches[i].oldPath, kept));
        }
        // Nothing is left to find afterwards.
        MovedFileSearch again;
        EXPECT_TRUE(search(again).empty());
    }
}

TEST_F(Relink, candidatesThatAreNotSureAreOfferedUnticked) {
    struct Case {
        const char* what;
        std::function<void(Relink&)> after;  // after "old/a.txt" was annotated
        Lines expectedRows;                  // relative found paths with their kind and tick
    };
    // Copies keep the time; the original is deleted last, so no copy can get its inode.
    const auto copies = [](std::vector<std::string> targets) {
        return [targets](Relink& t) {
            for (const std::string& target : targets) {
                fs::create_directories(fs::path(t.at(target)).parent_path());
                fs::copy_file(t.at("old/a.txt"), t.at(target));
                fs::last_write_time(t.at(target), fs::last_write_time(t.at("old/a.txt")));
            }
            fs::remove(t.at("old/a.txt"));
        };
    };
    const std::vector<Case> cases = {
        {"two candidates with the same size and time", copies({"x/one.txt", "y/two.txt"}),
         {"x/one.txt | 大小和时间相同", "y/two.txt | 大小和时间相同"}},
        {"one candidate with the same size and time", copies({"x/renamed.txt"}), {"x/renamed.txt | 大小和时间相同"}},
        {"two copies with the same name, size and time", copies({"x/a.txt", "y/a.txt"}),
         {"x/a.txt | 名称、大小和时间相同", "y/a.txt | 名称、大小和时间相同"}},
        {"a copy with the same name beats one with another name", copies({"x/a.txt", "y/other.txt"}),
         {"x/a.txt | 名称、大小和时间相同 | ticked"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(tree);
        exec("DELETE FROM file_info; DELETE FROM file_note; DELETE FROM item_info; DELETE FROM file_log");
        write("old/a.txt", "same bytes");
        const long long id = annotate("old/a.txt", "x");
        c.after(*this);
        MovedFileSearch s;
        Lines expected;
        for (const std::string& row : c.expectedRows) expected.push_back(at("old/a.txt") + " -> " + at(row));
        const std::vector<MovedFileMatch> matches = search(s);
        EXPECT_EQ(rowsOf(matches), expected);

        // The user ticks the first row: the notes go there, and only there.
        ASSERT_FALSE(matches.empty());
        const std::string chosen = matches[0].foundPath;
        const RelinkResult r = RelinkPaths(TestStore(), {{at("old/a.txt"), chosen}});
        ASSERT_TRUE(r.done()) << r.error;
        EXPECT_EQ(rows("SELECT pathname FROM file_info WHERE id = " + std::to_string(id)), Lines{chosen});
        EXPECT_EQ(itemOf(chosen), "x");
        EXPECT_EQ(messages(id), (Lines{"新增文件【" + at("old/a.txt") + "】到记录中", "从记录中移除文件【" + at("old/a.txt") + "】",
                                       "新增文件【" + chosen + "】到记录中"}));
        for (std::size_t i = 1; i < matches.size(); ++i) EXPECT_EQ(NoteIdOfPath(TestStore(), matches[i].foundPath), 0);
    }
}

TEST_F(Relink, twoMissingPathsClaimingOneFoundPathGetItUnticked) {
    // Two annotated files with equal bytes and time; both deleted, one copy of the same name kept.
    write("a/same.txt", "equal");
    write("b/same.txt", "equal");
    fs::last_write_time(at("b/same.txt"), fs::last_write_time(at("a/same.txt")));
    annotate("a/same.txt", "1");
    annotate("b/same.txt", "2");
    fs::create_directories(at("c"));
    fs::copy_file(at("a/same.txt"), at("c/same.txt"));
    fs::last_write_time(at("c/same.txt"), fs::last_write_time(at("a/same.txt")));
    fs::remove_all(at("a"));
    fs::remove_all(at("b"));
    MovedFileSearch s;
    EXPECT_EQ(rowsOf(search(s)), (Lines{at("a/same.txt") + " -> " + at("c/same.txt") + " | 名称、大小和时间相同",
                                        at("b/same.txt") + " -> " + at("c/same.txt") + " | 名称、大小和时间相同"}));
}

TEST_F(Relink, aFoundPathWithNotesOfItsOwnIsNeverOfferedNorTaken) {
    write("a.txt", "a");
    const long long id = annotate("a.txt", "old notes");
    fs::rename(at("a.txt"), at("b.txt"));
    const long long own = annotate("b.txt", "its own notes");
    MovedFileSearch s;
    EXPECT_TRUE(search(s).empty());
    EXPECT_EQ(s.missingCount(), 1u);

    // Asked anyway (a row chosen before the path got notes in another window), the store refuses.
    const Lines before = everything();
    const RelinkResult r = RelinkPaths(TestStore(), {{at("a.txt"), at("b.txt")}});
    EXPECT_EQ(r.status, OpStatus::Gone);
    ASSERT_EQ(r.skipped.size(), 1u);
    EXPECT_EQ(r.skipped[0].second, RelinkSkip::NewPathHasNotes);
    EXPECT_NE(sqlite3_get_autocommit(g_db), 0);
    EXPECT_EQ(everything(), before);
    EXPECT_EQ(itemOf(at("b.txt")), "its own notes");
    EXPECT_EQ(NoteIdOfPath(TestStore(), at("a.txt")), id);
    EXPECT_EQ(NoteIdOfPath(TestStore(), at("b.txt")), own);
}

TEST_F(Relink, aCancelledSearchChangesNothing) {
    for (int i = 0; i < 30; ++i) write("docs/f" + std::to_string(i) + ".txt", std::string(static_cast<size_t>(i), 'x'));
    annotate("docs/f7.txt", "x");
    fs::rename(at("docs/f7.txt"), at("docs/g7.txt"));
    const Lines before = everything();
    {
        MovedFileSearch s;
        std::string error;
        ASSERT_TRUE(s.Load(TestStore(), error)) << error;
        s.Start(tree.string());
        // The window stops calling after a few steps.
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(s.Step(2));
        EXPECT_FALSE(s.finished());
        EXPECT_TRUE(s.Matches().empty());
    }
    EXPECT_EQ(everything(), before);
    EXPECT_NE(sqlite3_get_autocommit(g_db), 0);
}

TEST_F(Relink, rowsThatNoLongerFitAreSkippedAndTheOthersApplied) {
    write("a.txt", "a");
    write("b.txt", "bb");
    write("back.txt", "ccc");
    const long long a = annotate("a.txt", "A");
    annotate("b.txt", "B");
    annotate("back.txt", "C");
    fs::rename(at("a.txt"), at("a2.txt"));
    fs::rename(at("b.txt"), at("b2.txt"));
    fs::remove(at("b2.txt"));  // the found file went away meanwhile
    // back.txt still exists: its row would take notes from a path that is there.
    write("back2.txt", "ccc");
    const RelinkResult r = RelinkPaths(TestStore(), {{at("a.txt"), at("a2.txt")},
                                        {at("b.txt"), at("b2.txt")},
                                        {at("back.txt"), at("back2.txt")},
                                        {at("never.txt"), at("a2.txt")}});
    ASSERT_TRUE(r.done()) << r.error;
    ASSERT_EQ(r.relinked.size(), 1u);
    EXPECT_EQ(r.relinked[0].noteId, a);
    EXPECT_EQ(r.skipped, (std::vector<std::pair<std::pair<std::string, std::string>, RelinkSkip>>{
                             {{at("b.txt"), at("b2.txt")}, RelinkSkip::NewPathMissing},
                             {{at("back.txt"), at("back2.txt")}, RelinkSkip::OldPathBack},
                             {{at("never.txt"), at("a2.txt")}, RelinkSkip::OldPathGone}}));
    EXPECT_EQ(NoteIdOfPath(TestStore(), at("a2.txt")), a);

    // The same rows again: the first has been applied, so nothing fits and nothing is written.
    const Lines before = everything();
    const RelinkResult again = RelinkPaths(TestStore(), {{at("a.txt"), at("a2.txt")}});
    EXPECT_EQ(again.status, OpStatus::Gone);
    EXPECT_EQ(again.skipped.at(0).second, RelinkSkip::OldPathGone);
    EXPECT_EQ(everything(), before);
    EXPECT_NE(sqlite3_get_autocommit(g_db), 0);
}

TEST_F(Relink, identitiesAreKeptWhenPathsAreRecordedAndDroppedWhenNoNoteSetHasThem) {
    write("a.txt", "a");
    write("copy.txt", "copy");
    write("new/a.txt", "adopter");
    const long long id = annotate("a.txt", "x");
    FileIdentity kept, now;
    ASSERT_TRUE(StoredIdentity(TestStore(), at("a.txt"), kept));
    ASSERT_TRUE(ReadFileIdentity(at("a.txt"), now));
    EXPECT_EQ(kept, now);
    EXPECT_FALSE(kept.folder);

    ASSERT_TRUE(CopyNotes(TestStore(), id, {at("copy.txt"), at("not-there.txt")}, "t").done());
    EXPECT_TRUE(StoredIdentity(TestStore(), at("copy.txt"), kept));
    EXPECT_FALSE(StoredIdentity(TestStore(), at("not-there.txt"), kept));  // nothing on disk to keep

    ASSERT_TRUE(AdoptNotes(TestStore(), at("new/a.txt"), at("a.txt"), true, {at("a.txt")}).done());
    EXPECT_TRUE(StoredIdentity(TestStore(), at("new/a.txt"), kept));
    EXPECT_FALSE(StoredIdentity(TestStore(), at("a.txt"), kept));  // it left its only note set

    ASSERT_TRUE(RemovePaths(TestStore(), id, {at("copy.txt")}).done());
    EXPECT_FALSE(StoredIdentity(TestStore(), at("copy.txt"), kept));

    // A window opened on a recorded path whose file changed keeps the new identity; on a path
    // without notes it keeps none.
    write("new/a.txt", "edited, longer");
    RefreshIdentity(TestStore(), at("new/a.txt"));
    ASSERT_TRUE(StoredIdentity(TestStore(), at("new/a.txt"), kept));
    ASSERT_TRUE(ReadFileIdentity(at("new/a.txt"), now));
    EXPECT_EQ(kept, now);
    RefreshIdentity(TestStore(), at("a.txt"));
    EXPECT_FALSE(StoredIdentity(TestStore(), at("a.txt"), kept));
    EXPECT_NE(sqlite3_get_autocommit(g_db), 0);
}

TEST_F(Relink, aStoreWithoutTheIdentityTableWorksAsBefore) {
    exec("DROP TABLE path_identity");
    write("a.txt", "a");
    write("b.txt", "b");
    const long long id = annotate("a.txt", "x");
    ASSERT_TRUE(CopyNotes(TestStore(), id, {at("b.txt")}, "t").done());
    ASSERT_TRUE(RemovePaths(TestStore(), id, {at("b.txt")}).done());
    RefreshIdentity(TestStore(), at("a.txt"));
    EXPECT_EQ(scalar("SELECT count(*) FROM sqlite_master WHERE name = 'path_identity'"), "0");

    // The search runs; the missing path has no identity, so nothing can be matched.
    fs::rename(at("a.txt"), at("c.txt"));
    MovedFileSearch s;
    EXPECT_TRUE(search(s).empty());
    EXPECT_EQ(s.missingCount(), 0u);
    EXPECT_EQ(s.missingWithoutIdentity(), 1u);

    // The upgrade adds the table to such a store and leaves the five tables as they were.
    const std::string before = scalar("SELECT group_concat(sql, ';') FROM sqlite_master WHERE name <> 'path_identity'");
    UpgradeSchema();
    EXPECT_EQ(scalar("SELECT count(*) FROM sqlite_master WHERE name = 'path_identity'"), "1");
    EXPECT_EQ(scalar("SELECT group_concat(sql, ';') FROM sqlite_master WHERE name <> 'path_identity' AND name NOT LIKE 'sqlite_autoindex%'"), before);
}

TEST_F(Relink, missingPathsAreTheOnesWithNothingOfTheirNameOnDisk) {
    write("file.txt", "x");
    fs::create_directories(at("folder"));
    fs::create_symlink(at("nowhere"), at("dangling"));
    struct Case {
        std::string path;
        bool missing;
    };
    const std::vector<Case> cases = {
        {at("file.txt"), false}, {at("folder"), false},        {at("gone.txt"), true},
        {at("file.txt/below"), true},  // a file on the way: no such path
        {at("dangling"), false},       // the link itself is there
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(PathIsMissing(c.path), c.missing) << c.path;
}

}  // namespace
