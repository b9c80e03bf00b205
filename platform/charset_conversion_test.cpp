#include "platform/charset_conversion.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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
        std::string utf8 = "left over";
        EXPECT_TRUE(SingleByteCharsetToUtf8(c.bytes, c.name, utf8)) << c.name;
        EXPECT_EQ(utf8, c.utf8) << c.name;
    }
    std::string utf8 = "left over";
    EXPECT_FALSE(SingleByteCharsetToUtf8("x", "NO-SUCH-SET", utf8));
    EXPECT_EQ(utf8, "");
}

}  // namespace
