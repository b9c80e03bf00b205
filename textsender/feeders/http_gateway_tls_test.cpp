// An HTTP gateway over https that reads a request and then closes the connection without an answer
// and without a TLS close_notify (a gateway that crashed or restarted, a balancer cutting the
// connection): the message may have been taken, so it is never sent again; it fails, told.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/http_client.h"
#include "textsender/feeders/http_gateway_test_fixture.h"

using namespace http_gateway_test;

namespace {

class HttpGatewayTlsTest : public HttpGatewayTest {
protected:
    HttpGatewayTlsTest() : m_Secure(HttpPeerOptions{0, true, {}}) {}

    void SetUp() override {
        HttpGatewayTest::SetUp();
        std::string error;
        ASSERT_TRUE(m_Secure.Start(&error)) << error;
        HttpClient::TrustCertificatesForTests(m_Secure.CertificateFile());
        m_Home.Write("deployment.conf", "Http3GatewayBase=" + m_Secure.BaseUrl() + "\n");
        ReloadDeployment();
    }
    void TearDown() override {
        HttpClient::TrustCertificatesForTests("");
        HttpGatewayTest::TearDown();
    }

    HttpPeer m_Secure;
};

}  // namespace

// One sending thread, messages one after the other on the kept connection. The gateway answers the
// first request of each connection; the next it reads whole and closes on. Each message reaches it
// once: the unanswered ones fail with "HTTP Request Failed", and the next message goes on a new
// connection.
TEST_F(HttpGatewayTlsTest, AMessageAnHttpsGatewayReadAndClosedOnIsNeverSentTwice) {
    m_Secure.SetHandler("/sendurl.asp", [this](const HttpPeerRequest& request) {
        int on_its_connection = 0;
        for (const HttpPeerRequest& seen : m_Secure.Requests()) {
            on_its_connection += seen.connection == request.connection ? 1 : 0;
        }
        return on_its_connection == 1 ? HttpPeerReply::Ok(kAllWords) : HttpPeerReply::Close();
    });
    std::unique_ptr<CMessageFeeder> feeder = Make("HTTP3");
    const std::vector<std::string> numbers = {"9876543210", "9876543211", "9876543212",
                                              "9876543213", "9876543214", "9876543215"};
    std::vector<std::string> failed;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        SCOPED_TRACE(numbers[i]);
        const bool answered = i % 2 == 0;
        EXPECT_EQ(Send(*feeder, numbers[i], "message " + std::to_string(i)), answered);
        EXPECT_EQ(feeder->GetErrorCode(),
                  answered ? CMessageFeeder::ERROR_NONE : CMessageFeeder::ERROR_HTTPCONNECTFAILED);
        if (!answered) {
            failed.push_back("<br>Reason: HTTP Request Failed<br>Destination Phone: " + numbers[i]);
        }
    }
    const std::vector<HttpPeerRequest> requests = m_Secure.Requests();
    ASSERT_EQ(requests.size(), numbers.size()) << "a message was sent twice";
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        EXPECT_EQ(requests[i].Query("mobileno"), numbers[i]);
        EXPECT_EQ(requests[i].Query("msgtext"), "message " + std::to_string(i));
    }
    std::vector<std::string> told;
    for (const Notice& notice : Notices()) {
        told.push_back(ReasonAndPhone(notice));
    }
    std::sort(told.begin(), told.end());
    EXPECT_EQ(told, failed);
    EXPECT_EQ(m_Peer.RequestCount(), 0u) << "nothing went to plain http";
}
