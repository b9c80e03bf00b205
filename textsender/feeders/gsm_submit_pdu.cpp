// gsm_submit_pdu.cpp: building the SMS-SUBMIT PDUs of the GSM modem channels.
#include "textsender/feeders/gsm_submit_pdu.h"

#include <algorithm>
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

// "060804" + reference + total + number: a 16-bit-reference concatenation element.
std::string Header(unsigned int reference, std::size_t total, std::size_t number) {
    return Format("060804%04X%02X%02X", reference & 0xFFFFu, static_cast<unsigned>(total),
                  static_cast<unsigned>(number));
}

// Each byte as the UCS-2 unit of its Windows-1252 character, two octets in upper-case hex.
std::string Ucs2FromCp1252(const std::string& text) {
    std::string hex;
    for (char c : text) {
        const char32_t point = Cp1252ToCodePoint(static_cast<unsigned char>(c));
        hex += Format("%04X", static_cast<unsigned>(point));
    }
    return hex;
}

std::string Head(const std::string& number_field, bool report, bool header, const char* coding) {
    return Prefix(report, header) + number_field + coding;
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
    std::string out = Format("%02X%s", static_cast<unsigned>(digits.size()), international ? "91" : "81");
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
    std::string hex;
    unsigned int shift = 0;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        unsigned int octet = (static_cast<unsigned char>(codes[i]) & 0x7Fu) >> shift;
        if (log != nullptr) {
            log->Write(Format("first value: %u", octet));
        }
        if (i + 1 < codes.size()) {
            const unsigned int next = static_cast<unsigned char>(codes[i + 1]) & 0x7Fu;
            const unsigned int high = (next << (7 - shift)) & 0xFFu;
            if (log != nullptr) {
                log->Write(Format("second value: %u", high));
            }
            octet = (octet | high) & 0xFFu;
            if (log != nullptr) {
                log->Write(Format("final first value: %u", octet));
            }
            if (shift == 6) {
                shift = 0;
                ++i;  // all seven bits of the next code are in this octet
            } else {
                ++shift;
            }
        }
        hex += Format("%02X", octet);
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
    pdu.Hex = Head(field, report, false, kCoding7Bit) + Format("%02X", static_cast<unsigned>(codes.size())) +
              PackSeptets(codes, log);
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
        parts.assign(1, SubmitPdu{Head(field, report, false, kCoding7Bit) +
                                  Format("%02X", static_cast<unsigned>(codes.size())) + PackSeptets(codes)});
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
        built.push_back(SubmitPdu{Head(field, report && last, true, kCoding7Bit) +
                                  Format("%02X", static_cast<unsigned>(chunks[i].size() + kHeaderSeptets)) +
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
            1, SubmitPdu{Head(field, report, false, kCodingFlash) +
                         Format("%02X", static_cast<unsigned>(2 * text.size())) + Ucs2FromCp1252(text)});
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
        built.push_back(SubmitPdu{Head(field, report && last, true, kCodingFlash) +
                                  Format("%02X", static_cast<unsigned>(7 + 2 * chars.size())) +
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
    for (char16_t unit : text) {
        data += Format("%.4x", static_cast<unsigned>(unit));
    }
    pdu.Hex = Format("%s%s", Prefix(report, false).c_str(), field.c_str()) + kCodingUnicode +
              Format("%02X%s", static_cast<unsigned>(data.size() / 2), data.c_str());
    return true;
}

}  // namespace GsmSubmitPdu
