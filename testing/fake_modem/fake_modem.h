// fake_modem.h: a scripted GSM/CDMA modem on a pseudo-terminal pair, for tests and by hand.
//
// The modem holds the master side; the serial library opens the slave side, usually through the
// link $VANTRELL_HOME/dev/COM<n>. Every byte the modem receives is recorded. Commands are lines
// ended by CR; each is answered by the first rule that matches it. An answer ">" sends the send
// prompt "\r\n> " and takes what follows, up to Ctrl-Z, as a PDU (ESC cancels it, answered "OK"
// unless SetCancelAnswer says otherwise), which the rule "PDU" answers. LeaveAtPrompt puts the modem
// at that prompt, as a sender that died mid-message leaves it. Every other answer line goes out as
// "\r\n<line>\r\n"; "{ref}" in it becomes the number of PDUs taken so far (1 for the first). A command no
// rule matches is answered "ERROR".
//
// A CDMA send, "AT$HSMSSD=<number>,<length>,...", is followed by <length> bytes of text in the same
// write; the modem takes them as the message and answers the command (matched as written) after them.
// The messages taken (PDUs, text-mode texts, CDMA texts) are kept with their destination number and
// whether the modem accepted them (its answer holds "OK" and no "ERROR").
//
// Unsolicited lines (InjectUnsolicited) go out at chosen spots of the modem's dialogue: before the
// echo of what it receives, inside that echo, after it, or just before the final result code of an
// answer (a CDMA read, which ends in the message's text, gets none there), as a real modem sends
// "+CMTI:", "RING" or a status report whenever one comes up.
//
// Stored messages (StoreMessage) answer, when no rule but an "else" rule matches the command:
// "AT+CMGL=<stat>" (a listing in PDU mode, each entry an SMS-DELIVER PDU), "AT+CMGL=\"ALL\"" (a listing in
// text mode, each text as stored, line breaks and all, framed as a modem frames it; after "AT+CSDH=1",
// until "ATZ", each header ends in the sender's type of address and the text's length), "AT+CMGR=<index>"
// (one entry, in the mode of the last "AT+CMGF"), "AT+CMGD=<index>" (deletes it; "AT+CMGD= <index> " as a
// CDMA modem takes it is answered "+CMGD: OK"), "AT+CPMS" (one storage, "SM") and the CDMA modem's
// "AT$HSMSML=<1|2>" (the first unread or read index) and "AT$HSMSRD=<index>". "ATZ", "AT", "AT+CMGF=<0|1>"
// and "AT+CSDH=<0|1>" are then answered "OK"; the rule "AT+CSDH=* => ERROR" makes a modem that gives no
// lengths.
//
// Rules as text, one per line ("#" starts a comment):
//   ATZ => OK                     an exact command
//   AT+CMGS=* => >                a command that starts with "AT+CMGS="
//   AT [2] =>                     the first two "AT" get no answer at all, later ones the next rule
//   AT => OK
//   PDU => +CMGS: {ref} | OK      the answer to each PDU, lines split at " | "
//   else AT* => OK                tried only when no other rule and no stored-message command answers
//   * => ERROR                    anything else
#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// One message the modem took.
struct FakeModemMessage {
    std::string number;  // the destination, "+" and digits for an international one
    std::string body;    // the PDU hex or the text as written
    bool accepted = false;
};

struct FakeModemRule {
    std::string command;               // exact text, a prefix ending in "*", "*" or "PDU"
    std::vector<std::string> answers;  // empty: no answer
    int times = -1;                    // how often the rule applies; -1 always
    bool after_store = false;          // written "else ...": tried after the stored-message commands
};

// What a modem answers when nobody gave it rules, as a GSM modem and a CDMA modem do: every other "AT"
// command "OK", the send prompt for AT+CMGS and "+CMGS: <n>" and "OK" for each PDU, "OK" and
// "$HSMSSD: OK" for a CDMA send; the stored-message commands answer from the store.
inline constexpr const char* kFakeModemDefaultRules =
    "AT+CMGS=* => >\n"
    "PDU => +CMGS: {ref} | OK\n"
    "AT$HSMSSD=* => OK | $HSMSSD: OK\n"
    "else AT* => OK\n";

// Where the modem puts unsolicited lines into what it sends back for the bytes it receives.
enum class FakeModemSpot {
    kBeforeEcho,    // as bytes come, before their echo (without echo: before anything sent for them)
    kInsideEcho,    // inside the echo of the bytes: after each line end within it, else in its middle
    kAfterEcho,     // after the echo, before the bytes are answered
    kBeforeAnswer,  // before the final result code of an answer ("OK", "ERROR", ...) or the prompt
};

// Parses rules written as above; false (with the line in `error`) for a line without "=>".
bool ParseFakeModemRules(const std::string& text, std::vector<FakeModemRule>& rules, std::string* error);

// Owned by one test or by the program. Start opens the pair and starts its one thread, which reads
// and answers; the other calls may come from any thread. Stop (or destruction) ends the thread and
// closes the pair. Not copyable.
class FakeModem {
public:
    FakeModem();
    ~FakeModem();
    FakeModem(const FakeModem&) = delete;
    FakeModem& operator=(const FakeModem&) = delete;

    // Rules are tried in the order added. Set them before Start or at any time after.
    void AddRule(const FakeModemRule& rule);
    bool AddRules(const std::string& text, std::string* error);
    // Rules tried before every rule added so far (in the order written), e.g. "PDU [1] => ERROR" for
    // the next message only.
    bool AddRulesFirst(const std::string& text, std::string* error);
    // Every message to `number` is refused ("+CMS ERROR: 500", or "ERROR" for a CDMA send), whatever
    // the rules say.
    void RefuseNumber(const std::string& number);
    // The answers to the next `count` messages are held back and go out `delay` later. With
    // `in_order`, a held answer goes out at the latest just before the answer to the next command, as
    // a modem that answers in order does.
    void AnswerLate(std::chrono::milliseconds delay, int count = 1, bool in_order = false);
    // The next `count` writes of the modem go out a few bytes at a time.
    void SplitAnswers(int count);
    // When the next command starting with `command` ("PDU" for the next message) comes, the modem
    // hangs up instead of answering, then comes back at once as Restart does.
    void HangUpOn(const std::string& command);
    // Stores a received message from `number` ("+" and digits, digits, or a name); its index is the
    // next free one from 1. Gives the index.
    int StoreMessage(const std::string& number, const std::string& text);
    // With `silent`, a listing ("AT+CMGL", "AT$HSMSML") finding no stored message gets no answer, as
    // from a modem too slow to answer: a receiver then waits on it.
    void SetSilentWhenEmpty(bool silent);
    // The indexes of the messages stored and not deleted, in order.
    std::vector<int> StoredIndexes() const;
    // Closes the pseudo-terminal pair, so every open side sees a hang-up, and opens a new one under
    // the same link at once. The rules and what was recorded stay.
    bool Restart();
    // Waits until the modem has come back `count` times in all (hang-ups and restarts).
    bool AwaitRestarts(int count, std::chrono::milliseconds limit) const;
    // Puts the modem at its send prompt holding `taken` as message text, as a sender that died after
    // "AT+CMGS" leaves it: every byte that comes is text (a command too, unanswered) until ESC cancels
    // it all or Ctrl-Z sends it all as a message (a PDU, answered by the rule "PDU"). Before Start the
    // modem starts so; after it, the call returns once the modem is there.
    void LeaveAtPrompt(const std::string& taken = "");
    // Whether ESC at the send prompt is answered "OK" (the default) or, as by some modems, not at all.
    void SetCancelAnswer(bool answer);
    // Echo every received byte back, as a modem does after ATE1 (off by default); without
    // `echo_control`, Ctrl-Z and ESC are left out of the echo, as many modems do.
    void SetEcho(bool echo, bool echo_control = true);
    // From now on, each time the modem comes to `spot` it sends the next of `bursts` (in turn, each
    // as written: a burst carries its own CR LF framing, e.g. "\r\n+CMTI: \"SM\",1\r\n"), `count`
    // times in all (-1: without end). Empty `bursts` stop it.
    void InjectUnsolicited(FakeModemSpot spot, const std::vector<std::string>& bursts, int count = -1);
    // How many bursts went out at `spot` so far.
    int InjectedCount(FakeModemSpot spot) const;
    // Called with one line per event ("<< AT\r", ">> OK"), from the modem's thread. Set before Start.
    void SetLog(std::function<void(const std::string&)> log);

    // Opens the pair and puts the slave side in raw mode before anyone may write: bytes that reach a
    // pseudo-terminal before that are lost. True once the modem is ready.
    bool Start(std::string* error);
    void Stop();

    // The slave side's path ("/dev/pts/7").
    const std::string& DevicePath() const { return m_strDevice; }
    // Makes `path` a symbolic link to the slave side (replacing an old link, never another file).
    bool LinkAs(const std::string& path, std::string* error);

    // Sends bytes as they are (an unsolicited line must carry its own CR LF).
    bool Send(const std::string& bytes);

    // Everything received so far, command lines without their CR, and the PDUs taken.
    std::string Received() const;
    std::vector<std::string> Commands() const;
    std::vector<std::string> Pdus() const;
    std::vector<FakeModemMessage> Messages() const;
    // Everything the modem has written so far.
    std::string Sent() const;
    // Waits until the modem has written `line` as an answer line `count` times in all.
    bool AwaitSent(const std::string& line, int count, std::chrono::milliseconds limit) const;
    // How often the port was opened by others (the modem's own hold on it is not counted; 0 when the
    // system gave the modem no watch on its port).
    int Connections() const;
    // Waits until the received bytes hold `part` (`count` times); false when `limit` ran out.
    bool AwaitReceived(const std::string& part, std::chrono::milliseconds limit, int count = 1) const;

private:
    struct Stored {
        int index = 0;
        std::string number;
        std::string text;
        bool read = false;
    };
    struct Injection {
        std::vector<std::string> bursts;
        std::size_t next = 0;
        int left = 0;  // -1: without end
        int sent = 0;
    };
    struct Held {
        std::string bytes;
        std::chrono::steady_clock::time_point due;
        bool in_order = false;
    };

    bool AddParsedRules(const std::string& text, std::string* error, bool first);
    // Opens a new pair (master, slave in raw mode, the open watch); false with `error` set.
    bool OpenPair(std::string* error);
    void ClosePair();
    // On the modem's thread: a hang-up and a new pair under the same link.
    void Reopen();
    void Run();
    void Take(char byte);
    // A byte at the send prompt: text, or Ctrl-Z (the message goes out) or ESC (cancelled).
    void TakeText(char byte);
    // The prompt state LeaveAtPrompt asks for (m_Lock held, or before the thread runs).
    void SetAtPrompt(const std::string& taken);
    // On the modem's thread: what LeaveAtPrompt asked for while the thread runs.
    void ApplyPromptDue();
    // True (and the hang-up used) when the modem is to hang up on `command`.
    bool HangsUpOn(const std::string& command, bool pdu);
    // Answers `command` (a PDU when `pdu`) by the rules; `message`, when the command ends a message,
    // is recorded with the modem's verdict.
    void Answer(const std::string& command, bool pdu, std::optional<FakeModemMessage> message);
    // The answers of the first rule (of the "else" rules with `after_store`) that takes the command
    // and still applies, which it uses up once; false when none does. m_Lock held.
    bool AnswerByRule(const std::string& command, bool pdu, bool after_store,
                      std::vector<std::string>& answers);
    // The built-in answer to `command` from the message store; false when it is none of its commands.
    bool AnswerFromStore(const std::string& command, std::vector<std::string>& answers);
    // Follows the settings a command changes once the modem answered it "OK" ("AT+CSDH", "ATZ").
    // m_Lock held.
    void NoteSettings(const std::string& command, const std::vector<std::string>& answers);
    // The next burst to send at `spot`, or "" (m_Lock not held).
    std::string NextInjection(FakeModemSpot spot);
    // On the modem's thread: sends the echo of received bytes (none when `echoed` is empty) with the
    // unsolicited lines due before, inside and after it.
    void EchoWithInjections(const std::string& echoed);
    // `answer` (answer lines as sent) with the burst due before its final result code put in.
    std::string WithInjectionBeforeFinalLine(std::string answer);
    // Sends the held answers that are due (all of them with `before_command` for in-order ones).
    void SendHeld(bool before_command);
    bool WriteAll(const std::string& bytes);
    void Log(const std::string& line);
    // Counts the opens the watch has seen (m_Lock held).
    void CountOpens() const;

    int m_nMaster = -1;
    int m_nSlave = -1;  // kept open so the pair lives while no one else has the slave open
    int m_nWake = -1;   // eventfd that ends the thread
    std::string m_strDevice;
    std::thread m_Thread;

    mutable std::mutex m_Lock;
    mutable std::condition_variable m_Received;
    std::vector<FakeModemRule> m_Rules;  // guarded by m_Lock
    bool m_bEcho = false;                // guarded by m_Lock
    bool m_bEchoControl = true;          // guarded by m_Lock
    std::function<void(const std::string&)> m_Log;
    std::string m_strReceived;                 // guarded by m_Lock
    std::vector<std::string> m_Commands;       // guarded by m_Lock
    std::vector<std::string> m_Pdus;           // guarded by m_Lock
    std::vector<FakeModemMessage> m_Messages;  // guarded by m_Lock
    std::vector<Stored> m_Stored;              // guarded by m_Lock
    int m_nNextIndex = 1;                      // guarded by m_Lock
    bool m_bSilentWhenEmpty = false;           // guarded by m_Lock
    bool m_bTextMode = false;                  // guarded by m_Lock: the last "AT+CMGF" asked for text
    bool m_bHeaderLengths = false;             // guarded by m_Lock: "AT+CSDH=1" taken since "ATZ"
    std::vector<std::string> m_Refused;        // guarded by m_Lock
    std::string m_strSent;                     // guarded by m_Lock
    std::vector<Held> m_Held;                  // guarded by m_Lock
    Injection m_Injections[4];                 // guarded by m_Lock; by FakeModemSpot
    int m_nLateCount = 0;                      // guarded by m_Lock
    std::chrono::milliseconds m_LateDelay{0};  // guarded by m_Lock
    bool m_bLateInOrder = false;               // guarded by m_Lock
    int m_nSplitCount = 0;                     // guarded by m_Lock
    std::string m_strHangUpOn;                 // guarded by m_Lock
    bool m_bStopping = false;                  // guarded by m_Lock
    bool m_bRestartDue = false;                // guarded by m_Lock
    std::optional<std::string> m_PromptDue;    // guarded by m_Lock: LeaveAtPrompt's text, not yet applied
    int m_nPromptsSet = 0;                     // guarded by m_Lock: LeaveAtPrompt calls applied
    bool m_bCancelAnswer = true;               // guarded by m_Lock
    int m_nRestarts = 0;                       // guarded by m_Lock
    std::string m_strLink;                     // guarded by m_Lock
    int m_nWatch = -1;                         // inotify descriptor watching the slave's opens
    mutable int m_nOpens = 0;                  // guarded by m_Lock
    std::string m_strLine;                     // the modem thread's only
    bool m_bTakingPdu = false;                 // the modem thread's only
    std::string m_strPromptCommand;            // the modem thread's only: the command that opened the prompt
    std::size_t m_nTextLeft = 0;               // the modem thread's only: CDMA text bytes still to come
    std::string m_strTextCommand;              // the modem thread's only: the CDMA command being taken
    std::mutex m_WriteLock;                    // one writer at a time on the master side
};
