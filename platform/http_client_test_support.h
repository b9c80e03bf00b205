// http_client_test_support.h: checks the HTTP client's tests run alike against a plain and an HTTPS
// loopback peer (http_client_test.cpp and http_client_tls_test.cpp).
#pragma once
#include <gtest/gtest.h>

#include <cstddef>

#include "platform/http_client.h"
#include "testing/http_peer/http_peer.h"

// The gateway closes (or resets) the kept connection, as its keep-alive time-out does, between two
// requests or exactly as the second goes out. Either way it never read the second request: that goes
// once, on a new connection, and is answered. `peer` is started and answers every request.
inline void CheckAKeptConnectionTheGatewayClosedBeforeTheRequestCostsNoRequest(HttpPeer& peer) {
    const struct {
        const char* name;
        bool as_it_goes_out;  // else between the requests
        bool reset;
    } cases[] = {
        {"closed between the requests", false, false},
        {"reset between the requests", false, true},
        {"closed as the request goes out", true, false},
        {"reset as the request goes out", true, true},
    };
    peer.SetDefaultReply(HttpPeerReply::Ok("fine"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = peer.RequestCount();
        HttpClient client;
        ASSERT_TRUE(client.Get(peer.BaseUrl() + "/send?n=1").Answered());
        bool closed = false;
        auto close = [&] {
            if (!closed) {
                closed = true;
                EXPECT_TRUE(peer.CloseIdleConnections(c.reset));
            }
        };
        if (c.as_it_goes_out) {
            client.SetBeforeSendHook(close);
        } else {
            close();
        }
        const HttpReply reply = client.Get(peer.BaseUrl() + "/send?n=2");
        EXPECT_TRUE(closed);
        ASSERT_TRUE(reply.Answered()) << reply.strError;
        EXPECT_EQ(reply.strBody, "fine");
        const auto requests = peer.Requests();
        ASSERT_EQ(requests.size(), before + 2);
        EXPECT_EQ(requests[before + 1].Query("n"), "2");
        EXPECT_NE(requests[before + 1].connection, requests[before].connection);
    }
}
