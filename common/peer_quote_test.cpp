/*
 * Checks QuotePeer's truncation at the default limit and at small limits where the cut must back
 * off to a UTF-8 character start. Also checks that EscapeControlBytes rewrites only control bytes
 * and 0x7F. Each table row gives the input, the limit and the exact expected text, so any change
 * to the suffix wording shows up in every row.
 */
#include "common/peer_quote.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PeerQuoteTest, AnAnswerIsQuotedUpToTheLimitAndTheRestCounted) {
    const struct {
        const char* name;
        std::string bytes;
        std::string quoted;
    } cases[] = {
        {"empty", "", ""},
        {"short", "OK 12", "OK 12"},
        {"exactly the limit", std::string(kPeerQuoteBytes, 'a'), std::string(kPeerQuoteBytes, 'a')},
        {"one byte over", std::string(kPeerQuoteBytes + 1, 'b'),
         std::string(kPeerQuoteBytes, 'b') + " ... (1 more bytes left out)"},
        {"eight megabytes", std::string(8u << 20, 'c'),
         std::string(kPeerQuoteBytes, 'c') + " ... (" + std::to_string((8u << 20) - kPeerQuoteBytes) +
             " more bytes left out)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QuotePeer(c.bytes), c.quoted) << c.name;
    }
}

TEST(PeerQuoteTest, TheCutFallsOnACharacterBoundary) {
    const std::string euro = "\xE2\x82\xAC";
    const std::string emoji = "\xF0\x9F\x98\x80";
    const struct {
        const char* name;
        std::string bytes;
        std::size_t limit;
        std::string quoted;
    } cases[] = {
        {"ASCII at the limit", "abcdef", 3, "abc ... (3 more bytes left out)"},
        {"limit before a character", "ab" + euro + "c", 2, "ab ... (4 more bytes left out)"},
        {"limit after its first byte", "ab" + euro + "c", 3, "ab ... (4 more bytes left out)"},
        {"limit after its second byte", "ab" + euro + "c", 4, "ab ... (4 more bytes left out)"},
        {"limit after the character", "ab" + euro + "c", 5, "ab" + euro + " ... (1 more bytes left out)"},
        {"limit inside a four-byte character", "a" + emoji + "b", 3, "a ... (5 more bytes left out)"},
        {"limit inside a two-byte character", "\xC3\xA9\xC3\xA9", 3, "\xC3\xA9 ... (2 more bytes left out)"},
        {"limit inside the first character", euro + "x", 1, " ... (4 more bytes left out)"},
        {"single-byte text is cut where asked", "caf\xE9 \x80\x85x", 6,
         "caf\xE9 \x80 ... (2 more bytes left out)"},
        {"a whole answer of many characters",
         [&] {
             std::string text;
             while (text.size() < kPeerQuoteBytes + 10) {
                 text += euro;
             }
             return text;
         }(),
         kPeerQuoteBytes,
         [&] {
             std::string text;
             // Whole three-byte characters fit while the total stays within the limit: 341 of
             // them, 1023 bytes for a limit of 1024.
             while (text.size() + euro.size() <= kPeerQuoteBytes) {
                 text += euro;
             }
             // The input grows in 3-byte steps to at least limit + 10, i.e. 1035 bytes for limit
             // 1024, so 1035 - 1023 = 12 bytes are left out.
             return text + " ... (" + std::to_string(((kPeerQuoteBytes + 10 + 2) / 3) * 3 - text.size()) +
                    " more bytes left out)";
         }()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QuotePeer(c.bytes, c.limit), c.quoted) << c.name;
    }
}

// Control bytes, a zero byte among them, become "\xNN"; printable and high bytes stay as they are.
TEST(PeerQuoteTest, ControlBytesAreWrittenOutAndTheRestStays) {
    using namespace std::string_literals;
    EXPECT_EQ(EscapeControlBytes("+4711"), "+4711");
    // The s suffix keeps the embedded NUL; a plain literal would make the string end before it.
    EXPECT_EQ(EscapeControlBytes("47\0" "11\r\n"s), "47\\x0011\\x0D\\x0A");
    EXPECT_EQ(EscapeControlBytes("a\x7F" "b\tc"), "a\\x7Fb\\x09c");
    // High bytes such as 0xFC and 0x80 are expected unchanged.
    EXPECT_EQ(EscapeControlBytes("M\xFCller \x80"), "M\xFCller \x80");
    EXPECT_EQ(EscapeControlBytes(""), "");
}

}  // namespace
