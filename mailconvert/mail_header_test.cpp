// mail_header_test.cpp: header lines into the field map, lookups and parameters.
#include "mailconvert/mail_header.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Parses into a fresh header, so each case starts with an empty map and no current field.
CMailHeader Parsed(const std::string& text, bool keepCase = false) {
    CMailHeader header;
    header.Parse(text.data(), text.size(), keepCase);
    return header;
}

}  // namespace

// Each case parses one text and looks up one field with the default upper-cased lookup. An
// expected "" covers both a missing field and an empty value. A leading blank makes a line a
// continuation with no field to extend, so it is dropped.
TEST(MailHeaderTest, ParsesFieldLinesByTheMailRules) {
    const struct {
        const char* name;
        std::string text;
        std::string field;
        std::string value;
    } cases[] = {
        {"plain field", "To: a@b\r\n", "TO", "a@b"},
        {"name trimmed and upper-cased", "x-Custom \t: v\r\n", "X-CUSTOM", "v"},
        {"line starting with white space is no field", "  X-Lead: v\r\n", "X-LEAD", ""},
        {"value trimmed, ends at the first CR", "Subject:   hi there  \r\n", "SUBJECT", "hi there"},
        {"value keeps text after a second colon", "Date: 10:15:00\r\n", "DATE", "10:15:00"},
        {"continuation joins without separator", "Subject: one\r\n  two \r\n\tthree\r\n", "SUBJECT",
         "onetwothree"},
        {"continuation after an unknown line is dropped", " lead\r\nTo: a@b\r\n", "TO", "a@b"},
        {"later field replaces an earlier one", "To: first@x\r\nTo: second@x\r\n", "TO", "second@x"},
        {"LF-only lines", "To: a@b\nCc: c@d\n", "CC", "c@d"},
        {"incomplete last line is not parsed", "To: a@b\r\nCc: c@d", "CC", ""},
        {"empty line ends the header", "To: a@b\r\n\r\nCc: c@d\r\n", "CC", ""},
        {"line without colon ends the header", "To: a@b\r\ngarbage\r\nCc: c@d\r\n", "CC", ""},
        {"empty value", "Cc:\r\n", "CC", ""},
    };
    // The case name goes into the failure message so a failing row can be found.
    for (const auto& c : cases) {
        EXPECT_EQ(Parsed(c.text).GetHeader(c.field), c.value) << c.name;
    }
}

// Parse upper-cases names by default and GetHeader upper-cases the query, so the keepCase flags on
// both sides decide the match. A keepCase lookup needs the stored case; a default lookup on a
// kept-case map looks for CONTENT-TYPE, which is absent.
TEST(MailHeaderTest, LookupUpperCasesTheNameUnlessKeepCaseIsSet) {
    const CMailHeader header = Parsed("Content-Type: text/plain\r\n");
    EXPECT_EQ(header.GetHeader("content-type"), "text/plain");
    EXPECT_EQ(header.GetHeader("content-type", true), "");
    EXPECT_EQ(header.GetHeader("CONTENT-TYPE", true), "text/plain");

    const CMailHeader kept = Parsed("Content-Type: text/plain\r\n", true);
    EXPECT_EQ(kept.GetHeader("Content-Type", true), "text/plain");
    EXPECT_EQ(kept.GetHeader("Content-Type"), "");
}

// The parameter keeps its leading blank and every later parameter. A field without ";" and a
// missing field both give "".
TEST(MailHeaderTest, ParamIsTheTextAfterTheFirstSemicolonUntrimmed) {
    const CMailHeader header = Parsed(
        "Content-Type: multipart/mixed; boundary=\"b1\"; x=y\r\n"
        "Content-Transfer-Encoding: 7bit\r\n");
    EXPECT_EQ(header.GetHeaderParam("Content-Type"), " boundary=\"b1\"; x=y");
    EXPECT_EQ(header.GetHeaderParam("Content-Transfer-Encoding"), "");
    EXPECT_EQ(header.GetHeaderParam("Missing"), "");
}

TEST(MailHeaderTest, EnumeratesSetsAndFormatsEveryField) {
    CMailHeader header = Parsed("To: a@b\r\nCc: c@d\r\n");
    // SetHeader stores the name as given, so "X-Extra" sorts after "CC" and "TO" by byte. Setting
    // it also moved the cursor to the end.
    header.SetHeader("X-Extra", "1");

    std::vector<std::pair<std::string, std::string>> seen;
    std::string name, value;
    // GetFirstHeader resets the cursor to 0, which restarts the enumeration that SetHeader ended.
    for (bool more = header.GetFirstHeader(name, value); more; more = header.GetNextHeader(name, value)) {
        seen.emplace_back(name, value);
    }
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"CC", "c@d"}, {"TO", "a@b"}, {"X-Extra", "1"}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(header.GetHeaderCount(), 3u);
    ASSERT_TRUE(header.GetHeaderAt(1, name, value));
    EXPECT_EQ(name, "TO");
    // Index 3 equals the field count, which is one past the last field.
    EXPECT_FALSE(header.GetHeaderAt(3, name, value));
    EXPECT_EQ(header.Format(), "CC: c@d\r\nTO: a@b\r\nX-Extra: 1\r\n");
}
