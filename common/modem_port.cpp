// modem_port.cpp: the modem port's writes and reads: the echo, the lines, the counted answers, the
// waits and the stop (opening and closing are in modem_port_open.cpp).
#include "common/modem_port.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "common/debug_log.h"
#include "common/modem_unsolicited.h"
#include "common/peer_quote.h"
#include "platform/format.h"
#include "platform/timing_profile.h"
#include "platform/wake_event.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

// Slice of every wait: how late a stop or a byte is seen at worst.
constexpr Milliseconds kPollSlice{10};

bool IsLineEnd(char byte) {
    return byte == '\r' || byte == '\n';
}

// Bytes modems often leave out of their echo.
bool MayBeLeftOutOfEcho(char byte) {
    return byte == '\x1A' || byte == '\x1B';
}

}  // namespace

// Each byte below space or from DEL up becomes a hex escape and the rest stay as they are; for
// example "OK\r" logs as "OK\x0D".
std::string ModemBytesForLog(const std::string& bytes) {
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F) {
            text += Format("\\x%02X", byte);
        } else {
            text.push_back(c);
        }
    }
    return text;
}

bool ModemPort::Bind(const std::string& modem, const std::string& channels) {
    // The binding's own messages go to this port's log through the lambda; note that `channels` is
    // passed before `modem`.
    const bool bound = m_Binding.Bind(channels, modem, [this](const std::string& text) { Log(text); });
    // A failed bind that gives no detail logs nothing here.
    if (!bound && !m_Binding.FailureDetail().empty()) {
        Log("\n " + m_Binding.FailureDetail());
    }
    return bound;
}

bool ModemPort::Stopped() const {
    // Either source may be unset, and either one alone is enough to count as stopped.
    return (m_pStop != nullptr && m_pStop->IsSet()) || (m_pRunning != nullptr && !m_pRunning->load());
}

void ModemPort::SetStopGrace(Milliseconds grace) {
    m_StopGrace = grace;
    // Clearing the running flag makes the new grace count from the next wait that sees the stop,
    // not from a deadline set earlier.
    m_bGraceRunning = false;
}

// The first wait that sees the stop sets the deadline and later waits share it. With a 2000 ms
// grace and the stop first seen at t, every wait goes on until t + 2000 ms.
bool ModemPort::StopEndsWait() {
    if (!Stopped()) {
        return false;
    }
    if (m_StopGrace.count() <= 0) {
        return true;
    }
    const auto now = SteadyClock::now();
    if (!m_bGraceRunning) {
        m_bGraceRunning = true;
        m_GraceEnd = now + m_StopGrace;
    }
    return now >= m_GraceEnd;
}

void ModemPort::Log(const std::string& text) const {
    if (m_pLog != nullptr) {
        m_pLog->Write(text);
    }
}

bool ModemPort::Write(const std::string& bytes) {
    // The bytes go out through c_str(), so a NUL inside them would cut the write short; they are
    // refused instead.
    if (Comm() == nullptr || !m_bOpen || bytes.find('\0') != std::string::npos) {
        return false;
    }
    // Bytes gathered now land before m_nEchoAt, so they are read as lines and never matched
    // against this write.
    Gather();  // what came before the write is no echo of it
    m_bAnswerDue = true;
    if (Comm()->WriteString(bytes.c_str()) != 1) {
        ExchangeBrokeOff();
        return false;
    }
    // Only "AT" or "at" at the very start counts as a command; a body written after one is
    // expected back unless the last command showed the echo off.
    const bool command = bytes.rfind("AT", 0) == 0 || bytes.rfind("at", 0) == 0;
    if (command || m_Echo != Echo::kOff) {
        // A new echo starts where the pending bytes end now; when an echo is still awaited (a body
        // after its command), the bytes are appended and matched after it.
        if (m_strEcho.empty()) {
            m_nEchoAt = m_strPending.size();
            m_bEchoBegun = false;
        }
        m_strEcho += bytes;
        MatchEcho();  // some of it may have come already
    }
    return true;
}

void ModemPort::MatchEcho() {
    while (!m_strEcho.empty()) {
        std::size_t i = m_nEchoAt;
        std::size_t j = 0;
        // A Ctrl-Z or ESC in the echo that the modem did not send back is stepped over without
        // using a pending byte.
        while (j < m_strEcho.size() && i < m_strPending.size()) {
            if (m_strPending[i] == m_strEcho[j]) {
                ++i;
                ++j;
            } else if (MayBeLeftOutOfEcho(m_strEcho[j])) {
                ++j;
            } else {
                break;
            }
        }
        if (j == m_strEcho.size()) {
            EchoCame(i);
            return;
        }
        // The pending bytes ran out while they still matched, so nothing can be decided until more
        // come.
        if (i == m_strPending.size()) {
            return;  // the rest of the echo may still be on its way
        }
        const std::size_t echoed = i - m_nEchoAt;
        std::size_t past = 0;
        // `echo_start` is true when no byte matched in this round, so a line begun before the
        // write can still be passed.
        const NotEcho found = NotEchoAt(i, echoed == 0, past);
        if (found == NotEcho::kUndecided) {
            return;
        }
        if (found == NotEcho::kPassed) {
            // What matched before is echo and goes; what was passed stays to be read, and the rest of
            // the echo is looked for after it.
            m_strPending.erase(m_nEchoAt, echoed);
            m_strEcho.erase(0, j);
            m_bEchoBegun = m_bEchoBegun || echoed > 0;
            // Erasing the echoed bytes moves everything after them back. With m_nEchoAt 5, 3 bytes
            // echoed and `past` 12, the passed bytes now end at 9, and matching resumes there.
            m_nEchoAt = past - echoed;
            continue;
        }
        // A modem whose very first byte back is its answer does not echo; that answer stays in
        // m_strPending to be read.
        if (echoed == 0 && !m_bEchoBegun) {
            // The first line back is no echo: the modem does not echo, and this is its answer.
            if (m_Echo != Echo::kOff) {
                Log("\n The modem does not echo what is written");
            }
            m_Echo = Echo::kOff;
        } else {
            if (m_Echo != Echo::kOn) {
                Log("\n The modem echoes what is written; its echo is not read as an answer");
            }
            m_Echo = Echo::kOn;
            Log("\n The echo broke off before: " + ModemBytesForLog(m_strEcho.substr(j, 80)));
            // The part of the echo that did come is dropped, and the bytes after it are read as
            // the answer.
            m_strPending.erase(m_nEchoAt, echoed);
        }
        m_strEcho.clear();
        return;
    }
}

ModemPort::NotEcho ModemPort::NotEchoAt(std::size_t at, bool echo_start, std::size_t& past) const {
    // A line end where the echo should go on is passed by itself.
    if (IsLineEnd(m_strPending[at])) {
        past = at + 1;  // no echo; it may begin an unsolicited line
        return NotEcho::kPassed;
    }
    // The search also looks at `at`, which is known not to be a line end, so it finds the line
    // start before it.
    const std::size_t line_end_before = m_strPending.find_last_of("\r\n", at);
    const std::size_t start = line_end_before == std::string::npos ? 0 : line_end_before + 1;
    if (start < at) {
        // Inside a line: one begun before the write is no echo, whatever it is; otherwise the echo
        // broke off inside its own line.
        return echo_start ? PassLine(start, past) : NotEcho::kAnswer;
    }
    const std::size_t end = m_strPending.find_first_of("\r\n", at);
    if (end == std::string::npos) {
        // A line start that has no end yet waits for more only while it may still become an
        // unsolicited line.
        return ModemUnsolicited::MayBecomeUnsolicited(m_strPending.substr(at)) ? NotEcho::kUndecided
                                                                               : NotEcho::kAnswer;
    }
    return ModemUnsolicited::IsUnsolicited(m_strPending.substr(at, end - at)) ? PassLine(at, past)
                                                                              : NotEcho::kAnswer;
}

ModemPort::NotEcho ModemPort::PassLine(std::size_t start, std::size_t& past) const {
    const std::size_t end = m_strPending.find_first_of("\r\n", start);
    if (end == std::string::npos) {
        // A line with no end that has grown past kMaxLine is given up as the answer, so the echo
        // wait cannot stall on it forever.
        return m_strPending.size() - start > kMaxLine ? NotEcho::kAnswer : NotEcho::kUndecided;
    }
    const std::string line = m_strPending.substr(start, end - start);
    // The rest of a line begun before the write, or an unsolicited line that brings no data line,
    // is passed alone.
    if (!ModemUnsolicited::IsUnsolicited(line) || !ModemUnsolicited::HasDataLine(line)) {
        past = end + 1;
        return NotEcho::kPassed;
    }
    // The message or report the line brings is the next line that is not empty.
    const std::size_t data = m_strPending.find_first_not_of("\r\n", end);
    const std::size_t data_end = data == std::string::npos ? data : m_strPending.find_first_of("\r\n", data);
    if (data_end == std::string::npos) {
        // The data line is waited for only up to kMaxLine bytes, as with the line itself.
        const std::size_t waiting = data == std::string::npos ? 0 : m_strPending.size() - data;
        return waiting > kMaxLine ? NotEcho::kAnswer : NotEcho::kUndecided;
    }
    past = data_end + 1;
    return NotEcho::kPassed;
}

void ModemPort::EchoCame(std::size_t end) {
    if (m_Echo != Echo::kOn) {
        Log("\n The modem echoes what is written; its echo is not read as an answer");
    }
    m_Echo = Echo::kOn;
    // The erase runs from m_nEchoAt so that passed lines in front of the echo stay to be read.
    m_strPending.erase(m_nEchoAt, end - m_nEchoAt);
    m_strEcho.clear();
}

void ModemPort::DropFront(std::size_t count) {
    m_strPending.erase(0, count);
    // m_nEchoAt moves with the dropped bytes and stops at 0, so AnswerBytes keeps marking the same
    // boundary.
    m_nEchoAt = m_nEchoAt > count ? m_nEchoAt - count : 0;
}

ModemFinal ModemPort::FinalResult(const std::string& line) {
    // Only blanks at the end are trimmed: "OK \r" gives kOK, while "OKAY" gives kNone. Blanks in
    // front are removed earlier by TakeLine.
    const std::size_t end = line.find_last_not_of(" \t\r\n");
    const std::string whole = end == std::string::npos ? std::string() : line.substr(0, end + 1);
    if (whole == "OK") {
        return ModemFinal::kOK;
    }
    if (whole == "ERROR" || whole.rfind("ERROR:", 0) == 0 || whole.rfind("+CMS ERROR:", 0) == 0 ||
        whole.rfind("+CME ERROR:", 0) == 0) {
        return ModemFinal::kError;
    }
    return ModemFinal::kNone;
}

bool ModemPort::IsWholeLine(const std::string& line, const std::string& text) {
    const std::size_t end = line.find_last_not_of(" \t\r\n");
    // With line "SENT \r" and text "SENT", `end` is 3, the first 4 bytes equal the text, and the
    // result is true; "SENTX" is false because the lengths differ.
    return end != std::string::npos && line.compare(0, end + 1, text) == 0 && end + 1 == text.size();
}

int ModemPort::Gather() {
    if (Comm() == nullptr || !m_bOpen) {
        return -1;
    }
    int total = 0;
    char chunk[256];
    for (;;) {
        // Each read waits 0 ms, and the loop stops at the first read that brings nothing.
        const int n = Comm()->ReadBytes(chunk, sizeof(chunk), 0);
        if (n < 0) {
            ExchangeBrokeOff();  // the port is lost
            return -1;
        }
        if (n == 0) {
            return total;
        }
        m_strPending.append(chunk, static_cast<std::size_t>(n));
        total += n;
        MatchEcho();
        // A flood stops at 4 * kMaxLine (8192 bytes) per call, so the readers' length checks run
        // before it grows further.
        if (m_strPending.size() > 4 * kMaxLine) {
            return total;  // the caller finds the over-long line
        }
    }
}

bool ModemPort::TakeLine(std::string& line) {
    for (;;) {
        const std::size_t end = m_strPending.find_first_of("\r\n");
        // A line is handed out only when its end lies before any echo still awaited, so an answer
        // cannot overtake its echo.
        if (end == std::string::npos || end >= AnswerBytes()) {
            return false;
        }
        line = m_strPending.substr(0, end);
        // The line end is recorded before any blank line is skipped, so it belongs to the last
        // line read, blank or not.
        m_cLineEnd = m_strPending[end];
        DropFront(end + 1);
        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos) {
            continue;  // an empty line, or the LF of a CR LF
        }
        line.erase(0, first);
        // A final result code is recognized here only after the blanks in front were removed.
        if (FinalResult(line) != ModemFinal::kNone) {
            m_bAnswerDue = false;
        }
        return true;
    }
}

std::optional<ModemPort::Read> ModemPort::WaitForBytes(ByteWait& wait, Milliseconds limit) {
    // After a stop, one more Gather runs. If bytes came, the read goes on to take them as lines,
    // and the next call returns kStopped.
    if (StopEndsWait()) {
        // What has come already is still read: an answer left unread here would have its message
        // sent again.
        if (wait.looked_after_stop) {
            return Read::kStopped;
        }
        wait.looked_after_stop = true;
    }
    const int n = Gather();
    if (n < 0) {
        return Read::kFailed;
    }
    if (n > 0) {
        wait.last_byte = SteadyClock::now();
        return std::nullopt;
    }
    if (wait.looked_after_stop) {
        return Read::kStopped;
    }
    // The limit counts from the last byte that came, so a steady trickle with no line end keeps
    // the read alive.
    if (SteadyClock::now() - wait.last_byte >= limit) {
        return Read::kTimeout;
    }
    std::this_thread::sleep_for(std::min(kPollSlice, limit));
    return std::nullopt;
}

ModemPort::Read ModemPort::ReadLine(std::string& line, Milliseconds limit) {
    return ReadLineOrPrompt(line, "", limit);
}

ModemPort::Read ModemPort::ReadLineOrPrompt(std::string& line, const std::string& prompt,
                                            Milliseconds limit) {
    ByteWait wait;
    for (;;) {
        if (m_bDropping) {
            std::size_t end = m_strPending.find_first_of("\r\n");
            // Only a line end inside the answer bytes ends the dropping; one behind an awaited
            // echo does not.
            if (end != std::string::npos && end >= AnswerBytes()) {
                end = std::string::npos;
            }
            const std::size_t drop = end == std::string::npos ? AnswerBytes() : end + 1;
            // The count leaves out the line end, so a line of 5000 bytes plus its CR logs as 5000.
            m_nDropped += end == std::string::npos ? drop : end;
            DropFront(drop);
            if (end != std::string::npos) {
                Log(Format("\n Over-long line from the modem skipped: %zu bytes", m_nDropped));
                m_bDropping = false;
                m_nDropped = 0;
                line.clear();
                return Read::kOverLong;
            }
        } else if (TakeLine(line)) {
            if (line.size() <= kMaxLine) {
                return Read::kLine;
            }
            // A whole line came at once, longer than any the modem sends.
            if (!m_bSkipOverLong) {
                Log("\n Over-long line from the modem: " + ModemBytesForLog(line.substr(0, 80)) + "...");
                return Read::kFailed;
            }
            Log(Format("\n Over-long line from the modem skipped: %zu bytes", line.size()));
            line.clear();
            return Read::kOverLong;
        }
        // Everything from the first byte that is not a line end must equal the prompt exactly:
        // "\r\n> " matches "> ", but "> x" does not. The whole buffer is then cleared.
        if (!m_bDropping && !prompt.empty() && m_strEcho.empty()) {
            const std::size_t first = m_strPending.find_first_not_of("\r\n");
            if (first != std::string::npos && m_strPending.compare(first, std::string::npos, prompt) == 0) {
                m_strPending.clear();
                line = prompt;
                return Read::kLine;
            }
        }
        // No line end came within kMaxLine answer bytes. With skipping on, the loop goes on in
        // dropping mode, which removes what is there at once.
        if (!m_bDropping && AnswerBytes() > kMaxLine) {
            if (!m_bSkipOverLong) {
                Log("\n Over-long line from the modem: " + ModemBytesForLog(m_strPending.substr(0, 80)) +
                    "...");
                return Read::kFailed;
            }
            m_bDropping = true;
            continue;
        }
        if (const std::optional<Read> end = WaitForBytes(wait, limit)) {
            return *end;
        }
    }
}

bool ModemPort::TakeWaitingLines(std::vector<std::string>& lines, std::string& part) {
    if (Gather() < 0) {
        return false;
    }
    std::string line;
    while (TakeLine(line)) {
        lines.push_back(line);
    }
    // `part` holds the answer bytes that do not yet form a line; they stay in m_strPending.
    part = m_strPending.substr(0, AnswerBytes());
    return AnswerBytes() <= kMaxLine;
}

ModemPort::Read ModemPort::PeekAnswer(std::string& bytes, std::size_t count, Milliseconds limit) {
    ByteWait wait;
    for (;;) {
        // Nothing is taken here, and bytes behind an awaited echo are never counted. A count of 0
        // returns kLine at once.
        bytes = m_strPending.substr(0, std::min(count, AnswerBytes()));
        if (bytes.size() == count) {
            return Read::kLine;
        }
        if (m_bDropping) {
            return Read::kFailed;  // inside an over-long line: no counted part follows
        }
        if (const std::optional<Read> end = WaitForBytes(wait, limit)) {
            return *end;
        }
    }
}

void ModemPort::TakeAnswer(std::size_t count) {
    DropFront(std::min(count, AnswerBytes()));
}

bool ModemPort::PartLineWaiting() const {
    // Leftover CR or LF bytes alone do not count as a part line, but an over-long line being
    // dropped does.
    const std::size_t first = m_strPending.find_first_not_of("\r\n");
    return m_bDropping || (first != std::string::npos && first < AnswerBytes());
}

bool ModemPort::Pause(Milliseconds span) {
    const auto end = SteadyClock::now() + span;
    for (;;) {
        // The stop is checked before the deadline, so a pause of 0 ms returns false once the stop
        // ends waits.
        if (StopEndsWait()) {
            return false;
        }
        const auto now = SteadyClock::now();
        if (now >= end) {
            return true;
        }
        // The last sleep is cut to the time that is left, so the pause does not run past `span` by
        // a whole slice.
        std::this_thread::sleep_for(std::min<SteadyClock::duration>(kPollSlice, end - now));
    }
}
