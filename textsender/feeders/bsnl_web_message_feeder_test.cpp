/*
 * Tests the web portal channel against a local HTTP peer that plays the portal. The peer's login
 * handler checks the decoded account and sets a numbered session cookie, and its compose handler
 * accepts the form only when that cookie comes back. The fixture replaces the process-wide channel
 * settings in SetUp and restores them in TearDown, so each test starts from the same settings and
 * leaves them as it found them. The tests cover the shape of each request, group joining, how each
 * portal refusal or outage maps to an error code and reason, and, through two sending threads,
 * that each login refusal is told once.
 */
#include "textsender/feeders/bsnl_web_message_feeder.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/error_message.h"
#include "common/main_window_port.h"
#include "common/vantrell_settings.h"
#include "platform/timing_profile.h"
#include "platform/wake_event.h"
#include "testing/http_peer/http_peer.h"
#include "testing/support/recording_main_window_sink.h"
#include "testing/support/temp_home.h"
#include "textsender/engine/feeder_thread.h"
#include "textsender/feeders/feeder_factory.h"
#include "textsender/test_support/fake_channel.h"
#include "textsender/test_support/test_numbers.h"

namespace {

// The web mail portal as the tests play it: the login form must carry the account and sets a session
// cookie; the compose form is accepted only with that cookie.
class BsnlWebFeederTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv("http_proxy");
        m_Peer.SetHandler("/eml/Login", [this](const HttpPeerRequest& request) {
            if (request.Form("userName") != m_strUser || request.Form("password") != m_strPassword) {
                return HttpPeerReply::Ok("<p>Login failed</p>");
            }
            HttpPeerReply reply = HttpPeerReply::Ok("<p>Welcome</p>");
            // Each successful login sets a new value (s1, s2, ...), so a test can tell which
            // login's cookie the compose form carried.
            reply.set_cookies = {"PORTALSESSION=s" + std::to_string(++m_nLogins) + "; Path=/"};
            return reply;
        });
        m_Peer.SetHandler("/eml/ComposeSMS", [](const HttpPeerRequest& request) {
            // Without the cookie the compose form gets the portal's refusal text, which the feeder
            // treats as a refused login.
            return HttpPeerReply::Ok(request.Cookie("PORTALSESSION").empty() ? "Login failed"
                                                                             : "Message sent");
        });
        ASSERT_TRUE(m_Peer.Start());
        m_Saved = ActiveFeederSettings();
        // Settings are reset to defaults first, so nothing left by an earlier test changes the
        // protocol, address or limits.
        ActiveFeederSettings() = ChannelSettings{};
        ActiveFeederSettings().Protocol = "BSNLWEB";
        ActiveFeederSettings().IpAddress = "127.0.0.1:" + std::to_string(m_Peer.Port());
        ActiveFeederSettings().UserId = m_strUser;
        ActiveFeederSettings().Password = m_strPassword;
        ActiveFeederSettings().MsgSize = 160;
        ActiveFeederSettings().GroupSMS = 1;
        m_Feeder.SetStopSignal(&m_Stop);
    }
    void TearDown() override {
        m_Peer.Stop();
        ActiveFeederSettings() = m_Saved;
    }
    // Open stands for the sending thread's first connection; Send then makes its own session and
    // login, as the first test's request count shows.
    bool Open() { return m_Feeder.Connect() && m_Feeder.Login(); }
    bool Send(const std::string& number, const std::string& text) {
        int carry = 0;
        return m_Feeder.SendMessage(number, text, 0, carry, nullptr);
    }
    std::vector<HttpPeerRequest> Requests(const std::string& path) const {
        std::vector<HttpPeerRequest> found;
        for (const HttpPeerRequest& request : m_Peer.Requests()) {
            if (request.path == path) {
                found.push_back(request);
            }
        }
        return found;
    }

    TempHome m_Home;
    // Scales timing down for the fixture's lifetime, so the stalled-reply case ends quickly.
    ScopedTimingScale m_Scale{0.01};
    RecordingMainWindowSink m_Sink;
    // Notices meant for the main window are captured in m_Sink, so tests can check that the feeder
    // itself raises none.
    ScopedMainWindowSink m_Installed{m_Sink};
    ChannelSettings m_Saved;
    WakeEvent m_Stop;
    // The account contains a space, '&', '=' and '%', so the login succeeds only if each one is
    // percent-encoded; a raw "&submit=" in the password would otherwise split into a field of its
    // own.
    std::string m_strUser = "web user&x=1";
    std::string m_strPassword = "p%w=&submit=";
    std::atomic<int> m_nLogins{0};
    HttpPeer m_Peer;
    // Declared last, so it is destroyed first, before the peer it talks to.
    CBSNLWebMessageFeeder m_Feeder{nullptr};
};

TEST_F(BsnlWebFeederTest, LogsInThenComposesWithTheLoginCookieForEveryMessage) {
    const std::string host = ActiveFeederSettings().IpAddress;
    for (const std::string& site : {host, "http://" + host}) {
        ActiveFeederSettings().IpAddress = site;
        const std::size_t before = m_Peer.RequestCount();
        ASSERT_TRUE(Open()) << site;
        ASSERT_TRUE(Send(kFeederNumber, "Hi there")) << site;
        const std::vector<HttpPeerRequest> all = m_Peer.Requests();
        ASSERT_EQ(all.size(), before + 3)
            << site << ": the channel's login, then a new login and the compose form";
        // Indexes from `before` skip the requests of the earlier pass and of Open's login.
        const HttpPeerRequest& login = all[before + 1];
        const HttpPeerRequest& compose = all[before + 2];
        EXPECT_EQ(login.method, "POST");
        EXPECT_EQ(login.target, "/eml/Login") << site;
        EXPECT_EQ(login.body, "userName=web%20user%26x%3D1&password=p%25w%3D%26submit%3D&submit=");
        EXPECT_EQ(login.Form("userName"), m_strUser);
        EXPECT_EQ(login.Form("password"), m_strPassword);
        EXPECT_EQ(compose.target, "/eml/ComposeSMS") << site;
        EXPECT_EQ(compose.Header("Content-Type"), "application/x-www-form-urlencoded");
        // The number's leading '+' is sent as %2B.
        EXPECT_EQ(
            compose.body,
            "mess=-1&cmd=refresh&subject=&body=Hi%20there&bodycnt=10&to=%2B491701234567&cmdSubmit=Send");
        EXPECT_EQ(compose.Form("to"), kFeederNumber);
        EXPECT_FALSE(login.HasHeader("Cookie")) << "every message logs in on a new session";
        // The cookie must be the latest login's value, which shows it came from the login Send
        // just made and not from Open's.
        EXPECT_EQ(compose.Cookie("PORTALSESSION"), "s" + std::to_string(m_nLogins.load())) << site;
    }
}

TEST_F(BsnlWebFeederTest, GroupGoesOutAsOneFormWithItsNumbersJoined) {
    ASSERT_TRUE(Open());
    int carry = 0;
    std::vector<CMessageFeeder::GroupOutcome> outcomes;
    ASSERT_TRUE(m_Feeder.SendGroupMessage({kFeederNumber, kOtherFeederNumber}, "group & more", 0, carry,
                                          nullptr, outcomes));
    EXPECT_EQ(outcomes, (std::vector<CMessageFeeder::GroupOutcome>{CMessageFeeder::GroupOutcome::kServed,
                                                                   CMessageFeeder::GroupOutcome::kServed}));
    const std::vector<HttpPeerRequest> composed = Requests("/eml/ComposeSMS");
    ASSERT_EQ(composed.size(), 1u);
    // The separator stays encoded in the raw body, and the peer decodes the field into a
    // comma-joined list.
    EXPECT_NE(composed[0].body.find("&to=%2B491701234567%2C%2B491707654321&"), std::string::npos)
        << composed[0].body;
    EXPECT_EQ(composed[0].Form("to"), kFeederNumber + "," + kOtherFeederNumber);
    EXPECT_EQ(composed[0].Form("body"), "group & more");
    // The absence of a "more" field shows that the '&' in the text was encoded instead of
    // splitting the body.
    EXPECT_FALSE(composed[0].HasForm("more"));

    // With compose answering a login refusal, both numbers come back kRefused; a second compose
    // request is still made because the fresh login succeeds.
    m_Peer.SetHandler("/eml/ComposeSMS",
                      [](const HttpPeerRequest&) { return HttpPeerReply::Ok("Login failed"); });
    EXPECT_FALSE(
        m_Feeder.SendGroupMessage({kFeederNumber, kOtherFeederNumber}, "again", 0, carry, nullptr, outcomes));
    EXPECT_EQ(outcomes, (std::vector<CMessageFeeder::GroupOutcome>{CMessageFeeder::GroupOutcome::kRefused,
                                                                   CMessageFeeder::GroupOutcome::kRefused}));
    EXPECT_EQ(Requests("/eml/ComposeSMS").size(), 2u);
}

// A refused login, at the login or in answer to the compose form: the form never went out, so the
// message waits (code 15), and the portal's words are the reason the sending thread tells once.
TEST_F(BsnlWebFeederTest, PortalRefusalsOfTheLoginLeaveTheMessageWaitingWithTheReason) {
    ASSERT_TRUE(Open());
    // Empties the sink of anything recorded during Open, so only the sends are checked later.
    m_Sink.Take();
    const std::string endpoint = "127.0.0.1:" + std::to_string(m_Peer.Port());
    m_Peer.SetHandler("/eml/ComposeSMS",
                      [](const HttpPeerRequest&) { return HttpPeerReply::Ok("Login failed"); });
    // First case: the login passes, but the compose form is answered with "Login failed".
    EXPECT_FALSE(Send(kFeederNumber, "hello"));
    EXPECT_EQ(m_Feeder.GetErrorCode(), CMessageFeeder::ERROR_HTTPSENDGETREQFAILED);
    EXPECT_EQ(m_Feeder.DescribeEndpoint(), endpoint);
    EXPECT_EQ(m_Feeder.GetFailureReason(), "BSNL login failed");

    // Second case: the login itself is refused, so no compose form goes out and the count stays at
    // one.
    m_Peer.SetHandler("/eml/Login",
                      [](const HttpPeerRequest&) { return HttpPeerReply::Ok("id does not exists"); });
    EXPECT_FALSE(Send(kFeederNumber, "hello"));
    EXPECT_EQ(m_Feeder.GetErrorCode(), CMessageFeeder::ERROR_HTTPSENDGETREQFAILED);
    EXPECT_EQ(m_Feeder.GetFailureReason(), "BSNL UserId Does not exist");
    EXPECT_EQ(Requests("/eml/ComposeSMS").size(), 1u) << "no compose form after a failed login";
    EXPECT_TRUE(m_Sink.NoticeLines().empty()) << "told by the sending thread, once";
    // After Disconnect, a fresh Open fails the same way because the login handler still refuses.
    m_Feeder.Disconnect();
    EXPECT_FALSE(Open());
}

TEST_F(BsnlWebFeederTest, WrongPasswordFailsTheLoginWithThePortalsAnswer) {
    ActiveFeederSettings().Password = "wrong";
    m_Feeder.Connect();
    EXPECT_FALSE(m_Feeder.Login());
    EXPECT_EQ(m_Feeder.DescribeEndpoint(), "127.0.0.1:" + std::to_string(m_Peer.Port()));
    EXPECT_EQ(m_Feeder.GetFailureReason(), "BSNL login failed");
    EXPECT_TRUE(m_Sink.NoticeLines().empty());
    ActiveFeederSettings().Password = m_strPassword;
    // The same session logs in once the password is right, and that clears the recorded reason.
    EXPECT_TRUE(m_Feeder.Login());
    EXPECT_EQ(m_Feeder.GetFailureReason(), "");
}

TEST_F(BsnlWebFeederTest, APortalThatCannotBeReachedIsNamedWithTheReason) {
    const std::string endpoint = "127.0.0.1:" + std::to_string(m_Peer.Port());
    // With the peer stopped before Connect, the login post meets a refused connection, which is a
    // transport failure.
    m_Peer.Stop();
    m_Feeder.Connect();
    EXPECT_FALSE(m_Feeder.Login());
    EXPECT_EQ(m_Feeder.GetErrorCode(), CMessageFeeder::ERROR_CONNECTIONLOST);
    EXPECT_EQ(m_Feeder.DescribeEndpoint(), endpoint);
    EXPECT_EQ(m_Feeder.GetFailureReason(), "Connection refused (111)");
}

TEST_F(BsnlWebFeederTest, LoginWithoutASessionFailsWithoutARequest) {
    // Without Connect there is no session, so Login returns false before any request.
    EXPECT_FALSE(m_Feeder.Login());
    EXPECT_EQ(m_Peer.RequestCount(), 0u);
}

TEST_F(BsnlWebFeederTest, EmptyTextFailsBeforeAnyRequest) {
    int carry = 0;
    std::vector<CMessageFeeder::GroupOutcome> outcomes;
    EXPECT_FALSE(Send(kFeederNumber, ""));
    EXPECT_FALSE(
        m_Feeder.SendGroupMessage({kFeederNumber, kOtherFeederNumber}, "", 0, carry, nullptr, outcomes));
    EXPECT_EQ(m_Peer.RequestCount(), 0u);
}

TEST_F(BsnlWebFeederTest, PortalOutOfReachIsALostConnection) {
    ASSERT_TRUE(Open());
    const struct {
        const char* name;
        HttpPeerReply reply;
    } cases[] = {{"closed", HttpPeerReply::Close()}, {"stalled", HttpPeerReply::Stall()}};
    for (const auto& c : cases) {
        m_Peer.Script("/eml/ComposeSMS", c.reply);
        EXPECT_FALSE(Send(kFeederNumber, "hello")) << c.name;
        EXPECT_EQ(m_Feeder.GetErrorCode(), CMessageFeeder::ERROR_CONNECTIONLOST) << c.name;
        m_Peer.ReleaseStalled();
    }
    // A 500 status is still an answer, not a transport failure, so the code is ERROR_NONE.
    m_Peer.Script("/eml/ComposeSMS", HttpPeerReply::WithStatus(500, "oops"));
    EXPECT_FALSE(Send(kFeederNumber, "hello"));
    EXPECT_EQ(m_Feeder.GetErrorCode(), CMessageFeeder::ERROR_NONE) << "the portal answered";
    // Stopping the peer makes the next send fail at the transport level.
    m_Peer.Stop();
    EXPECT_FALSE(Send(kFeederNumber, "hello"));
    EXPECT_EQ(m_Feeder.GetErrorCode(), CMessageFeeder::ERROR_CONNECTIONLOST);
}

TEST_F(BsnlWebFeederTest, FetchAndOtherSendsAnswerFalse) {
    int carry = 0;
    EXPECT_FALSE(m_Feeder.FetchMessage());
    // The channel supports neither of these sends, and Logout and repeated Disconnect need no
    // request.
    EXPECT_FALSE(m_Feeder.SendFlashMessage(kFeederNumber, "x", 0, nullptr));
    EXPECT_FALSE(m_Feeder.SendMultipartMessage(kFeederNumber, "x", 0, carry, nullptr));
    EXPECT_TRUE(m_Feeder.Logout());
    m_Feeder.Disconnect();
    m_Feeder.Disconnect();
    EXPECT_EQ(m_Peer.RequestCount(), 0u);
}

// Through the sending threads: the portal refusing the password and then the user are two reasons,
// each told once (one event, one notification) however often either thread tries to log on, and the
// first is not told again when it comes back in the same episode.
TEST_F(BsnlWebFeederTest, EachLoginRefusalIsToldOnceThroughTheSendingThreads) {
    // The application settings are saved and restored here, before the assertions, because the
    // test changes the protocol, error spool folder and administrator that the sending threads
    // use.
    const CVantrellSettings saved = AppSettings();
    const std::string errors = m_Home.Path() + "/errors";
    ASSERT_EQ(::mkdir(errors.c_str(), 0775), 0);
    AppSettings().m_strFeederProtocol = "BSNLWEB";
    AppSettings().m_strErrorSpoolDir = errors;
    AppSettings().m_strAdministrator = "admin@localhost";
    const char* answer = "<p>Login failed</p>";
    std::mutex lock;
    // The answer is read under the lock because the handler runs in the peer while the test
    // changes it between rounds.
    m_Peer.SetHandler("/eml/Login", [&](const HttpPeerRequest&) {
        std::lock_guard<std::mutex> guard(lock);
        return HttpPeerReply::Ok(answer);
    });
    auto context = HandedOverContext(nullptr);
    CFeederThread first(context);
    CFeederThread second(context);
    // Three rounds (one refusal, a second, then the first again), each with two tries per thread,
    // give twelve failed logins.
    for (const char* refusal : {"<p>Login failed</p>", "<p>id does not exists</p>", "<p>Login failed</p>"}) {
        {
            std::lock_guard<std::mutex> guard(lock);
            answer = refusal;
        }
        for (int i = 0; i < 2; ++i) {
            EXPECT_FALSE(first.CreateFeeder()) << refusal;
            EXPECT_FALSE(second.CreateFeeder()) << refusal;
        }
    }
    AppSettings() = saved;

    const std::string at = "20|Could not log on to BSNL Website using " + m_strUser +
                           " at 127.0.0.1:" + std::to_string(m_Peer.Port());
    // Twelve failed logins yield two lines, one for each distinct reason.
    EXPECT_EQ(m_Sink.NoticeLines(), (std::vector<std::string>{at + " (BSNL login failed)|4",
                                                              at + " (BSNL UserId Does not exist)|4"}));
    std::vector<std::string> reasons;
    // Every notification file in the error spool must be a login error; its reason is the text
    // from the last '(' onward.
    for (const std::string& path : TmpFiles(errors)) {
        CErrorMessage notice;
        ASSERT_TRUE(notice.ReadMessageFile(path));
        EXPECT_EQ(notice.GetErrorCode(), CErrorMessage::kSMSCLoginError);
        const std::string extra = notice.GetExtraInfo();
        reasons.push_back(extra.substr(extra.rfind('(')));
    }
    // Sorted so the check does not depend on the order in which the files are listed.
    std::sort(reasons.begin(), reasons.end());
    EXPECT_EQ(reasons, (std::vector<std::string>{"(BSNL UserId Does not exist)", "(BSNL login failed)"}));
}

TEST(BsnlWebFactoryTest, MadeUnderItsProtocolName) {
    for (const char* name : {"BSNLWEB", "bsnlweb"}) {
        // The factory accepts the protocol name in either case.
        const std::unique_ptr<CMessageFeeder> feeder = MakeMessageFeeder(name, nullptr);
        EXPECT_NE(dynamic_cast<CBSNLWebMessageFeeder*>(feeder.get()), nullptr) << name;
    }
}

}  // namespace

// The portal answers the login with a redirect to its landing page, setting the session cookie on
// the way: the login succeeds and the compose form carries the cookie.
TEST_F(BsnlWebFeederTest, LoginAnsweredWithARedirectToTheLandingPageSucceeds) {
    // The login answers 302 to /eml/Home with the cookie set, and the landing page checks that the
    // cookie came with the redirect.
    m_Peer.SetHandler("/eml/Login", [this](const HttpPeerRequest& request) {
        if (request.Form("userName") != m_strUser) {
            return HttpPeerReply::Ok("<p>Login failed</p>");
        }
        HttpPeerReply reply = HttpPeerReply::WithStatus(302, "");
        reply.headers = {{"Location", "/eml/Home"}};
        reply.set_cookies = {"PORTALSESSION=s" + std::to_string(++m_nLogins) + "; Path=/"};
        return reply;
    });
    m_Peer.SetHandler("/eml/Home", [](const HttpPeerRequest& request) {
        return HttpPeerReply::Ok(request.Cookie("PORTALSESSION").empty() ? "Login failed" : "<p>Welcome</p>");
    });
    ASSERT_TRUE(Open());
    ASSERT_TRUE(Send(kFeederNumber, "after the landing page"));
    const std::vector<HttpPeerRequest> composed = Requests("/eml/ComposeSMS");
    ASSERT_EQ(composed.size(), 1u);
    EXPECT_EQ(composed[0].Cookie("PORTALSESSION"), "s" + std::to_string(m_nLogins.load()));
    // Two landings: one for Open's login and one for Send's.
    EXPECT_EQ(Requests("/eml/Home").size(), 2u) << "each login landed";
}
