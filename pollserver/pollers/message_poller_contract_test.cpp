// Every receiver against its loopback peer, held to the contract in message_poller.h: one test per rule
// of the contract, run for every row of kReceivers. A new receiver adds a row (its protocol and a peer,
// and the rules its kind of source has no counterpart of, each with the reason).
#include <gtest/gtest.h>
#include <unistd.h>
#include <pugixml.hpp>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "common/registry_layout.h"
#include "common/smpp_pdu.h"
#include "platform/registry_store.h"
#include "platform/timing_profile.h"
#include "platform/wake_event.h"
#include "pollserver/message_poller_factory.h"
#include "pollserver/pollers/message_poller.h"
#include "pollserver/pollers/modem_receiver_bench.h"
#include "pollserver/polling_flag.h"
#include "pollserver/receiver_settings.h"
#include "testing/simulator_peer/simulator_peer.h"
#include "testing/smpp_centre/smpp_centre.h"
#include "testing/support/hostile_peer.h"
#include "testing/support/temp_home.h"
#include "testing/support/test_database.h"

namespace {

using namespace std::chrono_literals;

// A loopback peer for one receiver, with the settings that reach it.
class ChannelPeer {
public:
    virtual ~ChannelPeer() = default;
    virtual bool Start() = 0;
    // Fills the receiver settings for this peer.
    virtual void Configure(ChannelSettings& settings) = 0;
    // Fills the receiver settings so that they lead nowhere (nothing answers there).
    virtual void ConfigureUnreachable(ChannelSettings& settings) = 0;
    // Hands one message to the receiver's source, for the receiver's current connection (it is
    // connected and logged in).
    virtual void Offer(const std::string& number, const std::string& text) = 0;
    // Hands several messages over at once, so the receiver reads them in one go.
    virtual void OfferTogether(const std::vector<std::pair<std::string, std::string>>& messages) = 0;
    // Connections the peer accepted so far.
    virtual int Connections() const = 0;
    // How a peer of this protocol logs the receiver in and what it floods with; false when the source
    // is no peer on a socket.
    virtual bool Hostile(HostilePeer::Script& script) const {
        (void)script;
        return false;
    }
};

class SimulatorChannelPeer : public ChannelPeer {
public:
    bool Start() override { return m_Peer.Start(); }
    void Configure(ChannelSettings& settings) override {
        settings.IpAddress = "127.0.0.1";
        settings.Port = m_Peer.Port();
        settings.UserId = "simulator";
        settings.Password = "simulator";
    }
    void ConfigureUnreachable(ChannelSettings& settings) override {
        Configure(settings);
        settings.Port = 1;  // nothing listens there
    }
    void Offer(const std::string& number, const std::string& text) override {
        AwaitOnlyTheCurrentConnection();
        m_Peer.Deliver(number + ":" + text);
    }
    void OfferTogether(const std::vector<std::pair<std::string, std::string>>& messages) override {
        AwaitOnlyTheCurrentConnection();
        std::vector<std::string> lines;
        for (const auto& [number, text] : messages) {
            lines.push_back(number + ":" + text);
        }
        m_Peer.DeliverTogether(lines);
    }
    int Connections() const override { return m_Peer.ConnectionCount(); }
    // USER and PASS each answered "+OK"; a flood of messages; a message without its line end.
    bool Hostile(HostilePeer::Script& script) const override {
        script.request_length = [](std::string_view received) {
            const std::size_t end = received.find('\n');
            return end == std::string_view::npos ? 0 : end + 1;
        };
        script.answer = [](std::string_view) { return std::string("+OK\r\n"); };
        script.login_requests = 2;
        script.flood_unit = "4711:flood\r\n";
        script.half_answer = "4711:half a mess";
        return true;
    }

private:
    // The peer sends its lines to the connection logged in first: one the receiver closed but the peer
    // has not seen end yet would take them.
    void AwaitOnlyTheCurrentConnection() {
        EXPECT_TRUE(m_Peer.WaitForOpenConnections(1, std::chrono::milliseconds(5000)));
    }

    simulator_peer::SimulatorPeer m_Peer;
};

// The tests' SMPP message centre: a message offered is a deliver_sm to the receiver bound last, and
// one answered with an error comes again when a receiver binds next. Its connections are the sessions
// it accepted.
class SmppChannelPeer : public ChannelPeer {
public:
    bool Start() override { return m_Centre.Start(); }
    void Configure(ChannelSettings& settings) override {
        settings.IpAddress = "127.0.0.1";
        settings.Port = static_cast<std::uint32_t>(m_Centre.Port());
        settings.UserId = "smpp";
        settings.Password = "smpp";
    }
    void ConfigureUnreachable(ChannelSettings& settings) override {
        Configure(settings);
        settings.Port = 1;  // nothing listens there
    }
    void Offer(const std::string& number, const std::string& text) override {
        OfferTogether({{number, text}});
    }
    void OfferTogether(const std::vector<std::pair<std::string, std::string>>& messages) override {
        EXPECT_TRUE(m_Centre.Offer(messages)) << m_Centre.Output();
    }
    int Connections() const override {
        m_Centre.Control();
        return m_Centre.Count("\"event\":\"connect\"");
    }
    // bind_receiver answered; a flood of enquire_link, each of which the receiver answers; half a
    // deliver_sm header.
    bool Hostile(HostilePeer::Script& script) const override {
        script.request_length = [](std::string_view received) -> std::size_t {
            if (received.size() < smpp::kHeaderSize) {
                return 0;
            }
            const std::uint32_t length = smpp::ReadUint32(received, 0);
            return length <= received.size() ? length : 0;
        };
        script.answer = [](std::string_view request) {
            smpp::PduWriter writer(smpp::kBindReceiverResp, smpp::kStatusOk,
                                   smpp::ReadHeader(request).sequence);
            writer.CString("hostile");
            return writer.Finish();
        };
        script.flood_unit = smpp::HeaderOnly(smpp::kEnquireLink, 0, 7);
        script.half_answer = smpp::HeaderOnly(smpp::kDeliverSm, 0, 8).substr(0, 8);
        return true;
    }

private:
    TempHome m_Home;  // no SMPP_Params.cfg: the receiver binds with its defaults
    mutable SmppCentre m_Centre;
};

// The database receiver's request table in a SQLite file of the test's own, named by the receiver's
// own settings (Receivers\DATABASE, a table without a key). A message is an unread row.
class DatabaseChannelPeer : public ChannelPeer {
public:
    bool Start() override {
        m_strDatabase = m_Home.Path() + "/requests.db";
        Run("CREATE TABLE Requests (Sender TEXT NOT NULL, Body TEXT, Arrived TIMESTAMP NOT NULL, Seen "
            "INTEGER "
            "NOT NULL DEFAULT 0)");
        const std::string key = std::string(RegistryLayout::kRoot) + "\\Receivers\\DATABASE";
        bool written =
            RegistryStore::CreateKey(key) == 0 && RegistryStore::WriteDword(key, "DbDefault", 0) == 0;
        const std::pair<const char*, std::string> values[] = {
            {"DBDriver", SqliteOdbcDriver()},
            {"DBDatabase", m_strDatabase},
            {"DbTable", "Requests"},
            {"DbMobile", "Sender"},
            {"DbMessage", "Body"},
            {"DbDate", "Arrived"},
            {"DbStatus", "Seen"},
        };
        for (const auto& [name, value] : values) {
            written = RegistryStore::WriteString(key, name, value) == 0 && written;
        }
        return written && SqliteShellQuery(m_strDatabase, "SELECT count(*) FROM Requests") ==
                              std::vector<std::string>{"0"};
    }
    void Configure(ChannelSettings& /*settings*/) override {}
    void ConfigureUnreachable(ChannelSettings& /*settings*/) override {}
    void Offer(const std::string& number, const std::string& text) override {
        OfferTogether({{number, text}});
    }
    void OfferTogether(const std::vector<std::pair<std::string, std::string>>& messages) override {
        std::string rows;
        for (const auto& [number, text] : messages) {
            rows += (rows.empty() ? "(" : ", (") + SqlQuoted(number) + ", " + SqlQuoted(text) +
                    ", '2026-01-01 10:00:00', 0)";
        }
        Run("INSERT INTO Requests (Sender, Body, Arrived, Seen) VALUES " + rows);
    }
    int Connections() const override { return 0; }

private:
    void Run(const std::string& sql) { SqliteShellQuery(m_strDatabase, sql); }

    TempHome m_Home;  // the registry and the database file
    std::string m_strDatabase;
};

// The XML receiver's message file (Receivers\XML, XMLFilePath), rewritten whole by each offer as the
// other application would. The receiver reads the file when a cycle connects.
class XmlChannelPeer : public ChannelPeer {
public:
    bool Start() override {
        m_strFile = m_Home.Path() + "/messages.xml";
        m_Document.append_child("Messages");
        const std::string key = std::string(RegistryLayout::kRoot) + "\\Receivers\\XML";
        return RegistryStore::CreateKey(key) == 0 &&
               RegistryStore::WriteString(key, "XMLFilePath", m_strFile) == 0;
    }
    void Configure(ChannelSettings& /*settings*/) override { Write(); }
    // The file is not there (yet).
    void ConfigureUnreachable(ChannelSettings& /*settings*/) override { std::remove(m_strFile.c_str()); }
    void Offer(const std::string& number, const std::string& text) override {
        OfferTogether({{number, text}});
    }
    void OfferTogether(const std::vector<std::pair<std::string, std::string>>& messages) override {
        for (const auto& [number, text] : messages) {
            pugi::xml_node entry = m_Document.document_element().append_child("SMS");
            entry.append_attribute("MobileNo") = number.c_str();
            entry.append_attribute("Message") = text.c_str();
        }
        Write();
    }
    int Connections() const override { return 0; }

private:
    void Write() { EXPECT_TRUE(m_Document.save_file(m_strFile.c_str())); }

    TempHome m_Home;  // the registry and the message file
    std::string m_strFile;
    pugi::xml_document m_Document;  // a root element and the entries offered so far
};

// The tests' fake modem on a pseudo-terminal linked as a COM port, as a GSM modem or phone or a CDMA
// modem: a message offered is stored in it, for the receiver to list, read and delete. An empty store
// leaves a listing unanswered, so a fetch then waits on the modem. Its "connections" are the opens of
// the port.
class ModemChannelPeer : public ChannelPeer {
public:
    explicit ModemChannelPeer(const char* protocol) : m_strProtocol(protocol) {}
    bool Start() override {
        m_pBench = std::make_unique<ModemReceiverBench>("", m_strProtocol.c_str());
        m_pBench->Modem().SetSilentWhenEmpty(true);
        // COM1 leads nowhere here (elsewhere it would be the machine's first serial port).
        const std::string absent = m_pBench->Home().Path() + "/dev/COM1";
        return m_pBench->Ready() && ::symlink((absent + "-absent").c_str(), absent.c_str()) == 0;
    }
    void Configure(ChannelSettings& settings) override {
        settings.Port = ModemReceiverBench::kPort;
        settings.Params = "9600,8,N,1,N";
    }
    void ConfigureUnreachable(ChannelSettings& settings) override {
        Configure(settings);
        settings.Port = 1;
    }
    void Offer(const std::string& number, const std::string& text) override {
        m_pBench->Modem().StoreMessage(number, text);
    }
    void OfferTogether(const std::vector<std::pair<std::string, std::string>>& messages) override {
        for (const auto& [number, text] : messages) {
            Offer(number, text);
        }
    }
    int Connections() const override { return m_pBench->Modem().Connections(); }

private:
    std::string m_strProtocol;
    std::unique_ptr<ModemReceiverBench> m_pBench;
};

struct ReceiverRow {
    const char* protocol;
    // Whether the receiver gives delivery reports (FetchDeliveryStatus may answer true).
    bool delivery_reports;
    std::function<std::unique_ptr<ChannelPeer>()> make_peer;
    // Rules (named as their tests) that have no counterpart in this receiver's source, each with why.
    std::vector<std::pair<const char*, const char*>> not_applicable = {};
    // Whether a message not stored is handed back to the source, which offers it again itself: it
    // then comes after what the receiver held, as anything new does.
    bool source_takes_back = false;
};

void PrintTo(const ReceiverRow& row, std::ostream* out) {
    *out << row.protocol;
}

// Why a rule does not apply, for the receivers that read a table or a file rather than a peer.
constexpr const char* kNoConnect = "Connect takes no action: each fetch opens the database and fails there";
constexpr const char* kNoWait = "a fetch never waits: a table without unread rows answers false at once";
constexpr const char* kNoReadAhead = "nothing is read ahead: each fetch takes one row, the rest stay unread";
constexpr const char* kNoLines = "no lines: a text is a column value, handed out cut to what a request takes";
constexpr const char* kReadAtConnect =
    "the file is read when a cycle connects: what is written during a cycle comes with the next one";

constexpr const char* kNoSocketPeer =
    "no peer on a socket: the modem port's waits end on the run flag and the stop signal within a slice";
constexpr const char* kNoPeer = "no peer: the source is a table or a file the receiver reads at once";

constexpr const char* kNoLongSmppText =
    "no lines: a deliver_sm is framed by its command_length and its short_message holds at most 254 "
    "bytes, inside the exchange; a command_length beyond it is the receiver's own test";

const ReceiverRow kReceivers[] = {
    {"SIMULATOR", false, [] { return std::make_unique<SimulatorChannelPeer>(); }},
    {"GSMMODEM",
     false,
     [] { return std::make_unique<ModemChannelPeer>("GSMMODEM"); },
     {{"AStopEndsEveryWaitOnAPeerWhateverItDoes", kNoSocketPeer}}},
    {"GSMPHONE",
     false,
     [] { return std::make_unique<ModemChannelPeer>("GSMPHONE"); },
     {{"AStopEndsEveryWaitOnAPeerWhateverItDoes", kNoSocketPeer}}},
    {"CDMAMODEM",
     false,
     [] { return std::make_unique<ModemChannelPeer>("CDMAMODEM"); },
     {{"AStopEndsEveryWaitOnAPeerWhateverItDoes", kNoSocketPeer}}},
    {"DATABASE",
     false,
     [] { return std::make_unique<DatabaseChannelPeer>(); },
     {{"ConnectAnswersWhetherTheSourceCanBeReached", kNoConnect},
      {"AFetchWaitingOnTheSourceEndsSoonAfterAStop", kNoWait},
      {"AfterAStopWhatIsHeldIsHandedOutWithoutWaiting", kNoReadAhead},
      {"AnOverLongLineIsSkippedAloneAndTheConnectionStays", kNoLines},
      {"AStopEndsEveryWaitOnAPeerWhateverItDoes", kNoPeer}}},
    {"SMPP",
     false,
     [] { return std::make_unique<SmppChannelPeer>(); },
     {{"AnOverLongLineIsSkippedAloneAndTheConnectionStays", kNoLongSmppText}},
     true},
    {"XML",
     false,
     [] { return std::make_unique<XmlChannelPeer>(); },
     {{"OneReceiverServesCycleAfterCycle", kReadAtConnect},
      {"DisconnectIsHarmlessOnAnUnconnectedReceiver", kReadAtConnect},
      {"FetchHandsOutTheNumberAsReceivedAndTheText", kReadAtConnect},
      {"AFetchWaitingOnTheSourceEndsSoonAfterAStop", kReadAtConnect},
      {"AMessageNotStoredComesAgainAlsoOnANewConnection", kReadAtConnect},
      {"WhatWasReadAheadIsKeptAcrossADisconnect", kReadAtConnect},
      {"AfterAStopWhatIsHeldIsHandedOutWithoutWaiting", kReadAtConnect},
      {"OnlyTheProtocolsOwnFramingEndsAMessage", kReadAtConnect},
      {"AnOverLongLineIsSkippedAloneAndTheConnectionStays", kReadAtConnect},
      {"DeliveryStatusIsAnsweredWithoutDisturbingTheMessages", kReadAtConnect},
      {"AStopEndsEveryWaitOnAPeerWhateverItDoes", kNoPeer}}},
};

struct Fetched {
    bool ok = false;
    std::string number;
    std::string text;
};

Fetched Fetch(CMessagePoller& poller) {
    Fetched result;
    std::string reserved;
    result.ok = poller.FetchMessage(result.number, result.text, reserved, 0);
    return result;
}

// Fetches `count` messages, confirming each as stored, and gives their numbers in order. A receiver
// that waits for more than its source holds is stopped after a few seconds (g_bPolling cleared).
std::vector<std::string> FetchSome(CMessagePoller& poller, std::size_t count) {
    auto fetching = std::async(std::launch::async, [&poller, count] {
        std::vector<std::string> numbers;
        while (numbers.size() < count) {
            const Fetched got = Fetch(poller);
            if (!got.ok) {
                break;
            }
            numbers.push_back(got.number);
            poller.ConfirmMessage(true);
        }
        return numbers;
    });
    if (fetching.wait_for(5s) != std::future_status::ready) {
        ADD_FAILURE() << "the receiver waits for messages it should have";
        g_bPolling.store(false);
    }
    return fetching.get();
}

// After a stop: every held message, confirmed as stored, in order.
std::vector<std::string> FetchAllHeld(CMessagePoller& poller) {
    std::vector<std::string> numbers;
    Fetched got;
    while (numbers.size() < 100 && poller.FetchHeldMessage(got.number, got.text)) {
        numbers.push_back(got.number);
        poller.ConfirmMessage(true);
    }
    return numbers;
}

// One receiver made by the factory, as the poll thread makes it, with its peer running and the
// server polling.
class ReceiverContractTest : public ::testing::TestWithParam<ReceiverRow> {
protected:
    void SetUp() override {
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (const auto& [rule, why] : GetParam().not_applicable) {
            if (test.substr(0, test.find('/')) == rule) {
                GTEST_SKIP() << why;
            }
        }
        m_Saved = ActiveReceiverSettings();
        m_pPeer = GetParam().make_peer();
        ASSERT_TRUE(m_pPeer->Start());
        ChannelSettings& settings = ActiveReceiverSettings();
        settings = ChannelSettings();
        settings.Protocol = GetParam().protocol;
        m_pPeer->Configure(settings);
        g_bPolling.store(true);
        std::string why_none;
        m_pPoller = CreateMessagePoller(GetParam().protocol, why_none);
        ASSERT_TRUE(m_pPoller) << why_none;
        m_pPoller->SetStopSignal(&m_Stop);
    }
    void TearDown() override {
        g_bPolling.store(false);
        if (m_pPoller) {
            m_pPoller->Disconnect();
        }
        ActiveReceiverSettings() = m_Saved;
    }

    bool Open() { return m_pPoller->Connect() && m_pPoller->Login(); }

    ScopedTimingScale m_Scale{0.01};
    ChannelSettings m_Saved;
    WakeEvent m_Stop;  // the poll thread's stop signal
    std::unique_ptr<ChannelPeer> m_pPeer;
    std::unique_ptr<CMessagePoller> m_pPoller;
};

// Connect, Login, FetchMessage until false, Logout, Disconnect; the receiver lives across cycles.
TEST_P(ReceiverContractTest, OneReceiverServesCycleAfterCycle) {
    for (const char* number : {"111", "222"}) {
        SCOPED_TRACE(number);
        ASSERT_TRUE(m_pPoller->Connect());
        ASSERT_TRUE(m_pPoller->Login());
        m_pPeer->Offer(number, "cycle");
        const Fetched got = Fetch(*m_pPoller);
        ASSERT_TRUE(got.ok);
        EXPECT_EQ(got.number, number);
        m_pPoller->ConfirmMessage(true);
        EXPECT_TRUE(m_pPoller->Logout());
        m_pPoller->Disconnect();
    }
}

TEST_P(ReceiverContractTest, ConnectAnswersWhetherTheSourceCanBeReached) {
    m_pPeer->ConfigureUnreachable(ActiveReceiverSettings());
    EXPECT_FALSE(m_pPoller->Connect());
    m_pPoller->Disconnect();  // after a failed Connect too
    m_pPeer->Configure(ActiveReceiverSettings());
    EXPECT_TRUE(m_pPoller->Connect());
}

TEST_P(ReceiverContractTest, DisconnectIsHarmlessOnAnUnconnectedReceiver) {
    m_pPoller->Disconnect();  // before any Connect
    ASSERT_TRUE(m_pPoller->Connect());
    ASSERT_TRUE(m_pPoller->Login());
    m_pPoller->Disconnect();
    m_pPoller->Disconnect();
    ASSERT_TRUE(Open());
    m_pPeer->Offer("4711", "still served");
    EXPECT_EQ(FetchSome(*m_pPoller, 1), std::vector<std::string>{"4711"});
}

// FetchMessage fills the number, handed out as received, and the text.
TEST_P(ReceiverContractTest, FetchHandsOutTheNumberAsReceivedAndTheText) {
    const struct {
        const char* number;
        const char* text;
    } cases[] = {
        {"+4915112345678", "first"},
        {"4711", "second"},
    };
    ASSERT_TRUE(Open());
    for (const auto& c : cases) {
        m_pPeer->Offer(c.number, c.text);
        const Fetched got = Fetch(*m_pPoller);
        ASSERT_TRUE(got.ok) << c.number;
        EXPECT_EQ(got.number, c.number);
        EXPECT_EQ(got.text.rfind(c.text, 0), 0u) << got.text;
        m_pPoller->ConfirmMessage(true);
    }
}

// A fetch may wait, but gives up within a few seconds of a stop, and answers false from then on.
TEST_P(ReceiverContractTest, AFetchWaitingOnTheSourceEndsSoonAfterAStop) {
    ASSERT_TRUE(Open());
    m_pPeer->Offer("4711", "before the wait");
    auto waiting = std::async(std::launch::async, [this] {
        Fetched next = Fetch(*m_pPoller);
        while (next.ok) {  // whatever the source still held
            m_pPoller->ConfirmMessage(true);
            next = Fetch(*m_pPoller);
        }
        return next;
    });
    EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
    g_bPolling.store(false);
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(waiting.get().ok);
    EXPECT_FALSE(Fetch(*m_pPoller).ok);
    m_pPoller->Disconnect();
    m_pPoller->Disconnect();
}

// Not stored: the same message again, also on a new connection; stored: it is gone.
TEST_P(ReceiverContractTest, AMessageNotStoredComesAgainAlsoOnANewConnection) {
    ASSERT_TRUE(Open());
    m_pPeer->Offer("+4915112345678", "first");
    Fetched got = Fetch(*m_pPoller);
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.number, "+4915112345678");
    const std::string first_text = got.text;
    m_pPoller->ConfirmMessage(false);
    m_pPoller->Disconnect();
    ASSERT_TRUE(Open());
    got = Fetch(*m_pPoller);
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.number, "+4915112345678");
    EXPECT_EQ(got.text, first_text);
    m_pPoller->ConfirmMessage(true);
    m_pPeer->Offer("4711", "second");
    got = Fetch(*m_pPoller);
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.number, "4711");
    m_pPoller->ConfirmMessage(true);
}

// A burst, the first of it not stored: the cycle ends, and all of it comes on the next one, in order
// (the first after the rest where the source took it back and offers it again itself).
TEST_P(ReceiverContractTest, WhatWasReadAheadIsKeptAcrossADisconnect) {
    ASSERT_TRUE(Open());
    m_pPeer->OfferTogether({{"111", "one"}, {"222", "two"}, {"333", "three"}});
    const Fetched got = Fetch(*m_pPoller);
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.number, "111");
    m_pPoller->ConfirmMessage(false);
    m_pPoller->Disconnect();
    ASSERT_TRUE(Open());
    const std::vector<std::string> expected = GetParam().source_takes_back
                                                  ? std::vector<std::string>{"222", "333", "111"}
                                                  : std::vector<std::string>{"111", "222", "333"};
    EXPECT_EQ(FetchSome(*m_pPoller, 3), expected);
}

// A burst cut short by a stop: what was read is handed out without waiting, then false. What the
// receiver holds no copy of is still at its source (a modem keeps its stored messages until they are
// deleted) and comes on the next run: nothing is lost, nothing comes twice.
TEST_P(ReceiverContractTest, AfterAStopWhatIsHeldIsHandedOutWithoutWaiting) {
    ASSERT_TRUE(Open());
    m_pPeer->OfferTogether({{"444", "four"}, {"555", "five"}, {"666", "six"}});
    EXPECT_EQ(FetchSome(*m_pPoller, 1), std::vector<std::string>{"444"});
    g_bPolling.store(false);
    m_pPoller->Disconnect();
    const auto stopped_at = std::chrono::steady_clock::now();
    std::vector<std::string> numbers = FetchAllHeld(*m_pPoller);
    EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, 1s);
    ASSERT_LE(numbers.size(), 2u);
    g_bPolling.store(true);
    ASSERT_TRUE(Open());
    const std::vector<std::string> rest = FetchSome(*m_pPoller, 2 - numbers.size());
    numbers.insert(numbers.end(), rest.begin(), rest.end());
    EXPECT_EQ(numbers, (std::vector<std::string>{"555", "666"}));
}

// Bytes that end answers in other protocols are only text here.
TEST_P(ReceiverContractTest, OnlyTheProtocolsOwnFramingEndsAMessage) {
    ASSERT_TRUE(Open());
    const std::string text = "ref 11EE and \x03 inside";
    m_pPeer->Offer("4711", text);
    const Fetched got = Fetch(*m_pPoller);
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.number, "4711");
    EXPECT_EQ(got.text.substr(0, text.size()), text);
    m_pPoller->ConfirmMessage(true);
}

// A message longer than any line the receiver takes (1024 bytes) is skipped alone; the connection stays.
TEST_P(ReceiverContractTest, AnOverLongLineIsSkippedAloneAndTheConnectionStays) {
    ASSERT_TRUE(Open());
    m_pPeer->Offer("4711", "before the long one");
    m_pPeer->Offer("4712", std::string(4096, 'x'));
    m_pPeer->Offer("4713", "after the long one");
    EXPECT_EQ(FetchSome(*m_pPoller, 2), (std::vector<std::string>{"4711", "4713"}));
    EXPECT_EQ(m_pPeer->Connections(), 1);
}

// FetchDeliveryStatus answers (false without delivery reports), never throws, and leaves the
// messages as they come.
TEST_P(ReceiverContractTest, DeliveryStatusIsAnsweredWithoutDisturbingTheMessages) {
    ASSERT_TRUE(Open());
    m_pPeer->Offer("4711", "before");
    EXPECT_EQ(FetchSome(*m_pPoller, 1), std::vector<std::string>{"4711"});
    PollerDeliveryStatus status;
    const bool answered = m_pPoller->FetchDeliveryStatus(status);
    if (!GetParam().delivery_reports) {
        EXPECT_FALSE(answered);
    }
    m_pPeer->Offer("4712", "after");
    EXPECT_EQ(FetchSome(*m_pPoller, 1), std::vector<std::string>{"4712"});
}

// A stop (the run flag cleared, the stop signal set) ends the cycle within a few seconds, whatever the
// peer does, with the receiver's waits at their full length.
TEST_P(ReceiverContractTest, AStopEndsEveryWaitOnAPeerWhateverItDoes) {
    using Conduct = HostilePeer::Conduct;
    const struct {
        const char* name;
        Conduct conduct;
    } cases[] = {
        {"silent after the login", Conduct::kSilent},
        {"flooding and never reading", Conduct::kFloodWithoutReading},
        {"stalled in the middle of an answer", Conduct::kStallMidAnswer},
    };
    HostilePeer::Script script;
    ASSERT_TRUE(m_pPeer->Hostile(script));
    ScopedTimingScale full_waits{1.0};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostilePeer peer(script, c.conduct);
        ASSERT_TRUE(peer.Start());
        ActiveReceiverSettings().IpAddress = "127.0.0.1";
        ActiveReceiverSettings().Port = peer.Port();
        m_Stop.Reset();
        g_bPolling.store(true);
        // A new receiver each time: nothing read from the last peer comes first.
        std::string why_none;
        m_pPoller = CreateMessagePoller(GetParam().protocol, why_none);
        ASSERT_TRUE(m_pPoller) << why_none;
        m_pPoller->SetStopSignal(&m_Stop);
        // One cycle, as the poll thread runs it.
        auto cycle = std::async(std::launch::async, [this] {
            if (Open()) {
                while (g_bPolling.load() && Fetch(*m_pPoller).ok) {
                    m_pPoller->ConfirmMessage(true);
                }
            }
            m_pPoller->Disconnect();
        });
        EXPECT_TRUE(peer.AwaitMisbehaving(5s));
        g_bPolling.store(false);
        m_Stop.Set();
        EXPECT_EQ(cycle.wait_for(3s), std::future_status::ready);
    }
}

INSTANTIATE_TEST_SUITE_P(Receivers, ReceiverContractTest, ::testing::ValuesIn(kReceivers),
                         [](const ::testing::TestParamInfo<ReceiverRow>& info) {
                             return std::string(info.param.protocol);
                         });

}  // namespace
