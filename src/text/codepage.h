// Conversion between the code pages the program's files use: 936 (GBK) and 65001 (UTF-8).
#pragma once

#include <string>

constexpr int CP_GBK = 936;
constexpr int CP_UTF8_PAGE = 65001;

// Never fails: a byte that cannot be decoded becomes U+FFFD (decoding goes on at the next
// byte), a character the target cannot hold becomes "?" in GBK and U+FFFD in UTF-8.
// Unknown code pages give the text unchanged.
std::string ConvertCodePage(const std::string& text, int from, int to);
