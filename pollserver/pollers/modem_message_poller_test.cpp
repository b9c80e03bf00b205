// The modem receivers when the sending side drives another port: the serial library drives one port
// per process, so the receiver does not open its own, says so, and keeps trying.
#include "pollserver/pollers/modem_message_poller.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/error_message.h"
#include "common/modem_port.h"
#include "common/vantrell_settings.h"
#include "platform/spool_file_ops.h"
#include "pollserver/pollers/cdma_modem_message_poller.h"
#include "pollserver/pollers/gsm_modem_message_poller.h"
#include "pollserver/pollers/gsm_phone_message_poller.h"
#include "pollserver/pollers/modem_receiver_bench.h"
#include "testing/fake_modem/other_side_port_hold.h"

namespace {

std::unique_ptr<CModemMessagePoller> MakeModemReceiver(const std::string& protocol) {
    if (protocol == "GSMPHONE") {
        return std::make_unique<CGSMPhoneMessagePoller>(nullptr);
    }
    if (protocol == "CDMAMODEM") {
        return std::make_unique<CCDMAModemMessagePoller>(nullptr);
    }
    return std::make_unique<CGSMModemMessagePoller>(nullptr);
}

// The extra information of every notification in `folder`, each checked to be a port failure.
std::vector<std::string> PortNotifications(const std::string& folder) {
    std::vector<std::string> names;
    ListTmpFiles(folder, names);
    std::vector<std::string> extras;
    for (const std::string& name : names) {
        CErrorMessage notice;
        EXPECT_TRUE(notice.ReadMessageFile(folder + "/" + name)) << name;
        EXPECT_EQ(notice.GetErrorCode(), CErrorMessage::kSMSCAccessError);
        extras.push_back(notice.GetExtraInfo());
    }
    return extras;
}

}  // namespace

// While the sending side drives COM4, a receiver on COM3 does not open: every cycle fails naming both
// ports, the administrator is sent one notification, and neither modem hears from the receiver. Once
// the port is free the receiver connects; a later clash is a new episode.
TEST(ModemMessagePollerTest, AReceiverWhosePortIsNotTheOneOpenDoesNotOpenAndIsToldOnce) {
    for (const std::string protocol : {"GSMMODEM", "GSMPHONE", "CDMAMODEM"}) {
        SCOPED_TRACE(protocol);
        ModemReceiverBench bench("else AT* => OK\n", protocol.c_str());
        ASSERT_TRUE(bench.Ready()) << bench.Error();
        OtherSidePortHold sending(bench.Home().Path(), "Feeders", QUENBRIDGE_MODULE);
        ASSERT_TRUE(sending.Ready()) << sending.Error();
        const std::string errors = bench.Home().Path() + "/spool/error";
        std::filesystem::create_directories(errors);
        const CVantrellSettings saved = AppSettings();
        AppSettings().m_strErrorSpoolDir = errors;
        AppSettings().m_strAdministrator = "admin@example.org";

        const std::unique_ptr<CModemMessagePoller> receiver = MakeModemReceiver(protocol);
        ASSERT_TRUE(sending.Open());
        for (int cycle = 0; cycle < 3; ++cycle) {
            EXPECT_FALSE(receiver->Connect()) << "cycle " << cycle;
            const std::string why = receiver->TakeFailureReason();
            EXPECT_NE(why.find("COM3 is not opened"), std::string::npos) << why;
            EXPECT_NE(why.find("has COM4 open"), std::string::npos) << why;
            EXPECT_NE(why.find("sending and receiving share one modem"), std::string::npos) << why;
            receiver->Disconnect();
        }
        std::vector<std::string> told = PortNotifications(errors);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0].find("Receiver " + protocol + " could not connect to COM3 (COM3 is not opened"),
                  std::string::npos)
            << told[0];
        EXPECT_NE(told[0].find("has COM4 open"), std::string::npos) << told[0];
        EXPECT_EQ(sending.Modem().Received(), "") << "the receiver talked to the sending side's modem";
        EXPECT_EQ(bench.Modem().Connections(), 0);

        sending.Close();
        EXPECT_TRUE(receiver->Connect()) << receiver->TakeFailureReason();
        receiver->Disconnect();
        ASSERT_TRUE(sending.Open());
        EXPECT_FALSE(receiver->Connect());
        receiver->Disconnect();
        sending.Close();
        told = PortNotifications(errors);
        EXPECT_EQ(told.size(), 2u);
        AppSettings() = saved;
    }
}
