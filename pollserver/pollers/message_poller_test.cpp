#include "pollserver/pollers/message_poller.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A receiver with nothing but the shared decoding.
class DecodingPoller : public CMessagePoller {
public:
    bool Connect() override { return true; }
    void Disconnect() override {}
    bool Login() override { return true; }
    bool FetchMessage(std::string&, std::string&, std::string&, int) override { return false; }
    bool Logout() override { return true; }
    bool FetchDeliveryStatus(PollerDeliveryStatus&) override { return false; }
};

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
        {0x00, 0x00, 0x40}, {0x01, 0x01, 0x9C}, {0x02, 0x02, 0x24}, {0x03, 0x03, 0x9D}, {0x04, 0x08, 0x20},
        {0x09, 0x09, 0x80}, {0x0A, 0x0A, 0x0A}, {0x0B, 0x0C, 0x20}, {0x0D, 0x0D, 0x0D}, {0x0E, 0x10, 0x20},
        {0x11, 0x11, 0x5F}, {0x12, 0x13, 0x20}, {0x14, 0x14, 0x5E}, {0x15, 0x1F, 0x20}, {0x20, 0x23, -1},
        {0x24, 0x24, 0xA4}, {0x25, 0x3F, -1},   {0x40, 0x40, 0x7C}, {0x41, 0x5A, -1},   {0x5B, 0x5F, 0x20},
        {0x60, 0x60, 0x60}, {0x61, 0x7A, -1},   {0x7B, 0x7F, 0x20},
    };
    int covered = 0;
    for (const auto& range : ranges) {
        for (int code = range.first; code <= range.last; ++code) {
            const int expected = range.character < 0 ? code : range.character;
            EXPECT_EQ(GSM7ToTextTable[code], expected) << "code " << code;
            if (code != 0x1B) {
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
        {"currency", "\x1B\x65", "\xA4"},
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
