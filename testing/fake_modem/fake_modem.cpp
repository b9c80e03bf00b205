// fake_modem.cpp: the scripted modem on a pseudo-terminal pair.
#include "testing/fake_modem/fake_modem.h"
#include "common/channel/gsm7.h"
#include "platform/system_error.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sstream>
#include <thread>

namespace {

constexpr char kCtrlZ = 0x1A;
constexpr char kEsc = 0x1B;
constexpr const char* kPrompt = "\r\n> ";

std::string Trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Control bytes shown as \r, \n, \xNN, so a person can read the log.
std::string Visible(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool Matches(const std::string& pattern, const std::string& command, bool pdu) {
    if (pdu || pattern == "PDU") {
        return pdu && pattern == "PDU";
    }
    if (pattern == "*") {
        return true;
    }
    if (!pattern.empty() && pattern.back() == '*') {
        return command.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
    }
    return command == pattern;
}

std::string Substitute(std::string line, std::size_t pdus) {
    const std::string mark = "{ref}";
    for (std::size_t at = line.find(mark); at != std::string::npos; at = line.find(mark, at)) {
        line.replace(at, mark.size(), std::to_string(pdus));
    }
    return line;
}

constexpr const char* kCdmaSend = "AT$HSMSSD=";
constexpr std::size_t kMaxCdmaText = 4096;

bool StartsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

// The destination of an SMS-SUBMIT PDU in hex ("+" in front of an international one); "" when the
// PDU is too short or not hex.
std::string SubmitDestination(const std::string& hex) {
    auto octet = [&hex](std::size_t at) {
        int value = -1;
        if (at * 2 + 2 <= hex.size()) {
            const char* first = hex.data() + at * 2;
            const auto [end, failed] = std::from_chars(first, first + 2, value, 16);
            value = failed == std::errc() && end == first + 2 ? value : -1;
        }
        return value;
    };
    const int centre = octet(0);
    if (centre < 0) {
        return "";
    }
    std::size_t at = 1 + static_cast<std::size_t>(centre) + 2;  // past the first octet and the reference
    const int length = octet(at++);
    const int type = octet(at++);
    if (length < 0 || type < 0) {
        return "";
    }
    std::string digits;
    for (int i = 0; i < (length + 1) / 2; ++i) {
        const int pair = octet(at + static_cast<std::size_t>(i));
        if (pair < 0) {
            return "";
        }
        digits += "0123456789*#abcF"[pair & 0x0F];
        digits += "0123456789*#abcF"[pair >> 4];
    }
    digits.resize(static_cast<std::size_t>(length));
    return ((type & 0x70) == 0x10 ? "+" : "") + digits;
}

// The number and text length of a CDMA send "AT$HSMSSD=<number>,<length>,..."; false when it is not
// one or the length is out of range.
bool ParseCdmaSend(const std::string& command, std::string& number, std::size_t& length) {
    if (!StartsWith(command, kCdmaSend)) {
        return false;
    }
    const std::size_t start = std::strlen(kCdmaSend);
    const std::size_t comma = command.find(',', start);
    if (comma == std::string::npos) {
        return false;
    }
    number = command.substr(start, comma - start);
    char* end = nullptr;
    const unsigned long value = std::strtoul(command.c_str() + comma + 1, &end, 10);
    if (end == command.c_str() + comma + 1 || value > kMaxCdmaText) {
        return false;
    }
    length = value;
    return true;
}

std::string Hex(unsigned value) {
    static const char digits[] = "0123456789ABCDEF";
    return std::string{digits[(value >> 4) & 0x0F], digits[value & 0x0F]};
}

// GSM 03.38 packing in hex: eight septets in seven octets, low bits first.
std::string PackedSeptets(const std::string& codes) {
    std::string hex;
    unsigned carry = 0;
    int bits = 0;
    for (char code : codes) {
        carry |= (static_cast<unsigned char>(code) & 0x7Fu) << bits;
        bits += 7;
        while (bits >= 8) {
            hex += Hex(carry & 0xFF);
            carry >>= 8;
            bits -= 8;
        }
    }
    return bits > 0 ? hex + Hex(carry & 0xFF) : hex;
}

// An SMS-DELIVER PDU in hex from `number` with `text`: the default alphabet where every character has
// a code there, else 8-bit data (each byte one octet). No message-centre address.
std::string DeliverPdu(const std::string& number, const std::string& text) {
    std::string pdu = "0004";  // no centre address; SMS-DELIVER, no more messages waiting
    const bool international = !number.empty() && number[0] == '+';
    const std::string digits = international ? number.substr(1) : number;
    const bool numeric =
        !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos && digits.size() <= 20;
    if (numeric) {
        pdu += Hex(static_cast<unsigned>(digits.size())) + (international ? "91" : "81");
        for (std::size_t i = 0; i < digits.size(); i += 2) {
            pdu +=
                i + 1 < digits.size() ? std::string{digits[i + 1], digits[i]} : std::string{'F', digits[i]};
        }
    } else {
        // An alphanumeric sender: its characters as packed septets; the length counts semi-octets.
        std::string codes;
        Gsm7::Encode(number.substr(0, 11), codes, 11);
        const std::size_t octets = (codes.size() * 7 + 7) / 8;
        pdu += Hex(static_cast<unsigned>(octets * 2)) + "D0";
        pdu += PackedSeptets(codes);
    }
    std::string codes;
    const bool seven_bit =
        Gsm7::Encode(text, codes, 160) == 0 && std::all_of(text.begin(), text.end(), [](char c) {
            return static_cast<unsigned char>(c) >= 0x20 || c == '\r' || c == '\n';
        });
    pdu += "00";                     // protocol identifier
    pdu += seven_bit ? "00" : "04";  // coding
    pdu += "62214222120400";         // time stamp
    if (seven_bit) {
        pdu += Hex(static_cast<unsigned>(codes.size()));
        pdu += PackedSeptets(codes);
    } else {
        pdu += Hex(static_cast<unsigned>(text.size() & 0xFF));
        for (unsigned char c : text) {
            pdu += Hex(c);
        }
    }
    return pdu;
}

int IndexAfter(const std::string& command, std::size_t at) {
    while (at < command.size() && command[at] == ' ') {
        ++at;
    }
    return std::atoi(command.c_str() + at);
}

bool HoldsAcceptance(const std::vector<std::string>& answers) {
    bool ok = false;
    for (const std::string& answer : answers) {
        if (answer.find("ERROR") != std::string::npos) {
            return false;
        }
        ok = ok || answer.find("OK") != std::string::npos;
    }
    return ok;
}

}  // namespace

bool ParseFakeModemRules(const std::string& text, std::vector<FakeModemRule>& rules, std::string* error) {
    std::istringstream lines(text);
    std::string line;
    std::vector<FakeModemRule> parsed;
    while (std::getline(lines, line)) {
        const std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed[0] == '#') {
            continue;
        }
        const std::size_t arrow = trimmed.find("=>");
        if (arrow == std::string::npos) {
            if (error != nullptr) {
                *error = "no \"=>\" in: " + trimmed;
            }
            return false;
        }
        FakeModemRule rule;
        rule.command = Trim(trimmed.substr(0, arrow));
        const std::size_t open = rule.command.rfind(" [");
        if (open != std::string::npos && rule.command.back() == ']') {
            rule.times = std::atoi(rule.command.c_str() + open + 2);
            rule.command = Trim(rule.command.substr(0, open));
        }
        const std::string answers = Trim(trimmed.substr(arrow + 2));
        for (std::size_t at = 0; !answers.empty() && at <= answers.size();) {
            std::size_t bar = answers.find(" | ", at);
            if (bar == std::string::npos) {
                bar = answers.size();
            }
            rule.answers.push_back(Trim(answers.substr(at, bar - at)));
            at = bar + 3;
        }
        parsed.push_back(rule);
    }
    rules.insert(rules.end(), parsed.begin(), parsed.end());
    return true;
}

FakeModem::FakeModem() = default;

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

bool FakeModem::Restart() {
    std::unique_lock<std::mutex> lock(m_Lock);
    if (!m_Thread.joinable()) {
        return false;
    }
    const int target = m_nRestarts + 1;
    m_bRestartDue = true;
    const std::uint64_t one = 1;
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

bool FakeModem::OpenPair(std::string* error) {
    auto fail = [&](const char* step) {
        if (error != nullptr) {
            *error = std::string(step) + ": " + SystemErrorText(errno);
        }
        return false;
    };
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    {
        std::lock_guard<std::mutex> writing(m_WriteLock);  // Send may write from another thread
        m_nMaster = master;
    }
    if (m_nMaster < 0 || ::grantpt(m_nMaster) != 0 || ::unlockpt(m_nMaster) != 0) {
        return fail("cannot open a pseudo-terminal");
    }
    char name[128];
    if (::ptsname_r(m_nMaster, name, sizeof name) != 0) {
        return fail("cannot name the pseudo-terminal");
    }
    m_strDevice = name;
    m_nSlave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios settings{};
    if (m_nSlave < 0 || ::tcgetattr(m_nSlave, &settings) != 0) {
        return fail("cannot open the slave side");
    }
    ::cfmakeraw(&settings);
    if (::tcsetattr(m_nSlave, TCSANOW, &settings) != 0) {
        return fail("cannot set raw mode");
    }
    const int flags = ::fcntl(m_nMaster, F_GETFL);
    if (flags < 0 || ::fcntl(m_nMaster, F_SETFL, flags | O_NONBLOCK) != 0) {
        return fail("cannot make the master side non-blocking");
    }
    // Every open of the slave side after the modem's own is another user's connection. Closes are
    // watched too: the watch would fold two opens in a row into one event. Without a watch (the
    // system's limit reached) the modem still works; it counts no connections then.
    int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch >= 0 && ::inotify_add_watch(watch, name, IN_OPEN | IN_CLOSE) < 0) {
        ::close(watch);
        watch = -1;
    }
    if (watch < 0) {
        Log("-- cannot watch the slave side: " + SystemErrorText(errno));
    }
    std::lock_guard<std::mutex> lock(m_Lock);
    m_nWatch = watch;
    return true;
}

void FakeModem::ClosePair() {
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (m_nWatch >= 0) {
            CountOpens();
            ::close(m_nWatch);
            m_nWatch = -1;
        }
    }
    std::lock_guard<std::mutex> writing(m_WriteLock);
    for (int* fd : {&m_nSlave, &m_nMaster}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

bool FakeModem::Start(std::string* error) {
    if (!OpenPair(error)) {
        const int saved = errno;
        Stop();
        errno = saved;
        return false;
    }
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
        m_bStopping = false;
    }
    m_Thread = std::thread([this] { Run(); });
    return true;
}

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

void FakeModem::Reopen() {
    Log("-- hang-up");
    ClosePair();
    std::string error;
    std::string link;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Held.clear();  // answers for the line that is gone
        link = m_strLink;
    }
    if (!OpenPair(&error) || (!link.empty() && !LinkAs(link, &error))) {
        Log("-- cannot come back: " + error);
    }
    m_strLine.clear();
    m_bTakingPdu = false;
    m_nTextLeft = 0;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        ++m_nRestarts;
    }
    m_Received.notify_all();
}

bool FakeModem::LinkAs(const std::string& path, std::string* error) {
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0) {
        if (!S_ISLNK(existing.st_mode)) {
            if (error != nullptr) {
                *error = path + " exists and is not a link";
            }
            return false;
        }
        ::unlink(path.c_str());
    }
    if (::symlink(m_strDevice.c_str(), path.c_str()) != 0) {
        if (error != nullptr) {
            *error = "cannot link " + path + ": " + SystemErrorText(errno);
        }
        return false;
    }
    std::lock_guard<std::mutex> lock(m_Lock);
    m_strLink = path;
    return true;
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

void FakeModem::CountOpens() const {
    alignas(inotify_event) char events[4096];
    for (;;) {
        const ssize_t n = ::read(m_nWatch, events, sizeof events);
        if (n <= 0) {
            return;
        }
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            inotify_event event{};
            std::memcpy(&event, events + at, sizeof event);
            m_nOpens += (event.mask & IN_OPEN) != 0 ? 1 : 0;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
        }
    }
}

int FakeModem::Connections() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_nWatch >= 0) {
        CountOpens();
    }
    return m_nOpens;
}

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
        SendHeld(false);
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
            m_strReceived += bytes;
            echo = m_bEcho;
            echo_control = m_bEchoControl;
            restarts = m_nRestarts;
        }
        Log("<< " + Visible(bytes));  // after the bytes are recorded: a log reader may look at them
        m_Received.notify_all();
        std::string echoed = echo ? bytes : std::string();
        if (!echo_control) {
            echoed.erase(
                std::remove_if(echoed.begin(), echoed.end(), [](char c) { return c == kCtrlZ || c == kEsc; }),
                echoed.end());
        }
        EchoWithInjections(echoed);
        for (char byte : bytes) {
            Take(byte);
            std::lock_guard<std::mutex> lock(m_Lock);
            if (m_nRestarts != restarts) {
                break;  // the rest was written to the line that hung up
            }
        }
    }
}

bool FakeModem::HangsUpOn(const std::string& command, bool pdu) {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_strHangUpOn.empty() || (pdu ? m_strHangUpOn != "PDU" : !StartsWith(command, m_strHangUpOn))) {
        return false;
    }
    m_strHangUpOn.clear();
    return true;
}

void FakeModem::Take(char byte) {
    if (m_nTextLeft > 0) {
        m_strLine += byte;
        if (--m_nTextLeft == 0) {
            const std::string text = m_strLine;
            m_strLine.clear();
            std::string number;
            std::size_t length = 0;
            ParseCdmaSend(m_strTextCommand, number, length);
            Answer(m_strTextCommand, false, FakeModemMessage{number, text, false});
        }
        return;
    }
    if (m_bTakingPdu) {
        if (byte == kCtrlZ || byte == kEsc) {
            const std::string pdu = m_strLine;
            m_strLine.clear();
            m_bTakingPdu = false;
            if (byte == kEsc) {
                Log("-- PDU cancelled");
                Send("\r\nOK\r\n");
                return;
            }
            {
                std::lock_guard<std::mutex> lock(m_Lock);
                m_Pdus.push_back(pdu);
            }
            if (HangsUpOn(pdu, true)) {
                Reopen();
                return;
            }
            // Text mode names the number in the command; a PDU carries it.
            const std::string quoted = "AT+CMGS=\"";
            std::string number;
            if (StartsWith(m_strPromptCommand, quoted)) {
                number = m_strPromptCommand.substr(quoted.size());
                number = number.substr(0, number.find('"'));
            } else {
                number = SubmitDestination(pdu);
            }
            Answer(pdu, true, FakeModemMessage{number, pdu, false});
        } else {
            m_strLine += byte;
        }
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
        if (ParseCdmaSend(command, number, length) && length > 0) {
            m_strTextCommand = command;
            m_nTextLeft = length;  // the text follows; the command is answered after it
            return;
        }
        if (ParseCdmaSend(command, number, length)) {
            Answer(command, false, FakeModemMessage{number, "", false});
            return;
        }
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
    std::vector<std::string> answers{"ERROR"};
    std::size_t pdus = 0;
    bool late = false;
    Held held;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        pdus = m_Pdus.size();
        const bool refused =
            message && std::find(m_Refused.begin(), m_Refused.end(), message->number) != m_Refused.end();
        if (refused) {
            answers = {pdu ? "+CMS ERROR: 500" : "ERROR"};
        } else {
            bool matched = false;
            for (FakeModemRule& rule : m_Rules) {
                if (rule.times != 0 && Matches(rule.command, command, pdu)) {
                    if (rule.times > 0) {
                        --rule.times;
                    }
                    answers = rule.answers;
                    matched = true;
                    break;
                }
            }
            if (StartsWith(command, "AT+CMGF=")) {
                m_bTextMode = command == "AT+CMGF=1";
            }
            if (!matched && !pdu) {
                AnswerFromStore(command, answers);
            }
        }
        if (message) {
            message->accepted = !refused && HoldsAcceptance(answers);
            m_Messages.push_back(*message);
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
            m_bTakingPdu = true;
        } else {
            bytes += "\r\n" + Substitute(answer, pdus) + "\r\n";
        }
    }
    if (bytes.empty()) {
        return;
    }
    if (!StartsWith(command, "AT$HSMSRD=")) {  // a CDMA read ends in the text, whatever it holds
        bytes = WithInjectionBeforeFinalLine(bytes);
    }
    if (late) {
        Log("-- answer held back: " + Visible(bytes));
        held.bytes = bytes;
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Held.push_back(held);
        return;
    }
    Send(bytes);
}

int FakeModem::StoreMessage(const std::string& number, const std::string& text) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Stored.push_back(Stored{m_nNextIndex, number, text, false});
    return m_nNextIndex++;
}

void FakeModem::SetSilentWhenEmpty(bool silent) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_bSilentWhenEmpty = silent;
}

std::vector<int> FakeModem::StoredIndexes() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    std::vector<int> indexes;
    for (const Stored& stored : m_Stored) {
        indexes.push_back(stored.index);
    }
    return indexes;
}

bool FakeModem::AnswerFromStore(const std::string& command, std::vector<std::string>& answers) {
    auto find = [this](int index) {
        return std::find_if(m_Stored.begin(), m_Stored.end(),
                            [index](const Stored& s) { return s.index == index; });
    };
    auto text_entry = [](const Stored& stored) {
        return "+CMGL: " + std::to_string(stored.index) +
               (stored.read ? ",\"REC READ\",\"" : ",\"REC UNREAD\",\"") + stored.number +
               "\",,\"26/12/14,23:50:00+00\"";
    };
    if (m_bSilentWhenEmpty && m_Stored.empty() &&
        (StartsWith(command, "AT+CMGL=") || StartsWith(command, "AT$HSMSML="))) {
        answers.clear();
    } else if (command == "ATZ" || command == "AT" || command == "AT+CMGF=0" || command == "AT+CMGF=1") {
        answers = {"OK"};
    } else if (command == "AT+CPMS=?") {
        answers = {"+CPMS: (\"SM\"),(\"SM\"),(\"SM\")", "OK"};
    } else if (StartsWith(command, "AT+CPMS=")) {
        const std::string used = std::to_string(m_Stored.size());
        answers = {"+CPMS: " + used + ",30," + used + ",30," + used + ",30", "OK"};
    } else if (command == "AT+CMGL=\"ALL\"") {
        answers.clear();
        for (const Stored& stored : m_Stored) {
            answers.push_back(text_entry(stored));
            answers.push_back(stored.text);
        }
        answers.push_back("OK");
    } else if (StartsWith(command, "AT+CMGL=")) {
        answers.clear();
        for (const Stored& stored : m_Stored) {
            const std::string pdu = DeliverPdu(stored.number, stored.text);
            answers.push_back("+CMGL: " + std::to_string(stored.index) + (stored.read ? ",1,," : ",0,,") +
                              std::to_string(pdu.size() / 2 - 1));
            answers.push_back(pdu);
        }
        answers.push_back("OK");
    } else if (StartsWith(command, "AT+CMGR=")) {
        const auto stored = find(IndexAfter(command, 8));
        if (stored == m_Stored.end()) {
            answers = {"+CMS ERROR: 321"};
        } else if (m_bTextMode) {
            answers = {text_entry(*stored).replace(0, 7, "+CMGR: "), stored->text, "OK"};
        } else {
            const std::string pdu = DeliverPdu(stored->number, stored->text);
            answers = {std::string("+CMGR: ") + (stored->read ? "1" : "0") + ",," +
                           std::to_string(pdu.size() / 2 - 1),
                       pdu, "OK"};
        }
        if (stored != m_Stored.end()) {
            stored->read = true;
        }
    } else if (StartsWith(command, "AT+CMGD=")) {
        const auto stored = find(IndexAfter(command, 8));
        if (stored != m_Stored.end()) {
            m_Stored.erase(stored);
        }
        answers = {command.size() > 8 && command[8] == ' ' ? "+CMGD: OK" : "OK"};
    } else if (command == "AT$HSMSML=1" || command == "AT$HSMSML=2") {
        const bool read = command.back() == '2';
        const auto first = std::find_if(m_Stored.begin(), m_Stored.end(),
                                        [read](const Stored& s) { return s.read == read; });
        answers = {first == m_Stored.end() ? "$HSMSML: ,"
                                           : "$HSMSML: " + std::to_string(first->index) + ",1"};
    } else if (StartsWith(command, "AT$HSMSRD=")) {
        const auto stored = find(IndexAfter(command, 10));
        if (stored == m_Stored.end()) {
            answers = {"ERROR"};
        } else {
            answers = {"$HSMSRD: " + stored->number + ",0," + std::to_string(stored->text.size()),
                       stored->text};
            stored->read = true;
        }
    } else {
        return false;
    }
    return true;
}

void FakeModem::SendHeld(bool before_command) {
    std::vector<std::string> due;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        const auto now = std::chrono::steady_clock::now();
        for (auto it = m_Held.begin(); it != m_Held.end();) {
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

bool FakeModem::WriteAll(const std::string& bytes) {
    std::size_t piece = bytes.size();
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_strSent += bytes;
        if (m_nSplitCount > 0) {
            --m_nSplitCount;
            piece = 3;
        }
    }
    m_Received.notify_all();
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

void FakeModem::Log(const std::string& line) {
    if (m_Log) {
        m_Log(line);
    }
}
