// A sending thread that cannot open its channel: what the operator sees (events) and what the
// administrator is sent (notification files, read back from the error spool folder), once per episode.
#include "textsender/engine/channel_failure_report.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/error_message.h"
#include "common/main_window_port.h"
#include "common/vantrell_settings.h"
#include "platform/timing_profile.h"
#include "testing/simulator_peer/simulator_peer.h"
#include "testing/smpp_centre/smpp_centre.h"
#include "testing/support/free_port.h"
#include "testing/support/recording_main_window_sink.h"
#include "testing/support/temp_home.h"
#include "textsender/engine/feeder_thread.h"
#include "textsender/feeders/modem_test_bench.h"
#include "textsender/test_support/fake_channel.h"

namespace {

struct Notification {
    int code = 0;
    std::string address;
    std::string extra;
};

class ChannelFailureTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppSettings().m_strFeederProtocol = "SIMULATOR";
        AppSettings().m_strErrorSpoolDir = m_Home.Path() + "/errors";
        AppSettings().m_strAdministrator = "admin@localhost";
        ::mkdir(AppSettings().m_strErrorSpoolDir.c_str(), 0775);
        ActiveFeederSettings() = ChannelSettings{};
        ActiveFeederSettings().IpAddress = "127.0.0.1";
        ActiveFeederSettings().UserId = "simulator";
        ActiveFeederSettings().Password = "simulator";
        ActiveFeederSettings().MsgSize = 160;
        ActiveFeederSettings().GroupSMS = 1;
    }
    void TearDown() override {
        AppSettings() = m_SavedApp;
        ActiveFeederSettings() = m_SavedFeeder;
    }

    // The notifications written so far, by error code.
    std::vector<Notification> Notifications() {
        std::vector<Notification> found;
        for (const std::string& path : TmpFiles(AppSettings().m_strErrorSpoolDir)) {
            CErrorMessage notice;
            EXPECT_TRUE(notice.ReadMessageFile(path));
            found.push_back({notice.GetErrorCode(), notice.GetNotifyAddress(), notice.GetExtraInfo()});
        }
        std::sort(found.begin(), found.end(),
                  [](const Notification& a, const Notification& b) { return a.code < b.code; });
        return found;
    }
    std::vector<int> NotificationCodes() {
        std::vector<int> codes;
        for (const Notification& notification : Notifications()) {
            codes.push_back(notification.code);
        }
        return codes;
    }

    TempHome m_Home;
    ScopedTimingScale m_Scale{0.002};
    RecordingMainWindowSink m_Sink;
    ScopedMainWindowSink m_Installed{m_Sink};
    const CVantrellSettings m_SavedApp = AppSettings();
    const ChannelSettings m_SavedFeeder = ActiveFeederSettings();
};

}  // namespace

// A protocol no channel is made for: every thread of the spooler and every message runs into it, and
// the operator reads it once, with the value as configured and the channels there are.
TEST_F(ChannelFailureTest, AProtocolWithoutAChannelIsSaidOncePlainly) {
    const struct {
        const char* protocol;
        const char* says;
    } cases[] = {
        {"SIMULATR", "No sending channel \"SIMULATR\" exists (Feeders\\Protocol)."},
        {"", "No sending channel is configured: the value Protocol of the key Feeders is missing or empty."},
        {"tap", "The sending channel \"TAP\" (Feeders\\Protocol) is not available in this build."},
        {"SIM\x1b[2JULATOR", "No sending channel \"SIM\\x1B[2JULATOR\" exists (Feeders\\Protocol)."},
    };
    for (const auto& c : cases) {
        m_Sink.Take();
        for (const std::string& path : TmpFiles(AppSettings().m_strErrorSpoolDir)) {
            ::unlink(path.c_str());
        }
        AppSettings().m_strFeederProtocol = c.protocol;
        auto context = HandedOverContext(nullptr);
        CFeederThread first(context);
        CFeederThread second(context);  // another sending thread of the same spooler
        for (int i = 0; i < 3; ++i) {
            EXPECT_FALSE(first.CreateFeeder()) << c.protocol;
            EXPECT_FALSE(second.CreateFeeder()) << c.protocol;
        }
        const std::vector<std::string> notices = m_Sink.NoticeLines();
        ASSERT_EQ(notices.size(), 1u) << c.protocol;
        const std::string& line = notices[0];
        EXPECT_EQ(line.rfind(std::string("19|") + c.says + " Sending channels: SMPP, GSMMODEM,", 0), 0u)
            << line;
        EXPECT_NE(line.find(", SIMULATOR, "), std::string::npos) << line;
        EXPECT_NE(line.find(" The messages wait in the spool folder.|5"), std::string::npos) << line;

        const std::vector<Notification> sent = Notifications();
        ASSERT_EQ(sent.size(), 1u) << c.protocol;
        EXPECT_EQ(sent[0].code, CErrorMessage::kSMSCAccessError);
        EXPECT_EQ(sent[0].address, "admin@localhost");
        EXPECT_NE(sent[0].extra.find("<br>Reason: "), std::string::npos) << sent[0].extra;
        EXPECT_NE(sent[0].extra.find("Sending channels: SMPP"), std::string::npos) << sent[0].extra;
    }
}

// The socket channels name the address and port they tried and the system's reason, once.
TEST_F(ChannelFailureTest, ASocketChannelThatCannotConnectNamesAddressPortAndReasonOnce) {
    const std::uint16_t port = FreeLoopbackPort();
    for (const char* protocol : {"SIMULATOR", "SMPP"}) {
        m_Sink.Take();
        AppSettings().m_strFeederProtocol = protocol;
        ActiveFeederSettings().Port = port;
        CFeederThread thread(HandedOverContext(nullptr));
        for (int i = 0; i < 4; ++i) {
            EXPECT_FALSE(thread.CreateFeeder()) << protocol;
        }
        EXPECT_EQ(m_Sink.NoticeLines(),
                  std::vector<std::string>{"19|Could not connect to SMSC at 127.0.0.1:" +
                                           std::to_string(port) + " (Connection refused (111))|4"})
            << protocol;
    }
}

// A modem channel names its COM port and the serial library's reason: a device that is not there,
// or port settings it cannot take.
TEST_F(ChannelFailureTest, AModemChannelThatCannotConnectNamesThePortAndReason) {
    ModemTestBench bench("ATZ => OK\n");
    ASSERT_TRUE(bench.Ready()) << bench.Error();
    const std::string missing = bench.Home().Path() + "/dev/COM8";
    ASSERT_EQ(::symlink((bench.Home().Path() + "/dev/no-such-device").c_str(), missing.c_str()), 0);
    const struct {
        std::uint32_t port;
        const char* params;
        std::string expected;
    } cases[] = {
        {8, "9600,8,N,1,N",
         "19|Could not connect to SMSC at COM8 (" + missing + ": No such file or directory (2))|4"},
        {3, "fast",
         "19|Could not connect to SMSC at COM3 (port settings \"fast\" refused: no bits per second)|4"},
    };
    for (const auto& c : cases) {
        m_Sink.Take();
        AppSettings().m_strFeederProtocol = "GSMMODEM";
        ActiveFeederSettings().Port = c.port;
        ActiveFeederSettings().Params = c.params;
        CFeederThread thread(HandedOverContext(nullptr));
        EXPECT_FALSE(thread.CreateFeeder());
        EXPECT_FALSE(thread.CreateFeeder());
        EXPECT_EQ(m_Sink.NoticeLines(), std::vector<std::string>{c.expected});
    }
}

// Every sending thread of one channel shares its episode: a failure that differs from the one told
// only in a figure (here the port) is not told again; one with another reason (the device is missing,
// the port settings are refused) is told once, and again not when it comes back.
TEST_F(ChannelFailureTest, ANewReasonIsToldOnceAndAChangedFigureIsNot) {
    ModemTestBench bench("ATZ => OK\n");
    ASSERT_TRUE(bench.Ready()) << bench.Error();
    const std::string missing = bench.Home().Path() + "/dev/COM8";
    ASSERT_EQ(::symlink((bench.Home().Path() + "/dev/no-such-device").c_str(), missing.c_str()), 0);
    const std::uint16_t first_port = FreeLoopbackPort();
    const std::uint16_t second_port = FreeLoopbackPort();
    const std::string refused = " (Connection refused (111))|4";
    const struct {
        const char* protocol;
        std::uint32_t port;
        const char* params;
        std::string told;  // "" when nothing new is told
    } steps[] = {
        {"SIMULATOR", first_port, "",
         "19|Could not connect to SMSC at 127.0.0.1:" + std::to_string(first_port) + refused},
        {"SIMULATOR", second_port, "", ""},
        {"GSMMODEM", 8, "9600,8,N,1,N",
         "19|Could not connect to SMSC at COM8 (" + missing + ": No such file or directory (2))|4"},
        {"GSMMODEM", 3, "fast",
         "19|Could not connect to SMSC at COM3 (port settings \"fast\" refused: no bits per second)|4"},
        {"SIMULATOR", first_port, "", ""},
        {"GSMMODEM", 4, "9600,8,N,1,N", ""},  // a missing device at another port
    };
    ASSERT_EQ(::symlink((bench.Home().Path() + "/dev/no-such-device").c_str(),
                        (bench.Home().Path() + "/dev/COM4").c_str()),
              0);
    auto context = HandedOverContext(nullptr);
    std::vector<std::string> told;
    for (const auto& step : steps) {
        AppSettings().m_strFeederProtocol = step.protocol;
        ActiveFeederSettings().IpAddress = "127.0.0.1";
        ActiveFeederSettings().Port = step.port;
        ActiveFeederSettings().Params = step.params;
        CFeederThread thread(context);  // another sending thread of the same channel
        EXPECT_FALSE(thread.CreateFeeder()) << step.protocol << " " << step.port;
        EXPECT_FALSE(thread.CreateFeeder()) << step.protocol << " " << step.port;
        if (!step.told.empty()) {
            told.push_back(step.told);
        }
    }
    EXPECT_EQ(m_Sink.NoticeLines(), told);
    EXPECT_EQ(NotificationCodes().size(), told.size());
}

// A message centre that refuses the bind first with one status and then with another: each status is
// told once in the episode, with what it means, and a status told before is not told again.
TEST_F(ChannelFailureTest, ACentreWhoseRefusalChangesIsToldAgainWithTheStatusMeaning) {
    SmppCentre centre;
    ASSERT_TRUE(centre.Start(R"({"bind_status":5})")) << centre.Output();
    AppSettings().m_strFeederProtocol = "SMPP";
    ActiveFeederSettings().Port = static_cast<std::uint32_t>(centre.Port());
    ActiveFeederSettings().UserId = "vantrell";
    const std::string refused =
        "20|Could not log on to SMSC using vantrell at 127.0.0.1:" + std::to_string(centre.Port()) +
        " (the centre refused the bind with status ";
    const struct {
        int status;
        std::string told;  // "" when nothing new is told
    } steps[] = {
        {0x05, refused + "0x00000005, already in bound state)|4"},
        {0x05, ""},
        {0x58, refused + "0x00000058, throttling error, message limits exceeded)|4"},
        {0x05, ""},
        {0x58, ""},
    };
    auto context = HandedOverContext(nullptr);
    CFeederThread first(context);
    CFeederThread second(context);  // another sending thread of the same channel
    std::vector<std::string> told;
    for (const auto& step : steps) {
        ASSERT_TRUE(centre.Control("\"bind_status\":" + std::to_string(step.status))) << centre.Output();
        EXPECT_FALSE(first.CreateFeeder()) << step.status;
        EXPECT_FALSE(second.CreateFeeder()) << step.status;
        if (!step.told.empty()) {
            told.push_back(step.told);
        }
    }
    EXPECT_EQ(m_Sink.NoticeLines(), told);
    const std::vector<Notification> sent = Notifications();
    ASSERT_EQ(sent.size(), 2u);
    for (const Notification& notification : sent) {
        EXPECT_EQ(notification.code, CErrorMessage::kSMSCLoginError);
    }
    const bool throttled_notified = std::any_of(sent.begin(), sent.end(), [](const Notification& n) {
        return n.extra.find("status 0x00000058, throttling error") != std::string::npos;
    });
    EXPECT_TRUE(throttled_notified);
}

namespace {

// Sending threads opening the channel against the simulator peer.
class SimulatorChannelFailureTest : public ChannelFailureTest {
protected:
    void SetUp() override {
        ChannelFailureTest::SetUp();
        ASSERT_TRUE(m_Peer.Start());
    }

    simulator_peer::SimulatorPeer m_Peer;
};

}  // namespace

// A refused connection and a refused login: one event and one notification each.
TEST_F(SimulatorChannelFailureTest, ConnectAndLoginFailuresAreReported) {
    const std::uint16_t closed = FreeLoopbackPort();
    CFeederThread thread(HandedOverContext(nullptr));
    ActiveFeederSettings().Port = closed;
    EXPECT_FALSE(thread.CreateFeeder());
    ActiveFeederSettings().Port = m_Peer.Port();
    ActiveFeederSettings().Password = "wrong";
    EXPECT_FALSE(thread.CreateFeeder());
    EXPECT_EQ(thread.Feeder(), nullptr);
    ActiveFeederSettings().Password = "simulator";
    EXPECT_TRUE(thread.CreateFeeder());
    EXPECT_NE(thread.Feeder(), nullptr);

    EXPECT_EQ(m_Sink.NoticeLines(),
              (std::vector<std::string>{"19|Could not connect to SMSC at 127.0.0.1:" +
                                            std::to_string(closed) + " (Connection refused (111))|4",
                                        "20|Could not log on to SMSC using simulator at 127.0.0.1:" +
                                            std::to_string(m_Peer.Port()) + "|4"}));
    EXPECT_EQ(NotificationCodes(),
              (std::vector<int>{CErrorMessage::kSMSCAccessError, CErrorMessage::kSMSCLoginError}));
}

// A wrong password or an unreachable centre is tried again for every message and by every thread;
// the operator and the administrator hear of it once per episode: at its start and when it changes.
TEST_F(SimulatorChannelFailureTest, ARepeatedChannelFailureIsReportedOncePerEpisode) {
    auto context = HandedOverContext(nullptr);
    CFeederThread first(context);
    CFeederThread second(context);  // another sending thread of the same channel
    ActiveFeederSettings().Port = m_Peer.Port();
    ActiveFeederSettings().Password = "wrong";
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(first.CreateFeeder());
        EXPECT_FALSE(second.CreateFeeder());
    }
    EXPECT_EQ(m_Sink.NoticeLines(),
              std::vector<std::string>{"20|Could not log on to SMSC using simulator at 127.0.0.1:" +
                                       std::to_string(m_Peer.Port()) + "|4"});
    EXPECT_EQ(NotificationCodes(), std::vector<int>{CErrorMessage::kSMSCLoginError});
    ActiveFeederSettings().Port = FreeLoopbackPort();
    EXPECT_FALSE(first.CreateFeeder());
    EXPECT_FALSE(second.CreateFeeder());
    EXPECT_EQ(m_Sink.NoticeLines().size(), 2u);
    EXPECT_EQ(NotificationCodes(),
              (std::vector<int>{CErrorMessage::kSMSCAccessError, CErrorMessage::kSMSCLoginError}));
}

// The episode ends when a channel opens, or when another thread's channel sends a message: the next
// failure is reported again.
TEST_F(ChannelFailureTest, AnOpenedChannelOrASentMessageEndsTheEpisode) {
    const std::string root = m_Home.Path() + "/spool/Kestlebury";
    for (const char* folder : {"InProccess", "Failed", "1"}) {
        ::mkdir(m_Home.File(std::string("spool/Kestlebury/") + folder).c_str(), 0775);
    }
    auto script = std::make_shared<FakeChannelScript>();
    auto context = HandedOverContext(script);
    CFeederThread sending(context);
    CFeederThread failing(context);
    script->connect_ok = false;
    EXPECT_FALSE(failing.CreateFeeder());
    EXPECT_FALSE(failing.CreateFeeder());
    EXPECT_EQ(m_Sink.NoticeLines().size(), 1u);
    EXPECT_EQ(NotificationCodes(), std::vector<int>{CErrorMessage::kSMSCAccessError});

    script->connect_ok = true;
    ASSERT_TRUE(sending.CreateFeeder());  // the channel opens: the episode is over
    script->connect_ok = false;
    EXPECT_FALSE(failing.CreateFeeder());
    EXPECT_FALSE(failing.CreateFeeder());
    EXPECT_EQ(m_Sink.NoticeLines().size(), 2u);

    sending.OnSendMessage(WriteMessageFile(root + "/1", {"+491701111111"}, "hello"));
    ASSERT_EQ(script->sends, std::vector<std::string>{"+491701111111|hello"});
    m_Sink.Take();
    EXPECT_FALSE(failing.CreateFeeder());
    EXPECT_FALSE(failing.CreateFeeder());
    EXPECT_EQ(m_Sink.NoticeLines(), std::vector<std::string>{"19|Could not connect to SMSC at 127.0.0.1|4"});
    EXPECT_EQ(NotificationCodes(),
              (std::vector<int>{CErrorMessage::kSMSCAccessError, CErrorMessage::kSMSCAccessError,
                                CErrorMessage::kSMSCAccessError}));
}

TEST(WebsiteLogOnTextTest, NamesThePortalAndWhyWhenKnown) {
    const struct {
        const char* endpoint;
        const char* reason;
        const char* text;
    } cases[] = {
        {"", "", "Could not log on to BSNL Website using demo"},
        {"127.0.0.1:8080", "", "Could not log on to BSNL Website using demo at 127.0.0.1:8080"},
        {"127.0.0.1:8080", "BSNL login failed",
         "Could not log on to BSNL Website using demo at 127.0.0.1:8080 (BSNL login failed)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WebsiteLogOnText("demo", c.endpoint, c.reason), c.text);
    }
}
