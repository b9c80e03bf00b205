// mail_header.h: the header fields of a mail (or of one MIME part) as a map from name to value.
// Understands just the RFC 822 basics the mail converter needs: "Name: value" lines and folded
// continuation lines. Encoded words, comments and quoting are left as written.
#pragma once
#include <cstddef>
#include <map>
#include <string>

// Created and owned by a mail parser (one per mail and one per MIME part it looks at); used by
// the one thread that owns the parser. Owns copies of the names and values. Copyable.
class CMailHeader {
public:
    virtual ~CMailHeader() = default;

    // Adds the fields found in `bytes`. Lines end at "\n"; text after the last "\n" is an
    // incomplete line and is ignored. Parsing stops at the first line that is neither a field nor
    // a continuation, such as the empty line that ends a header. Names are upper-cased unless
    // `keepCase` is set; a later field replaces an earlier one of the same name.
    void Parse(const char* bytes, std::size_t length, bool keepCase = false);

    // The value of a field, "" when absent. The name is upper-cased first unless `keepCase`.
    std::string GetHeader(const std::string& name, bool keepCase = false) const;
    // The value's text after its first ";" (not trimmed); "" when absent or without ";".
    std::string GetHeaderParam(const std::string& name) const;

    // Adds or replaces a field, name as given.
    void SetHeader(const std::string& name, const std::string& value);

    // Enumeration in name order: first, then next until false. Changing the map ends it.
    bool GetFirstHeader(std::string& name, std::string& value);
    bool GetNextHeader(std::string& name, std::string& value);
    // The field at `index` in name order; false when out of range.
    bool GetHeaderAt(std::size_t index, std::string& name, std::string& value) const;
    std::size_t GetHeaderCount() const { return m_Fields.size(); }

    // Every field as "name: value\r\n", in name order.
    std::string Format() const;

private:
    using FieldMap = std::map<std::string, std::string>;

    std::size_t m_Cursor = 0;  // index of the next field to enumerate
    FieldMap m_Fields;
    std::string m_CurrentName;  // target of continuation lines
};

// Helpers shared by the header map and the parser; they work on single bytes, ASCII rules only.
namespace mail_text {
std::string Trim(const std::string& text);
std::string ToUpper(std::string text);
std::string ToLower(std::string text);
}  // namespace mail_text
