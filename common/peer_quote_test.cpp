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

}  // namespace
