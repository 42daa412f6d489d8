/*
 * Turns values and LIKE patterns into pairs of adjacent folded characters, so that an index can
 * narrow a search before LIKE decides. Values go through ForEachLikePair and come out as byte
 * tokens or integer keys. Patterns are read with the same ReadLikeChar and FoldLikeChar but are
 * cut at wildcards, so their pairs agree with those of the values they match. The functions share
 * no state.
 */
#include "likepairs.h"

namespace {

void AppendChar(std::string& out, std::uint32_t c) {
    // Testing at the end gives even a zero one byte. U+4E2D becomes AD 9C 01: the high bit says
    // that more groups follow.
    do {
        unsigned char b = c & 0x7F;
        c >>= 7;
        if (c) b |= 0x80;
        out += static_cast<char>(b);
    } while (c);
}

}  // namespace

void AppendLikeCharToken(std::string& out, std::uint32_t c) { AppendChar(out, c); }

void AppendLikePairToken(std::string& out, LikePair pair) {
    AppendChar(out, pair.first);
    AppendChar(out, pair.second);
}

std::string LikePairToken(LikePair pair) {
    std::string token;
    AppendLikePairToken(token, pair);
    return token;
}

std::int64_t LikePairKey(LikePair pair) {
    // Widened before the shift, since shifting a 32-bit value by 32 is undefined. "ab" gives
    // 0x0000006100000062.
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(pair.first) << 32) | pair.second);
}

std::vector<std::string> LikePairs(std::string_view value) {
    std::vector<std::string> tokens;
    ForEachLikePair(value, [&](LikePair pair, size_t, size_t) {
        tokens.push_back(LikePairToken(pair));
        return true;
    });
    return tokens;
}

std::vector<std::int64_t> LikePairKeys(std::string_view value) {
    std::vector<std::int64_t> keys;
    ForEachLikePair(value, [&](LikePair pair, size_t, size_t) {
        keys.push_back(LikePairKey(pair));
        return true;
    });
    return keys;
}

std::vector<LikePatternPair> LikePatternPairs(std::string_view pattern) {
    std::vector<LikePatternPair> pairs;
    const auto* begin = reinterpret_cast<const unsigned char*>(pattern.data());
    const unsigned char* const end = begin + pattern.size();
    const unsigned char* z = begin;
    // The current run's last character and where it begins; none at a run's start.
    std::uint32_t previous = 0;
    size_t previousStart = 0;
    bool inRun = false;
    while (z < end && *z) {
        const auto start = static_cast<size_t>(z - begin);
        const std::uint32_t c = ReadLikeChar(z, end);
        if (c == '%' || c == '_') {
            // "a%b" must give no pair, because a matching value may hold other characters between
            // the two.
            inRun = false;
            continue;
        }
        const std::uint32_t folded = FoldLikeChar(c);
        if (inRun) {
            const LikePair pair{previous, folded};
            bool seen = false;
            // A linear search keeps first-met order: "%Ab_abc%" gives "Ab" and "bc", the later
            // "ab" being equal once folded.
            for (const LikePatternPair& p : pairs) seen = seen || p.pair == pair;
            if (!seen)
                pairs.push_back({pair, std::string(pattern.substr(previousStart, static_cast<size_t>(z - begin) - previousStart))});
        }
        previous = folded;
        previousStart = start;
        inRun = true;
    }
    return pairs;
}

LikePatternRuns ReadLikePatternRuns(std::string_view pattern) {
    LikePatternRuns shape;
    const auto* z = reinterpret_cast<const unsigned char*>(pattern.data());
    const unsigned char* const end = z + pattern.size();
    bool inRun = false, underscore = false, percentFirst = false, percentLast = false, first = true;
    while (z < end && *z) {
        const std::uint32_t c = ReadLikeChar(z, end);
        const bool percent = c == '%';
        if (first) percentFirst = percent;
        first = false;
        percentLast = percent;
        if (percent || c == '_') {
            underscore = underscore || c == '_';
            inRun = false;
            continue;
        }
        // Opened only at a literal character, so neighbouring or outer wildcards leave no empty
        // runs.
        if (!inRun) shape.runs.emplace_back();
        shape.runs.back().push_back(FoldLikeChar(c));
        inRun = true;
    }
    // "%%ab%" qualifies; "ab%", "%a%b%", "%a_%" and a lone "%" do not.
    shape.containsOneRun = shape.runs.size() == 1 && !underscore && percentFirst && percentLast;
    return shape;
}
