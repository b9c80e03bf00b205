// delivery_report_fuzz.cpp: libFuzzer entry for the decoder of a GSM modem's status-report lines: the
// input is the line the modem sent after "+CDS:".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "textsender/feeders/delivery_report.h"

namespace {

// Aborting makes libFuzzer record the input as a crash.
void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// True when every character from `from` on is a digit; also true for an empty text or a start at
// its end.
bool Digits(const std::string& text, std::size_t from) {
    return text.find_first_not_of("0123456789", from) == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    std::size_t used = 0;
    bool malformed = false;
    const std::string number = DecodeAddress(line, used, nullptr, &malformed);
    // A malformed address must never give a number.
    Check(!malformed || number.empty());
    if (!number.empty()) {
        Check(4 + used <= line.size() && number.size() <= used + 1);
        // A leading "+" is allowed; every other character must be a digit.
        Check(Digits(number, number[0] == '+' ? 1 : 0));
    }
    // A decoded report must hold a 1 to 3 digit reference, a status from 0 to 255, two
    // 19-character times, a recipient no longer than the line and no text.
    const std::unique_ptr<CDeliveryReport> report = DecodeStatusReport(line, nullptr);
    if (report != nullptr) {
        Check(!report->m_strReference.empty() && report->m_strReference.size() <= 3 &&
              Digits(report->m_strReference, 0));
        Check(report->m_nStatus >= 0 && report->m_nStatus <= 255);
        Check(report->m_strSentTime.size() == 19 && report->m_strDeliveredTime.size() == 19);
        Check(report->m_strRecipient.size() <= line.size() && report->m_strText.empty());
    }
    return 0;
}
