// modem_test_bench.h: what the modem channel tests share: the fake modem bench (a private instance
// whose registry points the modem channels at the serial library of this build, a fake modem linked
// as COM port 3) with the channel settings for it, and the independent PDU decoder (python3-gammu),
// which the PDU builder's tests use too.
#pragma once
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/registry_layout.h"
#include "platform/format.h"
#include "platform/registry_store.h"
#include "platform/timing_profile.h"
#include "testing/fake_modem/fake_modem_bench.h"
#include "testing/support/child_process.h"
#include "testing/support/temp_home.h"
#include "textsender/feeders/message_feeder.h"

// Owned by one test: the fake modem bench on the sending side, with the channel settings for its
// modem; the settings are restored afterwards.
class ModemTestBench : public FakeModemBench {
public:
    explicit ModemTestBench(const std::string& rules, const char* protocol = "GSMMODEM")
        : FakeModemBench(RegistryLayout::Feeders::kKey, QUENBRIDGE_MODULE, rules) {
        m_Saved = ActiveFeederSettings();
        ChannelSettings& settings = ActiveFeederSettings();
        settings = PortSettings(protocol);
        settings.MsgSize = 160;
        settings.GroupSMS = 1;
    }
    ~ModemTestBench() { ActiveFeederSettings() = m_Saved; }

    void SetInitStrings(const std::vector<std::string>& strings) {
        const std::string key = std::string(RegistryLayout::kRoot) + "\\Feeders\\GSMMODEM";
        for (std::size_t i = 0; i < strings.size(); ++i) {
            RegistryStore::WriteString(key, Format("InitString%d", static_cast<int>(i)), strings[i]);
        }
    }

private:
    ChannelSettings m_Saved;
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

// One PDU as the independent decoder reads it: gammu's names and numbers as text, the text as UTF-8
// in hex.
struct GammuPdu {
    std::string type, number, coding, message_class, header, reference, part, parts, validity, text_hex;
};

// Decodes every PDU with python3-gammu (Debian's own interpreter: the one that sees it), all at once.
// The script prints one tab-separated line a PDU, ending in a mark, so an empty text is still a field.
// gammu counts the text of a 7-bit message in septets, so after escaped characters it returns one
// stray unit per escape behind a NUL; the text ends at that NUL (no GSM character decodes to NUL).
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
    print("\t".join(str(x) for x in [d["Type"], d["Number"], d["Coding"], d["Class"], u["Type"], u["ID16bit"],
        u["PartNumber"], u["AllParts"], d["SMSC"]["Validity"], d["Text"].split("\0")[0].encode("utf-8").hex(),
        "END"]))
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
    EXPECT_EQ(python.Output().find("NO-GAMMU"), std::string::npos)
        << "python3-gammu is missing: scripts/install_deps.sh installs it";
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
        if (f.size() == 11 && f[10] == "END") {
            d = {f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9]};
        } else {
            d.type = d.number = line;  // an error line: fails every comparison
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
