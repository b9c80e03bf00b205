#include "textsender/feeders/cdma_modem_message_feeder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "common/quenbridge_binding.h"
#include "platform/wake_event.h"
#include "textsender/feeders/modem_test_bench.h"

namespace {

using namespace std::chrono_literals;

class CdmaModemFeederTest : public ::testing::Test {
protected:
    void Start(const std::string& rules) {
        m_pFeeder.reset();
        m_pBench.reset();
        m_pBench = std::make_unique<ModemTestBench>(rules, "CDMAMODEM");
        ASSERT_TRUE(m_pBench->Ready()) << m_pBench->Error();
        m_pFeeder = std::make_unique<CCDMAModemMessageFeeder>(nullptr);
    }
    bool Send(const std::string& number, const std::string& text) {
        int carry = 0;
        return m_pFeeder->SendMessage(number, text, 0, carry, nullptr);
    }

    ScopedTimingScale m_Scale{0.01};
    std::unique_ptr<ModemTestBench> m_pBench;
    std::unique_ptr<CCDMAModemMessageFeeder> m_pFeeder;
};

}  // namespace

TEST_F(CdmaModemFeederTest, MessageGoesOutAsOneWriteAndTheConfirmationSendsIt) {
    Start("AT$HSMSSD=* => OK | $HSMSSD: OK\n");
    ASSERT_TRUE(m_pFeeder->Connect());
    EXPECT_TRUE(m_pBench->Modem().Received().empty()) << "no initialisation";
    ASSERT_TRUE(Send("12345", "Hi"));
    EXPECT_EQ(m_pBench->Modem().Received(), "AT$HSMSSD=12345,2,0,1\rHi");
    EXPECT_EQ(m_pFeeder->GetErrorCode(), CMessageFeeder::ERROR_NONE);
}

// What the fake modem answers when given no rules is what the channel needs to count a message sent.
TEST_F(CdmaModemFeederTest, FakeModemDefaultsSendTheMessage) {
    Start(kFakeModemDefaultRules);
    ASSERT_TRUE(m_pFeeder->Connect());
    ASSERT_TRUE(Send("+15550100002", "Hello from Vantrell"));
    EXPECT_EQ(m_pBench->Modem().Received(), "AT$HSMSSD=+15550100002,19,0,1\rHello from Vantrell");
    ASSERT_EQ(m_pBench->Modem().Messages().size(), 1u);
    EXPECT_TRUE(m_pBench->Modem().Messages()[0].accepted);
    ASSERT_TRUE(Send("12345", "Hi")) << "and the next one, with no answer owed";
    EXPECT_EQ(m_pFeeder->GetErrorCode(), CMessageFeeder::ERROR_NONE);
}

TEST_F(CdmaModemFeederTest, ErrorAnswerRefusesTheMessage) {
    Start("AT$HSMSSD=* => ERROR: 4\n");
    ASSERT_TRUE(m_pFeeder->Connect());
    EXPECT_FALSE(Send("12345", "Hi"));
    EXPECT_EQ(m_pFeeder->GetErrorCode(), CMessageFeeder::ERROR_NONE);
}

// A CDMA modem has no flash message; one used to be reported sent although nothing went out.
TEST_F(CdmaModemFeederTest, FlashMessageIsNotReportedSent) {
    Start("* => $HSMSSD: OK\n");
    ASSERT_TRUE(m_pFeeder->Connect());
    EXPECT_FALSE(m_pFeeder->SendFlashMessage("12345", "flash", 0, nullptr));
    EXPECT_TRUE(m_pBench->Modem().Received().empty());
}

TEST_F(CdmaModemFeederTest, SilentModemFailsTheSendAndFreesTheLock) {
    Start("AT$HSMSSD=* =>\n");
    ASSERT_TRUE(m_pFeeder->Connect());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Send("12345", "Hi"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(m_pFeeder->GetErrorCode(), CMessageFeeder::ERROR_CONNECTIONLOST);
    QuenbridgeBinding other;
    ASSERT_TRUE(other.Bind("Feeders", "CDMAMODEM", nullptr));
    ASSERT_EQ(other.Comm()->Lock(0), 1) << "the port lock is free again";
    other.Comm()->Unlock();
}

TEST_F(CdmaModemFeederTest, TextThatWouldBreakTheFramingOrOverflowIsRefusedAndNothingIsWritten) {
    Start("* => $HSMSSD: OK\n");
    ASSERT_TRUE(m_pFeeder->Connect());
    const struct {
        const char* name;
        std::string number;
        std::string text;
    } cases[] = {
        {"NUL inside", "12345", std::string("Hi\0AT$HSMSSD=999,2,0,1\rXX", 26)},
        {"Ctrl-Z", "12345", "Hi\x1A"},
        {"ESC", "12345", "Hi\x1B"},
        {"too long for the command", "12345", std::string(1200, 'a')},
        {"number with a command", "12345\rAT", "Hi"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(Send(c.number, c.text)) << c.name;
        EXPECT_EQ(m_pFeeder->GetErrorCode(), CMessageFeeder::ERROR_TEXTREFUSED) << c.name;
        EXPECT_FALSE(m_pFeeder->GetErrorText().empty()) << c.name;
    }
    EXPECT_TRUE(m_pBench->Modem().Received().empty());
    const std::string longest(1023 - std::string("AT$HSMSSD=12345,1000,0,1\r").size(), 'b');
    EXPECT_TRUE(Send("12345", longest)) << "the longest text the command holds";
}

TEST_F(CdmaModemFeederTest, SurplusConfirmationClosesTheConnection) {
    Start("* => $HSMSSD: OK | $HSMSSD: OK\n");
    ASSERT_TRUE(m_pFeeder->Connect());
    EXPECT_TRUE(Send("12345", "one"));
    ASSERT_TRUE(m_pBench->AwaitAnswered("$HSMSSD: OK", 2, 2s));
    EXPECT_FALSE(Send("12346", "two"));
    EXPECT_EQ(m_pFeeder->GetErrorCode(), CMessageFeeder::ERROR_CONNECTIONLOST);
    ASSERT_TRUE(m_pFeeder->Connect());
    EXPECT_TRUE(Send("12346", "two"));
}

TEST_F(CdmaModemFeederTest, StopSignalEndsTheWaitWithinASecondOrTwo) {
    // The answer wait is 6 s; the grace the written message gets after the stop, 200 ms.
    ScopedTimingScale tenth(0.1);
    Start("AT$HSMSSD=* =>\n");
    WakeEvent stop;
    m_pFeeder->SetStopSignal(&stop);
    ASSERT_TRUE(m_pFeeder->Connect());
    std::thread stopper([&] {
        m_pBench->Modem().AwaitReceived("Hi", 5000ms);
        stop.Set();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Send("12345", "Hi"));
    const auto took = std::chrono::steady_clock::now() - start;
    stopper.join();
    EXPECT_LT(took, 2s);
    EXPECT_EQ(m_pFeeder->GetErrorCode(), CMessageFeeder::ERROR_STOPPED);
}

// An AT answer names no command, so an answer that comes after its wait ended could be taken for the
// answer to the next message. A modem answers in order: after a lost answer the channel asks "AT"
// first, and a late confirmation arriving before its "OK" closes the port instead of sending.
TEST_F(CdmaModemFeederTest, LateConfirmationIsNeverTakenForTheNextMessage) {
    Start("AT => OK\nAT$HSMSSD=* => OK | $HSMSSD: OK\n");
    m_pBench->Modem().RefuseNumber("999");
    m_pBench->Modem().AnswerLate(10s, 1, true);  // held until the modem answers the next command
    ASSERT_TRUE(m_pFeeder->Connect());
    EXPECT_FALSE(Send("12345", "one"));
    EXPECT_EQ(m_pFeeder->GetErrorCode(), CMessageFeeder::ERROR_CONNECTIONLOST);
    ASSERT_TRUE(m_pFeeder->Connect());
    EXPECT_FALSE(Send("999", "refused")) << "the late confirmation of \"one\" answered it";
    EXPECT_EQ(m_pFeeder->GetErrorCode(), CMessageFeeder::ERROR_CONNECTIONLOST);
    ASSERT_TRUE(m_pBench->Modem().AwaitSent("OK", 3, 2s));  // the late answer's and both of the first probe's
    EXPECT_FALSE(SendReconnecting(*m_pFeeder, "999", "refused"));
    EXPECT_NE(m_pFeeder->GetErrorCode(), CMessageFeeder::ERROR_CONNECTIONLOST) << "a plain refusal now";
    const std::size_t asked = m_pBench->CommandCount("AT");
    EXPECT_TRUE(Send("12345", "two"));
    EXPECT_EQ(m_pBench->CommandCount("AT"), asked) << "asked only while an answer was owed";
    EXPECT_EQ(m_pBench->Modem().Messages().back().number, "12345");
}

// A late answer that is already waiting when the next message is due closes the port before the
// command is written.
TEST_F(CdmaModemFeederTest, LateConfirmationWaitingBeforeTheNextMessageClosesThePort) {
    Start("AT => OK\nAT$HSMSSD=* => OK | $HSMSSD: OK\n");
    m_pBench->Modem().AnswerLate(700ms);
    ASSERT_TRUE(m_pFeeder->Connect());
    EXPECT_FALSE(Send("12345", "one"));
    ASSERT_TRUE(m_pFeeder->Connect());
    ASSERT_TRUE(m_pBench->Modem().AwaitSent("$HSMSSD: OK", 1, 2s));
    EXPECT_FALSE(Send("12346", "two"));
    EXPECT_EQ(m_pFeeder->GetErrorCode(), CMessageFeeder::ERROR_CONNECTIONLOST);
    EXPECT_EQ(m_pBench->Modem().Messages().size(), 1u) << "nothing was written after the late answer";
    EXPECT_TRUE(SendReconnecting(*m_pFeeder, "12346", "two"));
}

// With echo on (a CDMA modem gets no initialisation, so echo is likely) the modem sends the command
// and the text back before its answer: a text holding "ERROR" or "OK" is never taken for the answer.
TEST_F(CdmaModemFeederTest, EchoOfTheTextIsNeverTakenForTheModemsAnswer) {
    const struct {
        const char* name;
        const char* text;
        const char* answer;
        bool sent;
    } cases[] = {
        {"ERROR in a sent text", "Hi ERROR", "OK | $HSMSSD: OK", true},
        {"the text is ERROR", "ERROR", "OK | $HSMSSD: OK", true},
        {"the text is a refusal", "+CMS ERROR: 500", "OK | $HSMSSD: OK", true},
        {"OK in a refused text", "OK", "ERROR", false},
        {"the confirmation in a refused text", "$HSMSSD: OK", "ERROR: 4", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Start(std::string("AT$HSMSSD=* [1] => ") + c.answer + "\nAT$HSMSSD=* => OK | $HSMSSD: OK\n");
        m_pBench->Modem().SetEcho(true);
        ASSERT_TRUE(m_pFeeder->Connect());
        EXPECT_EQ(Send("12345", c.text), c.sent);
        EXPECT_EQ(m_pFeeder->GetErrorCode(), CMessageFeeder::ERROR_NONE);
        EXPECT_TRUE(Send("12346", "next ERROR")) << "in step after the echo";
        EXPECT_EQ(m_pFeeder->GetErrorCode(), CMessageFeeder::ERROR_NONE);
        EXPECT_EQ(m_pBench->Modem().Messages().size(), 2u);
        m_pFeeder.reset();
    }
}
