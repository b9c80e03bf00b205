// gsm_submit_pdu.cpp: building the SMS-SUBMIT PDUs of the GSM modem channels.
#include "textsender/feeders/gsm_submit_pdu.h"

#include <algorithm>
#include <cstdint>
#include <random>

#include "common/debug_log.h"
#include "platform/cp1252.h"
#include "platform/format.h"
#include "textsender/feeders/message_feeder.h"

namespace GsmSubmitPdu {

namespace {

constexpr const char* kCoding7Bit = "0000AA";     // protocol id, 7-bit default alphabet, four days
constexpr const char* kCodingFlash = "0018AA";    // UCS-2, message class 0
constexpr const char* kCodingUnicode = "0008AA";  // UCS-2
constexpr unsigned char kEscape = 0x1B;

// Two hex digits for every octet value, looked up instead of formatted: a PDU is mostly its octets.
struct HexPairs {
    char upper[256][2];
    char lower[256][2];
};

constexpr HexPairs MakeHexPairs() {
    HexPairs pairs{};
    constexpr char kUpper[] = "0123456789ABCDEF";
    constexpr char kLower[] = "0123456789abcdef";
    for (int value = 0; value < 256; ++value) {
        pairs.upper[value][0] = kUpper[value >> 4];
        pairs.upper[value][1] = kUpper[value & 0xF];
        pairs.lower[value][0] = kLower[value >> 4];
        pairs.lower[value][1] = kLower[value & 0xF];
    }
    return pairs;
}

constexpr HexPairs kHexPairs = MakeHexPairs();

// "%02X" of an octet.
void AppendOctet(std::string& out, unsigned int octet) {
    out.append(kHexPairs.upper[octet & 0xFFu], 2);
}

// "%04X" (or "%04x") of a 16-bit unit.
void AppendUnit(std::string& out, unsigned int unit, bool lower = false) {
    const auto& table = lower ? kHexPairs.lower : kHexPairs.upper;
    out.append(table[(unit >> 8) & 0xFFu], 2);
    out.append(table[unit & 0xFFu], 2);
}

// "060804" + reference + total + number: a 16-bit-reference concatenation element.
std::string Header(unsigned int reference, std::size_t total, std::size_t number) {
    std::string header = "060804";
    AppendUnit(header, reference & 0xFFFFu);
    AppendOctet(header, static_cast<unsigned>(total));
    AppendOctet(header, static_cast<unsigned>(number));
    return header;
}

// Each byte as the UCS-2 unit of its Windows-1252 character, two octets in upper-case hex.
std::string Ucs2FromCp1252(const std::string& text) {
    std::string hex;
    hex.reserve(4 * text.size());
    for (char c : text) {
        AppendUnit(hex, static_cast<unsigned>(Cp1252ToCodePoint(static_cast<unsigned char>(c))));
    }
    return hex;
}

// The head and the user-data length octet; the user data follows.
std::string Head(const std::string& number_field, bool report, bool header, const char* coding,
                 std::size_t data_length) {
    std::string head = Prefix(report, header) + number_field + coding;
    AppendOctet(head, static_cast<unsigned>(data_length));
    return head;
}

// PackSeptets with each octet's steps in the log.
std::string PackSeptetsLogged(const std::string& codes, CDebugLog& log) {
    std::string hex;
    unsigned int shift = 0;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        unsigned int octet = (static_cast<unsigned char>(codes[i]) & 0x7Fu) >> shift;
        log.Write(Format("first value: %u", octet));
        if (i + 1 < codes.size()) {
            const unsigned int next = static_cast<unsigned char>(codes[i + 1]) & 0x7Fu;
            const unsigned int high = (next << (7 - shift)) & 0xFFu;
            log.Write(Format("second value: %u", high));
            octet = (octet | high) & 0xFFu;
            log.Write(Format("final first value: %u", octet));
            if (shift == 6) {
                shift = 0;
                ++i;  // all seven bits of the next code are in this octet
            } else {
                ++shift;
            }
        }
        AppendOctet(hex, octet);
    }
    return hex;
}

}  // namespace

std::string Prefix(bool report, bool header) {
    if (header) {
        return report ? "007100" : "005100";
    }
    return report ? "003100" : "001100";
}

bool DestinationField(const std::string& number, std::string& field) {
    const bool international = !number.empty() && number[0] == '+';
    std::string digits = international ? number.substr(1) : number;
    if (digits.empty() || digits.size() > kMaxDestinationDigits ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    std::string out;
    out.reserve(4 + digits.size() + 1);
    AppendOctet(out, static_cast<unsigned>(digits.size()));
    out += international ? "91" : "81";
    if (digits.size() % 2 != 0) {
        digits += 'F';
    }
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        out += digits[i + 1];
        out += digits[i];
    }
    field = out;
    return true;
}

std::string PackSeptets(const std::string& codes, CDebugLog* log) {
    if (log != nullptr && log->IsOpen()) {
        return PackSeptetsLogged(codes, *log);
    }
    // Seven bits of each code into a bit queue, low bits first; every whole octet leaves it.
    std::string hex((codes.size() * 7 + 7) / 8 * 2, '0');
    char* out = hex.data();
    std::uint32_t queue = 0;
    unsigned int bits = 0;
    for (const char code : codes) {
        queue |= (static_cast<std::uint32_t>(static_cast<unsigned char>(code)) & 0x7Fu) << bits;
        bits += 7;
        if (bits >= 8) {
            const char* pair = kHexPairs.upper[queue & 0xFFu];
            *out++ = pair[0];
            *out++ = pair[1];
            queue >>= 8;
            bits -= 8;
        }
    }
    if (bits > 0) {
        const char* pair = kHexPairs.upper[queue & 0xFFu];
        *out++ = pair[0];
        *out++ = pair[1];
    }
    return hex;
}

unsigned int DrawReference() {
    thread_local std::mt19937 generator{std::random_device{}()};
    return std::uniform_int_distribution<unsigned int>(0, 32767)(generator);
}

bool BuildPlain(const std::string& number, const std::string& text, bool report, std::size_t limit,
                SubmitPdu& pdu, int& left, CDebugLog* log) {
    std::string field;
    if (!DestinationField(number, field)) {
        return false;
    }
    std::string codes;
    CMessageFeeder::ConvertToGSM(text, codes, left, std::min(limit, kMaxSeptets));
    pdu.Hex = Head(field, report, false, kCoding7Bit, codes.size()) + PackSeptets(codes, log);
    return true;
}

bool BuildMultipart(const std::string& number, const std::string& text, bool report, unsigned int reference,
                    std::vector<SubmitPdu>& parts) {
    std::string field;
    if (!DestinationField(number, field)) {
        return false;
    }
    // Cut by converted septets, not by characters: an escaped character takes two septets, and a
    // cut by characters overfills a part or loses what its conversion could not hold.
    std::string codes;
    int left = 0;
    CMessageFeeder::ConvertToGSM(text, codes, left, text.size() * 2);
    if (codes.size() <= kMaxSeptets) {
        parts.assign(1,
                     SubmitPdu{Head(field, report, false, kCoding7Bit, codes.size()) + PackSeptets(codes)});
        return true;
    }
    std::vector<std::string> chunks;
    for (std::size_t at = 0; at < codes.size();) {
        std::size_t size = std::min(kPartSeptets, codes.size() - at);
        if (at + size < codes.size() && static_cast<unsigned char>(codes[at + size - 1]) == kEscape) {
            --size;  // keep the escape with the code it announces
        }
        chunks.push_back(codes.substr(at, size));
        at += size;
    }
    if (chunks.size() > kMaxParts) {
        return false;
    }
    std::vector<SubmitPdu> built;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const bool last = i + 1 == chunks.size();
        // The 7-octet header fills exactly 8 septets, so the text's packing starts afresh after it.
        built.push_back(
            SubmitPdu{Head(field, report && last, true, kCoding7Bit, chunks[i].size() + kHeaderSeptets) +
                      Header(reference, chunks.size(), i + 1) + PackSeptets(chunks[i])});
    }
    parts = std::move(built);
    return true;
}

bool BuildFlash(const std::string& number, const std::string& text, bool report, unsigned int reference,
                std::vector<SubmitPdu>& parts) {
    std::string field;
    if (!DestinationField(number, field)) {
        return false;
    }
    if (text.size() <= kMaxFlashChars) {
        parts.assign(
            1, SubmitPdu{Head(field, report, false, kCodingFlash, 2 * text.size()) + Ucs2FromCp1252(text)});
        return true;
    }
    const std::size_t total = (text.size() + kFlashPartChars - 1) / kFlashPartChars;
    if (total > kMaxParts) {
        return false;
    }
    std::vector<SubmitPdu> built;
    for (std::size_t i = 0; i < total; ++i) {
        const std::string chars = text.substr(i * kFlashPartChars, kFlashPartChars);
        const bool last = i + 1 == total;
        built.push_back(SubmitPdu{Head(field, report && last, true, kCodingFlash, 7 + 2 * chars.size()) +
                                  Header(reference, total, i + 1) + Ucs2FromCp1252(chars)});
    }
    parts = std::move(built);
    return true;
}

bool BuildUnicode(const std::string& number, const std::u16string& text, bool report, SubmitPdu& pdu) {
    std::string field;
    if (!DestinationField(number, field) || text.size() > kMaxUnicodeUnits) {
        return false;
    }
    std::string data;
    data.reserve(4 * text.size());
    for (char16_t unit : text) {
        AppendUnit(data, static_cast<unsigned>(unit), true);
    }
    pdu.Hex = Head(field, report, false, kCodingUnicode, data.size() / 2) + data;
    return true;
}

}  // namespace GsmSubmitPdu
