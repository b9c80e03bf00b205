#include "common/channel/gsm7.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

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
