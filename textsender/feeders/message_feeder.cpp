#include "textsender/feeders/message_feeder.h"

#include "common/registry_key.h"
#include "common/registry_layout.h"

namespace {

// The escape code and the table of Windows-1252 bytes to GSM 03.38 codes.
constexpr unsigned char kEscape = 0x1B;

bool NeedsEscape(unsigned char c) {
    switch (c) {
        case 0x0C:
        case 0x5B:
        case 0x5C:
        case 0x5D:
        case 0x5E:
        case 0x7B:
        case 0x7C:
        case 0x7D:
        case 0x7E:
        case 0xA4:
            return true;
        default:
            return false;
    }
}

unsigned char GsmCode(unsigned char c) {
    switch (c) {
        case 0x0A:
        case 0x0C:
            return 0x0A;
        case 0x0D:
            return 0x0D;
        case 0x24:
            return 0x02;
        case 0x40:
            return 0x00;
        case 0x5B:
            return 0x3C;
        case 0x5C:
            return 0x2F;
        case 0x5D:
            return 0x3E;
        case 0x5E:
            return 0x14;
        case 0x5F:
            return 0x11;
        case 0x7B:
            return 0x28;
        case 0x7C:
            return 0x40;
        case 0x7D:
            return 0x29;
        case 0x7E:
            return 0x3D;
        case 0x80:
            return 0x09;
        case 0x9C:
            return 0x01;
        case 0x9D:
            return 0x03;
        case 0xA4:
            return 0x65;
        default:
            break;
    }
    if ((c >= 0x20 && c <= 0x3F) || (c >= 0x41 && c <= 0x5A) || (c >= 0x60 && c <= 0x7A)) {
        return c;
    }
    return 0x20;
}

}  // namespace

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
    out.clear();
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t needed = NeedsEscape(c) ? 2 : 1;
        if (out.size() + needed > limit) {
            break;  // an escape pair never starts on the last free place
        }
        if (needed == 2) {
            out.push_back(static_cast<char>(kEscape));
        }
        out.push_back(static_cast<char>(GsmCode(c)));
        ++i;
    }
    left = static_cast<int>(text.size() - i);
    return true;
}
