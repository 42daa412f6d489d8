// The store operations on both engines: the same steps on a store file and on a PostgreSQL store
// give the same results and leave the same notes; first saves racing on PostgreSQL make one note
// set; a connection lost in the middle of an operation leaves nothing half-done and the next
// operation connects again.
#include "pgstore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <algorithm>
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "operations.h"
#include "pgconnection.h"
#include "postgresserver.h"
#include "query.h"
#include "relink.h"
#include "sqlitestore.h"
#include "storefixture.h"
#include "storefile.h"
#include "tempfolder.h"

namespace fs = std::filesystem;

namespace {

// Fixture for the tests below. Both engines are reached through OpenStoreAt, so a test works on
// the Store interface and only the location string decides which engine answers. The database and
// the program folder are set up for each test, which lets a test count rows or compare note ids
// without allowing for what another test left.
class PgStoreTest : public PostgresTest {
  protected:
    void SetUp() override {
        PostgresTest::SetUp();
        location_ = FreshDatabase("store");
        folder_ = std::make_unique<TempProgramFolder>();
    }

    // Each call opens a further store on the same database, which is how tests get several
    // independent connections. On failure it records the error and still returns the null pointer,
    // so a caller has to check before dereferencing.
    std::unique_ptr<Store> OpenPg() {
        std::string error;
        std::unique_ptr<Store> store = OpenStoreAt(location(), error);
        EXPECT_TRUE(store) << error;
        return store;
    }
    // The schema has to be in the file before OpenStoreAt sees it. A second connection to the same
    // store needs the same file name; the last test repeats "velumark.db" for that reason.
    std::unique_ptr<Store> OpenFile() {
        const std::string file = folder_->file("velumark.db");
        std::string error;
        EXPECT_TRUE(PrepareStoreFile(file, DeliveredSchemaSql(), error)) << error;
        std::unique_ptr<Store> store = OpenStoreAt(file, error);
        EXPECT_TRUE(store) << error;
        return store;
    }
    const std::string& location() const { return location_; }
    // A file or folder on disk under the test's folder.
    std::string disk(const std::string& name, bool folder = false) const {
        // Everything goes under "tree", so a test can delete the files it made without touching
        // the rest of the program folder.
        const fs::path at = folder_->path() / "tree" / name;
        fs::create_directories(at.parent_path());
        if (folder)
            fs::create_directories(at);
        else
            std::ofstream(at) << name;
        // The returned string is what gets recorded as the path, so the same name gives the same
        // path text on every call within one test.
        return at.string();
    }

    std::string location_;
    std::unique_ptr<TempProgramFolder> folder_;
};

// A log line without its time, which differs between two runs.
std::string Untimed(const std::string& line) {
    // The pattern is anchored at the start: "2026-12-16 10:00:00 text" becomes "text", while a
    // line that does not begin with such a stamp comes back unchanged.
    return std::regex_replace(line, std::regex("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d "), "");
}

// Everything the store holds about `paths`, as the command line reads it, note ids left out
// (each engine numbers its own).
std::string Notes(Store& store, const std::vector<std::string>& paths) {
    std::string out;
    for (const std::string& path : paths) {
        long long noteId = 0;
        std::string error;
        // A path without notes is still a successful read: the status must be kStoreOk and the
        // zero id alone says that there are none.
        EXPECT_EQ(FindNoteId(store, path, noteId, error), kStoreOk) << error;
        out += path + (noteId ? " has notes\n" : " has none\n");
        if (!noteId) continue;
        std::vector<ItemDetail> items;
        EXPECT_EQ(ReadItemDetails(store, path, items, error), kStoreOk) << error;
        // A picture is listed by size and source only, for example "7 bytes from shot.png"; its
        // bytes are read separately below, so the listing and the stored content are both
        // compared.
        for (const ItemDetail& item : items)
            out += "  item " + item.name + " [" + item.type + "] " + (item.picture ? std::to_string(item.size) + " bytes from " + item.src : item.text) + "\n";
        std::vector<PathDetail> shared;
        EXPECT_EQ(ReadPathDetails(store, noteId, shared, error), kStoreOk) << error;
        for (const PathDetail& p : shared) out += "  path " + p.path + " " + p.dirCode + "\n";
        std::vector<std::string> lines;
        EXPECT_EQ(ReadLogLines(store, noteId, lines, error), kStoreOk) << error;
        for (const std::string& line : lines) out += "  log " + Untimed(line) + "\n";
        std::vector<unsigned char> bytes;
        std::string src;
        // Building the string from the iterator range keeps zero bytes. A read that returns false
        // writes no line, so an engine that fails where the other succeeds shows up as a
        // difference.
        for (const ItemDetail& item : items)
            if (item.picture && ReadPictureItem(store, noteId, item.name, bytes, src))
                out += "  picture " + item.name + " " + std::string(bytes.begin(), bytes.end()) + "\n";
    }
    // Templates belong to the whole store and not to a path, so they are listed once, after the
    // paths.
    std::vector<std::string> templates;
    std::string error;
    EXPECT_EQ(ReadTemplateNames(store, templates, error), kStoreOk) << error;
    for (const std::string& name : templates) out += "template " + name + "\n";
    return out;
}

// The error text is part of the answer, so comparing two runs also requires that a failing step
// fails with the same words on both engines.
std::string Said(const OpResult& result) {
    return result.status == OpStatus::Done ? "done" : result.status == OpStatus::Gone ? "gone" : "failed: " + result.error;
}

// The steps of a store's life, each result written down with what the store holds afterwards.
std::string LiveThrough(Store& store, const std::function<std::string(const std::string&, bool)>& disk) {
    // The paths are written into the returned text, so both runs must be given the same ones.
    // `disk` comes in as a function because the fixture's own method is protected and this is a
    // free function.
    const std::string a = disk("a.txt", false), b = disk("b.txt", false), c = disk("c", true),
                      d = disk("d.txt", false), e = disk("sub/a.txt", false);
    // These bytes are not valid UTF-8, since 0xB1 cannot begin a character. PostgreSQL refuses
    // such bytes as text in a UTF-8 database, so this path checks that a file name of arbitrary
    // bytes comes back the same from both engines.
    const std::string odd = disk(std::string("gbk-\xB1\xB8\xD7\xA2.txt"), false);
    const std::vector<std::string> all{a, b, c, d, e, odd};
    std::string out;
    // The operation is an argument of the call, so it has finished before Notes reads the store.
    // Writing the full state after each step makes two runs differ first at the step that caused
    // it.
    const auto note = [&](const std::string& step, const std::string& result) {
        out += "== " + step + ": " + result + "\n" + Notes(store, all);
    };

    const SaveItemResult first = AddItem(store, a, TextItem("备注", "第一条\r\n100% _x_"), "2026-12-16 10:00:00");
    note("first save", Said(first) + (first.createdNoteSet ? " new set " : " ") + Untimed(first.logLine));
    // The id is used for later calls but never written to `out`, because the engines may number
    // their note sets differently.
    const long long id = first.noteId;
    // The length is given because the fifth byte is zero: four bytes, the zero and two more make
    // 7. Without it the string would end after "PNG".
    const std::string picture("\x89PNG\0\x01\xFF", 7);
    ItemContent shot{"截图", "图片", "", true, picture.data(), static_cast<int>(picture.size()), "shot.png"};
    note("picture", Said(AddItem(store, a, shot, "2026-12-16 10:00:01")));
    // A null pointer with size 0 is an edge case for storage: SQLite binds a null blob pointer as
    // NULL and not as an empty blob. Whatever is stored, both engines must read it back alike.
    ItemContent empty{"空图", "图片", "", true, nullptr, 0, "empty.png"};
    note("empty picture", Said(AddItem(store, a, empty, "2026-12-16 10:00:01")));
    note("same name again", Said(AddItem(store, a, TextItem("备注", "换了"), "2026-12-16 10:00:02")));
    note("change", Said(ChangeItem(store, a, id, TextItem("备注", std::string("带\0字节", 8)), "t")));
    // Only one note set has been made so far, so id + 1 belongs to none and does not match the
    // path.
    note("change in another set", Said(ChangeItem(store, a, id + 1, TextItem("备注", "x"), "t")));
    note("change a missing item", Said(ChangeItem(store, a, id, TextItem("没有", "x"), "t")));
    note("delete a missing item", Said(DeleteItem(store, a, id, "没有")));
    note("delete", Said(DeleteItem(store, a, id, "空图")));

    // `d` gets a note set of its own first, so that the copy below meets a target that is already
    // taken.
    const SaveItemResult own = AddItem(store, d, TextItem("作者", "li"), "2026-12-16 10:00:03");
    // The targets cover the different cases in one call: b, c and odd are free, a is the set's own
    // path, d has other notes, and b is named twice.
    const CopyResult copied = CopyNotes(store, id, {b, a, c, d, b, odd}, "2026-12-16 10:00:04");
    std::string copyText = Said(copied);
    for (const auto& [path, line] : copied.recorded) copyText += " +" + path + " " + Untimed(line);
    for (const auto& [path, why] : copied.skipped) copyText += " skip " + path + (why == CopySkip::AlreadyInSet ? " in set" : " own");
    note("copy", copyText);
    // Few note sets are made in this run, so id + 1000 is far above any id handed out and stands
    // for a set that no longer exists.
    note("copy from a set that is gone", Said(CopyNotes(store, id + 1000, {e}, "t")));

    // The same-name takeover: e joins b's set and b leaves it.
    const AdoptResult adopted = AdoptNotes(store, e, b, true, {b, d});
    std::string adoptText = Said(adopted) + " " + Untimed(adopted.addedLine);
    for (const auto& [path, line] : adopted.removed) adoptText += " -" + path + " " + Untimed(line);
    note("takeover", adoptText);
    note("takeover of a path with notes", Said(AdoptNotes(store, d, a, false, {})));

    // "/nowhere" never had notes, so one call mixes a path that can be removed with one that
    // cannot.
    const RemoveResult removed = RemovePaths(store, id, {a, "/nowhere"});
    std::string removeText = Said(removed) + (removed.noteSetDeleted ? " set deleted" : "");
    for (const auto& [path, line] : removed.removed) removeText += " -" + path + " " + Untimed(line);
    for (const std::string& path : removed.gone) removeText += " gone " + path;
    note("remove", removeText);

    // A recorded file moved on disk gets its notes on the new path.
    const std::string moved = disk("moved/b2.txt", false);
    fs::remove(e);
    // Both rows point at the same new path, so the second finds it already taken by the first. The
    // old files differ as well: `e` was just deleted, while `odd` is still on disk. The reason for
    // a skip goes into the text as its number.
    const RelinkResult relinked = RelinkPaths(store, {{e, moved}, {odd, moved}});
    std::string relinkText = Said(relinked);
    for (const RelinkedPath& r : relinked.relinked) relinkText += " " + r.oldPath + " -> " + r.newPath + " " + Untimed(r.removedLine) + " / " + Untimed(r.addedLine);
    for (const auto& [row, why] : relinked.skipped) relinkText += " skipped " + row.first + " " + std::to_string(static_cast<int>(why));
    // `moved` is not among the paths in `all`, so this step reads it directly and does not go
    // through `note`.
    out += "== relink: " + relinkText + "\n" + Notes(store, {moved});
    MovedFileSearch search;
    std::string error;
    EXPECT_TRUE(search.Load(store, error)) << error;

    note("clear log", Said(ClearLog(store, id)));
    note("clear a gone log", Said(ClearLog(store, id + 1000)));
    // The two names differ only in upper and lower case, so the second call shows whether the
    // engines agree on what counts as the same template.
    const TemplateResult added = AddTemplate(store, "Note");
    const TemplateResult again = AddTemplate(store, "nOTE");
    // C++ does not fix the order in which the two deletes in this expression run. They name
    // different templates, so the text is the same either way.
    note("templates", Said(added) + (added.changed ? " added" : "") + " / " + Said(again) + (again.changed ? " added" : " kept") +
                          " / " + Said(DeleteTemplate(store, "作者")) + " / " + Said(DeleteTemplate(store, "没有")));

    const RemoveResult last = RemovePaths(store, id, {c, moved, odd});
    note("remove the rest", Said(last) + (last.noteSetDeleted ? " set deleted" : " set kept"));
    const SaveItemResult fresh = AddItem(store, a, TextItem("备注", "新的"), "t");
    // The first note set was numbered before `own`, so an id above `own` shows that its number was
    // not handed out again. Only the outcome of the comparison is written, not the ids.
    note("first save again", Said(fresh) + (fresh.noteId > own.noteId ? " with a new id" : " with an old id"));
    return out;
}

TEST_F(PgStoreTest, everyOperationGivesTheSameResultsAndNotesOnBothEngines) {
    const auto disk = [this](const std::string& name, bool folder) { return this->disk(name, folder); };
    std::unique_ptr<Store> file = OpenFile();
    std::unique_ptr<Store> pg = OpenPg();
    ASSERT_TRUE(file && pg);
    const std::string onFile = LiveThrough(*file, disk);
    // The second run must start from the same disk as the first; otherwise files such as
    // moved/b2.txt would already be there.
    fs::remove_all(folder_->path() / "tree");
    const std::string onPg = LiveThrough(*pg, disk);
    // Equal texts would also result if both engines failed in the same way, so the words searched
    // for below check that the steps had real outcomes.
    EXPECT_EQ(onPg, onFile);
    // Setting the environment variable SHOW_RUN, to whatever value, prints the text of the store
    // file's run.
    if (std::getenv("SHOW_RUN")) std::cout << onFile;
    // The run went through every kind of result.
    for (const char* seen : {"set deleted", "gone", "skip", "own", "kept", "with a new id", "picture"})
        EXPECT_NE(onFile.find(seen), std::string::npos) << seen;
}

// Two windows making the first save of one new path at the same moment: the writer lock makes
// the second join the first's note set instead of making a second one.
TEST_F(PgStoreTest, firstSavesRacingOnOnePathMakeOneNoteSet) {
    // Each thread needs its own store, because a lock between transactions is only put to the test
    // by separate connections. Each round uses a new path, since a path can have its first save
    // only once.
    std::vector<std::unique_ptr<Store>> stores;
    for (int k = 0; k < 4; ++k) stores.push_back(OpenPg());
    for (int round = 0; round < 10; ++round) {
        const std::string path = "/race/" + std::to_string(round);
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        // Sized before the threads start, so each thread writes its own element and the vector
        // never reallocates under them.
        std::vector<SaveItemResult> results(stores.size());
        for (size_t k = 0; k < stores.size(); ++k)
            threads.emplace_back([&, k] {
                // Each thread counts itself in and spins until all four have arrived, so that the
                // saves start as close together as possible.
                ++ready;
                while (ready < static_cast<int>(stores.size())) std::this_thread::yield();
                results[k] = AddItem(*stores[k], path, TextItem("w" + std::to_string(k), "x"), "t");
            });
        for (std::thread& t : threads) t.join();
        int created = 0;
        for (const SaveItemResult& r : results) {
            EXPECT_TRUE(r.done()) << r.error;
            EXPECT_EQ(r.noteId, results[0].noteId);
            // The flag counts as 0 or 1, so the sum of 1 expected below means one save made the
            // note set and the other three joined it.
            created += r.createdNoteSet;
        }
        EXPECT_EQ(created, 1) << path;
        std::vector<ItemDetail> items;
        std::string error;
        EXPECT_EQ(ReadItemDetails(*stores[0], path, items, error), kStoreOk) << error;
        // The items are named w0 to w3, so a count of four shows that no save was lost or
        // overwrote another.
        EXPECT_EQ(items.size(), stores.size()) << path;
    }
}

// The connection dies while an operation is half-way (a trigger holds it after its first rows):
// the operation fails saying so, nothing of it stays, and the next operation connects again.
TEST_F(PgStoreTest, aConnectionLostInAnOperationLeavesNothingAndTheNextOneReconnects) {
    std::unique_ptr<Store> store = OpenPg();
    ASSERT_TRUE(store);
    // A connection of its own sets the trap, watches and counts afterwards; ending the store's
    // connection leaves it working.
    PgConnection admin;
    ASSERT_TRUE(admin.open(location())) << admin.error();
    ASSERT_TRUE(admin.exec("CREATE FUNCTION slow_log() RETURNS trigger LANGUAGE plpgsql AS "
                           "$$ BEGIN PERFORM pg_sleep(30); RETURN NEW; END $$").ok());
    ASSERT_TRUE(admin.exec("CREATE TRIGGER slow_log BEFORE INSERT ON file_log FOR EACH ROW EXECUTE FUNCTION slow_log()").ok());
    // Read before the save starts, because the save then uses this connection from another thread
    // and a PostgreSQL connection must not be used by two threads at once.
    const std::string pid = PgConnectionOf(*store)->exec("SELECT pg_backend_pid()").text(0, 0);

    SaveItemResult result;
    // `result` is written by this thread and must not be read before the join.
    std::thread save([&] { result = AddItem(*store, "/lost/a", TextItem("备注", "x"), "t"); });
    // Once the save waits in the trigger (its note set and path are written, uncommitted), its
    // connection is ended by the server.
    for (int wait = 0; wait < 3000; ++wait) {
        // The server lists the text of a session's current statement here. Filtering by pid
        // matters because this query contains "file_log" itself. At 3000 waits of 10 ms the loop
        // lasts about 30 seconds, as long as the trigger sleeps.
        if (admin.exec("SELECT 1 FROM pg_stat_activity WHERE pid = " + pid + " AND query LIKE '%file_log%'").rows() > 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::string error;
    ASSERT_TRUE(server().superuserExec("SELECT pg_terminate_backend(" + pid + ")", error)) << error;
    save.join();
    EXPECT_EQ(result.status, OpStatus::Failed);
    EXPECT_NE(result.error.find("连接已断开"), std::string::npos) << result.error;
    // Counts cannot be negative, so a sum of 0 proves that all four tables are empty, including
    // the rows written before the trigger was reached.
    EXPECT_EQ(Rows(admin.exec("SELECT (SELECT count(*) FROM file_note) + (SELECT count(*) FROM file_info) + "
                              "(SELECT count(*) FROM item_info) + (SELECT count(*) FROM file_log)")),
              std::vector<std::string>{"0"});

    // Dropped before the next save, which would otherwise sleep in the trigger as well.
    ASSERT_TRUE(admin.exec("DROP TRIGGER slow_log ON file_log").ok());
    const SaveItemResult next = AddItem(*store, "/lost/a", TextItem("备注", "y"), "t");
    EXPECT_TRUE(next.done()) << next.error;
    // The same path counts as new again, which confirms from the operation's side that the lost
    // save left no note set.
    EXPECT_TRUE(next.createdNoteSet);
    // A different server process id shows that the store really opened another connection.
    EXPECT_NE(PgConnectionOf(*store)->exec("SELECT pg_backend_pid()").text(0, 0), pid);
}

// Another connection's commit is seen; the store's own are not.
TEST_F(PgStoreTest, aWatcherSeesOtherConnectionsCommitsOnly) {
    std::unique_ptr<Store> mine = OpenPg();
    std::unique_ptr<Store> other = OpenPg();
    StoreWatch watch;
    EXPECT_FALSE(watch.ChangedElsewhere(*mine));
    ASSERT_TRUE(AddItem(*mine, "/w/a", TextItem("n", "v"), "t").done());
    EXPECT_FALSE(watch.ChangedElsewhere(*mine));
    ASSERT_TRUE(AddItem(*other, "/w/b", TextItem("n", "v"), "t").done());
    EXPECT_TRUE(watch.ChangedElsewhere(*mine));
    // A change is reported once: with no further commit since the last look, the answer is false
    // again.
    EXPECT_FALSE(watch.ChangedElsewhere(*mine));
}

// What one connection learns of the note sets the others' commits changed: a PostgreSQL store's
// listener hears it, a store file is looked at. Commits arrive in order, so once a marker commit
// made after an operation is heard, whatever that operation announced has been heard too.
class Hearing {
public:
    // A null listener selects polling, and `upTo` makes the same choice. The callback holds
    // `this`, so the object must stay where it was made, and the store it refers to must outlive
    // it.
    explicit Hearing(Store& mine) : mine_(mine) {
        listener_ = mine.ListenForChanges([this](const StoreChangeEvent& event) {
            std::lock_guard<std::mutex> lock(mutex_);
            events_.push_back(event);
        });
        if (!listener_) {
            // This first poll only moves `mark_` to the present. Its result is thrown away, so
            // that changes made before the hearing do not count.
            PolledChanges first;
            mine.PollChanges(mark_, first);
            return;
        }
        // PostgreSQL delivers only notifications committed after a session began to listen, so a
        // save made before this event could go unheard.
        EXPECT_TRUE(waitFor([this] {
            for (const StoreChangeEvent& e : events_)
                if (e.kind == StoreChangeEvent::Kind::Listening) return true;
            return false;
        }));
        events_.clear();
    }
    // The note sets heard changed by other connections up to the marker's commit, marker left out.
    std::vector<long long> upTo(long long marker) {
        // The marker must be committed before this call. Polling then needs a single look, while
        // listening has to wait until the marker's event arrives.
        std::vector<long long> heard;
        if (!listener_) {
            PolledChanges changes;
            mine_.PollChanges(mark_, changes);
            EXPECT_FALSE(changes.missed);
            heard = changes.noteIds;
        } else {
            EXPECT_TRUE(waitFor([&] {
                for (const StoreChangeEvent& e : events_)
                    if (e.kind == StoreChangeEvent::Kind::Changed && e.noteId == marker) return true;
                return false;
            })) << "marker " << marker;
            std::lock_guard<std::mutex> lock(mutex_);
            // The store's own changes are filtered here by sender. The polling branch has no such
            // filter, so there PollChanges itself must leave them out.
            for (const StoreChangeEvent& e : events_)
                if (e.kind == StoreChangeEvent::Kind::Changed && !mine_.IsOwnChange(e.sender)) heard.push_back(e.noteId);
            // The marker has the same note id every time, so an old marker event left here would
            // end the next wait too early.
            events_.clear();
        }
        std::erase(heard, marker);
        // Sorted and without duplicates, so an expected list must be in ascending order and name
        // each note set once, however often it was announced.
        std::sort(heard.begin(), heard.end());
        heard.erase(std::unique(heard.begin(), heard.end()), heard.end());
        return heard;
    }

private:
    // `seen` runs with the mutex held and must not lock it again, as std::mutex is not recursive.
    // The inner block releases it before the sleep, so the callback can add events meanwhile. It
    // gives up after 1000 rounds of 10 ms, about 10 seconds.
    bool waitFor(const std::function<bool()>& seen) {
        for (int k = 0; k < 1000; ++k) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (seen()) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    Store& mine_;
    std::unique_ptr<StoreChangeListener> listener_;
    std::mutex mutex_;
    std::vector<StoreChangeEvent> events_;
    long long mark_ = -1;
};

TEST_F(PgStoreTest, eachOperationAnnouncesTheNoteSetsItChangedWithItsCommitOnlyOnBothEngines) {
    const std::string file = folder_->file("velumark.db");
    for (const bool team : {false, true}) {
        SCOPED_TRACE(team ? "PostgreSQL" : "store file");
        // `mine` is opened first because OpenFile also prepares the file that `other` then opens.
        std::unique_ptr<Store> mine = team ? OpenPg() : OpenFile();
        std::string error;
        std::unique_ptr<Store> other = OpenStoreAt(team ? location() : file, error);
        ASSERT_TRUE(mine && other) << error;
        mine->Upgrade();
        const auto save = [](Store& store, const std::string& path, const std::string& name) {
            const SaveItemResult r = AddItem(store, path, TextItem(name, "v"), "t");
            EXPECT_TRUE(r.done()) << r.error;
            return r.noteId;
        };
        // Later saves to "/marker" join this set, so the marker keeps one id. Each uses a new item
        // name, so each has something to commit.
        save(*other, "/marker", "0");  // the marker note set, made before the hearing starts
        Hearing hearing(*mine);
        const long long a = save(*other, "/a", "n");
        const long long b = save(*other, "/b", "n");
        // This path is only recorded and never made on disk, so the relink case below finds its
        // file missing. The names differ by engine because both passes share one folder.
        const std::string gone = (folder_->path() / (team ? "gone-pg" : "gone-file")).string();
        const long long moved = save(*other, gone, "n");
        // The marker save is the argument, so it is committed before `upTo` starts to collect.
        EXPECT_EQ(hearing.upTo(save(*other, "/marker", "1")), (std::vector<long long>{a, b, moved}));

        const std::string found = disk(team ? "found-pg" : "found-file");
        struct Case {
            const char* what;
            std::function<bool()> run;  // on `other`, or on `mine` for its own
            std::vector<long long> heard;
        };
        // The order matters, as the cases share note sets: "path removed" takes away the "/a2"
        // that "copied" added, and "log cleared" relies on set `b` outliving the deletion of its
        // item. An empty list means that nothing but the marker may be heard.
        const Case cases[] = {
            {"item changed", [&] { return ChangeItem(*other, "/a", a, TextItem("n", "w"), "t").done(); }, {a}},
            {"item deleted", [&] { return DeleteItem(*other, "/b", b, "n").done(); }, {b}},
            {"copied", [&] { return CopyNotes(*other, a, {"/a2"}, "t").done(); }, {a}},
            {"taken over", [&] { return AdoptNotes(*other, "/a3", "/a", false, {}).done(); }, {a}},
            {"path removed", [&] { return RemovePaths(*other, a, {"/a2"}).done(); }, {a}},
            {"log cleared", [&] { return ClearLog(*other, b).done(); }, {b}},
            {"moved file found", [&] { return RelinkPaths(*other, {{gone, found}}).done(); }, {moved}},
            // Rolled back: the item is not in that note set.
            {"gone meanwhile", [&] { return !ChangeItem(*other, "/a", b, TextItem("n", "x"), "t").done(); }, {}},
            {"template", [&] { return AddTemplate(*other, "模板").done(); }, {}},
            {"own change", [&] { return AddItem(*mine, "/a", TextItem("mine", "v"), "t").done(); }, {}},
        };
        // Starts at 2 because the marker items "0" and "1" were saved above.
        int k = 2;
        for (const Case& c : cases) {
            // Stops at the first failure, since later cases build on what earlier ones left in the
            // store.
            ASSERT_TRUE(c.run()) << c.what;
            EXPECT_EQ(hearing.upTo(save(*other, "/marker", std::to_string(k++))), c.heard) << c.what;
        }
    }
}

}  // namespace
