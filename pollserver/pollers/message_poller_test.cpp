/*
 * Tests the GSM 7-bit decoding that CMessagePoller provides, through a stub subclass whose
 * connection methods do no work. One test walks all 128 codes range by range, checking each entry
 * of GSM7ToTextTable and, for every code but 0x1B, the decoding of that single code. The other
 * test feeds escape pairs and edge inputs through DecodeGSM7 and compares the whole text.
 */
#include "pollserver/pollers/message_poller.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A receiver with nothing but the shared decoding.
class DecodingPoller : public CMessagePoller {
public:
    // These overrides return fixed values and open no connection, so only the shared decoding
    // runs.
    bool Connect() override { return true; }
    void Disconnect() override {}
    bool Login() override { return true; }
    bool FetchMessage(std::string&, std::string&, std::string&, int) override { return false; }
    bool Logout() override { return true; }
    bool FetchDeliveryStatus(PollerDeliveryStatus&) override { return false; }
};

// A fresh poller is made for each call, so no decoding state carries from one input to the next. A
// false return is recorded as a test failure, but the text decoded so far is still returned.
std::string Decode(const std::string& codes) {
    DecodingPoller poller;
    std::string text;
    EXPECT_TRUE(poller.DecodeGSM7(codes, text));
    return text;
}

}  // namespace

TEST(DecodeGSM7Test, EveryCodeOfTheDefaultAlphabetMapsAsTabled) {
    // The table in ranges: first code, last code, the character of the first (nullopt-like -1: the
    // code itself).
    const struct {
        int first;
        int last;
        int character;  // -1: the same byte as the code
    } ranges[] = {
        {0x00, 0x00, 0x40}, {0x01, 0x01, 0xA3}, {0x02, 0x02, 0x24}, {0x03, 0x03, 0xA5}, {0x04, 0x04, 0xE8},
        {0x05, 0x05, 0xE9}, {0x06, 0x06, 0xF9}, {0x07, 0x07, 0xEC}, {0x08, 0x08, 0xF2}, {0x09, 0x09, 0xC7},
        {0x0A, 0x0A, 0x0A}, {0x0B, 0x0B, 0xD8}, {0x0C, 0x0C, 0xF8}, {0x0D, 0x0D, 0x0D}, {0x0E, 0x0E, 0xC5},
        {0x0F, 0x0F, 0xE5}, {0x10, 0x10, 0x20}, {0x11, 0x11, 0x5F}, {0x12, 0x1B, 0x20}, {0x1C, 0x1C, 0xC6},
        {0x1D, 0x1D, 0xE6}, {0x1E, 0x1E, 0xDF}, {0x1F, 0x1F, 0xC9}, {0x20, 0x23, -1},   {0x24, 0x24, 0xA4},
        {0x25, 0x3F, -1},   {0x40, 0x40, 0xA1}, {0x41, 0x5A, -1},   {0x5B, 0x5B, 0xC4}, {0x5C, 0x5C, 0xD6},
        {0x5D, 0x5D, 0xD1}, {0x5E, 0x5E, 0xDC}, {0x5F, 0x5F, 0xA7}, {0x60, 0x60, 0xBF}, {0x61, 0x7A, -1},
        {0x7B, 0x7B, 0xE4}, {0x7C, 0x7C, 0xF6}, {0x7D, 0x7D, 0xF1}, {0x7E, 0x7E, 0xFC}, {0x7F, 0x7F, 0xE0},
    };
    // Counts every code visited. Ending at 128 shows that the range lengths add up to the full
    // 7-bit code space.
    int covered = 0;
    for (const auto& range : ranges) {
        for (int code = range.first; code <= range.last; ++code) {
            // For example, {0x41, 0x5A, -1} expects each code back unchanged, and {0x12, 0x1B,
            // 0x20} expects the same byte for all ten codes.
            const int expected = range.character < 0 ? code : range.character;
            EXPECT_EQ(GSM7ToTextTable[code], expected) << "code " << code;
            // 0x1B is the escape code. Decoded alone it is a trailing escape, which the second
            // test covers.
            if (code != 0x1B) {
                // std::string(1, char) carries code 0x00 as a real byte, which a C string literal
                // would end at.
                EXPECT_EQ(Decode(std::string(1, static_cast<char>(code))),
                          std::string(1, static_cast<char>(expected)))
                    << "code " << code;
            }
            ++covered;
        }
    }
    EXPECT_EQ(covered, 128);
}

TEST(DecodeGSM7Test, EscapePairsBecomeOneCharacterAndUnknownPairsABlankAndTheCode) {
    // In "\x1B\x1B\x3C" the first escape meets another escape, an unknown pair, and yields a
    // blank. The second escape then pairs with 0x3C.
    const struct {
        const char* name;
        std::string codes;
        std::string text;
    } cases[] = {
        {"form feed", "\x1B\x0A", "\x0C"},
        {"circumflex", "\x1B\x14", "^"},
        {"braces", "\x1B\x28\x1B\x29", "{}"},
        {"backslash", "\x1B\x2F", "\\"},
        {"brackets", "\x1B\x3C\x1B\x3E", "[]"},
        {"tilde", "\x1B\x3D", "~"},
        {"bar", "\x1B\x40", "|"},
        {"euro sign", "\x1B\x65", "\x80"},
        {"bracket then letter", "\x1B\x3C\x41", "[A"},
        {"unknown pair: blank, then the letter", "\x1B\x41", " A"},
        {"lone trailing escape", "\x1B", " "},
        {"escape after text", std::string("A\x1B", 2), "A "},
        {"double escape then known pair", "\x1B\x1B\x3C", " ["},
        {"high bit ignored", "\xC1", "A"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Decode(c.codes), c.text) << c.name;
    }
}
