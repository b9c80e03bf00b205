/*
 * Holds the process-wide channel settings and the base-class behaviour that channels inherit. One
 * static ChannelSettings is shared by reference and filled by LoadFeederSettings. A group send
 * loops over SendMessage, and the optional operations answer false by default (Logout answers
 * true). GSM conversion is handed to Gsm7::Encode.
 */
#include "textsender/feeders/message_feeder.h"

#include "common/channel/gsm7.h"

// A function-local static, made on first call; every caller gets the same object.
ChannelSettings& ActiveFeederSettings() {
    static ChannelSettings settings;
    return settings;
}

void LoadFeederSettings() {
    ReadChannelSettings(ChannelProtocols::Direction::kSend, ActiveFeederSettings());
}

// The range 6..11 covers the SIM, network, port-write and prompt codes. Codes 14, 15, 18 and 19
// are added to it, while 16, 17 and 20 are not connection-level.
bool CMessageFeeder::IsConnectionLevel(int code) {
    return (code >= ERROR_SIMFAILED && code <= ERROR_SIMNOTINITIALISED) || code == ERROR_HTTPCONNECTFAILED ||
           code == ERROR_HTTPSENDGETREQFAILED || code == ERROR_CONNECTIONLOST || code == ERROR_STOPPED;
}

// For example, "+123" gives true, while "+", "" and "12+3" give false, because the "+" is allowed
// only as the first character.
bool CMessageFeeder::HasOnlyNumberCharacters(const std::string& number) {
    const std::size_t first = !number.empty() && number[0] == '+' ? 1 : 0;
    if (number.size() <= first) {
        return false;
    }
    for (std::size_t i = first; i < number.size(); ++i) {
        if (number[i] < '0' || number[i] > '9') {
            return false;
        }
    }
    return true;
}

std::string CMessageFeeder::DescribeEndpoint() const {
    return ActiveFeederSettings().IpAddress;
}

// The outcomes are reset to kNotTried first. References are appended, not cleared. For three
// numbers where the second fails, outcomes become {kServed, kRefused, kNotTried} and two
// references are appended.
bool CMessageFeeder::SendGroupMessage(const std::vector<std::string>& numbers, const std::string& text,
                                      int report, int& carry, std::vector<std::string>* references,
                                      std::vector<GroupOutcome>& outcomes) {
    outcomes.assign(numbers.size(), GroupOutcome::kNotTried);
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        std::string reference;
        const bool sent =
            SendMessage(numbers[i], text, report, carry, references != nullptr ? &reference : nullptr);
        if (references != nullptr) {
            references->push_back(reference);
        }
        outcomes[i] = sent ? GroupOutcome::kServed : GroupOutcome::kRefused;
        if (!sent) {
            return false;  // the numbers after it stay not tried
        }
    }
    return true;
}

bool CMessageFeeder::SendFlashMessage(const std::string&, const std::string&, int, std::string*) {
    return false;
}

bool CMessageFeeder::FetchDeliveryStatus(DeliveryStatus&) {
    return false;
}

bool CMessageFeeder::SendMultipartMessage(const std::string&, const std::string&, int, int&, std::string*) {
    return false;
}

bool CMessageFeeder::SendUnicodeMessage(const std::string&, const std::u16string&, int, std::string*) {
    return false;
}

bool CMessageFeeder::Logout() {
    return true;
}

// The limit is the MsgSize setting of the shared settings at the time of the call.
bool CMessageFeeder::ConvertToGSM(const std::string& text, std::string& out, int& left) {
    return ConvertToGSM(text, out, left, ActiveFeederSettings().MsgSize);
}

bool CMessageFeeder::ConvertToGSM(const std::string& text, std::string& out, int& left, std::size_t limit) {
    left = static_cast<int>(Gsm7::Encode(text, out, limit));
    return true;
}
