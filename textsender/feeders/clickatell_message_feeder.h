// clickatell_message_feeder.h: the "Clickatell_HTTP" gateway: one GET request per message to the Clickatell
// service; a number of exactly 10 characters gets "91" in front, the text is sent trimmed; the reply must
// hold "SUCCESS".
#pragma once
#include "textsender/feeders/http_gateway_feeder.h"

// Owned by one sending thread (see HttpGatewayFeeder). Keeps nothing between messages.
class CClickatellMessageFeeder final : public HttpGatewayFeeder {
public:
    explicit CClickatellMessageFeeder(CDebugLog* log);

    bool SendMessage(const std::string& number, const std::string& text, int report, int& carry,
                     std::string* reference) override;
};
