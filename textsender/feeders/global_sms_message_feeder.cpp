/*
 * Sends one message per HTTP request to a gateway page, building the query from the active channel
 * settings. It sorts each failure into a stopped send, a refusal of the number, or an outage the
 * sending thread may retry later. SendMessage wraps Send so that a thrown std::exception ends as a
 * refusal. Send clears the last failure record, checks the number and text, connects, makes the
 * request and judges the reply by its prefix. IsTransientStatus and BusyReason decide and phrase
 * the outage case.
 */
#include "textsender/feeders/global_sms_message_feeder.h"

#include <exception>

#include "platform/deployment_config.h"
#include "platform/format.h"

CGlobalSMSMessageFeeder::CGlobalSMSMessageFeeder(CDebugLog* log) : CWebMessageFeeder(log) {}

bool CGlobalSMSMessageFeeder::FetchMessage() {
    Log("can't fetch message from specified web");
    return false;
}

// 408, 429 and the whole 5xx range are transient; 404, 403, 400 or 302, for example, give false
// and so refuse the number.
bool CGlobalSMSMessageFeeder::IsTransientStatus(int status) {
    return status == 408 || status == 429 || (status >= 500 && status <= 599);
}

std::string CGlobalSMSMessageFeeder::BusyReason(int status) {
    // The status's own words: a gateway that throttles (429) and one that is down (503) are two
    // reasons, though their figures alone would not tell them apart.
    static constexpr struct {
        int status;
        const char* words;
    } kWords[] = {
        {408, "Request Timeout"}, {429, "Too Many Requests"},   {500, "Internal Server Error"},
        {502, "Bad Gateway"},     {503, "Service Unavailable"}, {504, "Gateway Timeout"},
    };
    for (const auto& known : kWords) {
        if (known.status == status) {
            return Format("the gateway answered %d %s", status, known.words);
        }
    }
    // A status without its own words, e.g. 507, gives "the gateway answered 507, a server error".
    return Format("the gateway answered %d, a server error", status);
}

std::string CGlobalSMSMessageFeeder::RequestUrl(const std::string& number, const std::string& encoded_text) {
    const ChannelSettings& settings = ActiveFeederSettings();
    // Every field but the text is encoded here; the text arrives already encoded because Send
    // needs the encoded form to reject an empty text before connecting.
    return Deployment().Http3GatewayBase + "/" + kPage + "?user=" + HTMLEncode(settings.UserId) +
           "&password=" + HTMLEncode(settings.Password) + "&PhoneNumber=" + HTMLEncode(number) +
           "&text=" + encoded_text + "&sender=" + HTMLEncode(settings.SenderID);
}

bool CGlobalSMSMessageFeeder::SendMessage(const std::string& number, const std::string& text, int, int&,
                                          std::string*) {
    try {
        return Send(number, text);
    } catch (const std::exception&) {
        Log("Exception in SendMessage()");
        SetError(ERROR_NONE);
        return false;
    }
}

bool CGlobalSMSMessageFeeder::Send(const std::string& number, const std::string& text) {
    // Clears the reason and endpoint of an earlier failure, so a refusal that follows an outage on
    // the same feeder reports no reason.
    ForgetFailure();
    if (!CheckNumber(number)) {
        return false;
    }
    const std::string encoded = HTMLEncode(text);
    // An empty encoding fails here, before any connection is opened.
    if (encoded.empty()) {
        SetError(ERROR_NONE);
        return false;
    }
    if (!Connect() || !Login()) {
        SetError(ERROR_NONE);
        return false;
    }
    std::string reply;
    const std::string url = RequestUrl(number, encoded);
    const int result = m_pSession->HttpRequest(url, reply);
    // Values below 100 are taken as no HTTP status at all (no connection, no answer in time); they
    // fall to the transient branch without a busy reason.
    if (result != CWebSession::kAnswered) {
        Log("Unable to Process the Get request of SendMessage()");
        if (result == CWebSession::kStopped) {
            SetError(ERROR_STOPPED);
        } else if (result >= 100 && !IsTransientStatus(result)) {
            // The gateway has said no to this request; the same request later would be refused again.
            Log(Format("\n The gateway answered with status %d: the number is refused", result));
            SetError(ERROR_NONE);
        } else {
            // Away, silent or busy: an outage, which the sending thread tells once per reason.
            SetError(ERROR_HTTPSENDGETREQFAILED);
            NoteFailure(url, result, reply);
            if (result >= 100) {
                // Only a real status gets BusyReason's words; an unreachable gateway keeps the
                // reason NoteFailure recorded.
                SetFailureReason(BusyReason(result));
            }
        }
        return false;
    }
    // Only a prefix match counts: "Status: Send Successful" or "send successful" is a refusal.
    if (reply.compare(0, std::string(kSuccess).size(), kSuccess) == 0) {
        Log("Suceessfully Processed the Get request of SendMessage()");
        return true;
    }
    Log("Failed to submit the Get request of SendMessage()");
    SetError(ERROR_NONE);
    return false;
}
