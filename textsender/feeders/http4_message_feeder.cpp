/*
 * Sends one message as one HTTP GET to the HTTP4 gateway: a checked number, rewritten with rule
 * kB, goes with the channel's user id, password, sender id and the text passed through TrimText,
 * each HTML-encoded, into the query under the deployment's base address. The request counts as
 * sent when the reply holds "SUCCESS"; report, carry and reference are not used.
 */
#include "textsender/feeders/http4_message_feeder.h"

#include "platform/deployment_config.h"
#include "platform/format.h"

namespace {

constexpr const char* kHttp4Page = "vantrell1/sendsms.php";
constexpr const char* kHttp4SuccessWord = "SUCCESS";

}  // namespace

CHTTP4MessageFeeder::CHTTP4MessageFeeder(CDebugLog* log) : HttpGatewayFeeder(log) {}

bool CHTTP4MessageFeeder::SendMessage(const std::string& number, const std::string& text, int /*report*/,
                                      int& /*carry*/, std::string* /*reference*/) {
    StartMessage();
    Log(" comes in CHTTP4MessageFeeder::SendMessage() ");
    if (!CheckNumber(number)) {
        return false;
    }
    const std::string destination = ApplyNumberRule(NumberRule::kB, number);
    const ChannelSettings& settings = Settings();
    const std::string url =
        Deployment().Http4GatewayBase + "/" + kHttp4Page +
        Format("?userid=%s&password=%s&sender=%s&mobileno=%s&msg=%s", HTMLEncode(settings.UserId).c_str(),
               HTMLEncode(settings.Password).c_str(), HTMLEncode(settings.SenderID).c_str(),
               HTMLEncode(destination).c_str(), HTMLEncode(TrimText(text)).c_str());
    return EndMessage(SendSingleRequest(url, kHttp4SuccessWord, destination));
}
