/*
 * Checks Format against printf's output: zero-padded fields, mixed types, empty text, the largest
 * 32-bit unsigned value, a 100000-byte argument and bytes above 127. Also checks that PathJoin
 * adds one separator even after a trailing one.
 */
#include "platform/format.h"

#include <gtest/gtest.h>

TEST(FormatTest, FormatsAsPrintfDoes) {
    // "%.2d" pads 4 to "04", but 2026 keeps all four digits, since a precision is only a minimum.
    EXPECT_EQ(Format("%s/%.2d%.2d%.2d%.2d%.2d.log", "/var/log", 4, 7, 2026, 9, 5),
              "/var/log/040720260905.log");
    EXPECT_EQ(Format("%d,%d,%c,%d,%c", 1, 2, 'x', 3, 'y'), "1,2,x,3,y");
    EXPECT_EQ(Format("%s", ""), "");
    EXPECT_EQ(Format("[%u] ", 4294967295u), "[4294967295] ");
}

TEST(FormatTest, ProducesTextsOfAnyLength) {
    const std::string long_text(100000, 'a');
    const std::string result = Format("<%s>", long_text.c_str());
    // The long argument is passed whole, with nothing cut off.
    ASSERT_EQ(result.size(), long_text.size() + 2);
    EXPECT_EQ(result, "<" + long_text + ">");
}

TEST(FormatTest, KeepsBytesAboveAscii) {
    EXPECT_EQ(Format("%s", "\x80\xff"), "\x80\xff");
}

TEST(PathJoinTest, JoinsWithOneSeparatorAddedAsWritten) {
    EXPECT_EQ(PathJoin("/logs", "a.log"), "/logs/a.log");
    // The folder's trailing "/" is kept and another one is added.
    EXPECT_EQ(PathJoin("/logs/", "a.log"), "/logs//a.log");
}
