/*
 * Answers SQL LIKE as SQLite's built-in function does, but faster for the common "%word%" pattern.
 * The SQL function checks length and NULL, then asks LikeMatch, which looks for a plain word
 * between percent signs. If word and text are both well-formed UTF-8, a byte search decides;
 * anything else goes to the character-by-character comparison. Both ways must give the same
 * answer, so the validity check has to refuse whatever the general reader would decode differently
 * from its bytes.
 */
#include "likematch.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

// SQLite's table for the payload bits of a UTF-8 lead byte 0xC0..0xFF.
const unsigned char kTrans1[] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f,
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x00, 0x01, 0x02, 0x03, 0x00, 0x01, 0x00, 0x00,
};

// Reads one character as SQLite does: a lead byte takes every continuation byte after it, and
// overlong forms, surrogates and U+FFFE/U+FFFF read as U+FFFD.
inline std::uint32_t ReadChar(const unsigned char*& z) {
    // A zero byte is returned as 0 with the pointer already past it, so callers must stop reading
    // once they get 0. For E4 B8 AD the table gives 4, then 0x138, then 0x4E2D.
    std::uint32_t c = *z++;
    if (c >= 0xC0) {
        c = kTrans1[c - 0xC0];
        while ((*z & 0xC0) == 0x80) c = (c << 6) + (0x3F & *z++);
        if (c < 0x80 || (c & 0xFFFFF800) == 0xD800 || (c & 0xFFFFFFFE) == 0xFFFE) c = 0xFFFD;
    }
    return c;
}

// Folding stops at ASCII: "É" and "é" stay different characters.
inline std::uint32_t Lower(std::uint32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// The third value means that a percent sign ran out of text. An outer percent sign then gives up
// too, since a later start would leave even less text.
enum { kMatch = 0, kNoMatch = 1, kNoWildcardMatch = 2 };

// SQLite's pattern comparison for LIKE without an escape character.
int Compare(const unsigned char* p, const unsigned char* s) {
    std::uint32_t c, c2;
    while ((c = ReadChar(p)) != 0) {
        if (c == '%') {
            // A run of wildcards is taken together: each underscore uses up one character of text,
            // so "%_%_a" skips two characters before it looks for "a".
            while ((c = ReadChar(p)) == '%' || c == '_') {
                if (c == '_' && ReadChar(s) == 0) return kNoWildcardMatch;
            }
            if (c == 0) return kMatch;
            if (c < 0x80) {
                // An ASCII byte cannot occur inside a multi-byte character, so strcspn can jump
                // over raw bytes to the next place where either case of the letter stands.
                const char stop[3] = {static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c),
                                      static_cast<char>(Lower(c)), 0};
                while (true) {
                    s += std::strcspn(reinterpret_cast<const char*>(s), stop);
                    if (s[0] == 0) break;
                    ++s;
                    const int m = Compare(p, s);
                    // A plain mismatch tries the next occurrence; the other two results are final.
                    // With "%a%b" on "aaac" the inner search finds no "b", and the second "a" is
                    // not tried.
                    if (m != kNoMatch) return m;
                }
            } else {
                while ((c2 = ReadChar(s)) != 0) {
                    if (c2 != c) continue;
                    const int m = Compare(p, s);
                    if (m != kNoMatch) return m;
                }
            }
            return kNoWildcardMatch;
        }
        c2 = ReadChar(s);
        if (c == c2) continue;
        if (Lower(c) == Lower(c2) && c < 0x80 && c2 < 0x80) continue;
        // An underscore takes one whole character, however many bytes it has, but not the end of
        // the text.
        if (c == '_' && c2 != 0) continue;
        return kNoMatch;
    }
    return *s == 0 ? kMatch : kNoMatch;
}

// Well-formed UTF-8 (shortest forms, no surrogates) without U+FFFE/U+FFFF: every character then
// reads the same in SQLite as in standard UTF-8, so byte-wise matching gives the same answer.
bool IsPlainUtf8(const unsigned char* s, size_t n) {
    size_t i = 0;
    while (i < n) {
        // Skip ASCII eight bytes at a time.
        while (i + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, s + i, 8);
            // The mask tests the top bit of all eight bytes at once. On a hit the index stays put,
            // and the code below walks up to the non-ASCII byte singly.
            if (w & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i >= n) break;
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        // C0 and C1 are left out because they could only start overlong forms, so they end in the
        // final refusal.
        if (c >= 0xC2 && c <= 0xDF) {
            if (i + 1 >= n || (s[i + 1] & 0xC0) != 0x80) return false;
            i += 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            if (i + 2 >= n || (s[i + 1] & 0xC0) != 0x80 || (s[i + 2] & 0xC0) != 0x80) return false;
            // ReadChar decodes E0 82 80 to 0x80, the same as C2 80. LIKE would call them equal
            // where a byte search would not.
            if (c == 0xE0 && s[i + 1] < 0xA0) return false;   // overlong
            if (c == 0xED && s[i + 1] >= 0xA0) return false;  // surrogate
            if (c == 0xEF && s[i + 1] == 0xBF && (s[i + 2] == 0xBE || s[i + 2] == 0xBF)) return false;
            i += 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            if (i + 3 >= n || (s[i + 1] & 0xC0) != 0x80 || (s[i + 2] & 0xC0) != 0x80 || (s[i + 3] & 0xC0) != 0x80)
                return false;
            if (c == 0xF0 && s[i + 1] < 0x90) return false;  // overlong
            if (c == 0xF4 && s[i + 1] >= 0x90) return false;  // above U+10FFFF
            i += 4;
        } else {
            return false;
        }
    }
    return true;
}

// Setting bit 0x20 turns upper case into lower case; bytes from 0x80 up stay above 'z' and are
// refused.
inline bool IsAsciiLetter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// Finds `word` in `text`, ASCII letters without case.
bool ContainsFolded(std::string_view text, std::string_view word) {
    if (word.empty()) return true;
    // This also keeps the subtraction for the last start position from wrapping below zero.
    if (word.size() > text.size()) return false;
    // Anchor on the first byte of the word that is no letter: memchr finds it fast.
    size_t anchor = 0;
    while (anchor < word.size() && IsAsciiLetter(static_cast<unsigned char>(word[anchor]))) ++anchor;
    auto equalAt = [&](size_t start) {
        for (size_t k = 0; k < word.size(); ++k) {
            const auto a = static_cast<unsigned char>(text[start + k]);
            const auto b = static_cast<unsigned char>(word[k]);
            // The letter test is needed: without it "@" (0x40) and "`" (0x60) would count as
            // equal, since they differ just in the case bit.
            if (a != b && !(IsAsciiLetter(b) && (a | 0x20) == (b | 0x20))) return false;
        }
        return true;
    };
    const size_t last = text.size() - word.size();
    if (anchor < word.size()) {
        const char key = word[anchor];
        size_t from = anchor;
        while (from <= last + anchor) {
            // The range ends where the anchor sits in the last possible start. For "ab-1" in
            // "xxab-1" the anchor is 2 and the last start 2, so bytes 2 to 4 are searched; the hit
            // at 4 gives start 2.
            const void* hit = std::memchr(text.data() + from, key, last + anchor + 1 - from);
            if (!hit) return false;
            const size_t at = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
            if (equalAt(at - anchor)) return true;
            from = at + 1;
        }
        return false;
    }
    // All letters: look for the first letter in either case.
    const unsigned char first = static_cast<unsigned char>(word[0]) | 0x20;
    for (size_t i = 0; i <= last; ++i)
        if ((static_cast<unsigned char>(text[i]) | 0x20) == first && equalAt(i)) return true;
    return false;
}

// "%word%" with no wildcard inside: the word, else empty with ok false.
bool SubstringPattern(const unsigned char* pattern, std::string_view& word) {
    const size_t n = std::strlen(reinterpret_cast<const char*>(pattern));
    // A lone "%" is too short to have both ends and is left to the general comparison; "%%" passes
    // with an empty word, which every text contains.
    if (n < 2 || pattern[0] != '%' || pattern[n - 1] != '%') return false;
    size_t begin = 1, end = n - 1;
    while (begin < end && pattern[begin] == '%') ++begin;
    while (end > begin && pattern[end - 1] == '%') --end;
    for (size_t i = begin; i < end; ++i)
        if (pattern[i] == '_' || pattern[i] == '%') return false;
    word = std::string_view(reinterpret_cast<const char*>(pattern) + begin, end - begin);
    return IsPlainUtf8(reinterpret_cast<const unsigned char*>(word.data()), word.size());
}

void LikeFunction(sqlite3_context* context, int, sqlite3_value** argv) {
    // Passing -1 reads the connection's limit without changing it.
    const int limit = sqlite3_limit(sqlite3_context_db_handle(context), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1);
    if (sqlite3_value_bytes(argv[0]) > limit) {
        sqlite3_result_error(context, "LIKE or GLOB pattern too complex", -1);
        return;
    }
    // SQLite calls like(Y, X) for "X LIKE Y", so the pattern is the first argument.
    const unsigned char* pattern = sqlite3_value_text(argv[0]);
    const unsigned char* text = sqlite3_value_text(argv[1]);
    if (!pattern || !text) return;  // NULL
    sqlite3_result_int(context, LikeMatch(pattern, text) ? 1 : 0);
}

}  // namespace

bool LikeMatchGeneral(const unsigned char* pattern, const unsigned char* text) {
    return Compare(pattern, text) == kMatch;
}

bool LikeMatch(const unsigned char* pattern, const unsigned char* text) {
    std::string_view word;
    if (SubstringPattern(pattern, word)) {
        const std::string_view s(reinterpret_cast<const char*>(text));
        // In well-formed text a well-formed word can only be found at the start of a character, so
        // a byte hit is a true character match.
        if (IsPlainUtf8(text, s.size())) return ContainsFolded(s, word);
    }
    return Compare(pattern, text) == kMatch;
}

// Replaces the two-argument form on this connection; LIKE with ESCAPE calls the three-argument
// form and is not affected. Returns SQLite's result code.
int RegisterFastLike(sqlite3* db) {
    return sqlite3_create_function(db, "like", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                   LikeFunction, nullptr, nullptr);
}
