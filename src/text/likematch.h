// A faster LIKE with exactly SQLite's own semantics; sqlitelike.h registers it on the store's
// connection.
//
// SQLite's LIKE without ESCAPE: ASCII letters compare without case, "%" matches any run of
// characters, "_" exactly one character (not one byte), characters are read the way SQLite reads
// UTF-8 (also invalid UTF-8), and the texts end at their first zero byte. The common search
// pattern "%word%" whose word begins with a non-ASCII character (a Chinese word, say) becomes a
// byte-wise substring search, exact whenever the text is well-formed UTF-8.
#pragma once

#include <cstdint>

// Whether `text` matches `pattern` as `text LIKE pattern` does. Both are zero-terminated.
bool LikeMatch(const unsigned char* pattern, const unsigned char* text);
// The same through SQLite's own algorithm only (no shortcut); kept for the differential test.
bool LikeMatchGeneral(const unsigned char* pattern, const unsigned char* text);
// Reads one character of a zero-terminated text as LIKE reads it and moves past it.
std::uint32_t ReadLikeChar(const unsigned char*& z);
// The same within [z, end) (z < end): continuation bytes are taken up to `end` only, so a text
// read this way reads as its zero-terminated copy does.
std::uint32_t ReadLikeChar(const unsigned char*& z, const unsigned char* end);
