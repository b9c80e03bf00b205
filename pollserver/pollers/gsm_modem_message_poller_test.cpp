/*
 * Tests the GSM modem receiver and the GSM phone receiver against ModemReceiverBench, either
 * scripted command by command or using the fake modem's own message store. The fixture places each
 * test's rules ahead of kModem's defaults, which answer the reset, name two storages, select them
 * and answer the deletes. The scripted tests count the commands the receiver sent to check that a
 * message is deleted only after its confirmation, that an unconfirmed one comes again, that a
 * failed delete keeps a message from being handed out twice, and that storages rotate. The store
 * tests check the same rules in text mode and show that over-long entries, echo, texts holding
 * result codes and unsolicited lines change nothing.
 */
#include "pollserver/pollers/gsm_modem_message_poller.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pollserver/pollers/gsm_phone_message_poller.h"
#include "pollserver/pollers/modem_receiver_bench.h"

namespace {

// Stored messages written by an independent encoder (node-pdu 2.1.1).
const std::string kHelloWorld =  // from +4915112345678, "hello world @ ok"
    "07911326040000F0000D91945111325476F800006221422212040010E8329BFD06DDDF7236190400BDD7";
const std::string kTest123 =  // from 0123456789, "Test 123"
    "07911326040000F0000A81103254769800006221422212040008D4F29C0E8AC966";
// An SM-SUBMIT PDU: its listing entry is stored outgoing, so it must be deleted without being
// handed out.
const std::string kOutgoing = "0001000B911234567890F1000005E8329BFD06";  // a stored SMS-SUBMIT
// Follows a "+CDS:" line inside a listing; it must be skipped as unsolicited rather than taken as
// a message.
const std::string kReport = "07911326040000F0064505912143F5903070411544809030704115448000";

// The "AT+CPMS=?" answer names SM and ME in its first group, which is what Storages() is expected
// to return; the rule with * answers every delete the tests count.
const std::string kModem =
    "ATZ => OK\n"
    "AT+CPMS=? => +CPMS: (\"SM\",\"ME\"),(\"SM\",\"ME\"),(\"SM\") | OK\n"
    "AT+CPMS=\"SM\" => +CPMS: 3,10,3,10,3,10 | OK\n"
    "AT+CPMS=\"ME\" => +CPMS: 0,10,0,10,0,10 | OK\n"
    "AT+CMGD=* => OK\n";

class GsmModemPollerTest : public ::testing::Test {
protected:
    void Start(const std::string& rules, bool phone = false) {
        // The previous poller is destroyed before the previous bench is replaced, so no receiver
        // is left holding the old bench's port.
        m_pPoller.reset();
        m_pBench = std::make_unique<ModemReceiverBench>(rules + kModem, phone ? "GSMPHONE" : "GSMMODEM");
        ASSERT_TRUE(m_pBench->Ready()) << m_pBench->Error();
        if (phone) {
            m_pPoller = std::make_unique<CGSMPhoneMessagePoller>(nullptr);
        } else {
            m_pPoller = std::make_unique<CGSMModemMessagePoller>(nullptr);
        }
    }
    bool Fetch(std::string& mobile, std::string& text) {
        // The outputs are cleared first, so a fetch that returns false leaves them empty.
        std::string reserved;
        mobile.clear();
        text.clear();
        return m_pPoller->FetchMessage(mobile, text, reserved, 0);
    }
    ModemReceiverBench& Bench() { return *m_pBench; }

    std::unique_ptr<ModemReceiverBench> m_pBench;
    std::unique_ptr<CGSMModemMessagePoller> m_pPoller;
};

}  // namespace

TEST_F(GsmModemPollerTest, HandsOutReceivedMessagesDeletingEachOnlyOnceStoredAndRotatesStorages) {
    // The first listing of SM has three entries: index 1 received, index 2 a stored outgoing
    // message (stat 3) and index 3 received; the later listing, of ME, is empty.
    Start(
        "AT+CMGF=0 => OK\n"
        "AT+CMGL=4 [1] => +CMGL: 1,1,,40 | " +
        kHelloWorld + " | +CMGL: 2,3,,20 | " + kOutgoing + " | +CMGL: 3,0,,30 | " + kTest123 +
        " | OK\n"
        "AT+CMGL=4 => OK\n");
    ASSERT_TRUE(m_pPoller->Connect());
    EXPECT_EQ(m_pPoller->Storages(), (std::vector<std::string>{"SM", "ME"}));
    std::string mobile;
    std::string text;
    ASSERT_TRUE(Fetch(mobile, text));
    EXPECT_EQ(mobile, "+4915112345678");
    EXPECT_EQ(text.substr(0, 12), "hello world ");
    // Handing a message out is not enough; the delete comes with ConfirmMessage(true).
    EXPECT_EQ(Bench().CommandCount("AT+CMGD=1"), 0u);  // not before it is stored
    m_pPoller->ConfirmMessage(true);
    EXPECT_EQ(Bench().CommandCount("AT+CMGD=1"), 1u);

    // Served from the same listing: entry 2 is deleted on the way to entry 3, with no new
    // "AT+CMGL".
    ASSERT_TRUE(Fetch(mobile, text));  // the stored outgoing message is deleted on the way
    EXPECT_EQ(Bench().CommandCount("AT+CMGD=2"), 1u);
    EXPECT_EQ(mobile, "0123456789");
    EXPECT_EQ(text, "Test 123");
    m_pPoller->ConfirmMessage(true);
    EXPECT_EQ(Bench().CommandCount("AT+CMGD=3"), 1u);

    // The list is spent, so a new listing runs; rotation selects ME, whose listing is empty.
    EXPECT_FALSE(Fetch(mobile, text));  // the next storage, empty
    const std::vector<std::string> commands = Bench().Modem().Commands();
    std::vector<std::string> selects;
    for (const std::string& command : commands) {
        if (command.rfind("AT+CPMS=\"", 0) == 0) {
            selects.push_back(command);
        }
    }
    EXPECT_EQ(selects, (std::vector<std::string>{"AT+CPMS=\"SM\"", "AT+CPMS=\"ME\""}));
    m_pPoller->Disconnect();
}

TEST_F(GsmModemPollerTest, MessageNotStoredIsOfferedAgainAndNotDeleted) {
    // The listing rule answers the first listing only; the second fetch succeeds because the
    // unconfirmed entry is still held across the reconnect.
    Start("AT+CMGF=0 => OK\nAT+CMGL=4 [1] => +CMGL: 5,0,,30 | " + kTest123 + " | OK\nAT+CMGL=4 => OK\n");
    ASSERT_TRUE(m_pPoller->Connect());
    std::string mobile;
    std::string text;
    ASSERT_TRUE(Fetch(mobile, text));
    m_pPoller->ConfirmMessage(false);
    m_pPoller->Disconnect();
    ASSERT_TRUE(m_pPoller->Connect());
    ASSERT_TRUE(Fetch(mobile, text));
    EXPECT_EQ(text, "Test 123");
    // An unconfirmed message is not deleted, not even after a reconnect.
    EXPECT_EQ(Bench().CommandCount("AT+CMGD=5"), 0u);
    m_pPoller->ConfirmMessage(true);
    EXPECT_EQ(Bench().CommandCount("AT+CMGD=5"), 1u);
}

TEST_F(GsmModemPollerTest, FailedDeleteIsRememberedSoTheMessageIsNotStoredTwice) {
    Start(
        "AT+CPMS=? => +CPMS: (\"SM\"),(\"SM\"),(\"SM\") | OK\n"
        "AT+CMGF=0 => OK\n"
        "AT+CMGD=5 [1] => ERROR\n"
        "AT+CMGL=4 [4] => +CMGL: 5,0,,30 | " +
        kTest123 +
        " | OK\n"
        "AT+CMGL=4 => OK\n");
    ASSERT_TRUE(m_pPoller->Connect());
    std::string mobile;
    std::string text;
    ASSERT_TRUE(Fetch(mobile, text));
    m_pPoller->ConfirmMessage(true);    // its delete fails
    // The new listing shows entry 5 again; its fingerprint is remembered, so it is deleted (the
    // second "AT+CMGD=5") and the fetch finds nothing to hand out.
    EXPECT_FALSE(Fetch(mobile, text));  // listed again: only deleted
    EXPECT_EQ(Bench().CommandCount("AT+CMGD=5"), 2u);
}

TEST_F(GsmModemPollerTest, TextModeListingEndsOnlyAtALineThatIsOK) {
    Start(
        "AT+CMGF=0 => ERROR\n"
        "AT+CMGF=1 => OK\n"
        "AT+CMGL=\"ALL\" [1] => +CMGL: 1,\"REC UNREAD\",\"+4917012\",,\"26/12/14,10:00:00+04\" | Meet at OK "
        "Corral"
        " | +CMGL: 2,\"STO SENT\",\"+111\",, | out | +CMGL: 3,\"REC READ\",\"+4917034\",, | Second | OK\n"
        "AT+CMGL=\"ALL\" => OK\n");
    ASSERT_TRUE(m_pPoller->Connect());
    std::string mobile;
    std::string text;
    ASSERT_TRUE(Fetch(mobile, text));
    EXPECT_EQ(mobile, "+4917012");
    // The whole text arrives, so the "OK" inside it ended neither the entry nor the listing.
    EXPECT_EQ(text, "Meet at OK Corral");
    m_pPoller->ConfirmMessage(true);
    ASSERT_TRUE(Fetch(mobile, text));
    EXPECT_EQ(mobile, "+4917034");
    EXPECT_EQ(text, "Second");
    m_pPoller->ConfirmMessage(true);
    // The stored outgoing entry was deleted on the way to the second message.
    EXPECT_EQ(Bench().CommandCount("AT+CMGD=2"), 1u);
}

TEST_F(GsmModemPollerTest, StatusReportAndOverLongOrBrokenEntriesDoNotDisturbTheOthers) {
    Start(
        "AT+CMGF=0 => OK\n"
        "AT+CMGL=4 [1] => +CMGL: 1,1,,40 | " +
        kHelloWorld + " | +CDS: 25 | " + kReport + " | +CMGL: 2,1,,600 | " + std::string(1100, 'A') +
        " | +CMGL: 3,1,,3 | ZZZZ | +CMGL: 4,0,,30 | " + kTest123 +
        " | OK\n"
        "AT+CMGL=4 => OK\n");
    ASSERT_TRUE(m_pPoller->Connect());
    std::string mobile;
    std::string text;
    ASSERT_TRUE(Fetch(mobile, text));
    EXPECT_EQ(mobile, "+4915112345678");
    m_pPoller->ConfirmMessage(true);
    ASSERT_TRUE(Fetch(mobile, text));
    EXPECT_EQ(mobile, "0123456789");
    m_pPoller->ConfirmMessage(true);
    // The entries that could not be read stay in the modem.
    EXPECT_EQ(Bench().CommandCount("AT+CMGD=2"), 0u);
    EXPECT_EQ(Bench().CommandCount("AT+CMGD=3"), 0u);
}

TEST_F(GsmModemPollerTest, PhoneIsProbedWithATFirst) {
    // The first two "AT" probes get no answer and the third gets OK; the count of three shows the
    // phone receiver kept probing until answered.
    Start("AT [2] =>\nAT => OK\nAT+CMGF=0 => OK\nAT+CMGL=4 => OK\n", true);
    ASSERT_TRUE(m_pPoller->Connect());
    EXPECT_EQ(Bench().CommandCount("AT"), 3u);
    std::string mobile;
    std::string text;
    EXPECT_FALSE(Fetch(mobile, text));
    PollerDeliveryStatus status;
    // No delivery status comes from this receiver here.
    EXPECT_FALSE(m_pPoller->FetchDeliveryStatus(status));
}

TEST_F(GsmModemPollerTest, StopEndsTheWaitForASilentModem) {
    // The listing command gets no answer; with the global run flag cleared, the fetch must end
    // with false instead of waiting.
    Start("AT+CMGF=0 => OK\nAT+CMGL=4 =>\n");
    ASSERT_TRUE(m_pPoller->Connect());
    g_bPolling.store(false);
    std::string mobile;
    std::string text;
    EXPECT_FALSE(Fetch(mobile, text));
}

// Against the fake modem's own store, in text mode: a message leaves the modem only once its request
// file is confirmed; one not confirmed is offered again, also after a reconnect.
TEST(GsmModemPollerStoreTest, StoredMessageLeavesTheModemOnlyOnceConfirmedInTextModeToo) {
    // Only the refusal of PDU mode is scripted; everything else comes from the fake modem's store,
    // so the listing is in text mode.
    ModemReceiverBench bench("AT+CMGF=0 => ERROR\n", "GSMMODEM");
    ASSERT_TRUE(bench.Ready()) << bench.Error();
    bench.Modem().StoreMessage("+4915112345678", "first");
    bench.Modem().StoreMessage("4711", "second");
    CGSMModemMessagePoller poller(nullptr);
    ASSERT_TRUE(poller.Connect());
    std::string mobile;
    std::string text;
    std::string reserved;
    ASSERT_TRUE(poller.FetchMessage(mobile, text, reserved, 0));
    EXPECT_EQ(mobile, "+4915112345678");
    EXPECT_EQ(text, "first");
    poller.ConfirmMessage(false);
    poller.Disconnect();
    ASSERT_TRUE(poller.Connect());
    ASSERT_TRUE(poller.FetchMessage(mobile, text, reserved, 0));
    EXPECT_EQ(mobile, "+4915112345678");
    // Both stored messages are still in the modem after the unconfirmed hand-out and the
    // reconnect.
    EXPECT_EQ(bench.Modem().StoredIndexes(), (std::vector<int>{1, 2})) << "nothing deleted unconfirmed";
    poller.ConfirmMessage(true);
    EXPECT_EQ(bench.Modem().StoredIndexes(), std::vector<int>{2});
    ASSERT_TRUE(poller.FetchMessage(mobile, text, reserved, 0));
    EXPECT_EQ(mobile, "4711");
    EXPECT_EQ(text, "second");
    poller.ConfirmMessage(true);
    EXPECT_TRUE(bench.Modem().StoredIndexes().empty());
    // The second message came from the list left by the first listing, so no second "AT+CMGL" was
    // needed.
    EXPECT_EQ(bench.CommandCount("AT+CMGL=\"ALL\""), 1u) << "one listing served both";
}

// A listing entry whose PDU line is longer than any a modem sends is skipped alone: the entries
// around it are handed out, it stays in the modem, and the port stays open.
TEST(GsmModemPollerStoreTest, OverLongEntryIsSkippedAloneAndLeftInTheModem) {
    ModemReceiverBench bench("", "GSMMODEM");
    ASSERT_TRUE(bench.Ready()) << bench.Error();
    bench.Modem().StoreMessage("111", "before");
    // The 3000-character text makes its listing entry longer than kMaxEntry, whose limit is 1024
    // bytes.
    bench.Modem().StoreMessage("222", std::string(3000, 'x'));
    bench.Modem().StoreMessage("333", "after");
    CGSMModemMessagePoller poller(nullptr);
    ASSERT_TRUE(poller.Connect());
    const auto read = FetchAllConfirmed(poller, 5);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].first, "111");
    EXPECT_EQ(read[1].first, "333");
    // Only the skipped entry, index 2, is left in the modem, and the port was never reopened.
    EXPECT_EQ(bench.Modem().StoredIndexes(), std::vector<int>{2});
    EXPECT_EQ(bench.Modem().Connections(), 1);
}

// With echo on the modem sends back every command before it answers; stored texts holding "OK",
// "ERROR" or "+CMS ERROR" neither end a listing nor pass for an answer, in PDU and in text mode.
TEST(GsmModemPollerStoreTest, EchoOnAndTextsHoldingResultCodesAreReadWhole) {
    const std::vector<std::string> texts = {"Say OK", "ERROR in the bill", "got +CMS ERROR: 500 again",
                                            "OK then"};
    // Each case runs in PDU mode and in text mode; echo makes the receiver read its own command
    // back before every answer.
    for (const bool text_mode : {false, true}) {
        SCOPED_TRACE(text_mode ? "text mode" : "PDU mode");
        ModemReceiverBench bench(text_mode ? "AT+CMGF=0 => ERROR\n" : "", "GSMMODEM");
        ASSERT_TRUE(bench.Ready()) << bench.Error();
        bench.Modem().SetEcho(true);
        for (const std::string& text : texts) {
            bench.Modem().StoreMessage("4711", text);
        }
        CGSMModemMessagePoller poller(nullptr);
        ASSERT_TRUE(poller.Connect());
        EXPECT_EQ(TextsOf(FetchAllConfirmed(poller, 6)), texts);
        EXPECT_TRUE(bench.Modem().StoredIndexes().empty());
        // A single connection shows that no answer went out of step and forced the port to be
        // reopened.
        EXPECT_EQ(bench.Modem().Connections(), 1) << "the port stayed open: every answer was in step";
    }
}

// Unsolicited lines before, inside and after the echo of every command, and in PDU mode also before
// the last line of every answer, are never taken for an answer or a listing's end; stored texts that
// look like answers or unsolicited lines arrive as written.
TEST(GsmModemPollerStoreTest, UnsolicitedLinesAroundTheEchoChangeNothing) {
    const std::vector<std::string> texts = {"Say OK",          "RING",
                                            "+CMTI: \"SM\",1", "ERROR 404",
                                            "NO CARRIER",      "+CMT: \"+4711\",,\"26/12/14,23:50:00+00\""};
    for (const bool text_mode : {false, true}) {
        // Unsolicited lines go before, inside and after each echo; the spot before the last line
        // of each answer is tried only in PDU mode.
        std::vector<FakeModemSpot> spots = {FakeModemSpot::kBeforeEcho, FakeModemSpot::kInsideEcho,
                                            FakeModemSpot::kAfterEcho};
        if (!text_mode) {
            spots.push_back(FakeModemSpot::kBeforeAnswer);
        }
        for (const FakeModemSpot spot : spots) {
            SCOPED_TRACE(std::string(text_mode ? "text mode, spot " : "PDU mode, spot ") +
                         std::to_string(static_cast<int>(spot)));
            ModemReceiverBench bench(text_mode ? "AT+CMGF=0 => ERROR\n" : "", "GSMMODEM");
            ASSERT_TRUE(bench.Ready()) << bench.Error();
            bench.Modem().SetEcho(true);
            bench.Modem().InjectUnsolicited(spot, FakeModemUnsolicitedLines());
            for (const std::string& text : texts) {
                bench.Modem().StoreMessage("4711", text);
            }
            CGSMModemMessagePoller poller(nullptr);
            ASSERT_TRUE(poller.Connect());
            // The stored texts themselves look like answers and unsolicited lines, and must still
            // come out exactly as stored and in order.
            EXPECT_EQ(TextsOf(FetchAllConfirmed(poller, 8)), texts);
            EXPECT_TRUE(bench.Modem().StoredIndexes().empty());
            EXPECT_EQ(bench.Modem().Connections(), 1) << "the port stayed open: every answer was in step";
        }
    }
}
