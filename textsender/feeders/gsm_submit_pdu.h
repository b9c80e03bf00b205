// gsm_submit_pdu.h: the SMS-SUBMIT transfer units (GSM 03.40) the GSM modem channels hand to the
// modem in PDU mode, as the hexadecimal text written after "AT+CMGS=%d\r".
//
// Four forms: the plain 7-bit message, the 7-bit message cut into concatenated parts, the flash
// message (UCS-2, message class 0, cut when long) and the UCS-2 message. Every PDU asks the modem to
// use the message centre stored in the SIM, lets the modem pick the message reference and carries a
// relative validity of four days ("AA").
//
// A destination that is not an optional "+" followed by 1 to 20 decimal digits is refused, so
// nothing a number carries can reach the modem's command line.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

class CDebugLog;

// One PDU as the modem takes it.
struct SubmitPdu {
    std::string Hex;  // two hex digits per octet, the message-centre octet first
    // The length written with "AT+CMGS=%d\r": the octets after the message-centre octet.
    int CmgsLength() const { return static_cast<int>(Hex.size() / 2) - 1; }
};

namespace GsmSubmitPdu {

inline constexpr std::size_t kMaxSeptets = 160;      // 7-bit user data of one message
inline constexpr std::size_t kPartSeptets = 152;     // text septets beside the 8 of the header
inline constexpr std::size_t kHeaderSeptets = 8;     // the 7-octet concatenation header
inline constexpr std::size_t kMaxFlashChars = 70;    // UCS-2 characters of one flash message
inline constexpr std::size_t kFlashPartChars = 62;   // per part beside the 7-octet header
inline constexpr std::size_t kMaxUnicodeUnits = 70;  // 140 octets of one message
inline constexpr std::size_t kMaxDestinationDigits = 20;
inline constexpr std::size_t kMaxParts = 255;  // the header counts parts in one octet

// "001100", "003100" (report asked), "005100" (part with a header), "007100" (both).
std::string Prefix(bool report, bool header);

// "%02X91" or "%02X81" and the digits in semi-octet order, an odd count filled with "F":
// "+12345" gives "05912143F5". False (and `field` untouched) for anything but an optional "+" and 1 to
// 20 digits.
bool DestinationField(const std::string& number, std::string& field);

// Packs GSM 03.38 codes (low 7 bits of each byte) eight into seven octets, low bits first, as upper
// case hex. With `log`, writes each octet's steps ("first value: %u", "second value: %u",
// "final first value: %u").
std::string PackSeptets(const std::string& codes, CDebugLog* log = nullptr);

// The concatenation reference of one message: 0..32767, drawn once per message. Thread-safe.
unsigned int DrawReference();

// Plain 7-bit message: the start of `text` converted with ConvertToGSM, at most `limit` septets (and
// never more than one message holds); `left` receives the characters that did not fit.
bool BuildPlain(const std::string& number, const std::string& text, bool report, std::size_t limit,
                SubmitPdu& pdu, int& left, CDebugLog* log = nullptr);

// 7-bit message of any length: one plain PDU when its converted septets fit one message, else parts
// of at most 152 septets, each with the header (reference, total, number from 1); only the last part
// asks for the report. The whole text is always carried: an escape pair is never cut between parts.
// False for a bad number or more than 255 parts.
bool BuildMultipart(const std::string& number, const std::string& text, bool report, unsigned int reference,
                    std::vector<SubmitPdu>& parts);

// Flash message (UCS-2, class 0): each byte of the Windows-1252 `text` is one character; up to 70
// characters in one PDU, else parts of 62 characters with the header.
bool BuildFlash(const std::string& number, const std::string& text, bool report, unsigned int reference,
                std::vector<SubmitPdu>& parts);

// UCS-2 message of at most 70 UTF-16 units (a longer one does not fit one message and is refused;
// it is never cut).
bool BuildUnicode(const std::string& number, const std::u16string& text, bool report, SubmitPdu& pdu);

}  // namespace GsmSubmitPdu
