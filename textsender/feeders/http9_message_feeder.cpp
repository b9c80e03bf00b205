/*
 * Sends one message through the HTTP9 gateway. The primary query joins the base address and page,
 * keeps the number unchanged and adds the registry's message type and sender. Any 2xx answer
 * accepts it. Before the request, the query is logged and posted to the host with its password
 * masked. When PrimaryRequest asks for a fall-back, AltSendMessage sends the short alternative
 * query, and EndMessage settles both requests.
 */
#include "textsender/feeders/http9_message_feeder.h"

#include "common/event_notice.h"
#include "common/main_window_port.h"
#include "common/registry_layout.h"
#include "platform/format.h"

namespace {

namespace RL = RegistryLayout;

}  // namespace

CHTTP9MessageFeeder::CHTTP9MessageFeeder(CDebugLog* log)
    : HttpGatewayFeeder(log),
      m_strURL(ReadFeederValue(RL::Feeders::kHTTP9, RL::Feeders::kIdUrlHttp9)),
      m_strPage(ReadFeederValue(RL::Feeders::kHTTP9, RL::Feeders::kIdGetDataHttp9)),
      m_strAlternativeURL(ReadFeederValue(RL::Feeders::kHTTP9, RL::Feeders::kAlternativeURL)),
      m_strSender(ReadFeederValue(RL::Feeders::kHTTP9, RL::Feeders::kSender)),
      m_strMessageType(ReadFeederValue(RL::Feeders::kHTTP9, RL::Feeders::kMessageType)) {}

bool CHTTP9MessageFeeder::SendMessage(const std::string& number, const std::string& text, int report,
                                      int& carry, std::string* reference) {
    StartMessage();
    Log(" comes in CHTTP9MessageFeeder::SendMessage() ");
    if (!CheckNumber(number)) {
        return false;
    }
    // Rule C leaves "00449876543210" whole here. The alternative receives `number` and cuts it to
    // "9876543210" on its own.
    const std::string destination = ApplyNumberRule(NumberRule::kC, number);
    const ChannelSettings& settings = Settings();
    // Nothing is put between m_strURL and m_strPage, so the "/" before the path must come from one
    // of the two registry values (the tests use a page of "/h9/push.php").
    const std::string url =
        Format("%s%s?login=%s&password=%s&clientid=%s&message_type=%s&sender=%s&receiver=%s&message=%s",
               m_strURL.c_str(), m_strPage.c_str(), HTMLEncode(settings.UserId).c_str(),
               HTMLEncode(settings.Password).c_str(), HTMLEncode(settings.SenderID).c_str(),
               HTMLEncode(m_strMessageType).c_str(), HTMLEncode(m_strSender).c_str(),
               HTMLEncode(destination).c_str(), HTMLEncode(TrimText(text)).c_str());
    // Shown to the operator as a notice in the error log; a channel never waits for a person.
    const std::string shown = MaskParameter(url, "password");
    Log(shown);
    PostEventNotice(kActionProcessingMessage, shown, LOG_ERROR);
    bool fall_back = false;
    // A null success word makes any 2xx answer a success, an empty body included.
    const bool sent = PrimaryRequest(url, nullptr, destination, {}, fall_back);
    Log("Leaving Send Message");
    return EndMessage(fall_back ? AltSendMessage(number, text, report, carry, reference) : sent);
}

bool CHTTP9MessageFeeder::AltSendMessage(const std::string& number, const std::string& text, int /*report*/,
                                         int& /*carry*/, std::string* /*reference*/) {
    return SendShortAlternative(" comes in CHTTP8MessageFeeder::SendMessage() ", m_strAlternativeURL,
                                m_strPage, number, text);
}
