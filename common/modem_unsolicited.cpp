/*
 * Recognises unsolicited modem result codes: a line matches if it starts with one of a fixed list
 * of "+C...:" prefixes, starts with '^', or, apart from trailing blanks, equals RING or NO
 * CARRIER. HasDataLine picks out the headers whose data follows on the next line.
 * MayBecomeUnsolicited answers the same question for a line still being received.
 * UnsolicitedLines::Take classifies lines one by one, and a flag makes it hand back the line after
 * a data header as that header's data instead of classifying it.
 */
#include "common/modem_unsolicited.h"

namespace {

// Codes followed by their fields.
constexpr const char* kPrefixes[] = {
    "+CMTI:", "+CMT:",   "+CDSI:",  "+CDS:",  "+CBMI:", "+CBM:",  "+CRING:", "+CLIP:", "+CCWA:",
    "+CREG:", "+CGREG:", "+CEREG:", "+CGEV:", "+CIEV:", "+CUSD:", "+CSSI:",  "+CSSU:", "+CTZV:",
};
// Codes that are the whole line.
constexpr const char* kWholeLines[] = {"RING", "NO CARRIER"};
// Longer than any unsolicited line; a part this long is something else.
constexpr std::size_t kMaxUnsolicited = 2048;

bool StartsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

// Strips only spaces and tabs at the end; a line made of nothing but those becomes empty.
std::string WithoutTrailingBlanks(const std::string& line) {
    const std::size_t end = line.find_last_not_of(" \t");
    return end == std::string::npos ? std::string() : line.substr(0, end + 1);
}

}  // namespace

namespace ModemUnsolicited {

bool IsUnsolicited(const std::string& line) {
    if (!line.empty() && line[0] == '^') {
        return true;  // a vendor's own ("^RSSI:", "^BOOT:", "^MODE:", ...)
    }
    for (const char* prefix : kPrefixes) {
        if (StartsWith(line, prefix)) {
            return true;
        }
    }
    const std::string whole = WithoutTrailingBlanks(line);
    for (const char* code : kWholeLines) {
        if (whole == code) {
            return true;
        }
    }
    return false;
}

// "+CDS:" counts only without a comma, so "+CDS: 25" does and "+CDS: 6,12" does not.
bool HasDataLine(const std::string& line) {
    return StartsWith(line, "+CMT:") || StartsWith(line, "+CBM:") ||
           (StartsWith(line, "+CDS:") && line.find(',') == std::string::npos);
}

// Parts longer than kMaxUnsolicited are ruled out, however they begin.
bool MayBecomeUnsolicited(const std::string& part) {
    if (part.empty() || part.size() > kMaxUnsolicited) {
        return false;
    }
    if (part[0] == '^') {
        return true;
    }
    for (const char* prefix : kPrefixes) {
        // Matches both ways: "+CM" could still grow into "+CMTI:", while "+CMTI: \"SM\",3" already
        // holds the prefix.
        if (StartsWith(prefix, part) || StartsWith(part, prefix)) {
            return true;
        }
    }
    const std::string whole = WithoutTrailingBlanks(part);
    for (const char* code : kWholeLines) {
        // An empty `whole`, from a part of blanks only, is excluded because every code starts with
        // the empty string; "NO C" still qualifies.
        if (!whole.empty() && StartsWith(code, whole)) {
            return true;
        }
    }
    return false;
}

}  // namespace ModemUnsolicited

UnsolicitedLines::Line UnsolicitedLines::Take(const std::string& line) {
    // The line after a header with data is taken as that header's data whatever it holds, even if
    // it would itself look unsolicited.
    if (m_bLineDue) {
        m_bLineDue = false;
        return Line::kBrought;
    }
    if (!ModemUnsolicited::IsUnsolicited(line)) {
        return Line::kOther;
    }
    m_bLineDue = ModemUnsolicited::HasDataLine(line);
    m_strHeader = line;
    return Line::kUnsolicited;
}
