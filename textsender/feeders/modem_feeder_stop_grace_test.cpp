// A stop while a modem holds a message and its answer is due: the answer still counts when it comes
// within the stop grace, unsolicited lines meanwhile are never that answer, nothing more is written
// after the stop, and a stop while the send prompt is awaited ends the send at once. Through the fake
// modem, at the real grace.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/wake_event.h"
#include "textsender/feeders/cdma_modem_message_feeder.h"
#include "textsender/feeders/gsm_modem_message_feeder.h"
#include "textsender/feeders/modem_test_bench.h"
#include "textsender/test_support/test_numbers.h"

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kHandOverWait{5000};

const std::string kGsmRules = "ATZ => OK\nAT+CMGF=0 => OK\nAT+CMGS=* => >\n";

// True once the modem has taken `count` messages whole.
bool AwaitMessages(FakeModem& modem, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + kHandOverWait;
    while (modem.Messages().size() < count) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Sets `stop` once `ready` says so, then runs `after` (on its own thread).
class Stopper {
public:
    Stopper(WakeEvent& stop, std::function<bool()> ready, std::function<void()> after = {})
        : m_Thread([&stop, ready = std::move(ready), after = std::move(after)] {
              EXPECT_TRUE(ready());
              stop.Set();
              if (after) {
                  after();
              }
          }) {}
    ~Stopper() { m_Thread.join(); }

private:
    std::thread m_Thread;
};

class ModemFeederStopGraceTest : public ::testing::Test {
protected:
    ScopedTimingScale m_Scale{1.0};  // the grace is the real one
    WakeEvent m_Stop;
};

// A message's fate told by its late answer, while unsolicited lines that bring result codes of their
// own ("+CMT:" with a line "OK", "+CBM:" with "ERROR") come after the stop, before that answer.
struct Fate {
    const char* name;
    const char* text;
    const char* answer;
    bool sent;
    int code;
};

}  // namespace

TEST_F(ModemFeederStopGraceTest, GsmTakesTheAnswerWithinTheGraceAndNoUnsolicitedLineForIt) {
    const Fate fates[] = {
        {"sent, the text is ERROR", "ERROR", "+CMGS: 7 | OK", true, CMessageFeeder::ERROR_NONE},
        {"refused, the text is OK", "OK", "+CMS ERROR: 500", false, CMessageFeeder::ERROR_MODEMERROR},
    };
    for (const Fate& fate : fates) {
        SCOPED_TRACE(fate.name);
        ModemTestBench bench(kGsmRules + "PDU => " + fate.answer + "\n");
        ASSERT_TRUE(bench.Ready()) << bench.Error();
        bench.Modem().SetEcho(true, false);
        CGSMModemMessageFeeder feeder(nullptr);
        feeder.SetStopSignal(&m_Stop);
        ASSERT_TRUE(feeder.Connect());
        bench.Modem().AnswerLate(kStopAnswerGrace / 2);
        bool sent = false;
        {
            Stopper stopper(
                m_Stop, [&] { return AwaitMessages(bench.Modem(), 1); },
                [&] {
                    for (const std::string& line : FakeModemUnsolicitedLines()) {
                        bench.Modem().Send(line);
                    }
                });
            int carry = 0;
            std::string reference;
            sent = feeder.SendMessage(kFeederNumber, fate.text, 0, carry, &reference);
            EXPECT_EQ(reference, fate.sent ? "7" : "");
        }
        EXPECT_EQ(sent, fate.sent);
        EXPECT_EQ(feeder.GetErrorCode(), fate.code);
        EXPECT_EQ(feeder.QueuedReports(), 1u) << "the status report during the grace was kept";
        int carry = 0;
        EXPECT_FALSE(feeder.SendMessage(kFeederNumber, "after the stop", 0, carry, nullptr));
        EXPECT_EQ(feeder.GetErrorCode(), CMessageFeeder::ERROR_STOPPED);
        EXPECT_EQ(bench.Modem().Messages().size(), 1u);
        m_Stop.Reset();
    }
}

TEST_F(ModemFeederStopGraceTest, CdmaTakesTheAnswerWithinTheGraceAndNoUnsolicitedLineForIt) {
    const Fate fates[] = {
        {"sent, the text is ERROR", "ERROR", "OK | $HSMSSD: OK", true, CMessageFeeder::ERROR_NONE},
        {"refused, the text is the confirmation", "$HSMSSD: OK", "ERROR", false, CMessageFeeder::ERROR_NONE},
    };
    for (const Fate& fate : fates) {
        SCOPED_TRACE(fate.name);
        ModemTestBench bench(std::string("AT$HSMSSD=* => ") + fate.answer + "\n", "CDMAMODEM");
        ASSERT_TRUE(bench.Ready()) << bench.Error();
        bench.Modem().SetEcho(true);
        CCDMAModemMessageFeeder feeder(nullptr);
        feeder.SetStopSignal(&m_Stop);
        ASSERT_TRUE(feeder.Connect());
        bench.Modem().AnswerLate(kStopAnswerGrace / 2);
        bool sent = false;
        {
            Stopper stopper(
                m_Stop, [&] { return AwaitMessages(bench.Modem(), 1); },
                [&] {
                    for (const std::string& line : FakeModemUnsolicitedLines()) {
                        bench.Modem().Send(line);
                    }
                });
            int carry = 0;
            sent = feeder.SendMessage("12345", fate.text, 0, carry, nullptr);
        }
        EXPECT_EQ(sent, fate.sent);
        EXPECT_EQ(feeder.GetErrorCode(), fate.code);
        int carry = 0;
        EXPECT_FALSE(feeder.SendMessage("12345", "after the stop", 0, carry, nullptr));
        EXPECT_EQ(feeder.GetErrorCode(), CMessageFeeder::ERROR_STOPPED);
        EXPECT_EQ(bench.Modem().Messages().size(), 1u);
        m_Stop.Reset();
    }
}

// The first part's answer comes within the grace; the second part's "AT+CMGS" is never written.
TEST_F(ModemFeederStopGraceTest, GsmWritesNoFurtherPartAfterAStop) {
    ModemTestBench bench(kGsmRules + "PDU => +CMGS: {ref} | OK\n");
    ASSERT_TRUE(bench.Ready()) << bench.Error();
    CGSMModemMessageFeeder feeder(nullptr);
    feeder.SetStopSignal(&m_Stop);
    ASSERT_TRUE(feeder.Connect());
    bench.Modem().AnswerLate(kStopAnswerGrace / 4);
    bool sent = true;
    {
        Stopper stopper(m_Stop, [&] { return AwaitMessages(bench.Modem(), 1); });
        int carry = 0;
        std::string reference;
        sent = feeder.SendMultipartMessage(kFeederNumber, std::string(300, 'a'), 0, carry, &reference);
    }
    EXPECT_FALSE(sent);
    EXPECT_EQ(feeder.GetErrorCode(), CMessageFeeder::ERROR_STOPPED);
    ASSERT_TRUE(bench.AwaitAnswered("+CMGS: 1", 1, kHandOverWait));
    std::size_t cmgs = 0;
    for (const std::string& command : bench.Modem().Commands()) {
        cmgs += command.rfind("AT+CMGS=", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(cmgs, 1u);
    EXPECT_EQ(bench.Modem().Messages().size(), 1u);
    const std::string received = bench.Modem().Received();
    EXPECT_EQ(std::count(received.begin(), received.end(), '\x1B'), 1)
        << "nothing was cancelled: the one ESC is the connect's, for a text entry a crash may have left open";
}

// A stop while the prompt is awaited takes no grace: the prompt is cancelled and no message written.
TEST_F(ModemFeederStopGraceTest, GsmAStopWhileThePromptIsAwaitedEndsTheSendAtOnce) {
    ModemTestBench bench(
        "ATZ => OK\nAT+CMGF=0 => OK\nAT+CMGS=* [1] =>\nAT+CMGS=* => >\nPDU => +CMGS: 1 | OK\n");
    ASSERT_TRUE(bench.Ready()) << bench.Error();
    CGSMModemMessageFeeder feeder(nullptr);
    feeder.SetStopSignal(&m_Stop);
    ASSERT_TRUE(feeder.Connect());
    const auto start = std::chrono::steady_clock::now();
    bool sent = true;
    {
        Stopper stopper(m_Stop, [&] { return bench.Modem().AwaitReceived("AT+CMGS=", kHandOverWait); });
        int carry = 0;
        sent = feeder.SendMessage(kFeederNumber, "hello", 0, carry, nullptr);
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(sent);
    EXPECT_EQ(feeder.GetErrorCode(), CMessageFeeder::ERROR_STOPPED);
    EXPECT_LT(took, kStopAnswerGrace) << "the wait for the prompt took the grace";
    // The first ESC is the connect's, for a text entry a crash may have left open.
    EXPECT_TRUE(bench.Modem().AwaitReceived("\x1B", kHandOverWait, 2)) << "the prompt was not cancelled";
    EXPECT_TRUE(bench.Modem().Messages().empty());
}
