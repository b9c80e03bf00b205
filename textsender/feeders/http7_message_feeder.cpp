/*
 * Sends one message through the HTTP7 gateway. SendMessage checks the number, cuts it to its last
 * 10 characters and builds the primary query on the base address alone, without the page.
 * PrimaryRequest judges that query by the success word. When PrimaryRequest asks for a fall-back,
 * AltSendMessage sends the shorter query through SendShortAlternative, and EndMessage settles both
 * requests together. All three addresses are fixed when the channel is made.
 */
#include "textsender/feeders/http7_message_feeder.h"

#include "common/registry_layout.h"
#include "platform/format.h"

namespace {

namespace RL = RegistryLayout;

// Accepted looks for this anywhere in a 2xx body with a case-sensitive find, so "<b>Send
// Successful</b>" passes and "send successful" does not.
constexpr const char* kHttp7SuccessWord = "Send Successful";

}  // namespace

CHTTP7MessageFeeder::CHTTP7MessageFeeder(CDebugLog* log)
    : HttpGatewayFeeder(log),
      m_strURL(ReadFeederValue(RL::Feeders::kHTTP7, RL::Feeders::kIdUrlHttp7)),
      m_strPage(ReadFeederValue(RL::Feeders::kHTTP7, RL::Feeders::kIdGetDataHttp7)),
      m_strAlternativeURL(ReadFeederValue(RL::Feeders::kHTTP7, RL::Feeders::kAlternativeURL)) {}

bool CHTTP7MessageFeeder::SendMessage(const std::string& number, const std::string& text, int report,
                                      int& carry, std::string* reference) {
    StartMessage();
    Log(" comes in CHTTP7MessageFeeder::SendMessage() ");
    if (!CheckNumber(number)) {
        return false;
    }
    // Rule B turns "00449876543210" into "9876543210". The alternative is given the untouched
    // `number` and applies rule B itself.
    const std::string destination = ApplyNumberRule(NumberRule::kB, number);
    const ChannelSettings& settings = Settings();
    const std::string url =
        Format("%s?UserName=%s&Password=%s&SenderId=%s&Mobileno=%s&Msg=%s", m_strURL.c_str(),
               HTMLEncode(settings.UserId).c_str(), HTMLEncode(settings.Password).c_str(),
               HTMLEncode(settings.SenderID).c_str(), HTMLEncode(destination).c_str(),
               HTMLEncode(TrimText(text)).c_str());
    bool fall_back = false;
    const bool sent = PrimaryRequest(url, kHttp7SuccessWord, destination, {}, fall_back);
    Log("Leaving Send Message");
    // EndMessage runs after the alternative too. An owed "HTTP Connection Failed" notice for an
    // unreached primary is written only if the alternative's gateway was reached.
    return EndMessage(fall_back ? AltSendMessage(number, text, report, carry, reference) : sent);
}

bool CHTTP7MessageFeeder::AltSendMessage(const std::string& number, const std::string& text, int /*report*/,
                                         int& /*carry*/, std::string* /*reference*/) {
    return SendShortAlternative(" comes in CHTTP7MessageFeeder::SendMessage() ", m_strAlternativeURL,
                                m_strPage, number, text);
}
