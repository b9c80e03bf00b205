// http7_message_feeder.h: the "HTTP7" gateway with an alternative address. The primary request goes to
// ID_URL_HTTP7 itself and must be answered with "Send Successful"; when it is not (or cannot be made
// or sent), a shorter query goes once to AlternativeURL and page ID_GET_DATA_HTTP7, where a 2xx answer
// is enough. Numbers are cut to their last 10 characters, texts trimmed.
#pragma once
#include "textsender/feeders/http_gateway_feeder.h"

// Owned by one sending thread (see HttpGatewayFeeder). The addresses are read from the registry
// (Feeders\HTTP7) when the channel is made and stay for its life.
class CHTTP7MessageFeeder final : public HttpGatewayFeeder {
public:
    explicit CHTTP7MessageFeeder(CDebugLog* log);

    bool SendMessage(const std::string& number, const std::string& text, int report, int& carry,
                     std::string* reference) override;
    // The alternative request alone; its result is the send's.
    bool AltSendMessage(const std::string& number, const std::string& text, int report, int& carry,
                        std::string* reference);

private:
    const std::string m_strURL;
    const std::string m_strPage;
    const std::string m_strAlternativeURL;
};
