// mail_header.cpp: parsing and lookup of mail header fields.
#include "mailconvert/mail_header.h"

#include <iterator>
#include <string_view>

namespace mail_text {

namespace {
// The six ASCII white-space bytes, tested byte by byte so the locale plays no part.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}
}  // namespace

// Strips those bytes from both ends. An empty or all-blank text gives "" because begin meets end.
std::string Trim(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsSpace(text[begin])) {
        ++begin;
    }
    while (end > begin && IsSpace(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

// Byte-wise, so Windows-1252 letters above 0x7F stay as they are whatever the locale.
std::string ToUpper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

// The same byte-wise rule as ToUpper in the other direction; bytes outside 'A'..'Z' are left
// alone.
std::string ToLower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

}  // namespace mail_text

using mail_text::ToUpper;
using mail_text::Trim;

// m_CurrentName survives between calls, so a continuation at the start of a later Parse extends
// the field last set before it, even one set through SetHeader.
void CMailHeader::Parse(const char* bytes, std::size_t length, bool keepCase) {
    const std::string_view text(bytes, length);
    std::size_t start = 0;
    for (;;) {
        const std::size_t newline = text.find('\n', start);
        if (newline == std::string_view::npos) {
            return;  // an incomplete last line is not parsed
        }
        const std::string line(text.substr(start, newline - start));
        start = newline + 1;

        // A line starting with a blank or tab continues the field last set. When no field of that
        // name is in the map, the line is dropped. Trim also removes the line's CR.
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
            auto field = m_Fields.find(m_CurrentName);
            if (field != m_Fields.end()) {
                field->second += Trim(line);  // folded lines join without a separator
            }
            continue;
        }
        // Only the first colon splits name from value, so later colons stay in the value: "Date:
        // 10:15:00" gives DATE = "10:15:00".
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) {
            return;  // the empty line after the header, or anything that is not a field
        }
        std::string name = Trim(line.substr(0, colon));
        if (!keepCase) {
            name = ToUpper(name);
        }
        // The value ends at the first CR after the colon. For "To: a@b\r" the colon is at 2 and
        // the CR at 7, so substr(3, 4) gives " a@b", trimmed to "a@b". On an LF-only line valueEnd
        // is npos and the whole rest is taken.
        const std::size_t valueEnd = line.find('\r', colon + 1);
        const std::string value = Trim(
            line.substr(colon + 1, valueEnd == std::string::npos ? std::string::npos : valueEnd - colon - 1));
        SetHeader(name, value);
    }
}

// Upper-cases the query unless keepCase, matching how Parse stores names by default. A map filled
// with keepCase must be queried with keepCase and the exact case.
std::string CMailHeader::GetHeader(const std::string& name, bool keepCase) const {
    const auto field = m_Fields.find(keepCase ? name : ToUpper(name));
    return field == m_Fields.end() ? std::string() : field->second;
}

// Uses the default upper-cased lookup, so a field stored in mixed case through SetHeader or a
// keepCase parse is not found here.
std::string CMailHeader::GetHeaderParam(const std::string& name) const {
    const std::string value = GetHeader(name);
    const std::size_t semicolon = value.find(';');
    return semicolon == std::string::npos ? std::string() : value.substr(semicolon + 1);
}

void CMailHeader::SetHeader(const std::string& name, const std::string& value) {
    m_Fields[name] = value;
    // A following continuation line then extends this field.
    m_CurrentName = name;
    m_Cursor = m_Fields.size();  // a changed map ends a running enumeration
}

bool CMailHeader::GetFirstHeader(std::string& name, std::string& value) {
    m_Cursor = 0;
    return GetNextHeader(name, value);
}

// Advances only on success, so calls after the end keep returning false.
bool CMailHeader::GetNextHeader(std::string& name, std::string& value) {
    if (!GetHeaderAt(m_Cursor, name, value)) {
        return false;
    }
    ++m_Cursor;
    return true;
}

// std::advance walks the map from its start, so each call takes time linear in the index.
bool CMailHeader::GetHeaderAt(std::size_t index, std::string& name, std::string& value) const {
    if (index >= m_Fields.size()) {
        return false;
    }
    auto field = m_Fields.begin();
    std::advance(field, static_cast<std::ptrdiff_t>(index));
    name = field->first;
    value = field->second;
    return true;
}

// Names and values come out as stored: a parsed header formats with upper-cased names and with
// folded lines joined into one.
std::string CMailHeader::Format() const {
    std::string text;
    for (const auto& [name, value] : m_Fields) {
        text += name + ": " + value + "\r\n";
    }
    return text;
}
