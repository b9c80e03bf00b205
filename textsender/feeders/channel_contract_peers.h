// channel_contract_peers.h: the loopback peers the channel contract test (channel_contract_test.cpp)
// drives every channel against, one class per kind of wire, each able to refuse, stay silent, answer
// late or in pieces, hang up or restart where its wire has such a thing.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "common/registry_layout.h"
#include "platform/deployment_config.h"
#include "platform/registry_store.h"
#include "testing/http_peer/http_peer.h"
#include "testing/simulator_peer/simulator_peer.h"
#include "testing/smpp_centre/smpp_centre.h"
#include "testing/support/test_database.h"
#include "textsender/feeders/message_feeder.h"
#include "textsender/feeders/modem_test_bench.h"

// What a row supplies: its protocol name and a loopback peer that can be made to refuse or stay silent.
class ChannelPeer {
public:
    virtual ~ChannelPeer() = default;
    virtual bool Start() = 0;
    // Points the settings at the peer (address, port, login).
    virtual void Configure(ChannelSettings& settings) = 0;
    virtual void RefuseNextSend() = 0;
    virtual void SilenceNextSend() = 0;
    virtual void SplitNextAnswers() = 0;
    virtual void HangUpOnNextSend() = 0;
    // The answer that ends the next send comes `delay` (real time) late.
    virtual void AnswerLateOnNextSend(std::chrono::milliseconds delay) = 0;
    // The answer that ends the next send is followed by answers to no command.
    virtual void SurplusAnswersOnNextSend() = 0;
    // True once the surplus answers have all been sent.
    virtual bool WaitForSurplusSent(std::chrono::milliseconds limit) = 0;
    // The peer refuses every send to `number`.
    virtual void RefuseNumber(const std::string& number) = 0;
    // Closes every connection, as a peer that restarts; it accepts new ones at once.
    virtual void Restart() = 0;
    // True once the peer has seen the start of a send (for a stop during the wait for its answer).
    virtual bool WaitForSendStarted(std::chrono::milliseconds limit) = 0;
    // True once the peer holds the whole of a send, only its answer still to come (for a stop while
    // that answer is awaited).
    virtual bool WaitForSendHandedOver(std::chrono::milliseconds limit) { return WaitForSendStarted(limit); }
    virtual std::size_t Received() const = 0;
    // Messages the peer accepted for `number` (also those it was tricked into).
    virtual std::size_t ReceivedFor(const std::string& number) const = 0;
    virtual int Connections() const = 0;
};

class SimulatorChannelPeer : public ChannelPeer {
public:
    bool Start() override { return m_Peer.Start(); }
    void Configure(ChannelSettings& settings) override {
        settings.Protocol = "SIMULATOR";
        settings.IpAddress = "127.0.0.1";
        settings.Port = m_Peer.Port();
        settings.UserId = "simulator";
        settings.Password = "simulator";
        settings.MsgSize = 160;
        settings.GroupSMS = 1;
    }
    void RefuseNextSend() override {
        m_Peer.AnswerWithError("-ERR refused", 1, simulator_peer::kPeerCommandMobile);
    }
    void SilenceNextSend() override { m_Peer.StaySilent(1, simulator_peer::kPeerCommandMobile); }
    void SplitNextAnswers() override { m_Peer.SplitAnswer(4, 3); }
    void HangUpOnNextSend() override { m_Peer.CloseOn(simulator_peer::kPeerCommandMobile); }
    void AnswerLateOnNextSend(std::chrono::milliseconds delay) override {
        m_Peer.AnswerLate(delay, 1, simulator_peer::kPeerCommandTextEnd);
    }
    void SurplusAnswersOnNextSend() override {
        m_Peer.AnswerWithSurplus({"+OK surplus", "+OK surplus", "+OK surplus"}, 1,
                                 simulator_peer::kPeerCommandTextEnd);
    }
    bool WaitForSurplusSent(std::chrono::milliseconds limit) override {
        return m_Peer.WaitForSent("+OK surplus\r\n", 3, limit);
    }
    void RefuseNumber(const std::string& number) override { m_Peer.RefuseNumber(number); }
    void Restart() override {
        m_Peer.DisconnectAll();
        m_Peer.WaitForOpenConnections(0, std::chrono::milliseconds(5000));
    }
    bool WaitForSendStarted(std::chrono::milliseconds limit) override {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            for (const std::string& line : m_Peer.Lines()) {
                if (line.rfind(simulator_peer::kPeerCommandMobile, 0) == 0) {
                    return true;
                }
            }
            m_Peer.WaitForLines(m_Peer.Lines().size() + 1, std::chrono::milliseconds(50));
        }
        return false;
    }
    bool WaitForSendHandedOver(std::chrono::milliseconds limit) override {
        return m_Peer.WaitForMessages(1, limit);  // recorded on its text end, before any answer
    }
    std::size_t Received() const override {
        std::size_t accepted = 0;
        for (const simulator_peer::PeerMessage& message : m_Peer.Messages()) {
            accepted += message.accepted ? 1 : 0;
        }
        return accepted;
    }
    std::size_t ReceivedFor(const std::string& number) const override {
        std::size_t accepted = 0;
        for (const simulator_peer::PeerMessage& message : m_Peer.Messages()) {
            accepted += message.accepted && message.number == number ? 1 : 0;
        }
        return accepted;
    }
    int Connections() const override { return m_Peer.ConnectionCount(); }

private:
    simulator_peer::SimulatorPeer m_Peer;
};

// The tests' SMPP message centre, steered through its control listener.
class SmppChannelPeer : public ChannelPeer {
public:
    bool Start() override { return m_Centre.Start(); }
    void Configure(ChannelSettings& settings) override {
        settings.Protocol = "SMPP";
        settings.IpAddress = "127.0.0.1";
        settings.Port = static_cast<std::uint32_t>(m_Centre.Port());
        settings.UserId = "smpp";
        settings.Password = "smpp";
        settings.Params = "";
        settings.MsgSize = 160;
        settings.GroupSMS = 1;
    }
    void RefuseNextSend() override { EXPECT_TRUE(m_Centre.Control(R"("next":"refuse")")); }
    void SilenceNextSend() override { EXPECT_TRUE(m_Centre.Control(R"("next":"silent")")); }
    void SplitNextAnswers() override { EXPECT_TRUE(m_Centre.Control(R"("next":"split")")); }
    void HangUpOnNextSend() override { EXPECT_TRUE(m_Centre.Control(R"("next":"hangup")")); }
    void AnswerLateOnNextSend(std::chrono::milliseconds delay) override {
        EXPECT_TRUE(m_Centre.Control(R"("next":"late","delay":)" + std::to_string(delay.count())));
    }
    void SurplusAnswersOnNextSend() override { EXPECT_TRUE(m_Centre.Control(R"("next":"surplus")")); }
    bool WaitForSurplusSent(std::chrono::milliseconds limit) override {
        return m_Centre.AwaitEvent("surplus_sent", 1,
                                   std::chrono::duration_cast<std::chrono::seconds>(limit));
    }
    void RefuseNumber(const std::string& number) override {
        EXPECT_TRUE(m_Centre.Control(R"("refuse_number":")" + number + "\""));
    }
    void Restart() override {
        const int closed = m_Centre.Count("\"event\":\"close\"");
        EXPECT_TRUE(m_Centre.Control(R"("restart":true)"));
        EXPECT_TRUE(m_Centre.AwaitEvent("close", closed + 1));
    }
    bool WaitForSendStarted(std::chrono::milliseconds limit) override {
        return m_Centre.AwaitPdu("submit_sm", 1, std::chrono::duration_cast<std::chrono::seconds>(limit));
    }
    std::size_t Received() const override {
        m_Centre.Control();
        return static_cast<std::size_t>(m_Centre.Count("\"event\":\"accepted\""));
    }
    std::size_t ReceivedFor(const std::string& number) const override {
        m_Centre.Control();
        return static_cast<std::size_t>(m_Centre.Count(R"({"event":"accepted","number":")" + number + "\"}"));
    }
    int Connections() const override {
        m_Centre.Control();
        return m_Centre.Count("\"event\":\"connect\"");
    }

private:
    mutable SmppCentre m_Centre;
};

// A web channel's site on the loopback HTTP peer. One request per send (GLOBALSMS's gateway page), or
// a login form before each compose form (BSNLWEB's portal); the site accepts every number it is not
// told to refuse. There is no connection to restart or to fall out of step: each message makes a new
// session, and an HTTP answer is framed by its own length.
class WebChannelPeer : public ChannelPeer {
public:
    bool Start() override {
        ::unsetenv("http_proxy");
        m_Peer.SetHandler(SendPath(), [this](const HttpPeerRequest& request) { return Answer(request); });
        return m_Peer.Start();
    }
    void RefuseNextSend() override { m_Peer.Script(SendPath(), Refusal()); }
    void SilenceNextSend() override { m_Peer.Script(SendPath(), HttpPeerReply::Stall()); }
    void SplitNextAnswers() override {}
    void HangUpOnNextSend() override { m_Peer.Script("", HttpPeerReply::Close()); }
    void AnswerLateOnNextSend(std::chrono::milliseconds delay) override {
        HttpPeerReply late = HttpPeerReply::Ok(SuccessWords());
        late.delay = delay;
        m_Peer.Script(SendPath(), late);
    }
    void SurplusAnswersOnNextSend() override {}
    bool WaitForSurplusSent(std::chrono::milliseconds) override { return true; }
    void RefuseNumber(const std::string& number) override {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Refused.insert(number);
    }
    void Restart() override {}
    bool WaitForSendStarted(std::chrono::milliseconds limit) override {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            for (const HttpPeerRequest& request : m_Peer.Requests()) {
                if (request.path == SendPath()) {
                    return true;
                }
            }
            m_Peer.WaitForRequests(m_Peer.RequestCount() + 1, std::chrono::milliseconds(50));
        }
        return false;
    }
    std::size_t Received() const override {
        std::lock_guard<std::mutex> lock(m_Lock);
        std::size_t count = 0;
        for (const auto& [number, accepted] : m_Accepted) {
            count += accepted;
        }
        return count;
    }
    std::size_t ReceivedFor(const std::string& number) const override {
        std::lock_guard<std::mutex> lock(m_Lock);
        const auto found = m_Accepted.find(number);
        return found == m_Accepted.end() ? 0 : found->second;
    }
    int Connections() const override { return m_Peer.ConnectionCount(); }

protected:
    virtual std::string SendPath() const = 0;
    virtual std::string NumbersOf(const HttpPeerRequest& request) const = 0;
    virtual std::string SuccessWords() const = 0;
    virtual HttpPeerReply Refusal() const = 0;

    HttpPeer m_Peer;

private:
    // Every number of the request, or none, is accepted.
    HttpPeerReply Answer(const HttpPeerRequest& request) {
        std::vector<std::string> numbers;
        const std::string all = NumbersOf(request);
        for (std::size_t start = 0;;) {
            const std::size_t comma = all.find(',', start);
            numbers.push_back(all.substr(start, comma - start));
            if (comma == std::string::npos) {
                break;
            }
            start = comma + 1;
        }
        std::lock_guard<std::mutex> lock(m_Lock);
        for (const std::string& number : numbers) {
            if (m_Refused.count(number) != 0) {
                return Refusal();
            }
        }
        for (const std::string& number : numbers) {
            ++m_Accepted[number];
        }
        return HttpPeerReply::Ok(SuccessWords());
    }

    mutable std::mutex m_Lock;
    std::set<std::string> m_Refused;                // guarded by m_Lock
    std::map<std::string, std::size_t> m_Accepted;  // guarded by m_Lock
};

// The HTTP3 gateway's page that GLOBALSMS posts to, its base address in the test's deployment.conf.
class GlobalSmsChannelPeer : public WebChannelPeer {
public:
    ~GlobalSmsChannelPeer() override {
        m_Peer.Stop();
        std::remove(m_strConfig.c_str());
        ReloadDeployment();
    }
    void Configure(ChannelSettings& settings) override {
        m_strConfig = std::string(std::getenv("VANTRELL_HOME")) + "/deployment.conf";
        FILE* file = std::fopen(m_strConfig.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fprintf(file, "Http3GatewayBase=%s\n", m_Peer.BaseUrl().c_str());
        std::fclose(file);
        ReloadDeployment();
        settings.Protocol = "GLOBALSMS";
        settings.UserId = "globalsms";
        settings.Password = "globalsms";
        settings.SenderID = "VANTRELL";
        settings.MsgSize = 160;
        settings.GroupSMS = 1;
    }

protected:
    std::string SendPath() const override { return "/sendurl.asp"; }
    std::string NumbersOf(const HttpPeerRequest& request) const override {
        return request.Query("PhoneNumber");
    }
    std::string SuccessWords() const override { return "Send Successful. Message queued"; }
    HttpPeerReply Refusal() const override { return HttpPeerReply::Ok("Send Failed"); }

private:
    std::string m_strConfig;
};

// The web mail portal that BSNLWEB logs in to and fills the compose form of.
class BsnlWebChannelPeer : public WebChannelPeer {
public:
    bool Start() override {
        m_Peer.SetHandler("/eml/Login", [](const HttpPeerRequest& request) {
            if (request.Form("userName") != "bsnlweb" || request.Form("password") != "bsnlweb") {
                return HttpPeerReply::Ok("Login failed");
            }
            HttpPeerReply welcome = HttpPeerReply::Ok("Welcome");
            welcome.set_cookies = {"PORTALSESSION=1; Path=/"};
            return welcome;
        });
        return WebChannelPeer::Start();
    }
    void Configure(ChannelSettings& settings) override {
        settings.Protocol = "BSNLWEB";
        settings.IpAddress = "127.0.0.1:" + std::to_string(m_Peer.Port());
        settings.UserId = "bsnlweb";
        settings.Password = "bsnlweb";
        settings.MsgSize = 160;
        settings.GroupSMS = 1;
    }

protected:
    std::string SendPath() const override { return "/eml/ComposeSMS"; }
    std::string NumbersOf(const HttpPeerRequest& request) const override { return request.Form("to"); }
    std::string SuccessWords() const override { return "Message sent"; }
    // The portal takes any other page for a sent message.
    HttpPeerReply Refusal() const override { return HttpPeerReply::WithStatus(403, "Message not sent"); }
};

// The database channel's queue table in a SQLite file of the test's own, named by the channel's own
// settings (Feeders\DATABASE). Each message is a row inserted through the driver: there is no wire
// of the channel's own to split, hang up, fall out of step or stall, and Connect takes no action.
// Triggers make the table refuse the next row or every row for a number.
class DatabaseChannelPeer : public ChannelPeer {
public:
    bool Start() override {
        m_strDatabase = std::string(std::getenv("VANTRELL_HOME")) + "/queue.db";
        Run("CREATE TABLE tblSMSQueue (MobileNo TEXT NOT NULL, Message TEXT, SMSMessageType INTEGER NOT NULL "
            "DEFAULT 0, RecordIndexNo INTEGER NOT NULL, inserttime TIMESTAMP, priority INTEGER, Status "
            "INTEGER "
            "NOT NULL DEFAULT 0); CREATE TABLE RefuseNext (n INTEGER); CREATE TABLE RefusedNumbers (number "
            "TEXT); "
            // FAIL keeps the trigger's own delete, so only the next row is refused.
            "CREATE TRIGGER RefuseOne BEFORE INSERT ON tblSMSQueue WHEN (SELECT count(*) FROM RefuseNext) > "
            "0 "
            "BEGIN DELETE FROM RefuseNext; SELECT RAISE(FAIL, 'refused'); END; "
            "CREATE TRIGGER RefuseNumber BEFORE INSERT ON tblSMSQueue WHEN NEW.MobileNo IN (SELECT number "
            "FROM RefusedNumbers) BEGIN SELECT RAISE(ABORT, 'refused number'); END;");
        const std::string key = std::string(RegistryLayout::kRoot) + "\\Feeders\\DATABASE";
        bool written =
            RegistryStore::CreateKey(key) == 0 && RegistryStore::WriteDword(key, "DbDefault", 0) == 0;
        const std::pair<const char*, std::string> values[] = {
            {"DBDriver", SqliteOdbcDriver()}, {"DBDatabase", m_strDatabase},
            {"DbTable", "tblSMSQueue"},       {"DbMobile", "MobileNo"},
            {"DbMessage", "Message"},         {"DbSMSType", "SMSMessageType"},
            {"DbIndex", "RecordIndexNo"},     {"DbSMSStoredTimeCOl", "inserttime"},
            {"DbPriorityCol", "priority"},    {"DbStatus", "Status"},
        };
        for (const auto& [name, value] : values) {
            written = RegistryStore::WriteString(key, name, value) == 0 && written;
        }
        return written && Received() == 0;
    }
    void Configure(ChannelSettings& settings) override {
        settings.Protocol = "DATABASE";
        settings.MsgSize = 160;
        settings.GroupSMS = 1;
    }
    void RefuseNextSend() override { Run("INSERT INTO RefuseNext VALUES (1)"); }
    void SilenceNextSend() override {}
    void SplitNextAnswers() override {}
    void HangUpOnNextSend() override {}
    void AnswerLateOnNextSend(std::chrono::milliseconds) override {}
    void SurplusAnswersOnNextSend() override {}
    bool WaitForSurplusSent(std::chrono::milliseconds) override { return true; }
    void RefuseNumber(const std::string& number) override {
        Run("INSERT INTO RefusedNumbers VALUES (" + SqlQuoted(number) + ")");
    }
    void Restart() override {}
    bool WaitForSendStarted(std::chrono::milliseconds) override { return true; }
    std::size_t Received() const override { return Count(""); }
    std::size_t ReceivedFor(const std::string& number) const override {
        return Count(" WHERE MobileNo = " + SqlQuoted(number));
    }
    int Connections() const override { return 0; }

private:
    void Run(const std::string& sql) const { SqliteShellQuery(m_strDatabase, sql); }
    // Rows of the queue table (that match `where`); a huge count when the table cannot be read.
    std::size_t Count(const std::string& where) const {
        const std::vector<std::string> rows =
            SqliteShellQuery(m_strDatabase, "SELECT count(*) FROM tblSMSQueue" + where);
        return rows.size() == 1 ? std::stoul(rows[0]) : static_cast<std::size_t>(-1);
    }

    std::string m_strDatabase;
};

// The tests' fake modem on a pseudo-terminal linked as a COM port: a GSM modem or phone (PDU mode) or
// a CDMA modem. Its "connections" are the opens of the port.
class ModemChannelPeer : public ChannelPeer {
public:
    explicit ModemChannelPeer(const char* protocol)
        : m_strProtocol(protocol), m_bCdma(m_strProtocol == "CDMAMODEM") {}
    bool Start() override {
        m_pBench = std::make_unique<ModemTestBench>(
            m_bCdma ? "AT => OK\nAT$HSMSSD=* => OK | $HSMSSD: OK\n"
                    : "ATZ => OK\nAT => OK\nAT+CMGF=0 => OK\nAT+CMGS=* => >\nPDU => +CMGS: {ref} | OK\n",
            m_strProtocol.c_str());
        // COM1 leads nowhere here (elsewhere it would be the machine's first serial port).
        const std::string absent = m_pBench->Home().Path() + "/dev/COM1";
        return m_pBench->Ready() && ::symlink((absent + "-absent").c_str(), absent.c_str()) == 0;
    }
    void Configure(ChannelSettings& settings) override {
        settings.Protocol = m_strProtocol;
        settings.Port = ModemTestBench::kPort;
        settings.Params = "9600,8,N,1,N";
        settings.MsgSize = 160;
        settings.GroupSMS = 1;
    }
    void RefuseNextSend() override {
        First(m_bCdma ? "AT$HSMSSD=* [1] => ERROR" : "PDU [1] => +CMS ERROR: 500");
    }
    void SilenceNextSend() override { First(m_bCdma ? "AT$HSMSSD=* [1] =>" : "PDU [1] =>"); }
    void SplitNextAnswers() override { Modem().SplitAnswers(6); }
    void HangUpOnNextSend() override { Modem().HangUpOn(m_bCdma ? "AT$HSMSSD=" : "AT+CMGS="); }
    void AnswerLateOnNextSend(std::chrono::milliseconds delay) override { Modem().AnswerLate(delay); }
    void SurplusAnswersOnNextSend() override {
        First(m_bCdma ? "AT$HSMSSD=* [1] => $HSMSSD: OK | $HSMSSD: OK | OK"
                      : "PDU [1] => +CMGS: {ref} | OK | +CMGS: 255 | OK");
    }
    bool WaitForSurplusSent(std::chrono::milliseconds limit) override {
        return m_bCdma ? Modem().AwaitSent("$HSMSSD: OK", 2, limit)
                       : Modem().AwaitSent("+CMGS: 255", 1, limit);
    }
    void RefuseNumber(const std::string& number) override { Modem().RefuseNumber(number); }
    void Restart() override { EXPECT_TRUE(Modem().Restart()); }
    bool WaitForSendStarted(std::chrono::milliseconds limit) override {
        return Modem().AwaitReceived(m_bCdma ? "AT$HSMSSD=" : "\x1A", limit);
    }
    // The modem records a message once it has taken the whole of it, before its answer.
    bool WaitForSendHandedOver(std::chrono::milliseconds limit) override {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (Modem().Messages().empty()) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    std::size_t Received() const override { return Count(nullptr); }
    std::size_t ReceivedFor(const std::string& number) const override { return Count(&number); }
    int Connections() const override { return m_pBench->Modem().Connections(); }

private:
    FakeModem& Modem() { return m_pBench->Modem(); }
    void First(const std::string& rule) {
        std::string error;
        EXPECT_TRUE(Modem().AddRulesFirst(rule, &error)) << error;
    }
    std::size_t Count(const std::string* number) const {
        std::size_t accepted = 0;
        for (const FakeModemMessage& message : m_pBench->Modem().Messages()) {
            accepted += message.accepted && (number == nullptr || message.number == *number) ? 1 : 0;
        }
        return accepted;
    }

    std::string m_strProtocol;
    bool m_bCdma;
    std::unique_ptr<ModemTestBench> m_pBench;
};

// An HTTP gateway played by the HTTP peer: every request stands alone, so there is no connection to
// lose or to fall out of step. The alternative addresses stay empty, so a refusal is final.
class HttpChannelPeer : public ChannelPeer {
public:
    explicit HttpChannelPeer(const char* protocol) : m_strProtocol(protocol) {}
    ~HttpChannelPeer() override {
        m_Peer.Stop();
        std::remove(DeploymentConfigPath().c_str());
        ReloadDeployment();
    }
    bool Start() override {
        for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
            ::unsetenv(name);
        }
        ::setenv("no_proxy", "127.0.0.1,localhost", 1);
        m_Peer.SetHandler("", [this](const HttpPeerRequest& request) { return Answer(request); });
        return m_Peer.Start();
    }
    void Configure(ChannelSettings& settings) override {
        settings.Protocol = m_strProtocol;
        settings.UserId = "gateway";
        settings.Password = "gateway";
        settings.SenderID = "VANTRELL";
        settings.MsgSize = 160;
        settings.GroupSMS = 1;
        const std::string base = m_Peer.BaseUrl();
        std::FILE* file = std::fopen(DeploymentConfigPath().c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs(("HttpGatewayBase=" + base + "\nHttp3GatewayBase=" + base + "\nHttp4GatewayBase=" + base +
                    "\nClickatellGatewayBase=" + base + "\n")
                       .c_str(),
                   file);
        std::fclose(file);
        ReloadDeployment();
        const std::string feeders = std::string(RegistryLayout::kRoot) + "\\Feeders\\";
        for (const auto& [protocol, name, value] :
             {std::tuple<const char*, const char*, std::string>{"HTTP6", "ID_URL_HTTP6", base},
              {"HTTP6", "ID_GET_DATA_HTTP6", "send.asp"},
              {"HTTP7", "ID_URL_HTTP7", base + "/send.asp"},
              {"HTTP9", "ID_URL_HTTP9", base + "/"},
              {"HTTP9", "ID_GET_DATA_HTTP9", "send.asp"}}) {
            RegistryStore::CreateKey(feeders + protocol);
            RegistryStore::WriteString(feeders + protocol, name, value);
        }
    }
    void RefuseNextSend() override { m_Peer.Script("", HttpPeerReply::WithStatus(500, "refused")); }
    void SilenceNextSend() override { m_Peer.Script("", HttpPeerReply::Stall()); }
    void SplitNextAnswers() override {
        HttpPeerReply reply = HttpPeerReply::Ok(kAllWords);
        reply.segments = 8;
        m_Peer.Script("", reply);
    }
    void HangUpOnNextSend() override { m_Peer.Script("", HttpPeerReply::Close()); }
    void AnswerLateOnNextSend(std::chrono::milliseconds delay) override {
        HttpPeerReply reply = HttpPeerReply::Ok(kAllWords);
        reply.delay = delay;
        m_Peer.Script("", reply);
    }
    void SurplusAnswersOnNextSend() override {}
    bool WaitForSurplusSent(std::chrono::milliseconds) override { return true; }
    void RefuseNumber(const std::string& number) override {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Refused.insert(Last10(number));
    }
    void Restart() override {}
    bool WaitForSendStarted(std::chrono::milliseconds limit) override {
        return m_Peer.WaitForRequests(1, limit);
    }
    std::size_t Received() const override {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Accepted.size();
    }
    std::size_t ReceivedFor(const std::string& number) const override {
        std::lock_guard<std::mutex> lock(m_Lock);
        std::size_t count = 0;
        for (const std::string& accepted : m_Accepted) {
            count += accepted == number || accepted == Last10(number) ? 1 : 0;
        }
        return count;
    }
    int Connections() const override { return m_Peer.ConnectionCount(); }

private:
    static constexpr const char* kAllWords = "Send Successful SUCCESS +OK DebitOk";
    static std::string Last10(const std::string& number) {
        return number.size() <= 10 ? number : number.substr(number.size() - 10);
    }
    HttpPeerReply Answer(const HttpPeerRequest& request) {
        std::string number;
        for (const char* name : {"to", "mobileno", "Mobileno", "receiver", "PhoneNumber", "ph"}) {
            if (request.HasQuery(name)) {
                number = request.Query(name);
            }
        }
        std::lock_guard<std::mutex> lock(m_Lock);
        if (number.empty() || m_Refused.count(Last10(number)) != 0) {
            return HttpPeerReply::WithStatus(500, "refused");
        }
        m_Accepted.push_back(number);
        return HttpPeerReply::Ok(kAllWords);
    }

    const std::string m_strProtocol;
    HttpPeer m_Peer;
    mutable std::mutex m_Lock;
    std::set<std::string> m_Refused;      // guarded by m_Lock
    std::vector<std::string> m_Accepted;  // numbers as received; guarded by m_Lock
};
