// smpp_params.h: the SMPP protocol parameters of both SMPP channels, read from the operator's
// "SMPP_Params.cfg" in the instance folder when the channel is made. Nothing in the system writes it.
#pragma once
#include <cstdint>
#include <map>
#include <string>

class CDebugLog;

// Owned by one SMPP channel, read by that channel's thread; filled once by the constructor.
// A missing or unreadable file leaves every default. A number reads as a decimal integer (leading
// blanks skipped, up to the first non-digit; none at all reads as 0) and keeps its low 8 bits; a text
// replaces the default only when not empty, and is cut, with a log line, to what its field holds.
class CSMPPParams {
public:
    static constexpr const char* kFileName = "SMPP_Params.cfg";
    // Characters each text field holds.
    static constexpr std::size_t kSystemTypeChars = 13;
    static constexpr std::size_t kAddressRangeChars = 41;
    static constexpr std::size_t kSourceAddressChars = 21;
    static constexpr std::size_t kServiceTypeChars = 21;

    // Reads $VANTRELL_HOME/SMPP_Params.cfg.
    explicit CSMPPParams(CDebugLog* log = nullptr);
    // Takes the values of an already parsed file (the constructor's second step).
    void Apply(const std::map<std::string, std::string>& values);

    std::uint8_t m_nInterfaceVersion = 0x33;
    std::uint8_t m_nAddrTON = 0;
    std::uint8_t m_nAddrNPI = 0;
    std::uint8_t m_nSourceAddrTON = 0;
    std::uint8_t m_nSourceAddrNPI = 0;
    std::uint8_t m_nDestAddrTON = 0;
    std::uint8_t m_nDestAddrNPI = 0;
    std::uint8_t m_nESMClass = 0;
    std::uint8_t m_nProtocolId = 0;
    std::uint8_t m_nPriority = 0;
    std::uint8_t m_nDataCoding = 0;
    std::string m_strSystemType;
    std::string m_strAddressRange;
    std::string m_strSourceAddress;
    std::string m_strServiceType;

    // A number value as the file's reader takes it (see the class comment).
    static std::uint8_t ReadNumber(const std::string& value);

private:
    void SetText(const std::map<std::string, std::string>& values, const char* key, std::size_t chars,
                 std::string& field);

    CDebugLog* m_pLog;  // borrowed; may be null
};
