/*
 * Feeds packets and answers straight to the static CIMD parsers and to the login field check, with
 * no socket. Each test compares the fields they give, or checks that they refuse the input.
 */
#include "pollserver/pollers/cimd_message_poller.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CimdParserTest, FetchAnswersOfBothFormsGiveNumberAndText) {
    std::string number, text;
    ASSERT_TRUE(
        CCIMDMessagePoller::ParseFetchAnswer("\x02"
                                             "Ack\tC:05\t1\t4412345\thello there\t0\t11\x03\n",
                                             number, text));
    EXPECT_EQ(number, "4412345");
    EXPECT_EQ(text, "hello there");
    // This is the 0x06 form; an empty text field still makes a message, with an empty text.
    ASSERT_TRUE(CCIMDMessagePoller::ParseFetchAnswer("\x02\x06\tC:05\ta\t999\t\tb\t11\x03", number, text));
    EXPECT_EQ(number, "999");
    EXPECT_EQ(text, "");
}

TEST(CimdParserTest, GarbageAndOverlongFieldsAreNoMessage) {
    // In order: no bytes, too few fields, six fields, a "Nack" prefix, an empty number, a 21-digit
    // number, and tabs without STX.
    const std::string cases[] = {
        "",
        "\x02"
        "Ack\tC:05\t11\x03",
        "\x02"
        "Ack\tC:05\t1\t2\t3\t4\t5\t11\x03",
        "\x02Nack\tC:05\t1\t2\t3\t4\t11\x03",
        "\x02"
        "Ack\tC:05\t1\t\ttext\t4\t11\x03",
        "\x02"
        "Ack\tC:05\t1\t" +
            std::string(21, '1') + "\ttext\t4\t11\x03",
        std::string(1024, '\t'),
    };
    for (const std::string& answer : cases) {
        SCOPED_TRACE(answer.size());
        // The outputs start non-empty; only the false result is checked.
        std::string number = "x", text = "y";
        EXPECT_FALSE(CCIMDMessagePoller::ParseFetchAnswer(answer, number, text));
    }
}

// The second case ends at the text, so the "023:99" after it is never read and "a:b" keeps its
// colon. In the third, "23" stops the reading before "033" (answer 73). In the fifth, "junk" has
// no colon and stops it. In the sixth, no "20" item gives "000".
TEST(Cimd2ParserTest, PacketsAreReadItemByItemInOrder) {
    struct Case {
        const char* name;
        std::string packet;
        const char* number;
        const char* sender;
        bool has_text;
        const char* text;
        const char* answer;
    } cases[] = {
        {"a delivered message",
         "\x02"
         "20:007\t023:4412345\t033:hello\t\x03",
         "007", "4412345", true, "hello", "70"},
        {"the text ends the packet",
         "\x02"
         "20:008\t033:a:b\t023:99\t\x03",
         "008", "", true, "a:b", "70"},
        {"a status report",
         "\x02"
         "20:009\t23:x\t033:never\t\x03",
         "009", "", false, "", "73"},
        {"a keep-alive",
         "\x02"
         "20:010\t40:\t\x03\r\n",
         "010", "", false, "", "90"},
        {"an item without a colon ends it",
         "\x02"
         "20:011\tjunk\t033:never\t\x03",
         "011", "", false, "", "70"},
        {"no packet number",
         "\x02"
         "023:1\t\x03",
         "000", "1", false, "", "70"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCIMD2MessagePoller::Packet packet;
        ASSERT_TRUE(CCIMD2MessagePoller::ParsePacket(c.packet, packet));
        EXPECT_EQ(packet.Number, c.number);
        EXPECT_EQ(packet.Sender, c.sender);
        EXPECT_EQ(packet.HasText, c.has_text);
        EXPECT_EQ(packet.Text, c.text);
        EXPECT_EQ(packet.Answer, c.answer);
    }
}

TEST(Cimd2ParserTest, GarbageIsNoPacketAndFieldsAreBounded) {
    CCIMD2MessagePoller::Packet packet;
    EXPECT_FALSE(CCIMD2MessagePoller::ParsePacket("", packet));
    // Without a leading STX there is no packet.
    EXPECT_FALSE(CCIMD2MessagePoller::ParsePacket("20:001\t033:x", packet));
    // The packet number goes back into the answer: only digits, at most three.
    EXPECT_FALSE(
        CCIMD2MessagePoller::ParsePacket("\x02"
                                         "20:1\x03"
                                         "99\t\x03",
                                         packet));
    // Four digits are one too many; in the case before, the ETX inside the value leaves "1", ETX,
    // "99", which is not all digits.
    EXPECT_FALSE(
        CCIMD2MessagePoller::ParsePacket("\x02"
                                         "20:1234\t\x03",
                                         packet));
    // 500 nines are cut to kMaxNumberChars + 1 characters, not refused.
    ASSERT_TRUE(
        CCIMD2MessagePoller::ParsePacket("\x02"
                                         "023:" +
                                             std::string(500, '9') + "\t\x03",
                                         packet));
    EXPECT_EQ(packet.Sender.size(), CCIMDPollerBase::kMaxNumberChars + 1);
}

TEST(CimdFieldTest, LoginValuesThatWouldBreakAPacketAreRefused) {
    EXPECT_TRUE(CCIMDPollerBase::IsSafeField("user name"));
    // Each of tab, CR, LF, ETX and STX is refused.
    for (const char* value : {"a\tb", "a\rb", "a\nb", "a\x03", "\x02"}) {
        EXPECT_FALSE(CCIMDPollerBase::IsSafeField(value)) << value;
    }
}

}  // namespace
