// modem_port.h: what the modem channels (GSM modem and phone, CDMA modem) share on their way to the
// COM port: the serial library binding, the port lock taken so that a stop still ends the wait for it,
// and a line reader over the port that ends on a time limit or a stop.
//
// The library's own ReadLine waits up to a minute and knows no stop, so the channels read through
// ReadBytes instead and cut the bytes into lines here. Bytes read but not used yet stay in the reader
// until the next read or until the port is closed; nothing read is dropped without a log line.
//
// Echo: a modem with echo on (ATE1, often the default after ATZ) sends back what was written before
// it answers, and a message text holding "OK" or "ERROR" must never pass for the answer. So every
// write is expected back first: nothing after it is handed out until its echo has come and been
// dropped, or the first line back that is not the echo shows that the modem does not echo. A command
// ("AT...") always tells which; what follows a command (a message body) is expected back only when
// the command was. Modems often leave Ctrl-Z and ESC out of their echo. And a final result code counts
// only as a whole line of its own (FinalResult), never as a word inside a line.
//
// Unsolicited lines (modem_unsolicited.h) come whenever the modem has something to say: just before
// the echo, inside it (between its lines, even inside one) or after it. They are never the echo and
// never decide whether the modem echoes: where the echo is awaited, line ends, whole unsolicited lines
// (with the line an incoming message or status report brings) and the rest of a line begun before
// the write are passed over and left to be read as lines, and the echo is looked for after them. The
// readers skip unsolicited lines too (ModemUnsolicited), so none ever passes for an answer.
//
// Text entry: a host that died between "AT+CMGS" and the end of its message leaves a GSM modem at its
// send prompt, taking every byte as message text: a command written then is swallowed, never answered,
// and a Ctrl-Z would send it all as a message. CancelTextEntry writes ESC before the first command
// on an open of the port (a modem not at its prompt ignores it) and drops what the modem answers;
// it does so only while such an entry may be open: at the start (the serial library knows nothing of
// the modem yet) and after an exchange broke off (the port was closed while an answer was due, or a
// read or write failed). Once it was cancelled, later opens write no ESC and wait for nothing.
//
// One port: the serial library drives one port per process and would answer an open of another with
// it, so Open refuses a port other than the one open, saying so (OpenFailure, OtherPortOpen).
//
// A stop ends the reads and pauses at once, or, while a stop grace is set (SetStopGrace, for the
// answer to a message the modem already took), that long after one of them first saw it. Whatever has
// come by then is still taken in and read as lines.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/quenbridge_binding.h"
#include "platform/clock.h"

class CDebugLog;
class WakeEvent;

// What a whole line from the modem is as a final result code.
enum class ModemFinal {
    kNone,   // no final result code: information, an unsolicited line, a leftover
    kOK,     // "OK"
    kError,  // "ERROR", "ERROR: <n>", "+CMS ERROR: <n>", "+CME ERROR: <n>"
};

// Owned by one modem channel; used by the thread that owns the channel. The serial library object it
// reaches is shared by every modem channel of the process, under the system-wide port lock.
class ModemPort {
public:
    // The longest line a modem sends (a PDU of 176 octets as hex is 352 characters).
    static constexpr std::size_t kMaxLine = 2048;
    // A modem that sends nothing for this long has not answered.
    static constexpr Milliseconds kLineWait{60000};
    // Longest wait for the port lock in Disconnect, which must not hang on a channel that never lets go.
    static constexpr Milliseconds kCloseLockWait{10000};
    // How long a modem has to answer the ESC of CancelTextEntry after its last byte; one that says
    // nothing in that time was not at its prompt (a real modem answers within milliseconds).
    static constexpr Milliseconds kCancelAnswerWait{500};

    // What Open gives on failure; the same numbers as the sending channels' error codes.
    static constexpr int kPortOpenFailed = 4;
    static constexpr int kPortSettingsFailed = 5;

    enum class Read {
        kLine,      // a line came
        kTimeout,   // nothing (or no line end) within the limit
        kStopped,   // the stop signal was set
        kFailed,    // the port failed, or a line ran past kMaxLine
        kOverLong,  // with SetSkipOverLong: a line ran past kMaxLine and was dropped up to its end
    };

    explicit ModemPort(CDebugLog* log) : m_pLog(log) {}
    ModemPort(const ModemPort&) = delete;
    ModemPort& operator=(const ModemPort&) = delete;

    // Binds the serial library named by QuenbridgeDll of <channels>\<modem> ("Feeders" for the sending
    // channels, "Receivers" for the receivers); failures go to the log.
    bool Bind(const std::string& modem, const std::string& channels = "Feeders");
    CSerialLibraryObject* Comm() const { return m_Binding.Comm(); }
    // Why there is no serial library object, naming the registry value, the path and the reason ("" when
    // bound): for the channel's report of a failed connect.
    const std::string& BindFailure() const { return m_Binding.FailureDetail(); }

    void SetStop(const WakeEvent* stop) { m_pStop = stop; }
    // A run flag instead of (or beside) a stop signal: clearing it stops the waits.
    void SetRunFlag(const std::atomic<bool>* running) { m_pRunning = running; }
    bool Stopped() const;
    // With a grace above zero, a stop ends the reads and pauses only `grace` after one of them first
    // saw it (for the answer to a message the modem already took); 0, the default, ends them at once.
    // Setting it again starts afresh.
    void SetStopGrace(Milliseconds grace);
    // A receiver skips an over-long line alone and reads on (ReadLine gives kOverLong once for it);
    // otherwise such a line fails the read.
    void SetSkipOverLong(bool skip) { m_bSkipOverLong = skip; }

    // Takes the port lock, in slices so that a stop ends the wait: kLine when taken, kStopped, or
    // kFailed when the lock cannot be reached. With `limit` above zero, kTimeout after that long.
    // Without `honour_stop` the stop does not end the wait (for closing on the way out).
    Read Lock(Milliseconds limit = Milliseconds(0), bool honour_stop = true);
    void Unlock();

    // With the lock held: opens COM `port` (one open count of the shared port) and applies `params`.
    // 0 on success, else kPortOpenFailed or kPortSettingsFailed (the sending channels' error codes). Whatever
    // waits on a freshly opened port is stale (an answer to someone else's command) and is logged and
    // discarded.
    int Open(int port, const std::string& params);
    // With the lock held: Open, logging the settings first and, when the port does not open, its number.
    int OpenLogged(std::uint32_t port, const std::string& params);
    // Why the last Open or ConnectReceiver failed, in the serial library's words where it gave some
    // ("/dev/ttyS7: No such file or directory (2)"); "" after one that succeeded.
    const std::string& OpenFailure() const { return m_strOpenFailure; }
    // True when the last Open was refused because the serial library has another port open (the one
    // port of the process, opened by another channel); OpenFailure names both ports.
    bool OtherPortOpen() const { return m_bOtherPortOpen; }
    // What OpenFailure says when there is no serial library to open the port with.
    static constexpr const char* kNoSerialLibrary = "the serial library is not loaded";
    // A receiver's connect step: takes the lock, opens the port (OpenLogged) and runs `prepare` (may be
    // empty), closing the port again when that fails. True at once when the port is open already.
    bool ConnectReceiver(std::uint32_t port, const std::string& params, const std::function<bool()>& prepare);
    // The init strings of <channels>\GSMMODEM: "InitString0", "InitString1", ... up to the first missing
    // or empty one. One holding a control character (a line break would make it several commands) is
    // left out with a log line.
    std::vector<std::string> InitStrings(const std::string& channels) const;
    // On the way out (a channel's Disconnect): when open, takes the lock (at most kCloseLockWait, whatever
    // the stop), closes and unlocks; `announce` logs it first. True when it closed the port.
    bool Release(bool announce);
    // With the lock held: gives back this channel's open count, forgetting unread bytes. Safe when
    // not open.
    void Close();
    bool IsOpen() const { return m_bOpen; }

    // With the lock held, before the first command on this open of the port (once; later calls
    // return true at once): while the serial library says a text entry may be open, ESC, never
    // Ctrl-Z, ends it, and its answer (a final result code, or nothing within kCancelAnswerWait,
    // waited for asleep) is read and dropped; then the library hears that none is open. Otherwise
    // nothing is written. False when the write or the port failed or the stop ended the wait.
    bool CancelTextEntry();

    // With the lock held: writes every byte of `bytes`. False when the write fails or `bytes` holds
    // a NUL, which the library cannot carry. What is written is expected back as echo (see above).
    bool Write(const std::string& bytes);

    // The final result code `line` (a line as ReadLine gives it) is, judged on the whole line.
    static ModemFinal FinalResult(const std::string& line);
    // True when `line`, blanks at its end aside, is exactly `text` (a channel's own confirmation line).
    static bool IsWholeLine(const std::string& line, const std::string& text);

    // The next non-empty line (without its line end), waiting up to `limit` after the last byte.
    Read ReadLine(std::string& line, Milliseconds limit);
    // Like ReadLine, but also ends when what has come so far, after a line start, is `prompt`
    // (returns kLine with `line` == `prompt`).
    Read ReadLineOrPrompt(std::string& line, const std::string& prompt, Milliseconds limit);
    // The lines that are waiting now, without waiting; a part line stays for the next read. False when
    // the port failed or a line ran past kMaxLine.
    bool TakeWaitingLines(std::vector<std::string>& lines, std::string& part);

    // For a part of an answer that is counted rather than framed in lines (a stored text, whose
    // length its listing header gives, may hold line ends of its own): waits until `count` bytes of
    // the answer have come and gives them in `bytes` as they are, without taking them (kLine). On
    // kTimeout, kStopped or kFailed `bytes` holds what came so far.
    Read PeekAnswer(std::string& bytes, std::size_t count, Milliseconds limit);
    // Takes the first `count` bytes of the answer (at most what came).
    void TakeAnswer(std::size_t count);
    // The byte that ended the last line ReadLine gave ('\r' or '\n'); the LF of a CR LF may still be
    // waiting in front of what follows.
    char LastLineEnd() const { return m_cLineEnd; }
    // True when more than line ends of the answer has come and not been read.
    bool PartLineWaiting() const;

    // Waits `span`; false when the stop signal ended the pause.
    bool Pause(Milliseconds span);

    void Log(const std::string& text) const;
    CDebugLog* DebugLog() const { return m_pLog; }

private:
    // True when the stop (after the grace, when one is set) ends a wait now.
    bool StopEndsWait();
    // One wait of a read for more bytes. `last_byte` and `looked_after_stop` belong to the read and
    // carry from one call to the next.
    struct ByteWait {
        std::chrono::steady_clock::time_point last_byte = std::chrono::steady_clock::now();
        bool looked_after_stop = false;
    };
    // Waits a slice for more bytes. Empty when the read goes on (bytes came, or the limit has not run
    // out); otherwise how the read ends.
    std::optional<Read> WaitForBytes(ByteWait& wait, Milliseconds limit);
    // Reads what is waiting into m_strPending; -1 on a failed port, else the count read.
    int Gather();
    // Takes the first whole non-empty line from m_strPending (before an echo still awaited).
    bool TakeLine(std::string& line);
    // Drops the echo awaited from m_strPending as far as it has come; see the file comment.
    void MatchEcho();
    // What stands at `at` of m_strPending, where the echo awaited does not go on; `echo_start`: no
    // byte of the echo matched before `at` this time. For kPassed, `past` is after what was passed.
    enum class NotEcho {
        kPassed,     // a line end, an unsolicited line, the rest of a line begun before the write
        kUndecided,  // a line that may still turn out to be unsolicited: more must come
        kAnswer,     // the modem's answer (or the echo broke off)
    };
    NotEcho NotEchoAt(std::size_t at, bool echo_start, std::size_t& past) const;
    // Passes the whole line beginning at `start` and, for an unsolicited line that brings one, the line
    // after it: kPassed with `past` after them, or kUndecided while they have not come whole.
    NotEcho PassLine(std::size_t start, std::size_t& past) const;
    // The echo awaited came whole, ending before `end` of m_strPending.
    void EchoCame(std::size_t end);
    // How much of m_strPending may be read as answer lines: all, or what came before an echo awaited.
    std::size_t AnswerBytes() const { return m_strEcho.empty() ? m_strPending.size() : m_nEchoAt; }
    // Drops `count` bytes from the front of m_strPending (all of them answer bytes).
    void DropFront(std::size_t count);
    // Tells the serial library that the modem may hold a text entry now (an exchange broke off).
    void ExchangeBrokeOff();
    // Keeps the serial library's reason for a failed open as OpenFailure, or `otherwise`.
    void NoteOpenFailure(CSerialLibraryObject* comm, const char* otherwise);
    // The most bytes of the library's reason kept.
    static constexpr std::size_t kMaxFailureBytes = 256;

    enum class Echo { kUnknown, kOn, kOff };

    CDebugLog* m_pLog;                              // borrowed; may be null
    const WakeEvent* m_pStop = nullptr;             // borrowed
    const std::atomic<bool>* m_pRunning = nullptr;  // borrowed
    QuenbridgeBinding m_Binding;
    bool m_bOpen = false;
    bool m_bSkipOverLong = false;
    bool m_bDropping = false;      // dropping the rest of an over-long line
    std::size_t m_nDropped = 0;    // bytes of it dropped so far
    std::string m_strPending;      // bytes read and not yet taken as a line
    std::string m_strEcho;         // the rest of what was written and is still expected back
    std::size_t m_nEchoAt = 0;     // where in m_strPending the echo awaited begins (or goes on)
    bool m_bEchoBegun = false;     // some of the echo awaited came already (and was dropped)
    Echo m_Echo = Echo::kUnknown;  // what the last command showed of the modem's echo
    char m_cLineEnd = '\r';        // LastLineEnd
    std::string m_strOpenFailure;  // OpenFailure
    Milliseconds m_StopGrace{0};   // SetStopGrace
    bool m_bGraceRunning = false;  // a wait saw the stop while the grace was set
    std::chrono::steady_clock::time_point m_GraceEnd;

    bool m_bTextEntryCancelled = false;  // CancelTextEntry ran on this open of the port
    bool m_bAnswerDue = false;           // written since the last final result code came
    bool m_bOtherPortOpen = false;       // OtherPortOpen
};

// Printable form of modem bytes for the debug log (control bytes as "\xNN").
std::string ModemBytesForLog(const std::string& bytes);
