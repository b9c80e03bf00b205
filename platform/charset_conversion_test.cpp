/*
 * Tests the three charset entry points against tables of cases, each failure tagged with the
 * case's name or declared set. SingleByteCharsetName is checked as a filter that lets through only
 * the normalised ISO-8859 and Windows-125x names. SingleByteCharsetToUtf8 is checked on whole
 * buffers, including bytes the set leaves undefined and a set iconv cannot open.
 * DeclaredTextDecoder is checked once on a whole text through DeclaredTextToCp1252, and again
 * piece by piece, where a character split across two Convert calls must come out the same as
 * unsplit.
 */
#include "platform/charset_conversion.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// "ISO-8859-015" fails because NumberAfter takes at most two digits, "windows-1259" because the
// last digit must be at most 8, and the "//TRANSLIT" and path forms because nothing may follow the
// number.
TEST(CharsetConversionTest, OnlyTheIso8859PartsAndWindowsCodePagesAreNamed) {
    const struct {
        const char* declared;
        const char* name;
    } cases[] = {
        {"ISO-8859-15", "ISO-8859-15"},
        {"iso-8859-2", "ISO-8859-2"},
        {"ISO8859-7", "ISO-8859-7"},
        {"ISO_8859-16", "ISO-8859-16"},
        {"windows-1250", "WINDOWS-1250"},
        {"CP1258", "WINDOWS-1258"},
        {"ISO-8859-12", ""},  // never published
        {"ISO-8859-17", ""},
        {"ISO-8859-", ""},
        {"ISO-8859-015", ""},
        {"windows-1259", ""},
        {"windows-125", ""},
        {"UTF-8", ""},
        {"KOI8-R", ""},
        {"ISO-8859-1//TRANSLIT", ""},
        {"../../tmp/x", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SingleByteCharsetName(c.declared), c.name) << c.declared;
    }
}

TEST(CharsetConversionTest, BytesBecomeUtf8AndUndefinedOnesTheReplacementCharacter) {
    const struct {
        const char* name;
        std::string bytes;
        std::string utf8;
    } cases[] = {
        {"ISO-8859-15", "caf\xE9 \xE0 5\xA4", "caf\xC3\xA9 \xC3\xA0 5\xE2\x82\xAC"},
        {"ISO-8859-2", "\xA3\xF3\xB3", "\xC5\x81\xC3\xB3\xC5\x82"},
        {"ISO-8859-3", "a\xA5z", "a\xEF\xBF\xBDz"},  // 0xA5 is left undefined
        {"WINDOWS-1251", "\xCF\xF0\xE8", "\xD0\x9F\xD1\x80\xD0\xB8"},
        {"ISO-8859-15", "", ""},
    };
    for (const auto& c : cases) {
        // Starting from a non-empty string shows that the function replaces the output rather than
        // appending to it.
        std::string utf8 = "left over";
        EXPECT_TRUE(SingleByteCharsetToUtf8(c.bytes, c.name, utf8)) << c.name;
        EXPECT_EQ(utf8, c.utf8) << c.name;
    }
    std::string utf8 = "left over";
    // iconv_open fails on an unknown set, so the result is false and the earlier contents are
    // cleared.
    EXPECT_FALSE(SingleByteCharsetToUtf8("x", "NO-SUCH-SET", utf8));
    EXPECT_EQ(utf8, "");
}

// The names choose Reset's path: "UTF-8" and "UTF8" take the Utf8 carry; ISO-8859-15 and KOI8-R go
// through iconv; the Windows-1252-like names pass as they stand; and "UTF-16//IGNORE" fails
// IsPlainCharsetName on its "/", so it also passes unchanged.
TEST(CharsetConversionTest, DeclaredTextBecomesWindows1252WithAQuestionMarkForWhatItLacks) {
    const struct {
        const char* name;
        const char* declared;
        std::string bytes;
        std::string text;
    } cases[] = {
        {"UTF-8", "utf-8",
         "Gr\xC3\xBC\xC3\x9F"
         "e 10 \xE2\x82\xAC",
         "Gr\xFC\xDF"
         "e 10 \x80"},
        {"UTF-8 without the dash, in capitals", "UTF8", "K\xC3\xB6ln", "K\xF6ln"},
        {"UTF-8, a character Windows-1252 lacks", "utf-8", "\xCE\xA9 \xE2\x86\x92 x", "? ? x"},
        {"UTF-8, malformed bytes", "utf-8", "a\xFF\xC3(b",
         "a?"
         "?(b"},
        {"ISO-8859-15 through the library", "ISO-8859-15", "5\xA4 \xBD", "5\x80 \x9C"},
        {"KOI8-R, only letters Windows-1252 lacks", "koi8-r", "\xF0\xD2\xC9 1", "??? 1"},
        {"ISO-8859-1 taken for Windows-1252", "iso-8859-1", "\x80 \xE9", "\x80 \xE9"},
        {"Windows-1252 as it stands", "windows-1252", "\x93q\x94", "\x93q\x94"},
        {"US-ASCII as it stands", "us-ascii", "caf\xE9", "caf\xE9"},
        {"the C locale's name", "ANSI_X3.4-1968", "caf\xE9", "caf\xE9"},
        {"no name", "", "caf\xE9", "caf\xE9"},
        {"a name the library does not know", "x-unknown-set", "\xC3\xBC", "\xC3\xBC"},
        {"a name that gives the library orders", "UTF-16//IGNORE", "\xC3\xBC", "\xC3\xBC"},
        {"UTF-8 cut short at the end", "utf-8", "ab\xE2\x82", "ab?"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DeclaredTextToCp1252(c.bytes, c.declared), c.text) << c.name;
    }
}

// Some of the C library's converters take in the bytes of a malformed sequence before they report it
// (CP949 and its other names, ISO-2022-CN-EXT): at the end of a piece nothing is left to step over.
TEST(CharsetConversionTest, AMalformedSequenceTheLibraryTookInWholeEndsThePieceWithAQuestionMark) {
    // Each case reaches LibraryToUtf8's malformed-byte branch with in_left already 0, so exactly
    // one '?' is added and no byte is skipped.
    const struct {
        const char* declared;
        std::string bytes;
        std::string text;
    } cases[] = {
        {"CP949", "a\xA2\xE8", "a?"},
        {"UHC", "\xA2\xE8", "?"},
        {"ISO-2022-CN-EXT", "a\x0E", "a?"},
        {"ISO-2022-CN-EXT", std::string("\0\x0E", 2), std::string("\0?", 2)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DeclaredTextToCp1252(c.bytes, c.declared), c.text) << c.declared;
        // Piece after piece, the next one still converts.
        DeclaredTextDecoder decoder(c.declared);
        std::string text = decoder.Convert(c.bytes);
        // A second piece after that branch must still convert, with no extra '?' and nothing
        // carried over.
        text += decoder.Convert("ok");
        text += decoder.Finish();
        EXPECT_EQ(text, c.text + "ok") << c.declared << " then more";
    }
}

// Shift_JIS and UTF-16LE are not single-byte names, so Reset opens iconv for them, and a split
// character waits in m_Carry after EINVAL; for UTF-8 the wait comes from IncompleteUtf8Tail.
TEST(CharsetConversionTest, DeclaredTextSplitAnywhereConvertsAsAWhole) {
    const struct {
        const char* declared;
        std::string bytes;
        std::string text;
    } cases[] = {
        {"utf-8", "\xE2\x82\xAC \xC3\xBC \xF0\x9F\x98\x80.", "\x80 \xFC ?."},
        {"Shift_JIS",
         "A\x82\xA0"
         "B",
         "A?B"},  // a two-byte character Windows-1252 lacks
        {"UTF-16LE", std::string("G\0\xFC\0\xAC\x20", 6), "G\xFC\x80"},
    };
    for (const auto& c : cases) {
        // The split runs from 0 to the full size inclusive, so either piece may be empty.
        for (std::size_t split = 0; split <= c.bytes.size(); ++split) {
            DeclaredTextDecoder decoder(c.declared);
            std::string text = decoder.Convert(std::string_view(c.bytes).substr(0, split));
            text += decoder.Convert(std::string_view(c.bytes).substr(split));
            text += decoder.Finish();
            EXPECT_EQ(text, c.text) << c.declared << " split at " << split;
        }
    }
}

}  // namespace
