/*
 * Checks QuotePeerText on a table of exact outputs, and on a buffer holding every byte value,
 * where the result must stay bounded and contain no byte that should have been escaped.
 */
#include "common/peer_text_quote.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PeerTextQuoteTest, ControlBytesAndTheSignsOf0x80To0x9FAreEscapedAndALongTextIsCut) {
    const struct {
        const char* name;
        std::string bytes;
        std::size_t limit;
        std::string shown;
    } cases[] = {
        {"empty", "", 16, ""},
        {"an address", "ann@corp.example", 64, "ann@corp.example"},
        {"letters of the character set stay", "J\xF6rg <j@example.org>", 64, "J\xF6rg <j@example.org>"},
        {"line breaks and escape", "a\r\nb\x1B[2Jc", 64, "a\\x0D\\x0Ab\\x1B[2Jc"},
        {"delete and nul", std::string("x\x7F\0y", 4), 64, "x\\x7F\\x00y"},
        {"0x80 to 0x9F", "\x80\x83\x86\x89\x8C\x9F\xA0", 64, "\\x80\\x83\\x86\\x89\\x8C\\x9F\xA0"},
        {"cut at the limit", std::string(3000, 'a'), 256,
         std::string(256, 'a') + " ... (2744 more bytes left out)"},
        {"escaped bytes count once", std::string(10, '\x01'), 4,
         "\\x01\\x01\\x01\\x01 ... (6 more bytes left out)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QuotePeerText(c.bytes, c.limit), c.shown) << c.name;
    }
}

TEST(PeerTextQuoteTest, AnyBytesGiveOneBoundedLineOfPrintableCharacters) {
    std::string every_byte;
    // Because 7 and 256 share no factor, i * 7 % 256 visits all 256 values; 4096 bytes run through
    // them 16 times.
    for (int i = 0; i < 4096; ++i) {
        every_byte.push_back(static_cast<char>(i * 7 % 256));
    }
    const std::string shown = QuotePeerText(every_byte, kSenderQuoteBytes);
    // At most 4 characters per quoted byte, plus the suffix " ... (3840 more bytes left out)" of
    // 31 characters.
    EXPECT_LE(shown.size(), 4 * kSenderQuoteBytes + 40);
    for (const char c : shown) {
        const auto byte = static_cast<unsigned char>(c);
        EXPECT_FALSE(byte < 0x20 || byte == 0x7F || (byte >= 0x80 && byte <= 0x9F)) << static_cast<int>(byte);
    }
}

}  // namespace
