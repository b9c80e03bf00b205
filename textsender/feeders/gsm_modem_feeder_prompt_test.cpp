// A host killed between "AT+CMGS" and the end of its message leaves the modem at its send prompt,
// taking every byte as message text. The next start cancels that text entry (ESC, never Ctrl-Z)
// before its first command: nothing goes out that the gateway did not mean, the channel connects,
// and the message goes out.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/quenbridge_binding.h"
#include "serial/serial_library_object.h"
#include "textsender/feeders/gsm_modem_message_feeder.h"
#include "textsender/feeders/gsm_phone_message_feeder.h"
#include "textsender/feeders/modem_test_bench.h"
#include "textsender/test_support/test_numbers.h"

namespace {

using namespace std::chrono_literals;

const std::string kModem =
    "ATZ => OK\n"
    "AT => OK\n"
    "AT+CMGF=0 => OK\n"
    "AT+CMGS=* => >\n"
    "PDU => +CMGS: {ref} | OK\n";

std::unique_ptr<CGSMModemMessageFeeder> MakeFeeder(const char* protocol) {
    if (std::string(protocol) == "GSMPHONE") {
        return std::make_unique<CGSMPhoneMessageFeeder>(nullptr);
    }
    return std::make_unique<CGSMModemMessageFeeder>(nullptr);
}

// The messages the modem took and accepted.
std::vector<FakeModemMessage> Accepted(const FakeModem& modem) {
    std::vector<FakeModemMessage> accepted;
    for (const FakeModemMessage& message : modem.Messages()) {
        if (message.accepted) {
            accepted.push_back(message);
        }
    }
    return accepted;
}

}  // namespace

// Each round is a kill at the prompt and a start: every message goes out once, nothing else does.
TEST(GsmModemFeederPromptTest, StartAfterAKillAtThePromptCancelsTheTextEntryAndSends) {
    struct Case {
        const char* protocol;
        bool cancel_answered;  // the modem answers the ESC "OK", or nothing
        bool echo;
        std::string taken;  // what the modem took as text before the kill
    };
    const std::vector<Case> cases = {
        {"GSMMODEM", true, false, ""},
        {"GSMMODEM", true, false, "0011000C9194711032547600000B"},
        {"GSMMODEM", false, false, "0011000C91947110325476"},
        {"GSMMODEM", true, true, "ATZ\rATZ\r"},  // commands of earlier starts, swallowed
        {"GSMPHONE", true, false, "0011000C91947110"},
        {"GSMPHONE", false, true, "AT\rAT\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.protocol) + (c.cancel_answered ? " ESC answered" : " ESC silent") +
                     (c.echo ? ", echo" : "") + ", holding \"" + ModemBytesForLog(c.taken) + "\"");
        ScopedTimingScale scale(0.05);  // the answer wait becomes 3 s
        ModemTestBench bench(kModem, c.protocol);
        ASSERT_TRUE(bench.Ready()) << bench.Error();
        bench.Modem().SetCancelAnswer(c.cancel_answered);
        bench.Modem().SetEcho(c.echo, false);
        for (int round = 1; round <= 3; ++round) {
            SCOPED_TRACE(round);
            bench.Modem().LeaveAtPrompt(c.taken);
            const std::string before = bench.Modem().Received();
            std::unique_ptr<CGSMModemMessageFeeder> feeder = MakeFeeder(c.protocol);
            const std::string text = "Sent after kill " + std::to_string(round);
            ASSERT_TRUE(SendReconnecting(*feeder, kFeederNumber, text));
            feeder.reset();
            const std::string since = bench.Modem().Received().substr(before.size());
            EXPECT_EQ(since.substr(0, 1), "\x1B") << "ESC is the first byte: " << ModemBytesForLog(since);
            EXPECT_EQ(since.find('\x1A'), since.rfind('\x1A')) << "one Ctrl-Z, the message's own";
            const std::vector<FakeModemMessage> accepted = Accepted(bench.Modem());
            ASSERT_EQ(accepted.size(), static_cast<std::size_t>(round));
            EXPECT_EQ(accepted.back().number, kFeederNumber);
            EXPECT_EQ(bench.Modem().Messages().size(), static_cast<std::size_t>(round))
                << "nothing but the messages meant was sent";
        }
        const std::vector<GammuPdu> decoded = DecodeModemPdus(bench.Modem().Pdus());
        ASSERT_EQ(decoded.size(), 3u);
        for (int round = 1; round <= 3; ++round) {
            EXPECT_EQ(decoded[round - 1].text_hex, ModemUtf8Hex("Sent after kill " + std::to_string(round)));
        }
    }
}

// The modem is left as a host killed right after its "AT+CMGS" and part of the message leaves it,
// its port closed without a word more; the next start sends only what it means to.
TEST(GsmModemFeederPromptTest, HostKilledMidMessageLeavesNothingThatGoesOut) {
    ScopedTimingScale scale(0.05);
    ModemTestBench bench(kModem);
    ASSERT_TRUE(bench.Ready()) << bench.Error();
    {
        QuenbridgeBinding dead_host;
        ASSERT_TRUE(dead_host.Bind("Feeders", "GSMMODEM", nullptr));
        CSerialLibraryObject* comm = dead_host.Comm();
        ASSERT_EQ(comm->Lock(kSerialWaitInfinite), 1);
        ASSERT_EQ(comm->OpenPort(ModemTestBench::kPort), 1);
        ASSERT_EQ(comm->SetConnectParameter("9600,8,N,1,N"), 1);
        ASSERT_EQ(comm->WriteString("AT+CMGS=23\r"), 1);
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (bench.Modem().Sent().find("> ") == std::string::npos &&
               std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_EQ(comm->WriteString("0011000C9194711032547600"), 1);
        ASSERT_TRUE(bench.Modem().AwaitReceived("47600", 5000ms));
        comm->ClosePort();
        comm->Unlock();
    }
    CGSMModemMessageFeeder feeder(nullptr);
    ASSERT_TRUE(SendReconnecting(feeder, kFeederNumber, "Meant"));
    const std::vector<FakeModemMessage> messages = bench.Modem().Messages();
    ASSERT_EQ(messages.size(), 1u) << "the half message of the killed host never went out";
    EXPECT_TRUE(messages[0].accepted);
    const std::vector<GammuPdu> decoded = DecodeModemPdus(bench.Modem().Pdus());
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_EQ(decoded[0].text_hex, ModemUtf8Hex("Meant"));
}
