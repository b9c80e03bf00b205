// The SMPP channel against the tests' message centre (the npm package "smpp" in server mode), whose
// own decoder checks every field we send.
#include "textsender/feeders/smpp_message_feeder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/timing_profile.h"
#include "platform/wake_event.h"
#include "testing/smpp_centre/smpp_centre.h"
#include "testing/support/fake_clock.h"
#include "testing/support/hostile_peer.h"
#include "testing/support/temp_home.h"

namespace {

using namespace std::chrono_literals;

// Each test gets its own temporary home and message centre; m_nCarry only fills SendMessage's
// carry argument, which this channel ignores.
class SMPPMessageFeederTest : public ::testing::Test {
protected:
    // Starts the centre and points the settings at it.
    void StartCentre(const std::string& script = "{}") {
        ASSERT_TRUE(m_Centre.Start(script)) << m_Centre.Output();
        Configure(m_Centre.Port());
    }
    // Configure replaces all channel settings, so any setting a test needs beyond these must be
    // set after StartCentre.
    static void Configure(int port) {
        ChannelSettings& settings = ActiveFeederSettings();
        settings = ChannelSettings();
        settings.Protocol = "SMPP";
        settings.IpAddress = "127.0.0.1";
        settings.Port = static_cast<std::uint32_t>(port);
        settings.UserId = "abc";
        settings.Password = "secret";
        settings.MsgSize = 160;
    }
    // Reads one field of the index-th PDU of that command as the centre recorded it.
    std::string Field(const std::string& command, const std::string& field, int index = 0) {
        return SmppCentre::Field(m_Centre.Pdu(command, index), field);
    }

    TempHome m_Home;
    SmppCentre m_Centre;
    int m_nCarry = 0;
};

TEST_F(SMPPMessageFeederTest, BindsSubmitsWithTheRightFieldsAndUnbinds) {
    StartCentre(R"({"message_ids":["A1","0123456789abcdef"]})");
    CSMPPMessageFeeder feeder(nullptr);
    ASSERT_TRUE(feeder.Connect());
    ASSERT_TRUE(feeder.Login());
    ASSERT_TRUE(m_Centre.AwaitPdu("bind_transmitter"));
    // The length adds up as 16 header bytes, "abc" and "secret" with their NULs (4 and 7), an
    // empty system_type (1), three single bytes and an empty address_range (1), making 32.
    EXPECT_EQ(Field("bind_transmitter", "command_length"), "32");
    // Connect starts the session at 1, and the bind takes it.
    EXPECT_EQ(Field("bind_transmitter", "sequence_number"), "1");
    EXPECT_EQ(Field("bind_transmitter", "system_id"), "abc");
    EXPECT_EQ(Field("bind_transmitter", "password"), "secret");
    EXPECT_EQ(Field("bind_transmitter", "system_type"), "");
    EXPECT_EQ(Field("bind_transmitter", "interface_version"), "51");
    EXPECT_EQ(Field("bind_transmitter", "addr_ton"), "0");
    EXPECT_EQ(Field("bind_transmitter", "addr_npi"), "0");
    EXPECT_EQ(Field("bind_transmitter", "address_range"), "");

    const std::string text(160, 'x');
    std::string reference;
    // report is 1 here and 0 below, so registered_delivery shows both values.
    ASSERT_TRUE(feeder.SendMessage("4915112345", text, 1, m_nCarry, &reference));
    EXPECT_EQ(reference, "A1");
    ASSERT_TRUE(feeder.SendMessage("+4930", "two", 0, m_nCarry, &reference));
    EXPECT_EQ(reference, "012345678");  // the reference keeps nine characters
    EXPECT_EQ(feeder.GetLastMessageId(), "0123456789abcdef");
    ASSERT_TRUE(m_Centre.AwaitPdu("submit_sm", 2));
    // The bind's answer advanced the sequence to 2, so the two submits carry 2 and 3.
    EXPECT_EQ(Field("submit_sm", "sequence_number", 0), "2");
    EXPECT_EQ(Field("submit_sm", "sequence_number", 1), "3");
    EXPECT_EQ(Field("submit_sm", "destination_addr"), "4915112345");
    EXPECT_EQ(Field("submit_sm", "registered_delivery"), "1");
    EXPECT_EQ(Field("submit_sm", "registered_delivery", 1), "0");
    EXPECT_EQ(Field("submit_sm", "short_message_hex").size(), 2u * 160);  // sm_length framed 160 bytes
    EXPECT_EQ(Field("submit_sm", "short_message_hex"), SmppCentre::Hex(text));
    EXPECT_EQ(Field("submit_sm", "command_length"),
              std::to_string(16 + 1 + 2 + 1 + 2 + 11 + 3 + 2 + 4 + 1 + 160));
    EXPECT_EQ(Field("submit_sm", "destination_addr", 1), "+4930");
    EXPECT_EQ(Field("submit_sm", "short_message_hex", 1), SmppCentre::Hex("two"));

    EXPECT_TRUE(feeder.Logout());
    EXPECT_TRUE(m_Centre.AwaitPdu("unbind"));
    feeder.Disconnect();
}

TEST_F(SMPPMessageFeederTest, ParametersFileFillsTheBindAndSubmitFields) {
    // The feeder reads SMPP_Params.cfg when it is made, so the file goes into the test's home
    // before the feeder is constructed.
    m_Home.Write("SMPP_Params.cfg",
                 "Interface Version:=52\nAddr TON:=1\nAddr NPI:=1\nAddress Range:=49*\nSource Addr TON:=5\n"
                 "Source Addr NPI:=0\nSource Address:=Vantrell\nDest Addr TON:=1\nDest Addr NPI:=1\n"
                 "ESM Class:=3\nProtocol Id:=0\nPriority:=1\nData Coding:=3\nService Type:=CMT\n");
    StartCentre();
    // This is set after StartCentre, whose Configure replaces all settings; Bind sends Params as
    // system_type.
    ActiveFeederSettings().Params = "VMA";
    CSMPPMessageFeeder feeder(nullptr);
    ASSERT_TRUE(feeder.Connect());
    ASSERT_TRUE(feeder.Login());
    ASSERT_TRUE(feeder.SendMessage("4915112345", "hi", 0, m_nCarry, nullptr));
    ASSERT_TRUE(m_Centre.AwaitPdu("submit_sm"));
    EXPECT_EQ(Field("bind_transmitter", "system_type"), "VMA");
    EXPECT_EQ(Field("bind_transmitter", "interface_version"), "52");
    EXPECT_EQ(Field("bind_transmitter", "addr_ton"), "1");
    EXPECT_EQ(Field("bind_transmitter", "address_range"), "49*");
    EXPECT_EQ(Field("submit_sm", "service_type"), "CMT");
    EXPECT_EQ(Field("submit_sm", "source_addr_ton"), "5");
    EXPECT_EQ(Field("submit_sm", "source_addr"), "Vantrell");
    EXPECT_EQ(Field("submit_sm", "dest_addr_ton"), "1");
    EXPECT_EQ(Field("submit_sm", "esm_class"), "3");
    EXPECT_EQ(Field("submit_sm", "priority_flag"), "1");
    EXPECT_EQ(Field("submit_sm", "data_coding"), "3");
}

TEST_F(SMPPMessageFeederTest, RefusedBindFailsTheLogin) {
    // A non-OK bind status fails Bind's status check, so Login returns false.
    StartCentre(R"({"bind_status":13})");
    CSMPPMessageFeeder feeder(nullptr);
    ASSERT_TRUE(feeder.Connect());
    EXPECT_FALSE(feeder.Login());
}

// Something listening at the centre's address for the log-on tests, kept alive by the holder.
struct LogOnPeer {
    // A shared_ptr<void> keeps a peer of any type alive for as long as the row's LogOnPeer lives.
    std::shared_ptr<void> holder;
    int port = 0;
};

// A peer that answers the first bytes it receives with `answer` (none: it stays silent), then holds
// the connection open.
LogOnPeer StartAnsweringPeer(std::function<std::string(std::string_view)> answer, int answers) {
    HostilePeer::Script script;
    // Everything received counts as one request, so the bind is answered however its bytes arrive.
    script.request_length = [](std::string_view received) { return received.size(); };
    script.answer = std::move(answer);
    script.login_requests = answers;
    auto peer = std::make_shared<HostilePeer>(script, HostilePeer::Conduct::kSilent);
    // A failed start returns port 0, which the caller's ASSERT_NE rejects.
    if (!peer->Start()) {
        return {};
    }
    return {peer, peer->Port()};
}

// A listener that never accepts: the connection completes in the kernel, and closing the listener
// resets it.
struct UnacceptedListener {
    int fd = -1;
    ~UnacceptedListener() { Close(); }
    void Close() {
        // Close may run many times: fd is -1 after the first.
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
};

TEST_F(SMPPMessageFeederTest, AFailedLogOnNamesTheCentresAnswerOrWhatHappened) {
    ScopedTimingScale fast(0.001);  // the answer wait becomes its shortest, 3 s
    // The listener is shared with the last row's lambda, which opens the socket. Closing it on
    // every row resets a connection only on the row that opened it.
    auto listener = std::make_shared<UnacceptedListener>();
    const struct {
        const char* name;
        std::function<LogOnPeer()> start;
        std::string reason_start;
        std::string reason_part;
    } cases[] = {
        {"the centre refuses the password",
         [] {
             auto centre = std::make_shared<SmppCentre>();
             if (!centre->Start(R"({"bind_status":14})")) {
                 return LogOnPeer{};
             }
             return LogOnPeer{centre, centre->Port()};
         },
         "the centre refused the bind with status 0x0000000E, invalid password", ""},
        {"the centre answers generic_nack",
         [] {
             return StartAnsweringPeer(
                 [](std::string_view bind) {
                     return smpp::HeaderOnly(smpp::kGenericNack, smpp::kStatusInvalidCommand,
                                             smpp::ReadUint32(bind, 12));
                 },
                 1);
         },
         "the centre answered the bind with generic_nack, status 0x00000003, invalid command ID", ""},
        // The wrong-port slip: a web server answers the bind as a bad request.
        {"an HTTP server behind the port",
         [] {
             return StartAnsweringPeer(
                 [](std::string_view) {
                     return std::string(
                         "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                 },
                 1);
         },
         "an answer that does not fit: 66 bytes that are no SMPP PDU, beginning ",
         R"("HTTP/1.1 400 Bad Request\x0D\x0AContent-Length")"},
        {"a peer that never answers", [] { return StartAnsweringPeer({}, 0); }, "no answer within 3 s", ""},
        {"a connection reset at the bind",
         [listener] {
             listener->fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
             sockaddr_in address{};
             address.sin_family = AF_INET;
             address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
             socklen_t size = sizeof(address);
             // Binding to port 0 lets the kernel choose a free port, which getsockname reads back.
             if (listener->fd < 0 || ::bind(listener->fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
                 ::listen(listener->fd, 4) != 0 ||
                 ::getsockname(listener->fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
                 return LogOnPeer{};
             }
             return LogOnPeer{listener, ntohs(address.sin_port)};
         },
         "the connection ended: ", ""},
    };
    for (const auto& c : cases) {
        const LogOnPeer peer = c.start();
        ASSERT_NE(peer.port, 0) << c.name;
        Configure(peer.port);
        CSMPPMessageFeeder feeder(nullptr);
        ASSERT_TRUE(feeder.Connect()) << c.name;
        // The kernel completed the connection but nobody accepted it, so closing the listener now
        // resets it and Bind fails with the connection ended.
        listener->Close();  // resets the connection it holds, if it is this row's peer
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(feeder.Login()) << c.name;
        const std::string reason = feeder.GetFailureReason();
        // The reason must start with reason_start; reason_part, where given, must appear anywhere,
        // and the empty one is found in any reason.
        EXPECT_EQ(reason.substr(0, c.reason_start.size()), c.reason_start) << c.name << ": " << reason;
        EXPECT_NE(reason.find(c.reason_part), std::string::npos) << c.name << ": " << reason;
        EXPECT_EQ(feeder.DescribeEndpoint(), "127.0.0.1:" + std::to_string(peer.port)) << c.name;
        // Only the silent peer may use up the full wait; every other row must fail within 2 s.
        if (c.reason_start.rfind("no answer", 0) != 0) {
            // Whatever answered ends the exchange at once, without the answer wait.
            EXPECT_LT(std::chrono::steady_clock::now() - started, 2s) << c.name;
        }
        feeder.Disconnect();
    }
}

TEST_F(SMPPMessageFeederTest, EnquireLinkBeforeEachAnswerIsAnsweredAlsoWhenJoinedToIt) {
    // The second script joins each enquire_link to the answer it precedes, so ReadPdu must take
    // both PDUs of one receive in turn.
    for (const char* script :
         {R"({"enquire_before_resp":true})", R"({"enquire_before_resp":true,"coalesce":true})"}) {
        SmppCentre centre;
        ASSERT_TRUE(centre.Start(script));
        Configure(centre.Port());
        CSMPPMessageFeeder feeder(nullptr);
        ASSERT_TRUE(feeder.Connect()) << script;
        ASSERT_TRUE(feeder.Login()) << script;
        std::string reference;
        ASSERT_TRUE(feeder.SendMessage("4915112345", "hello", 0, m_nCarry, &reference)) << script;
        EXPECT_EQ(reference, "msg1") << script;
        ASSERT_TRUE(feeder.SendMessage("4915112345", "again", 0, m_nCarry, &reference)) << script;
        EXPECT_EQ(reference, "msg2") << script;
        // One enquire_link comes before each of three answers: the bind's and the two submits'.
        ASSERT_TRUE(centre.AwaitPdu("enquire_link_resp", 3)) << script;
        // The answers echo the centre's own sequence numbers, which AnswerRequest copies from each
        // request.
        EXPECT_EQ(SmppCentre::Field(centre.Pdu("enquire_link_resp", 0), "sequence_number"), "28673")
            << script;
        EXPECT_EQ(SmppCentre::Field(centre.Pdu("enquire_link_resp", 1), "sequence_number"), "28674")
            << script;
    }
}

// Requests of the centre, however many, are answered while the answer is awaited: the message goes
// once and is reported sent.
TEST_F(SMPPMessageFeederTest, AFloodOfEnquireLinksBeforeTheAnswerCostsNeitherTheMessageNorTheConnection) {
    StartCentre(R"({"enquire_before_resp":true,"enquire_count":300})");
    CSMPPMessageFeeder feeder(nullptr);
    ASSERT_TRUE(feeder.Connect());
    ASSERT_TRUE(feeder.Login());
    std::string reference;
    ASSERT_TRUE(feeder.SendMessage("4915112345", "hello", 0, m_nCarry, &reference));
    EXPECT_EQ(reference, "msg1");
    ASSERT_TRUE(feeder.SendMessage("4915112345", "again", 0, m_nCarry, &reference));
    EXPECT_EQ(reference, "msg2");
    // 300 enquire_links before each of the three answers makes 900 answered.
    ASSERT_TRUE(m_Centre.AwaitPdu("enquire_link_resp", 3 * 300));
    // Each message is accepted once, over a single connection: nothing is resent and there is no
    // reconnect.
    EXPECT_EQ(m_Centre.Count("\"event\":\"accepted\""), 2);
    EXPECT_EQ(m_Centre.Count("\"event\":\"connect\""), 1);
}

TEST_F(SMPPMessageFeederTest, RefusedSubmitFailsWithoutReference) {
    StartCentre(R"({"submit_status":69})");
    CSMPPMessageFeeder feeder(nullptr);
    ASSERT_TRUE(feeder.Connect());
    ASSERT_TRUE(feeder.Login());
    std::string reference = "unchanged";
    EXPECT_FALSE(feeder.SendMessage("4915112345", "hello", 0, m_nCarry, &reference));
    // A refused submit leaves the reference untouched and the error code at 0, which is not a
    // connection fault.
    EXPECT_EQ(reference, "unchanged");
    EXPECT_EQ(feeder.GetErrorCode(), 0);
}

TEST_F(SMPPMessageFeederTest, TextsAndNumbersThatWouldBreakThePduAreRefusedUnsent) {
    StartCentre();
    CSMPPMessageFeeder feeder(nullptr);
    ASSERT_TRUE(feeder.Connect());
    ASSERT_TRUE(feeder.Login());
    const struct {
        const char* name;
        std::string number;
        std::string text;
    } cases[] = {
        {"text of 255 bytes", "4915112345", std::string(255, 'x')},
        {"NUL in the number",
         std::string("49\0"
                     "1",
                     4),
         "hi"},
        {"number longer than destination_addr", std::string(21, '1'), "hi"},
    };
    // All rows share one connection, since a refusal sends nothing.
    for (const auto& c : cases) {
        EXPECT_FALSE(feeder.SendMessage(c.number, c.text, 0, m_nCarry, nullptr)) << c.name;
        EXPECT_EQ(feeder.GetErrorCode(), CMessageFeeder::ERROR_TEXTREFUSED) << c.name;
    }
    // A NUL in the text travels in short_message by its length, harmlessly.
    ASSERT_TRUE(feeder.SendMessage("4915112345", std::string("a\0b", 3), 0, m_nCarry, nullptr));
    ASSERT_TRUE(m_Centre.AwaitPdu("submit_sm"));
    EXPECT_EQ(Field("submit_sm", "short_message_hex"), "610062");
    // Only the last send reached the centre: there is no second submit_sm.
    EXPECT_EQ(m_Centre.Pdu("submit_sm", 1), "");
}

TEST_F(SMPPMessageFeederTest, OutOfStepOrUnframableAnswerClosesTheConnection) {
    const struct {
        const char* name;
        std::string script;
    } cases[] = {
        // submit_sm_resp with the sequence number of the bind.
        {"wrong sequence number", R"({"raw_for_submit":"0000001180000004000000000000000100"})"},
        // bind_transmitter_resp for a submit.
        {"wrong command id", R"({"raw_for_submit":"0000001180000002000000000000000200"})"},
        {"command_length below the header", R"({"raw_for_submit":"0000000880000004000000000000000200"})"},
        {"command_length beyond any PDU", R"({"raw_for_submit":"7fffffff80000004000000000000000200"})"},
    };
    for (const auto& c : cases) {
        // Each row gets a fresh centre, since each case ends its connection.
        SmppCentre centre;
        ASSERT_TRUE(centre.Start(c.script));
        Configure(centre.Port());
        CSMPPMessageFeeder feeder(nullptr);
        ASSERT_TRUE(feeder.Connect()) << c.name;
        ASSERT_TRUE(feeder.Login()) << c.name;
        EXPECT_FALSE(feeder.SendMessage("4915112345", "hello", 0, m_nCarry, nullptr)) << c.name;
        EXPECT_EQ(feeder.GetErrorCode(), CMessageFeeder::ERROR_CONNECTIONLOST) << c.name;
        // The centre sees the feeder close the connection.
        EXPECT_TRUE(centre.AwaitEvent("close")) << c.name;
    }
}

TEST_F(SMPPMessageFeederTest, SilentCentreCostsTheAnswerWaitThenTheConnection) {
    StartCentre(R"({"silent_submit":true})");
    ScopedTimingScale fast(0.001);  // the 60 s answer wait becomes its shortest
    CSMPPMessageFeeder feeder(nullptr);
    ASSERT_TRUE(feeder.Connect());
    ASSERT_TRUE(feeder.Login());
    // The silent centre never answers the submit, so the send fails once the shortened answer wait
    // is over.
    EXPECT_FALSE(feeder.SendMessage("4915112345", "hello", 0, m_nCarry, nullptr));
    EXPECT_EQ(feeder.GetErrorCode(), CMessageFeeder::ERROR_CONNECTIONLOST);
}

TEST_F(SMPPMessageFeederTest, StopSignalEndsTheWaitForASubmitAnswerWithinASecondOrTwo) {
    // The answer wait is 6 s; the grace the sent submit_sm gets after the stop, 200 ms.
    ScopedTimingScale tenth(0.1);
    StartCentre(R"({"silent_submit":true})");
    WakeEvent stop(false);
    CSMPPMessageFeeder feeder(nullptr);
    feeder.SetStopSignal(&stop);
    ASSERT_TRUE(feeder.Connect());
    ASSERT_TRUE(feeder.Login());
    std::chrono::steady_clock::time_point stopped_at;
    // The stop is set only once the centre holds the submit_sm, so the wait under way is for its
    // answer and is cut after the grace.
    std::thread stopper([&] {
        m_Centre.AwaitPdu("submit_sm");
        stopped_at = std::chrono::steady_clock::now();
        stop.Set();
    });
    EXPECT_FALSE(feeder.SendMessage("4915112345", "hello", 0, m_nCarry, nullptr));
    const auto ended_at = std::chrono::steady_clock::now();
    stopper.join();
    EXPECT_LT(ended_at - stopped_at, 2s);
    EXPECT_EQ(feeder.GetErrorCode(), CMessageFeeder::ERROR_STOPPED);
}

// The stop signal is set before the sending threads let their channels go: the unbind still goes
// out and its answer is taken.
TEST_F(SMPPMessageFeederTest, AtAStopTheChannelStillUnbinds) {
    StartCentre();
    WakeEvent stop(false);
    CSMPPMessageFeeder feeder(nullptr);
    feeder.SetStopSignal(&stop);
    ASSERT_TRUE(feeder.Connect());
    ASSERT_TRUE(feeder.Login());
    // The stop is set before Logout, as the sending threads do.
    stop.Set();
    EXPECT_TRUE(feeder.Logout());
    feeder.Disconnect();
    ASSERT_TRUE(m_Centre.AwaitPdu("unbind"));
    // The bind took 1, so the unbind at the stop carries 2.
    EXPECT_EQ(Field("unbind", "sequence_number"), "2");
}

TEST_F(SMPPMessageFeederTest, SendAliveIsOneEnquireLinkExchange) {
    StartCentre();
    CSMPPMessageFeeder feeder(nullptr);
    ASSERT_TRUE(feeder.Connect());
    ASSERT_TRUE(feeder.Login());
    EXPECT_TRUE(feeder.SendAlive());
    ASSERT_TRUE(m_Centre.AwaitPdu("enquire_link"));
    // Header only: 16 bytes.
    EXPECT_EQ(Field("enquire_link", "command_length"), "16");
    EXPECT_EQ(Field("enquire_link", "sequence_number"), "2");
    ASSERT_TRUE(feeder.SendMessage("4915112345", "after", 0, m_nCarry, nullptr));
    ASSERT_TRUE(m_Centre.AwaitPdu("submit_sm"));
    // The enquire_link's answer advanced the sequence, so the next submit carries 3.
    EXPECT_EQ(Field("submit_sm", "sequence_number"), "3");
}

}  // namespace
