// HTTP gateways that cannot be reached, or whose address cannot be used: a message no gateway ever saw
// is an outage (error code 15, no notification of its own, the gateways and the reason named for the
// sending thread); a gateway that was reached keeps the failed-send rule.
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

// An address that cannot carry a request (no "http://", another scheme, a port out of range) lets
// nothing leave: an outage as for a gateway out of reach, naming the address as written and why. The
// gateway listening there hears nothing.
TEST_F(HttpGatewayOutageTest, AnAddressThatCannotBeUsedIsAnOutageNamingItAndWhy) {
    const std::string bare = "127.0.0.1:" + std::to_string(m_Peer.Port());
    std::string closed;
    const std::string away = ClosedBase(closed);
    const std::string no_scheme =
        "the address cannot be used: it does not begin with \"http://\" or \"https://\"";
    const struct {
        const char* name;
        const char* protocol;
        std::string primary;
        std::string alternative;
        std::string endpoint;
        std::string reason;  // the last one told
    } cases[] = {
        {"HTTP3, no scheme", "HTTP3", bare, bare, bare, no_scheme},
        {"HTTP4, no scheme", "HTTP4", bare, bare, bare, no_scheme},
        {"Clickatell_HTTP, no scheme", "Clickatell_HTTP", bare, bare, bare, no_scheme},
        {"HTTP6, no scheme for either gateway", "HTTP6", bare, bare, bare, no_scheme},
        {"HTTP7, no scheme for either gateway", "HTTP7", bare, bare, bare, no_scheme},
        {"HTTP9, no scheme for either gateway", "HTTP9", bare, bare, bare, no_scheme},
        {"HTTP, no scheme for the counter page and either gateway", "HTTP", bare, bare, bare, no_scheme},
        {"another scheme", "HTTP3", "ftp://" + bare, bare, "ftp://" + bare, no_scheme},
        {"a port out of range", "HTTP3", "http://127.0.0.1:99999", bare, "http://127.0.0.1:99999",
         "the address cannot be used: its port is not a number from 1 to 65535"},
        {"no scheme for the first gateway, the second out of reach", "HTTP6", bare, away,
         bare + " (" + no_scheme + ") nor at " + closed, "Connection refused (111)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PointAt(c.primary, c.alternative);
        std::unique_ptr<CMessageFeeder> feeder = Make(c.protocol);
        EXPECT_FALSE(Send(*feeder, "9876543210", "hi"));
        EXPECT_EQ(feeder->GetErrorCode(), CMessageFeeder::ERROR_HTTPSENDGETREQFAILED);
        EXPECT_EQ(feeder->DescribeEndpoint(), c.endpoint);
        EXPECT_EQ(feeder->GetFailureReason(), c.reason);
        EXPECT_TRUE(Notices().empty()) << "the sending thread tells an outage, once";
    }
    EXPECT_EQ(m_Peer.RequestCount(), 0u);

    // When the other gateway takes the message, the unusable one is passed over without a word.
    PointAt(bare, m_Peer.BaseUrl());
    std::unique_ptr<CMessageFeeder> feeder = Make("HTTP6");
    EXPECT_TRUE(Send(*feeder, "9876543210", "hi"));
    EXPECT_EQ(m_Peer.RequestCount(), 1u);
    EXPECT_TRUE(Notices().empty());
}

// The web portals split their address their own way; one they cannot use is named with the reason too.
// GLOBALSMS's message waits (error code 15), BSNLWEB's log-on fails as a connection that was lost.
TEST_F(HttpGatewayOutageTest, AWebPortalAddressThatCannotBeUsedIsNamedWithWhy) {
    const std::string bare = "127.0.0.1:" + std::to_string(m_Peer.Port());
    const struct {
        const char* name;
        const char* protocol;
        std::string address;  // Http3GatewayBase for GLOBALSMS, IpAddress for BSNLWEB
        std::string endpoint;
        std::string reason;
    } cases[] = {
        {"GLOBALSMS over https", "GLOBALSMS", "https://" + bare, "https://" + bare,
         "the address cannot be used: a web session speaks plain HTTP only, not \"https://\""},
        {"GLOBALSMS, a port out of range", "GLOBALSMS", "127.0.0.1:99999", "127.0.0.1:99999",
         "the address cannot be used: its port is not a number from 1 to 65535"},
        {"BSNLWEB, a port out of range", "BSNLWEB", "http://127.0.0.1:99999", "http://127.0.0.1:99999",
         "the address cannot be used: its port is not a number from 1 to 65535"},
        {"BSNLWEB, a blank in the host", "BSNLWEB", "127.0.0.1 x:80", "127.0.0.1 x:80",
         "the address cannot be used: its host name holds more than letters, digits, \".\", \"-\" and "
         "\"_\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PointAt(c.address, c.address);
        ActiveFeederSettings().IpAddress = c.address;
        std::unique_ptr<CMessageFeeder> feeder = Make(c.protocol);
        ASSERT_TRUE(feeder->Connect());
        if (std::string(c.protocol) == "BSNLWEB") {
            EXPECT_FALSE(feeder->Login());
            EXPECT_EQ(feeder->GetErrorCode(), CMessageFeeder::ERROR_CONNECTIONLOST);
        } else {
            EXPECT_FALSE(Send(*feeder, "9876543210", "hi"));
            EXPECT_EQ(feeder->GetErrorCode(), CMessageFeeder::ERROR_HTTPSENDGETREQFAILED);
        }
        EXPECT_EQ(feeder->DescribeEndpoint(), c.endpoint);
        EXPECT_EQ(feeder->GetFailureReason(), c.reason);
    }
    EXPECT_EQ(m_Peer.RequestCount(), 0u);
}
