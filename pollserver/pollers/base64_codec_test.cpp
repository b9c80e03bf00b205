/*
 * Checks the codec against known pairs in both directions, a round trip of every byte value, and
 * how the decoder treats foreign characters, pads and partial groups.
 */
#include "pollserver/pollers/base64_codec.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Vector {
    const char* plain;
    const char* encoded;
};

// The test vectors of RFC 4648, section 10.
constexpr Vector kRfc4648[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
};

TEST(Base64Test, EncodesAndDecodesTheStandardVectors) {
    const CBase64Decoder decoder;
    for (const Vector& v : kRfc4648) {
        SCOPED_TRACE(v.plain);
        EXPECT_EQ(CBase64Encoder::Encode(v.plain), v.encoded);
        EXPECT_EQ(decoder.Decode(v.encoded), v.plain);
    }
}

// 256 bytes make 85 full groups and one byte left over, so the encoding is 344 characters ending
// in "==".
TEST(Base64Test, EveryByteValueRoundTrips) {
    std::string all;
    for (int i = 0; i < 256; ++i) {
        all += static_cast<char>(i);
    }
    const std::string encoded = CBase64Encoder::Encode(all);
    // The encoder may use only alphabet and pad characters.
    EXPECT_EQ(encoded.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    EXPECT_EQ(CBase64Decoder().Decode(encoded), all);
}

TEST(Base64Test, DecodingPassesOverForeignCharactersAndCutsToWholeGroups) {
    const CBase64Decoder decoder;
    // In "Zg=AZm9v" the "A" after the pad is dropped: "Zg" gives "f", then "Zm9v" gives "foo"; in
    // "=m9vZm9v" the first group carries nothing.
    const struct {
        const char* name;
        const char* text;
        std::string plain;
    } cases[] = {
        {"a trailing partial group is cut", "Zm9vYmFyZg", "foobar"},
        {"a line break counts towards the cut but not the group", "Zm9v\r\nYmFy", "foo"},
        {"a group that begins with a pad gives nothing", "=m9vZm9v", "foo"},
        {"garbage gives nothing", "\x01\x02\x03\xff", ""},
        {"characters after a pad in its group add nothing", "Zg=AZm9v", std::string("f") + "foo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decoder.Decode(c.text), c.plain);
    }
}

}  // namespace
