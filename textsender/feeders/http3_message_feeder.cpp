/*
 * Sends one message as one HTTP GET to the HTTP3 gateway: after the number is checked, it is
 * rewritten with rule kB and placed, with the channel's user id, password and the untrimmed text,
 * each HTML-encoded, into the query of sendurl.asp under the deployment's base address. The reply
 * must contain "Send Successful"; report, carry and reference are not used.
 */
#include "textsender/feeders/http3_message_feeder.h"

#include "platform/deployment_config.h"
#include "platform/format.h"

namespace {

constexpr const char* kHttp3Page = "sendurl.asp";
constexpr const char* kHttp3SuccessWord = "Send Successful";

}  // namespace

CHTTP3MessageFeeder::CHTTP3MessageFeeder(CDebugLog* log) : HttpGatewayFeeder(log) {}

bool CHTTP3MessageFeeder::SendMessage(const std::string& number, const std::string& text, int /*report*/,
                                      int& /*carry*/, std::string* /*reference*/) {
    StartMessage();
    Log(" comes in CHTTP3MessageFeeder::SendMessage() ");
    if (!CheckNumber(number)) {
        return false;
    }
    const std::string destination = ApplyNumberRule(NumberRule::kB, number);
    const ChannelSettings& settings = Settings();
    const std::string url = Deployment().Http3GatewayBase + "/" + kHttp3Page +
                            Format("?user=%s&pwd=%s&mobileno=%s&msgtext=%s",
                                   HTMLEncode(settings.UserId).c_str(), HTMLEncode(settings.Password).c_str(),
                                   HTMLEncode(destination).c_str(), HTMLEncode(text).c_str());
    return EndMessage(SendSingleRequest(url, kHttp3SuccessWord, destination));
}
