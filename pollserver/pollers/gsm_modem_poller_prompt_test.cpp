// The GSM receivers share the port with the sending side: a host killed while it sent leaves the modem
// at its send prompt, taking every byte as message text. The receiver's next start cancels that text
// entry (ESC, never Ctrl-Z) before its first command, so nothing is sent and the messages the modem
// holds are read.
#include <gtest/gtest.h>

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
