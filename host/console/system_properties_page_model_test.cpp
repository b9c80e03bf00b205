// system_properties_page_model_test.cpp: what the system page loads and writes, against the host copies.
#include "host/console/system_properties_page_model.h"

#include "common/vantrell_settings.h"
#include "host/console/config_sheet_test_support.h"

namespace {

// The registry and the host copies are seeded with matching values, so an unchanged Apply finds no
// differences in the compared fields.
class SystemPropertiesPageModelTest : public ConfigPageTest {
protected:
    void SetUp() override {
        SeedString("System", "SmtpServer", "mail.example.org");
        SeedString("System", "LocalDomain", "example.org");
        SeedDword("System", "LogCountLimit", 1000);
        SeedString("System", "LogDir", "/var/log/vantrell");
        SeedDword("System", "SMSLimit", 3);
        SeedDword("System", "SmtpPort", 25);
        SeedString("System", "SmtpUser", "gateway");
        SeedString("System", "SmtpPassword", "Secret");
        SeedDword("System", "isAuthenticated", 1);
        SeedDword("System", "isSSL", 0);
        SeedDword("System", "CheckSubscriber", 1);
        SeedDword("System", "ServiceAccess", 1);
        // No host copies are set for CheckSubscriber or ServiceAccess, because Apply writes those
        // regardless of the copies.
        CVantrellSettings& host = AppSettings();
        host.m_strSmtpServer = "mail.example.org";
        host.m_strLocalDomain = "example.org";
        host.m_strLogDir = "/var/log/vantrell";
        host.m_nSmtpPort = 25;
        host.m_strSmtpUser = "gateway";
        host.m_strSmtpPassword = "Secret";
        host.m_bIsAuthenticated = 1;
        host.m_bIsSSL = 0;
    }
    CSystemPropertiesPageModel m_Model;
};

// Loading a stored ServiceAccess of 1 sets restrict and all-services, and a CheckSubscriber of 1
// clears the any-mobile box.
TEST_F(SystemPropertiesPageModelTest, LoadsTheSystemKeyAndTheServiceAccessBoxes) {
    m_Model.Load();
    EXPECT_EQ(m_Model.m_strMailServer, "mail.example.org");
    EXPECT_EQ(m_Model.m_strRowsInLog, "1000");
    EXPECT_EQ(m_Model.m_strSegments, "3");
    EXPECT_FALSE(m_Model.m_bAnyMobile);
    EXPECT_TRUE(m_Model.m_bRestrict);
    EXPECT_TRUE(m_Model.m_bAllServices);
    EXPECT_FALSE(m_Model.m_bSpecificServices);
    // The value 3 reaches the default branch of Load's switch, which leaves the three boxes
    // untouched.
    SeedDword("System", "ServiceAccess", 3);  // unknown: the boxes stay as they were
    m_Model.Load();
    EXPECT_TRUE(m_Model.m_bAllServices);
}

// Because every compared value matches its host copy and the stored row limit is unchanged, only
// the SMSLimit, CheckSubscriber and ServiceAccess writes appear, in that order.
TEST_F(SystemPropertiesPageModelTest, AnUnchangedApplyWritesOnlyTheThreeAlwaysWrittenValues) {
    m_Model.Load();
    ASSERT_TRUE(m_Model.Apply(m_Prompt));
    EXPECT_EQ(m_Model.Journal(), (std::vector<std::string>{"System\\SMSLimit=3", "System\\CheckSubscriber=1",
                                                           "System\\ServiceAccess=1"}));
    EXPECT_TRUE(SentLines(m_Sink).empty());
}

TEST_F(SystemPropertiesPageModelTest, CaseRulesOfTheComparedValues) {
    m_Model.Load();
    m_Model.m_strMailServer = "MAIL.example.org";  // names: case alone writes nothing
    m_Model.m_strLogFolder = "/VAR/log/vantrell";
    m_Model.m_strMailPassword = "secret";  // secrets and users: case alone is a change
    m_Model.m_strMailUser = "Gateway";
    ASSERT_TRUE(m_Model.Apply(m_Prompt));
    EXPECT_EQ(m_Model.Journal(),
              (std::vector<std::string>{"System\\SmtpUser=Gateway", "System\\SmtpPassword=secret",
                                        "System\\SMSLimit=3", "System\\CheckSubscriber=1",
                                        "System\\ServiceAccess=1"}));
    // The password copy follows the case-only change, but the server copy keeps its old spelling
    // because nothing was written.
    EXPECT_EQ(AppSettings().m_strSmtpPassword, "secret");
    EXPECT_EQ(AppSettings().m_strSmtpServer, "mail.example.org");
}

TEST_F(SystemPropertiesPageModelTest, ServiceAccessFromTheBoxes) {
    // Each case loads a fresh model from the stored key, then overrides the boxes, so an earlier
    // case's write does not affect the result.
    const struct {
        const char* name;
        bool restrict_, all, specific;
        DWORD stored;
    } cases[] = {
        {"restrict without a button", true, false, false, 2},
        {"restrict cleared, a button still selected", false, true, false, 0},
        {"all services", true, true, false, 1},
        {"specific services", true, false, true, 2},
    };
    for (const auto& c : cases) {
        CSystemPropertiesPageModel model;
        model.Load();
        model.m_bRestrict = c.restrict_;
        model.m_bAllServices = c.all;
        model.m_bSpecificServices = c.specific;
        ASSERT_TRUE(model.Apply(m_Prompt)) << c.name;
        EXPECT_EQ(StoredDword("System", "ServiceAccess"), c.stored) << c.name;
        EXPECT_EQ(AppSettings().m_nServiceAccess, c.stored) << c.name;
    }
}

// Each rejected entry leaves the stored 1000 and produces exactly one message, while each accepted
// one stores its number.
TEST_F(SystemPropertiesPageModelTest, RowsInLogAcceptZeroForNoLimitAndAreStored) {
    const struct {
        const char* typed;
        bool accepted;
        DWORD stored;
    } cases[] = {
        {"0", true, 0},      {"100", true, 100},    {"5000", true, 5000},
        {"99", false, 1000}, {"5001", false, 1000}, {"", false, 1000},
    };
    for (const auto& c : cases) {
        // The key is reseeded because an accepted case overwrites LogCountLimit for the next
        // iteration.
        SeedDword("System", "LogCountLimit", 1000);
        CSystemPropertiesPageModel model;
        model.Load();
        model.m_strRowsInLog = c.typed;
        SheetRecordingPrompt prompt;
        EXPECT_EQ(model.Apply(prompt), c.accepted) << c.typed;
        EXPECT_EQ(StoredDword("System", "LogCountLimit"), c.stored) << c.typed;
        EXPECT_EQ(prompt.m_Told.size(), c.accepted ? 0u : 1u) << c.typed;
    }
}

// With the key gone, Load keeps the defaults "0", "0" and "25", which pass the number checks.
// Apply then fails at opening the key, reports a message naming System, and leaves the host copy
// untouched.
TEST_F(SystemPropertiesPageModelTest, AMissingSystemKeyIsReportedAndNothingChanges) {
    RegistryStore::DeleteKey(KeyPath("System"));
    m_Model.Load();
    m_Model.m_strMailServer = "other.example.org";
    EXPECT_FALSE(m_Model.Apply(m_Prompt));
    ASSERT_EQ(m_Prompt.m_Told.size(), 1u);
    EXPECT_NE(m_Prompt.m_Told[0].find("System"), std::string::npos);
    EXPECT_EQ(AppSettings().m_strSmtpServer, "mail.example.org");
}

}  // namespace
