// delivery_report.h: the status reports (SMS-STATUS-REPORT, GSM 03.40) a GSM modem in PDU mode
// delivers unsolicited after "+CDS:", decoded into records that wait for FetchDeliveryStatus.
//
// The report line comes from the modem and is trusted for nothing: every length inside it is checked
// against the line, and a line that does not hold what its lengths promise is dropped with a log line.
#pragma once
#include <cstddef>
#include <deque>
#include <memory>
#include <string>

#include "common/channel/hex_digits.h"

class CDebugLog;
class CSerialLibraryObject;

// One status report. Created by the decoder, owned by the report queue of the channel that read it,
// deleted when handed out or with its owner.
class CDeliveryReport {
public:
    virtual ~CDeliveryReport() = default;

    std::string m_strReference;      // message reference, decimal
    std::string m_strRecipient;      // "+" and digits for an international number, else the digits
    std::string m_strText;           // handed out when the caller asks for it; the decoder leaves it ""
    int m_nStatus = 0;               // the report's status octet
    std::string m_strSentTime;       // service-centre time stamp, "dd/mm/20yy hh:mm:ss"
    std::string m_strDeliveredTime;  // discharge time, same form
};

using DeliveryReportQueue = std::deque<std::unique_ptr<CDeliveryReport>>;

// The number of the address field at the start of `hex` (length in digits, type, semi-octets).
// `used` receives the digit count made even, so the caller can step over the field (4 + used).
// A length that is not a value logs "Incorrect  input message mobile length", a length of 0 logs
// "sender's mobile missing in the input data"; both give "". With `malformed`, it is set when the
// field is cut short or holds anything but decimal digits and a final fill "F" (also "").
std::string DecodeAddress(const std::string& hex, std::size_t& used, CDebugLog* log,
                          bool* malformed = nullptr);

// Decodes one report line (hex text; a trailing CR or LF is ignored). Null when the line is shorter
// than its fields or not hex: the report is dropped, and the reason is written to `log`.
std::unique_ptr<CDeliveryReport> DecodeStatusReport(const std::string& line, CDebugLog* log);

// Reads the report line that follows a "+CDS:" header from `comm` (the caller holds the port lock)
// and appends the decoded report to `reports`. False when no line came within the line time-out;
// true when a line was read, also when it was dropped as malformed.
bool ParseStatusReport(CSerialLibraryObject& comm, DeliveryReportQueue& reports, CDebugLog* log);
