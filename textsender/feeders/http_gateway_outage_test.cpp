// HTTP gateways that cannot be reached: a message no gateway ever saw is an outage (error code 15, no
// notification of its own, the gateways and the reason named for the sending thread); a gateway that
// was reached keeps the failed-send rule.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "textsender/feeders/http_gateway_test_fixture.h"

using namespace http_gateway_test;

namespace {

class HttpGatewayOutageTest : public HttpGatewayTest {
protected:
    // Every gateway address of every protocol at `primary`, every alternative address at `alternative`.
    void PointAt(const std::string& primary, const std::string& alternative) {
        m_Home.Write("deployment.conf", "HttpGatewayBase=" + primary + "\nHttp3GatewayBase=" + primary +
                                            "\nHttp4GatewayBase=" + primary +
                                            "\nClickatellGatewayBase=" + primary + "\n");
        ReloadDeployment();
        SetValue("HTTP6", "ID_URL_HTTP6", primary + "/h6");
        SetValue("HTTP7", "ID_URL_HTTP7", primary + "/h7/go.asp");
        SetValue("HTTP9", "ID_URL_HTTP9", primary + "/h9/");
        for (const char* protocol : {"HTTP6", "HTTP7", "HTTP9", "HTTP"}) {
            SetValue(protocol, "AlternativeURL", alternative + "/alt");
        }
    }
    // A loopback port nothing listens on: a peer took it and let it go.
    static std::string ClosedBase(std::string& endpoint) {
        HttpPeer peer;
        EXPECT_TRUE(peer.Start());
        endpoint = "127.0.0.1:" + std::to_string(peer.Port());
        peer.Stop();
        return "http://" + endpoint;
    }
};

}  // namespace

TEST_F(HttpGatewayOutageTest, AMessageNoGatewayCouldReachIsAnOutageNamingEachGateway) {
    std::string first;
    std::string second;
    const std::string primary = ClosedBase(first);
    const std::string alternative = ClosedBase(second);
    PointAt(primary, alternative);
    const std::string refused = "Connection refused (111)";
    const struct {
        const char* protocol;
        std::string endpoint;
    } cases[] = {
        {"HTTP3", first},
        {"HTTP4", first},
        {"Clickatell_HTTP", first},
        {"HTTP6", first + " (" + refused + ") nor at " + second},
        {"HTTP7", first + " (" + refused + ") nor at " + second},
        {"HTTP9", first + " (" + refused + ") nor at " + second},
        // The counter page lives on the primary gateway's host: named once.
        {"HTTP", first + " (" + refused + ") nor at " + second},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.protocol);
        std::unique_ptr<CMessageFeeder> feeder = Make(c.protocol);
        EXPECT_FALSE(Send(*feeder, "9876543210", "hi"));
        EXPECT_EQ(feeder->GetErrorCode(), CMessageFeeder::ERROR_HTTPSENDGETREQFAILED);
        EXPECT_EQ(feeder->DescribeEndpoint(), c.endpoint);
        EXPECT_EQ(feeder->GetFailureReason(), refused);
        EXPECT_TRUE(Notices().empty()) << "the sending thread tells an outage, once";
    }
}

// Reached once, a gateway keeps the rule of a failed send: "HTTP Connection Failed" for the one that
// could not be reached, and the message is not an outage.
TEST_F(HttpGatewayOutageTest, WhenAnyGatewayWasReachedTheFailedSendRuleStays) {
    std::string closed;
    const std::string away = ClosedBase(closed);
    const std::string peer = m_Peer.BaseUrl();
    const struct {
        const char* name;
        const char* protocol;
        std::string primary;
        std::string alternative;
        const char* path;  // scripted with `reply`
        HttpPeerReply reply;
        bool sent;
        int code;
        const char* reason;  // of the one notification
    } cases[] = {
        {"primary away, alternative takes it", "HTTP6", away, peer, "", HttpPeerReply::Ok(kAllWords), true,
         CMessageFeeder::ERROR_NONE, "HTTP Connection Failed"},
        {"primary refuses, alternative away", "HTTP7", peer, away, "/h7/go.asp",
         HttpPeerReply::WithStatus(500, "down"), false, CMessageFeeder::ERROR_HTTPCONNECTFAILED,
         "HTTP Connection Failed"},
        {"request taken, no answer: never sent twice", "HTTP3", peer, peer, "/sendurl.asp",
         HttpPeerReply::Close(), false, CMessageFeeder::ERROR_HTTPCONNECTFAILED, "HTTP Request Failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PointAt(c.primary, c.alternative);
        m_Peer.ClearScripts();
        if (c.path[0] != '\0') {
            m_Peer.Script(c.path, c.reply);
        }
        for (const auto& entry : std::filesystem::directory_iterator(m_Home.Path() + "/errors")) {
            std::filesystem::remove(entry.path());
        }
        std::unique_ptr<CMessageFeeder> feeder = Make(c.protocol);
        EXPECT_EQ(Send(*feeder, "9876543210", "hi"), c.sent);
        EXPECT_EQ(feeder->GetErrorCode(), c.code);
        EXPECT_EQ(feeder->DescribeEndpoint(), "");
        const std::vector<Notice> notices = Notices();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(ReasonAndPhone(notices[0]),
                  std::string("<br>Reason: ") + c.reason + "<br>Destination Phone: 9876543210");
    }
}
