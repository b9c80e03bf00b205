/*
 * Sends each message as one GET request to the Clickatell gateway. The number is checked, then
 * rewritten by rule kA. The user, password, sender ID, destination and trimmed text are
 * HTML-encoded into the query. The send counts only when the reply holds the success word.
 */
#include "textsender/feeders/clickatell_message_feeder.h"

#include "platform/deployment_config.h"
#include "platform/format.h"

namespace {

constexpr const char* kClickatellPage = "http/sendmsg";
constexpr const char* kClickatellSuccessWord = "SUCCESS";

}  // namespace

CClickatellMessageFeeder::CClickatellMessageFeeder(CDebugLog* log) : HttpGatewayFeeder(log) {}

bool CClickatellMessageFeeder::SendMessage(const std::string& number, const std::string& text, int /*report*/,
                                           int& /*carry*/, std::string* /*reference*/) {
    StartMessage();
    if (!CheckNumber(number)) {
        return false;
    }
    const std::string destination = ApplyNumberRule(NumberRule::kA, number);
    const ChannelSettings& settings = Settings();
    // The SenderID setting travels as api_id, and each value is encoded so that "&" or spaces
    // cannot split the query.
    const std::string url =
        Deployment().ClickatellGatewayBase + "/" + kClickatellPage +
        Format("?user=%s&password=%s&api_id=%s&to=%s&text=%s", HTMLEncode(settings.UserId).c_str(),
               HTMLEncode(settings.Password).c_str(), HTMLEncode(settings.SenderID).c_str(),
               HTMLEncode(destination).c_str(), HTMLEncode(TrimText(text)).c_str());
    return EndMessage(SendSingleRequest(url, kClickatellSuccessWord, destination));
}
