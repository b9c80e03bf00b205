// http4_message_feeder.h: the "HTTP4" gateway: one GET request per message with a sender id; the number is
// cut to its last 10 characters, the text sent trimmed; the reply must hold "SUCCESS".
#pragma once
#include "textsender/feeders/http_gateway_feeder.h"

// Owned by one sending thread (see HttpGatewayFeeder). Keeps nothing between messages.
class CHTTP4MessageFeeder final : public HttpGatewayFeeder {
public:
    explicit CHTTP4MessageFeeder(CDebugLog* log);

    bool SendMessage(const std::string& number, const std::string& text, int report, int& carry,
                     std::string* reference) override;
};
