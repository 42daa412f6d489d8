/*
 * Checks, repairs, backs up and restores a note store kept in PostgreSQL. Check and repair share
 * one batch reader, which walks item_info by row number and puts the pairs text the server holds
 * beside the text computed from the item's value. The check collects differences inside a
 * read-only snapshot, while the repair writes them back batch by batch in separate transactions.
 * Backup and restore both go through CopyStore with different modes, and a restore runs a backup
 * from inside its own copy, before anything is replaced.
 */
#include "pgtools.h"
#include "messages.h"

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "copystore.h"
#include "pgconnection.h"
#include "pgpairs.h"
#include "pgstore.h"
#include "storebackup.h"

namespace {

// Items read per statement, and per transaction of the recomputing.
constexpr int kPairsBatch = 500;

// One batch of items from the row number `from` on: each item's row number, note id, name, stored
// pairs (as the server writes the array; `computed` false for NULL) and the pairs its value has.
struct PairsRow {
    long long rowid = 0;
    long long noteId = 0;
    std::string name;
    bool computed = false;
    std::string stored;
    std::string expected;
};

// Pages by key instead of OFFSET: each call starts at a row number, so rows added or removed
// between transactions cannot shift later batches. On failure `rows` may hold part of a batch and
// must not be used.
int ReadPairsBatch(Store& store, long long from, std::vector<PairsRow>& rows, std::string& error) {
    rows.clear();
    // A picture's bytes are never fetched: a picture holds no pairs whatever its value.
    StoreStatement st(store, "SELECT rowid, id, name, type, CAST(pairs AS text), " +
                                 store.ItemValueColumns("item_info", true) +
                                 " FROM item_info WHERE rowid >= ? ORDER BY rowid LIMIT " +
                                 std::to_string(kPairsBatch));
    st.bindInt(1, from);
    int rc;
    while ((rc = st.step()) == kStoreRow) {
        PairsRow row;
        row.rowid = st.columnInt(0);
        row.noteId = st.columnInt(1);
        row.name = st.columnText(2);
        row.computed = !st.columnIsNull(4);
        row.stored = st.columnText(4);
        // The value columns were appended after the five fixed ones, so they start at index 5; a
        // column added before them has to move this number too.
        const ItemValue value = store.ReadItemValue(st, 5);
        // Compared as plain text with what the server wrote, so the spelling must match exactly:
        // {1, 2} would count as different from {1,2}.
        row.expected = PgPairsLiteral(st.columnText(3), value.kind == ItemValue::Kind::Null, value.bytes);
        rows.push_back(std::move(row));
    }
    if (rc == kStoreDone) return kStoreOk;
    error = st.errorText();
    return rc;
}

// The row number the batch after `rows` starts at; false when there is none.
bool NextBatch(const std::vector<PairsRow>& rows, long long& from) {
    // A short batch is the last one. With 1000 items the reads give 500, 500 and 0 rows; with 1200
    // they give 500, 500 and 200.
    if (rows.size() < static_cast<std::size_t>(kPairsBatch)) return false;
    const long long last = rows.back().rowid;
    // Adding one to the largest row number would overflow, and no row can follow it anyway.
    if (last == std::numeric_limits<long long>::max()) return false;
    from = last + 1;
    return true;
}

bool CheckPairs(Store& store, StoreCheckReport& report, std::string& error) {
    // Starts at the lowest possible number so that zero or negative row numbers are covered too.
    long long from = std::numeric_limits<long long>::min();
    std::vector<PairsRow> rows;
    do {
        if (ReadPairsBatch(store, from, rows, error) != kStoreOk) return false;
        for (const PairsRow& row : rows) {
            if (!row.computed)
                ++report.pairsNotComputed;
            else if (row.stored != row.expected)
                report.wrongPairs.push_back({row.rowid, row.noteId, row.name});
        }
    } while (NextBatch(rows, from));
    return true;
}

// A refused copy's reason with the values it lists.
std::string CopyFailure(const CopyStoreResult& result) {
    // Each refused value goes on its own line, indented by two spaces, below the reason.
    std::string reason = result.error;
    for (const CopyStoreRefusal& refusal : result.refused) reason += "\n  " + CopyStoreRefusalText(refusal);
    return reason;
}

}  // namespace

namespace {

// The last id the note numbering handed out.
bool LastNoteIdOf(Store& store, long long& lastId, std::string& error) {
    // The function gives NULL for a sequence that has not been used yet; COALESCE turns that into
    // 0.
    StoreStatement last(store, "SELECT COALESCE(pg_sequence_last_value('file_note_id_seq'), 0)");
    if (last.step() != kStoreRow) {
        error = last.errorText();
        return false;
    }
    lastId = last.columnInt(0);
    return true;
}

}  // namespace

bool CheckPgStore(Store& store, StoreCheckReport& report, std::string& error) {
    report.engine = StoreEngine::Postgres;
    report.pagesChecked = false;
    // One snapshot: the lists fit together even while others write.
    if (store.Exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", &error) != kStoreOk) return false;
    // Stops at the first part that fails, so `error` keeps that part's reason.
    const bool ok = CheckStoreRows(store, report, error) && CheckPairs(store, report, error) &&
                    LastNoteIdOf(store, report.schema.lastNoteId, error);
    if (ok && store.Exec("COMMIT") == kStoreOk) return true;
    // Reached after a failed part or a failed COMMIT. The transaction only read, so in the second
    // case the findings still stand and `ok` is true.
    store.RollBack();
    return ok;
}

int RecomputePgPairs(Store& store, const std::function<void(double)>& progress, long long& items,
                     long long& updated, std::string& error) {
    items = 0;
    updated = 0;
    PgConnection* connection = PgConnectionOf(store);
    if (!connection) {
        error = Message(QT_TRANSLATE_NOOP("store", "不是团队库"));
        return kStoreMisuse;
    }
    long long total = 0;
    {
        StoreStatement count(store, "SELECT count(*) FROM item_info");
        if (count.step() != kStoreRow) {
            error = count.errorText();
            return kStoreError;
        }
        // Counted before the first transaction, so it serves only as the scale for progress;
        // others may add or delete items meanwhile.
        total = count.columnInt(0);
    }
    long long from = std::numeric_limits<long long>::min();
    std::vector<PairsRow> rows;
    bool more = true;
    while (more) {
        if (const int rc = store.Begin(error); rc != kStoreOk) return rc;
        // Read inside the transaction that writes the updates, so comparison and repair belong to
        // the same turn.
        if (const int rc = ReadPairsBatch(store, from, rows, error); rc != kStoreOk) {
            store.RollBack();
            return rc;
        }
        long long changed = 0;
        for (const PairsRow& row : rows) {
            // NULL pairs are always written, even when the item's value has no pairs, so
            // afterwards the item counts as computed.
            if (row.computed && row.stored == row.expected) continue;
            const PgResult set = connection->exec("UPDATE item_info SET pairs = CAST($1 AS bigint[]) WHERE rowid = $2",
                                                  {PgParam::Text(row.expected), PgParam::Text(std::to_string(row.rowid))});
            // One failed update undoes its whole batch; batches committed earlier remain.
            if (!set.ok()) {
                error = set.error();
                store.RollBack();
                return kStoreError;
            }
            ++changed;
        }
        // A batch with nothing to mend commits nothing: no other window is told of a change.
        if (changed == 0) {
            store.RollBack();
        } else if (const int rc = store.Commit(error); rc != kStoreOk) {
            return rc;
        }
        // Added only once the batch has ended well, so after a failure both totals leave out the
        // batch that was undone.
        items += static_cast<long long>(rows.size());
        updated += changed;
        more = NextBatch(rows, from);
        // With 1200 items the calls get about 0.42, 0.83 and 1. An empty store, or one that grew
        // past `total`, gets 1 instead of a division by zero or a share above 1.
        if (progress) progress(total > 0 && items < total ? static_cast<double>(items) / static_cast<double>(total) : 1.0);
    }
    return kStoreOk;
}

bool WritePgBackup(const std::string& location, const std::string& file, const std::string& schemaSql,
                   std::string& reason) {
    CopyStoreMode mode;
    mode.backup = true;
    const CopyStoreResult result = CopyStore(location, file, schemaSql, {}, mode);
    if (result.status == CopyStoreStatus::Copied) return true;
    reason = CopyFailure(result);
    return false;
}

// Validation comes first, so an unusable file is refused before the store is touched. `placed` may
// be set even when this returns false, since the copy can still fail after the safety backup was
// written.
bool RestorePgStore(Store& store, const std::string& source, const std::string& safetyCopy, bool freeName,
                    const std::string& schemaSql, std::string& placed, std::string& reason) {
    placed.clear();
    if (!ValidateStoreFile(source, reason)) return false;
    const std::string location = store.location();
    CopyStoreMode mode;
    mode.replace = true;
    // Called by CopyStore before it deletes rows; returning false abandons the restore, so nothing
    // is replaced without a saved copy. The captures by reference hold because CopyStore is called
    // while these locals are alive.
    mode.beforeReplacing = [&](std::string& why) {
        std::string failure;
        // BackupStoreWith picks the file name and this writes the snapshot there, reaching the
        // store by its location and not through `store`.
        const BackupWriter write = [&](const std::string& part, std::string& e) {
            return WritePgBackup(location, part, schemaSql, e);
        };
        if (BackupStoreWith(write, safetyCopy, freeName, placed, failure)) return true;
        why = Message(QT_TRANSLATE_NOOP("store", "无法保存恢复前的备份，没有恢复：%1"), {failure});
        return false;
    };
    const CopyStoreResult result = CopyStore(source, location, schemaSql, {}, mode);
    if (result.status == CopyStoreStatus::Copied) return true;
    reason = CopyFailure(result);
    return false;
}
