// http3_message_feeder.h: the "HTTP3" gateway: one GET request per message; the number is cut to its last 10
// characters, the text sent as it is (not trimmed); the reply must hold "Send Successful".
#pragma once
#include "textsender/feeders/http_gateway_feeder.h"

// Owned by one sending thread (see HttpGatewayFeeder). Keeps nothing between messages.
class CHTTP3MessageFeeder final : public HttpGatewayFeeder {
public:
    explicit CHTTP3MessageFeeder(CDebugLog* log);

    bool SendMessage(const std::string& number, const std::string& text, int report, int& carry,
                     std::string* reference) override;
};
