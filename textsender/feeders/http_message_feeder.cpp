/*
 * Sends one message through the "HTTP" gateway in two stages. SendMessage builds the primary query
 * on the deployment's gateway base, with each value HTML-encoded. PrimaryRequest judges the answer
 * by "DebitOk" and says whether to fall back. On fall-back, AltSendMessage first asks the counter
 * page (TestbaseURL) for logging only, then sends the query once to the alternative address and
 * page read from the registry at construction, where the answer must hold "OK". A refused answer
 * is matched against known reply texts to pick an error code and is written as a notification.
 * Whichever path runs, its result passes through EndMessage once.
 */
#include "textsender/feeders/http_message_feeder.h"

#include "common/peer_quote.h"
#include "common/registry_layout.h"
#include "platform/deployment_config.h"
#include "platform/format.h"

namespace {

namespace RL = RegistryLayout;

// No leading slash here, because SendMessage joins it to the base with "/". The counter page
// carries its own slash and is appended directly.
constexpr const char* kHttpPage = "smsserver/sms10.asp";
constexpr const char* kCounterPage = "/SMSServer/SMSCnt.asp";
constexpr const char* kHttpSuccessWord = "DebitOk";
constexpr const char* kAlternativeSuccessWord = "OK";

// Reply texts the alternative gateway answers with, and the error code each one gives.
struct KnownReply {
    const char* Text;
    int Code;
};
// Matching ignores case and looks for the text anywhere in the reply. The first entry in this
// order that matches sets the code; a reply matching none sets no code here.
constexpr KnownReply kKnownReplies[] = {
    {"The server name or address could not be resolved", CMessageFeeder::ERROR_HTTPCONNECTFAILED},
    {"A connection with the server could not be established", CMessageFeeder::ERROR_HTTPCONNECTFAILED},
    {"ID Not Found", CMessageFeeder::ERROR_INVALIDLOGIN},
};

}  // namespace

// Both values are read once, so a later registry change is only seen by a channel made after it.
CHTTPMessageFeeder::CHTTPMessageFeeder(CDebugLog* log)
    : HttpGatewayFeeder(log),
      m_strPage(ReadFeederValue(RL::Feeders::kHTTP, RL::Feeders::kIdGetDataHttp)),
      m_strAlternativeURL(ReadFeederValue(RL::Feeders::kHTTP, RL::Feeders::kAlternativeURL)) {}

// Nothing is converted to a number, so long digit strings cannot overflow. For example, "12" and
// "+3" give true, while "-5", "0", "000", "" and "+" give false.
bool CHTTPMessageFeeder::IsPositiveCount(const std::string& text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // A lone sign, or empty text, has no digits.
    if (i == text.size()) {
        return false;
    }
    bool positive = false;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        // Any nonzero digit makes the count at least 1, whatever leading zeros come before it.
        positive = positive || text[i] != '0';
    }
    return positive && !negative;
}

bool CHTTPMessageFeeder::SendMessage(const std::string& number, const std::string& text, int report,
                                     int& carry, std::string* reference) {
    StartMessage();
    Log("comes in First CHTTPMessageFeeder::SendMessage()");
    Log("Comes in else part of _TESTHTTP_");
    // A number CheckNumber rejects ends the send before any request is made.
    if (!CheckNumber(number)) {
        return false;
    }
    const std::string destination = ApplyNumberRule(NumberRule::kB, number);
    const ChannelSettings& settings = Settings();
    // The deployment is read on every send, so a ReloadDeployment takes effect without making the
    // channel again. The text goes untrimmed here, while AltSendMessage trims it.
    const std::string url = Deployment().HttpGatewayBase + "/" + kHttpPage +
                            Format("?UserID=%s&UserPassWord=%s&PhoneNumber=%s&Text=%s&GSM=%s",
                                   HTMLEncode(settings.UserId).c_str(), HTMLEncode(settings.Password).c_str(),
                                   HTMLEncode(destination).c_str(), HTMLEncode(text).c_str(),
                                   HTMLEncode(settings.SenderID).c_str());
    // The password is masked before the URL reaches the log.
    Log("***** URL = " + MaskParameter(url, "UserPassWord"));
    RequestLines lines;
    lines.NoRequest = "First SendMessag()**** Error %u in WinHttpOpenRequest.\n";
    lines.SendFailed = "**** First SendMessag() Error %u in WinHttpSendRequest.\n";
    bool fall_back = false;
    // PrimaryRequest sets fall_back. Its own result is used only when it does not ask for the
    // fall-back.
    const bool sent = PrimaryRequest(url, kHttpSuccessWord, destination, lines, fall_back);
    Log("Leaving Main SendMessage() function");
    if (!fall_back) {
        return EndMessage(sent);
    }
    Log("Call AltSendMessage from Sendmessage function");
    // The original number is passed on, and AltSendMessage applies the number rule to it again.
    return EndMessage(AltSendMessage(number, text, report, carry, reference));
}

bool CHTTPMessageFeeder::AltSendMessage(const std::string& number, const std::string& text, int /*report*/,
                                        int& /*carry*/, std::string* /*reference*/) {
    Log(" in CHTTPMessageFeeder::AltSendMessage() Function ");
    // The counter page is asked as before, but it counts the account's messages, not this one: a
    // positive count must not turn a refused message into a sent one.
    if (TestbaseURL()) {
        Log("Counter page answered, the alternative request still follows");
    }
    Log("after successful run of TestbaseURL() Function");
    SetError(ERROR_NONE);
    const std::string destination = ApplyNumberRule(NumberRule::kB, number);
    const ChannelSettings& settings = Settings();
    const std::string url =
        Format("%s/%s?UserID=%s&UserPassWord=%s&PhoneNumber=%s&Text=%s&GSM=%s", m_strAlternativeURL.c_str(),
               m_strPage.c_str(), HTMLEncode(settings.UserId).c_str(), HTMLEncode(settings.Password).c_str(),
               HTMLEncode(destination).c_str(), HTMLEncode(TrimText(text)).c_str(),
               HTMLEncode(settings.SenderID).c_str());
    bool sent = false;
    // A result that is neither stopped nor answered leaves sent false and writes no notification
    // here.
    const RequestResult result = MakeRequest(url, destination);
    if (result.Result == RequestResult::kStopped) {
        SetError(ERROR_STOPPED);
    } else if (result.Result == RequestResult::kAnswered) {
        if (Accepted(result, kAlternativeSuccessWord)) {
            Log("Suceessfully Processed the Get request of SendMessage()");
            sent = true;
        } else {
            LogRefusal(result.Reply);
            const std::string upper = UpperCase(result.Reply);
            for (const KnownReply& known : kKnownReplies) {
                if (upper.find(UpperCase(known.Text)) != std::string::npos) {
                    Log(known.Text);
                    SetError(known.Code);
                    break;
                }
            }
            // An empty reply gives a generic reason. Otherwise the peer's words are quoted with
            // QuotePeer before HttpNoticeText. Every answered refusal writes one notification for
            // the destination.
            WriteNotification(result.Reply.empty() ? "<br>Reason: HTTP Request Failed"
                                                   : "<br>Reason: " + HttpNoticeText(QuotePeer(result.Reply)),
                              destination);
        }
    }
    Log("Leaving Send Message");
    Log(Format("Status of alternetSendMessage is %d", sent ? 1 : 0));
    return sent;
}

// Status is true only when the request is answered, SuccessStatus holds, and the trimmed reply
// passes IsPositiveCount. For example, a reply of "42" gives true and "0" gives false.
bool CHTTPMessageFeeder::TestbaseURL() {
    Log("In TestbaseURL() Function");
    SetError(ERROR_NONE);
    bool status = false;
    const ChannelSettings& settings = Settings();
    const std::string url =
        Deployment().HttpGatewayBase + kCounterPage +
        Format("?ID=%s&pw=%s", HTMLEncode(settings.UserId).c_str(), HTMLEncode(settings.Password).c_str());
    Log(MaskParameter(url, "pw"));
    RequestLines lines;
    lines.NoRequest = "In TestBaseURL Error %u in WinHttpOpenRequest.\n";
    // No destination is passed, since this request is not tied to one message.
    const RequestResult result = MakeRequest(url, "", lines);
    if (result.Result == RequestResult::kAnswered) {
        const std::string reply = TrimText(result.Reply);
        status = result.SuccessStatus && IsPositiveCount(reply);
        Log(Format("Response is- %s", QuotePeer(reply).c_str()));
    }
    Log("Leaving Send Message");
    Log(Format("Status : %d", status ? 1 : 0));
    return status;
}
