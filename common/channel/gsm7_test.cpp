#include "common/channel/gsm7.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp1252.h"

namespace {

// The GSM 03.38 default alphabet by code, and its extension table by second code, as Unicode.
const char* const kAlphabet[128] = {
    "@", "£", "$", "¥", "è", "é", "ù", "ì", "ò",     "Ç", "\n", "Ø", "ø", "\r", "Å", "å",  "Δ", "_", "Φ",
    "Γ", "Λ", "Ω", "Π", "Ψ", "Σ", "Θ", "Ξ", nullptr, "Æ", "æ",  "ß", "É", " ",  "!", "\"", "#", "¤", "%",
    "&", "'", "(", ")", "*", "+", ",", "-", ".",     "/", "0",  "1", "2", "3",  "4", "5",  "6", "7", "8",
    "9", ":", ";", "<", "=", ">", "?", "¡", "A",     "B", "C",  "D", "E", "F",  "G", "H",  "I", "J", "K",
    "L", "M", "N", "O", "P", "Q", "R", "S", "T",     "U", "V",  "W", "X", "Y",  "Z", "Ä",  "Ö", "Ñ", "Ü",
    "§", "¿", "a", "b", "c", "d", "e", "f", "g",     "h", "i",  "j", "k", "l",  "m", "n",  "o", "p", "q",
    "r", "s", "t", "u", "v", "w", "x", "y", "z",     "ä", "ö",  "ñ", "ü", "à",
};
const struct {
    int second;
    const char* character;
} kExtension[] = {{0x0A, "\f"}, {0x14, "^"}, {0x28, "{"}, {0x29, "}"}, {0x2F, "\\"},
                  {0x3C, "["},  {0x3D, "~"}, {0x3E, "]"}, {0x40, "|"}, {0x65, "€"}};

// The Windows-1252 byte of one Unicode character, or -1 when the code page lacks it.
int Cp1252Byte(const std::string& utf8) {
    const std::string byte = Utf8ToCp1252(utf8);
    return byte.size() == 1 && (byte != "?" || utf8 == "?") ? static_cast<unsigned char>(byte[0]) : -1;
}

// Every character both the GSM alphabet and Windows-1252 hold goes out as its GSM code (or escape
// pair) from its Windows-1252 byte and comes back as that byte; every other byte goes out as a
// blank, and every code whose character the code page lacks comes back as a blank.
TEST(Gsm7Test, EveryCharacterBothSetsHoldRoundTripsAtItsWindows1252Position) {
    std::vector<std::string> expected_codes(256, " ");
    int shared = 0;
    for (int code = 0; code < 128; ++code) {
        if (kAlphabet[code] == nullptr) {
            continue;
        }
        const int byte = Cp1252Byte(kAlphabet[code]);
        std::string back;
        Gsm7::Decode(std::string(1, static_cast<char>(code)), back);
        if (byte < 0) {
            EXPECT_EQ(back, " ") << "code " << code << " has no Windows-1252 character";
            continue;
        }
        EXPECT_EQ(back, std::string(1, static_cast<char>(byte))) << "code " << code;
        expected_codes[byte] = std::string(1, static_cast<char>(code));
        ++shared;
    }
    for (const auto& pair : kExtension) {
        const int byte = Cp1252Byte(pair.character);
        ASSERT_GE(byte, 0) << pair.character;
        const std::string codes{'\x1B', static_cast<char>(pair.second)};
        std::string back;
        Gsm7::Decode(codes, back);
        EXPECT_EQ(back, std::string(1, static_cast<char>(byte))) << pair.character;
        expected_codes[byte] = codes;
        ++shared;
    }
    EXPECT_EQ(shared, 117 + 10)
        << "all but the escape code and the ten Greek capitals, and the ten escaped ones";
    for (int byte = 0; byte < 256; ++byte) {
        std::string codes;
        ASSERT_EQ(Gsm7::Encode(std::string(1, static_cast<char>(byte)), codes, 2), 0u);
        EXPECT_EQ(codes, expected_codes[byte]) << "byte " << byte;
    }
}

TEST(Gsm7Test, CurrencySignsAndCedillaUseTheirWindows1252Positions) {
    const struct {
        const char* name;
        std::string text;
        std::string codes;
    } cases[] = {
        {"pound", "\xA3", "\x01"},
        {"yen", "\xA5", "\x03"},
        {"euro", "\x80", "\x1B\x65"},
        {"C cedilla", "\xC7", "\x09"},
        {"oe is no GSM character", "\x9C", " "},
        {"currency sign", "\xA4", "\x24"},
    };
    for (const auto& c : cases) {
        std::string codes;
        Gsm7::Encode(c.text, codes, 4);
        EXPECT_EQ(codes, c.codes) << c.name;
        if (c.codes != " ") {
            std::string back;
            Gsm7::Decode(c.codes, back);
            EXPECT_EQ(back, c.text) << c.name;
        }
    }
}

// Every byte that has a code of its own (or an escape pair) comes back as itself after encoding
// and decoding; line feed and form feed share code 0x0A, which decodes to a line feed on its own.
TEST(Gsm7Test, EveryEncodableByteComesBackAsItself) {
    int round_trips = 0;
    for (int byte = 0; byte < 256; ++byte) {
        const std::string text(1, static_cast<char>(byte));
        std::string codes;
        ASSERT_EQ(Gsm7::Encode(text, codes, 2), 0u) << byte;
        if (text != " " && codes == " ") {
            continue;  // no code: a blank
        }
        std::string back;
        Gsm7::Decode(codes, back);
        if (byte == 0x0C) {
            EXPECT_EQ(back, "\x0C");  // escape pair 1B 0A
        } else {
            EXPECT_EQ(back, text) << "byte " << byte;
        }
        ++round_trips;
    }
    EXPECT_GT(round_trips, 90);
}

TEST(Gsm7Test, EncodeStopsBeforeAPairThatWouldNotFitAndCountsTheRest) {
    std::string codes;
    EXPECT_EQ(Gsm7::Encode("ab[", codes, 3), 1u);
    EXPECT_EQ(codes, "ab");
    EXPECT_EQ(Gsm7::Encode("ab[", codes, 4), 0u);
    EXPECT_EQ(codes, "ab\x1B\x3C");
    EXPECT_EQ(Gsm7::Encode("abc", codes, 0), 3u);
    EXPECT_EQ(codes, "");
}

TEST(Gsm7Test, TheObserverSeesEachCodeDecodedOnItsOwn) {
    std::vector<std::pair<int, int>> seen;
    std::string text;
    Gsm7::Decode(std::string("A\x1B\x3C\x00", 4), text, [&seen](unsigned char code, unsigned char character) {
        seen.emplace_back(code, character);
    });
    EXPECT_EQ(text, "A[@");
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{0x41, 0x41}, {0x00, 0x40}}));
}

}  // namespace
