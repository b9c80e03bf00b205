/*
 * Runs the GLOBALSMS feeder against a local scripted HTTP peer whose address is written into
 * deployment.conf. The tests check the query encoding, what counts as acceptance, and which
 * failures leave a retryable code rather than a refusal. The fixture saves the process-wide
 * channel settings, replaces them, and restores them afterwards. A derived fixture drives the
 * sending thread over a temporary spool tree to see where message files end up and what the
 * operator and administrator are told. A last test checks that the factory builds this class under
 * either case of its name.
 */
#include "textsender/feeders/global_sms_message_feeder.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/debug_log.h"
#include "common/error_message.h"
#include "common/main_window_port.h"
#include "common/vantrell_settings.h"
#include "platform/deployment_config.h"
#include "platform/timing_profile.h"
#include "platform/wake_event.h"
#include "testing/http_peer/http_peer.h"
#include "testing/support/debug_log_file.h"
#include "testing/support/recording_main_window_sink.h"
#include "testing/support/temp_home.h"
#include "textsender/engine/feeder_thread.h"
#include "textsender/feeders/feeder_factory.h"
#include "textsender/test_support/fake_channel.h"
#include "textsender/test_support/test_numbers.h"

namespace {

constexpr const char* kPath = "/sendurl.asp";

class GlobalSmsFeederTest : public ::testing::Test {
protected:
    // Clearing http_proxy keeps a proxy set in the environment from standing between the feeder
    // and the local peer.
    void SetUp() override {
        ::unsetenv("http_proxy");
        ASSERT_TRUE(m_Peer.Start());
        // The gateway base must point at the peer before ReloadDeployment reads the file, since
        // RequestUrl takes it from the loaded deployment.
        m_Home.Write("deployment.conf", "Http3GatewayBase=" + m_Peer.BaseUrl() + "/\n");
        ReloadDeployment();
        // Saved so TearDown can put back the shared settings for later tests.
        m_Saved = ActiveFeederSettings();
        ActiveFeederSettings() = ChannelSettings{};
        ActiveFeederSettings().Protocol = "GLOBALSMS";
        ActiveFeederSettings().UserId = "acme";
        ActiveFeederSettings().Password = "secret";
        ActiveFeederSettings().SenderID = "ACME";
        ActiveFeederSettings().MsgSize = 160;
        ActiveFeederSettings().GroupSMS = 1;
        // The stop event is never set in these tests, so no send here ends as stopped.
        m_Feeder.SetStopSignal(&m_Stop);
        ASSERT_TRUE(m_Feeder.Connect());
        ASSERT_TRUE(m_Feeder.Login());
    }
    void TearDown() override {
        m_Peer.Stop();
        ActiveFeederSettings() = m_Saved;
        ReloadDeployment();
    }
    bool Send(const std::string& number, const std::string& text) {
        int carry = 0;
        return m_Feeder.SendMessage(number, text, 0, carry, nullptr);
    }

    TempHome m_Home;
    ScopedTimingScale m_Scale{
        0.01};  // the 30 s low-speed limit becomes 300 ms, raised to the client's 2 s floor
    RecordingMainWindowSink m_Sink;
    ScopedMainWindowSink m_Installed{m_Sink};
    ChannelSettings m_Saved;
    WakeEvent m_Stop;
    HttpPeer m_Peer;
    // Declared last so it is destroyed first, before the peer and the settings it reads.
    CGlobalSMSMessageFeeder m_Feeder{nullptr};
};

TEST_F(GlobalSmsFeederTest, EveryValueReachesTheGatewayAsItWasInItsOwnField) {
    ActiveFeederSettings().UserId = "acme&admin=1";
    ActiveFeederSettings().Password = "p w%=&";
    ActiveFeederSettings().SenderID = "A&B";
    m_Peer.Script(kPath, HttpPeerReply::Ok("Send Successful"));
    // The text holds its own ampersand and "text=" plus a byte outside ASCII, to prove each value
    // lands in its own field intact.
    const std::string text = "Hi there! & text=owned \xE9";
    ASSERT_TRUE(Send(kFeederNumber, text));
    ASSERT_EQ(m_Peer.RequestCount(), 1u);
    const HttpPeerRequest request = m_Peer.Requests()[0];
    // The values travel in the query string while the POST body stays empty.
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, kPath);
    // Every reserved character is percent-encoded, spaces as %20, so the decoded fields equal the
    // originals and no extra parameter such as admin appears.
    EXPECT_EQ(request.raw_query,
              "user=acme%26admin%3D1&password=p%20w%25%3D%26&PhoneNumber=%2B491701234567"
              "&text=Hi%20there%21%20%26%20text%3Downed%20%E9&sender=A%26B");
    EXPECT_EQ(request.Query("user"), "acme&admin=1");
    EXPECT_EQ(request.Query("password"), "p w%=&");
    EXPECT_EQ(request.Query("PhoneNumber"), kFeederNumber);
    EXPECT_EQ(request.Query("text"), text);
    EXPECT_EQ(request.Query("sender"), "A&B");
    EXPECT_FALSE(request.HasQuery("admin"));
    EXPECT_TRUE(request.body.empty());
}

TEST_F(GlobalSmsFeederTest, OnlyAReplyBeginningWithTheSuccessWordsIsAcceptance) {
    const struct {
        const char* name;
        const char* reply;
        bool sent;
    } cases[] = {
        {"success words and more", "Send Successful. Message queued", true},
        {"success words alone", "Send Successful", true},
        {"success words later in the reply", "Status: Send Successful", false},
        {"other case", "send successful", false},
        {"empty reply", "", false},
    };
    // The same feeder and route serve every row; each Script call sets up the reply for the next
    // request.
    for (const auto& c : cases) {
        m_Peer.Script(kPath, HttpPeerReply::Ok(c.reply));
        EXPECT_EQ(Send(kFeederNumber, "hello"), c.sent) << c.name;
        if (!c.sent) {
            // A reply without the success words refuses the number with code 0, not an outage
            // code.
            EXPECT_EQ(m_Feeder.GetErrorCode(), CMessageFeeder::ERROR_NONE) << c.name;
        }
    }
}

// A status that will not change by asking again refuses the number; only a gateway that cannot be
// reached, does not answer in time or is busy leaves the file for a later try. One feeder runs all
// rows, so a refusal after a transient failure must not keep the old code either.
TEST_F(GlobalSmsFeederTest, TransientFailuresWaitForALaterTryOthersRefuseTheNumber) {
    const struct {
        const char* name;
        HttpPeerReply reply;
        int code;
    } cases[] = {
        {"server error", HttpPeerReply::WithStatus(500, "oops"), CMessageFeeder::ERROR_HTTPSENDGETREQFAILED},
        {"not found", HttpPeerReply::WithStatus(404, "no such page"), CMessageFeeder::ERROR_NONE},
        {"busy", HttpPeerReply::WithStatus(503, ""), CMessageFeeder::ERROR_HTTPSENDGETREQFAILED},
        {"forbidden", HttpPeerReply::WithStatus(403, ""), CMessageFeeder::ERROR_NONE},
        {"request time-out", HttpPeerReply::WithStatus(408, ""), CMessageFeeder::ERROR_HTTPSENDGETREQFAILED},
        {"bad request", HttpPeerReply::WithStatus(400, ""), CMessageFeeder::ERROR_NONE},
        {"too many requests", HttpPeerReply::WithStatus(429, ""), CMessageFeeder::ERROR_HTTPSENDGETREQFAILED},
        {"moved", HttpPeerReply::WithStatus(302, ""), CMessageFeeder::ERROR_NONE},
        {"closed without an answer", HttpPeerReply::Close(), CMessageFeeder::ERROR_HTTPSENDGETREQFAILED},
        {"refused in words after a failure", HttpPeerReply::Ok("Send Failed"), CMessageFeeder::ERROR_NONE},
        {"no answer in time", HttpPeerReply::Stall(), CMessageFeeder::ERROR_HTTPSENDGETREQFAILED},
    };
    // A refusal row follows transient rows on the same feeder, so each row's code must be fresh
    // rather than left over.
    for (const auto& c : cases) {
        m_Peer.Script(kPath, c.reply);
        EXPECT_FALSE(Send(kFeederNumber, "hello")) << c.name;
        EXPECT_EQ(m_Feeder.GetErrorCode(), c.code) << c.name;
        // Releasing a stalled request after each row keeps a held connection from reaching into
        // later rows.
        m_Peer.ReleaseStalled();
    }
    // The transient code must also count as connection-level in the base class.
    EXPECT_TRUE(CMessageFeeder::IsConnectionLevel(CMessageFeeder::ERROR_HTTPSENDGETREQFAILED));
}

TEST_F(GlobalSmsFeederTest, EmptyTextFailsBeforeAnyRequest) {
    EXPECT_FALSE(Send(kFeederNumber, ""));
    // No connection at all shows the empty-text check comes before Connect, not just before the
    // request.
    EXPECT_EQ(m_Peer.RequestCount(), 0u);
    EXPECT_EQ(m_Peer.ConnectionCount(), 0);
}

// A gateway that is busy or away leaves the file for a later try, naming the gateway and why, for the
// sending thread to tell; a refusal names nothing.
TEST_F(GlobalSmsFeederTest, GatewayThatCannotBeReachedLeavesTheFileForALaterTry) {
    // The endpoint is host and port only, without the page path.
    const std::string endpoint = "127.0.0.1:" + std::to_string(m_Peer.Port());
    const struct {
        const char* name;
        HttpPeerReply reply;
        const char* reason;
    } cases[] = {
        {"busy", HttpPeerReply::WithStatus(503, ""), "the gateway answered 503 Service Unavailable"},
        {"too many requests", HttpPeerReply::WithStatus(429, "slow down"),
         "the gateway answered 429 Too Many Requests"},
        {"request time-out", HttpPeerReply::WithStatus(408, ""), "the gateway answered 408 Request Timeout"},
        {"another server error", HttpPeerReply::WithStatus(507, ""),
         "the gateway answered 507, a server error"},
        {"refused in words", HttpPeerReply::Ok("Send Failed"), ""},
        {"not found", HttpPeerReply::WithStatus(404, ""), ""},
    };
    for (const auto& c : cases) {
        m_Peer.Script(kPath, c.reply);
        EXPECT_FALSE(Send(kFeederNumber, "hello")) << c.name;
        EXPECT_EQ(m_Feeder.GetFailureReason(), c.reason) << c.name;
        // Only transient outcomes name the gateway; refusals leave the reason empty.
        if (*c.reason != '\0') {
            EXPECT_EQ(m_Feeder.DescribeEndpoint(), endpoint) << c.name;
        }
    }

    // With the peer stopped nothing listens on the port, so the connect itself fails and the
    // reason comes from the connect error rather than from a status.
    m_Peer.Stop();
    EXPECT_FALSE(Send(kFeederNumber, "hello"));
    EXPECT_EQ(m_Feeder.GetErrorCode(), CMessageFeeder::ERROR_HTTPSENDGETREQFAILED);
    EXPECT_EQ(m_Feeder.DescribeEndpoint(), endpoint);
    EXPECT_EQ(m_Feeder.GetFailureReason(), "Connection refused (111)");
}

TEST_F(GlobalSmsFeederTest, OtherSendsAndFetchAnswerFalse) {
    int carry = 0;
    DeliveryStatus status;
    EXPECT_FALSE(m_Feeder.SendFlashMessage(kFeederNumber, "x", 0, nullptr));
    EXPECT_FALSE(m_Feeder.SendMultipartMessage(kFeederNumber, "x", 0, carry, nullptr));
    EXPECT_FALSE(m_Feeder.SendUnicodeMessage(kFeederNumber, u"x", 0, nullptr));
    EXPECT_FALSE(m_Feeder.FetchDeliveryStatus(status));
    EXPECT_FALSE(m_Feeder.FetchMessage());
    EXPECT_TRUE(m_Feeder.Logout());
    EXPECT_EQ(m_Peer.RequestCount(), 0u);
}

TEST_F(GlobalSmsFeederTest, FetchingIsNotOfferedAndTheLogSaysSoInItsOwnWords) {
    CDebugLog log;
    ASSERT_TRUE(OpenDebugLogFile(log, "Kestlebury", m_Home.Path() + "/fetch.log"));
    CGlobalSMSMessageFeeder feeder(&log);
    EXPECT_FALSE(feeder.FetchMessage());
    log.Close();
    const std::string text = TempHome::Read(m_Home.Path() + "/fetch.log");
    EXPECT_NE(text.find("] can't fetch message from specified web\n"), std::string::npos) << text;
    EXPECT_EQ(m_Peer.RequestCount(), 0u);
}

// The send path with this channel: served numbers never go out again with the file's later try, and a
// refused number goes to Failed instead of coming back for ever.
class GlobalSmsSendPathTest : public GlobalSmsFeederTest {
protected:
    void SetUp() override {
        GlobalSmsFeederTest::SetUp();
        m_strRoot = m_Home.Path() + "/spool/Kestlebury";
        // The spool root gets its InProccess, Failed and priority folder "1", plus a folder for
        // administrator notices.
        for (const char* folder : {"InProccess", "Failed", "1"}) {
            ::mkdir(m_Home.File(std::string("spool/Kestlebury/") + folder).c_str(), 0775);
        }
        ::mkdir(m_Home.File("errors").c_str(), 0775);
        m_SavedApp = AppSettings();
        AppSettings().m_strFeederProtocol = "GLOBALSMS";
        AppSettings().m_strErrorSpoolDir = m_Home.Path() + "/errors";
        AppSettings().m_strAdministrator = "admin@localhost";
        m_pContext = HandedOverContext(nullptr);
        m_pThread = std::make_unique<CFeederThread>(m_pContext);
        // The thread must make its channel from the protocol set just above before any file is
        // handed over.
        ASSERT_TRUE(m_pThread->CreateFeeder());
    }
    void TearDown() override {
        m_pThread.reset();
        AppSettings() = m_SavedApp;
        GlobalSmsFeederTest::TearDown();
    }
    void Hand(const std::string& path) {
        // CountUp precedes each OnSendMessage, pairing the count with the file handed over.
        m_pContext->CountUp();
        m_pThread->OnSendMessage(path);
    }

    std::string m_strRoot;
    CVantrellSettings m_SavedApp;
    std::shared_ptr<SpoolerContext> m_pContext;
    std::unique_ptr<CFeederThread> m_pThread;
};

TEST_F(GlobalSmsSendPathTest, BusyGatewayRequeuesOnlyTheNumbersNotServed) {
    const std::string second = "+491709999999";
    // Two replies for two numbers: the first is accepted and the second meets 503, so the requeued
    // file must hold only the second number.
    m_Peer.Script(kPath, HttpPeerReply::Ok("Send Successful"));
    m_Peer.Script(kPath, HttpPeerReply::WithStatus(503, "busy"));
    Hand(WriteMessageFile(m_strRoot + "/1", {kFeederNumber, second}, "hello"));
    const std::vector<std::string> back = TmpFiles(m_strRoot);
    ASSERT_EQ(back.size(), 1u) << "back in the spool folder for a later try";
    EXPECT_EQ(NumbersIn(back[0]), std::vector<std::string>{second});
    EXPECT_TRUE(TmpFiles(m_strRoot + "/Failed").empty());
}

TEST_F(GlobalSmsSendPathTest, MissingPageFailsTheNumberInsteadOfRequeueingForEver) {
    m_Peer.Script(kPath, HttpPeerReply::WithStatus(404, "Not Found"));
    Hand(WriteMessageFile(m_strRoot + "/1", {kFeederNumber}, "hello"));
    // A 404 moves the file to Failed rather than back to the root, after a single request, so
    // nothing retries it.
    EXPECT_TRUE(TmpFiles(m_strRoot).empty());
    const std::vector<std::string> failed = TmpFiles(m_strRoot + "/Failed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(NumbersIn(failed[0]), std::vector<std::string>{kFeederNumber});
    const std::vector<std::string> notices = m_Sink.NoticeLines();
    EXPECT_NE(std::find(notices.begin(), notices.end(), "21|Fail to send SMS|4"), notices.end());
    EXPECT_EQ(m_Peer.RequestCount(), 1u);
}

// A gateway answering "busy" is an outage of the channel: the message waits in the spool however often
// it is tried, and the operator and the administrator read once why, with the status. A status with
// other words is a new reason, told once more; one told before in the same episode is not.
TEST_F(GlobalSmsSendPathTest, ABusyGatewayIsToldOnceWithItsStatusWhileTheMessageWaits) {
    const struct {
        int status;
        int tries;
        const char* told;  // "" when nothing new is told
    } steps[] = {
        {503, 3, "the gateway answered 503 Service Unavailable"},
        {429, 2, "the gateway answered 429 Too Many Requests"},
        {503, 2, ""},
        {502, 1, "the gateway answered 502 Bad Gateway"},
    };
    // Each told line carries the endpoint and, in parentheses, the reason; the expected list grows
    // only on steps with new words.
    const std::string at = "Could not connect to SMSC at 127.0.0.1:" + std::to_string(m_Peer.Port());
    std::string path = WriteMessageFile(m_strRoot + "/1", {kFeederNumber}, "hello");
    std::vector<std::string> told;
    std::size_t requests = 0;
    // The steps trace one episode: 503 tried three times is told once, 429 is new, 503 again is
    // not told, and 502 is new, for 3+2+2+1 = 8 requests.
    for (const auto& step : steps) {
        if (*step.told != '\0') {
            told.push_back("19|" + at + " (" + step.told + ")|4");
        }
        for (int i = 0; i < step.tries; ++i) {
            m_Peer.Script(kPath, HttpPeerReply::WithStatus(step.status, "busy"));
            Hand(path);
            ++requests;
            const std::vector<std::string> back = TmpFiles(m_strRoot);
            ASSERT_EQ(back.size(), 1u) << step.status << ": back in the spool folder for a later try";
            EXPECT_EQ(NumbersIn(back[0]), std::vector<std::string>{kFeederNumber});
            // Into its priority folder again, as the spooler's scan would hand it.
            path = m_strRoot + "/1" + back[0].substr(back[0].rfind('/'));
            ASSERT_EQ(::rename(back[0].c_str(), path.c_str()), 0);
        }
    }
    EXPECT_EQ(m_Peer.RequestCount(), requests);
    EXPECT_TRUE(TmpFiles(m_strRoot + "/Failed").empty());
    EXPECT_EQ(m_Sink.NoticeLines(), told);
    std::vector<std::string> reasons;
    for (const std::string& notice_path : TmpFiles(AppSettings().m_strErrorSpoolDir)) {
        CErrorMessage notice;
        ASSERT_TRUE(notice.ReadMessageFile(notice_path));
        EXPECT_EQ(notice.GetErrorCode(), CErrorMessage::kSMSCAccessError);
        const std::string extra = notice.GetExtraInfo();
        // Adding 8 skips "Reason: " itself; sorted, the reasons must be exactly the three distinct
        // ones, so the repeated 503 made no second notice.
        reasons.push_back(extra.substr(extra.find("Reason: ") + 8));
    }
    std::sort(reasons.begin(), reasons.end());
    EXPECT_EQ(reasons, (std::vector<std::string>{at + " (the gateway answered 429 Too Many Requests)",
                                                 at + " (the gateway answered 502 Bad Gateway)",
                                                 at + " (the gateway answered 503 Service Unavailable)"}));
}

TEST(GlobalSmsFactoryTest, MadeUnderItsProtocolName) {
    // Both spellings resolve through the case-insensitive table to the same maker.
    for (const char* name : {"GLOBALSMS", "globalsms"}) {
        const std::unique_ptr<CMessageFeeder> feeder = MakeMessageFeeder(name, nullptr);
        EXPECT_NE(dynamic_cast<CGlobalSMSMessageFeeder*>(feeder.get()), nullptr) << name;
    }
}

}  // namespace
