// A page of the store file lost (zeroed, as a failing disk leaves it): in the text index the notes
// are whole, and the check says so, reindex and the window's builder mend it, and a backup is
// written without the index and restored with it built again; in the notes the backup is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "db.h"
#include "messages.h"
#include "query.h"
#include "searchindex.h"
#include "storebackup.h"
#include "storecheck.h"
#include "storefixture.h"
#include "storetools.h"

namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;

class IndexDamage : public StoreFixture {
  protected:
    std::string store() const { return folder->file("velumark.db"); }

    Texts column(const std::string& sql, const Texts& texts = {}) {
        QueryRows rows;
        std::string error;
        EXPECT_EQ(CollectRows(g_db, sql, texts, rows, &error), SQLITE_OK) << sql << ": " << error;
        std::sort(rows.values.begin(), rows.values.end());
        return rows.values;
    }

    // Through the index the items a pattern matches, exactly (a pattern of one pair is judged by it).
    void expectExactSearches() {
        for (const std::string pattern : {"%ab%", "%项目%", "%7f%"}) {
            const SearchIndexQuery query = SearchIndexQueryOf(pattern);
            ASSERT_TRUE(query.exact) << pattern;
            const Texts liked =
                column("SELECT rowid FROM item_info WHERE value LIKE ? AND type IS NOT '图片'", {pattern});
            EXPECT_FALSE(liked.empty()) << pattern;
            EXPECT_EQ(column(SearchIndexHitsSql(), {query.match}), liked) << pattern;
        }
    }
};

TEST_F(IndexDamage, aZeroedIndexPageIsMendedAndBackedUpWithoutItAZeroedNotesPageRefusesTheBackup) {
    // Items enough for many leaves of the index's data and of the items.
    const long long id = addNoteSet("/docs/a.txt");
    exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000) "
        "INSERT INTO item_info SELECT " +
        std::to_string(id) +
        ", 'n' || i, '文本', lower(hex(randomblob(24))) || ' 项目' || i, '2010-03-07 09:05:00', '' FROM n");
    long long items = 0;
    ASSERT_EQ(RebuildSearchIndex(g_db, {}, &items), SQLITE_OK);
    ASSERT_EQ(items, 4000);
    CloseTestStore();
    fs::copy_file(store(), folder->file("sound.db"));

    enum class Mend { Reindex, Builder, None };
    const struct {
        const char* object;
        Mend mend;
    } cases[] = {{"search_terms_data", Mend::Reindex}, {"search_terms_data", Mend::Builder}, {"item_info", Mend::None}};
    int n = -1;
    for (const auto& c : cases) {
        ++n;
        SCOPED_TRACE(testing::Message() << c.object << " case " << n);
        // Removed first: MinGW's copy_file refuses to overwrite even when told to.
        fs::remove(store());
        fs::copy_file(folder->file("sound.db"), store());
        ASSERT_GT(ZeroLeafPage(store(), c.object), 0);
        std::string error;
        ASSERT_TRUE(OpenTestStore(error)) << error;
        const bool indexOnly = c.mend != Mend::None;

        StoreCheckReport report;
        ASSERT_TRUE(CheckStoreOf(TestStore(), report, error)) << error;
        EXPECT_FALSE(report.sound());
        EXPECT_EQ(report.pages.notesWhole, indexOnly);
        EXPECT_TRUE(std::any_of(report.pages.findings.begin(), report.pages.findings.end(), [&](const PageFinding& f) {
            return f.object == c.object && f.searchIndex == indexOnly;
        }));

        const std::string backups = folder->file("backups" + std::to_string(n));
        std::string backup, reason;
        const bool backedUp =
            BackupStoreInFolder(g_db, backups, "2020-01-0" + std::to_string(n + 1) + " 10:00:00", backup, reason);
        EXPECT_EQ(backedUp, indexOnly) << PlainText(reason);
        if (!indexOnly) {
            EXPECT_NE(PlainText(reason).find("恢复会拒绝这个备份"), std::string::npos) << PlainText(reason);
            EXPECT_FALSE(fs::exists(backups) && !fs::is_empty(backups));
            CloseTestStore();
            continue;
        }
        ASSERT_TRUE(ValidateStoreFile(backup, reason)) << PlainText(reason);
        {
            sqlite3* copy = nullptr;
            ASSERT_EQ(sqlite3_open_v2(backup.c_str(), &copy, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
            QueryRows parts;
            CollectRows(copy, "SELECT count(*) FROM sqlite_schema WHERE name LIKE 'search_terms%'", {}, parts);
            sqlite3_close(copy);
            EXPECT_EQ(parts.values, Texts{"0"});
        }

        if (c.mend == Mend::Reindex) {
            long long updated = 0;
            ASSERT_EQ(RebuildStoreSearch(TestStore(), {}, items, updated, error), kStoreOk) << PlainText(error);
            EXPECT_EQ(items, 4000);
        } else {
            SearchIndexBuilder window;
            window.Start(store());
            window.Wait();
        }
        EXPECT_EQ(column("PRAGMA integrity_check"), Texts{"ok"});
        EXPECT_TRUE(SearchIndexReady(g_db));
        expectExactSearches();

        // The backup holds every item and no index; restored, the index is built again.
        EXPECT_EQ(column("SELECT count(*) FROM item_info"), Texts{"4000"});
        std::string safetyCopy;
        ASSERT_TRUE(RestoreStoreKeepingCopy(g_db, backup, backups, "2020-02-01 10:00:00", safetyCopy, reason))
            << PlainText(reason);
        EXPECT_EQ(column("PRAGMA integrity_check"), Texts{"ok"});
        EXPECT_EQ(column("SELECT count(*) FROM item_info"), Texts{"4000"});
        EXPECT_TRUE(SearchIndexReady(g_db));
        expectExactSearches();
        CloseTestStore();
    }
}

}  // namespace
