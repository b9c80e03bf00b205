// fake_modem.cpp: the scripted modem on a pseudo-terminal pair.
#include "testing/fake_modem/fake_modem.h"
#include "platform/system_error.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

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
    std::vector<FakeModemRule> rules;
    if (!ParseFakeModemRules(text, rules, error)) {
        return false;
    }
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Rules.insert(m_Rules.end(), rules.begin(), rules.end());
    return true;
}

void FakeModem::SetEcho(bool echo) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_bEcho = echo;
}

void FakeModem::SetLog(std::function<void(const std::string&)> log) {
    m_Log = std::move(log);
}

bool FakeModem::Start(std::string* error) {
    auto fail = [&](const char* step) {
        if (error != nullptr) {
            *error = std::string(step) + ": " + SystemErrorText(errno);
        }
        Stop();
        return false;
    };
    m_nMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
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
    m_nWake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_nWake < 0) {
        return fail("cannot make the wake event");
    }
    m_Thread = std::thread([this] { Run(); });
    return true;
}

void FakeModem::Stop() {
    if (m_Thread.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(m_nWake, &one, sizeof one);
        m_Thread.join();
    }
    for (int* fd : {&m_nWake, &m_nSlave, &m_nMaster}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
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
    pollfd fds[2] = {{m_nMaster, POLLIN, 0}, {m_nWake, POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (fds[1].revents != 0) {
            return;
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
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            m_strReceived += bytes;
            echo = m_bEcho;
        }
        Log("<< " + Visible(bytes));  // after the bytes are recorded: a log reader may look at them
        m_Received.notify_all();
        if (echo) {
            WriteAll(bytes);
        }
        for (char byte : bytes) {
            Take(byte);
        }
    }
}

void FakeModem::Take(char byte) {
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
            Answer(pdu, true);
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
        Answer(command, false);
    } else if (byte == kCtrlZ || byte == kEsc) {
        m_strLine.clear();  // a prompt ended by the other side when none is open: nothing to do
    } else {
        m_strLine += byte;
    }
}

void FakeModem::Answer(const std::string& command, bool pdu) {
    std::vector<std::string> answers{"ERROR"};
    std::size_t pdus = 0;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        pdus = m_Pdus.size();
        for (FakeModemRule& rule : m_Rules) {
            if (rule.times != 0 && Matches(rule.command, command, pdu)) {
                if (rule.times > 0) {
                    --rule.times;
                }
                answers = rule.answers;
                break;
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
    if (!bytes.empty()) {
        Send(bytes);
    }
}

bool FakeModem::WriteAll(const std::string& bytes) {
    std::lock_guard<std::mutex> lock(m_WriteLock);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_nMaster, bytes.data() + done, bytes.size() - done);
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
