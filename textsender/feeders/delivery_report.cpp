// delivery_report.cpp: decoding of the modem's status-report lines.
#include "textsender/feeders/delivery_report.h"

#include "common/debug_log.h"
#include "platform/format.h"
#include "serial/serial_library_object.h"

namespace {

// Hex digits per time stamp: seven swapped pairs.
constexpr std::size_t kTimeStampDigits = 14;

void Log(CDebugLog* log, const std::string& text) {
    if (log != nullptr) {
        log->Write(text);
    }
}

// Semi-octets swapped in place: "90307041154480" -> "09030714514408".
std::string SwapPairs(const std::string& digits) {
    std::string swapped = digits;
    for (std::size_t i = 0; i + 1 < swapped.size(); i += 2) {
        std::swap(swapped[i], swapped[i + 1]);
    }
    return swapped;
}

bool AllDecimal(const std::string& text) {
    return text.find_first_not_of("0123456789") == std::string::npos;
}

// "dd/mm/20yy hh:mm:ss" from the 14 digits of a time stamp at `at`; false when the line is too short
// or the date and time are not decimal (the time-zone pair is ignored).
bool DecodeTimeStamp(const std::string& hex, std::size_t at, std::string& time) {
    // Checked before substr, which would otherwise clip silently or throw when `at` passes the
    // end.
    if (hex.size() < at + kTimeStampDigits) {
        return false;
    }
    const std::string t = SwapPairs(hex.substr(at, kTimeStampDigits));
    // The zone pair is neither checked nor used.
    if (!AllDecimal(t.substr(0, 12))) {
        return false;
    }
    // After the swap the order is yy mm dd hh mm ss, so "90307041154480" gives "09030714514408"
    // and then "07/03/2009 14:51:44".
    time =
        Format("%s/%s/20%s %s:%s:%s", t.substr(4, 2).c_str(), t.substr(2, 2).c_str(), t.substr(0, 2).c_str(),
               t.substr(6, 2).c_str(), t.substr(8, 2).c_str(), t.substr(10, 2).c_str());
    return true;
}

// The value of the two hex digits at `at`; -1 when the line ends before them or they are not hex.
int PairAt(const std::string& hex, std::size_t at) {
    return at + 2 <= hex.size() ? HexPairToInt(hex.substr(at, 2)) : -1;
}

}  // namespace

std::string DecodeAddress(const std::string& hex, std::size_t& used, CDebugLog* log, bool* malformed) {
    bool bad = false;
    // Outputs are reset first, so early returns leave used at 0.
    used = 0;
    if (malformed != nullptr) {
        *malformed = false;
    }
    const int length = PairAt(hex, 0);
    if (length < 0) {
        Log(log, "Incorrect  input message mobile length");
        if (malformed != nullptr) {
            *malformed = true;
        }
        return "";
    }
    // Not malformed: the caller keeps an empty recipient and still steps over the length and type
    // pairs.
    if (length == 0) {
        Log(log, "sender's mobile missing in the input data");
        return "";
    }
    const int type = PairAt(hex, 2);
    // Digits are rounded up to whole octets, so 5 gives 6. This is set before the bounds check, so
    // a cut-short field still reports it.
    used = static_cast<std::size_t>(length) + static_cast<std::size_t>(length % 2);
    std::string number;
    // The field needs 4 header digits plus `used`; a missing type pair also counts as malformed.
    if (type < 0 || hex.size() < 4 + used) {
        bad = true;
    } else {
        std::string digits = SwapPairs(hex.substr(4, used));
        // An odd-length number ends in a fill F after the swap: "2143F5" becomes "12345F", then
        // "12345".
        if (!digits.empty() && (digits.back() == 'F' || digits.back() == 'f')) {
            digits.pop_back();
        }
        if (!AllDecimal(digits)) {
            bad = true;
        } else {
            // Type 0x91 marks an international number and gets a leading plus; every other type
            // gives the bare digits.
            number = (type == 0x91 ? "+" : "") + digits;
        }
    }
    if (bad) {
        if (malformed != nullptr) {
            *malformed = true;
        }
        return "";
    }
    return number;
}

std::unique_ptr<CDeliveryReport> DecodeStatusReport(const std::string& line, CDebugLog* log) {
    std::string hex = line;
    // Trailing CR, LF and spaces are stripped so they are not read as fields.
    while (!hex.empty() && (hex.back() == '\r' || hex.back() == '\n' || hex.back() == ' ')) {
        hex.pop_back();
    }
    // Each failure logs the cleaned line and its reason, then yields null.
    auto drop = [&](const char* reason) -> std::unique_ptr<CDeliveryReport> {
        Log(log, Format("\n Status report dropped (%s): %s", reason, hex.c_str()));
        return nullptr;
    };

    const int centre_length = PairAt(hex, 0);
    if (centre_length < 0) {
        return drop("no message-centre length");
    }
    // Steps over the length pair, the centre octets at two digits each and the first octet: a
    // centre length of 7 gives 18.
    std::size_t at = 2 + 2 * static_cast<std::size_t>(centre_length) + 2;  // centre information, first octet
    const int reference = PairAt(hex, at);
    if (reference < 0) {
        return drop("no message reference");
    }
    at += 2;

    auto report = std::make_unique<CDeliveryReport>();
    report->m_strReference = Format("%d", reference);
    std::size_t used = 0;
    bool malformed = false;
    // The min keeps substr from throwing when `at` passes the end; the empty tail then counts as
    // malformed.
    report->m_strRecipient = DecodeAddress(hex.substr(std::min(at, hex.size())), used, log, &malformed);
    if (malformed) {
        return drop("recipient address");
    }
    // Steps over the length, the type and the padded digits: "05912143F5" moves `at` from 20 to
    // 30.
    at += 4 + used;
    if (!DecodeTimeStamp(hex, at, report->m_strSentTime)) {
        return drop("service-centre time stamp");
    }
    at += kTimeStampDigits;
    if (!DecodeTimeStamp(hex, at, report->m_strDeliveredTime)) {
        return drop("discharge time");
    }
    at += kTimeStampDigits;
    const int status = PairAt(hex, at);
    if (status < 0) {
        return drop("no status");
    }
    report->m_nStatus = status;
    return report;
}

bool ParseStatusReport(CSerialLibraryObject& comm, DeliveryReportQueue& reports, CDebugLog* log) {
    SerialLine line(comm.ReadLine());
    if (!line) {
        return false;
    }
    // A dropped line leaves the queue unchanged, yet true still says a line was consumed.
    if (auto report = DecodeStatusReport(line.get(), log)) {
        reports.push_back(std::move(report));
    }
    return true;
}
