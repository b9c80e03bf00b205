/*
 * Turns the entries of a +CMGL listing into CReceivedSMS records, and the storage list of a +CPMS
 * answer into names. ParseResponce splits an entry at its first CR into a header line and the
 * rest, then hands them to ParsePdu for hex PDU listings or to ParseText for text-mode ones; any
 * exception ends in null. ParsePdu walks the hex with HexReader, which never reads past the end,
 * so a cut-short PDU yields null instead of a partial record. UnpackSeptets and the poller's
 * DecodeGSM7 turn packed 7-bit data into text. Numbers and texts are shortened to the record's
 * limits.
 */
#include "pollserver/pollers/stored_message_parser.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "common/channel/hex_digits.h"
#include "common/debug_log.h"
#include "platform/cp1252.h"
#include "platform/format.h"
#include "pollserver/pollers/message_poller.h"

namespace {

void Write(CDebugLog* log, const std::string& text) {
    if (log != nullptr) {
        log->Write(text);
    }
}

std::string_view Trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// A plain decimal of at most nine digits.
bool ParseInt(std::string_view text, int& value) {
    // Nine digits at most keeps the value below 10^9, so it cannot overflow an int. Signs and
    // blanks are refused.
    if (text.empty() || text.size() > 9) {
        return false;
    }
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    return true;
}

// Reads hex octets from a PDU, never past its end.
class HexReader {
public:
    explicit HexReader(std::string_view hex) : m_Hex(hex) {}

    // A missing or non-hex pair returns null without moving the position.
    std::optional<int> Octet() {
        if (m_Pos + 2 > m_Hex.size()) {
            return std::nullopt;
        }
        const int value = HexPairToInt(m_Hex.substr(m_Pos, 2));
        if (value < 0) {
            return std::nullopt;
        }
        m_Pos += 2;
        return value;
    }
    // The next `digits` hex characters as they stand (for semi-octet numbers).
    std::optional<std::string_view> Digits(std::size_t digits) {
        // Every character is checked before the position advances, so a failed read leaves the
        // reader where it was.
        if (m_Pos + digits > m_Hex.size()) {
            return std::nullopt;
        }
        const std::string_view taken = m_Hex.substr(m_Pos, digits);
        for (const char c : taken) {
            if (HexDigitValue(c) < 0) {
                return std::nullopt;
            }
        }
        m_Pos += digits;
        return taken;
    }
    bool Skip(std::size_t digits) { return Digits(digits).has_value(); }

private:
    std::string_view m_Hex;
    std::size_t m_Pos = 0;
};

// Unpacks `count` septets from packed octets (GSM 03.38, low bits first). Null when the octets run out.
std::optional<std::string> UnpackSeptets(HexReader& reader, std::size_t count, CDebugLog* log, bool trace) {
    std::string codes;
    unsigned int carry = 0;
    int carry_bits = 0;
    // Bits gather in carry, low bits first. Each new octet lands above the leftover bits, and a
    // septet is taken off the bottom whenever seven are there. For example, octets 0xC8 0x32 give
    // septet 0x48 with one bit left, then (0x32<<1)|1 = 0x65 gives septet 0x65. In general, 7
    // octets yield 8 septets.
    while (codes.size() < count) {
        if (carry_bits >= 7) {
            codes.push_back(static_cast<char>(carry & 0x7F));
            carry >>= 7;
            carry_bits -= 7;
        } else {
            const std::optional<int> octet = reader.Octet();
            if (!octet) {
                return std::nullopt;
            }
            carry |= static_cast<unsigned int>(*octet) << carry_bits;
            carry_bits += 8;
            continue;
        }
        if (trace) {
            Write(log, Format("Decoded Char: %02X", static_cast<unsigned char>(codes.back())));
        }
    }
    return codes;
}

std::unique_ptr<CReceivedSMS> ParsePdu(std::string_view header, std::string_view hex, std::string& status,
                                       CMessagePoller& decoder, CDebugLog* log) {
    // "+CMGL: <index>,<stat>,[<alpha>],<length>"
    const std::size_t colon = header.find(':');
    const std::size_t comma = header.find(',');
    // The index lies between the colon and the first comma. The status is the single character
    // after that comma.
    if (colon == std::string_view::npos || comma == std::string_view::npos || comma < colon ||
        comma + 1 >= header.size()) {
        Write(log, "\n Listing header not understood");
        return nullptr;
    }
    int index = 0;
    if (!ParseInt(Trim(header.substr(colon + 1, comma - colon - 1)), index) || index < 0) {
        Write(log, "\n Listing header without an index");
        return nullptr;
    }
    status.assign(1, header[comma + 1]);

    HexReader reader(hex);
    // The first octet counts the octets of service-centre information, which are skipped as pairs
    // of hex digits.
    const std::optional<int> smsc_len = reader.Octet();
    if (!smsc_len) {
        Write(log, "something wrong in the input message smsc len.");
        return nullptr;
    }
    Write(log, Format("Response: %d", *smsc_len));
    const std::optional<int> first =
        reader.Skip(static_cast<std::size_t>(*smsc_len) * 2) ? reader.Octet() : std::nullopt;
    if (!first) {
        Write(log, "\n Stored message cut short before its first octet");
        return nullptr;
    }
    auto record = std::make_unique<CReceivedSMS>();
    record->Index = index;
    // The low two bits of the first octet give the message type. Any non-zero value is no received
    // message, and the record comes back with only its index and Received cleared.
    if ((*first & 0x03) != 0) {
        record->Received = false;
        Write(log, "Not a received SMS");
        return record;
    }
    const std::optional<int> address_len = reader.Octet();
    if (!address_len) {
        Write(log, "something wrong in the input message mobile len.");
        return nullptr;
    }
    if (*address_len == 0) {
        Write(log, "sender's mobile missing in the input data. something wrong!!!");
        return nullptr;
    }
    const std::optional<int> type = reader.Octet();
    if (!type) {
        Write(log, "something wrong in the input message mobile len.");
        return nullptr;
    }
    // The address length counts digits and is rounded up to a whole octet: 11 digits take 12 hex
    // characters.
    const std::size_t digits = static_cast<std::size_t>(*address_len + (*address_len & 1));
    Write(log, Format("Mobile Length: %d", static_cast<int>(digits)));
    const int numbering = (*type >> 4) & 0x0F;
    // Numbering type 13 is read as a name packed in septets. For example, 14 hex characters hold 7
    // octets, and 14*4/7 gives 8 septets.
    if (numbering == 13) {
        const std::optional<std::string_view> packed = reader.Digits(digits);
        if (!packed) {
            Write(log, "\n Stored message cut short in the sender");
            return nullptr;
        }
        HexReader name_reader(*packed);
        const std::optional<std::string> codes = UnpackSeptets(name_reader, digits * 4 / 7, log, false);
        if (!codes) {
            return nullptr;
        }
        std::string name;
        decoder.DecodeGSM7(*codes, name);
        record->Number = name;
    } else {
        const std::optional<std::string_view> semi = reader.Digits(digits);
        if (!semi) {
            Write(log, "\n Stored message cut short in the sender");
            return nullptr;
        }
        // Type 9 puts a "+" in front. Each pair of hex digits is then swapped and a trailing F
        // dropped: "9421F3" becomes "49123F" and then "49123".
        std::string number = numbering == 9 ? "+" : "";
        Write(log, "mobile parsed:" + number + std::string(*semi));
        for (std::size_t i = 0; i + 1 < semi->size(); i += 2) {
            number.push_back((*semi)[i + 1]);
            number.push_back((*semi)[i]);
        }
        if (!number.empty() && (number.back() == 'F' || number.back() == 'f')) {
            number.pop_back();
        }
        Write(log, "processed mobile:" + number);
        record->Number = number;
    }
    if (record->Number.size() > CReceivedSMS::kMaxNumber) {
        record->Number.resize(CReceivedSMS::kMaxNumber);
    }
    std::optional<int> dcs;
    std::optional<int> udl;
    // After the address come a protocol octet (skipped), the coding octet, a seven-octet timestamp
    // (14 hex characters, skipped) and the user-data length.
    if (!reader.Skip(2) || !(dcs = reader.Octet()) || !reader.Skip(14) || !(udl = reader.Octet())) {
        Write(log, "\n Stored message cut short before its text");
        return nullptr;
    }
    Write(log, Format("DCS: %d", *dcs));
    // A user-data header (a part of a concatenated message, a port number) leads the user data and
    // is counted in its length; it is no text. Each part is handed out on its own.
    const bool has_header = (*first & 0x40) != 0;
    std::string text;
    // Bits 2 and 3 of the coding choose the alphabet. A value of 0 means packed septets with the
    // length counted in septets, 4 means plain octets, and 8 means UCS-2. Any other value leaves
    // the text empty but still returns the record.
    switch (*dcs & 12) {
        case 0: {
            const std::optional<std::string> codes =
                UnpackSeptets(reader, static_cast<std::size_t>(*udl), log, true);
            if (!codes) {
                Write(log, "\n Stored message cut short in its text");
                return nullptr;
            }
            std::size_t skip = 0;
            if (has_header && !codes->empty()) {
                // The header's octets (its length octet first), padded to whole septets.
                const std::size_t header_octets = (static_cast<unsigned char>((*codes)[0]) |
                                                   (codes->size() > 1 ? ((*codes)[1] & 0x01) << 7 : 0)) +
                                                  1u;
                // The header's length octet is rebuilt from the first septet and the low bit of
                // the second. A length octet of 5 means 6 header octets, or 48 bits, which pad to
                // (48+6)/7 = 7 septets to skip.
                skip = std::min(codes->size(), (header_octets * 8 + 6) / 7);
                Write(log, Format("\n User-data header of %d octets left out of the text",
                                  static_cast<int>(header_octets)));
            }
            decoder.DecodeGSM7(std::string_view(*codes).substr(skip), text);
            break;
        }
        case 4:
        case 8: {
            std::string octets;
            for (int i = 0; i < *udl; ++i) {
                const std::optional<int> octet = reader.Octet();
                if (!octet) {
                    Write(log, "\n Stored message cut short in its text");
                    return nullptr;
                }
                octets.push_back(static_cast<char>(*octet));
                Write(log, Format("Decoded Char: %02X", *octet));
            }
            if (has_header && !octets.empty()) {
                // Here the length octet is read directly; it and the octets it counts are removed,
                // so a length of 5 removes 6 octets.
                const std::size_t header_octets = static_cast<unsigned char>(octets[0]) + 1u;
                octets.erase(0, std::min(octets.size(), header_octets));
                Write(log, Format("\n User-data header of %d octets left out of the text",
                                  static_cast<int>(header_octets)));
            }
            if ((*dcs & 12) == 4) {
                text = octets;
                break;
            }
            // UCS-2: big-endian units, to the system's single-byte characters ("?" where it has none).
            std::u16string units;
            // Each big-endian pair makes one unit, and an odd last octet is dropped.
            for (std::size_t i = 0; i + 1 < octets.size(); i += 2) {
                units.push_back(static_cast<char16_t>((static_cast<unsigned char>(octets[i]) << 8) |
                                                      static_cast<unsigned char>(octets[i + 1])));
            }
            text = Utf16ToCp1252(units);
            break;
        }
        default:
            Write(log, Format("Data Coding Scheme(DCS) is different and value of DCS = %d", *dcs));
            break;
    }
    if (text.size() > CReceivedSMS::kMaxText) {
        text.resize(CReceivedSMS::kMaxText);
    }
    record->Text = text;
    Write(log, "\n " + text);
    return record;
}

std::unique_ptr<CReceivedSMS> ParseText(std::string_view header, std::string_view body, std::string& status,
                                        CDebugLog* log) {
    // +CMGL: <index>,"<stat>","<number>",[<alpha>],[<time>]
    const std::size_t blank = header.find(' ');
    if (blank == std::string_view::npos) {
        Write(log, "\n Listing header not understood");
        return nullptr;
    }
    // The index lies between the first blank and the first comma after it.
    const std::size_t comma = header.find(',', blank + 1);
    if (comma == std::string_view::npos) {
        Write(log, "\n Listing header not understood");
        return nullptr;
    }
    int index = 0;
    if (!ParseInt(Trim(header.substr(blank + 1, comma - blank - 1)), index) || index < 0) {
        Write(log, "\n Listing header without an index");
        return nullptr;
    }
    std::size_t status_end = header.find(',', comma + 1);
    if (status_end == std::string_view::npos) {
        status_end = header.size();
    }
    // The status runs from that comma to the next one, quotes included, at most 19 characters.
    // Without a further comma it runs to the header's end, and no number is read.
    status = std::string(header.substr(comma + 1, std::min<std::size_t>(status_end - comma - 1, 19)));
    auto record = std::make_unique<CReceivedSMS>();
    record->Index = index;
    if (status_end < header.size()) {
        // The number is the first quoted field after the status. An unclosed quote takes the rest
        // of the header.
        const std::size_t open = header.find('"', status_end);
        if (open != std::string_view::npos) {
            const std::size_t close = header.find('"', open + 1);
            record->Number = std::string(header.substr(
                open + 1, (close == std::string_view::npos ? header.size() : close) - open - 1));
        }
    }
    if (record->Number.size() > CReceivedSMS::kMaxNumber) {
        record->Number.resize(CReceivedSMS::kMaxNumber);
    }
    Write(log, "Mobile: " + record->Number);
    // The text may hold line ends of its own: it runs to the CR that ends the entry.
    const std::size_t end = body.rfind('\r');
    // With no CR at all, rfind gives npos, and min keeps the first kMaxText characters of the
    // body.
    record->Text = std::string(body.substr(0, std::min(end, CReceivedSMS::kMaxText)));
    Write(log, "\n " + record->Text);
    return record;
}

}  // namespace

std::unique_ptr<CReceivedSMS> ParseResponce(std::string_view entry, bool pdu_mode, std::string& status,
                                            CMessagePoller& decoder, CDebugLog* log) {
    status.clear();
    // Only the line before the first CR is the header. An entry without a CR, or without "+CMGL:"
    // in that line, is refused.
    const std::size_t cr = entry.find('\r');
    if (cr == std::string_view::npos || entry.substr(0, cr).find("+CMGL:") == std::string_view::npos) {
        Write(log, "\n Listing entry without its header line");
        return nullptr;
    }
    const std::string_view header = entry.substr(0, cr);
    const std::string_view rest = entry.substr(cr + 1);
    try {
        if (pdu_mode) {
            // PDU hex is trimmed of blanks and line ends. Text bodies are passed as they stand,
            // because ParseText ends the text at the last CR.
            return ParsePdu(header, Trim(rest), status, decoder, log);
        }
        return ParseText(header, rest, status, log);
    } catch (const std::exception&) {
        Write(log, "*** Exception in ParseResponce");
        return nullptr;
    }
}

bool ParseCPMSResponse(std::string_view line, std::vector<std::string>& storages) {
    storages.clear();
    std::size_t pos = line.find("(\"");
    if (pos == std::string_view::npos) {
        return false;
    }
    ++pos;  // at the opening quote
    // Names are taken while each starts with a quote, up to kMaxStorages. For example, +CPMS:
    // ("SM","ME"),("SM") yields "SM" and "ME" and stops at the first ')'.
    while (pos < line.size() && line[pos] == '"' && storages.size() < kMaxStorages) {
        const std::size_t close = line.find('"', pos + 1);
        if (close == std::string_view::npos) {
            break;
        }
        // Each name is cut to kMaxStorage characters, and an empty "" is skipped without being
        // counted.
        std::string name(line.substr(pos + 1, std::min(close - pos - 1, CReceivedSMS::kMaxStorage)));
        if (!name.empty()) {
            storages.push_back(std::move(name));
        }
        if (close + 1 >= line.size() || line[close + 1] == ')') {
            break;
        }
        // Past the comma (and any blank) to the next name's quote.
        pos = line.find_first_not_of(", ", close + 1);
        if (pos == std::string_view::npos) {
            break;
        }
    }
    return !storages.empty();
}
