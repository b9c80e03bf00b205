// The HTTP client over HTTPS, against a loopback peer with a throwaway certificate. Over TLS the
// client writes a close_notify as it closes a connection; a gateway that already closed answers that
// with a reset, which must never pass for a sign that the gateway did not read the request.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/http_client.h"
#include "platform/http_client_test_support.h"
#include "testing/http_peer/http_peer.h"

namespace {

class HttpClientTlsTest : public ::testing::Test {
protected:
    HttpClientTlsTest() : m_Peer(HttpPeerOptions{0, true, {}}) {}

    void SetUp() override {
        for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
            ::unsetenv(name);
        }
        ::setenv("no_proxy", "127.0.0.1,localhost", 1);
        std::string error;
        ASSERT_TRUE(m_Peer.Start(&error)) << error;
        HttpClient::TrustCertificatesForTests(m_Peer.CertificateFile());
    }
    void TearDown() override { HttpClient::TrustCertificatesForTests(""); }

    // The gateway answers the first request of each connection; the next it reads whole, then closes
    // the connection without an answer and without a close_notify, as one that crashed or restarted.
    void AnswerOnlyTheFirstRequestOfEachConnection() {
        m_Peer.SetHandler("", [this](const HttpPeerRequest& request) {
            int on_its_connection = 0;
            for (const HttpPeerRequest& seen : m_Peer.Requests()) {
                on_its_connection += seen.connection == request.connection ? 1 : 0;
            }
            return on_its_connection == 1 ? HttpPeerReply::Ok("taken") : HttpPeerReply::Close();
        });
    }

    HttpPeer m_Peer;
};

}  // namespace

TEST_F(HttpClientTlsTest, ARequestReachesAnHttpsGatewayAndTheConnectionIsKept) {
    m_Peer.SetDefaultReply(HttpPeerReply::Ok("fine"));
    HttpClient client;
    for (const char* n : {"1", "2"}) {
        const HttpReply reply = client.Get(m_Peer.BaseUrl() + "/send?n=" + n);
        ASSERT_TRUE(reply.Answered()) << reply.strError;
        EXPECT_EQ(reply.strBody, "fine");
    }
    const auto requests = m_Peer.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].connection, requests[0].connection);
}

// Requests one after the other on kept connections: every second one is read by the gateway and never
// answered. It fails as sent, and is never sent again; the next goes on a new connection.
TEST_F(HttpClientTlsTest, ARequestAnHttpsGatewayReadAndClosedOnIsNeverSentAgain) {
    AnswerOnlyTheFirstRequestOfEachConnection();
    HttpClient client;
    constexpr int kRequests = 6;
    for (int n = 1; n <= kRequests; ++n) {
        SCOPED_TRACE(n);
        const HttpReply reply = client.Get(m_Peer.BaseUrl() + "/send?n=" + std::to_string(n));
        if (n % 2 == 1) {
            ASSERT_TRUE(reply.Answered()) << reply.strError;
            EXPECT_EQ(reply.strBody, "taken");
        } else {
            EXPECT_EQ(reply.outcome, HttpReply::Outcome::kFailed) << reply.strBody;
            EXPECT_TRUE(reply.bSent);
        }
    }
    const auto requests = m_Peer.Requests();
    ASSERT_EQ(requests.size(), static_cast<std::size_t>(kRequests)) << "a request was sent twice";
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].Query("n"), std::to_string(i + 1));
        if (i % 2 == 1) {
            EXPECT_EQ(requests[i].connection, requests[i - 1].connection) << "the kept connection";
        } else if (i > 0) {
            EXPECT_NE(requests[i].connection, requests[i - 1].connection) << "a new connection";
        }
    }
}

// As over plain HTTP (http_client_test.cpp): the client's close_notify, which the closed gateway
// answers with a reset, must not keep the request from going once more.
TEST_F(HttpClientTlsTest, AKeptHttpsConnectionTheGatewayClosedBeforeTheRequestCostsNoRequest) {
    CheckAKeptConnectionTheGatewayClosedBeforeTheRequestCostsNoRequest(m_Peer);
}
