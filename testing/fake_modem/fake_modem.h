// fake_modem.h: a scripted GSM/CDMA modem on a pseudo-terminal pair, for tests and by hand.
//
// The modem holds the master side; the serial library opens the slave side, usually through the
// link $VANTRELL_HOME/dev/COM<n>. Every byte the modem receives is recorded. Commands are lines
// ended by CR; each is answered by the first rule that matches it. An answer ">" sends the send
// prompt "\r\n> " and takes what follows, up to Ctrl-Z, as a PDU (ESC cancels it), which the rule
// "PDU" answers. Every other answer line goes out as "\r\n<line>\r\n"; "{ref}" in it becomes the
// number of PDUs taken so far (1 for the first). A command no rule matches is answered "ERROR".
//
// Rules as text, one per line ("#" starts a comment):
//   ATZ => OK                     an exact command
//   AT+CMGS=* => >                a command that starts with "AT+CMGS="
//   AT [2] =>                     the first two "AT" get no answer at all, later ones the next rule
//   AT => OK
//   PDU => +CMGS: {ref} | OK      the answer to each PDU, lines split at " | "
//   * => ERROR                    anything else
#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct FakeModemRule {
    std::string command;               // exact text, a prefix ending in "*", "*" or "PDU"
    std::vector<std::string> answers;  // empty: no answer
    int times = -1;                    // how often the rule applies; -1 always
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
    // Echo every received byte back, as a modem does after ATE1 (off by default).
    void SetEcho(bool echo);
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
    // Waits until the received bytes hold `part` (`count` times); false when `limit` ran out.
    bool AwaitReceived(const std::string& part, std::chrono::milliseconds limit, int count = 1) const;

private:
    void Run();
    void Take(char byte);
    void Answer(const std::string& command, bool pdu);
    bool WriteAll(const std::string& bytes);
    void Log(const std::string& line);

    int m_nMaster = -1;
    int m_nSlave = -1;  // kept open so the pair lives while no one else has the slave open
    int m_nWake = -1;   // eventfd that ends the thread
    std::string m_strDevice;
    std::thread m_Thread;

    mutable std::mutex m_Lock;
    mutable std::condition_variable m_Received;
    std::vector<FakeModemRule> m_Rules;  // guarded by m_Lock
    bool m_bEcho = false;                // guarded by m_Lock
    std::function<void(const std::string&)> m_Log;
    std::string m_strReceived;            // guarded by m_Lock
    std::vector<std::string> m_Commands;  // guarded by m_Lock
    std::vector<std::string> m_Pdus;      // guarded by m_Lock
    std::string m_strLine;                // the modem thread's only
    bool m_bTakingPdu = false;            // the modem thread's only
    std::mutex m_WriteLock;               // one writer at a time on the master side
};
