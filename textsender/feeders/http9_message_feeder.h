// http9_message_feeder.h: the "HTTP9" gateway with an alternative address. The primary request goes to
// ID_URL_HTTP9 joined with page ID_GET_DATA_HTTP9 (no separator) with the number unchanged, and must
// get a 2xx answer; when it does not (or cannot be made or sent), a shorter query goes once to
// AlternativeURL and the same page with the number cut to its last 10 characters, where a 2xx answer is
// enough as well. Texts are trimmed. Before each primary request the request, its password masked, goes
// to the debug log and to the host's error log as a notice.
#pragma once
#include "textsender/feeders/http_gateway_feeder.h"

// Owned by one sending thread (see HttpGatewayFeeder). The addresses and the query's message type and
// sender are read from the registry (Feeders\HTTP9) when the channel is made and stay for its life.
class CHTTP9MessageFeeder final : public HttpGatewayFeeder {
public:
    explicit CHTTP9MessageFeeder(CDebugLog* log);

    bool SendMessage(const std::string& number, const std::string& text, int report, int& carry,
                     std::string* reference) override;
    // The alternative request alone; its result is the send's.
    bool AltSendMessage(const std::string& number, const std::string& text, int report, int& carry,
                        std::string* reference);

private:
    const std::string m_strURL;
    const std::string m_strPage;
    const std::string m_strAlternativeURL;
    const std::string m_strSender;
    const std::string m_strMessageType;
};
