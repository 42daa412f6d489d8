#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "likematch.h"
#include "sqlitelike.h"

namespace {

// SQLite's own LIKE on a plain connection, as the reference.
class BuiltinLike {
public:
    BuiltinLike() {
        sqlite3_open(":memory:", &db_);
        sqlite3_prepare_v2(db_, "SELECT ?2 LIKE ?1", -1, &stmt_, nullptr);
    }
    ~BuiltinLike() {
        sqlite3_finalize(stmt_);
        sqlite3_close(db_);
    }
    bool operator()(const std::string& pattern, const std::string& text) {
        sqlite3_reset(stmt_);
        sqlite3_bind_text(stmt_, 1, pattern.data(), static_cast<int>(pattern.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt_, 2, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(stmt_), SQLITE_ROW);
        return sqlite3_column_int(stmt_, 0) != 0;
    }

private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
};

bool Fast(const std::string& pattern, const std::string& text) {
    return LikeMatch(reinterpret_cast<const unsigned char*>(pattern.c_str()),
                     reinterpret_cast<const unsigned char*>(text.c_str()));
}

TEST(FastLike, knownCases) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    };
    const Case cases[] = {
        {"%budget%", "Q3 BUDGET plan", true},
        {"%项目%", "年度项目计划", true},
        {"%项目%", "项 目", false},
        {"%_%", "", false},
        {"%a_c%", "xa项cx", true},  // "_" is one character, not one byte
        {"%a__c%", "xa项cx", false},
        {"%%", "", true},
        {"%é%", "CAFÉ", false},  // only ASCII letters fold
        {"%ß%", "STRASSE", false},
        {"%100\\%%", "100\\% sure", true},
        {"abc", "ABC", true},
        {"%plan.txt", "D:\\docs\\Plan.TXT", true},
    };
    BuiltinLike builtin;
    for (const Case& c : cases) {
        EXPECT_EQ(Fast(c.pattern, c.text), c.match) << c.pattern << " / " << c.text;
        EXPECT_EQ(builtin(c.pattern, c.text), c.match) << c.pattern << " / " << c.text;
    }
}

// Generated patterns and texts over an alphabet that holds the wildcards, letters of both cases,
// multi-byte characters and the kinds of invalid UTF-8 SQLite reads in its own way.
TEST(FastLike, equalsBuiltinLikeOnGeneratedCases) {
    const std::vector<std::string> textAlphabet = {
        "a", "A", "b", "B", "z", " ", "1", "é", "É", "项", "目", "\xEF\xBF\xBD", "\xEF\xBF\xBF", "\xED\xA0\x80",
        "\xC0\x80", "\xC3", "\xA9", "\xFF", "\xE9\xA1", "\xF0\x9F\x98\x80", "%", "_", "\\"};
    std::vector<std::string> patternAlphabet = textAlphabet;
    for (int i = 0; i < 4; ++i) {
        patternAlphabet.push_back("%");
        patternAlphabet.push_back("_");
    }
    std::uint64_t state = 42;
    auto next = [&] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<unsigned>(state >> 33);
    };
    auto make = [&](const std::vector<std::string>& alphabet, unsigned maxLen) {
        std::string s;
        for (unsigned n = next() % (maxLen + 1); n > 0; --n) s += alphabet[next() % alphabet.size()];
        return s;
    };
    BuiltinLike builtin;
    int matches = 0;
    for (int i = 0; i < 60000; ++i) {
        std::string pattern = make(patternAlphabet, 5);
        if (i % 2 == 0) pattern = "%" + pattern + "%";  // the search's own shape
        const std::string text = make(textAlphabet, 12);
        const bool expected = builtin(pattern, text);
        matches += expected;
        ASSERT_EQ(Fast(pattern, text), expected) << "pattern [" << pattern << "] text [" << text << "]";
        ASSERT_EQ(LikeMatchGeneral(reinterpret_cast<const unsigned char*>(pattern.c_str()),
                                   reinterpret_cast<const unsigned char*>(text.c_str())),
                  expected);
    }
    EXPECT_GT(matches, 5000);  // the generator reaches both answers often
}

TEST(FastLike, registeredFunctionKeepsNullAndTheLengthLimit) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    ASSERT_EQ(RegisterFastLike(db), SQLITE_OK);
    sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, 10);
    auto eval = [&](const char* sql) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        const int rc = sqlite3_step(st);
        std::string out = rc == SQLITE_ROW ? (sqlite3_column_type(st, 0) == SQLITE_NULL
                                                  ? "NULL"
                                                  : reinterpret_cast<const char*>(sqlite3_column_text(st, 0)))
                                           : std::string("error: ") + sqlite3_errmsg(db);
        sqlite3_finalize(st);
        return out;
    };
    EXPECT_EQ(eval("SELECT 'Budget' LIKE '%bud%'"), "1");
    EXPECT_EQ(eval("SELECT NULL LIKE '%a%'"), "NULL");
    EXPECT_EQ(eval("SELECT 'a' LIKE NULL"), "NULL");
    EXPECT_EQ(eval("SELECT 'a' LIKE '%aaaaaaaaaaa%'"), "error: LIKE or GLOB pattern too complex");
    EXPECT_EQ(eval("SELECT 'a%b' LIKE 'a!%b' ESCAPE '!'"), "1");
    // Blobs take the built-in's way, whichever way this SQLite was built.
    sqlite3* plain = nullptr;
    sqlite3_open(":memory:", &plain);
    sqlite3_stmt* st = nullptr;
    // "%" alone (no item-name words) likewise, with NULL, empty, number and blob values.
    const char* both = "SELECT (x'616263' LIKE '%b%') || ('abc' LIKE CAST('%b%' AS BLOB)) || (x'00' LIKE '%')"
                       " || ('' LIKE '%') || (5 LIKE '%') || coalesce(NULL LIKE '%', 'N') || (x'' LIKE '%')";
    sqlite3_prepare_v2(plain, both, -1, &st, nullptr);
    sqlite3_step(st);
    const std::string builtin = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    sqlite3_close(plain);
    EXPECT_EQ(eval(both), builtin);
    sqlite3_close(db);
}

}  // namespace
