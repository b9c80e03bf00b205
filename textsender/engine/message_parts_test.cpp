/*
 * Checks MessageParts through its public calls. Table cases compare each part given against the
 * expected prefix and content for part sizes, limits and a carry after the first part. Separate
 * tests cover a carry that adds a part, Unicode cutting, and when CutShort reports a truncated
 * send.
 */
#include "textsender/engine/message_parts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drains Next and calls Carry after each part: carry_first after the first part, 0 after the rest,
// which keeps no tail.
std::vector<std::string> AllParts(MessageParts& parts, int carry_first = 0) {
    std::vector<std::string> out;
    std::string part;
    while (parts.Next(part)) {
        out.push_back(part);
        parts.Carry(out.size() == 1 ? carry_first : 0);
    }
    return out;
}

// Letters cycle a to z, so a slice taken from the wrong offset shows as different bytes.
std::string Text(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text.push_back(static_cast<char>('a' + i % 26));
    }
    return text;
}

}  // namespace

TEST(MessagePartsTest, PartsCarryPrefixesSizesAndTheLimit) {
    const std::string long_text = Text(400);
    // 400 bytes in 160 with a 4-byte prefix give 156, 156 and 88 content bytes. A carry of 3
    // repeats bytes 153 to 155 after the second prefix, so that part takes 153 new bytes and the
    // third starts at 309.
    const struct {
        const char* name;
        std::string content;
        int part_size;
        int limit;
        // Bytes handed to Carry after the first part only.
        int carry_first;
        std::vector<std::string> expected;
    } cases[] = {
        {"400 in 160: three prefixed parts",
         long_text,
         160,
         5,
         0,
         {"1/3\n" + long_text.substr(0, 156), "2/3\n" + long_text.substr(156, 156),
          "3/3\n" + long_text.substr(312)}},
        {"limit 2 sends the first two only",
         long_text,
         160,
         2,
         0,
         {"1/3\n" + long_text.substr(0, 156), "2/3\n" + long_text.substr(156, 156)}},
        {"limit 0 acts as 1", long_text, 160, 0, 0, {"1/3\n" + long_text.substr(0, 156)}},
        {"exactly the part size: one part, no prefix", Text(160), 160, 5, 0, {Text(160)}},
        {"no content: no part", "", 160, 5, 0, {}},
        {"carry 3 opens the next part after its prefix",
         long_text,
         160,
         5,
         3,
         {"1/3\n" + long_text.substr(0, 156), "2/3\n" + long_text.substr(153, 3) + long_text.substr(156, 153),
          "3/3\n" + long_text.substr(309)}},
    };
    for (const auto& c : cases) {
        MessageParts parts(c.content, c.part_size, false, c.limit);
        EXPECT_EQ(AllParts(parts, c.carry_first), c.expected) << c.name;
    }
}

TEST(MessagePartsTest, CarryThatPushesContentOnRaisesTheCount) {
    const std::string text = Text(312);  // 2 parts of 160 with prefixes 4+156+4+156 exactly
    MessageParts parts(text, 160, false, 9);
    EXPECT_EQ(parts.PartCount(), 2);
    // The first part is "1/2\n" plus 156 bytes. The second holds 10 carried and 146 new bytes,
    // leaving 10 bytes for a third part whose prefix raises the count to 3.
    const std::vector<std::string> out = AllParts(parts, 10);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[2].substr(0, 4), "3/3\n");
}

TEST(MessagePartsTest, UnicodeSplitsOnCodeUnitsWithAWidePrefix) {
    std::string wide;
    // Each unit has a letter in its low byte and 0x04 in its high byte.
    for (int i = 0; i < 100; ++i) {  // 100 code units, 200 bytes
        wide.push_back(static_cast<char>('A' + i % 26));
        wide.push_back('\x04');
    }
    MessageParts parts(wide, 141, true, 9);  // odd size: cut to 140 bytes
    std::string part;
    std::size_t content = 0;
    int count = 0;
    // 200 bytes plus two 8-byte wide prefixes fit in 2 parts of 140, holding 132 and 68 content
    // bytes.
    while (parts.Next(part)) {
        ++count;
        EXPECT_EQ(part.size() % 2, 0u);
        EXPECT_LE(part.size(), 140u);
        const std::string prefix = std::to_string(count) + "/2\n";
        std::string wide_prefix;
        for (char c : prefix) {
            wide_prefix += std::string{c, '\0'};
        }
        EXPECT_EQ(part.substr(0, wide_prefix.size()), wide_prefix) << count;
        // Finding the high byte right after the prefix shows the content starts on a unit
        // boundary.
        EXPECT_EQ(part[wide_prefix.size() + 1], '\x04') << "high byte of the first content unit";
        content += part.size() - wide_prefix.size();
    }
    EXPECT_EQ(count, 2);
    EXPECT_EQ(content, wide.size());
}

TEST(MessagePartsTest, CutShortOnlyWhenTheLimitLeftTextUnsent) {
    const struct {
        const char* name;
        std::string content;
        bool unicode;
        int limit;
        int carry_first;
        bool cut;
    } cases[] = {
        {"three parts, limit 5", Text(400), false, 5, 0, false},
        {"three parts, limit 3", Text(400), false, 3, 0, false},
        {"three parts, limit 2", Text(400), false, 2, 0, true},
        {"three parts, limit 0 acts as 1", Text(400), false, 0, 0, true},
        {"one part, limit 0", Text(160), false, 0, 0, false},
        {"no content", "", false, 0, 0, false},
        {"a carry pushes the end past the last allowed part", Text(312), false, 2, 10, true},
        {"a Unicode text's odd last byte is no character", Text(201), true, 9, 0, false},
    };
    // 312 bytes with carry 10 and limit 2 leave 10 bytes for a third part that is never sent.
    // Text(201) as Unicode ends with one odd byte, which does not count.
    for (const auto& c : cases) {
        MessageParts parts(c.content, 160, c.unicode, c.limit);
        AllParts(parts, c.carry_first);
        EXPECT_EQ(parts.CutShort(), c.cut) << c.name;
    }
}
