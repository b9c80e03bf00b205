#include "testing/fake_modem/fake_modem.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "testing/support/child_process.h"
#include "testing/support/temp_home.h"

namespace {

using std::chrono::milliseconds;
constexpr milliseconds kLimit{5000};

// The other side of the pair, as a serial port user sees it. Closes on destruction.
class PortSide {
public:
    explicit PortSide(const std::string& path) : m_nFd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
    ~PortSide() {
        if (m_nFd >= 0) {
            ::close(m_nFd);
        }
    }
    bool IsOpen() const { return m_nFd >= 0; }
    void Write(const std::string& bytes) {
        ASSERT_EQ(::write(m_nFd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // Reads until the bytes read hold `until` or the limit ran out.
    std::string ReadUntil(const std::string& until) {
        const auto end = std::chrono::steady_clock::now() + kLimit;
        while (m_strPending.find(until) == std::string::npos && std::chrono::steady_clock::now() < end) {
            pollfd in{m_nFd, POLLIN, 0};
            if (::poll(&in, 1, 100) > 0) {
                char buffer[256];
                const ssize_t n = ::read(m_nFd, buffer, sizeof buffer);
                if (n > 0) {
                    m_strPending.append(buffer, static_cast<std::size_t>(n));
                }
            }
        }
        const std::size_t at = m_strPending.find(until);
        if (at == std::string::npos) {
            return m_strPending;
        }
        std::string taken = m_strPending.substr(0, at + until.size());
        m_strPending.erase(0, at + until.size());
        return taken;
    }

private:
    int m_nFd;
    std::string m_strPending;
};

}  // namespace

TEST(FakeModemTest, ParsesRulesWithCountsPrefixesAndSilence) {
    std::vector<FakeModemRule> rules;
    std::string error;
    ASSERT_TRUE(ParseFakeModemRules("# comment\nAT [2] =>\nAT+CMGS=* => >\nPDU => +CMGS: {ref} | OK\n\n",
                                    rules, &error));
    ASSERT_EQ(rules.size(), 3u);
    EXPECT_EQ(rules[0].command, "AT");
    EXPECT_EQ(rules[0].times, 2);
    EXPECT_TRUE(rules[0].answers.empty());
    EXPECT_EQ(rules[1].command, "AT+CMGS=*");
    EXPECT_EQ(rules[2].answers, (std::vector<std::string>{"+CMGS: {ref}", "OK"}));
    EXPECT_FALSE(ParseFakeModemRules("ATZ OK", rules, &error));
    EXPECT_NE(error.find("ATZ OK"), std::string::npos);
}

TEST(FakeModemTest, AnswersCommandsTakesAPduAndRecordsEveryByte) {
    FakeModem modem;
    std::string error;
    ASSERT_TRUE(modem.AddRules("AT [1] =>\nAT => OK\nAT+CMGS=* => >\nPDU => +CMGS: {ref} | OK", &error));
    ASSERT_TRUE(modem.Start(&error)) << error;
    PortSide port(modem.DevicePath());
    ASSERT_TRUE(port.IsOpen());

    port.Write("AT\r");
    ASSERT_TRUE(modem.AwaitReceived("AT\r", kLimit));
    port.Write("AT\r");
    EXPECT_EQ(port.ReadUntil("OK\r\n"), "\r\nOK\r\n");  // the first AT got no answer
    port.Write("AT+CMGS=17\r");
    EXPECT_EQ(port.ReadUntil("> "), "\r\n> ");
    port.Write("0011000591\x1A");
    EXPECT_EQ(port.ReadUntil("OK\r\n"), "\r\n+CMGS: 1\r\n\r\nOK\r\n");
    port.Write("ATI\r");
    EXPECT_EQ(port.ReadUntil("ERROR\r\n"), "\r\nERROR\r\n");

    EXPECT_EQ(modem.Pdus(), std::vector<std::string>{"0011000591"});
    EXPECT_EQ(modem.Commands(), (std::vector<std::string>{"AT", "AT", "AT+CMGS=17", "ATI"}));
    EXPECT_EQ(modem.Received(),
              "AT\rAT\rAT+CMGS=17\r0011000591\x1A"
              "ATI\r");
}

TEST(FakeModemTest, EscapeCancelsThePduAndUnsolicitedLinesGoOut) {
    FakeModem modem;
    std::string error;
    ASSERT_TRUE(modem.AddRules("AT+CMGS=* => >", &error));
    ASSERT_TRUE(modem.Start(&error)) << error;
    PortSide port(modem.DevicePath());
    port.Write("AT+CMGS=5\r");
    port.ReadUntil("> ");
    port.Write("00\x1B");
    EXPECT_EQ(port.ReadUntil("OK\r\n"), "\r\nOK\r\n");
    EXPECT_TRUE(modem.Pdus().empty());
    ASSERT_TRUE(modem.Send("\r\n+CDS: 24\r\n"));
    EXPECT_EQ(port.ReadUntil("24\r\n"), "\r\n+CDS: 24\r\n");
}

TEST(FakeModemTest, ProgramLinksTheComPortAndSaysWhenReady) {
    TempHome home;
    ChildProcess program({FAKE_MODEM_PROGRAM, "--com", "3", "--record", home.File("bytes.txt")}, {});
    ASSERT_TRUE(program.AwaitOutput("ready /dev/", std::chrono::seconds(5))) << program.Output();
    ASSERT_TRUE(program.AwaitOutput("\n", std::chrono::seconds(5)));
    PortSide port(home.Path() + "/dev/COM3");
    ASSERT_TRUE(port.IsOpen());
    port.Write("ATZ\r");
    EXPECT_EQ(port.ReadUntil("OK\r\n"), "\r\nOK\r\n");
    port.Write("AT+CMGS=3\r");
    EXPECT_EQ(port.ReadUntil("> "), "\r\n> ");
    port.Write("ABCD\x1A");
    EXPECT_EQ(port.ReadUntil("OK\r\n"), "\r\n+CMGS: 1\r\n\r\nOK\r\n");
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(), 0) << program.Output();
    EXPECT_EQ(TempHome::Read(home.Path() + "/bytes.txt"), "ATZ\rAT+CMGS=3\rABCD\x1A");
    EXPECT_FALSE(access((home.Path() + "/dev/COM3").c_str(), F_OK) == 0);
    EXPECT_NE(program.Output().find("<< ATZ\\r"), std::string::npos) << program.Output();
}
