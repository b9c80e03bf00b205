// The poll server with real receivers whose source cannot be reached: the operator reads one event
// when connecting or logging on starts failing and one when it works again, however many cycles
// fail in between.
#include "pollserver/receiver_reachability.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/main_window_port.h"
#include "common/registry_layout.h"
#include "common/vantrell_settings.h"
#include "platform/timing_profile.h"
#include "pollserver/poll_server.h"
#include "pollserver/pollers/gsm_modem_message_poller.h"
#include "pollserver/pollers/simulator_message_poller.h"
#include "pollserver/pollers/smpp_message_poller.h"
#include "pollserver/polling_flag.h"
#include "pollserver/receiver_settings.h"
#include "testing/fake_modem/fake_modem_bench.h"
#include "testing/simulator_peer/simulator_peer.h"
#include "testing/smpp_centre/smpp_centre.h"
#include "testing/support/free_port.h"
#include "testing/support/recording_main_window_sink.h"
#include "testing/support/temp_home.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A real receiver, every call passed on, that counts its poll cycles (its Connect calls).
class CountedPoller : public CMessagePoller {
public:
    CountedPoller(std::unique_ptr<CMessagePoller> poller, std::atomic<int>& cycles)
        : m_pPoller(std::move(poller)), m_Cycles(cycles) {}

    bool Connect() override {
        const bool connected = m_pPoller->Connect();
        ++m_Cycles;
        return connected;
    }
    void Disconnect() override { m_pPoller->Disconnect(); }
    bool Login() override { return m_pPoller->Login(); }
    bool FetchMessage(std::string& mobile, std::string& message, std::string& reserved, int number) override {
        return m_pPoller->FetchMessage(mobile, message, reserved, number);
    }
    bool Logout() override { return m_pPoller->Logout(); }
    bool FetchDeliveryStatus(PollerDeliveryStatus& status) override {
        return m_pPoller->FetchDeliveryStatus(status);
    }
    void ConfirmMessage(bool stored) override { m_pPoller->ConfirmMessage(stored); }
    bool FetchHeldMessage(std::string& mobile, std::string& message) override {
        return m_pPoller->FetchHeldMessage(mobile, message);
    }
    void SetStopSignal(const WakeEvent* stop) override { m_pPoller->SetStopSignal(stop); }
    std::string DescribeEndpoint() const override { return m_pPoller->DescribeEndpoint(); }
    std::string TakeFailureReason() override { return m_pPoller->TakeFailureReason(); }

private:
    std::unique_ptr<CMessagePoller> m_pPoller;
    std::atomic<int>& m_Cycles;
};

class ReceiverReachabilityTest : public ::testing::Test {
protected:
    ReceiverReachabilityTest() {
        fs::create_directories(m_Home.Path() + "/spool/request");
        AppSettings().m_strRequestSpoolDir = m_Home.Path() + "/spool/request";
    }
    ~ReceiverReachabilityTest() override {
        if (m_pServer && g_bPolling.load()) {
            m_pServer->Stop();
        }
        AppSettings() = m_SavedApp;
        ActiveReceiverSettings() = m_SavedReceiver;
    }

    // Starts the poll server with the receiver `make` gives, set up by `settings`.
    template <class Poller>
    void Start(const ChannelSettings& settings) {
        m_pServer = std::make_unique<CPollServer>([this, settings](const std::string&, std::string&) {
            ActiveReceiverSettings() = settings;
            return std::make_unique<CountedPoller>(std::make_unique<Poller>(nullptr), m_nCycles);
        });
        ASSERT_TRUE(m_pServer->Start().IsValid());
    }
    // Waits until `more` further cycles have run.
    bool AwaitCycles(int more) {
        const int target = m_nCycles.load() + more;
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (m_nCycles.load() < target) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    bool AwaitNotice(const std::string& line) {
        const auto end = std::chrono::steady_clock::now() + 20s;
        for (;;) {
            const std::vector<std::string> notices = m_Sink.NoticeLines();
            if (std::find(notices.begin(), notices.end(), line) != notices.end()) {
                return true;
            }
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(1ms);
        }
    }
    // The notices about reaching the source (actions 19 and 20).
    std::vector<std::string> ReachNotices() {
        std::vector<std::string> found;
        for (const std::string& line : m_Sink.NoticeLines()) {
            if (line.rfind("19|", 0) == 0 || line.rfind("20|", 0) == 0) {
                found.push_back(line);
            }
        }
        return found;
    }
    static ChannelSettings Simulator(std::uint16_t port, const std::string& password = "simulator") {
        ChannelSettings settings;
        settings.Protocol = "SIMULATOR";
        settings.IpAddress = "127.0.0.1";
        settings.Port = port;
        settings.UserId = "simulator";
        settings.Password = password;
        return settings;
    }

    TempHome m_Home;
    ScopedTimingScale m_Scale{0.001};  // 5 s pauses become 5 ms
    RecordingMainWindowSink m_Sink;
    ScopedMainWindowSink m_Installed{m_Sink};
    const CVantrellSettings m_SavedApp = AppSettings();
    const ChannelSettings m_SavedReceiver = ActiveReceiverSettings();
    std::atomic<int> m_nCycles{0};
    std::unique_ptr<CPollServer> m_pServer;
};

}  // namespace

// A peer that is not there, then comes up, then goes away again: failing, working again, and a new
// failing episode, each said once.
TEST_F(ReceiverReachabilityTest, AnUnreachablePeerIsSaidOnceAndSoIsItsReturn) {
    const std::uint16_t port = FreeLoopbackPort();
    Start<CSimulatorMessagePoller>(Simulator(port));
    ASSERT_TRUE(AwaitCycles(5));

    simulator_peer::SimulatorPeerOptions options;
    options.port = port;
    auto peer = std::make_unique<simulator_peer::SimulatorPeer>(options);
    ASSERT_TRUE(peer->Start());
    peer->Deliver("4711:back again");
    ASSERT_TRUE(peer->WaitForLogins(1, 20s));
    ASSERT_TRUE(AwaitNotice("27|From 4711|4"));
    peer.reset();
    ASSERT_TRUE(AwaitCycles(5));
    m_pServer->Stop();

    const std::string failing =
        "19|Receiver SIMULATOR could not connect to 127.0.0.1:" + std::to_string(port) +
        " (Connection refused (111)); trying again every 5 seconds|5";
    std::vector<std::string> notices = ReachNotices();
    // A cycle that had just connected when the peer went sees its log-on broken off first: a reason
    // of its own, said once before the refusals.
    const std::string broken_off = "20|Receiver SIMULATOR could not log on at 127.0.0.1:" +
                                   std::to_string(port) + " (the connection ended: ";
    if (notices.size() == 4 && notices[2].rfind(broken_off, 0) == 0) {
        notices.erase(notices.begin() + 2);
    }
    EXPECT_EQ(notices,
              (std::vector<std::string>{
                  failing,
                  "19|Receiver SIMULATOR works again: connected to 127.0.0.1:" + std::to_string(port) + "|4",
                  failing}));
}

// A peer that refuses the login: said once, with the peer's answer.
TEST_F(ReceiverReachabilityTest, ARefusedLoginIsSaidOnceWithThePeersAnswer) {
    simulator_peer::SimulatorPeer peer;
    ASSERT_TRUE(peer.Start());
    Start<CSimulatorMessagePoller>(Simulator(static_cast<std::uint16_t>(peer.Port()), "wrong"));
    ASSERT_TRUE(AwaitCycles(5));
    m_pServer->Stop();
    EXPECT_EQ(ReachNotices(),
              std::vector<std::string>{
                  "20|Receiver SIMULATOR could not log on at 127.0.0.1:" + std::to_string(peer.Port()) +
                  " (the peer answered -ERR login refused); trying "
                  "again every 5 seconds|5"});
}

// A message centre that refuses the receiver's bind first with one status and then with another: each
// status is said once, with what it means, and one said before is not said again.
TEST_F(ReceiverReachabilityTest, ACentreWhoseRefusalChangesIsSaidAgainWithTheStatusMeaning) {
    SmppCentre centre;
    ASSERT_TRUE(centre.Start(R"({"bind_status":5})")) << centre.Output();
    ChannelSettings settings;
    settings.Protocol = "SMPP";
    settings.IpAddress = "127.0.0.1";
    settings.Port = static_cast<std::uint32_t>(centre.Port());
    settings.UserId = "rx";
    settings.Password = "pw";
    Start<CSMPPMessagePoller>(settings);
    ASSERT_TRUE(AwaitCycles(3));
    for (const int status : {0x58, 0x05, 0x58}) {
        ASSERT_TRUE(centre.Control("\"bind_status\":" + std::to_string(status))) << centre.Output();
        ASSERT_TRUE(AwaitCycles(3));
    }
    m_pServer->Stop();
    const std::string refused =
        "20|Receiver SMPP could not log on at 127.0.0.1:" + std::to_string(centre.Port()) +
        " (the centre refused the bind with status ";
    EXPECT_EQ(ReachNotices(),
              (std::vector<std::string>{
                  refused + "0x00000005, already in bound state); trying again every 5 seconds|5",
                  refused + "0x00000058, throttling error, message limits exceeded); trying again every 5 "
                            "seconds|5"}));
}

// A modem receiver on a COM port whose device is not there names the port and the serial library's
// reason.
TEST_F(ReceiverReachabilityTest, AModemReceiverWithoutItsDeviceNamesThePortAndReason) {
    FakeModemBench bench(RegistryLayout::Receivers::kKey, QUENBRIDGE_MODULE, "ATZ => OK\n");
    ASSERT_TRUE(bench.Ready()) << bench.Error();
    const std::string missing = bench.Home().Path() + "/dev/COM8";
    ASSERT_EQ(::symlink((bench.Home().Path() + "/dev/no-such-device").c_str(), missing.c_str()), 0);
    ChannelSettings settings = FakeModemBench::PortSettings("GSMMODEM");
    settings.Port = 8;
    Start<CGSMModemMessagePoller>(settings);
    ASSERT_TRUE(AwaitCycles(5));
    m_pServer->Stop();
    EXPECT_EQ(ReachNotices(),
              std::vector<std::string>{"19|Receiver GSMMODEM could not connect to COM8 (" + missing +
                                       ": No such file or directory (2)); trying again every "
                                       "5 seconds|5"});
}
