/*
 * Supplies the defaults every receiver shares: GSM 7-bit decoding that can log each decoded code,
 * refusing a sender number with a zero byte, checking the borrowed stop signal, and handing out a
 * recorded failure reason once.
 */
#include "pollserver/pollers/message_poller.h"

#include "common/channel/gsm7.h"
#include "common/debug_log.h"
#include "platform/format.h"
#include "platform/wake_event.h"
#include "pollserver/tolvarn_log.h"

bool CMessagePoller::DecodeGSM7(std::string_view codes, std::string& text) {
    CDebugLog& log = TolvarnDebugLog();
    // Each decoded pair is logged only while the debug log is open.
    Gsm7::Decode(codes, text, [&log](unsigned char code, unsigned char character) {
        if (log.IsOpen()) {
            log.Write(Format("decode: %02X %02X", code, character));
        }
    });
    return true;
}

std::string CMessagePoller::RefusedSenderReason(const std::string& number) const {
    return number.find('\0') == std::string::npos ? "" : "holds a zero byte";
}

bool CMessagePoller::StopSignalled() const {
    return m_pStop != nullptr && m_pStop->IsSet();
}

std::string CMessagePoller::TakeFailureReason() {
    std::string reason;
    // Swapping leaves the member empty, so a second call answers "".
    reason.swap(m_strFailureReason);
    return reason;
}
