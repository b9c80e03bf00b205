// fake_modem_wire.cpp: the fake modem's rules, command and PDU texts.
#include "testing/fake_modem/fake_modem_wire.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "common/channel/gsm7.h"
#include "testing/fake_modem/fake_modem.h"

namespace fake_modem_wire {
namespace {

// ParseCdmaSend takes the number from just after this prefix up to the first comma.
constexpr const char* kCdmaSend = "AT$HSMSSD=";
// A declared text length above this is rejected, so a command cannot announce an oversized text.
constexpr std::size_t kMaxCdmaText = 4096;

// Only the low byte is kept, as two uppercase digits; for example 300 (0x12C) gives "2C".
std::string Hex(unsigned value) {
    static const char digits[] = "0123456789ABCDEF";
    return std::string{digits[(value >> 4) & 0x0F], digits[value & 0x0F]};
}

// GSM 03.38 packing in hex: eight septets in seven octets, low bits first.
std::string PackedSeptets(const std::string& codes) {
    std::string hex;
    unsigned carry = 0;
    int bits = 0;
    // Worked example: codes 0x41 then 0x42. The first leaves carry 0x41 with 7 bits and no output.
    // The second ORs in 0x42 << 7 = 0x2100, giving carry 0x2141 and 14 bits. That emits "41" and
    // keeps 0x21 with 6 bits, so the result is "4121".
    for (char code : codes) {
        carry |= (static_cast<unsigned char>(code) & 0x7Fu) << bits;
        bits += 7;
        while (bits >= 8) {
            hex += Hex(carry & 0xFF);
            carry >>= 8;
            bits -= 8;
        }
    }
    // A partial last octet is written with its unused high bits as zero.
    return bits > 0 ? hex + Hex(carry & 0xFF) : hex;
}

}  // namespace

// Only spaces, tabs, CR and LF at the two ends are removed, and text made only of them gives "".
std::string Trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Bytes from 0x7F up are also written as \xNN, so every non-ASCII byte shows as hex.
std::string Visible(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// "PDU" is kept apart from the others: it matches only PDUs, and a PDU matches nothing else, not
// even "*". A pattern such as "AT+CMGS=*" takes any command starting with "AT+CMGS=", and a
// command shorter than that prefix compares unequal.
bool Matches(const std::string& pattern, const std::string& command, bool pdu) {
    if (pdu || pattern == "PDU") {
        return pdu && pattern == "PDU";
    }
    if (pattern == "*") {
        return true;
    }
    if (!pattern.empty() && pattern.back() == '*') {
        return command.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
    }
    return command == pattern;
}

// Each "{ref}" is replaced. The search goes on from the replaced spot, and the inserted digits can
// never form the mark again, so the loop ends.
std::string Substitute(std::string line, std::size_t pdus) {
    const std::string mark = "{ref}";
    for (std::size_t at = line.find(mark); at != std::string::npos; at = line.find(mark, at)) {
        line.replace(at, mark.size(), std::to_string(pdus));
    }
    return line;
}

// Text shorter than `start` compares unequal, so it never starts with it.
bool StartsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

// octet(i) is the i-th byte of the hex, or -1 past the end or on non-hex digits. Example
// "0001000B915121436587F9": the centre length is 0, so the address length is at octet 3 (11
// digits) and the type is 0x91. The six digit octets read "15123456789F", which is cut to 11
// digits, so the result is "+15123456789".
std::string SubmitDestination(const std::string& hex) {
    auto octet = [&hex](std::size_t at) {
        int value = -1;
        if (at * 2 + 2 <= hex.size()) {
            const char* first = hex.data() + at * 2;
            const auto [end, failed] = std::from_chars(first, first + 2, value, 16);
            value = failed == std::errc() && end == first + 2 ? value : -1;
        }
        return value;
    };
    const int centre = octet(0);
    if (centre < 0) {
        return "";
    }
    // Octet 0 gives the length of the centre address, which is skipped together with the PDU's
    // first octet and the reference.
    std::size_t at = 1 + static_cast<std::size_t>(centre) + 2;  // past the first octet and the reference
    const int length = octet(at++);
    const int type = octet(at++);
    if (length < 0 || type < 0) {
        return "";
    }
    std::string digits;
    // The address length counts digits, so (length + 1) / 2 octets hold them. Each octet gives its
    // low nibble first, and the resize drops an odd filler nibble.
    for (int i = 0; i < (length + 1) / 2; ++i) {
        const int pair = octet(at + static_cast<std::size_t>(i));
        if (pair < 0) {
            return "";
        }
        digits += "0123456789*#abcF"[pair & 0x0F];
        digits += "0123456789*#abcF"[pair >> 4];
    }
    digits.resize(static_cast<std::size_t>(length));
    // Type bits 0x70 equal to 0x10 mark an international number.
    return ((type & 0x70) == 0x10 ? "+" : "") + digits;
}

// Example: "AT$HSMSSD=5551234,12,..." gives number "5551234" and length 12, because strtoul stops
// at the next comma. An empty number is accepted, but missing digits after the comma are not.
bool ParseCdmaSend(const std::string& command, std::string& number, std::size_t& length) {
    if (!StartsWith(command, kCdmaSend)) {
        return false;
    }
    const std::size_t start = std::strlen(kCdmaSend);
    const std::size_t comma = command.find(',', start);
    if (comma == std::string::npos) {
        return false;
    }
    number = command.substr(start, comma - start);
    char* end = nullptr;
    const unsigned long value = std::strtoul(command.c_str() + comma + 1, &end, 10);
    if (end == command.c_str() + comma + 1 || value > kMaxCdmaText) {
        return false;
    }
    length = value;
    return true;
}

// Example: "+1234" becomes "04" "91" "2143". Its length counts digits, and its digits are swapped
// in pairs. An odd "123" ends with "F3". A sender longer than 20 digits, or one with non-digits,
// goes the alphanumeric way.
std::string DeliverPdu(const std::string& number, const std::string& text) {
    std::string pdu = "0004";  // no centre address; SMS-DELIVER, no more messages waiting
    const bool international = !number.empty() && number[0] == '+';
    const std::string digits = international ? number.substr(1) : number;
    const bool numeric =
        !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos && digits.size() <= 20;
    if (numeric) {
        pdu += Hex(static_cast<unsigned>(digits.size())) + (international ? "91" : "81");
        for (std::size_t i = 0; i < digits.size(); i += 2) {
            pdu +=
                i + 1 < digits.size() ? std::string{digits[i + 1], digits[i]} : std::string{'F', digits[i]};
        }
    } else {
        // An alphanumeric sender: its characters as packed septets; the length counts semi-octets.
        std::string codes;
        Gsm7::Encode(number.substr(0, 11), codes, 11);
        // The alphanumeric sender is limited to 11 characters. Its length is given in semi-octets
        // of the packed form: 5 codes take 35 bits, which round up to 5 octets and give "0A".
        const std::size_t octets = (codes.size() * 7 + 7) / 8;
        pdu += Hex(static_cast<unsigned>(octets * 2)) + "D0";
        pdu += PackedSeptets(codes);
    }
    std::string codes;
    // Seven-bit coding needs Gsm7::Encode to return 0 with a limit of 160, and every byte to be
    // printable, CR or LF. Anything else is sent as 8-bit data.
    const bool seven_bit =
        Gsm7::Encode(text, codes, 160) == 0 && std::all_of(text.begin(), text.end(), [](char c) {
            return static_cast<unsigned char>(c) >= 0x20 || c == '\r' || c == '\n';
        });
    pdu += "00";                     // protocol identifier
    pdu += seven_bit ? "00" : "04";  // coding
    // The same fixed time stamp is written into every delivered message.
    pdu += "62214222120400";         // time stamp
    if (seven_bit) {
        pdu += Hex(static_cast<unsigned>(codes.size()));
        pdu += PackedSeptets(codes);
    } else {
        // In 8-bit data the length counts bytes and keeps only the low 8 bits.
        pdu += Hex(static_cast<unsigned>(text.size() & 0xFF));
        for (unsigned char c : text) {
            pdu += Hex(c);
        }
    }
    return pdu;
}

// Only spaces are skipped before the number. atoi stops at the first non-digit and gives 0 when
// there are no digits: "AT+CMGD= 3 " from 8 gives 3.
int IndexAfter(const std::string& command, std::size_t at) {
    while (at < command.size() && command[at] == ' ') {
        ++at;
    }
    return std::atoi(command.c_str() + at);
}

// An "ERROR" anywhere rejects the answers even after an "OK", and an empty list is not acceptance.
// Both checks match substrings, so "+CMS ERROR: 500" counts as an error.
bool HoldsAcceptance(const std::vector<std::string>& answers) {
    bool ok = false;
    for (const std::string& answer : answers) {
        if (answer.find("ERROR") != std::string::npos) {
            return false;
        }
        ok = ok || answer.find("OK") != std::string::npos;
    }
    return ok;
}

}  // namespace fake_modem_wire

using fake_modem_wire::Trim;

// Example: "else AT+CMGS=* [2] => > | OK" gives after_store, command "AT+CMGS=*", times 2 and
// answers ">" and "OK". Blank lines and lines starting with "#" are skipped, and a line without
// "=>" fails the whole text.
bool ParseFakeModemRules(const std::string& text, std::vector<FakeModemRule>& rules, std::string* error) {
    std::istringstream lines(text);
    std::string line;
    std::vector<FakeModemRule> parsed;
    while (std::getline(lines, line)) {
        const std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed[0] == '#') {
            continue;
        }
        const std::size_t arrow = trimmed.find("=>");
        if (arrow == std::string::npos) {
            if (error != nullptr) {
                *error = "no \"=>\" in: " + trimmed;
            }
            return false;
        }
        FakeModemRule rule;
        rule.command = Trim(trimmed.substr(0, arrow));
        if (rule.command.rfind("else ", 0) == 0) {
            rule.after_store = true;
            rule.command = Trim(rule.command.substr(5));
        }
        const std::size_t open = rule.command.rfind(" [");
        // The count needs a space before "[" and a final "]"; a non-numeric count becomes 0
        // through atoi.
        if (open != std::string::npos && rule.command.back() == ']') {
            rule.times = std::atoi(rule.command.c_str() + open + 2);
            rule.command = Trim(rule.command.substr(0, open));
        }
        const std::string answers = Trim(trimmed.substr(arrow + 2));
        // Answers are split on " | " only. Empty answer text gives no answers, and after the last
        // piece `at` passes the end, which ends the loop.
        for (std::size_t at = 0; !answers.empty() && at <= answers.size();) {
            std::size_t bar = answers.find(" | ", at);
            if (bar == std::string::npos) {
                bar = answers.size();
            }
            rule.answers.push_back(Trim(answers.substr(at, bar - at)));
            at = bar + 3;
        }
        parsed.push_back(rule);
    }
    // Rules are appended only once every line has parsed, so on failure `rules` is left unchanged.
    rules.insert(rules.end(), parsed.begin(), parsed.end());
    return true;
}
