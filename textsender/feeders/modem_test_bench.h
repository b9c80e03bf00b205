// modem_test_bench.h: what the modem channel tests share: a private instance whose registry points
// the modem channels at the serial library of this build, a fake modem linked as COM port 3, the
// channel settings for it, and the independent PDU decoder (python3-gammu).
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "common/registry_layout.h"
#include "platform/format.h"
#include "platform/registry_store.h"
#include "platform/timing_profile.h"
#include "testing/fake_modem/fake_modem.h"
#include "testing/support/child_process.h"
#include "testing/support/temp_home.h"
#include "textsender/feeders/message_feeder.h"

// Owned by one test. The modem starts with the rules given; the settings are restored afterwards.
class ModemTestBench {
public:
    static constexpr int kPort = 3;

    explicit ModemTestBench(const std::string& rules, const char* protocol = "GSMMODEM") {
        std::filesystem::create_directories(m_Home.Path() + "/dev");
        for (const char* modem : {RegistryLayout::Channel::kGSMModem, RegistryLayout::Channel::kCDMAModem}) {
            const std::string key = std::string(RegistryLayout::kRoot) + "\\Feeders\\" + modem;
            RegistryStore::CreateKey(key);
            RegistryStore::WriteString(key, RegistryLayout::Channel::kQuenbridgeDll, QUENBRIDGE_MODULE);
        }
        m_Saved = ActiveFeederSettings();
        ChannelSettings& settings = ActiveFeederSettings();
        settings = ChannelSettings();
        settings.Protocol = protocol;
        settings.Port = kPort;
        settings.Params = "9600,8,N,1,N";
        settings.MsgSize = 160;
        settings.GroupSMS = 1;
        std::string error;
        m_Modem.SetLog([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(m_Lock);
            m_Events.push_back(line);
            m_Changed.notify_all();
        });
        m_bReady = m_Modem.AddRules(rules, &error) && m_Modem.Start(&error) &&
                   m_Modem.LinkAs(m_Home.Path() + "/dev/COM3", &error);
        m_strError = error;
    }
    ~ModemTestBench() {
        m_Modem.Stop();
        ActiveFeederSettings() = m_Saved;
    }

    bool Ready() const { return m_bReady; }
    const std::string& Error() const { return m_strError; }
    FakeModem& Modem() { return m_Modem; }
    const TempHome& Home() const { return m_Home; }

    void SetInitStrings(const std::vector<std::string>& strings) {
        const std::string key = std::string(RegistryLayout::kRoot) + "\\Feeders\\GSMMODEM";
        for (std::size_t i = 0; i < strings.size(); ++i) {
            RegistryStore::WriteString(key, Format("InitString%d", static_cast<int>(i)), strings[i]);
        }
    }

    // Waits until the modem has sent `count` answer lines equal to `line` in all (a prompt or a line
    // shown by the fake modem's log as "\r\n<line>\r\n").
    bool AwaitAnswered(const std::string& line, std::size_t count, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(m_Lock);
        return m_Changed.wait_for(lock, limit, [&] {
            const std::string shown = "\\r\\n" + line + "\\r\\n";
            std::size_t seen = 0;
            for (const std::string& event : m_Events) {
                if (event.rfind(">> ", 0) != 0) {
                    continue;
                }
                for (std::size_t at = event.find(shown); at != std::string::npos;
                     at = event.find(shown, at + 1)) {
                    ++seen;
                }
            }
            return seen >= count;
        });
    }
    std::size_t CommandCount(const std::string& command) const {
        std::size_t count = 0;
        for (const std::string& seen : m_Modem.Commands()) {
            count += seen == command ? 1 : 0;
        }
        return count;
    }

private:
    TempHome m_Home;
    FakeModem m_Modem;
    ChannelSettings m_Saved;
    bool m_bReady = false;
    std::string m_strError;
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::vector<std::string> m_Events;  // guarded by m_Lock
};

// As the sending thread does after a connection-level failure: reconnects and sends again, a few
// times (what a modem sent just before the port closed may still be on its way).
inline bool SendReconnecting(CMessageFeeder& feeder, const std::string& number, const std::string& text) {
    bool sent = false;
    for (int attempt = 0; attempt < 3 && !sent; ++attempt) {
        if (feeder.Connect()) {
            int carry = 0;
            sent = feeder.SendMessage(number, text, 0, carry, nullptr);
            if (!sent && feeder.GetErrorCode() != CMessageFeeder::ERROR_CONNECTIONLOST) {
                break;
            }
        }
    }
    return sent;
}

// One PDU as the independent decoder reads it.
struct GammuPdu {
    std::string number, coding, message_class, header, part, parts, text_hex;
};

// Decodes every PDU with python3-gammu; the text as UTF-8 in hex.
inline std::vector<GammuPdu> DecodeModemPdus(const std::vector<std::string>& pdus) {
    static const char* kDecoder = R"(
import binascii, sys
try:
    import gammu
except ImportError:
    print("NO-GAMMU")
    sys.exit(0)
for line in open(sys.argv[1]):
    line = line.strip()
    if not line:
        continue
    try:
        d = gammu.DecodePDU(binascii.unhexlify(line))
    except Exception as e:
        print("ERROR\t" + str(e))
        continue
    u = d["UDH"]
    print("\t".join(str(x) for x in [d["Number"], d["Coding"], d["Class"], u["Type"], u["PartNumber"],
        u["AllParts"], d["Text"].split("\0")[0].encode("utf-8").hex(), "END"]))
)";
    TempHome home;
    std::string list;
    for (const std::string& pdu : pdus) {
        list += pdu + "\n";
    }
    const std::string file = home.Write("pdus.txt", list);
    ChildProcess python({"/usr/bin/python3", "-c", kDecoder, file}, {"PYTHONNOUSERSITE=1"});
    EXPECT_TRUE(python.Started());
    EXPECT_EQ(python.Wait(), 0) << python.Output();
    EXPECT_EQ(python.Output().find("NO-GAMMU"), std::string::npos) << "python3-gammu is missing";
    std::vector<GammuPdu> decoded;
    std::istringstream lines(python.Output());
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        std::string field;
        while (std::getline(fields, field, '\t')) {
            f.push_back(field);
        }
        GammuPdu d;
        if (f.size() == 8 && f[7] == "END") {
            d = {f[0], f[1], f[2], f[3], f[4], f[5], f[6]};
        } else {
            d.number = line;
        }
        decoded.push_back(d);
    }
    EXPECT_EQ(decoded.size(), pdus.size()) << python.Output();
    return decoded;
}

inline std::string ModemUtf8Hex(const std::string& utf8) {
    std::string hex;
    for (unsigned char c : utf8) {
        hex += Format("%02x", c);
    }
    return hex;
}
