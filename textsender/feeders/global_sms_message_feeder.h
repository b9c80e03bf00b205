// global_sms_message_feeder.h: the channel "GLOBALSMS": posts each message through a web session to
// the page "sendurl.asp" of the HTTP3 gateway (base address Http3GatewayBase of deployment.conf), with
// the account, the number, the text and the sender id percent-encoded in the query. A reply that
// begins with "Send Successful" is the gateway's acceptance. No login, no references, no flash,
// Unicode or multipart sends; group sends go number by number.
//
// What a failure leaves for the sending thread: a gateway that cannot be reached, does not answer in
// time, or answers with a server error (5xx), 408 or 429 leaves ERROR_HTTPSENDGETREQFAILED, and the
// file waits in the spool folder for a later try; DescribeEndpoint names the gateway and
// GetFailureReason says why ("Connection refused (111)", "no answer in time", "the gateway answered
// 503 Service Unavailable"), for the thread to tell the outage once per reason. Any other status (404,
// 403, ...) and a reply without the success words refuse the number (code 0): asking again would fare
// no better, so the file must not come back for ever.
#pragma once
#include "textsender/feeders/web_message_feeder.h"

// Owned by one sending thread; owns the session of the message in hand (through the base).
class CGlobalSMSMessageFeeder final : public CWebMessageFeeder {
public:
    static constexpr const char* kPage = "sendurl.asp";
    static constexpr const char* kSuccess = "Send Successful";

    explicit CGlobalSMSMessageFeeder(CDebugLog* log);

    bool Login() override { return true; }
    // A new session for every message; the number and the text unchanged but percent-encoded.
    bool SendMessage(const std::string& number, const std::string& text, int report, int& carry,
                     std::string* reference) override;
    bool FetchMessage() override;

    // True for an HTTP status after which the same request may well succeed later.
    static bool IsTransientStatus(int status);
    // Why the gateway did not take a message it answered with such a status: "the gateway answered
    // 503 Service Unavailable".
    static std::string BusyReason(int status);
    // The request's address for the settings in force (holds the password: never logged).
    static std::string RequestUrl(const std::string& number, const std::string& encoded_text);

private:
    bool Send(const std::string& number, const std::string& text);
};
