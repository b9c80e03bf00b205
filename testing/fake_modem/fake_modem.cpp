// fake_modem.cpp: the scripted modem on a pseudo-terminal pair.
#include "testing/fake_modem/fake_modem.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/system_error.h"
#include "testing/fake_modem/fake_modem_wire.h"

using fake_modem_wire::HoldsAcceptance;
using fake_modem_wire::kCtrlZ;
using fake_modem_wire::kEsc;
using fake_modem_wire::kPrompt;
using fake_modem_wire::Matches;
using fake_modem_wire::ParseCdmaSend;
using fake_modem_wire::StartsWith;
using fake_modem_wire::Substitute;
using fake_modem_wire::Trim;
using fake_modem_wire::Visible;

FakeModem::FakeModem() = default;

// Stop runs here so the thread is joined before the members it reads are destroyed; it also closes
// the pair and the wake event.
FakeModem::~FakeModem() {
    Stop();
}

void FakeModem::AddRule(const FakeModemRule& rule) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Rules.push_back(rule);
}

bool FakeModem::AddRules(const std::string& text, std::string* error) {
    return AddParsedRules(text, error, false);
}

bool FakeModem::AddRulesFirst(const std::string& text, std::string* error) {
    return AddParsedRules(text, error, true);
}

// The whole text is parsed before the lock is taken, so a bad line adds no rule at all. With
// `first`, the batch goes in front as one block and keeps its written order: existing rules [A, B]
// plus "C" and "D" give [C, D, A, B].
bool FakeModem::AddParsedRules(const std::string& text, std::string* error, bool first) {
    std::vector<FakeModemRule> rules;
    if (!ParseFakeModemRules(text, rules, error)) {
        return false;
    }
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Rules.insert(first ? m_Rules.begin() : m_Rules.end(), rules.begin(), rules.end());
    return true;
}

void FakeModem::RefuseNumber(const std::string& number) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Refused.push_back(number);
}

// Only a message's answer is held, and only while m_nLateCount is above zero, so a count of 0 or
// less holds nothing.
void FakeModem::AnswerLate(std::chrono::milliseconds delay, int count, bool in_order) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_LateDelay = delay;
    m_nLateCount = count;
    m_bLateInOrder = in_order;
}

void FakeModem::SplitAnswers(int count) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_nSplitCount = count;
}

void FakeModem::HangUpOn(const std::string& command) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_strHangUpOn = command;
}

// The reopen has to happen on the modem's thread, so this only flags it and wakes that thread
// through the eventfd. It then waits up to 5 s for m_nRestarts to pass the value seen now. It
// gives false when the thread never started or the wait ran out.
bool FakeModem::Restart() {
    std::unique_lock<std::mutex> lock(m_Lock);
    if (!m_Thread.joinable()) {
        return false;
    }
    const int target = m_nRestarts + 1;
    m_bRestartDue = true;
    const std::uint64_t one = 1;
    // An eventfd adds writes to its counter, so several wakes before the thread reads them cost it
    // one read.
    [[maybe_unused]] ssize_t n = ::write(m_nWake, &one, sizeof one);
    return m_Received.wait_for(lock, std::chrono::seconds(5), [&] { return m_nRestarts >= target; });
}

bool FakeModem::AwaitRestarts(int count, std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> lock(m_Lock);
    return m_Received.wait_for(lock, limit, [&] { return m_nRestarts >= count; });
}

void FakeModem::SetEcho(bool echo, bool echo_control) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_bEcho = echo;
    m_bEchoControl = echo_control;
}

void FakeModem::SetLog(std::function<void(const std::string&)> log) {
    m_Log = std::move(log);
}

bool FakeModem::Start(std::string* error) {
    // errno is kept across Stop so the caller still sees the cause of OpenPair's failure.
    if (!OpenPair(error)) {
        const int saved = errno;
        Stop();
        errno = saved;
        return false;
    }
    // Non-blocking, so reading the event in Run never waits.
    m_nWake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_nWake < 0) {
        if (error != nullptr) {
            *error = "cannot make the wake event: " + SystemErrorText(errno);
        }
        Stop();
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // Cleared before the thread starts, so a Start after a Stop does not end at once.
        m_bStopping = false;
    }
    m_Thread = std::thread([this] { Run(); });
    return true;
}

// This can be called after a failed Start, with no thread and a wake descriptor of -1. The flag is
// set under the lock before the wake, so Run sees it when it reads the event.
void FakeModem::Stop() {
    if (m_Thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            m_bStopping = true;
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(m_nWake, &one, sizeof one);
        m_Thread.join();
    }
    ClosePair();
    if (m_nWake >= 0) {
        ::close(m_nWake);
        m_nWake = -1;
    }
}

bool FakeModem::Send(const std::string& bytes) {
    Log(">> " + Visible(bytes));
    return WriteAll(bytes);
}

std::string FakeModem::Received() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_strReceived;
}

std::vector<std::string> FakeModem::Commands() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Commands;
}

std::vector<std::string> FakeModem::Pdus() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Pdus;
}

std::vector<FakeModemMessage> FakeModem::Messages() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Messages;
}

std::string FakeModem::Sent() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_strSent;
}

// Every search goes on from one byte past the last hit. With an answer line "OK", the sent text
// "\r\nOK\r\n\r\nOK\r\n" gives hits at 0 and 6, a count of 2. WriteAll's notify_all wakes the
// wait.
bool FakeModem::AwaitSent(const std::string& line, int count, std::chrono::milliseconds limit) const {
    const std::string shown = "\r\n" + line + "\r\n";
    std::unique_lock<std::mutex> lock(m_Lock);
    return m_Received.wait_for(lock, limit, [&] {
        int found = 0;
        for (std::size_t at = m_strSent.find(shown); at != std::string::npos;
             at = m_strSent.find(shown, at + 1)) {
            ++found;
        }
        return found >= count;
    });
}

// The search moves on by the length of `part`, so hits never overlap: "AAA" holds "AA" once. An
// empty `part` moves by 1 and matches at every position, size plus one times.
bool FakeModem::AwaitReceived(const std::string& part, std::chrono::milliseconds limit, int count) const {
    std::unique_lock<std::mutex> lock(m_Lock);
    return m_Received.wait_for(lock, limit, [&] {
        int found = 0;
        for (std::size_t at = m_strReceived.find(part); at != std::string::npos;
             at = m_strReceived.find(part, at + std::max<std::size_t>(part.size(), 1))) {
            ++found;
        }
        return found >= count;
    });
}

// poll waits until the earliest held answer is due, 0 when one is overdue, or without end when
// none is held.
void FakeModem::Run() {
    for (;;) {
        int wait_ms = -1;
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            for (const Held& held : m_Held) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    held.due - std::chrono::steady_clock::now());
                const int ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
                wait_ms = wait_ms < 0 ? ms : std::min(wait_ms, ms);
            }
        }
        pollfd fds[2] = {{m_nMaster, POLLIN, 0}, {m_nWake, POLLIN, 0}};
        const int ready = ::poll(fds, 2, wait_ms);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // This runs on every turn, whatever woke poll, so held answers go out on time.
        SendHeld(false);
        // A wake is handled before any pending data. The `continue` leaves that data for the next
        // poll.
        if (fds[1].revents != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] ssize_t n = ::read(m_nWake, &count, sizeof count);
            bool restart = false;
            {
                std::lock_guard<std::mutex> lock(m_Lock);
                if (m_bStopping) {
                    return;
                }
                restart = m_bRestartDue;
                m_bRestartDue = false;
            }
            if (restart) {
                Reopen();
            }
            // A LeaveAtPrompt request comes by the same wake as a restart.
            ApplyPromptDue();
            continue;
        }
        if ((fds[0].revents & POLLIN) == 0) {
            continue;
        }
        char buffer[512];
        const ssize_t n = ::read(m_nMaster, buffer, sizeof buffer);
        if (n <= 0) {
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                continue;
            }
            return;  // the pair is gone
        }
        const std::string bytes(buffer, static_cast<std::size_t>(n));
        bool echo = false;
        bool echo_control = true;
        int restarts = 0;
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            // The bytes are recorded and the waiters are woken before anything is echoed or
            // answered.
            m_strReceived += bytes;
            echo = m_bEcho;
            echo_control = m_bEchoControl;
            restarts = m_nRestarts;
        }
        Log("<< " + Visible(bytes));  // after the bytes are recorded: a log reader may look at them
        m_Received.notify_all();
        // An empty echo is still passed on, because the unsolicited lines around the echo go out
        // without echo as well.
        std::string echoed = echo ? bytes : std::string();
        if (!echo_control) {
            echoed.erase(
                std::remove_if(echoed.begin(), echoed.end(), [](char c) { return c == kCtrlZ || c == kEsc; }),
                echoed.end());
        }
        EchoWithInjections(echoed);
        // Bytes are taken one at a time. If one of them made the modem hang up, m_nRestarts has
        // changed and the rest are dropped.
        for (char byte : bytes) {
            Take(byte);
            std::lock_guard<std::mutex> lock(m_Lock);
            if (m_nRestarts != restarts) {
                break;  // the rest was written to the line that hung up
            }
        }
    }
}

// A hang-up is used once and then cleared. "PDU" matches only the end of a message; any other
// value matches command lines by prefix.
bool FakeModem::HangsUpOn(const std::string& command, bool pdu) {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_strHangUpOn.empty() || (pdu ? m_strHangUpOn != "PDU" : !StartsWith(command, m_strHangUpOn))) {
        return false;
    }
    m_strHangUpOn.clear();
    return true;
}

// A byte is handled by the first state that holds: CDMA text still owed, then the send prompt,
// then a command line.
void FakeModem::Take(char byte) {
    if (m_nTextLeft > 0) {
        m_strLine += byte;
        if (--m_nTextLeft == 0) {
            const std::string text = m_strLine;
            m_strLine.clear();
            std::string number;
            std::size_t length = 0;
            // The number is parsed again from the kept command; its return is not checked here,
            // because the same command passed when it was taken.
            ParseCdmaSend(m_strTextCommand, number, length);
            Answer(m_strTextCommand, false, FakeModemMessage{number, text, false});
        }
        return;
    }
    if (m_bTakingPdu) {
        TakeText(byte);
        return;
    }
    if (byte == '\r') {
        const std::string command = Trim(m_strLine);
        m_strLine.clear();
        if (command.empty()) {
            return;
        }
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            m_Commands.push_back(command);
        }
        if (HangsUpOn(command, false)) {
            Reopen();
            return;
        }
        std::string number;
        std::size_t length = 0;
        // With "AT$HSMSSD=<number>,5,...", the next 5 bytes are the text. A length of 0 is
        // answered at once with an empty body.
        if (ParseCdmaSend(command, number, length) && length > 0) {
            m_strTextCommand = command;
            m_nTextLeft = length;  // the text follows; the command is answered after it
            return;
        }
        if (ParseCdmaSend(command, number, length)) {
            Answer(command, false, FakeModemMessage{number, "", false});
            return;
        }
        // Kept for the prompt this command may open.
        m_strPromptCommand = command;
        Answer(command, false, std::nullopt);
    } else if (byte == kCtrlZ || byte == kEsc) {
        m_strLine.clear();  // a prompt ended by the other side when none is open: nothing to do
    } else {
        m_strLine += byte;
    }
}

void FakeModem::Answer(const std::string& command, bool pdu, std::optional<FakeModemMessage> message) {
    SendHeld(true);  // a modem that answers in order: what it held back goes first
    // "ERROR" stays the answer when no rule and no store command takes the command. The order
    // tried is plain rules, then the store (never for a PDU), then the "else" rules.
    std::vector<std::string> answers{"ERROR"};
    std::size_t pdus = 0;
    bool late = false;
    Held held;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // The PDU count is read under the same lock as the rules, so "{ref}" counts the PDUs
        // recorded before this answer.
        pdus = m_Pdus.size();
        const bool refused =
            message && std::find(m_Refused.begin(), m_Refused.end(), message->number) != m_Refused.end();
        if (refused) {
            answers = {pdu ? "+CMS ERROR: 500" : "ERROR"};
        } else {
            if (StartsWith(command, "AT+CMGF=")) {
                // Any other "AT+CMGF=" value, "AT+CMGF=0" for example, switches back to PDU mode,
                // whatever the answer turns out to be.
                m_bTextMode = command == "AT+CMGF=1";
            }
            if (!AnswerByRule(command, pdu, false, answers) && (pdu || !AnswerFromStore(command, answers))) {
                AnswerByRule(command, pdu, true, answers);
            }
            NoteSettings(command, answers);
        }
        if (message) {
            message->accepted = !refused && HoldsAcceptance(answers);
            m_Messages.push_back(*message);
            // Only answers to messages are held, one per message, until m_nLateCount runs out.
            if (m_nLateCount > 0) {
                --m_nLateCount;
                late = true;
                held.due = std::chrono::steady_clock::now() + m_LateDelay;
                held.in_order = m_bLateInOrder;
            }
        }
    }
    std::string bytes;
    for (const std::string& answer : answers) {
        if (answer == ">") {
            bytes += kPrompt;
            // From here on, bytes go to TakeText until the prompt ends.
            m_bTakingPdu = true;
        } else {
            bytes += "\r\n" + Substitute(answer, pdus) + "\r\n";
        }
    }
    // A rule with no answers ("AT [2] =>") sends nothing, and nothing is held for it.
    if (bytes.empty()) {
        return;
    }
    if (!StartsWith(command, "AT$HSMSRD=")) {  // a CDMA read ends in the text, whatever it holds
        bytes = WithInjectionBeforeFinalLine(bytes);
    }
    if (late) {
        Log("-- answer held back: " + Visible(bytes));
        // The held bytes already carry any unsolicited line put in before the final line.
        held.bytes = bytes;
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Held.push_back(held);
        return;
    }
    Send(bytes);
}

// A rule with times 0 is used up and skipped, and -1 is never counted down. With "AT [2]", times
// goes 2, 1, 0, so the third "AT" falls to the next rule.
bool FakeModem::AnswerByRule(const std::string& command, bool pdu, bool after_store,
                             std::vector<std::string>& answers) {
    for (FakeModemRule& rule : m_Rules) {
        if (rule.after_store == after_store && rule.times != 0 && Matches(rule.command, command, pdu)) {
            if (rule.times > 0) {
                --rule.times;
            }
            answers = rule.answers;
            return true;
        }
    }
    return false;
}

// Due answers are collected under the lock and sent after it is released, because WriteAll takes
// m_Lock itself.
void FakeModem::SendHeld(bool before_command) {
    std::vector<std::string> due;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        const auto now = std::chrono::steady_clock::now();
        for (auto it = m_Held.begin(); it != m_Held.end();) {
            // An in-order held answer goes out before the next answer even when it is not yet due.
            if ((before_command && it->in_order) || it->due <= now) {
                due.push_back(it->bytes);
                it = m_Held.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const std::string& bytes : due) {
        Send(bytes);
    }
}

// m_strSent grows before the write, so AwaitSent may see bytes a moment before they reach the
// pair.
bool FakeModem::WriteAll(const std::string& bytes) {
    std::size_t piece = bytes.size();
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_strSent += bytes;
        if (m_nSplitCount > 0) {
            --m_nSplitCount;
            // A split write goes out 3 bytes at a time with 2 ms gaps: "\r\nOK\r\n" becomes two
            // writes of 3 bytes.
            piece = 3;
        }
    }
    m_Received.notify_all();
    // Send may be called from a test's thread and from the modem's thread at once; this keeps
    // their bytes from mixing.
    std::lock_guard<std::mutex> lock(m_WriteLock);
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (done > 0 && piece < bytes.size()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the next piece comes apart
        }
        const ssize_t n = ::write(m_nMaster, bytes.data() + done, std::min(piece, bytes.size() - done));
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A full pair gets up to 2 s to take more. A write of 0, or any other error, ends the send
        // as failed.
        if (n < 0 && errno == EAGAIN) {
            pollfd out{m_nMaster, POLLOUT, 0};
            if (::poll(&out, 1, 2000) > 0) {
                continue;
            }
        }
        Log("-- cannot write to the pair");
        return false;
    }
    return true;
}

// m_Log is read without the lock, so it must be set before Start.
void FakeModem::Log(const std::string& line) {
    if (m_Log) {
        m_Log(line);
    }
}
