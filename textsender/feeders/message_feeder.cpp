#include "textsender/feeders/message_feeder.h"

#include "common/channel/gsm7.h"
#include "common/registry_key.h"
#include "common/registry_layout.h"

FeederSettings& ActiveFeederSettings() {
    static FeederSettings settings;
    return settings;
}

void LoadFeederSettings() {
    namespace L = RegistryLayout;
    CRegistryKey key(HKEY_LOCAL_MACHINE);
    if (!key.OpenKey(L::kRoot)) {
        return;
    }
    std::string protocol;
    if (key.OpenSubKey(L::Feeders::kKey)) {
        protocol = key.QueryStringValue(L::Channel::kProtocol);
    }
    FeederSettings& settings = ActiveFeederSettings();
    if (!protocol.empty() && key.OpenSubKey(std::string(L::Feeders::kKey) + "\\" + protocol)) {
        settings.Protocol = protocol;
        settings.IpAddress = key.QueryStringValue(L::Channel::kIpAddress);
        settings.Port = key.QueryDWORDValue(L::Channel::kPort);
        settings.UserId = key.QueryStringValue(L::Channel::kUserId);
        settings.Password = key.QueryProtectedValue(L::Channel::kPassword);
        settings.Params = key.QueryStringValue(L::Channel::kParams);
        settings.MsgSize = key.QueryDWORDValue(L::Channel::kMsgSize);
        settings.GroupSMS = key.QueryDWORDValue(L::Feeders::kGroupSMS);
        settings.DelayPeriod = key.QueryDWORDValue(L::Feeders::kDelayPeriod);
        settings.SenderID = key.QueryStringValue(L::Feeders::kSenderID);
        settings.SenderIDSupported = key.QueryDWORDValue(L::Feeders::kSenderIDSupported);
        if (settings.GroupSMS == 0) {
            settings.GroupSMS = 1;
        }
    }
    key.CloseSubKey();
    key.CloseKey();
}

bool CMessageFeeder::IsConnectionLevel(int code) {
    return (code >= ERROR_SIMFAILED && code <= ERROR_SIMNOTINITIALISED) || code == ERROR_HTTPCONNECTFAILED ||
           code == ERROR_HTTPSENDGETREQFAILED || code == ERROR_CONNECTIONLOST || code == ERROR_STOPPED;
}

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

bool CMessageFeeder::ConvertToGSM(const std::string& text, std::string& out, int& left) {
    return ConvertToGSM(text, out, left, ActiveFeederSettings().MsgSize);
}

bool CMessageFeeder::ConvertToGSM(const std::string& text, std::string& out, int& left, std::size_t limit) {
    left = static_cast<int>(Gsm7::Encode(text, out, limit));
    return true;
}
