/*
 * Checks the conversions through tables of named cases; each row streams its name into EXPECT_EQ
 * so a failing row identifies itself. The cases cover the 0x80-0x9F table on every path in both
 * directions and lossless round trips of all 256 bytes. They also cover '?' replacement, malformed
 * UTF-8 and UTF-16, UTF-16LE byte order, the list of unconvertible characters, whole-text UTF-8
 * detection and cut positions.
 */
#include "platform/cp1252.h"

#include <gtest/gtest.h>

#include <string>

TEST(Cp1252Test, HighControlRangeMapsToTheCodePageCharacters) {
    const struct {
        const char* name;
        unsigned char byte;
        char32_t code_point;
        const char* utf8;
    } cases[] = {
        {"euro", 0x80, 0x20AC, "\xE2\x82\xAC"},
        {"single low quote", 0x82, 0x201A, "\xE2\x80\x9A"},
        {"f with hook", 0x83, 0x0192, "\xC6\x92"},
        {"ellipsis", 0x85, 0x2026, "\xE2\x80\xA6"},
        {"S caron", 0x8A, 0x0160, "\xC5\xA0"},
        {"OE ligature", 0x8C, 0x0152, "\xC5\x92"},
        {"Z caron", 0x8E, 0x017D, "\xC5\xBD"},
        {"left single quote", 0x91, 0x2018, "\xE2\x80\x98"},
        {"right double quote", 0x94, 0x201D, "\xE2\x80\x9D"},
        {"en dash", 0x96, 0x2013, "\xE2\x80\x93"},
        {"em dash", 0x97, 0x2014, "\xE2\x80\x94"},
        {"trade mark", 0x99, 0x2122, "\xE2\x84\xA2"},
        {"Y diaeresis", 0x9F, 0x0178, "\xC5\xB8"},
        {"undefined 0x81 keeps its control", 0x81, 0x0081, "\xC2\x81"},
        {"undefined 0x8D keeps its control", 0x8D, 0x008D, "\xC2\x8D"},
        {"undefined 0x8F keeps its control", 0x8F, 0x008F, "\xC2\x8F"},
        {"undefined 0x90 keeps its control", 0x90, 0x0090, "\xC2\x90"},
        {"undefined 0x9D keeps its control", 0x9D, 0x009D, "\xC2\x9D"},
        {"ASCII", 'A', U'A', "A"},
        {"no-break space", 0xA0, 0x00A0, "\xC2\xA0"},
        {"e acute", 0xE9, 0x00E9, "\xC3\xA9"},
        {"y diaeresis", 0xFF, 0x00FF, "\xC3\xBF"},
    };
    for (const auto& c : cases) {
        const std::string byte(1, static_cast<char>(c.byte));
        // Each row is checked six ways, the code point mapping and both string forms in each
        // direction, so the table lookup and the string paths cannot drift apart.
        EXPECT_EQ(Cp1252ToCodePoint(c.byte), c.code_point) << c.name;
        unsigned char back = 0;
        EXPECT_TRUE(CodePointToCp1252(c.code_point, back)) << c.name;
        EXPECT_EQ(back, c.byte) << c.name;
        EXPECT_EQ(Cp1252ToUtf8(byte), c.utf8) << c.name;
        EXPECT_EQ(Utf8ToCp1252(c.utf8), byte) << c.name;
        // A single char16_t holds each code point because all of them are below 0x10000.
        EXPECT_EQ(Cp1252ToUtf16(byte), std::u16string(1, static_cast<char16_t>(c.code_point))) << c.name;
        EXPECT_EQ(Utf16ToCp1252(std::u16string(1, static_cast<char16_t>(c.code_point))), byte) << c.name;
    }
}

TEST(Cp1252Test, EveryByteSurvivesBothRoundTrips) {
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all += static_cast<char>(b);
    }
    // This holds only because the five undefined bytes map to C1 controls that CodePointToCp1252
    // finds again; byte 0x80, for example, goes to E2 82 AC and back.
    EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
    EXPECT_EQ(Utf16LeBytesToCp1252(Cp1252ToUtf16LeBytes(all)), all);
}

TEST(Cp1252Test, CharactersOutsideTheCodePageBecomeQuestionMarks) {
    const struct {
        const char* name;
        std::u16string utf16;
        std::string utf8;
        std::string expected;
    } cases[] = {
        {"Cyrillic", u"a\u0416b",
         "a\xD0\x96"
         "b",
         "a?b"},
        {"C1 control without a byte", u"\u0080", "\xC2\x80", "?"},
        {"C1 control 0x9F is not Y diaeresis", u"\u009F", "\xC2\x9F", "?"},
        {"CJK", u"\u4E2D", "\xE4\xB8\xAD", "?"},
        {"emoji, one question mark per character", u"x\U0001F600y", "x\xF0\x9F\x98\x80y", "x?y"},
    };
    // U+0080 has no byte because table index 0 holds U+20AC, and U+009F has none because 0x9F maps
    // to U+0178. The emoji is one surrogate pair in UTF-16 and one four-byte sequence in UTF-8, so
    // each form gives a single '?'.
    for (const auto& c : cases) {
        EXPECT_EQ(Utf16ToCp1252(c.utf16), c.expected) << c.name;
        EXPECT_EQ(Utf8ToCp1252(c.utf8), c.expected) << c.name;
    }
}

TEST(Cp1252Test, MalformedUnicodeBecomesQuestionMarks) {
    const struct {
        const char* name;
        std::string utf8;
        std::string expected;
    } cases[] = {
        {"stray continuation byte", "a\x80z", "a?z"},
        {"truncated sequence at the end", "a\xE2\x82", "a?"},
        {"truncated sequence before ASCII", "\xE2\x82z", "?z"},
        {"overlong slash", "\xC0\xAF", "?"},
        {"encoded surrogate", "\xED\xA0\x80", "?"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", "?"},
        {"invalid lead byte", "\xFF", "?"},
    };
    // One '?' per malformed stretch, not per byte: the truncated "\xE2\x82" is two bytes yet one
    // '?', while "\xFF" is refused as a lead and consumed alone.
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8ToCp1252(c.utf8), c.expected) << c.name;
    }
    // A high surrogate followed by 'b' is no pair, so it alone becomes '?'; a low unit with
    // nothing before it is lone as well.
    EXPECT_EQ(Utf16ToCp1252(std::u16string{u'a', char16_t(0xD800), u'b'}), "a?b");
    EXPECT_EQ(Utf16ToCp1252(std::u16string{char16_t(0xDC00)}), "?");
}

TEST(Cp1252Test, Utf16LittleEndianBytes) {
    // 'A' is unit 0x0041, written 41 00, and byte 0x80 is U+20AC, written AC 20, low byte first.
    EXPECT_EQ(Cp1252ToUtf16LeBytes("A\x80"), std::string("A\0\xAC\x20", 4));
    EXPECT_EQ(Utf16LeBytesToCp1252(std::string("A\0\xAC\x20", 4)), "A\x80");
    EXPECT_EQ(Utf16LeBytesToCp1252(std::string("A\0B", 3)), "A");  // odd trailing byte dropped
    EXPECT_EQ(Utf16LeBytesToCp1252(std::string("\x16\x04", 2)), "?");
}

TEST(Cp1252Test, NamesEachCharacterTheCodePageLacksOnce) {
    const struct {
        const char* name;
        std::string utf8;
        std::string expected;
    } cases[] = {
        {"plain and Western text", "Caf\xC3\xA9 \xE2\x82\xAC 5", ""},
        {"Cyrillic name", "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD", "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD"},
        {"repeated letters",
         "\xD0\xB0"
         "b"
         "\xD0\xB0",
         "\xD0\xB0"},
        {"malformed byte", "a\xFF", "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        // The Western text converts wholly and gives "". The four Cyrillic letters are distinct,
        // so all come back in order, and the repeated letter comes back once. "\xFF" shows as
        // U+FFFD, EF BF BD in UTF-8.
        EXPECT_EQ(CharactersOutsideCp1252(c.utf8), c.expected) << c.name;
    }
}

// Single-byte text is full of byte pairs that form a UTF-8 character by chance: an upper-case
// accented letter or ß (0xC0-0xDF) followed by … “ ” ’ € ° (0x80-0xBF). Only a text that is UTF-8 as a
// whole is converted.
TEST(Cp1252Test, TextOfUnknownFormIsConvertedFromUtf8OnlyWhenAllOfItIsUtf8) {
    // "\xC4\xB0" decodes to U+0130, which is well formed but outside the code page, so a lone
    // two-byte single-byte text cannot be told from UTF-8 and becomes "?". Longer texts escape as
    // soon as any sequence is malformed, as the overlong "\xC0\xB0" is.
    const struct {
        const char* name;
        std::string text;
        bool utf8;
        std::string expected;
    } cases[] = {
        {"empty", "", true, ""},
        {"ASCII", "plain 123", true, "plain 123"},
        {"UTF-8 accents and euro", "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC", true, "Gr\xFC\xDF \x80"},
        {"UTF-8 Cyrillic", "\xD0\x9F\xD1\x80\xD0\xB8", true, "???"},
        {"Windows-1252 sz before ellipsis", "Viele Gr\xFC\xDF\x85", false, "Viele Gr\xFC\xDF\x85"},
        {"Windows-1252 capital U umlaut before closing quote", "\x84\xDC\x94 ok", false, "\x84\xDC\x94 ok"},
        {"Windows-1252 pair alone looks like UTF-8", "\xC4\xB0", true, "?"},
        {"Windows-1252 degree after capital A grave", "\xC0\xB0 x\xE9", false, "\xC0\xB0 x\xE9"},
        {"truncated UTF-8 at the end", "ok \xE2\x82", false, "ok \xE2\x82"},
        {"overlong form", "\xC0\x80", false, "\xC0\x80"},
        {"surrogate", "\xED\xA0\x80", false, "\xED\xA0\x80"},
        {"zero byte", std::string("a\0b", 3), true, std::string("a\0b", 3)},
    };
    // The detection and the conversion are checked together because the conversion's choice
    // follows the detection; the NUL byte is ASCII and passes through inside a three-byte
    // std::string.
    for (const auto& c : cases) {
        EXPECT_EQ(IsWellFormedUtf8(c.text), c.utf8) << c.name;
        EXPECT_EQ(Utf8OrCp1252ToCp1252(c.text), c.expected) << c.name;
    }
}

TEST(Cp1252Test, ACutNeverSplitsAUtf8Character) {
    const std::string euro = "\xE2\x82\xAC";       // three bytes
    const std::string emoji = "\xF0\x9F\x98\x80";  // four bytes
    const struct {
        const char* name;
        std::string text;
        std::size_t pos;
        std::size_t cut;
    } cases[] = {
        {"ASCII", "abcdef", 3, 3},
        {"before a character", "ab" + euro, 2, 2},
        {"after its first byte", "ab" + euro, 3, 2},
        {"after its second byte", "ab" + euro, 4, 2},
        {"after the character", "ab" + euro + "c", 5, 5},
        {"inside a four-byte character", "a" + emoji + "b", 4, 1},
        {"two-byte character", "\xC3\xA9\xC3\xA9", 3, 2},
        {"at the start", euro, 0, 0},
        {"past the end", "ab", 9, 2},
        {"single-byte text", "caf\xE9 \x80\x85x", 5, 5},
        {"truncated sequence is bytes of its own", "a\xE2\x82", 2, 2},
        {"stray continuation bytes", "a\x80\x80\x80\x80z", 3, 3},
    };
    // Traced: in "a" + emoji, pos 4 finds the lead three bytes back at 1, which runs to 5, so the
    // cut is 1. In "a\x80\x80\x80\x80z", pos 3 sees only continuations and keeps 3. In
    // "a\xE2\x82", pos 2 finds a truncated sequence and keeps 2.
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8CutPosition(c.text, c.pos), c.cut) << c.name;
    }
}
