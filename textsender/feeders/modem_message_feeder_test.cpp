// The modem feeders when the receiving side drives another port: the serial library drives one port
// per process, so the feeder does not open its own; it says why and the message waits.
#include "textsender/feeders/modem_message_feeder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "textsender/feeders/cdma_modem_message_feeder.h"
#include "textsender/feeders/gsm_modem_message_feeder.h"
#include "textsender/feeders/gsm_phone_message_feeder.h"
#include "textsender/feeders/modem_test_bench.h"

namespace {

std::unique_ptr<CModemMessageFeeder> MakeModemFeeder(const std::string& protocol) {
    if (protocol == "GSMPHONE") {
        return std::make_unique<CGSMPhoneMessageFeeder>(nullptr);
    }
    if (protocol == "CDMAMODEM") {
        return std::make_unique<CCDMAModemMessageFeeder>(nullptr);
    }
    return std::make_unique<CGSMModemMessageFeeder>(nullptr);
}

// The receiving side's hold on COM port 4, as a modem receiver of the same process has it during its
// poll cycle.
class ReceivingSideHold {
public:
    explicit ReceivingSideHold(const std::string& home) : m_Port(nullptr) {
        const std::string key = std::string(RegistryLayout::kRoot) + "\\Receivers\\GSMMODEM";
        RegistryStore::CreateKey(key);
        RegistryStore::WriteString(key, RegistryLayout::Channel::kQuenbridgeDll, QUENBRIDGE_MODULE);
        std::string error;
        m_bReady = m_Modem.Start(&error) && m_Modem.LinkAs(home + "/dev/COM4", &error) &&
                   m_Port.Bind(RegistryLayout::Channel::kGSMModem, RegistryLayout::Receivers::kKey);
        m_strError = error;
    }
    bool Ready() const { return m_bReady; }
    const std::string& Error() const { return m_strError; }
    FakeModem& Modem() { return m_Modem; }
    bool Open() {
        const bool locked = m_Port.Lock() == ModemPort::Read::kLine;
        const bool opened = locked && m_Port.Open(4, "9600,8,N,1,N") == 0;
        if (locked) {
            m_Port.Unlock();
        }
        return opened;
    }
    void Close() { m_Port.Release(false); }

private:
    FakeModem m_Modem;
    ModemPort m_Port;
    bool m_bReady = false;
    std::string m_strError;
};

}  // namespace

// While the receiving side drives COM4, a feeder on COM3 does not open: its connect fails as a port
// that did not open, naming both ports, and neither modem hears from it. Once the port is free the
// message goes out on the feeder's own modem.
TEST(ModemMessageFeederTest, AFeederWhosePortIsNotTheOneOpenDoesNotOpen) {
    ScopedTimingScale scale(0.01);
    for (const std::string protocol : {"GSMMODEM", "GSMPHONE", "CDMAMODEM"}) {
        SCOPED_TRACE(protocol);
        ModemTestBench bench(kFakeModemDefaultRules, protocol.c_str());
        ASSERT_TRUE(bench.Ready()) << bench.Error();
        ReceivingSideHold receiving(bench.Home().Path());
        ASSERT_TRUE(receiving.Ready()) << receiving.Error();
        const std::unique_ptr<CModemMessageFeeder> feeder = MakeModemFeeder(protocol);

        ASSERT_TRUE(receiving.Open());
        for (int attempt = 0; attempt < 2; ++attempt) {
            EXPECT_FALSE(feeder->Connect()) << "attempt " << attempt;
            if (protocol != "CDMAMODEM") {  // the CDMA channel's connect gives no error code
                EXPECT_EQ(feeder->GetErrorCode(), CMessageFeeder::ERROR_PORTOPENFAILED);
            }
            const std::string why = feeder->GetFailureReason();
            EXPECT_NE(why.find("COM3 is not opened"), std::string::npos) << why;
            EXPECT_NE(why.find("has COM4 open"), std::string::npos) << why;
            EXPECT_NE(why.find("sending and receiving share one modem"), std::string::npos) << why;
        }
        EXPECT_EQ(receiving.Modem().Received(), "") << "the feeder talked to the receiving side's modem";
        EXPECT_EQ(bench.Modem().Connections(), 0);

        receiving.Close();
        ASSERT_TRUE(feeder->Connect()) << feeder->GetFailureReason();
        int carry = 0;
        EXPECT_TRUE(feeder->SendMessage("+15550100002", "on its own modem", 0, carry, nullptr));
        EXPECT_EQ(bench.Modem().Messages().size(), 1u);
        EXPECT_EQ(receiving.Modem().Received(), "");
        feeder->Disconnect();
    }
}
