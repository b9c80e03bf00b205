#include "pollserver/pollers/xml_file_text.h"

#include <cctype>
#include <initializer_list>
#include <string_view>

#include "platform/charset_conversion.h"
#include "platform/cp1252.h"
#include "platform/text_case.h"

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// True when the file starts the way only UTF-16 or UTF-32 does: a byte-order mark, or "<" next to a
// zero byte.
bool IsWideEncoding(std::string_view bytes) {
    if (bytes.size() < 2) {
        return false;
    }
    const auto b0 = static_cast<unsigned char>(bytes[0]);
    const auto b1 = static_cast<unsigned char>(bytes[1]);
    return (b0 == 0xFE && b1 == 0xFF) || (b0 == 0xFF && b1 == 0xFE) || (b0 == 0 && b1 == 0) ||
           (b0 == '<' && b1 == 0) || (b0 == 0 && b1 == '<');
}

bool IsXmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The encoding named in the XML declaration at the start of `bytes`; "" when there is none.
std::string DeclaredEncoding(std::string_view bytes) {
    if (bytes.substr(0, 5) != "<?xml" || bytes.size() < 6 || !IsXmlSpace(bytes[5])) {
        return "";
    }
    // The declaration is short; a file that does not close it within this many bytes names nothing.
    const std::size_t end = bytes.substr(0, 512).find("?>");
    if (end == std::string_view::npos) {
        return "";
    }
    const std::string_view declaration = bytes.substr(0, end);
    std::size_t at = declaration.find("encoding");
    if (at == std::string_view::npos) {
        return "";
    }
    at += 8;
    while (at < declaration.size() && IsXmlSpace(declaration[at])) {
        ++at;
    }
    if (at >= declaration.size() || declaration[at] != '=') {
        return "";
    }
    ++at;
    while (at < declaration.size() && IsXmlSpace(declaration[at])) {
        ++at;
    }
    if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\'')) {
        return "";
    }
    const std::size_t close = declaration.find(declaration[at], at + 1);
    if (close == std::string_view::npos) {
        return "";
    }
    return std::string(declaration.substr(at + 1, close - at - 1));
}

bool IsOneOf(const std::string& name, std::initializer_list<std::string_view> names) {
    for (std::string_view candidate : names) {
        if (EqualNoCase(name, candidate)) {
            return true;
        }
    }
    return false;
}

// The file as UTF-8 when no encoding (or none we read) is declared.
std::string UndeclaredToUtf8(std::string bytes) {
    return IsWellFormedUtf8(bytes) ? bytes : Cp1252ToUtf8(bytes);
}

// A name quoted for the log: printable ASCII only, and short.
std::string QuotedName(const std::string& name) {
    std::string out = "\"";
    for (char c : name.substr(0, 40)) {
        out += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
    }
    return out + "\"";
}

}  // namespace

XmlFileText PrepareXmlFileText(std::string bytes) {
    XmlFileText text;
    if (bytes.rfind(kUtf8Mark, 0) == 0) {
        text.Bytes = bytes.substr(kUtf8Mark.size());
        return text;
    }
    if (IsWideEncoding(bytes)) {
        text.IsUtf8 = false;
        text.Bytes = std::move(bytes);
        return text;
    }
    const std::string declared = DeclaredEncoding(bytes);
    if (declared.empty()) {
        text.Bytes = UndeclaredToUtf8(std::move(bytes));
    } else if (IsOneOf(declared, {"UTF-8", "UTF8"})) {
        text.Bytes = std::move(bytes);
    } else if (IsOneOf(declared, {"windows-1252", "cp1252", "ISO-8859-1", "ISO8859-1", "ISO_8859-1", "latin1",
                                  "Latin-1", "l1", "US-ASCII", "ASCII"})) {
        text.Bytes = Cp1252ToUtf8(bytes);
    } else if (const std::string name = SingleByteCharsetName(declared);
               !name.empty() && SingleByteCharsetToUtf8(bytes, name, text.Bytes)) {
        // converted
    } else {
        text.Note = "the declared encoding " + QuotedName(declared) +
                    " is not read here; the file is read as UTF-8 when it is that, otherwise as Windows-1252";
        text.Bytes = UndeclaredToUtf8(std::move(bytes));
    }
    return text;
}
