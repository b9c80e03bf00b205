/*
 * Applies configurations through CreateRegistryConfigWriter into a temporary instance registry and
 * reads back what was stored. It checks where values land, what an empty port or an empty domain
 * list leaves alone, which inputs are refused with nothing written, that a denied key fails the
 * whole import, and that unusual bytes survive. Each test owns a TempHome. The destructor clears
 * denied keys, so one test's DenyAccessForTest does not reach the next.
 */
#include <gtest/gtest.h>

#include "common/numbered_list.h"
#include "platform/registry_store.h"
#include "testing/support/instance_paths.h"
#include "testing/support/temp_home.h"
#include "wizard/config_writer.h"

namespace {

class RegistryConfigWriterTest : public ::testing::Test {
protected:
    ~RegistryConfigWriterTest() override { RegistryStore::ClearDeniedForTest(); }

    // Feeds the writer like the wizard does and applies; the result.
    int Apply(const std::string& port, const std::string& size, const std::string& settings,
              const std::vector<std::string>& domains, int count = -1) {
        std::unique_ptr<ConfigWriter> writer = CreateRegistryConfigWriter();
        writer->SetComPort(port);
        writer->SetCountryCode("+91");
        writer->SetMessageSize(size);
        writer->SetSmscNumber("+919822");
        writer->SetPortSettings(settings);
        writer->SetSmtpServer("mail.example.org");
        for (const std::string& domain : domains) {
            writer->AddMailingDomain(domain);
        }
        // The default of -1 passes the real domain count; a different count tests the mismatch
        // refusal.
        int result = count < 0 ? static_cast<int>(domains.size()) : count;
        writer->ApplyConfiguration(result);
        return result;
    }
    static std::string Text(const std::string& key, const std::string& name) {
        RegistryValue value;
        // "<missing>" and -1 let a test assert that a value was not written.
        return RegistryStore::ReadValue(kRoot + "\\" + key, name, value) == kRegistrySuccess ? value.data
                                                                                             : "<missing>";
    }
    static long Number(const std::string& key, const std::string& name) {
        RegistryValue value;
        return RegistryStore::ReadValue(kRoot + "\\" + key, name, value) == kRegistrySuccess
                   ? static_cast<long>(value.number)
                   : -1;
    }
    static std::vector<std::string> Domains() {
        std::vector<std::string> names;
        std::vector<RegistryValue> values;
        RegistryStore::EnumValues(kRoot + "\\Domains", values);
        for (const RegistryValue& value : values) {
            names.push_back(value.name + "=" + value.data);
        }
        return names;
    }

    TempHome m_Home;
};

}  // namespace

TEST_F(RegistryConfigWriterTest, AppliedValuesAreWhereTheGatewayReadsThem) {
    // Three old domains against two new ones show that the key is replaced rather than overwritten
    // entry by entry.
    RegistryStore::CreateKey(kRoot + "\\Domains");
    RegistryStore::WriteString(kRoot + "\\Domains", "1", "localhost");
    RegistryStore::WriteString(kRoot + "\\Domains", "2", "old.example.org");
    RegistryStore::WriteString(kRoot + "\\Domains", "3", "older.example.org");
    RegistryStore::CreateKey(kRoot + "\\Feeders");
    // The writer writes only the GSMMODEM subkey under Feeders, so this Protocol value must
    // survive.
    RegistryStore::WriteString(kRoot + "\\Feeders", "Protocol", "SIMULATOR");

    ASSERT_EQ(Apply("3", "160", "9600,8,N,1,H", {"d1.example.org", "d2.example.org"}), kConfigApplied);

    EXPECT_EQ(Number("Feeders\\GSMMODEM", "Port"), 3);
    EXPECT_EQ(Text("Feeders\\GSMMODEM", "Params"), "9600,8,N,1,H");
    EXPECT_EQ(Number("Feeders\\GSMMODEM", "MsgSize"), 160);
    EXPECT_EQ(Number("Receivers\\GSMMODEM", "Port"), 3);
    EXPECT_EQ(Text("Receivers\\GSMMODEM", "Params"), "9600,8,N,1,H");
    EXPECT_EQ(Text("System", "SmtpServer"), "mail.example.org");
    EXPECT_EQ(Text("System", "CountryCode"), "+91");
    EXPECT_EQ(Text("System", "SMSCNumber"), "+919822");
    EXPECT_EQ(Text("Feeders", "Protocol"), "SIMULATOR");  // the channel in use is the console's choice
    EXPECT_EQ(Domains(), (std::vector<std::string>{"1=d1.example.org", "2=d2.example.org"}));
    // The numbered-list reader sees the two new domains and not the old third one.
    EXPECT_EQ(ReadDomains(kRoot), (std::vector<std::string>{"d1.example.org", "d2.example.org"}));
}

TEST_F(RegistryConfigWriterTest, AnUnnumberedPortOrNoDomainsLeaveTheStoredOnesAlone) {
    RegistryStore::CreateKey(kRoot + "\\Feeders\\GSMMODEM");
    RegistryStore::WriteDword(kRoot + "\\Feeders\\GSMMODEM", "Port", 7);
    RegistryStore::CreateKey(kRoot + "\\Domains");
    RegistryStore::WriteString(kRoot + "\\Domains", "1", "localhost");

    // An empty port and no domains: Port 7 must stay, and Domains must keep its single entry.
    ASSERT_EQ(Apply("", "70", "19200,7,E,2,S", {}), kConfigApplied);

    EXPECT_EQ(Number("Feeders\\GSMMODEM", "Port"), 7);
    // Receivers\GSMMODEM gets Params but no Port, so the lookup fails.
    EXPECT_EQ(Number("Receivers\\GSMMODEM", "Port"), -1);
    EXPECT_EQ(Text("Feeders\\GSMMODEM", "Params"), "19200,7,E,2,S");
    EXPECT_EQ(Number("Feeders\\GSMMODEM", "MsgSize"), 70);
    EXPECT_EQ(Domains(), std::vector<std::string>{"1=localhost"});
}

TEST_F(RegistryConfigWriterTest, ValuesTheGatewayCouldNotUseAreRefusedAndNothingIsWritten) {
    const struct {
        const char* name;
        std::string port;
        std::string size;
        std::string settings;
        std::vector<std::string> domains;
        int count;
    } cases[] = {
        {"message size 0 would divide by zero", "3", "0", "9600,8,N,1,H", {}, 0},
        {"message size above 250", "3", "251", "9600,8,N,1,H", {}, 0},
        {"empty message size", "3", "", "9600,8,N,1,H", {}, 0},
        {"message size not a number", "3", "16O", "9600,8,N,1,H", {}, 0},
        {"stop bits 1.5", "3", "160", "9600,8,N,1.5,H", {}, 0},
        {"port 0", "0", "160", "9600,8,N,1,H", {}, 0},
        {"port not a number", "3a", "160", "9600,8,N,1,H", {}, 0},
        {"domain count differs", "3", "160", "9600,8,N,1,H", {"a.org"}, 2},
        {"empty domain", "3", "160", "9600,8,N,1,H", {"a.org", ""}, 2},
    };
    // Every case is refused before any registry text is built, so the root key must not exist
    // afterwards.
    for (const auto& c : cases) {
        EXPECT_EQ(Apply(c.port, c.size, c.settings, c.domains, c.count), kConfigValuesRefused) << c.name;
        EXPECT_EQ(RegistryStore::OpenKey(kRoot), kRegistryNotFound) << c.name;
    }
}

TEST_F(RegistryConfigWriterTest, UnwritableRegistryGivesZeroAndChangesNothing) {
    RegistryStore::CreateKey(kRoot + "\\System");
    RegistryStore::WriteString(kRoot + "\\System", "SmtpServer", "old.example.org");
    // Denying Domains makes the import fail partway; SmtpServer keeping its old value and Feeders
    // never appearing show that nothing was applied.
    RegistryStore::DenyAccessForTest(kRoot + "\\Domains");
    EXPECT_EQ(Apply("3", "160", "9600,8,N,1,H", {"d1.example.org"}), kConfigRegistryNotWritable);
    RegistryStore::ClearDeniedForTest();
    EXPECT_EQ(Text("System", "SmtpServer"), "old.example.org");
    EXPECT_EQ(RegistryStore::OpenKey(kRoot + "\\Feeders"), kRegistryNotFound);
}

TEST_F(RegistryConfigWriterTest, TextsAreStoredByteForByte) {
    std::unique_ptr<ConfigWriter> writer = CreateRegistryConfigWriter();
    writer->SetComPort("12");
    writer->SetMessageSize("250");
    writer->SetPortSettings("921600,5,M,2,H");
    // SMTP text that carries a quote, brackets, a newline and a backslash.
    writer->SetSmtpServer("mail\"]\n[x]\\y");
    // A domain holding a byte above 127.
    writer->AddMailingDomain("caf\xe9.example.org");
    // 1 matches the single domain added.
    int result = 1;
    writer->ApplyConfiguration(result);
    ASSERT_EQ(result, kConfigApplied);
    EXPECT_EQ(Text("System", "SmtpServer"), "mail\"]\n[x]\\y");
    EXPECT_EQ(Text("System", "CountryCode"), "<missing>");  // empty texts store nothing
    EXPECT_EQ(Number("Feeders\\GSMMODEM", "Port"), 12);
    EXPECT_EQ(Domains(), std::vector<std::string>{"1=caf\xe9.example.org"});
}
