/*
 * Checks that TerminalText escapes control bytes and undefined code-page bytes while converting
 * other Windows-1252 bytes to UTF-8, that NoticeLine escapes a notice's information, and that each
 * silent start gate names the registry value at fault.
 */
#include "host/core/headless_output.h"

#include <gtest/gtest.h>

#include <string>

#include "common/vantrell_settings.h"

namespace {

TEST(HeadlessOutputTest, ControlBytesArePrintedAsEscapesAndTextStaysAsItIs) {
    // Each case runs through TerminalText, and a failure reports the case's name.
    const struct {
        const char* name;
        std::string text;
        std::string printed;
    } cases[] = {
        {"plain text", "+4915112345678", "+4915112345678"},
        {"terminal title sequence", "\x1b]0;owned\x07", "\\x1B]0;owned\\x07"},
        {"colour and clear screen", "\x1b[31m\x1b[2J", "\\x1B[31m\\x1B[2J"},
        {"a forged second line", "123\nVantrell Stopped\r", "123\\nVantrell Stopped\\r"},
        {"tab, zero byte and DEL", std::string("a\tb\0c\x7f", 6), "a\\tb\\x00c\\x7F"},
        {"undefined bytes that would be C1 controls", "\x81\x8d\x8f\x90\x9d", "\\x81\\x8D\\x8F\\x90\\x9D"},
        {"Windows-1252 letters and signs", "M\xfcller \x80 \x9b \xe9",
         "M\xc3\xbcller \xe2\x82\xac \xe2\x80\xba \xc3\xa9"},
        {"backslash", "C:\\x", "C:\\x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TerminalText(c.text), c.printed) << c.name;
    }
}

TEST(HeadlessOutputTest, NoticeLineEscapesTheInformation) {
    EventNotice notice;
    notice.Action = 0;
    // The information holds a raw ESC that would clear the screen.
    notice.Info = "SMS\x1b[2J.tmp";
    const std::string line = NoticeLine(notice);
    EXPECT_NE(line.find(" | SMS\\x1B[2J.tmp\n"), std::string::npos) << line;
    // No raw ESC may remain anywhere in the line, including the time and action parts.
    EXPECT_EQ(line.find('\x1b'), std::string::npos);
}

TEST(HeadlessOutputTest, EverySilentGateSaysWhy) {
    CVantrellSettings settings;
    // A valid failure limit with an empty administrator must still give the administrator message.
    settings.m_nFailureLimit = 3;
    EXPECT_NE(SilentStartFailureText(StartOutcome::kNoAdministratorOrFailureLimit, settings)
                  .find("SOFTWARE\\Dunmarrow\\Vantrell\\System\\Administrator is empty"),
              std::string::npos);
    settings.m_strAdministrator = "ops@example.org";
    // Shows that the limit prints as a signed number: -1, not 4294967295.
    settings.m_nFailureLimit = 0xffffffffu;
    EXPECT_NE(SilentStartFailureText(StartOutcome::kNoAdministratorOrFailureLimit, settings)
                  .find("System\\FailureLimit is -1; it must be above 0"),
              std::string::npos);
    // The ESC in the folder name must come out escaped inside the quotes.
    settings.m_strLogDir = "/no/such\x1b";
    EXPECT_NE(SilentStartFailureText(StartOutcome::kNoLogFolder, settings)
                  .find("System\\LogDir (\"/no/such\\x1B\") is not an existing folder"),
              std::string::npos);
    // Outcomes that are not silent gates produce no text.
    EXPECT_EQ(SilentStartFailureText(StartOutcome::kServicesFailed, settings), "");
    EXPECT_EQ(SilentStartFailureText(StartOutcome::kRunning, settings), "");
}

}  // namespace
