/*
 * Loads the SMPP settings of one channel. The constructor parses the instance folder's settings
 * file into a name-to-value map and hands it to Apply, which copies each known name into its
 * field. Numbers pass through ReadNumber and texts through SetText. A name absent from the map
 * leaves its field at the default.
 */
#include "common/smpp_params.h"

#include <cctype>

#include "common/csf_parser.h"
#include "common/debug_log.h"
#include "platform/instance_home.h"

CSMPPParams::CSMPPParams(CDebugLog* log) : m_pLog(log) {
    std::map<std::string, std::string> values;
    // When the parse yields no entries, as with a missing file, Apply changes nothing and every
    // default stays.
    CCSFParser(log).Parse(InstancePath(kFileName), values);
    Apply(values);
}

// Reads like atoi, but into 8 bits. For "257" the running value goes 2, 25, then 257 & 0xFF = 1.
// For "-1" it is 1, which becomes 256 - 1 = 255. A sign with no digits, or "abc", gives 0.
std::uint8_t CSMPPParams::ReadNumber(const std::string& value) {
    std::size_t at = 0;
    while (at < value.size() && std::isspace(static_cast<unsigned char>(value[at])) != 0) {
        ++at;
    }
    bool negative = false;
    if (at < value.size() && (value[at] == '+' || value[at] == '-')) {
        negative = value[at] == '-';
        ++at;
    }
    // Only the low 8 bits are kept, so counting modulo 256 gives them for any length of digits.
    unsigned number = 0;
    while (at < value.size() && std::isdigit(static_cast<unsigned char>(value[at])) != 0) {
        number = (number * 10 + static_cast<unsigned>(value[at] - '0')) & 0xFFu;
        ++at;
    }
    if (negative) {
        // The outer mask turns 256 - 0 back into 0, so "-0" reads as 0.
        number = (256 - number) & 0xFFu;
    }
    return static_cast<std::uint8_t>(number);
}

void CSMPPParams::SetText(const std::map<std::string, std::string>& values, const char* key,
                          std::size_t chars, std::string& field) {
    const auto found = values.find(key);
    // An empty text keeps the default, unlike an empty number, which reads as 0.
    if (found == values.end() || found->second.empty()) {
        return;
    }
    field = found->second;
    // For example, a 30-character Source Address is cut to 21 characters; the log line is written
    // only when a log was given.
    if (field.size() > chars) {
        if (m_pLog != nullptr) {
            m_pLog->Write(std::string("\n SMPP parameter \"") + key + "\" has " +
                          std::to_string(field.size()) + " characters; cut to the " + std::to_string(chars) +
                          " its field holds");
        }
        field.resize(chars);
    }
}

void CSMPPParams::Apply(const std::map<std::string, std::string>& values) {
    const struct {
        const char* key;
        std::uint8_t* field;
    } numbers[] = {
        {"Interface Version", &m_nInterfaceVersion},
        {"Addr TON", &m_nAddrTON},
        {"Addr NPI", &m_nAddrNPI},
        {"Source Addr TON", &m_nSourceAddrTON},
        {"Source Addr NPI", &m_nSourceAddrNPI},
        {"Dest Addr TON", &m_nDestAddrTON},
        {"Dest Addr NPI", &m_nDestAddrNPI},
        {"ESM Class", &m_nESMClass},
        {"Protocol Id", &m_nProtocolId},
        {"Priority", &m_nPriority},
        {"Data Coding", &m_nDataCoding},
    };
    // Any listed name present in the map is applied, even with an empty value, and an empty value
    // sets the field to 0.
    for (const auto& number : numbers) {
        if (const auto found = values.find(number.key); found != values.end()) {
            *number.field = ReadNumber(found->second);
        }
    }
    SetText(values, "System Type", kSystemTypeChars, m_strSystemType);
    SetText(values, "Address Range", kAddressRangeChars, m_strAddressRange);
    SetText(values, "Source Address", kSourceAddressChars, m_strSourceAddress);
    SetText(values, "Service Type", kServiceTypeChars, m_strServiceType);
}
