// send_job.h: one message file on its way through a sending thread, from its hand-over to its end
// (deleted, moved to "Failed", or put back into the spool folder). Used by the sending thread's own
// sources only: feeder_thread_send.cpp sends, send_job_outcome.cpp reports and settles.
#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/main_window_port.h"
#include "common/message.h"
#include "common/peer_quote.h"
#include "platform/format.h"
#include "textsender/engine/feeder_thread.h"
#include "textsender/engine/message_parts.h"

namespace send_job {

inline constexpr int kChunk = 4096;

inline std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return "";
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

inline bool IsConnectionLevel(int code) {
    return CMessageFeeder::IsConnectionLevel(code);
}

// A number as it may appear in an event or a notification: control bytes written out.
inline std::string Printable(const std::string& number) {
    return EscapeControlBytes(number);
}

inline std::u16string WideText(const std::string& bytes) {
    std::u16string wide;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const char16_t unit = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                    (static_cast<unsigned char>(bytes[i + 1]) << 8));
        if (unit == 0) {
            break;
        }
        wide.push_back(unit);
    }
    return wide;
}

}  // namespace send_job

// One message on its way, owned by the sending thread for the length of OnSendMessage.
class CFeederThread::SendJob {
public:
    SendJob(CFeederThread& thread, std::string path) : m_Thread(thread), m_strPath(std::move(path)) {}
    ~SendJob() { WriteHeldRow(); }
    SendJob(const SendJob&) = delete;
    SendJob& operator=(const SendJob&) = delete;

    void Run();
    // The file went back into the spool because the peer could not be reached (or would not take the
    // request): the next file would fare no better until the peer is back.
    bool PeerAway() const { return m_bPeerAway; }

private:
    struct Destination {
        std::string number;     // as stored in the file
        bool failed = false;    // refused, or not reached in some part: not served by this message
        bool removed = false;   // invalid: dropped from the message
        bool reported = false;  // its failure already has an event and a notification
        bool done = false;      // served in full before the connection was renewed
        int parts = 0;          // parts that reached it
        bool tried = false;     // the channel was asked for it and did not take it
        int error = -1;         // the channel's error code then
        int stopped_by = -1;    // not tried: the index of the number whose failed send stopped it
        std::string reference;  // the message reference the channel returned for it, "" when none
    };

    bool Take();
    void RefuseBadNumbers();
    bool PrepareParts();
    void SendAllParts();
    void SendPart(const std::string& part, int& carry);
    bool SendSingle(Destination& destination, const std::string& part, int& carry);
    // Cuts the reference of a send to the length a reference may have and keeps it for the number.
    static void KeepReference(Destination& destination, std::string& reference);
    void SendGroup(std::size_t& j, const std::string& part, int& carry);
    // Keeps the part's numbers from `from` on for Failed, as stopped by the number at `stopped_by`.
    void LeaveRestOfPart(std::size_t from, std::size_t stopped_by);
    void ReportFailure(std::size_t index, int code);
    // What a notification adds about a number that ends in Failed: that it was refused and which numbers
    // it stopped (TriedDetail), or that it was not tried and what stopped it (UntriedDetail). HTML.
    std::string TriedDetail(std::size_t index) const;
    std::string UntriedDetail(const Destination& destination) const;
    void ReportInvalid(Destination& destination);
    void ReportLeftForFailed();
    // A file that cannot be read or parsed as a message goes to "Failed", with an event and a notification.
    void ReportUnreadable();
    // A file this user may not open (`error`) goes to "Failed" without its lock, with an event and a
    // notification; one that cannot be moved either stays, with a log line.
    void SetAsideUnopenable(int error);
    // The event and the administrator notification for a file set aside; `text` is plain.
    void ReportFileSetAside(const std::string& text);
    void Finish();
    // A text longer than the parts SMSLimit allows reached its served numbers cut short: one event and
    // one notification for the message, naming them.
    void ReportCutShort();
    // The channel's request never went out because its peer could not be reached or refused the
    // log-on: told once per episode, as a failure to open the channel is.
    void ReportOutage();
    // The tblSMSSent row of a send waits here until the next send, a pause or the end of the message,
    // so that a message that served one number writes its two rows in one transaction. Nothing that
    // waits on a peer comes between the send and the row.
    void HoldSentRow(const std::string& number, const std::string& part, const std::string* reference);
    void WriteHeldRow();
    // The held row and the RequestMobile update of each served number: together when the database
    // takes them as one transaction, else each on its own with its own tries.
    void WriteRows(const std::vector<std::string>& served);
    void Reconnect();
    void PrepareRetry();
    void Pause();
    bool Stopping() const { return m_Thread.m_pContext->Stopping->IsSet(); }
    bool IsPending(const Destination& destination) const {
        return !destination.failed && !destination.removed && !destination.done;
    }
    bool IsServed(const Destination& destination) const {
        if (destination.removed) {
            return false;
        }
        return destination.done ||
               (!destination.failed && m_nSentParts > 0 && destination.parts == m_nSentParts);
    }
    // Writes what is left (unserved numbers) and sends the file to `folder`; deletes it when nothing is left.
    void Settle(const std::string& folder);
    // `detail` (HTML) goes after the number.
    void Notify(int code, const std::string& reason, const std::string& number,
                const std::string& detail = "");
    void Error(const std::string& info) { PostEventNotice(kActionErrorSendingSMSMessage, info, LOG_SMS); }
    void Log(const std::string& text) const { m_Thread.Log(text); }
    CMessageFeeder* Feeder() const { return m_Thread.m_pFeeder.get(); }

    CFeederThread& m_Thread;
    std::string m_strPath;
    std::string m_strRoot;
    std::unique_ptr<CMessage> m_pMessage;
    std::string m_strContent;
    std::vector<Destination> m_Numbers;
    std::unique_ptr<MessageParts> m_pParts;
    bool m_bUnicode = false;
    bool m_bFlash = false;
    bool m_bMultipart = false;
    int m_nReport = 0;
    int m_nSendMode = 0;
    int m_nPartSize = 0;
    int m_nSentParts = 0;
    int m_nLastError = -1;  // none while no send failed
    bool m_bPeerAway = false;
    std::optional<SentRow> m_HeldRow;
};
