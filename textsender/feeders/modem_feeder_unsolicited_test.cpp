// Unsolicited lines ("+CMTI:", "RING", status reports, incoming messages...) come whenever the modem
// has something to say: before the echo of a write, inside it, after it and before an answer. They
// are never the echo, never the answer, and never make the channel take the echo of a message's text
// for the modem's answer. Through the fake modem, in PDU and text mode and on the CDMA modem.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "textsender/feeders/cdma_modem_message_feeder.h"
#include "textsender/feeders/gsm_modem_message_feeder.h"
#include "textsender/feeders/modem_test_bench.h"
#include "textsender/test_support/test_numbers.h"

namespace {

using namespace std::chrono_literals;

const std::vector<std::string>& kUnsolicited = FakeModemUnsolicitedLines();
constexpr std::size_t kReportAt = 2;  // where the status report is among them

constexpr FakeModemSpot kSpots[] = {FakeModemSpot::kBeforeEcho, FakeModemSpot::kInsideEcho,
                                    FakeModemSpot::kAfterEcho, FakeModemSpot::kBeforeAnswer};

const char* SpotName(FakeModemSpot spot) {
    switch (spot) {
        case FakeModemSpot::kBeforeEcho:
            return "before the echo";
        case FakeModemSpot::kInsideEcho:
            return "inside the echo";
        case FakeModemSpot::kAfterEcho:
            return "after the echo";
        case FakeModemSpot::kBeforeAnswer:
            return "before the answer";
    }
    return "";
}

// How many status reports went out when `bursts` of kUnsolicited went out in turn.
std::size_t ReportsIn(int bursts) {
    const auto sent = static_cast<std::size_t>(bursts);
    return sent > kReportAt ? (sent - kReportAt - 1) / kUnsolicited.size() + 1 : 0;
}

const std::string kPduMode = "ATZ => OK\nAT+CMGF=0 => OK\nAT+CMGS=* => >\n";
const std::string kTextMode = "ATZ => OK\nAT+CMGF=0 => ERROR\nAT+CMGF=1 => OK\nAT+CMGS=* => >\n";

// A message's fate: refused with text "OK", or sent with text "ERROR".
struct Verdict {
    const char* name;
    const char* text;
    const char* answer;  // the fake modem's answer to each message
    bool sent;
};
const Verdict kVerdicts[] = {
    {"refused, the text is OK", "OK", "+CMS ERROR: 500", false},
    {"sent, the text is ERROR", "ERROR", "+CMGS: 7 | OK", true},
};

// Sends unsolicited lines at random short intervals while it lives, as a busy modem does.
class UnsolicitedFlood {
public:
    explicit UnsolicitedFlood(FakeModem& modem)
        : m_Thread([this, &modem] {
              std::mt19937 random(36);
              while (!m_bDone) {
                  modem.Send(kUnsolicited[random() % kUnsolicited.size()]);
                  std::this_thread::sleep_for(std::chrono::microseconds(20 + random() % 300));
              }
          }) {}
    ~UnsolicitedFlood() {
        m_bDone = true;
        m_Thread.join();
    }

private:
    std::atomic<bool> m_bDone{false};
    std::thread m_Thread;
};

class ModemFeederUnsolicitedTest : public ::testing::Test {
protected:
    ScopedTimingScale m_Scale{0.01};  // the 60 s answer wait becomes 600 ms
};

}  // namespace

// Each spot in turn, every kind of unsolicited line, PDU and text mode, echo with and without Ctrl-Z.
TEST_F(ModemFeederUnsolicitedTest, GsmNeverTakesAnUnsolicitedLineOrTheEchoForTheAnswer) {
    for (const bool text_mode : {false, true}) {
        for (const Verdict& verdict : kVerdicts) {
            for (const FakeModemSpot spot : kSpots) {
                SCOPED_TRACE(std::string(text_mode ? "text mode, " : "PDU mode, ") + verdict.name + ", " +
                             SpotName(spot));
                ModemTestBench bench((text_mode ? kTextMode : kPduMode) + "PDU => " + verdict.answer + "\n");
                ASSERT_TRUE(bench.Ready()) << bench.Error();
                // Many modems leave Ctrl-Z out of their echo: then the echo of a text "OK" is a line "OK".
                bench.Modem().SetEcho(true, !text_mode && spot != FakeModemSpot::kBeforeEcho);
                bench.Modem().InjectUnsolicited(spot, kUnsolicited);
                CGSMModemMessageFeeder feeder(nullptr);
                ASSERT_TRUE(feeder.Connect());
                for (std::size_t i = 0; i < kUnsolicited.size(); ++i) {
                    int carry = 0;
                    std::string reference;
                    EXPECT_EQ(feeder.SendMessage(kFeederNumber, verdict.text, 0, carry, &reference),
                              verdict.sent)
                        << i;
                    EXPECT_EQ(feeder.GetErrorCode(),
                              verdict.sent ? CMessageFeeder::ERROR_NONE : CMessageFeeder::ERROR_MODEMERROR)
                        << i;
                    EXPECT_EQ(reference, verdict.sent ? "7" : "") << i;
                }
                EXPECT_EQ(bench.Modem().Messages().size(), kUnsolicited.size()) << "each went out once";
                EXPECT_EQ(feeder.QueuedReports(), ReportsIn(bench.Modem().InjectedCount(spot)))
                    << "every status report was kept";
            }
        }
    }
}

namespace {

// Many messages while unsolicited lines come at a spot drawn for each message and, besides, at random
// every few tens to hundreds of microseconds: a refused message is never reported sent, a sent one
// never fails, none goes out twice, and the channel never falls out of step (as the sending thread
// does, it would connect again after a connection-level failure).
void SendUnderAStreamOfUnsolicitedLines(bool text_mode) {
    constexpr int kMessages = 100;
    for (const Verdict& verdict : kVerdicts) {
        SCOPED_TRACE(verdict.name);
        ModemTestBench bench((text_mode ? kTextMode : kPduMode) + "PDU => " + verdict.answer + "\n");
        ASSERT_TRUE(bench.Ready()) << bench.Error();
        bench.Modem().SetEcho(true, !text_mode);
        CGSMModemMessageFeeder feeder(nullptr);
        ASSERT_TRUE(feeder.Connect());
        std::mt19937 random(text_mode ? 1 : 2);
        int reported_sent = 0;
        int other_failures = 0;
        int reconnects = 0;
        {
            UnsolicitedFlood flood(bench.Modem());
            for (int i = 0; i < kMessages; ++i) {
                std::vector<std::string> bursts = kUnsolicited;
                std::rotate(bursts.begin(), bursts.begin() + static_cast<long>(i % bursts.size()),
                            bursts.end());
                const FakeModemSpot drawn = kSpots[random() % 4];
                for (const FakeModemSpot spot : kSpots) {
                    bench.Modem().InjectUnsolicited(spot,
                                                    spot == drawn ? bursts : std::vector<std::string>{});
                }
                int carry = 0;
                const bool sent = feeder.SendMessage(kFeederNumber, verdict.text, 0, carry, nullptr);
                reported_sent += sent ? 1 : 0;
                const int code = feeder.GetErrorCode();
                other_failures += !sent && code != CMessageFeeder::ERROR_MODEMERROR ? 1 : 0;
                if (!sent && CMessageFeeder::IsConnectionLevel(code)) {
                    ++reconnects;
                    feeder.Connect();
                }
            }
        }
        EXPECT_EQ(reported_sent, verdict.sent ? kMessages : 0);
        EXPECT_EQ(other_failures, 0);
        EXPECT_EQ(reconnects, 0);
        EXPECT_EQ(bench.Modem().Messages().size(), static_cast<std::size_t>(kMessages));
        EXPECT_GT(feeder.QueuedReports(), 0u);
    }
}

}  // namespace

TEST_F(ModemFeederUnsolicitedTest, GsmTextModeUnderAStreamOfUnsolicitedLinesReportsEveryMessageAsAnswered) {
    SendUnderAStreamOfUnsolicitedLines(true);
}

TEST_F(ModemFeederUnsolicitedTest, GsmPduModeUnderAStreamOfUnsolicitedLinesReportsEveryMessageAsAnswered) {
    SendUnderAStreamOfUnsolicitedLines(false);
}

// The CDMA modem echoes its one write (command, CR, text) as two lines; unsolicited lines before,
// between and after them, and before its confirmation, change nothing.
TEST_F(ModemFeederUnsolicitedTest, CdmaNeverTakesAnUnsolicitedLineOrTheEchoForTheAnswer) {
    const Verdict verdicts[] = {
        {"refused, the text is the confirmation", "$HSMSSD: OK", "ERROR", false},
        {"sent, the text is ERROR", "ERROR", "OK | $HSMSSD: OK", true},
    };
    for (const Verdict& verdict : verdicts) {
        for (const FakeModemSpot spot : kSpots) {
            SCOPED_TRACE(std::string(verdict.name) + ", " + SpotName(spot));
            ModemTestBench bench(std::string("AT$HSMSSD=* => ") + verdict.answer + "\n", "CDMAMODEM");
            ASSERT_TRUE(bench.Ready()) << bench.Error();
            bench.Modem().SetEcho(true);
            bench.Modem().InjectUnsolicited(spot, kUnsolicited);
            CCDMAModemMessageFeeder feeder(nullptr);
            ASSERT_TRUE(feeder.Connect());
            for (std::size_t i = 0; i < kUnsolicited.size(); ++i) {
                int carry = 0;
                EXPECT_EQ(feeder.SendMessage("12345", verdict.text, 0, carry, nullptr), verdict.sent) << i;
                EXPECT_EQ(feeder.GetErrorCode(), CMessageFeeder::ERROR_NONE) << i;
            }
            EXPECT_EQ(bench.Modem().Messages().size(), kUnsolicited.size()) << "each went out once";
        }
    }
}
