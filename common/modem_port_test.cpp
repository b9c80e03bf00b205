// The modem port against the serial library of this build and fake modems on pseudo-terminals: the one
// port the library drives, and the ESC that cancels a text entry left open.
#include "common/modem_port.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "common/registry_layout.h"
#include "platform/registry_store.h"
#include "platform/timing_profile.h"
#include "platform/wake_event.h"
#include "testing/fake_modem/fake_modem.h"
#include "testing/support/temp_home.h"

namespace {

namespace RL = RegistryLayout;
using namespace std::chrono_literals;

constexpr const char* kPortParams = "9600,8,N,1,N";

// Quenbridge.so of this build: lib/ beside the tests' folder.
std::string SerialModuleForPortTests() {
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    return (self.parent_path().parent_path() / "lib" / "Quenbridge.so").string();
}

std::size_t EscCount(const FakeModem& modem) {
    const std::string received = modem.Received();
    return static_cast<std::size_t>(std::count(received.begin(), received.end(), '\x1B'));
}

// Context switches the calling thread asked for so far (it slept or waited).
long VoluntarySwitches() {
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

class ModemPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(SerialModuleForPortTests())) << SerialModuleForPortTests();
        std::filesystem::create_directories(m_Home.Path() + "/dev");
        for (const char* channels : {RL::Feeders::kKey, RL::Receivers::kKey}) {
            const std::string key = std::string(RL::kRoot) + "\\" + channels + "\\" + RL::Channel::kGSMModem;
            RegistryStore::CreateKey(key);
            RegistryStore::WriteString(key, RL::Channel::kQuenbridgeDll, SerialModuleForPortTests());
        }
        std::string error;
        ASSERT_TRUE(m_Com3.AddRules("AT => OK\n", &error) && m_Com3.Start(&error) &&
                    m_Com3.LinkAs(m_Home.Path() + "/dev/COM3", &error))
            << error;
        ASSERT_TRUE(m_Com4.AddRules("AT => OK\n", &error) && m_Com4.Start(&error) &&
                    m_Com4.LinkAs(m_Home.Path() + "/dev/COM4", &error))
            << error;
    }

    // A GSM modem channel's port of `channels` ("Feeders", "Receivers"), bound to the library.
    static std::unique_ptr<ModemPort> BoundPort(const char* channels) {
        auto port = std::make_unique<ModemPort>(nullptr);
        EXPECT_TRUE(port->Bind(RL::Channel::kGSMModem, channels)) << port->BindFailure();
        return port;
    }
    // Open under the port lock.
    static int OpenLocked(ModemPort& port, int number) {
        EXPECT_EQ(port.Lock(), ModemPort::Read::kLine);
        const int failed = port.Open(number, kPortParams);
        port.Unlock();
        return failed;
    }
    // The ESCs the modem on COM3 has received, once it has answered "AT" on `port` (open, lock held):
    // by then it has taken every byte written before.
    std::size_t EscsReceivedBy(ModemPort& port) {
        std::string line;
        EXPECT_TRUE(port.Write("AT\r"));
        EXPECT_EQ(port.ReadLine(line, Timing(ModemPort::kLineWait)), ModemPort::Read::kLine);
        EXPECT_EQ(line, "OK");
        return EscCount(m_Com3);
    }
    static void CloseLocked(ModemPort& port) {
        ASSERT_EQ(port.Lock(), ModemPort::Read::kLine);
        port.Close();
        port.Unlock();
    }

    TempHome m_Home;
    FakeModem m_Com3;
    FakeModem m_Com4;
};

}  // namespace

// The library drives one port and would answer an open of another with it: the channel whose port is
// another does not open, and says which port is open and that sending and receiving share one modem.
TEST_F(ModemPortTest, APortOtherThanTheOneTheLibraryDrivesIsNotOpened) {
    const std::unique_ptr<ModemPort> sending = BoundPort(RL::Feeders::kKey);
    const std::unique_ptr<ModemPort> receiving = BoundPort(RL::Receivers::kKey);
    const struct {
        const char* name;
        ModemPort& first;
        int first_port;
        FakeModem& first_modem;
        ModemPort& second;
        int second_port;
        FakeModem& untouched;
    } cases[] = {
        {"sending holds COM3, receiving wants COM4", *sending, 3, m_Com3, *receiving, 4, m_Com4},
        {"receiving holds COM4, sending wants COM3", *receiving, 4, m_Com4, *sending, 3, m_Com3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int connections = c.untouched.Connections();
        const std::string first_received = c.first_modem.Received();
        ASSERT_EQ(OpenLocked(c.first, c.first_port), 0);
        EXPECT_EQ(OpenLocked(c.second, c.second_port), ModemPort::kPortOpenFailed);
        EXPECT_FALSE(c.second.IsOpen());
        const std::string& why = c.second.OpenFailure();
        EXPECT_NE(why.find("COM" + std::to_string(c.second_port) + " is not opened"), std::string::npos)
            << why;
        EXPECT_NE(why.find("has COM" + std::to_string(c.first_port) + " open"), std::string::npos) << why;
        EXPECT_NE(why.find("sending and receiving share one modem"), std::string::npos) << why;
        EXPECT_FALSE(c.second.Write("AT\r"));
        EXPECT_EQ(c.first_modem.Received(), first_received) << "the refused channel wrote to the open port";
        EXPECT_EQ(c.untouched.Connections(), connections) << "its own modem's port was opened";
        EXPECT_EQ(c.untouched.Received(), "");

        // The port already open is shared; once it is closed, either may be opened.
        ASSERT_EQ(OpenLocked(c.second, c.first_port), 0);
        CloseLocked(c.second);
        CloseLocked(c.first);
    }
}

// ESC goes out before the first command of the first open, and again only after an exchange broke
// off: the port closed while an answer was due, or the port lost.
TEST_F(ModemPortTest, TextEntryIsCancelledAtTheStartAndAfterAnExchangeBrokeOffOnly) {
    ScopedTimingScale scale(0.01);  // the answer wait becomes 600 ms, the wait after ESC 5 ms
    const struct {
        const char* name;
        const char* rules;  // the modem's answer to "AT"
        bool lose_port;     // the modem hangs up after the command
        bool stop;          // the stop ends the wait for the answer
        bool broke_off;
    } cases[] = {
        {"answered", "", false, false, false},
        {"no answer", "AT [1] =>\n", false, false, true},
        {"port lost", "", true, false, true},
        {"stopped while the answer was due", "AT [1] =>\n", false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = EscCount(m_Com3);
        // A new binding: the library starts afresh and knows nothing of the modem.
        const std::unique_ptr<ModemPort> port = BoundPort(RL::Receivers::kKey);
        WakeEvent stop(false);
        port->SetStop(&stop);
        for (int open = 0; open < 3; ++open) {
            ASSERT_EQ(OpenLocked(*port, 3), 0);
            ASSERT_EQ(port->Lock(), ModemPort::Read::kLine);
            EXPECT_TRUE(port->CancelTextEntry());
            EXPECT_EQ(EscsReceivedBy(*port) - before, 1u) << "open " << open;
            port->Close();
            port->Unlock();
        }

        ASSERT_EQ(OpenLocked(*port, 3), 0);
        ASSERT_EQ(port->Lock(), ModemPort::Read::kLine);
        ASSERT_TRUE(port->CancelTextEntry());
        std::string error;
        ASSERT_TRUE(*c.rules == '\0' || m_Com3.AddRulesFirst(c.rules, &error)) << error;
        const std::string sent = m_Com3.Sent();
        int answered = 0;
        for (std::size_t at = sent.find("\r\nOK\r\n"); at != std::string::npos;
             at = sent.find("\r\nOK\r\n", at + 1)) {
            ++answered;
        }
        ASSERT_TRUE(port->Write("AT\r"));
        if (c.lose_port) {
            ASSERT_TRUE(m_Com3.AwaitSent("OK", answered + 1, 2s));
            ASSERT_TRUE(m_Com3.Restart());
        }
        if (c.stop) {
            stop.Set();
        }
        std::string line;
        ModemPort::Read read = ModemPort::Read::kLine;
        do {
            read = port->ReadLine(line, Timing(ModemPort::kLineWait));
        } while (c.lose_port && read == ModemPort::Read::kLine);  // the answer may have come first
        EXPECT_EQ(read, c.lose_port   ? ModemPort::Read::kFailed
                        : c.stop      ? ModemPort::Read::kStopped
                        : c.broke_off ? ModemPort::Read::kTimeout
                                      : ModemPort::Read::kLine);
        port->Close();
        port->Unlock();
        stop.Reset();

        ASSERT_EQ(OpenLocked(*port, 3), 0);
        ASSERT_EQ(port->Lock(), ModemPort::Read::kLine);
        EXPECT_TRUE(port->CancelTextEntry());
        EXPECT_EQ(EscsReceivedBy(*port) - before, c.broke_off ? 2u : 1u);
        port->Close();
        port->Unlock();
    }
}

// A modem that does not answer the ESC: the channel waits the whole answer time asleep, not in slices.
TEST_F(ModemPortTest, TheWaitForTheAnswerToEscSleeps) {
    ScopedTimingScale scale(0.4);  // the wait after ESC becomes 200 ms
    const std::unique_ptr<ModemPort> port = BoundPort(RL::Feeders::kKey);
    ASSERT_EQ(OpenLocked(*port, 3), 0);
    ASSERT_EQ(port->Lock(), ModemPort::Read::kLine);
    const long switches = VoluntarySwitches();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(port->CancelTextEntry());
    const auto took = std::chrono::steady_clock::now() - start;
    const long slept = VoluntarySwitches() - switches;
    EXPECT_EQ(EscsReceivedBy(*port), 1u);
    port->Close();
    port->Unlock();
    EXPECT_GE(took, Timing(ModemPort::kCancelAnswerWait));
    EXPECT_LE(slept, 5) << "the wait woke up " << slept << " times";
}
