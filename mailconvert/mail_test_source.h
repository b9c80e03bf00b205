// mail_test_source.h: an in-memory raw mail and text sink for the parser tests.
#pragma once
#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "mailconvert/mail_header_text.h"
#include "mailconvert/mail_parser.h"

// Serves a mail from memory, at most `step` bytes per read; can fail from a given offset on.
// Owned by one test.
class MailTestSource {
public:
    explicit MailTestSource(std::string mail, std::size_t step = CMailParser::kChunkSize)
        : m_Mail(std::move(mail)), m_Step(step) {}

    void FailFrom(std::size_t offset) { m_FailFrom = offset; }
    std::size_t Offset() const { return m_Offset; }

    MailChunkReader Reader() {
        return [this](char* buffer, int count) {
            if (m_Offset >= m_FailFrom) {
                return -1;
            }
            const std::size_t n =
                std::min({static_cast<std::size_t>(count), m_Step, m_Mail.size() - m_Offset});
            m_Mail.copy(buffer, n, m_Offset);
            m_Offset += n;
            return static_cast<int>(n);
        };
    }

private:
    std::string m_Mail;
    std::size_t m_Step;
    std::size_t m_Offset = 0;
    std::size_t m_FailFrom = std::string::npos;
};

// The outcome of one whole conversion of a mail.
struct MailTestResult {
    bool headerRead = false;
    bool found = false;
    std::string text;
    bool writeFailed = false;
    std::size_t peak = 0;
    std::vector<std::string> recipients;
    std::string subject;  // decoded, as the mail worker writes it
};

inline MailTestResult ConvertTestMail(const std::string& mail, std::size_t step = CMailParser::kChunkSize) {
    MailTestSource source(mail, step);
    MailTestResult result;
    CMailParser parser;
    result.headerRead = parser.ReadHeader(source.Reader());
    result.recipients = parser.GetRecipients();
    result.subject = mail_text::DecodeHeaderText(parser.GetHeader("SUBJECT"));
    result.found = parser.ExtractText(source.Reader(), [&result](const char* bytes, int count) {
        result.text.append(bytes, static_cast<std::size_t>(count));
        return true;
    });
    result.writeFailed = parser.WriteFailed();
    result.peak = parser.GetPeakBufferSize();
    return result;
}
