#include "likematch.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string.h>  // memmem, where there is one
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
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
    std::uint32_t c = *z++;
    if (c >= 0xC0) {
        c = kTrans1[c - 0xC0];
        while ((*z & 0xC0) == 0x80) c = (c << 6) + (0x3F & *z++);
        if (c < 0x80 || (c & 0xFFFFF800) == 0xD800 || (c & 0xFFFFFFFE) == 0xFFFE) c = 0xFFFD;
    }
    return c;
}

inline std::uint32_t Lower(std::uint32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

enum { kMatch = 0, kNoMatch = 1, kNoWildcardMatch = 2 };

// SQLite's pattern comparison for LIKE without an escape character.
int Compare(const unsigned char* p, const unsigned char* s) {
    std::uint32_t c, c2;
    while ((c = ReadChar(p)) != 0) {
        if (c == '%') {
            while ((c = ReadChar(p)) == '%' || c == '_') {
                if (c == '_' && ReadChar(s) == 0) return kNoWildcardMatch;
            }
            if (c == 0) return kMatch;
            if (c < 0x80) {
                const char stop[3] = {static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c),
                                      static_cast<char>(Lower(c)), 0};
                while (true) {
                    s += std::strcspn(reinterpret_cast<const char*>(s), stop);
                    if (s[0] == 0) break;
                    ++s;
                    const int m = Compare(p, s);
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
        if (c == '_' && c2 != 0) continue;
        return kNoMatch;
    }
    return *s == 0 ? kMatch : kNoMatch;
}

// Well-formed UTF-8 (shortest forms, no surrogates) without U+FFFE/U+FFFF: every character then
// reads the same in SQLite as in standard UTF-8, so byte-wise matching gives the same answer.
[[maybe_unused]] bool IsPlainUtf8Scalar(const unsigned char* s, size_t n) {
    size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            // Skip ASCII eight bytes at a time.
            if (i + 8 <= n) {
                std::uint64_t w;
                std::memcpy(&w, s + i, 8);
                if (!(w & 0x8080808080808080ull)) {
                    i += 8;
                    continue;
                }
            }
            ++i;
            continue;
        }
        // The common case first: a three-byte character of the CJK ranges (E1..EC).
        if (c >= 0xE1 && c <= 0xEC && i + 2 < n && (s[i + 1] & 0xC0) == 0x80 && (s[i + 2] & 0xC0) == 0x80) {
            i += 3;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF) {
            if (i + 1 >= n || (s[i + 1] & 0xC0) != 0x80) return false;
            i += 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            if (i + 2 >= n || (s[i + 1] & 0xC0) != 0x80 || (s[i + 2] & 0xC0) != 0x80) return false;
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

#if defined(__SSE2__)
// The same test sixteen bytes at a time: every byte after a lead byte must be a continuation byte
// and no other may be, and the few lead/continuation pairs that make overlong forms, surrogates,
// code points above U+10FFFF and U+FFFE/U+FFFF are refused.
bool IsPlainUtf8(const unsigned char* s, size_t n) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i ones = _mm_cmpeq_epi8(zero, zero);
    auto set = [](int b) { return _mm_set1_epi8(static_cast<char>(b)); };
    auto is = [&](__m128i v, int b) { return _mm_cmpeq_epi8(v, set(b)); };
    auto nonzero = [&](__m128i v) { return _mm_xor_si128(_mm_cmpeq_epi8(v, zero), ones); };
    __m128i prev = zero;
    __m128i error = zero;
    auto check = [&](__m128i cur) {
        const __m128i p1 = _mm_or_si128(_mm_slli_si128(cur, 1), _mm_srli_si128(prev, 15));
        const __m128i p2 = _mm_or_si128(_mm_slli_si128(cur, 2), _mm_srli_si128(prev, 14));
        const __m128i p3 = _mm_or_si128(_mm_slli_si128(cur, 3), _mm_srli_si128(prev, 13));
        // 0x80..0xBF are the only signed bytes below -64.
        const __m128i isCont = _mm_cmplt_epi8(cur, set(0xC0));
        const __m128i mustCont = nonzero(_mm_or_si128(
            _mm_or_si128(_mm_subs_epu8(p1, set(0xBF)), _mm_subs_epu8(p2, set(0xDF))), _mm_subs_epu8(p3, set(0xEF))));
        __m128i bad = _mm_xor_si128(isCont, mustCont);
        bad = _mm_or_si128(bad, _mm_or_si128(_mm_or_si128(is(cur, 0xC0), is(cur, 0xC1)),
                                             nonzero(_mm_subs_epu8(cur, set(0xF4)))));
        const __m128i bit20 = _mm_cmpeq_epi8(_mm_and_si128(cur, set(0x20)), zero);
        const __m128i bits30 = _mm_cmpeq_epi8(_mm_and_si128(cur, set(0x30)), zero);
        bad = _mm_or_si128(bad, _mm_and_si128(is(p1, 0xE0), bit20));                  // overlong
        bad = _mm_or_si128(bad, _mm_andnot_si128(bit20, is(p1, 0xED)));               // surrogate
        bad = _mm_or_si128(bad, _mm_and_si128(is(p1, 0xF0), bits30));                 // overlong
        bad = _mm_or_si128(bad, _mm_andnot_si128(bits30, is(p1, 0xF4)));              // above U+10FFFF
        bad = _mm_or_si128(bad, _mm_and_si128(_mm_and_si128(is(p2, 0xEF), is(p1, 0xBF)),
                                              _mm_or_si128(is(cur, 0xBE), is(cur, 0xBF))));  // U+FFFE/F
        error = _mm_or_si128(error, bad);
        prev = cur;
    };
    size_t i = 0;
    for (; i + 16 <= n; i += 16) check(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
    alignas(16) unsigned char tail[16] = {};
    std::memcpy(tail, s + i, n - i);
    check(_mm_load_si128(reinterpret_cast<const __m128i*>(tail)));
    check(zero);  // a character cut off at the end
    return _mm_movemask_epi8(error) == 0;
}
#else
bool IsPlainUtf8(const unsigned char* s, size_t n) { return IsPlainUtf8Scalar(s, n); }
#endif

inline bool IsAsciiLetter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// Finds `word` in `text` as bytes, ASCII letters without case. A find is always a match for
// SQLite too; no find is a certain answer only for well-formed text.
// The first place of `word` in `text` from `from` on, or null. Sixteen places at a time where
// SSE2 is there: a place is looked at only when the word's first and last bytes both fit, which in
// Chinese text (lead bytes common, last continuation bytes varied) rules out nearly every place.
const char* FindBytes(std::string_view text, size_t from, std::string_view word) {
    const size_t n = text.size(), k = word.size();
    if (k == 0) return text.data() + from;
    if (from > n || k > n - from) return nullptr;
    const char* s = text.data();
    size_t i = from;
#if defined(__SSE2__)
    if (k >= 2) {
        const __m128i first = _mm_set1_epi8(word[0]);
        const __m128i last = _mm_set1_epi8(word[k - 1]);
        for (; i + k - 1 + 16 <= n; i += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + k - 1));
            auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
            while (mask) {
                const unsigned bit = static_cast<unsigned>(std::countr_zero(mask));
                if (std::memcmp(s + i + bit + 1, word.data() + 1, k - 2) == 0) return s + i + bit;
                mask &= mask - 1;
            }
        }
    }
#endif
    for (; i + k <= n; ++i)
        if (s[i] == word[0] && std::memcmp(s + i, word.data(), k) == 0) return s + i;
    return nullptr;
}

bool ContainsFolded(std::string_view text, std::string_view word) {
    if (word.empty()) return true;
    if (word.size() > text.size()) return false;
    size_t letters = 0;
    for (char ch : word) letters += IsAsciiLetter(static_cast<unsigned char>(ch)) ? 1 : 0;
    // A byte match is a match of characters too, as long as the word's last character does not
    // run on into stray continuation bytes of the text.
    const bool endsInAscii = static_cast<unsigned char>(word.back()) < 0x80;
    auto equalAt = [&](size_t start) {
        for (size_t k = 0; k < word.size(); ++k) {
            const auto a = static_cast<unsigned char>(text[start + k]);
            const auto b = static_cast<unsigned char>(word[k]);
            if (a != b && !(IsAsciiLetter(b) && (a | 0x20) == (b | 0x20))) return false;
        }
        const size_t after = start + word.size();
        return endsInAscii || after >= text.size() || (static_cast<unsigned char>(text[after]) & 0xC0) != 0x80;
    };
    const size_t last = text.size() - word.size();
    if (letters == 0) {
        for (size_t from = 0; from <= last;) {
            const char* hit = FindBytes(text, from, word);
            if (!hit) return false;
            const size_t at = static_cast<size_t>(hit - text.data());
            if (equalAt(at)) return true;
            from = at + 1;
        }
        return false;
    }
    if (letters < word.size()) {
        // Anchor on the last byte that is no letter: memchr finds it fast.
        size_t anchor = word.size() - 1;
        while (IsAsciiLetter(static_cast<unsigned char>(word[anchor]))) --anchor;
        const char key = word[anchor];
        for (size_t from = anchor; from <= last + anchor;) {
            const void* hit = std::memchr(text.data() + from, key, last + anchor + 1 - from);
            if (!hit) return false;
            const size_t at = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
            if (equalAt(at - anchor)) return true;
            from = at + 1;
        }
        return false;
    }
    // All letters: find the first letter in either case, as SQLite does.
    const char stop[3] = {static_cast<char>(word[0] & ~0x20), static_cast<char>(word[0] | 0x20), 0};
    for (size_t i = 0; i <= last;) {
        i += std::strcspn(text.data() + i, stop);
        if (i > last) return false;
        if (equalAt(i)) return true;
        ++i;
    }
    return false;
}

// "%word%" with no wildcard inside: the word, else empty with ok false.
bool SubstringPattern(const unsigned char* pattern, std::string_view& word) {
    const size_t n = std::strlen(reinterpret_cast<const char*>(pattern));
    if (n < 2 || pattern[0] != '%' || pattern[n - 1] != '%') return false;
    size_t begin = 1, end = n - 1;
    while (begin < end && pattern[begin] == '%') ++begin;
    while (end > begin && pattern[end - 1] == '%') --end;
    for (size_t i = begin; i < end; ++i)
        if (pattern[i] == '_' || pattern[i] == '%') return false;
    word = std::string_view(reinterpret_cast<const char*>(pattern) + begin, end - begin);
    // A word that begins with an ASCII character is found fast by SQLite's own way (strcspn).
    if (word.empty() || static_cast<unsigned char>(word[0]) < 0x80) return false;
    // SQLite reads broken sequences as U+FFFD: a word holding it must take the exact way.
    if (word.find("\xEF\xBF\xBD") != std::string_view::npos) return false;
    return IsPlainUtf8(reinterpret_cast<const unsigned char*>(word.data()), word.size());
}

}  // namespace

std::uint32_t ReadLikeChar(const unsigned char*& z) { return ReadChar(z); }

std::uint32_t ReadLikeChar(const unsigned char*& z, const unsigned char* end) {
    std::uint32_t c = *z++;
    if (c >= 0xC0) {
        c = kTrans1[c - 0xC0];
        while (z < end && (*z & 0xC0) == 0x80) c = (c << 6) + (0x3F & *z++);
        if (c < 0x80 || (c & 0xFFFFF800) == 0xD800 || (c & 0xFFFFFFFE) == 0xFFFE) c = 0xFFFD;
    }
    return c;
}

bool LikeMatchGeneral(const unsigned char* pattern, const unsigned char* text) {
    return Compare(pattern, text) == kMatch;
}

bool LikeMatch(const unsigned char* pattern, const unsigned char* text) {
    std::string_view word;
    if (SubstringPattern(pattern, word)) {
        // Both texts end at their first zero byte, as SQLite reads them.
        const std::string_view s(reinterpret_cast<const char*>(text));
        if (ContainsFolded(s, word)) return true;
        if (IsPlainUtf8(text, s.size())) return false;
    }
    return Compare(pattern, text) == kMatch;
}
