/*
 * Tests the conversion between Windows-1252 and database UTF-8 in three ways. Every byte value
 * must survive a round trip, bytes without a code page character must take a fixed UTF-8 form, and
 * text written by other programs must read back as closely as the code page allows.
 */
#include "common/db/db_text.h"

#include <gtest/gtest.h>

namespace {

TEST(DbText, EveryByteComesBackFromItsDatabaseForm) {
    for (int value = 0; value < 256; ++value) {
        // Each byte sits between 'a' and 'z', so a conversion that drops, doubles or swallows a
        // neighbouring byte fails as well.
        const std::string text = "a" + std::string(1, static_cast<char>(value)) + "z";
        EXPECT_EQ(DatabaseUtf8ToCp1252(Cp1252ToDatabaseUtf8(text)), text) << "byte " << value;
    }
}

// These are the exact bytes sent to the database. They must stay the same for rows already stored
// to read back alike.
TEST(DbText, DatabaseFormOfTheBytesWithoutAWindows1252Character) {
    const struct {
        const char* name;
        std::string bytes;
        std::string utf8;
    } cases[] = {
        {"undefined 0x81 is its C1 control", "\x81", "\xc2\x81"},
        {"undefined 0x9D is its C1 control", "\x9d", "\xc2\x9d"},
        {"zero byte is the symbol for null", std::string(1, '\0'), "\xe2\x90\x80"},
        {"euro sign", "\x80", "\xe2\x82\xac"},
        {"plain ASCII unchanged", "O'Brien; --", "O'Brien; --"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Cp1252ToDatabaseUtf8(c.bytes), c.utf8) << c.name;
    }
}

// U+0080 must give '?': byte 0x80 is the euro sign, and only the five undefined bytes map to their
// C1 controls. "\xc0\xaf" is kept byte for byte, because 0xC0 is never a lead byte and 0xAF is a
// continuation byte.
TEST(DbText, TextOtherProgramsStoredReadsAsNearAsTheCodePageAllows) {
    const struct {
        const char* name;
        std::string utf8;
        std::string bytes;
    } cases[] = {
        {"character outside the code page",
         "a\xe4\xb8\xad"
         "b",
         "a?b"},
        {"C1 control the code page gives a character to", "\xc2\x80", "?"},
        {"character beyond the basic plane", "\xf0\x9f\x98\x80", "?"},
        {"raw Windows-1252 bytes of a SQL_ASCII database", "caf\xe9 \x80", "caf\xe9 \x80"},
        {"truncated sequence keeps its bytes", "\xe2\x82", "\xe2\x82"},
        {"overlong form is not a character", "\xc0\xaf", "\xc0\xaf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DatabaseUtf8ToCp1252(c.utf8), c.bytes) << c.name;
    }
}

}  // namespace
