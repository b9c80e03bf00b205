// The SMPP channel inside the headless host: a text-message file dropped into the spool goes to the
// tests' message centre as one submit_sm with the right fields.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "testing/smpp_centre/smpp_centre.h"
#include "testing/support/child_process.h"
#include "testing/support/instance_paths.h"
#include "testing/support/refusing_simulator_port.h"
#include "testing/support/temp_home.h"
#include "textsender/test_support/fake_channel.h"
#include "textsender/test_support/smpp_feeder_settings.h"

using namespace std::chrono_literals;

TEST(SmppEndToEndTest, HeadlessHostSendsAMessageFileAsSubmitSm) {
    const std::string setup_program = kBinDir + "/vantrell-setup";
    const std::string host_program = kBinDir + "/vantrell";
    for (const std::string& program : {setup_program, host_program}) {
        if (!std::filesystem::exists(program)) {
            GTEST_SKIP() << program << " is not built";
        }
    }
    TempHome home;
    {
        ChildProcess setup({setup_program, "--home", home.Path()}, {});
        ASSERT_TRUE(setup.Started());
        ASSERT_EQ(setup.Wait(), 0) << setup.Output();
        ASSERT_TRUE(PointSimulatorChannelsAtARefusingPort());
    }
    SmppCentre centre;
    ASSERT_TRUE(centre.Start(R"({"message_ids":["E2E-1"]})")) << centre.Output();
    home.Write("SMPP_Params.cfg", "Source Address:=Vantrell\nSource Addr TON:=5\nData Coding:=0\n");
    ASSERT_NO_FATAL_FAILURE(ConfigureSmppFeeder(centre.Port()));

    const std::string spool = home.Path() + "/spool/Kestlebury";
    ASSERT_FALSE(WriteMessageFile(spool, {"+4915112345678"}, "through the message centre").empty());

    ChildProcess host({host_program, "--headless"}, {"VANTRELL_TIMING_SCALE=0.001"});
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(centre.AwaitPdu("submit_sm", 1, 60s)) << host.Output() << centre.Output();
    // The centre's message_id names the message (a plain send, mode 0).
    EXPECT_TRUE(host.AwaitOutput("| SMS Message Sent | Size: 26 Mobile: +4915112345678, Msgref E2E-1\n", 60s))
        << host.Output().substr(0, 4000);
    host.Signal(SIGTERM);
    EXPECT_EQ(host.Wait(), 0) << host.Output().substr(0, 4000);

    const std::string bind = centre.Pdu("bind_transmitter");
    EXPECT_EQ(SmppCentre::Field(bind, "system_id"), "vantrell");
    EXPECT_EQ(SmppCentre::Field(bind, "password"), "pw");
    const std::string submit = centre.Pdu("submit_sm");
    EXPECT_EQ(SmppCentre::Field(submit, "destination_addr"), "+4915112345678");
    EXPECT_EQ(SmppCentre::Field(submit, "source_addr"), "Vantrell");
    EXPECT_EQ(SmppCentre::Field(submit, "source_addr_ton"), "5");
    EXPECT_EQ(SmppCentre::Field(submit, "short_message_hex"), SmppCentre::Hex("through the message centre"));
    EXPECT_EQ(SmppCentre::Field(submit, "sequence_number"), "2");
    EXPECT_EQ(centre.Pdu("submit_sm", 1), "");  // sent once
}
