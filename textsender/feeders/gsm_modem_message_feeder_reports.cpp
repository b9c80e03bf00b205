// gsm_modem_message_feeder_reports.cpp: what the GSM modem channel does with the lines a modem sends
// unasked: unsolicited lines are skipped, status reports queued and handed out by FetchDeliveryStatus.
#include "textsender/feeders/gsm_modem_message_feeder.h"

namespace {

// A "+CDS:" line without a comma is the header of a status report in PDU mode; its PDU follows.
bool IsReportHeader(const std::string& line) {
    return line.rfind("+CDS:", 0) == 0 && line.find(',') == std::string::npos;
}

}  // namespace

bool CGSMModemMessageFeeder::TakeUnsolicited(const std::string& line) {
    switch (m_Unsolicited.Take(line)) {
        case UnsolicitedLines::Line::kOther:
            return false;
        case UnsolicitedLines::Line::kBrought:
            if (IsReportHeader(m_Unsolicited.BroughtBy())) {
                QueueReport(line);
            } else {
                m_Port.Log("\n Line of an unsolicited line skipped: " + ModemBytesForLog(line));
            }
            return true;
        case UnsolicitedLines::Line::kUnsolicited:
            if (!IsReportHeader(line)) {
                m_Port.Log("\n Unsolicited line skipped: " + ModemBytesForLog(line));
            }
            return true;
    }
    return false;
}

void CGSMModemMessageFeeder::QueueReport(const std::string& line) {
    std::unique_ptr<CDeliveryReport> report = DecodeStatusReport(line, m_Port.DebugLog());
    if (report) {
        m_DeliveryReports.push_back(std::move(report));
    }
}

bool CGSMModemMessageFeeder::TakeQueuedReport(DeliveryStatus& status) {
    if (m_DeliveryReports.empty()) {
        return false;
    }
    const std::unique_ptr<CDeliveryReport> report = std::move(m_DeliveryReports.front());
    m_DeliveryReports.pop_front();
    status.Reference = report->m_strReference;
    status.Number = report->m_strRecipient;
    status.SentTime = report->m_strSentTime;
    status.DeliveredTime = report->m_strDeliveredTime;
    status.Status = report->m_nStatus;
    status.Text = report->m_strText;
    return true;
}

bool CGSMModemMessageFeeder::FetchDeliveryStatus(DeliveryStatus& status) {
    if (TakeQueuedReport(status)) {
        return true;
    }
    if (!BeginExchange(true)) {
        return false;
    }
    if (m_DeliveryReports.empty() && WriteCommand("AT+CSMS?\r")) {
        std::string answer;
        if (WaitForOKorERROR(answer) != Wait::kAnswer) {
            Abandon("no answer to AT+CSMS?");
        }
    }
    m_Port.Unlock();
    return TakeQueuedReport(status);
}
