/*
 * Copies note sets out of the store and back into it. On the way out, ReadNoteSets holds one read
 * open while the recorded paths are grouped into sets, and the sets that match are filled with
 * items and log lines and handed to a callback one at a time. On the way in, ImportNoteSets runs
 * ImportOnce in a single transaction: a set with none of its paths recorded is added as new,
 * otherwise it is reported as skipped and, on request, its items replace those of the owning note
 * sets. Helpers hand failures up through `error`, and a failed import run reports nothing but that
 * text.
 */
#include "exchange.h"

#include <algorithm>

#include "filework.h"
#include "identity.h"
#include "paths.h"
#include "query.h"
#include "record.h"
#include "sharedroots.h"

// Compares by prefix and then requires a separator at the border: "/a/b" holds "/a/b" itself and
// "/a/b/c", but not "/a/bc". A folder that already ends in a separator, such as "/", needs no
// second one. An empty folder holds nothing, so ReadInSnapshot tests for an empty `under` itself.
bool IsPathUnder(const std::string& path, const std::string& folder) {
    if (folder.empty() || path.compare(0, folder.size(), folder) != 0) return false;
    if (path.size() == folder.size()) return true;
    const auto separator = [](char c) { return c == '/' || (kNativePathStyle == PathStyle::Windows && c == '\\'); };
    return separator(folder.back()) || separator(path[folder.size()]);
}

namespace {

// Steps a statement to its end; false with `error` set when it fails.
int Failure(const StoreStatement& st, int rc, std::string& error) {
    error = st.errorText();
    // A statement that did not prepare reports its prepare code, since what step() returned does
    // not tell the cause.
    return st.ok() ? rc : st.prepareCode();
}

int ReadItems(Store& store, ExchangeNoteSet& set, std::string& error) {
    // The value columns are appended after the four fixed ones, which is why ReadItemValue starts
    // at column 4 below; a column added in front has to move that index too. The description
    // column holds the item's time. Rowid order keeps the items in the order of their rows.
    StoreStatement st(store, "SELECT name, type, description, src, " + store.ItemValueColumns("item_info", false) +
                                 " FROM item_info WHERE id = ? ORDER BY rowid");
    st.bindInt(1, set.id);
    int rc;
    while ((rc = st.step()) == kStoreRow) {
        ExchangeItem item;
        item.name = st.columnText(0);
        item.type = st.columnText(1);
        item.time = st.columnText(2);
        item.src = st.columnText(3);
        ItemValue value = store.ReadItemValue(st, 4);
        // Null stays apart from an empty text, because WriteItems treats the two differently on
        // import.
        item.kind = value.kind == ItemValue::Kind::Blob   ? ExchangeItem::Value::Blob
                    : value.kind == ItemValue::Kind::Null ? ExchangeItem::Value::Null
                                                          : ExchangeItem::Value::Text;
        item.value = std::move(value.bytes);
        set.items.push_back(std::move(item));
    }
    return rc == kStoreDone ? kStoreOk : Failure(st, rc, error);
}

int ReadLog(Store& store, ExchangeNoteSet& set, std::string& error) {
    StoreStatement st(store, "SELECT log, description FROM file_log WHERE id = ? ORDER BY rowid");
    st.bindInt(1, set.id);
    int rc;
    while ((rc = st.step()) == kStoreRow) set.log.push_back({st.columnText(0), st.columnText(1)});
    return rc == kStoreDone ? kStoreOk : Failure(st, rc, error);
}

// Relies on the caller for the open read, so that the paths and the later item and log queries see
// the same state.
int ReadInSnapshot(Store& store, const std::string& under, const std::function<bool(ExchangeNoteSet&&)>& each,
                   std::string& error) {
    // The paths first: they say which note sets there are. A picture's bytes are read one note
    // set at a time, never the whole store at once.
    std::vector<ExchangeNoteSet> sets;
    {
        StoreStatement st(store,
                          "SELECT file_info.id, file_info.pathname, file_info.description, file_info.dir,"
                          " file_note.description FROM file_info LEFT JOIN file_note ON file_note.id = file_info.id"
                          " ORDER BY file_info.id, file_info.rowid");
        // Sorting by id puts the rows of one set next to each other, so comparing with the last
        // set is enough: ids 3, 3, 7 give two sets, the first with two paths. The LEFT JOIN keeps
        // paths whose note set has no file_note row.
        int rc;
        while ((rc = st.step()) == kStoreRow) {
            const long long id = TextToId(st.columnText(0));
            if (sets.empty() || sets.back().id != id) {
                sets.emplace_back();
                sets.back().id = id;
                sets.back().created = st.columnText(4);
            }
            sets.back().paths.push_back({st.columnText(1), st.columnText(2), st.columnText(3)});
        }
        if (rc != kStoreDone) return Failure(st, rc, error);
    }
    for (ExchangeNoteSet& set : sets) {
        // One path under the folder is enough to pass on the whole set, including its paths
        // elsewhere.
        if (!under.empty() &&
            std::none_of(set.paths.begin(), set.paths.end(), [&](const ExchangePath& p) { return IsPathUnder(p.path, under); }))
            continue;
        if (const int rc = ReadItems(store, set, error); rc != kStoreOk) return rc;
        if (const int rc = ReadLog(store, set, error); rc != kStoreOk) return rc;
        // A callback that returns false ends the reading early, which still counts as success.
        if (!each(std::move(set))) break;
    }
    return kStoreOk;
}

}  // namespace

int ReadNoteSets(Store& store, const std::string& under, const std::function<bool(ExchangeNoteSet&&)>& each,
                 std::string& error) {
    if (const int rc = store.BeginRead(error); rc != kStoreOk) return rc;
    const int rc = ReadInSnapshot(store, under, each, error);
    // Runs after a failed read as well; only a BeginRead that failed has nothing to end.
    store.EndRead();
    return rc;
}

// A path recorded more than once appears once per row, in rowid order. After a failure `paths` may
// hold the rows read so far.
int ReadRecordedPaths(Store& store, std::vector<std::pair<std::string, long long>>& paths, std::string& error) {
    paths.clear();
    StoreStatement st(store, "SELECT pathname, id FROM file_info ORDER BY pathname, rowid");
    int rc;
    while ((rc = st.step()) == kStoreRow) paths.emplace_back(st.columnText(0), TextToId(st.columnText(1)));
    return rc == kStoreDone ? kStoreOk : Failure(st, rc, error);
}

namespace {

ImportResult Failed(const std::string& error) {
    ImportResult result;
    result.status = OpStatus::Failed;
    result.error = error;
    return result;
}

// False means the query failed. A path that is not recorded returns true with `noteId` 0, and with
// several rows the lowest rowid decides.
bool NoteIdOf(Store& store, const std::string& path, long long& noteId, std::string& error) {
    StoreStatement st(store, "SELECT id FROM file_info WHERE pathname = ? ORDER BY rowid LIMIT 1");
    st.bindText(1, path);
    noteId = 0;
    const int rc = st.step();
    if (rc == kStoreRow) noteId = TextToId(st.columnText(0));
    if (rc == kStoreRow || rc == kStoreDone) return true;
    error = st.errorText();
    return false;
}

// The note set that has `path` recorded, as written or in its canonical spelling (then in
// `recordedAs`); 0 when none has.
bool OwnerOf(Store& store, const std::string& path, long long& noteId, std::string& recordedAs, std::string& error) {
    recordedAs.clear();
    if (!NoteIdOf(store, path, noteId, error)) return false;
    if (noteId != 0) return true;
    const std::string canonical = CanonicalNotePath(path);
    if (canonical == path) return true;
    if (!NoteIdOf(store, canonical, noteId, error)) return false;
    if (noteId != 0) recordedAs = canonical;
    return true;
}

// The pictures of `items`, now kept under `noteId`, that the note page would not have taken.
void NoteLargePictures(long long noteId, const std::vector<ExchangeItem>& items, std::vector<LargePicture>& large) {
    for (const ExchangeItem& item : items)
        if (item.kind == ExchangeItem::Value::Blob && item.value.size() > static_cast<std::size_t>(kPictureFileLimit))
            large.push_back({noteId, item.name, item.value.size()});
}

bool WriteItems(Store& store, long long noteId, const std::vector<ExchangeItem>& items, std::string& error) {
    for (const ExchangeItem& item : items) {
        ItemContent content;
        content.name = item.name;
        content.type = item.type;
        // A blob, and a missing value, are kept as a picture's are: bytes or NULL, with the source name.
        content.picture = item.kind != ExchangeItem::Value::Text;
        if (content.picture) {
            content.src = item.src;
            if (item.kind == ExchangeItem::Value::Blob) {
                // Points into `items` without copying, so the items must stay unchanged until
                // WriteItem returns.
                content.blob = item.value.data();
                content.blobSize = static_cast<int>(item.value.size());
            }
        } else {
            content.text = item.value;
        }
        bool written = false;
        if (store.WriteItem(false, noteId, content, item.time, written, error) != kStoreOk) return false;
    }
    return true;
}

bool AddNoteSet(Store& store, const ExchangeNoteSet& set, long long& noteId, std::string& error) {
    if (store.CreateNoteSetAs(set.id, set.created, noteId, error) != kStoreOk) return false;
    // The call can succeed and still give no id; 0 is turned into a failure here. The rows below
    // use `noteId`, the id the store gave, not `set.id`.
    if (noteId == 0) {
        error = NoNewNoteIdText();
        return false;
    }
    for (const ExchangePath& p : set.paths) {
        // The values go in by position: id, pathname, description (the time), dir.
        StoreStatement st(store, "INSERT INTO file_info VALUES (?, ?, ?, ?)");
        st.bindInt(1, noteId);
        st.bindText(2, p.path);
        st.bindText(3, p.time);
        // The codes are compared as text: "1.0" is stored as 1, "2.0" as 2, and anything else, "1"
        // included, as 0.
        st.bindInt(4, p.dirCode == "1.0" ? 1 : p.dirCode == "2.0" ? 2 : 0);
        if (!st.run(error)) return false;
        if (!KeepIdentity(store, p.path)) {
            error = store.lastError();
            return false;
        }
    }
    if (!WriteItems(store, noteId, set.items, error)) return false;
    for (const ExchangeLogLine& line : set.log)
        if (AddLogRow(store, noteId, line.line, line.time, &error) != kStoreOk) return false;
    return true;
}

ImportResult ImportOnce(Store& store, const std::vector<ExchangeNoteSet>& noteSets, bool replace) {
    StoreTransaction tx(store);
    if (!tx.ok()) return Failed(tx.error());
    ImportResult result;
    std::string error;
    // Lookups run inside the same transaction, so a set sees the paths added by those before it:
    // of two sets listing the same new path, the first is added and the second counts as recorded.
    for (const ExchangeNoteSet& set : noteSets) {
        SkippedNoteSet skipped;
        skipped.fileId = set.id;
        for (const ExchangePath& p : set.paths) {
            long long owner = 0;
            std::string recordedAs;
            if (!OwnerOf(store, p.path, owner, recordedAs, error)) return Failed(error);
            if (owner != 0)
                skipped.recorded.emplace_back(p.path, owner);
            else
                skipped.unrecorded.push_back(p.path);
            if (!recordedAs.empty()) skipped.spelledOtherwise.emplace_back(p.path, recordedAs);
        }
        // A single recorded path keeps the set from being added; its other paths are then just
        // listed as unrecorded.
        if (skipped.recorded.empty()) {
            long long noteId = 0;
            if (!AddNoteSet(store, set, noteId, error)) return Failed(error);
            result.added.push_back({set.id, noteId, set.paths.front().path});
            NoteLargePictures(noteId, set.items, result.largePictures);
            tx.Changed(noteId);
            continue;
        }
        if (replace) {
            for (const auto& [path, owner] : skipped.recorded) {
                // Several paths may belong to one owner. With /a and /b owned by 5 and /c by 9,
                // the items of 5 and 9 are replaced once each. The set's paths and log lines are
                // not copied to the owners.
                if (std::find(skipped.replaced.begin(), skipped.replaced.end(), owner) != skipped.replaced.end())
                    continue;
                StoreStatement drop(store, "DELETE FROM item_info WHERE id = ?");
                drop.bindInt(1, owner);
                if (!drop.run(error) || !WriteItems(store, owner, set.items, error)) return Failed(error);
                skipped.replaced.push_back(owner);
                NoteLargePictures(owner, set.items, result.largePictures);
                tx.Changed(owner);
            }
        }
        // A set whose items were replaced is listed here too; a filled `replaced` tells it from
        // one left out entirely.
        result.skipped.push_back(std::move(skipped));
    }
    if (tx.Commit() != kStoreOk) return Failed(tx.error());
    return result;
}

}  // namespace

ImportResult ImportNoteSets(Store& store, const std::vector<ExchangeNoteSet>& noteSets, bool replace) {
    // A deadlock or a serialization failure may pass: nothing of the failed run was kept.
    constexpr int kRuns = 4;
    ImportResult result = ImportOnce(store, noteSets, replace);
    // At most four runs in all, each starting from an empty result. A failure that is not
    // retryable is returned at once.
    for (int run = 1; run < kRuns && result.status == OpStatus::Failed && store.LastFailureRetryable(); ++run)
        result = ImportOnce(store, noteSets, replace);
    return result;
}
