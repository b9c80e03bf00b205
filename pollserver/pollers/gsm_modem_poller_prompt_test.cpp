// The GSM receivers share the port with the sending side: a host killed while it sent leaves the modem
// at its send prompt, taking every byte as message text. The receiver's next start cancels that text
// entry (ESC, never Ctrl-Z) before its first command, so nothing is sent and the messages the modem
// holds are read.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "pollserver/pollers/gsm_modem_message_poller.h"
#include "pollserver/pollers/gsm_phone_message_poller.h"
#include "pollserver/pollers/modem_receiver_bench.h"

namespace {

std::unique_ptr<CGSMModemMessagePoller> MakePoller(const char* protocol) {
    if (std::string(protocol) == "GSMPHONE") {
        return std::make_unique<CGSMPhoneMessagePoller>(nullptr);
    }
    return std::make_unique<CGSMModemMessagePoller>(nullptr);
}

// As the poll thread does, a few cycles: an answer the modem gave late fails one cycle at most.
bool ConnectWithinCycles(CMessagePoller& poller) {
    for (int cycle = 0; cycle < 3; ++cycle) {
        if (poller.Connect()) {
            return true;
        }
    }
    return false;
}

}  // namespace

TEST(GsmModemPollerPromptTest, StartAfterAKillAtThePromptCancelsTheTextEntryAndReads) {
    struct Case {
        const char* protocol;
        bool cancel_answered;  // the modem answers the ESC "OK", or nothing
        std::string taken;     // what the modem took as text before the kill
    };
    const std::vector<Case> cases = {
        {"GSMMODEM", true, "0011000C9194711032547600000B"},
        {"GSMMODEM", false, "ATZ\rATZ\r"},
        {"GSMPHONE", true, ""},
        {"GSMPHONE", false, "0011000C91947110"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.protocol) + (c.cancel_answered ? " ESC answered" : " ESC silent") +
                     ", holding \"" + ModemBytesForLog(c.taken) + "\"");
        ModemReceiverBench bench("PDU => +CMGS: {ref} | OK\nelse AT* => OK\n", c.protocol);
        ASSERT_TRUE(bench.Ready()) << bench.Error();
        ScopedTimingScale scale(0.05);  // the answer wait becomes 3 s
        bench.Modem().SetCancelAnswer(c.cancel_answered);
        bench.Modem().StoreMessage("+15550100001", "Held through the kill");
        bench.Modem().LeaveAtPrompt(c.taken);

        const std::unique_ptr<CGSMModemMessagePoller> poller = MakePoller(c.protocol);
        ASSERT_TRUE(ConnectWithinCycles(*poller));
        const auto read = FetchAllConfirmed(*poller, 5);
        poller->Disconnect();
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0].first, "+15550100001");
        EXPECT_EQ(read[0].second, "Held through the kill");
        EXPECT_TRUE(bench.Modem().StoredIndexes().empty());
        EXPECT_EQ(bench.Modem().Received().substr(0, 1), "\x1B") << "ESC is the first byte";
        EXPECT_TRUE(bench.Modem().Messages().empty()) << "nothing was sent";
        EXPECT_TRUE(bench.Modem().Pdus().empty());
    }
}

// A receiver on a port of its own opens it afresh at every cycle. ESC goes out at the first cycle,
// and again only after a cycle whose exchange broke off: no answer to a command, or the port lost.
TEST(GsmModemPollerPromptTest, EscGoesOutAtTheFirstCycleAndAfterABrokenExchangeOnly) {
    for (const char* protocol : {"GSMMODEM", "GSMPHONE"}) {
        SCOPED_TRACE(protocol);
        ModemReceiverBench bench("else AT* => OK\n", protocol);
        ASSERT_TRUE(bench.Ready()) << bench.Error();
        const std::unique_ptr<CGSMModemMessagePoller> poller = MakePoller(protocol);
        auto escs = [&] {
            const std::string received = bench.Modem().Received();
            return std::count(received.begin(), received.end(), '\x1B');
        };
        // As the poll thread runs a cycle; false when it did not connect.
        auto cycle = [&] {
            const bool connected = ConnectWithinCycles(*poller);
            if (connected) {
                FetchAllConfirmed(*poller, 5);
            }
            poller->Disconnect();
            return connected;
        };
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(cycle());
            EXPECT_EQ(escs(), 1) << "cycle " << i;
        }
        std::string error;
        ASSERT_TRUE(bench.Modem().AddRulesFirst("AT+CMGL=4 [1] =>\n", &error)) << error;
        ASSERT_TRUE(cycle());  // the listing gets no answer
        EXPECT_EQ(escs(), 1);
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(cycle());
            EXPECT_EQ(escs(), 2) << "after no answer, cycle " << i;
        }
        bench.Modem().HangUpOn("AT+CMGL");
        ASSERT_TRUE(cycle());
        ASSERT_TRUE(bench.Modem().AwaitRestarts(1, std::chrono::seconds(5)));
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(cycle());
            EXPECT_EQ(escs(), 3) << "after the port was lost, cycle " << i;
        }
    }
}
