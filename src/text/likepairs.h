// The character pairs of the text index: the rule both store engines narrow content searches by.
//
// A value is read the way LIKE reads it (likematch.h: characters as SQLite decodes UTF-8, also
// broken UTF-8; the text ends at its first zero byte), ASCII letters are folded to lower case, and
// every two adjacent characters make a pair. A value that LIKE matches with "%ab%" holds the pair
// of "ab"; a pattern's candidates are the values holding every pair of its literal runs.
//
// A pair has two stable forms, and neither may ever change (stores hold them):
// - its token (LikePairToken), what the SQLite index stores: each character as seven-bit groups,
//   low group first, the high bit set on every byte but a character's last (no zero byte; an
//   ASCII character is its own byte);
// - its key (LikePairKey), a 64-bit integer for an integer-array column: the first character's
//   value in the high 32 bits, the second's in the low 32 bits, read as a signed two's-complement
//   number (a first character of U+80000000 or above gives a negative key). The values are those
//   LIKE reads, U+FFFD for a broken sequence, any 32-bit value for an overlong run of continuation
//   bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "likematch.h"

struct LikePair {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    friend bool operator==(const LikePair&, const LikePair&) = default;
};

// A character as the pairs hold it: ASCII letters in lower case.
inline std::uint32_t FoldLikeChar(std::uint32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// Calls `f(pair, begin, end)` for every pair of adjacent characters of `value`, in order: `begin`
// and `end` are the byte span of the pair's two characters in `value`. Stops early, returning
// false, when `f` returns false. Nothing is allocated.
template <class F>
bool ForEachLikePair(std::string_view value, F&& f) {
    const auto* begin = reinterpret_cast<const unsigned char*>(value.data());
    const unsigned char* const end = begin + value.size();
    const unsigned char* z = begin;
    std::uint32_t previous = 0;
    size_t previousStart = 0;
    bool havePrevious = false;
    while (z < end && *z) {
        const auto start = static_cast<size_t>(z - begin);
        const std::uint32_t c = FoldLikeChar(ReadLikeChar(z, end));
        if (havePrevious && !f(LikePair{previous, c}, previousStart, static_cast<size_t>(z - begin))) return false;
        previous = c;
        previousStart = start;
        havePrevious = true;
    }
    return true;
}

// Appends a character's form in a token (seven-bit groups as above) to `out`.
void AppendLikeCharToken(std::string& out, std::uint32_t c);
// Appends the pair's token to `out`.
void AppendLikePairToken(std::string& out, LikePair pair);
std::string LikePairToken(LikePair pair);
std::int64_t LikePairKey(LikePair pair);

// The tokens of every pair of `value`, in order, repeats kept: what the SQLite index holds of it.
std::vector<std::string> LikePairs(std::string_view value);
// The keys of the same pairs, in the same order.
std::vector<std::int64_t> LikePairKeys(std::string_view value);

// A pair of a LIKE pattern, with the pattern's bytes of its two characters (letters as typed).
struct LikePatternPair {
    LikePair pair;
    std::string text;
};
// The distinct pairs of the literal runs of a LIKE pattern without ESCAPE, in the order they are
// first met: "%" and "_" end a run, a run of one character gives none. The pattern ends at its
// first zero byte. A value that the pattern matches holds every one of them.
std::vector<LikePatternPair> LikePatternPairs(std::string_view pattern);

// The literal runs of a LIKE pattern without ESCAPE as LIKE reads it (up to its first zero byte),
// each as its characters with ASCII letters folded, in order: "%" and "_" end a run.
struct LikePatternRuns {
    std::vector<std::vector<std::uint32_t>> runs;
    // The pattern is "%" signs around one run and nothing else: a value matches it exactly when
    // it holds the run's characters one after another.
    bool containsOneRun = false;
};
LikePatternRuns ReadLikePatternRuns(std::string_view pattern);
