// gsm_modem_message_feeder.h: the channels to a GSM modem ("GSMMODEM") and a GSM phone ("GSMPHONE")
// on a COM port, with the AT commands of GSM 07.05: messages go out in PDU mode (gsm_submit_pdu.h),
// a plain single message falls back to text mode when the modem refuses PDU mode, and the status
// reports the modem delivers unsolicited ("+CDS:") wait in a queue for FetchDeliveryStatus.
//
// Every exchange holds the system-wide port lock from its first command to its last answer, so the
// poll server's modem receiver and other sending threads wait their turn.
//
// In step: answers to commands (OK, ERROR, "+CMGS:", a prompt) waiting before a command is written
// are out of step; so are an answer that does not come in time and a prompt where a result was due.
// Each closes this channel's hold on the port (ERROR_CONNECTIONLOST unless a more precise code is
// known), so a late answer is never taken for the answer to another message: a modem answers in
// order, so an answer that comes after its wait ended arrives before the next command's answer and
// is found out of step there at the latest (before a prompt, which every message waits for). A send
// given up while its prompt may still come cancels that prompt (ESC) first. Unsolicited lines
// ("+CMTI:", "RING", "NO CARRIER", ... and the message an "+CMT:" brings; ModemUnsolicited) are logged
// and skipped wherever they come, never taken for an answer; "+CDS:" reports are queued.
//
// At a stop nothing more is written (no "AT+CMGS" for a further part, no message after a prompt that
// came with the stop, which is cancelled with ESC). The answer to a message already written with its
// Ctrl-Z is still taken when it comes within StopAnswerGraceTiming() after the stop; a stop while the
// prompt is awaited ends the wait at once.
//
// Text mode carries the converted GSM codes as bytes: a text whose codes include 0 ("@", which the
// library cannot write) or the escape code (which would cancel the send) is refused there
// (ERROR_TEXTREFUSED) instead of going out cut short.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "common/modem_unsolicited.h"
#include "textsender/feeders/delivery_report.h"
#include "textsender/feeders/gsm_submit_pdu.h"
#include "textsender/feeders/modem_message_feeder.h"

class CDebugLog;

// Owned by one sending thread like every channel (see CModemMessageFeeder for what it holds).
class CGSMModemMessageFeeder : public CModemMessageFeeder {
public:
    // The send prompt after "AT+CMGS=".
    static constexpr const char* kPrompt = "> ";
    static constexpr Milliseconds kPromptWait{60000};
    static constexpr Milliseconds kLinePause{50};

    explicit CGSMModemMessageFeeder(CDebugLog* log);
    ~CGSMModemMessageFeeder() override;

    bool Connect() override;
    void Disconnect() override;
    bool SendMessage(const std::string& number, const std::string& text, int report, int& carry,
                     std::string* reference) override;
    bool SendFlashMessage(const std::string& number, const std::string& text, int report,
                          std::string* reference) override;
    bool FetchDeliveryStatus(DeliveryStatus& status) override;
    bool SendMultipartMessage(const std::string& number, const std::string& text, int report, int& carry,
                              std::string* reference) override;
    bool SendUnicodeMessage(const std::string& number, const std::u16string& text, int report,
                            std::string* reference) override;

    // What an answer after Ctrl-Z means (first match wins).
    struct Verdict {
        bool sent = false;
        int code = ERROR_NONE;  // -1: leave the code as it is
        const char* log = "";
    };
    // `single`: the answer to a plain single send, where "ERROR: 193" also means no network.
    static Verdict ClassifyAnswer(const std::string& answer, bool single);

    // Reports queued and not yet handed out.
    std::size_t QueuedReports() const { return m_DeliveryReports.size(); }
    const std::string& SmscAddress() const { return m_strSmscAddress; }

protected:
    // With the port lock held: opens the port, applies the settings and initialises the modem. The
    // phone first probes with "AT". False (port closed again) on failure.
    virtual bool ConnectLocked();
    // With the port lock held: "ATZ" and the init strings, unless the modem is initialised already;
    // first a text entry a crash may have left open is cancelled (ModemPort::CancelTextEntry).
    bool InitModem();

    enum class Wait { kAnswer, kNone, kOutOfStep, kStopped };
    // Reads the answer to the command just written, up to its final result code, a whole line (in
    // `answer`; ModemPort::FinalResult). Notes "+CSCA:" and "+CMGS:", queues "+CDS:" reports, skips other
    // lines.
    Wait WaitForOKorERROR(std::string& answer);
    // After "AT+CMGS=": 1 prompt, -1 the modem refused, 0 none in time (or out of step, or stopped;
    // m_LastWait says which).
    int WaitForDelimiter();
    // After WaitForDelimiter gave `prompt` (0 or -1): sets the code; when the prompt may still come,
    // cancels it with ESC and closes the port.
    void PromptMissed(int prompt);
    // Before a command: queues waiting reports, logs unsolicited lines; false (connection closed)
    // when an answer to some command is waiting.
    bool InStep();
    // When `line` is unsolicited, or the line one brought: queues it (a status report) or logs it, and
    // true. False for any other line.
    bool TakeUnsolicited(const std::string& line);
    // As the base, and a report header read is forgotten with the port.
    void Abandon(const std::string& why, int code = ERROR_CONNECTIONLOST) override;

    // Takes the port lock for an operation and checks the port is open and in step; false with the
    // error code set.
    bool BeginExchange(bool single);
    // Writes `command`; false (code 9, or 19 on a stop) when the write failed.
    bool WriteCommand(const std::string& command);
    // AT+CMGS for one PDU, the PDU, Ctrl-Z, the answer: the verdict applied. `single` as above.
    bool SendPdu(const SubmitPdu& pdu, bool single, bool log_verdict, std::string* reference);
    // Each of `parts` in turn while the port stays open: true only when every one was accepted.
    bool SendParts(const std::vector<SubmitPdu>& parts, bool log_verdict, std::string* reference);
    // After "AT+CMGS=": the prompt, `body` and Ctrl-Z, then the answer (in `answer`). False with the
    // code set when a step failed.
    bool SendBody(const std::string& body, std::string& answer);
    // Applies what ClassifyAnswer makes of `answer` (logged with `log_verdict`): the code and, for a
    // message sent, the reference. True when sent.
    bool ApplyVerdict(const std::string& answer, bool single, bool log_verdict, std::string* reference);
    // "AT+CMGF=<mode>" (0 PDU, 1 text): accepted, refused, or failed (port closed, code set).
    enum class FormatAnswer { kAccepted, kRefused, kFailed };
    FormatAnswer SetMessageFormat(int mode, bool single);
    bool SendInTextMode(const std::string& number, const std::string& codes, std::string* reference);
    bool TakeQueuedReport(DeliveryStatus& status);
    void QueueReport(const std::string& line);
    void NoteAnswerLine(const std::string& line);

    std::string m_strSmscAddress;
    std::string m_szMessageRef;
    DeliveryReportQueue m_DeliveryReports;
    Wait m_LastWait = Wait::kAnswer;
    UnsolicitedLines m_Unsolicited;
    bool m_bReconnecting = false;  // the reconnect after "+CMS ERROR: 193" is running
};
