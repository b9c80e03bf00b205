// cdma_modem_message_feeder.h: the channel to a CDMA modem ("CDMAMODEM") on a COM port, with the
// modem's own send command: "AT$HSMSSD=<number>,<length>,0,1", a CR and the text, in one write; the
// modem confirms with the line "$HSMSSD: OK" or refuses with an error result ("ERROR", "ERROR: <n>"),
// each a whole line, read after the modem's echo of the write (ModemPort). No modem
// initialisation, no delivery reports, no flash, multipart or Unicode sends.
//
// The modem takes exactly <length> bytes as the text, so a text the library cannot write whole (a NUL
// inside) would let the next command become text: such a text is refused (ERROR_TEXTREFUSED), as are
// Ctrl-Z and ESC, which modems take as the end or the cancel of a text, and a text longer than the
// modem's command buffer (kMaxText). An answer that does not come in time, or one waiting before a
// command is written, closes this channel's hold on the port (ERROR_CONNECTIONLOST).
//
// The modem's answers name no message, so one that comes after its wait ended must never be taken for
// the next message's. A modem answers in order: after a wait that ended without the answer, the next
// send first asks "AT" twice and goes on only when each is answered by "OK" alone; a late answer read
// meanwhile closes the port (ERROR_CONNECTIONLOST), and the reconnect drops what is still waiting.
// At a stop nothing more is written; the answer to a message already written is still taken when it
// comes within StopAnswerGraceTiming() after the stop.
// Unsolicited lines (and the line an incoming message brings; ModemUnsolicited) are logged and
// skipped wherever they come, never taken for an answer.
#pragma once
#include <string>

#include "common/modem_unsolicited.h"
#include "textsender/feeders/modem_message_feeder.h"

class CDebugLog;

// Owned by one sending thread like every channel (see CModemMessageFeeder for what it holds).
class CCDMAModemMessageFeeder final : public CModemMessageFeeder {
public:
    static constexpr const char* kCommand = "AT$HSMSSD=";
    static constexpr const char* kConfirmation = "$HSMSSD: OK";
    // The modem's command buffer: the whole write (command, CR and text) fits 1023 bytes.
    static constexpr std::size_t kMaxWrite = 1023;
    static constexpr Milliseconds kLinePause{300};

    explicit CCDMAModemMessageFeeder(CDebugLog* log);
    ~CCDMAModemMessageFeeder() override;

    bool Connect() override;
    void Disconnect() override;
    bool SendMessage(const std::string& number, const std::string& text, int report, int& carry,
                     std::string* reference) override;
    // A CDMA modem has no flash message: false, nothing is sent.
    bool SendFlashMessage(const std::string& number, const std::string& text, int report,
                          std::string* reference) override;

    // The one write of a send: "AT$HSMSSD=%s,%d,0,1\r%s".
    static std::string BuildCommand(const std::string& number, const std::string& text);
    // Why `text` cannot go out through the modem ("" when it can).
    static std::string TextProblem(const std::string& number, const std::string& text);

private:
    // With the lock held, after an answer was lost: the "AT" exchange above. False (port closed) when
    // the late answer came or the modem did not answer; false (port open, ERROR_STOPPED) on a stop.
    bool AnswerNoLongerOwed();
    // True (and logged) when `line` is unsolicited, or the line one brought.
    bool SkipUnsolicited(const std::string& line);
    // With the lock held, before the command: false (port closed) when an answer waits; the line an
    // unsolicited line brings is read first.
    bool InStep();
    // As the base; an unsolicited line's own line still due goes with the port.
    void Abandon(const std::string& why, int code = ERROR_CONNECTIONLOST) override;

    bool m_bAnswerOwed = false;  // a send's wait ended before its answer came
    UnsolicitedLines m_Unsolicited;
};
