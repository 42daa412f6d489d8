/*
 * Checks how text is cut into pairs of adjacent characters, both for stored values and for LIKE
 * patterns. A pair has two forms, a text token and an integer key, and the value tests hold both
 * against one table of code points. The pattern tests take pairs from the literal runs only. The
 * last test joins the two sides: whatever LikeMatch accepts must hold the pattern's pairs, so a
 * lookup by pairs can rule values out without losing a match.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "likepairs.h"

namespace {

using Pairs = std::vector<LikePair>;

// Code points of 项, 目, 预 and 算, then U+FFFD, the reading of malformed sequences.
constexpr std::uint32_t kXiang = 0x9879, kMu = 0x76EE, kYu = 0x9884, kSuan = 0x7B97, kFffd = 0xFFFD;

// Lets the tables be written in code points. The token format itself is checked against literal
// bytes in tokensAndKeysAreFixed, since this helper would follow any change to it.
std::vector<std::string> Tokens(const Pairs& pairs) {
    std::vector<std::string> tokens;
    for (const LikePair& p : pairs) tokens.push_back(LikePairToken(p));
    return tokens;
}

struct ValueCase {
    const char* what;
    // A std::string rather than a C string, because some cases need bytes after a zero byte.
    std::string value;
    Pairs pairs;
};

// Every pair of adjacent characters, in order and with repeats, each character read as LIKE reads it.
TEST(LikePairs, pairsAdjacentCharactersAsLikeReadsThem) {
    // Malformed input follows the decoder's arithmetic. E9 A1 gives 9 from the lead byte, shifted
    // left by six and joined with 0x21, so 0x261. Six BF bytes shift in 36 one bits, of which 32
    // remain: 0xFFFFFFFF. A result below 0x80 from a lead byte, as for C0 80, becomes U+FFFD.
    const ValueCase cases[] = {
        {"ASCII letters folded", "AbC", {{'a', 'b'}, {'b', 'c'}}},
        {"repeats kept", "abab", {{'a', 'b'}, {'b', 'a'}, {'a', 'b'}}},
        {"Chinese", "项目预算", {{kXiang, kMu}, {kMu, kYu}, {kYu, kSuan}}},
        {"Chinese beside ASCII", "A项", {{'a', kXiang}}},
        {"only ASCII letters folded", "ÉA", {{0xC9, 'a'}}},
        {"a lone lead byte", "a\xC3" "b", {{'a', kFffd}, {kFffd, 'b'}}},
        {"a cut-off character reads its bits", "x\xE9\xA1", {{'x', 0x261}}},
        {"a stray continuation byte", "\x80" "a", {{0x80, 'a'}}},
        {"a surrogate", "\xED\xA0\x80" "b", {{kFffd, 'b'}}},
        {"an overlong form", "\xC0\x80" "b", {{kFffd, 'b'}}},
        {"U+FFFD itself", "\xEF\xBF\xBD" "b", {{kFffd, 'b'}}},
        {"a long run of continuation bytes", "\xF0\xBF\xBF\xBF\xBF\xBF\xBF" "a", {{0xFFFFFFFF, 'a'}}},
        {"the text ends at a zero byte", std::string("ab\0cd", 5), {{'a', 'b'}}},
        {"a zero byte first", std::string("\0ab", 3), {}},
        {"a character cut off by a zero byte", std::string("a\xE9\0\xA1", 4), {{'a', kFffd}}},
        {"one character", "x", {}},
        {"one Chinese character", "项", {}},
        {"empty", "", {}},
        {"% and _ are characters of a value", "1%_", {{'1', '%'}, {'%', '_'}}},
    };
    for (const ValueCase& c : cases) {
        EXPECT_EQ(LikePairs(c.value), Tokens(c.pairs)) << c.what;
        std::vector<std::int64_t> keys;
        for (const LikePair& p : c.pairs) keys.push_back(LikePairKey(p));
        EXPECT_EQ(LikePairKeys(c.value), keys) << c.what;
        // The spans name the bytes of each pair's two characters.
        std::vector<std::string> spans;
        ForEachLikePair(c.value, [&](LikePair, size_t begin, size_t end) {
            spans.push_back(c.value.substr(begin, end - begin));
            return true;
        });
        // Must stop the test on a mismatch, as the loop below indexes the expected pairs by span.
        ASSERT_EQ(spans.size(), c.pairs.size()) << c.what;
        // Reading a span alone must give back just its pair, which fails if an offset cuts a
        // character or takes in a neighbour.
        for (size_t i = 0; i < spans.size(); ++i) EXPECT_EQ(LikePairs(spans[i]), Tokens({c.pairs[i]})) << c.what;
    }
}

// "abcd" has three pairs; refusing the second ends the walk there and makes the result false. True
// means that the walk reached the end.
TEST(LikePairs, stopsWhenTold) {
    int seen = 0;
    EXPECT_FALSE(ForEachLikePair("abcd", [&](LikePair, size_t, size_t) { return ++seen < 2; }));
    EXPECT_EQ(seen, 2);
    EXPECT_TRUE(ForEachLikePair("abcd", [](LikePair, size_t, size_t) { return true; }));
}

// Stores hold tokens and keys: these values never change.
TEST(LikePairs, tokensAndKeysAreFixed) {
    EXPECT_EQ(LikePairToken({'a', 'b'}), "ab");
    // Each character is written seven bits at a time, lowest first, with the high bit set on all
    // but its last byte: 0x9879 gives F9 B0 02. Zero still takes one byte, so a token can hold
    // zero bytes and needs its length.
    EXPECT_EQ(LikePairToken({kXiang, kMu}), "\xF9\xB0\x02\xEE\xED\x01");
    EXPECT_EQ(LikePairToken({0xFFFFFFFF, kFffd}), "\xFF\xFF\xFF\xFF\x0F\xFD\xFF\x03");
    EXPECT_EQ(LikePairToken({0, 0}), std::string("\0\0", 2));
    // The first character fills the upper 32 bits and the second the lower 32. A first character
    // of 0x80000000 or more therefore makes the key negative.
    EXPECT_EQ(LikePairKey({'a', 'b'}), 0x0000006100000062);
    EXPECT_EQ(LikePairKey({kXiang, kMu}), 0x00009879000076EE);
    EXPECT_EQ(LikePairKey({kFffd, 0xFFFFFFFF}), 0x0000FFFDFFFFFFFF);
    EXPECT_EQ(LikePairKey({0xFFFFFFFF, 'a'}), -0x0000000100000000 + 'a');
    EXPECT_EQ(LikePairKey({0x80000000, 0}), INT64_MIN);
}

struct PatternCase {
    const char* pattern;
    std::vector<std::pair<LikePair, std::string>> pairs;  // pair, the pattern's bytes of it
};

// The literal runs' pairs, each once, in the order met; "%" and "_" end a run.
TEST(LikePatternPairs, pairsTheLiteralRuns) {
    // Repeats are judged after folding and the first spelling is kept: "%Ab%aB%" gives one pair
    // with the text "Ab". A run of one character gives none.
    const PatternCase cases[] = {
        {"%ab%", {{{'a', 'b'}, "ab"}}},
        {"ab", {{{'a', 'b'}, "ab"}}},
        {"%a%", {}},
        {"%a_b%", {}},
        {"%a%b%", {}},
        {"%%__%", {}},
        {"", {}},
        {"%AbC_de%fg%", {{{'a', 'b'}, "Ab"}, {{'b', 'c'}, "bC"}, {{'d', 'e'}, "de"}, {{'f', 'g'}, "fg"}}},
        {"%abab%", {{{'a', 'b'}, "ab"}, {{'b', 'a'}, "ba"}}},
        {"%Ab%aB%", {{{'a', 'b'}, "Ab"}}},
        {"%项目预%", {{{kXiang, kMu}, "项目"}, {{kMu, kYu}, "目预"}}},
        {"%项_目预%", {{{kMu, kYu}, "目预"}}},
        {"%a\xC3%", {{{'a', kFffd}, "a\xC3"}}},
        {"%\xE9\xA1" "b%", {{{0x261, 'b'}, "\xE9\xA1" "b"}}},
        {"%\"x%", {{{'"', 'x'}, "\"x"}}},
    };
    for (const PatternCase& c : cases) {
        std::vector<std::pair<LikePair, std::string>> got;
        for (const LikePatternPair& p : LikePatternPairs(c.pattern)) got.emplace_back(p.pair, p.text);
        EXPECT_EQ(got, c.pairs) << c.pattern;
    }
    // The pattern ends at its first zero byte.
    const auto cut = LikePatternPairs(std::string("%ab\0cd%", 7));
    // Reading on past the zero byte would add the pair of "cd" and make the size 2.
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].pair, (LikePair{'a', 'b'}));
}

// A value a pattern matches holds every pair of the pattern.
TEST(LikePatternPairs, aMatchingValueHoldsThem) {
    const std::pair<const char*, const char*> matches[] = {
        {"%BUDget%", "the budget of 项目"}, {"%项目%预算%", "新项目的预算"}, {"%a_c%", "xabcx"},
        {"%\xE9\xA1%", "x\xE9\xA1"},       {"%1\\%%", "1\\%"},              {"%é%", "é"},
    };
    for (const auto& [pattern, value] : matches) {
        // Confirms the match first, since a pattern that does not match would prove nothing about
        // the pairs. Patterns with one-character runs, such as "%é%", have no pairs and end with
        // this check.
        ASSERT_TRUE(LikeMatch(reinterpret_cast<const unsigned char*>(pattern),
                              reinterpret_cast<const unsigned char*>(value)))
            << pattern;
        const std::vector<std::string> held = LikePairs(value);
        for (const LikePatternPair& p : LikePatternPairs(pattern))
            EXPECT_NE(std::find(held.begin(), held.end(), LikePairToken(p.pair)), held.end()) << pattern << " " << p.text;
    }
}

}  // namespace
