/*
 * Checks FinishConfiguration against a writer that records each call as text, so one vector
 * comparison checks both the values passed and their order. It also checks the country-code helper
 * and the port-label prefix.
 */
#include "wizard/wizard_finish.h"

#include <gtest/gtest.h>

namespace {

// Records every call as "Operation(value)".
class RecordingConfigWriter : public ConfigWriter {
public:
    void SetComPort(const std::string& v) override { m_Calls.push_back("SetComPort(" + v + ")"); }
    void SetCountryCode(const std::string& v) override { m_Calls.push_back("SetCountryCode(" + v + ")"); }
    void SetMessageSize(const std::string& v) override { m_Calls.push_back("SetMessageSize(" + v + ")"); }
    void SetSmscNumber(const std::string& v) override { m_Calls.push_back("SetSmscNumber(" + v + ")"); }
    void SetPortSettings(const std::string& v) override { m_Calls.push_back("SetPortSettings(" + v + ")"); }
    void SetSmtpServer(const std::string& v) override { m_Calls.push_back("SetSmtpServer(" + v + ")"); }
    void AddMailingDomain(const std::string& v) override { m_Calls.push_back("AddMailingDomain(" + v + ")"); }
    // Records the value handed in (the domain count) before overwriting it, so a test sees both
    // the count and that the returned value is the writer's own result.
    void ApplyConfiguration(int& result) override {
        m_Calls.push_back("ApplyConfiguration(" + std::to_string(result) + ")");
        result = m_nResult;
    }
    std::vector<std::string> m_Calls;
    // A test sets this to make ApplyConfiguration report another result, such as
    // kConfigRegistryNotWritable.
    int m_nResult = kConfigApplied;
};

// The padded strings check trimming, and the country code already carries its "+". The port
// settings stay at their defaults, which the tests expect to read "9600,8,N,1,H".
WizardValues Values(const std::string& port) {
    WizardValues values;
    values.ComPort = port;
    values.CountryCode = "+91";
    values.MessageSize = " 160 ";
    values.SmscNumber = " +919822 ";
    values.SmtpServer = " mail.example.org ";
    values.Domains = {"d1.example.org", "d2.example.org"};
    return values;
}

}  // namespace

TEST(WizardFinishTest, ComponentGetsTheValuesInOrder) {
    const struct {
        const char* name;
        const char* port;
        const char* comPort;
    } cases[] = {
        {"COM3", "COM3", "SetComPort(3)"},
        {"COM12", "COM12", "SetComPort(12)"},
        {"a port without a COM number", "ttyUSB0", "SetComPort()"},
        {"a printer port", "LPT1", "SetComPort()"},
    };
    // Each case gets a fresh writer, so recorded calls never pile up across cases.
    for (const auto& c : cases) {
        RecordingConfigWriter writer;
        EXPECT_EQ(FinishConfiguration(Values(c.port), writer), kConfigApplied) << c.name;
        // Only the first call varies between cases; the two domains give two AddMailingDomain
        // calls and a count of 2 handed to ApplyConfiguration.
        const std::vector<std::string> expected{c.comPort,
                                                "SetCountryCode(+91)",
                                                "SetMessageSize(160)",
                                                "SetSmscNumber(+919822)",
                                                "SetPortSettings(9600,8,N,1,H)",
                                                "SetSmtpServer(mail.example.org)",
                                                "AddMailingDomain(d1.example.org)",
                                                "AddMailingDomain(d2.example.org)",
                                                "ApplyConfiguration(2)"};
        EXPECT_EQ(writer.m_Calls, expected) << c.name;
    }
}

TEST(WizardFinishTest, NoDomainsMeansNoAddCallsAndACountOfZero) {
    WizardValues values = Values("COM1");
    values.Domains.clear();
    values.Port.StopBits = "2";
    values.Port.FlowControl = "Software";
    values.Port.Parity = "Even";
    RecordingConfigWriter writer;
    writer.m_nResult = kConfigRegistryNotWritable;
    EXPECT_EQ(FinishConfiguration(values, writer), kConfigRegistryNotWritable);
    // The seven calls are six setters and ApplyConfiguration, with no AddMailingDomain; index 4 is
    // SetPortSettings and index 6 is ApplyConfiguration.
    ASSERT_EQ(writer.m_Calls.size(), 7u);
    EXPECT_EQ(writer.m_Calls[4], "SetPortSettings(9600,8,E,2,S)");
    EXPECT_EQ(writer.m_Calls[6], "ApplyConfiguration(0)");
}

TEST(WizardFinishTest, SummaryCountryCodeGetsOnePlus) {
    EXPECT_EQ(SummaryCountryCode("91"), "+91");
    EXPECT_EQ(SummaryCountryCode("+91"), "+91");
    EXPECT_EQ(SummaryCountryCode("  44 "), "+44");
    EXPECT_EQ(ComPortNumber("com3"), "");  // the prefix compares exactly
}
