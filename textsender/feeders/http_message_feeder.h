// http_message_feeder.h: the "HTTP" gateway with a counter page and an alternative address. The
// primary request goes to the deployment's HttpGatewayBase, page "smsserver/sms10.asp", and must be
// answered with "DebitOk" (the text is sent untrimmed). When it is not (or cannot be made or sent), the
// counter page of the same host is asked (TestbaseURL, for the log only: a count there does not make a
// refused message sent), then the query goes once to AlternativeURL and page ID_GET_DATA_HTTP, where
// the answer must hold "OK"; an answer there saying "ID Not Found" fails with ERROR_INVALIDLOGIN (16).
// Numbers are cut to their last 10 characters.
#pragma once
#include "textsender/feeders/http_gateway_feeder.h"

// Owned by one sending thread (see HttpGatewayFeeder). The page and the alternative address are read
// from the registry (Feeders\HTTP) when the channel is made and stay for its life.
class CHTTPMessageFeeder final : public HttpGatewayFeeder {
public:
    explicit CHTTPMessageFeeder(CDebugLog* log);

    bool SendMessage(const std::string& number, const std::string& text, int report, int& carry,
                     std::string* reference) override;
    // The counter page, then the alternative request; the result is the alternative request's.
    bool AltSendMessage(const std::string& number, const std::string& text, int report, int& carry,
                        std::string* reference);
    // True when the gateway's counter page answers (2xx) with a whole number of at least 1.
    virtual bool TestbaseURL();

    // True when `text` is a decimal number (an optional sign, then digits only) of at least 1.
    static bool IsPositiveCount(const std::string& text);

private:
    const std::string m_strPage;
    const std::string m_strAlternativeURL;
};
