#include <gtest/gtest.h>

#include "codepage.h"

namespace {

TEST(ConvertCodePage, roundTripsChineseThroughGbk) {
    const std::string utf8 = "注释 备注【D:\\资料\\a.txt】abc";
    const std::string gbk = ConvertCodePage(utf8, CP_UTF8_PAGE, CP_GBK);
    EXPECT_NE(gbk, utf8);
    EXPECT_EQ(gbk.substr(0, 2), "\xD7\xA2");  // 注
    EXPECT_EQ(ConvertCodePage(gbk, CP_GBK, CP_UTF8_PAGE), utf8);
    EXPECT_EQ(ConvertCodePage("", CP_GBK, CP_UTF8_PAGE), "");
}

TEST(ConvertCodePage, replacesWhatCannotBeConverted) {
    // An undecodable GBK lead byte becomes U+FFFD and decoding goes on at the next byte.
    EXPECT_EQ(ConvertCodePage("a\xFF" "b", CP_GBK, CP_UTF8_PAGE), "a\xEF\xBF\xBD" "b");
    // A truncated double-byte character at the end.
    EXPECT_EQ(ConvertCodePage("a\xD7", CP_GBK, CP_UTF8_PAGE), "a\xEF\xBF\xBD");
    // Invalid UTF-8 is repaired the same way.
    EXPECT_EQ(ConvertCodePage("x\xC3(", CP_UTF8_PAGE, CP_UTF8_PAGE), "x\xEF\xBF\xBD(");
    // Characters GBK cannot hold become "?": an emoji and a Hangul syllable beyond GBK.
    EXPECT_EQ(ConvertCodePage("a😀b", CP_UTF8_PAGE, CP_GBK), "a?b");
    EXPECT_EQ(ConvertCodePage("中😀", CP_UTF8_PAGE, CP_GBK), "\xD6\xD0?");
}

}  // namespace
