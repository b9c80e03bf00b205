// http_gateway_feeder.h: what every HTTP gateway channel shares. Each message is one GET request
// whose query carries the account, the number and the text; the gateway's reply (a success word, or
// for some requests only a 2xx status) says whether it took the message. Connect, Login and Logout
// answer true; the HTTP client keeps its connection alive from one message to the next, and
// Disconnect logs and closes it. No delivery reports, no flash, multipart or Unicode sends.
//
// Every value placed in a query (account, password, sender, number, text) is percent-encoded by
// HTMLEncode, so nothing a message carries can add a parameter or end the query. A host:port in a
// base address is honoured. The request runs on HttpClient (connect limit 60 s, low-speed limit 30 s,
// proxy from the environment) and ends within a couple of seconds of the stop signal.
//
// A failed send leaves ERROR_HTTPCONNECTFAILED (14) when the request could not be sent or the gateway
// did not take the message, with a notification file (code 17, "HTTPSendFailed.rep") saying why;
// ERROR_STOPPED after a stop (nothing written). A message for which no gateway could be reached at
// all (no connection made to any of them, or an address that cannot be used, so the message provably
// never left) is an outage, not a failed send: ERROR_HTTPSENDGETREQFAILED (15), no notification of its
// own, and DescribeEndpoint and GetFailureReason name the gateways (an unusable address as written)
// and why; the sending thread puts the file back into the spool and tells the outage once. When one
// gateway could not be reached and another one answered, the unreached one is told as a failed send
// ("HTTP Connection Failed") as before, and one with an unusable address is passed over silently. A
// number holding anything but digits (one leading "+") is refused (ERROR_TEXTREFUSED) before any
// request.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/http_client.h"
#include "textsender/feeders/message_feeder.h"

class CDebugLog;

// The log lines a request writes when it fails (formats with one %u, the curl error number).
struct GatewayRequestLines {
    const char* NoRequest = "**** Error %u in WinHttpOpenRequest.\n";
    const char* SendFailed = "**** Error %u in WinHttpSendRequest.\n";
    const char* ReceiveFailed = "****Error %u in WinHttpReceiveResponse.\n";
};

// Base of the HTTP gateway channels. Owned by one sending thread like every channel; owns its HTTP
// client (one curl handle and one kept connection for that thread); borrows the debug log (may be null).
// Reads the process-wide channel settings and the deployment's gateway addresses, both read-only while
// sending threads run.
class HttpGatewayFeeder : public CMessageFeeder {
public:
    // How the destination number goes into a query.
    enum class NumberRule {
        kA,  // exactly 10 characters: "91" in front; any other length unchanged
        kB,  // up to 10 characters unchanged; a longer number cut to its last 10
        kC,  // unchanged
    };

    explicit HttpGatewayFeeder(CDebugLog* log);

    bool Connect() override;
    void Disconnect() override;
    bool Login() override;
    bool Logout() override;
    void SetStopSignal(const WakeEvent* stop) override;
    // The gateways the last message could not reach, "" when it reached one.
    std::string DescribeEndpoint() const override;
    // Logs that there is nothing to fetch; false.
    virtual bool FetchMessage();

    // Letters and digits copied, every other byte "%XX" (upper-case hex); "" if encoding fails (and
    // the failure logged).
    std::string HTMLEncode(std::string_view text) const;
    static std::string ApplyNumberRule(NumberRule rule, const std::string& number);
    // White space removed at both ends.
    static std::string TrimText(const std::string& text);
    // `url` with the value of query parameter `name` replaced by "****", for the logs.
    static std::string MaskParameter(const std::string& url, std::string_view name);
    // "A" to "Z", "a" to "z" upper-cased; other bytes unchanged.
    static std::string UpperCase(std::string_view text);

protected:
    using RequestLines = GatewayRequestLines;

    // What became of one request.
    struct RequestResult {
        enum Outcome {
            kSendFailed,  // not sent: error code 14 and a notification written
            kUnreached,   // no connection made, or the URL cannot be used: error code 15; the
                          // notification waits for EndMessage
            kAnswered,    // sent; Reply holds the answer's body ("" when none came)
            kStopped,     // the stop signal cut it short: nothing written
        };
        Outcome Result = kSendFailed;
        std::string Reply;
        bool SuccessStatus = false;  // a 2xx answer arrived
    };

    // Every send begins with StartMessage (error code 0, nothing unreached yet) and returns through
    // EndMessage, which decides between an outage and failed sends once all requests are made.
    void StartMessage();
    bool EndMessage(bool sent);
    // Sends the GET request for `url`. On a failed send sets error code 14 and writes the notification
    // "<br>Reason: HTTP Connection Failed" for `notice_number`; when no connection could be made or the
    // URL cannot be used, the gateway is noted as unreached (code 15) and the notification is left to
    // EndMessage.
    RequestResult MakeRequest(const std::string& url, const std::string& notice_number,
                              const RequestLines& lines = {});
    // The gateway did not take the message (`reply` as received): error code 14, the log lines, and a
    // notification with the reply as reason ("HTTP Request Failed" when it is empty).
    void ReportRefusal(const std::string& reply, const std::string& notice_number);
    // The log lines of a refusal without the notification; error code 14.
    void LogRefusal(const std::string& reply);
    // Writes the notification file (code 17) with `reason` (already HTML) for `number`.
    void WriteNotification(const std::string& reason, const std::string& number);
    // False (ERROR_TEXTREFUSED) for a number no query may carry.
    bool CheckNumber(const std::string& number);
    // A single request with a success word: the whole send of the simple gateways.
    bool SendSingleRequest(const std::string& url, const char* success_word,
                           const std::string& notice_number);
    // The short alternative request of HTTP7 and HTTP9 ("usr", "pwd", "ph", "text" on `page` of
    // `alternative_url`), logged with `entry_line`; number rule B, text trimmed, any 2xx answer accepted.
    bool SendShortAlternative(const char* entry_line, const std::string& alternative_url,
                              const std::string& page, const std::string& number, const std::string& text);
    // The primary request of a gateway with an alternative address: true when it took the message.
    // Sets `fall_back` when the alternative request must follow: the gateway was not reached (code
    // 15), the send failed (error code 14 and its notification), or the answer did not pass the
    // success test (no code, no notification). A stop sets ERROR_STOPPED and no fall-back.
    bool PrimaryRequest(const std::string& url, const char* success_word, const std::string& notice_number,
                        const RequestLines& lines, bool& fall_back);
    // The success test of one answered request: a 2xx answer holding `success_word` (any 2xx answer
    // when it is null).
    static bool Accepted(const RequestResult& result, const char* success_word);

    void Log(const std::string& text) const;
    const ChannelSettings& Settings() const;
    // The value of `name` below Feeders\<protocol> ("" when missing).
    static std::string ReadFeederValue(const char* protocol, const char* name);

    CDebugLog* m_pLog;  // borrowed
    HttpClient m_Client;

private:
    // `endpoint` is "host:port", or an unusable address as written. A gateway out of reach owes the
    // notification for `notice_number` should another one answer; an unusable address (null) owes none.
    void NoteUnreached(const std::string& endpoint, const std::string& reason,
                       const std::string* notice_number);

    struct Unreached {
        std::string Endpoint;  // "host:port", or an unusable address as written
        std::string Reason;
    };
    // Of the message in hand, since StartMessage:
    std::vector<Unreached> m_Unreached;      // each gateway no connection was made to, once
    std::vector<std::string> m_OwedNotices;  // the number of each request to a gateway out of reach
    bool m_bGatewayReached = false;          // some request was sent or answered
};

// HTML for outside text placed into a notification: "&", "<", ">", quotes escaped.
std::string HttpNoticeText(const std::string& text);
