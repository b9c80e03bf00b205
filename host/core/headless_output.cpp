/*
 * Escapes text for the headless host's terminal, converts it to UTF-8, and builds the host's
 * notice lines and start-failure messages. TerminalText does all the escaping: NoticeLine passes
 * its whole formatted line through it, and SilentStartFailureText passes the registry failure text
 * and the log folder through it while joining registry value paths and numbers as they are.
 * Escaping runs on the Windows-1252 bytes before conversion, so the inserted escapes are plain
 * ASCII and reach the output unchanged.
 */
#include "host/core/headless_output.h"

#include <cstdint>

#include "common/registry_layout.h"
#include "common/vantrell_settings.h"
#include "platform/cp1252.h"

namespace {

// Bytes that reach a terminal as controls once converted: C0, DEL, and the five undefined
// Windows-1252 bytes, which convert to C1 controls (0x9D starts an operating-system command).
bool IsControl(unsigned char byte) {
    // Other bytes from 0x80 to 0x9F are defined Windows-1252 characters and go on to conversion
    // unescaped, as 0x80 and 0x9B do in the tests.
    return byte < 0x20 || byte == 0x7f || byte == 0x81 || byte == 0x8d || byte == 0x8f || byte == 0x90 ||
           byte == 0x9d;
}

// Full path of a System value; for the administrator the tests expect
// "SOFTWARE\Dunmarrow\Vantrell\System\Administrator".
std::string SystemValue(const char* name) {
    return std::string(RegistryLayout::kRoot) + "\\" + RegistryLayout::System::kKey + "\\" + name;
}

}  // namespace

std::string TerminalText(std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string safe;
    safe.reserve(text.size());
    // A backslash is not a control byte and is copied as it is, so "C:\x" prints unchanged, as the
    // tests expect.
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (!IsControl(byte)) {
            safe += c;
        } else if (c == '\n') {
            safe += "\\n";
        } else if (c == '\r') {
            safe += "\\r";
        } else if (c == '\t') {
            safe += "\\t";
        } else {
            safe += "\\x";
            // High nibble, then low, in upper-case hex: ESC (0x1B) becomes "\x1B".
            safe += kHex[byte >> 4];
            safe += kHex[byte & 0x0f];
        }
    }
    return Cp1252ToUtf8(safe);
}

std::string NoticeLine(const EventNotice& notice) {
    // The action text and the information are escaped along with the rest in the return below.
    std::string line = notice.Time.Format("%d/%m/%Y %H:%M:%S") + " | " + ActionText(notice.Action);
    if (notice.Info) {
        line += " | " + *notice.Info;
    }
    // The final newline is added after escaping, so it stays a real line end, while a newline
    // inside the information prints as "\n".
    return TerminalText(line) + "\n";
}

std::string SilentStartFailureText(StartOutcome outcome, const CVantrellSettings& settings,
                                   const std::string& registry_failure) {
    using namespace RegistryLayout;
    switch (outcome) {
        case StartOutcome::kRegistryUnreadable:
            return "vantrell: not started: " +
                   TerminalText(registry_failure.empty() ? "the registry cannot be read" : registry_failure) +
                   "\n";
        case StartOutcome::kNoAdministratorOrFailureLimit:
            // One outcome covers two gates: an empty administrator is reported first, and the
            // failure limit only when the administrator is set.
            if (settings.m_strAdministrator.empty()) {
                return "vantrell: not started: " + SystemValue(System::kAdministrator) +
                       " is empty or missing\n";
            }
            return "vantrell: not started: " + SystemValue(System::kFailureLimit) + " is " +
                   std::to_string(static_cast<std::int32_t>(settings.m_nFailureLimit)) +
                   "; it must be above 0\n";
        case StartOutcome::kNoLogFolder:
            return "vantrell: not started: " + SystemValue(System::kLogDir) + " (\"" +
                   TerminalText(settings.m_strLogDir) + "\") is not an existing folder\n";
        case StartOutcome::kLogWindowsFailed:
            return "vantrell: not started: the log windows could not be made\n";
        // Other outcomes, such as kServicesFailed and kRunning in the tests, give "".
        default:
            return "";
    }
}
