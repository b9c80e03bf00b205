// mail_parser_fixtures_test.cpp: mails written by Python's email package, read by the parser and
// compared with Python's own reading where the two are meant to agree: the text and the subject
// decoded from their charsets into Windows-1252.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mailconvert/mail_parser.h"
#include "mailconvert/mail_test_source.h"

namespace {

std::string Fixture(const std::string& file) {
    std::ifstream in(std::string(MAIL_FIXTURES_DIR) + "/" + file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool FixtureExists(const std::string& file) {
    return std::ifstream(std::string(MAIL_FIXTURES_DIR) + "/" + file).good();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

enum class Text { kPython, kNotice, kRaw, kNone };
enum class Recipients { kPython, kNone };

}  // namespace

TEST(MailParserFixturesTest, AgreesWithPythonsReadingOfGeneratedMails) {
    const struct {
        const char* name;
        bool found;
        Text text;
        Recipients recipients;
    } cases[] = {
        {"alternative", true, Text::kPython, Recipients::kPython},
        {"nested_mixed_alternative", true, Text::kPython, Recipients::kPython},
        {"quoted_printable", true, Text::kPython, Recipients::kPython},
        {"quoted_printable_alternative", true, Text::kPython, Recipients::kPython},
        {"encoded_headers", true, Text::kPython, Recipients::kPython},
        {"attachments", true, Text::kPython, Recipients::kPython},
        {"big_attachment", true, Text::kPython, Recipients::kPython},
        {"big_attachment_then_text", true, Text::kPython, Recipients::kPython},
        {"long_header", true, Text::kPython, Recipients::kPython},
        {"long_text_plain", true, Text::kPython, Recipients::kPython},
        {"utf8_quoted_printable", true, Text::kPython, Recipients::kPython},
        {"latin9_part", true, Text::kPython, Recipients::kPython},
        {"long_utf8_8bit", true, Text::kPython, Recipients::kPython},
        // Where the converter differs from a full MIME reader by design:
        {"base64_text", true, Text::kNotice, Recipients::kPython},  // base64 is not decoded
        {"lf_only", false, Text::kNone, Recipients::kPython},       // parts need CRLF delimiters
        {"cc_only", true, Text::kPython, Recipients::kNone},        // Cc alone names no recipient
        {"huge_header", true, Text::kRaw, Recipients::kNone},       // To and Content-Type lie past the bound
    };
    for (const auto& c : cases) {
        const std::string name = c.name;
        const std::string mail = Fixture(name + ".eml");
        ASSERT_FALSE(mail.empty()) << name;
        for (std::size_t step : {std::size_t{CMailParser::kChunkSize}, std::size_t{1000}, std::size_t{1}}) {
            const MailTestResult result = ConvertTestMail(mail, step);
            const std::string row = name + " (reads of " + std::to_string(step) + ")";
            EXPECT_TRUE(result.headerRead) << row;
            EXPECT_EQ(result.found, c.found) << row;
            switch (c.text) {
                case Text::kPython:
                    ASSERT_TRUE(FixtureExists(name + ".plain")) << row;
                    EXPECT_EQ(result.text, Fixture(name + ".plain")) << row;
                    break;
                case Text::kNotice:
                    EXPECT_EQ(result.text, std::string(CMailParser::kEncodedNotice)) << row;
                    break;
                case Text::kRaw:
                    EXPECT_EQ(result.text, mail) << row;
                    break;
                case Text::kNone:
                    EXPECT_EQ(result.text, "") << row;
                    break;
            }
            // The subject as Python decodes it, where the header map holds it.
            if (c.recipients == Recipients::kPython) {
                EXPECT_EQ(result.subject, Fixture(name + ".subj")) << row;
            }
            if (c.recipients == Recipients::kPython) {
                // Pieces keep the space after a comma; the worker trims the number it takes.
                std::vector<std::string> trimmed;
                for (const std::string& recipient : result.recipients) {
                    trimmed.push_back(mail_text::Trim(recipient));
                }
                EXPECT_EQ(trimmed, Lines(Fixture(name + ".rcpt"))) << row;
            } else {
                EXPECT_TRUE(result.recipients.empty()) << row;
            }
            // Only a bounded window of the mail is ever held, whatever its size.
            EXPECT_LE(result.peak, CMailParser::kMaxHeaderSize + 2 * CMailParser::kChunkSize) << row;
        }
    }
}

TEST(MailParserFixturesTest, BigAttachmentIsStreamedInChunks) {
    const std::string mail = Fixture("big_attachment_then_text.eml");
    ASSERT_GT(mail.size(), 2u * 1024 * 1024);
    const MailTestResult result = ConvertTestMail(mail);
    EXPECT_EQ(result.text, "Text after the big attachment.\r\n");
    EXPECT_LE(result.peak, 3u * CMailParser::kChunkSize);
}
