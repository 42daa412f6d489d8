/*
 * Gives each test a store of its own in a temporary program folder, with helpers to fill and read
 * it through SQL. StoreFixture::SetUp writes the store, opens log and store and attaches the item
 * cache; TearDown takes them down again. The log, current path, note id and cache are globals that
 * outlive a single test, so both ends reset them. TreeFixture adds a folder of real files on top.
 */
#include "storefixture.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "log.h"
#include "query.h"
#include "state.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

#ifndef _WIN32
// The thread starts in the body, when path_ and stop_ are already initialized for it to read.
PipeKnocker::PipeKnocker(std::string path) : path_(std::move(path)) {
    thread_ = std::thread([this] {
        // O_NONBLOCK makes the open fail at once when nobody is reading, so the loop keeps coming
        // back to stop_ instead of blocking.
        while (!stop_) {
            // Succeeds only while a reader has the pipe open: that reader gets its end of file.
            const int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
}

PipeKnocker::~PipeKnocker() {
    stop_ = true;
    // Destroying a thread that is still joinable would end the process, and the thread uses
    // members of this object.
    thread_.join();
}
#endif

// The environment variable VELUMARK_SCHEMA overrides the path compiled in. A file that cannot be
// read gives "".
std::string DeliveredSchemaSql() {
    const char* file = std::getenv("VELUMARK_SCHEMA");
    std::ifstream in(file ? file : VELUMARK_DEFAULT_SCHEMA, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void StoreFixture::SetUp() {
    // Comes first because its constructor points VELUMARK_HOME at the new folder, which the store
    // and the log then use.
    folder = std::make_unique<TempProgramFolder>();
    folder->writeDeliveredStore();
    g_log.Open(folder->file("log.txt"), true);
    std::string error;
    // A failure here leaves SetUp and skips the test's body, but GoogleTest still calls TearDown.
    ASSERT_TRUE(OpenTestStore(error)) << error;
    g_currentPath.clear();
    g_currentNoteId = 0;
    g_itemCache.Detach();
    g_itemCache.Attach(TestStore(), "");
}

void StoreFixture::TearDown() {
    // The cache lets go of the store before it closes, and the folder goes last, once the store
    // and log files in it are closed; Windows does not normally delete open files.
    g_itemCache.Detach();
    CloseTestStore();
    g_log.Close();
    g_log.toFile = false;
    g_currentPath.clear();
    g_currentNoteId = 0;
    folder.reset();
}

void StoreFixture::exec(const std::string& sql) {
    std::string error;
    // ASSERT returns from this helper only: the test is marked failed but carries on after the
    // call.
    ASSERT_EQ(TestStore().Exec(sql, &error), kStoreOk) << sql << ": " << error;
}

std::string StoreFixture::scalar(const std::string& sql) {
    QueryRows r;
    std::string error;
    EXPECT_EQ(CollectRows(TestStore(), sql, {}, r, &error), kStoreOk) << error;
    return r.values.empty() ? std::string() : r.values.front();
}

std::vector<std::string> StoreFixture::rows(const std::string& sql) {
    std::vector<std::string> out;
    StoreStatement st(TestStore(), sql);
    EXPECT_TRUE(st.ok()) << st.errorText();
    while (st.step() == kStoreRow) {
        std::string row;
        for (int c = 0; c < st.columnCount(); ++c) {
            // A row of 7 and x becomes "7|x".
            if (c) row += "|";
            row += st.columnText(c);
        }
        out.push_back(row);
    }
    return out;
}

long long StoreFixture::addNoteSet(const std::string& path, const std::vector<std::pair<std::string, std::string>>& items,
                                   int dir) {
    long long id = 0;
    std::string error;
    // Fixed times keep the rows the same from run to run, so tests can compare them as text.
    EXPECT_EQ(TestStore().CreateNoteSet("2010-03-07 09:05:00", id, error), kStoreOk) << error;
    addPath(id, path, dir);
    // Name and value are bound, not pasted into the SQL, so they may contain quotes; only the
    // numeric id is pasted in.
    for (const auto& [name, value] : items)
        run("INSERT INTO item_info VALUES (" + std::to_string(id) + ", ?, '文本', ?, '2010-03-07 09:05:00', '')",
            {name, value});
    return id;
}

void StoreFixture::addPath(long long noteId, const std::string& path, int dir) {
    run("INSERT INTO file_info VALUES (" + std::to_string(noteId) + ", ?, '2010-03-07 09:05:00', " + std::to_string(dir) + ")",
        {path});
}

void StoreFixture::run(const std::string& sql, const std::vector<std::string>& texts) {
    StoreStatement st(TestStore(), sql);
    // Parameters count from 1 and the vector from 0, so texts[0] goes to the first "?".
    for (size_t i = 0; i < texts.size(); ++i) st.bindText(static_cast<int>(i + 1), texts[i]);
    EXPECT_EQ(st.step(), kStoreDone) << sql << ": " << st.errorText();
}

std::string StoreFixture::logText() const { return folder ? folder->readFile("log.txt") : std::string(); }

ItemContent TextItem(const std::string& name, const std::string& text) {
    ItemContent item;
    item.name = name;
    item.type = "文本";
    item.text = text;
    return item;
}

void TreeFixture::SetUp() {
    // The base goes first: it makes the folder and opens the store used below.
    StoreFixture::SetUp();
    TestStore().Upgrade();
    tree = folder->path() / "tree";
    std::filesystem::create_directories(tree);
}

void TreeFixture::write(const std::string& relative, const std::string& bytes) const {
    // Makes missing parent folders, so write("a/b/c.txt", ...) works in an empty tree.
    std::filesystem::create_directories(std::filesystem::path(at(relative)).parent_path());
    // The temporary stream closes at the end of the statement, so the file is complete when
    // write() returns.
    std::ofstream(at(relative), std::ios::binary) << bytes;
}

long long TreeFixture::annotate(const std::string& relative, const std::string& text) {
    // Goes through AddItem where addNoteSet inserts rows directly, so the records are those that
    // AddItem itself makes.
    const SaveItemResult r = AddItem(TestStore(), at(relative), TextItem("备注", text), "2026-01-02 03:04:05");
    EXPECT_TRUE(r.done()) << r.error;
    return r.noteId;
}

std::vector<std::string> TreeFixture::everything() {
    std::vector<std::string> all;
    // Tables are read in a fixed order, so the lists taken before and after an operation can be
    // compared directly.
    for (const char* sql : {"SELECT * FROM file_info", "SELECT * FROM file_note", "SELECT * FROM item_info",
                            "SELECT * FROM file_log", "SELECT * FROM path_identity"})
        for (const std::string& row : rows(sql)) all.push_back(row);
    return all;
}
