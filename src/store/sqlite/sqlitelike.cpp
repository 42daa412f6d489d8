#include "sqlitelike.h"

#include <cmath>

#include "likematch.h"

namespace {

// Builds with LIKE_DOESNT_MATCH_BLOBS (Debian's among them) never let LIKE match a blob.
const bool kBlobsNeverMatch = sqlite3_compileoption_used("LIKE_DOESNT_MATCH_BLOBS") != 0;

void LikeFunction(sqlite3_context* context, int, sqlite3_value** argv) {
    if (kBlobsNeverMatch &&
        (sqlite3_value_type(argv[0]) == SQLITE_BLOB || sqlite3_value_type(argv[1]) == SQLITE_BLOB)) {
        sqlite3_result_int(context, 0);
        return;
    }
    const int limit = sqlite3_limit(sqlite3_context_db_handle(context), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1);
    if (sqlite3_value_bytes(argv[0]) > limit) {
        sqlite3_result_error(context, "LIKE or GLOB pattern too complex", -1);
        return;
    }
    const unsigned char* pattern = sqlite3_value_text(argv[0]);
    if (!pattern) return;  // NULL
    // "%" (a search without item-name words) holds for every value but NULL: the text need not be read.
    if (pattern[0] == '%' && pattern[1] == 0) {
        if (sqlite3_value_type(argv[1]) != SQLITE_NULL) sqlite3_result_int(context, 1);
        return;
    }
    const unsigned char* text = sqlite3_value_text(argv[1]);
    if (!text) return;  // NULL
    sqlite3_result_int(context, LikeMatch(pattern, text) ? 1 : 0);
}

}  // namespace

int RegisterFastLike(sqlite3* db) {
    return sqlite3_create_function(db, "like", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                   LikeFunction, nullptr, nullptr);
}

std::string SqliteRealText(double value) {
    // A small whole number (a path's kind above all) is written as SQLite writes it, "2.0",
    // without asking SQLite.
    if (value == static_cast<double>(static_cast<long long>(value)) && value > -1e15 && value < 1e15 &&
        !std::signbit(value))
        return std::to_string(static_cast<long long>(value)) + ".0";
    // A connection of its own per thread: SQLite's conversion, not an imitation of it.
    struct Converter {
        sqlite3* db = nullptr;
        sqlite3_stmt* st = nullptr;
        Converter() {
            if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK)
                sqlite3_prepare_v2(db, "SELECT CAST(?1 AS TEXT)", -1, &st, nullptr);
        }
        ~Converter() {
            sqlite3_finalize(st);
            sqlite3_close(db);
        }
    };
    thread_local Converter converter;
    if (!converter.st) return std::to_string(value);
    sqlite3_reset(converter.st);
    sqlite3_bind_double(converter.st, 1, value);
    std::string text;
    if (sqlite3_step(converter.st) == SQLITE_ROW) {
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(converter.st, 0));
        text.assign(bytes ? bytes : "", static_cast<size_t>(sqlite3_column_bytes(converter.st, 0)));
    }
    sqlite3_reset(converter.st);
    return text;
}

bool SqliteLikeMatchesBlobs() { return sqlite3_compileoption_used("LIKE_DOESNT_MATCH_BLOBS") == 0; }
