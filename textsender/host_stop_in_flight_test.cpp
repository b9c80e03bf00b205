// The headless host stopped by SIGTERM while a message it sent awaits its peer's late answer, on the
// simulator, SMPP, HTTP3, GSM modem and CDMA modem channels. An answer that comes within the stop grace is
// recorded as the normal end of a message records it (row, notice, file deleted) and the message does not go
// out again at the next start; an answer later than the grace is not waited for: the file is back in the
// spool.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/registry_key.h"
#include "platform/registry_store.h"
#include "platform/timing_profile.h"
#include "testing/fake_modem/fake_modem.h"
#include "testing/http_peer/http_peer.h"
#include "testing/simulator_peer/simulator_peer.h"
#include "testing/smpp_centre/smpp_centre.h"
#include "testing/support/child_process.h"
#include "testing/support/instance_paths.h"
#include "testing/support/refusing_simulator_port.h"
#include "testing/support/temp_home.h"
#include "testing/support/test_database.h"
#include "textsender/feeders/modem_test_bench.h"
#include "textsender/test_support/fake_channel.h"
#include "textsender/test_support/smpp_feeder_settings.h"
#include "textsender/test_support/test_numbers.h"

namespace {

using namespace std::chrono_literals;

const std::string kText = "in flight at the stop";
constexpr std::chrono::milliseconds kWait{60000};

// The peer of one channel, each able to answer the next message late.
class LatePeer {
public:
    virtual ~LatePeer() = default;
    virtual bool Start() = 0;
    // Points the instance's registry (and deployment) at the peer.
    virtual void Configure(const TempHome& home) = 0;
    // The answer to the next message comes `delay` (real time) after the peer took it.
    virtual void AnswerNextLate(std::chrono::milliseconds delay) = 0;
    // True once the peer holds a whole message, its answer still to come.
    virtual bool WaitForMessage(std::size_t count, std::chrono::milliseconds limit) = 0;
    // The texts of every message the peer took, in order.
    virtual std::vector<std::string> Texts() = 0;
};

class SimulatorLatePeer : public LatePeer {
public:
    bool Start() override { return m_Peer.Start(); }
    void Configure(const TempHome&) override {
        ASSERT_EQ(RegistryStore::WriteString(kRoot + "\\Feeders", "Protocol", "SIMULATOR"), 0u);
        ASSERT_EQ(RegistryStore::WriteDword(kRoot + "\\Feeders\\SIMULATOR", "Port", m_Peer.Port()), 0u);
    }
    void AnswerNextLate(std::chrono::milliseconds delay) override {
        m_Peer.AnswerLate(delay, 1, simulator_peer::kPeerCommandTextEnd);
    }
    bool WaitForMessage(std::size_t count, std::chrono::milliseconds limit) override {
        return m_Peer.WaitForMessages(count, limit);  // recorded on the text's end, before the answer
    }
    std::vector<std::string> Texts() override {
        std::vector<std::string> texts;
        for (const simulator_peer::PeerMessage& message : m_Peer.Messages()) {
            texts.push_back(message.text);
        }
        return texts;
    }

private:
    simulator_peer::SimulatorPeer m_Peer;
};

class SmppLatePeer : public LatePeer {
public:
    bool Start() override { return m_Centre.Start(); }
    void Configure(const TempHome&) override {
        ASSERT_NO_FATAL_FAILURE(ConfigureSmppFeeder(m_Centre.Port()));
    }
    void AnswerNextLate(std::chrono::milliseconds delay) override {
        EXPECT_TRUE(m_Centre.Control(R"("next":"late","delay":)" + std::to_string(delay.count())));
    }
    bool WaitForMessage(std::size_t count, std::chrono::milliseconds limit) override {
        return m_Centre.AwaitPdu("submit_sm", static_cast<int>(count),
                                 std::chrono::duration_cast<std::chrono::seconds>(limit));
    }
    std::vector<std::string> Texts() override {
        EXPECT_TRUE(m_Centre.Control());  // everything the centre printed is read
        std::vector<std::string> texts;
        for (int i = 0;; ++i) {
            const std::string pdu = m_Centre.Pdu("submit_sm", i);
            if (pdu.empty()) {
                break;
            }
            texts.push_back(FromHex(SmppCentre::Field(pdu, "short_message_hex")));
        }
        return texts;
    }

private:
    static std::string FromHex(const std::string& hex) {
        std::string bytes;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
            bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        }
        return bytes;
    }

    SmppCentre m_Centre;
};

class Http3LatePeer : public LatePeer {
public:
    bool Start() override {
        // The host inherits this environment: the loopback gateway is never reached through a proxy.
        for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
            ::unsetenv(name);
        }
        ::setenv("no_proxy", "127.0.0.1,localhost", 1);
        m_Gateway.SetDefaultReply(HttpPeerReply::Ok("Send Successful"));
        return m_Gateway.Start();
    }
    void Configure(const TempHome& home) override {
        {
            std::ofstream conf(home.Path() + "/deployment.conf", std::ios::app);
            conf << "\nHttp3GatewayBase=" << m_Gateway.BaseUrl() << "\n";
        }
        const std::string key = kRoot + "\\Feeders\\HTTP3";
        ASSERT_EQ(RegistryStore::WriteString(kRoot + "\\Feeders", "Protocol", "HTTP3"), 0u);
        RegistryStore::CreateKey(key);
        ASSERT_EQ(RegistryStore::WriteString(key, "UserId", "vantrell"), 0u);
        ASSERT_EQ(RegistryStore::WriteDword(key, "MsgSize", 160), 0u);
        ASSERT_EQ(RegistryStore::WriteDword(key, "GroupSMS", 1), 0u);
    }
    void AnswerNextLate(std::chrono::milliseconds delay) override {
        HttpPeerReply late = HttpPeerReply::Ok("Send Successful");
        late.delay = delay;
        m_Gateway.Script("/sendurl.asp", late);
    }
    bool WaitForMessage(std::size_t count, std::chrono::milliseconds limit) override {
        return m_Gateway.WaitForRequests(count, limit);  // recorded before it is answered
    }
    std::vector<std::string> Texts() override {
        std::vector<std::string> texts;
        for (const HttpPeerRequest& request : m_Gateway.Requests()) {
            texts.push_back(request.Query("msgtext"));
        }
        return texts;
    }

private:
    HttpPeer m_Gateway;
};

// The fake modem linked as the instance's COM3, its answers as a modem gives them by default. A GSM
// modem takes each message as a PDU, read back through the independent decoder.
class ModemLatePeer : public LatePeer {
public:
    explicit ModemLatePeer(const char* protocol)
        : m_strProtocol(protocol), m_bCdma(m_strProtocol == "CDMAMODEM") {}
    bool Start() override {
        std::string error;
        const bool started = m_Modem.AddRules(kFakeModemDefaultRules, &error) && m_Modem.Start(&error);
        EXPECT_TRUE(started) << error;
        return started;
    }
    void Configure(const TempHome& home) override {
        std::filesystem::create_directories(home.Path() + "/dev");
        std::string error;
        ASSERT_TRUE(m_Modem.LinkAs(home.Path() + "/dev/COM3", &error)) << error;
        ASSERT_EQ(RegistryStore::WriteString(kRoot + "\\Feeders", "Protocol", m_strProtocol), 0u);
        const std::string key = kRoot + "\\Feeders\\" + m_strProtocol;
        RegistryStore::CreateKey(key);
        ASSERT_EQ(RegistryStore::WriteString(key, "QuenbridgeDll", QUENBRIDGE_MODULE), 0u);
        ASSERT_EQ(RegistryStore::WriteDword(key, "Port", 3), 0u);
        ASSERT_EQ(RegistryStore::WriteString(key, "Params", "9600,8,N,1,N"), 0u);
        ASSERT_EQ(RegistryStore::WriteDword(key, "MsgSize", 160), 0u);
        ASSERT_EQ(RegistryStore::WriteDword(key, "GroupSMS", 1), 0u);
    }
    void AnswerNextLate(std::chrono::milliseconds delay) override { m_Modem.AnswerLate(delay); }
    bool WaitForMessage(std::size_t count, std::chrono::milliseconds limit) override {
        return WaitUntil([&] { return m_Modem.Messages().size() >= count; }, limit);  // taken whole
    }
    std::vector<std::string> Texts() override {
        std::vector<std::string> bodies;
        for (const FakeModemMessage& message : m_Modem.Messages()) {
            bodies.push_back(message.body);
        }
        if (m_bCdma) {
            return bodies;
        }
        std::vector<std::string> texts;
        for (const GammuPdu& pdu : DecodeModemPdus(bodies)) {
            std::string text;
            for (std::size_t i = 0; i + 1 < pdu.text_hex.size(); i += 2) {
                text.push_back(static_cast<char>(std::stoi(pdu.text_hex.substr(i, 2), nullptr, 16)));
            }
            texts.push_back(text);
        }
        return texts;
    }

private:
    std::string m_strProtocol;
    bool m_bCdma;
    FakeModem m_Modem;
};

struct ChannelCase {
    const char* protocol;
    std::function<std::unique_ptr<LatePeer>()> make_peer;
};

void PrintTo(const ChannelCase& row, std::ostream* out) {
    *out << row.protocol;
}

const ChannelCase kInFlightChannels[] = {
    {"SIMULATOR", [] { return std::make_unique<SimulatorLatePeer>(); }},
    {"SMPP", [] { return std::make_unique<SmppLatePeer>(); }},
    {"HTTP3", [] { return std::make_unique<Http3LatePeer>(); }},
    {"GSMMODEM", [] { return std::make_unique<ModemLatePeer>("GSMMODEM"); }},
    {"CDMAMODEM", [] { return std::make_unique<ModemLatePeer>("CDMAMODEM"); }},
};

class HostStopInFlightTest : public ::testing::TestWithParam<ChannelCase> {
protected:
    void SetUp() override {
        for (const std::string& program : {SetupProgram(), Host()}) {
            if (!std::filesystem::exists(program)) {
                GTEST_SKIP() << program << " is not built";
            }
        }
        {
            ChildProcess setup({SetupProgram(), "--home", m_Home.Path()}, {});
            ASSERT_TRUE(setup.Started());
            ASSERT_EQ(setup.Wait(), 0) << setup.Output();
            ASSERT_TRUE(PointSimulatorChannelsAtARefusingPort());
        }
        m_pPeer = GetParam().make_peer();
        ASSERT_TRUE(m_pPeer->Start());
        m_pPeer->Configure(m_Home);
        m_strSpool = m_Home.Path() + "/spool/Kestlebury";
    }

    static std::string SetupProgram() { return kBinDir + "/vantrell-setup"; }
    static std::string Host() { return kBinDir + "/vantrell"; }

    // The host at the full timing profile, so the stop grace is the real one.
    std::unique_ptr<ChildProcess> StartHost() {
        auto host = std::make_unique<ChildProcess>(std::vector<std::string>{Host(), "--headless"},
                                                   std::vector<std::string>{"VANTRELL_TIMING_SCALE=1"});
        EXPECT_TRUE(host->Started());
        return host;
    }
    // Starts the host with the message in the spool and stops it once the peer holds the message.
    // Returns how long the stop took.
    std::chrono::steady_clock::duration SendAndStopWhileTheAnswerIsDue(std::chrono::milliseconds delay,
                                                                       std::string& output) {
        m_pPeer->AnswerNextLate(delay);
        EXPECT_FALSE(WriteMessageFile(m_strSpool, {kHostNumber}, kText).empty());
        std::unique_ptr<ChildProcess> host = StartHost();
        EXPECT_TRUE(m_pPeer->WaitForMessage(1, kWait)) << host->Output();
        host->Signal(SIGTERM);
        const auto stopped_at = std::chrono::steady_clock::now();
        EXPECT_EQ(host->Wait(), 0);
        const auto took = std::chrono::steady_clock::now() - stopped_at;
        output = host->Output();
        return took;
    }
    std::vector<std::string> SentRows() {
        return SqliteShellQuery(m_Home.Path() + "/vantrell.db",
                                "SELECT MobileNumber, Message FROM tblSMSSent");
    }

    TempHome m_Home;
    std::unique_ptr<LatePeer> m_pPeer;
    std::string m_strSpool;
};

}  // namespace

TEST_P(HostStopInFlightTest, AnAnswerWithinTheGraceIsRecordedAndTheMessageNotSentAgain) {
    std::string output;
    SendAndStopWhileTheAnswerIsDue(kStopAnswerGrace / 2, output);
    EXPECT_EQ(SentRows(), std::vector<std::string>{kHostNumber + "|" + kText}) << output.substr(0, 4000);
    EXPECT_NE(output.find("Mobile: " + kHostNumber + ", Msgref"), std::string::npos)
        << output.substr(0, 4000);
    EXPECT_EQ(SpoolFilesLeft(m_strSpool), 0u);
    EXPECT_TRUE(TmpFiles(m_strSpool + "/Failed").empty());

    // The next start: a second message goes out, the first does not go again.
    const std::string next = "after the restart";
    ASSERT_FALSE(WriteMessageFile(m_strSpool, {kHostNumber}, next).empty());
    std::unique_ptr<ChildProcess> host = StartHost();
    EXPECT_TRUE(m_pPeer->WaitForMessage(2, kWait)) << host->Output();
    EXPECT_TRUE(WaitUntil([&] { return SpoolFilesLeft(m_strSpool) == 0; }, kWait));
    host->Signal(SIGTERM);
    EXPECT_EQ(host->Wait(), 0);
    EXPECT_EQ(m_pPeer->Texts(), (std::vector<std::string>{kText, next}));
}

TEST_P(HostStopInFlightTest, AnAnswerLaterThanTheGraceIsNotAwaitedAndTheFileGoesBack) {
    const std::chrono::milliseconds late = kStopAnswerGrace * 5 / 2;  // 5 s
    std::string output;
    const auto took = SendAndStopWhileTheAnswerIsDue(late, output);
    EXPECT_LT(took, late) << "the stop waited for the late answer";
    EXPECT_TRUE(SentRows().empty());
    EXPECT_EQ(output.find("Mobile: " + kHostNumber + ", Msgref"), std::string::npos)
        << output.substr(0, 4000);
    const std::vector<std::string> back = TmpFiles(m_strSpool);
    ASSERT_EQ(back.size(), 1u) << output.substr(0, 4000);
    EXPECT_EQ(NumbersIn(back[0]), std::vector<std::string>{kHostNumber});
    EXPECT_TRUE(TmpFiles(m_strSpool + "/Failed").empty());
    EXPECT_EQ(m_pPeer->Texts(), std::vector<std::string>{kText});
}

INSTANTIATE_TEST_SUITE_P(Channels, HostStopInFlightTest, ::testing::ValuesIn(kInFlightChannels),
                         [](const ::testing::TestParamInfo<ChannelCase>& info) {
                             return std::string(info.param.protocol);
                         });
