// The modem feeders when the receiving side drives another port: the serial library drives one port
// per process, so the feeder does not open its own; it says why and the message waits.
#include "textsender/feeders/modem_message_feeder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "testing/fake_modem/other_side_port_hold.h"
#include "textsender/feeders/cdma_modem_message_feeder.h"
#include "textsender/feeders/gsm_modem_message_feeder.h"
#include "textsender/feeders/gsm_phone_message_feeder.h"
#include "textsender/feeders/modem_test_bench.h"

namespace {

std::unique_ptr<CModemMessageFeeder> MakeModemFeeder(const std::string& protocol) {
    if (protocol == "GSMPHONE") {
        return std::make_unique<CGSMPhoneMessageFeeder>(nullptr);
    }
    if (protocol == "CDMAMODEM") {
        return std::make_unique<CCDMAModemMessageFeeder>(nullptr);
    }
    return std::make_unique<CGSMModemMessageFeeder>(nullptr);
}

}  // namespace

// While the receiving side drives COM4, a feeder on COM3 does not open: its connect fails as a port
// that did not open, naming both ports, and neither modem hears from it. Once the port is free the
// message goes out on the feeder's own modem.
TEST(ModemMessageFeederTest, AFeederWhosePortIsNotTheOneOpenDoesNotOpen) {
    ScopedTimingScale scale(0.01);
    for (const std::string protocol : {"GSMMODEM", "GSMPHONE", "CDMAMODEM"}) {
        SCOPED_TRACE(protocol);
        ModemTestBench bench(kFakeModemDefaultRules, protocol.c_str());
        ASSERT_TRUE(bench.Ready()) << bench.Error();
        OtherSidePortHold receiving(bench.Home().Path(), "Receivers", QUENBRIDGE_MODULE);
        ASSERT_TRUE(receiving.Ready()) << receiving.Error();
        const std::unique_ptr<CModemMessageFeeder> feeder = MakeModemFeeder(protocol);

        ASSERT_TRUE(receiving.Open());
        for (int attempt = 0; attempt < 2; ++attempt) {
            EXPECT_FALSE(feeder->Connect()) << "attempt " << attempt;
            if (protocol != "CDMAMODEM") {  // the CDMA channel's connect gives no error code
                EXPECT_EQ(feeder->GetErrorCode(), CMessageFeeder::ERROR_PORTOPENFAILED);
            }
            const std::string why = feeder->GetFailureReason();
            EXPECT_NE(why.find("COM3 is not opened"), std::string::npos) << why;
            EXPECT_NE(why.find("has COM4 open"), std::string::npos) << why;
            EXPECT_NE(why.find("sending and receiving share one modem"), std::string::npos) << why;
        }
        EXPECT_EQ(receiving.Modem().Received(), "") << "the feeder talked to the receiving side's modem";
        EXPECT_EQ(bench.Modem().Connections(), 0);

        receiving.Close();
        ASSERT_TRUE(feeder->Connect()) << feeder->GetFailureReason();
        int carry = 0;
        EXPECT_TRUE(feeder->SendMessage("+15550100002", "on its own modem", 0, carry, nullptr));
        EXPECT_EQ(bench.Modem().Messages().size(), 1u);
        EXPECT_EQ(receiving.Modem().Received(), "");
        feeder->Disconnect();
    }
}
