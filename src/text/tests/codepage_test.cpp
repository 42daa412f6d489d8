/*
 * Pins down ConvertCodePage by comparing exact bytes between UTF-8 and GBK. The cases cover a
 * clean round trip, input that cannot be decoded or encoded, and page numbers that the function
 * leaves unconverted.
 */
#include <gtest/gtest.h>

#include "codepage.h"

namespace {

TEST(ConvertCodePage, roundTripsChineseThroughGbk) {
    const std::string utf8 = "注释 备注【D:\\资料\\a.txt】abc";
    const std::string gbk = ConvertCodePage(utf8, CP_UTF8_PAGE, CP_GBK);
    EXPECT_NE(gbk, utf8);
    EXPECT_EQ(gbk.substr(0, 2), "\xD7\xA2");  // 注
    // The text mixes Chinese, full-width brackets, a backslash and ASCII, so coming back equal
    // shows that one-byte and two-byte characters stay in step.
    EXPECT_EQ(ConvertCodePage(gbk, CP_GBK, CP_UTF8_PAGE), utf8);
    EXPECT_EQ(ConvertCodePage("", CP_GBK, CP_UTF8_PAGE), "");
}

struct ConversionCase {
    const char* what;
    std::string text;
    int from;
    int to;
    std::string expected;
};

// Each undecodable byte becomes U+FFFD and decoding goes on at the next byte; each character GBK
// cannot hold becomes one "?", never a look-alike.
TEST(ConvertCodePage, replacesWhatCannotBeConverted) {
    const std::string fffd = "\xEF\xBF\xBD";
    // Literals such as "a\xFF" "b" are split because a hex escape takes in as many hex digits as
    // follow, and "b" is one. UTF-8 to UTF-8 is not a plain copy here: bad bytes are replaced as
    // well.
    const ConversionCase cases[] = {
        {"a byte that is no GBK lead byte", "a\xFF" "b", CP_GBK, CP_UTF8_PAGE, "a" + fffd + "b"},
        {"two of them", "\xFF\xFF", CP_GBK, CP_UTF8_PAGE, fffd + fffd},
        {"a lead byte cut off at the end", "a\xD7", CP_GBK, CP_UTF8_PAGE, "a" + fffd},
        {"a lead byte before an ASCII byte that is no trail byte", "\xD7" "0\xD7\xA2", CP_GBK, CP_UTF8_PAGE,
         fffd + "0注"},
        {"a bad byte between characters", "\xD6\xD0\xFF\xCE\xC4", CP_GBK, CP_UTF8_PAGE, "中" + fffd + "文"},
        {"a UTF-8 lead byte before an ASCII byte", "x\xC3(", CP_UTF8_PAGE, CP_UTF8_PAGE, "x" + fffd + "("},
        {"a UTF-8 character cut off at the end", "a\xE4\xB8", CP_UTF8_PAGE, CP_UTF8_PAGE, "a" + fffd + fffd},
        {"an overlong UTF-8 form", "\xC0\xAF" "b", CP_UTF8_PAGE, CP_UTF8_PAGE, fffd + fffd + "b"},
        {"a lone UTF-8 continuation byte", "\x80" "中", CP_UTF8_PAGE, CP_UTF8_PAGE, fffd + "中"},
        {"bad UTF-8 on its way to GBK", "x\xC3(", CP_UTF8_PAGE, CP_GBK, "x?("},
        {"a character beyond the BMP", "a😀b", CP_UTF8_PAGE, CP_GBK, "a?b"},
        {"after a GBK character", "中😀", CP_UTF8_PAGE, CP_GBK, "\xD6\xD0?"},
        {"a Hangul syllable", "가中", CP_UTF8_PAGE, CP_GBK, "?\xD6\xD0"},
        {"a Latin letter GBK does not hold", "\xC3\x80" "A", CP_UTF8_PAGE, CP_GBK, "?A"},
        {"a Latin letter GBK holds", "\xC3\xA9", CP_UTF8_PAGE, CP_GBK, "\xA8\xA6"},
        {"a question mark stays one", "?😀?", CP_UTF8_PAGE, CP_GBK, "???"},
    };
    for (const auto& c : cases) EXPECT_EQ(ConvertCodePage(c.text, c.from, c.to), c.expected) << c.what;
}

TEST(ConvertCodePage, unknownCodePagesLeaveTheTextAlone) {
    // The 0xFF is the witness: a conversion from either known page would have replaced it, so its
    // survival shows that the text was returned untouched. One unknown page is enough, whether
    // source or target.
    EXPECT_EQ(ConvertCodePage("a\xFF", 1252, CP_UTF8_PAGE), "a\xFF");
    EXPECT_EQ(ConvertCodePage("a\xFF", CP_GBK, 437), "a\xFF");
}

}  // namespace
