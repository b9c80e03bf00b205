#include "pollserver/pollers/text_mode_listing.h"

#include <algorithm>
#include <vector>

#include "common/modem_port.h"
#include "common/modem_unsolicited.h"
#include "common/peer_quote.h"
#include "platform/format.h"
#include "platform/timing_profile.h"

namespace {

// The most of a line from the modem repeated in a log line.
constexpr std::size_t kQuoted = 256;

std::string Quoted(const std::string& bytes) {
    return ModemBytesForLog(QuotePeer(bytes, kQuoted));
}

Milliseconds SettleTiming() {
    return std::max(Timing(TextModeListing::kSettle),
                    std::min(TextModeListing::kShortestSettle, TextModeListing::kSettle));
}

// A field of at most nine decimal digits, blanks around it aside.
bool IsPlainNumber(const std::string& field, std::size_t& value) {
    const std::size_t first = field.find_first_not_of(' ');
    const std::size_t last = field.find_last_not_of(" \r");
    if (first == std::string::npos || last - first + 1 > 9) {
        return false;
    }
    value = 0;
    for (std::size_t i = first; i <= last; ++i) {
        if (field[i] < '0' || field[i] > '9') {
            return false;
        }
        value = value * 10 + static_cast<std::size_t>(field[i] - '0');
    }
    return true;
}

}  // namespace

TextModeListing::TextModeListing(ModemPort& port, UnsolicitedLines& unsolicited, std::size_t max_entry,
                                 bool lengths)
    : m_Port(port), m_Unsolicited(unsolicited), m_nMaxEntry(max_entry), m_bLengths(lengths) {}

std::optional<std::size_t> TextModeListing::TextLength(const std::string& header) {
    const std::size_t colon = header.find(':');
    if (header.rfind("+CMGL:", 0) != 0 || colon == std::string::npos) {
        return std::nullopt;
    }
    // Commas inside double quotes (a time stamp, a name) part no fields.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = colon + 1; i < header.size(); ++i) {
        if (header[i] == '"') {
            quoted = !quoted;
        } else if (header[i] == ',' && !quoted) {
            fields.emplace_back();
            continue;
        }
        fields.back().push_back(header[i]);
    }
    std::size_t type = 0;
    std::size_t length = 0;
    if (quoted || fields.size() < 6 || !IsPlainNumber(fields[fields.size() - 2], type) ||
        !IsPlainNumber(fields.back(), length)) {
        return std::nullopt;
    }
    return length;
}

TextModeListing::End TextModeListing::Read(const std::function<void(const Entry&)>& finished) {
    std::optional<Entry> entry;
    bool counted = false;  // the open entry's text came counted: a final result code may follow it
    std::string held;      // a line "OK" or "ERROR" inside an entry read by lines, not judged yet
    auto finish = [&] {
        if (entry) {
            finished(*entry);
            entry.reset();
        }
    };
    for (;;) {
        std::string line;
        ModemPort::Read read =
            m_Port.ReadLine(line, held.empty() ? Timing(ModemPort::kLineWait) : SettleTiming());
        if (read == ModemPort::Read::kTimeout && !held.empty()) {
            if (!m_Port.PartLineWaiting()) {
                // Nothing followed it: it ends the listing.
                finish();
                if (ModemPort::FinalResult(held) == ModemFinal::kOK) {
                    return End::kOK;
                }
                m_Port.Log("\n Listing refused: " + Quoted(held));
                return End::kError;
            }
            read = m_Port.ReadLine(line, Timing(ModemPort::kLineWait));  // a line is on its way: it decides
        }
        if (read == ModemPort::Read::kOverLong) {
            if (entry) {
                entry->over_long = true;  // a line of its text ran past any bound: the entry is skipped
                held.clear();
                counted = false;
            }
            continue;
        }
        if (read != ModemPort::Read::kLine) {
            m_Port.Log("Modem Responded with a null buffer");
            if (entry) {
                m_Port.Log("\n Listing entry left unread: " + Quoted(entry->header));
            }
            return End::kBroken;
        }
        if (m_Unsolicited.Take(line) != UnsolicitedLines::Line::kOther) {
            m_Port.Log("\n Unsolicited line not kept by the receiver: " + Quoted(line));
            continue;
        }
        if (!held.empty()) {
            AddLine(*entry, held);  // more of the listing came after it: it was a line of the text
            held.clear();
        }
        if (line.rfind("+CMGL:", 0) == 0) {
            finish();
            entry = Entry{line, "", false};
            entry->over_long = line.size() + 1 > m_nMaxEntry;
            counted = false;
            const std::optional<std::size_t> length = m_bLengths ? TextLength(line) : std::nullopt;
            if (length && !entry->over_long && line.size() + 1 + *length <= m_nMaxEntry) {
                const Counted text = ReadCounted(*entry, *length);
                if (text == Counted::kBroken) {
                    m_Port.Log("\n Listing entry left unread: " + Quoted(entry->header));
                    return End::kBroken;
                }
                counted = text == Counted::kRead;
            }
            continue;
        }
        const ModemFinal final = ModemPort::FinalResult(line);
        if (final != ModemFinal::kNone) {
            if (entry && !counted) {
                held = line;
                continue;
            }
            finish();
            if (final == ModemFinal::kOK) {
                return End::kOK;
            }
            m_Port.Log("\n Listing refused: " + Quoted(line));
            return End::kError;
        }
        if (!entry) {
            m_Port.Log("\n Line outside a listing entry skipped: " + Quoted(line));
            continue;
        }
        if (counted) {
            m_Port.Log("\n The text goes on past the length its header gave: " + Quoted(line));
            counted = false;
        }
        AddLine(*entry, line);
    }
}

TextModeListing::Counted TextModeListing::ReadCounted(Entry& entry, std::size_t length) {
    // The text comes after the header's line end: CR LF as a rule, the LF perhaps not read yet.
    std::string line_end(1, m_Port.LastLineEnd());
    std::string bytes;
    ModemPort::Read read = ModemPort::Read::kLine;
    if (line_end == "\r") {
        read = m_Port.PeekAnswer(bytes, 1, SettleTiming());
        if (read == ModemPort::Read::kLine && bytes == "\n") {
            m_Port.TakeAnswer(1);
            line_end = "\r\n";
        }
    }
    if (read == ModemPort::Read::kLine) {
        read = m_Port.PeekAnswer(bytes, length + line_end.size(), SettleTiming());
    }
    if (read == ModemPort::Read::kStopped || read == ModemPort::Read::kFailed) {
        return Counted::kBroken;
    }
    if (read != ModemPort::Read::kLine || bytes.compare(length, line_end.size(), line_end) != 0) {
        m_Port.Log(Format(
            "\n The text length %zu in the listing header does not fit the text: read by its lines", length));
        return Counted::kByLines;
    }
    m_Port.TakeAnswer(length);  // its line end stays, read as the end of an empty line
    entry.text = bytes.substr(0, length);
    return Counted::kRead;
}

void TextModeListing::AddLine(Entry& entry, const std::string& line) const {
    if (entry.over_long) {
        return;
    }
    if (!entry.text.empty()) {
        entry.text += '\n';
    }
    entry.text += line;
    entry.over_long = entry.header.size() + 1 + entry.text.size() > m_nMaxEntry;
}
