/*
 * Sends one message by HTTP GET to a primary gateway address and, when PrimaryRequest sets
 * fall_back, once more to an alternative address. The base address, the page and the alternative
 * address are read from the HTTP6 feeder values once, at construction. Query joins a base with
 * that page and the HTML-encoded user name, password, sender id, number and trimmed text.
 * SendMessage checks the number and sends to the primary with the success word "+OK". If fall_back
 * is set, AltSendMessage's result replaces the primary's, and both requests run inside one
 * StartMessage/EndMessage pair.
 */
#include "textsender/feeders/http6_message_feeder.h"

#include "common/registry_layout.h"
#include "platform/format.h"

namespace {

namespace RL = RegistryLayout;

constexpr const char* kHttp6SuccessWord = "+OK";

}  // namespace

CHTTP6MessageFeeder::CHTTP6MessageFeeder(CDebugLog* log)
    : HttpGatewayFeeder(log),
      m_strURL(ReadFeederValue(RL::Feeders::kHTTP6, RL::Feeders::kIdUrlHttp6)),
      m_strPage(ReadFeederValue(RL::Feeders::kHTTP6, RL::Feeders::kIdGetDataHttp6)),
      m_strAlternativeURL(ReadFeederValue(RL::Feeders::kHTTP6, RL::Feeders::kAlternativeURL)) {}

std::string CHTTP6MessageFeeder::Query(const std::string& base, const std::string& number,
                                       const std::string& text) const {
    const ChannelSettings& settings = Settings();
    return Format("%s/%s?UserName=%s&Password=%s&SenderId=%s&Mobileno=%s&Msg=%s", base.c_str(),
                  m_strPage.c_str(), HTMLEncode(settings.UserId).c_str(),
                  HTMLEncode(settings.Password).c_str(), HTMLEncode(settings.SenderID).c_str(),
                  HTMLEncode(number).c_str(), HTMLEncode(TrimText(text)).c_str());
}

bool CHTTP6MessageFeeder::SendMessage(const std::string& number, const std::string& text, int report,
                                      int& carry, std::string* reference) {
    StartMessage();
    Log(" comes in CHTTP6MessageFeeder::SendMessage() ");
    if (!CheckNumber(number)) {
        return false;
    }
    const std::string destination = ApplyNumberRule(NumberRule::kB, number);
    bool fall_back = false;
    const bool sent =
        PrimaryRequest(Query(m_strURL, destination, text), kHttp6SuccessWord, destination, {}, fall_back);
    Log("Leaving Send Message");
    return EndMessage(fall_back ? AltSendMessage(number, text, report, carry, reference) : sent);
}

bool CHTTP6MessageFeeder::AltSendMessage(const std::string& number, const std::string& text, int /*report*/,
                                         int& /*carry*/, std::string* /*reference*/) {
    // Resets the error before the second request, which runs inside SendMessage's
    // StartMessage/EndMessage pair rather than opening its own.
    SetError(ERROR_NONE);
    Log(" comes in CHTTP6MessageFeeder::SendMessage() ");
    // Takes the raw number and applies rule kB itself, as SendMessage did for the primary request.
    const std::string destination = ApplyNumberRule(NumberRule::kB, number);
    return SendSingleRequest(Query(m_strAlternativeURL, destination, text), nullptr, destination);
}
