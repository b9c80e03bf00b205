// http6_message_feeder.h: the "HTTP6" gateway with an alternative address. The primary request goes to
// ID_URL_HTTP6 and page ID_GET_DATA_HTTP6 and must be answered with "+OK"; when it is not (or cannot
// be made or sent), the same query goes once to AlternativeURL with the same page, where a 2xx answer
// is enough. Numbers are cut to their last 10 characters, texts trimmed.
#pragma once
#include "textsender/feeders/http_gateway_feeder.h"

// Owned by one sending thread (see HttpGatewayFeeder). The addresses are read from the registry
// (Feeders\HTTP6) when the channel is made and stay for its life.
class CHTTP6MessageFeeder final : public HttpGatewayFeeder {
public:
    explicit CHTTP6MessageFeeder(CDebugLog* log);

    bool SendMessage(const std::string& number, const std::string& text, int report, int& carry,
                     std::string* reference) override;
    // The alternative request alone; its result is the send's.
    bool AltSendMessage(const std::string& number, const std::string& text, int report, int& carry,
                        std::string* reference);

private:
    std::string Query(const std::string& base, const std::string& number, const std::string& text) const;

    const std::string m_strURL;
    const std::string m_strPage;
    const std::string m_strAlternativeURL;
};
