#include "pollserver/pollers/text_mode_listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pollserver/pollers/gsm_modem_message_poller.h"
#include "pollserver/pollers/modem_receiver_bench.h"

namespace {

// A modem that refuses PDU mode, so the receiver lists in text mode; `lengths`: it takes
// "AT+CSDH=1" and gives each text's length in its header.
std::string TextModeModem(bool lengths) {
    return std::string("AT+CMGF=0 => ERROR\n") + (lengths ? "" : "AT+CSDH=* => ERROR\n");
}

struct ListingCase {
    const char* name;
    bool lengths;
    bool echo;
    std::vector<std::string> texts;
};

// Texts holding the modem's own result codes as lines of their own, and line breaks. Without the
// lengths the receiver reads by lines: these texts still come whole.
const std::vector<std::string> kResultCodeTexts = {
    "OK", "Meet at\nOK\nCorral", "ERROR", "+CMS ERROR: 321", "the last line is\nOK", "Hello",
};
// Only the lengths tell these whole: line ends of every kind, empty lines, leading blanks, and lines
// that look like the modem's unsolicited lines or a listing header.
const std::vector<std::string> kCountedTexts = {
    "RING",
    "a\r\nb",
    "  indented\n\nafter an empty line",
    "+CMTI: \"SM\",1",
    "OK\r\n",
    "+CMGL: 9,\"REC READ\",\"+1\",,",
    "\r\nNO CARRIER\r\n",
    "",
};

}  // namespace

// Every stored message comes out whole, in order, each once, and deleted; the port stays open, and
// the next listing is again in text mode (nothing left over was read as an answer).
TEST(TextModeListingTest, EveryStoredTextComesOutWholeAndTheReceiverStaysInStep) {
    const std::vector<ListingCase> cases = {
        {"by lines", false, false, kResultCodeTexts},
        {"by lines, echo on", false, true, kResultCodeTexts},
        {"counted", true, false, kResultCodeTexts},
        {"counted, odd texts", true, false, kCountedTexts},
        {"counted, odd texts, echo on", true, true, kCountedTexts},
    };
    for (const ListingCase& c : cases) {
        SCOPED_TRACE(c.name);
        ModemReceiverBench bench(TextModeModem(c.lengths), "GSMMODEM");
        ASSERT_TRUE(bench.Ready()) << bench.Error();
        bench.Modem().SetEcho(c.echo);
        for (const std::string& text : c.texts) {
            bench.Modem().StoreMessage("+4917012", text);
        }
        CGSMModemMessagePoller poller(nullptr);
        ASSERT_TRUE(poller.Connect());
        EXPECT_EQ(TextsOf(FetchAllConfirmed(poller, c.texts.size() + 2)), c.texts);
        EXPECT_TRUE(bench.Modem().StoredIndexes().empty());
        EXPECT_EQ(bench.CommandCount("AT+CMGL=\"ALL\""), 2u) << "one listing, and one that found none";
        EXPECT_EQ(bench.CommandCount("AT+CMGF=1"), 2u);
        EXPECT_EQ(bench.CommandCount("AT+CMGL=4"), 0u) << "no leftover \"OK\" taken for PDU mode";
        EXPECT_EQ(bench.Modem().Connections(), 1) << "the port stayed open: every answer was in step";
    }
}

// Unsolicited lines the modem sends inside its listing, just before the final "OK", are no text of
// the last message, whether the texts are counted or read by lines.
TEST(TextModeListingTest, UnsolicitedLinesBeforeTheFinalOKAreNoText) {
    for (const bool lengths : {false, true}) {
        SCOPED_TRACE(lengths ? "counted" : "by lines");
        ModemReceiverBench bench(TextModeModem(lengths), "GSMMODEM");
        ASSERT_TRUE(bench.Ready()) << bench.Error();
        bench.Modem().InjectUnsolicited(FakeModemSpot::kBeforeAnswer, FakeModemUnsolicitedLines());
        const std::vector<std::string> texts = {"first", "second\nline", "OK"};
        for (const std::string& text : texts) {
            bench.Modem().StoreMessage("4711", text);
        }
        CGSMModemMessagePoller poller(nullptr);
        ASSERT_TRUE(poller.Connect());
        EXPECT_EQ(TextsOf(FetchAllConfirmed(poller, 5)), texts);
        EXPECT_TRUE(bench.Modem().StoredIndexes().empty());
        EXPECT_GE(bench.Modem().InjectedCount(FakeModemSpot::kBeforeAnswer), 4);
        EXPECT_EQ(bench.Modem().Connections(), 1);
    }
}

// A length that does not fit what came (too long, too short, or a modem that frames its lines
// otherwise) is no reason to lose the entry: it is read by its lines.
TEST(TextModeListingTest, LengthThatDoesNotFitIsReadByLines) {
    const std::string header = "+CMGL: 1,\"REC UNREAD\",\"+4917012\",,\"26/12/14,10:00:00+04\",145,";
    ModemReceiverBench bench(
        "AT+CMGF=0 => ERROR\n"
        "AT+CMGL=\"ALL\" [1] => " +
            header + "99 | Too long | " + header + "3 | Too short | " + header +
            "8 | OK | OK\n"
            "AT+CMGD=* => OK\n",
        "GSMMODEM");
    ASSERT_TRUE(bench.Ready()) << bench.Error();
    CGSMModemMessagePoller poller(nullptr);
    ASSERT_TRUE(poller.Connect());
    EXPECT_EQ(TextsOf(FetchAllConfirmed(poller, 5)),
              (std::vector<std::string>{"Too long", "Too short", "OK"}));
}

TEST(TextModeListingTest, TextLengthIsTheLastFieldOfAHeaderWithLengths) {
    struct Case {
        const char* header;
        int length;  // -1: none
    };
    const Case cases[] = {
        {"+CMGL: 1,\"REC UNREAD\",\"+4917012\",,\"26/12/14,10:00:00+04\",145,12", 12},
        {"+CMGL: 2,\"STO UNSENT\",\"4711\",\"Bob, Jr\",,129,0", 0},
        {"+CMGL: 3,\"REC READ\",\"+4917012\",,\"26/12/14,10:00:00+04\"", -1},
        {"+CMGL: 4,\"REC READ\",\"+4917012\",,", -1},
        {"+CMGL: 5,\"REC READ\",\"+4917012\",,\"26/12/14,10:00:00+04\",145,1234567890", -1},
        {"+CMGL: 6,\"REC READ\",\"+4917012\",,\"26/12/14,10:00:00+04\",145,-1", -1},
        {"+CMGL: 7,\"REC READ\",\"+4917012\",,\"26/12/14,10:00:00+04,145,12", -1},
        {"+CMGR: \"REC READ\",\"+4917012\",,\"26/12/14,10:00:00+04\",145,12", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        const std::optional<std::size_t> length = TextModeListing::TextLength(c.header);
        if (c.length < 0) {
            EXPECT_FALSE(length.has_value());
        } else {
            ASSERT_TRUE(length.has_value());
            EXPECT_EQ(*length, static_cast<std::size_t>(c.length));
        }
    }
}
