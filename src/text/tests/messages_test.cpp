#include "messages.h"

#include <gtest/gtest.h>

TEST(Messages, PlainTextFillsArgumentsAndKeepsTheRest) {
    const std::string path = "/tmp/\xB2\xE2\xCA\xD4";  // GBK bytes: kept as they are
    const std::string inner = Message("无法打开：%1", {path});
    const std::string outer = "前言 " + Message("%2（%1）", {inner, "错误"}) + " 后记";
    EXPECT_EQ(PlainText(outer), "前言 错误（无法打开：" + path + "） 后记");
    EXPECT_TRUE(HoldsMessage(outer));
    EXPECT_FALSE(HoldsMessage("plain"));
    EXPECT_EQ(PlainText("plain"), "plain");
}

TEST(Messages, ArgumentsAreNotReadAgain) {
    struct Case {
        const char* key;
        std::initializer_list<std::string> arguments;
        std::string plain;
    };
    const Case cases[] = {
        {"%1 和 %2", {"%2", "b"}, "%2 和 b"},             // an argument's own %2 stays
        {"%1%", {"50"}, "50%"},                            // a lone % stays
        {"%3 缺", {"a"}, "%3 缺"},                         // no third argument
        {"%10|%1", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "十"}, "十|1"},
        {"%12", {"x"}, "x2"},                              // only one argument: %1 then "2"
    };
    for (const Case& c : cases) EXPECT_EQ(PlainText(Message(c.key, c.arguments)), c.plain) << c.key;
}

TEST(Messages, MarkerBytesInPlainArgumentsCannotForgeAMessage) {
    // A file name holding the marker bytes is shown with U+FFFD instead, never read as a message.
    const std::string forged = std::string("a\x1E") + "x\x1F" + "y";
    const std::string text = Message("路径：%1", {forged});
    EXPECT_EQ(PlainText(text), "路径：a\xEF\xBF\xBDx\xEF\xBF\xBDy");
    // A broken encoding outside any message is plain text.
    EXPECT_EQ(PlainText(std::string("\x1E") + "half"), std::string("\x1E") + "half");
}
