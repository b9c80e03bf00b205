// The SMPP channel inside the headless host: a text-message file dropped into the spool goes to the
// tests' message centre as one submit_sm with the right fields; a centre that refuses the log-on is
// not bound to again on every waiting file.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "common/message_spooler.h"
#include "testing/smpp_centre/smpp_centre.h"
#include "testing/support/child_process.h"
#include "testing/support/instance_paths.h"
#include "testing/support/refusing_simulator_port.h"
#include "testing/support/temp_home.h"
#include "textsender/feeders/smpp_message_feeder.h"
#include "textsender/test_support/fake_channel.h"
#include "textsender/test_support/smpp_feeder_settings.h"

using namespace std::chrono_literals;

namespace {

std::string SmppSetupProgram() {
    return kBinDir + "/vantrell-setup";
}

std::string SmppHostProgram() {
    return kBinDir + "/vantrell";
}

bool SmppHostProgramsBuilt() {
    return std::filesystem::exists(SmppSetupProgram()) && std::filesystem::exists(SmppHostProgram());
}

// Sets up the instance in `home`, its simulator channels pointed away from any peer. Call through
// ASSERT_NO_FATAL_FAILURE.
void SetUpSmppInstance(const TempHome& home) {
    ChildProcess setup({SmppSetupProgram(), "--home", home.Path()}, {});
    ASSERT_TRUE(setup.Started());
    ASSERT_EQ(setup.Wait(), 0) << setup.Output();
    ASSERT_TRUE(PointSimulatorChannelsAtARefusingPort());
}

}  // namespace

TEST(SmppEndToEndTest, HeadlessHostSendsAMessageFileAsSubmitSm) {
    if (!SmppHostProgramsBuilt()) {
        GTEST_SKIP() << "the host or vantrell-setup is not built";
    }
    TempHome home;
    ASSERT_NO_FATAL_FAILURE(SetUpSmppInstance(home));
    SmppCentre centre;
    ASSERT_TRUE(centre.Start(R"({"message_ids":["E2E-1"]})")) << centre.Output();
    home.Write("SMPP_Params.cfg", "Source Address:=Vantrell\nSource Addr TON:=5\nData Coding:=0\n");
    ASSERT_NO_FATAL_FAILURE(ConfigureSmppFeeder(centre.Port()));

    const std::string spool = home.Path() + "/spool/Kestlebury";
    ASSERT_FALSE(WriteMessageFile(spool, {"+4915112345678"}, "through the message centre").empty());

    ChildProcess host({SmppHostProgram(), "--headless"}, {"VANTRELL_TIMING_SCALE=0.001"});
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

// A centre that refuses the password is not asked again for every waiting file: a sending thread binds
// about once per pause between files (1 s, here a fifth of it), the operator is told once with the
// centre's address and answer, and every file waits.
TEST(SmppEndToEndTest, ARefusedBindIsTriedAgainOnlyAfterTheRetryPause) {
    if (!SmppHostProgramsBuilt()) {
        GTEST_SKIP() << "the host or vantrell-setup is not built";
    }
    constexpr double kScale = 0.2;  // VANTRELL_TIMING_SCALE below
    TempHome home;
    ASSERT_NO_FATAL_FAILURE(SetUpSmppInstance(home));
    SmppCentre centre;
    ASSERT_TRUE(centre.Start(R"({"bind_status":14})")) << centre.Output();
    ASSERT_NO_FATAL_FAILURE(ConfigureSmppFeeder(centre.Port()));
    ASSERT_EQ(RegistryStore::WriteDword(kRoot + "\\Spoolers\\#1", "ThreadCount", 1), 0u);
    const std::string spool = home.Path() + "/spool/Kestlebury";
    constexpr int kFiles = 5;
    for (int i = 0; i < kFiles; ++i) {
        ASSERT_FALSE(WriteMessageFile(spool, {"+491511234567" + std::to_string(i)}, "refused").empty());
    }

    // Measured from before the start, so that a late look at the centre only lengthens it.
    const auto started = std::chrono::steady_clock::now();
    ChildProcess host({SmppHostProgram(), "--headless"}, {"VANTRELL_TIMING_SCALE=0.2"});
    ASSERT_TRUE(host.Started());
    constexpr int kBinds = 11;
    const bool bound = centre.AwaitPdu("bind_transmitter", kBinds, 60s);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    host.Signal(SIGTERM);
    EXPECT_EQ(host.Wait(), 0) << host.Output().substr(0, 4000);
    ASSERT_TRUE(bound) << host.Output().substr(0, 4000) << centre.Output().substr(0, 4000);
    // Each bind after the first came a retry pause after the one before it (a little slack for the
    // clock's granularity).
    const auto pause =
        std::chrono::duration_cast<std::chrono::milliseconds>(CMessageSpooler::kBetweenFiles * kScale);
    EXPECT_GE(elapsed, (kBinds - 1) * pause * 9 / 10);
    EXPECT_EQ(
        host.Occurrences("| Logging on to SMSC | Could not log on to SMSC using vantrell at 127.0.0.1:" +
                         std::to_string(centre.Port()) +
                         " (the centre refused the bind with status 0x0000000E, invalid password)"),
        1)
        << host.Output().substr(0, 4000);
    EXPECT_EQ(centre.Pdu("submit_sm"), "");
    int waiting = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(spool)) {
        waiting += entry.is_regular_file() ? 1 : 0;
    }
    EXPECT_EQ(waiting, kFiles);
}
