// mail_parser_fuzz.cpp: libFuzzer entry for the mail parser. The first byte picks how many bytes
// each read returns (short reads are allowed of a mail source), the rest is the raw mail.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "mailconvert/mail_header_text.h"
#include "mailconvert/mail_parser.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    static constexpr int kSteps[] = {CMailParser::kChunkSize, 1, 2, 7, 100, 1000, 4095};
    const int step = kSteps[data[0] % (sizeof(kSteps) / sizeof(kSteps[0]))];
    const std::string mail(reinterpret_cast<const char*>(data + 1), size - 1);

    std::size_t offset = 0;
    const MailChunkReader read = [&](char* buffer, int count) {
        const std::size_t n =
            std::min({static_cast<std::size_t>(count), static_cast<std::size_t>(step), mail.size() - offset});
        mail.copy(buffer, n, offset);
        offset += n;
        return static_cast<int>(n);
    };
    std::string text;
    const TextChunkWriter write = [&](const char* bytes, int count) {
        text.append(bytes, static_cast<std::size_t>(count));
        return true;
    };

    CMailParser parser;
    Check(parser.ReadHeader(read));
    parser.GetRecipients();
    parser.ExtractText(read, write);

    // Every byte of the mail is read once and written at most once, plus the notice; a charset may
    // give a few characters for one byte (TSCII), each of which may become a "?".
    Check(offset == mail.size() || !parser.GetHeader("Content-Type").empty());
    Check(text.size() <= 4 * mail.size() + CMailParser::kEncodedNotice.size());
    // A header field stays one line, and no control byte appears that its raw value did not hold.
    const std::string subject = parser.GetHeader("SUBJECT");
    const std::string decoded = mail_text::DecodeHeaderText(subject);
    Check(decoded.find('\n') == std::string::npos);
    for (const char control : {'\r', '\0'}) {
        Check(decoded.find(control) == std::string::npos || subject.find(control) != std::string::npos);
    }
    Check(decoded.size() <= 4 * subject.size() + 4);
    if (parser.GetHeader("Content-Type").empty()) {
        Check(text == mail);
    }
    // The window over the mail stays bounded whatever the input.
    Check(parser.GetPeakBufferSize() <= 2 * CMailParser::kMaxHeaderSize + 4 * CMailParser::kChunkSize);
    return 0;
}
