#include "pollserver/pollers/cdma_modem_message_poller.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "pollserver/pollers/modem_receiver_bench.h"

namespace {

class CdmaModemPollerTest : public ::testing::Test {
protected:
    void Start(const std::string& rules) {
        m_pPoller.reset();
        m_pBench = std::make_unique<ModemReceiverBench>(rules, "CDMAMODEM");
        ASSERT_TRUE(m_pBench->Ready()) << m_pBench->Error();
        m_pPoller = std::make_unique<CCDMAModemMessagePoller>(nullptr);
        ASSERT_TRUE(m_pPoller->Connect());
    }
    bool Fetch(std::string& mobile, std::string& text) {
        std::string reserved;
        return m_pPoller->FetchMessage(mobile, text, reserved, 0);
    }
    std::size_t Deletes() const {
        std::size_t count = 0;
        for (const std::string& command : m_pBench->Modem().Commands()) {
            count += command.rfind("AT+CMGD=", 0) == 0 ? 1 : 0;
        }
        return count;
    }

    std::unique_ptr<ModemReceiverBench> m_pBench;
    std::unique_ptr<CCDMAModemMessagePoller> m_pPoller;
};

}  // namespace

TEST_F(CdmaModemPollerTest, ReadsAMessageAndDeletesItOnceStored) {
    Start(
        "AT$HSMSML=1 [1] => $HSMSML: 4,1 | OK\n"
        "AT$HSMSML=1 => $HSMSML: ,0 | OK\n"
        "AT$HSMSML=2 => $HSMSML: ,0 | OK\n"
        "AT$HSMSRD=4 => $HSMSRD: 12345,0,1 | Hello\n"
        "AT+CMGD=* => +CMGD: OK\n");
    std::string mobile;
    std::string text;
    ASSERT_TRUE(Fetch(mobile, text));
    EXPECT_EQ(mobile, "12345");
    EXPECT_EQ(text, "Hello");
    EXPECT_EQ(Deletes(), 0u);
    m_pPoller->ConfirmMessage(true);
    EXPECT_EQ(m_pBench->Modem().Commands().back(), "AT+CMGD= 4");  // as recorded, trailing blank cut
    EXPECT_FALSE(Fetch(mobile, text));                             // both lists empty
    EXPECT_EQ(m_pBench->CommandCount("AT$HSMSML=2"), 1u);
}

TEST_F(CdmaModemPollerTest, NotStoredIsOfferedAgainAndAFailedDeleteIsNotStoredTwice) {
    Start(
        "AT$HSMSML=1 => $HSMSML: 4,1 | OK\n"
        "AT$HSMSRD=4 => $HSMSRD: 12345,0,1 | Hello\n"
        "AT+CMGD=* [1] => ERROR\n"
        "AT+CMGD=* => +CMGD: OK\n");
    std::string mobile;
    std::string text;
    ASSERT_TRUE(Fetch(mobile, text));
    m_pPoller->ConfirmMessage(false);
    ASSERT_TRUE(Fetch(mobile, text));
    EXPECT_EQ(text, "Hello");
    EXPECT_EQ(Deletes(), 0u);
    m_pPoller->ConfirmMessage(true);    // the delete fails
    EXPECT_FALSE(Fetch(mobile, text));  // read again: only deleted
    EXPECT_EQ(Deletes(), 2u);
}

TEST_F(CdmaModemPollerTest, ErrorToTheReadEndsTheFetchWithoutDelete) {
    Start(
        "AT$HSMSML=1 => $HSMSML: 4,1 | OK\n"
        "AT$HSMSRD=* => ERROR\n");
    std::string mobile;
    std::string text;
    EXPECT_FALSE(Fetch(mobile, text));
    EXPECT_EQ(Deletes(), 0u);
}

// Against the fake modem's own store: a message whose text line is longer than any a modem sends is
// passed over and left in the modem; the one after it still comes.
TEST(CdmaModemPollerStoreTest, OverLongTextIsPassedOverAndTheNextMessageComes) {
    ModemReceiverBench bench("", "CDMAMODEM");
    ASSERT_TRUE(bench.Ready()) << bench.Error();
    bench.Modem().StoreMessage("111", std::string(3000, 'x'));
    bench.Modem().StoreMessage("222", "after");
    CCDMAModemMessagePoller poller(nullptr);
    ASSERT_TRUE(poller.Connect());
    std::string mobile;
    std::string text;
    std::string reserved;
    ASSERT_TRUE(poller.FetchMessage(mobile, text, reserved, 0));
    EXPECT_EQ(mobile, "222");
    EXPECT_EQ(text, "after");
    poller.ConfirmMessage(true);
    EXPECT_EQ(bench.Modem().StoredIndexes(), std::vector<int>{1});
    EXPECT_FALSE(poller.FetchMessage(mobile, text, reserved, 0)) << "the broken one is not read again";
}

// With echo on the modem sends back every command before it answers; texts holding "OK" or "ERROR"
// are read as texts and each message is deleted once.
TEST(CdmaModemPollerStoreTest, EchoOnAndTextsHoldingResultCodesAreReadWhole) {
    ModemReceiverBench bench("", "CDMAMODEM");
    ASSERT_TRUE(bench.Ready()) << bench.Error();
    bench.Modem().SetEcho(true);
    const std::vector<std::string> texts = {"Say OK", "ERROR in the bill", "+CMS ERROR: 500", "OK"};
    for (const std::string& text : texts) {
        bench.Modem().StoreMessage("4711", text);
    }
    CCDMAModemMessagePoller poller(nullptr);
    ASSERT_TRUE(poller.Connect());
    EXPECT_EQ(TextsOf(FetchAllConfirmed(poller, 6)), texts);
    EXPECT_TRUE(bench.Modem().StoredIndexes().empty());
}

// Unsolicited lines before, inside and after the echo of every command and before the last line of
// every reply change nothing: each message is read as written and deleted once.
TEST(CdmaModemPollerStoreTest, UnsolicitedLinesAroundTheEchoChangeNothing) {
    const std::vector<std::string> texts = {"OK", "RING", "$HSMSML: 9,1", "ERROR"};
    for (const FakeModemSpot spot : {FakeModemSpot::kBeforeEcho, FakeModemSpot::kInsideEcho,
                                     FakeModemSpot::kAfterEcho, FakeModemSpot::kBeforeAnswer}) {
        SCOPED_TRACE(static_cast<int>(spot));
        ModemReceiverBench bench("", "CDMAMODEM");
        ASSERT_TRUE(bench.Ready()) << bench.Error();
        bench.Modem().SetEcho(true);
        bench.Modem().InjectUnsolicited(spot, FakeModemUnsolicitedLines());
        for (const std::string& text : texts) {
            bench.Modem().StoreMessage("4711", text);
        }
        CCDMAModemMessagePoller poller(nullptr);
        ASSERT_TRUE(poller.Connect());
        EXPECT_EQ(TextsOf(FetchAllConfirmed(poller, 6)), texts);
        EXPECT_TRUE(bench.Modem().StoredIndexes().empty());
    }
}
