/*
 * Google Test cases for CRegistryKey against RegistryStore, with a TempHome whose registry.reg
 * file holds the store. Before each test the fixture creates the System key below the layout root
 * and opens it, so m_Key starts with that subkey open; tests needing another parent call OpenKey
 * again. Stored reads the raw stored data to check exactly what was written. TearDown clears any
 * access denial a test installed.
 */
#include "common/registry_key.h"

#include <gtest/gtest.h>

#include <string>

#include "common/registry_layout.h"
#include "platform/protected_value.h"
#include "platform/registry_store.h"
#include "testing/support/temp_home.h"

namespace {

namespace Layout = RegistryLayout;

class RegistryKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // OpenSubKey fails on a missing key, so the key must exist before the opens below.
        ASSERT_EQ(RegistryStore::CreateKey(std::string(Layout::kRoot) + "\\" + Layout::System::kKey),
                  kRegistrySuccess);
        ASSERT_TRUE(m_Key.OpenKey(Layout::kRoot));
        ASSERT_TRUE(m_Key.OpenSubKey(Layout::System::kKey));
    }
    void TearDown() override { RegistryStore::ClearDeniedForTest(); }

    // Goes straight to the store, so the data is neither cut at a zero nor unprotected.
    static std::string Stored(const std::string& subKey, const std::string& name) {
        RegistryValue value;
        RegistryStore::ReadValue(std::string(Layout::kRoot) + "\\" + subKey, name, value);
        return value.data;
    }

    TempHome m_Home;
    CRegistryKey m_Key{HKEY_LOCAL_MACHINE};
};

TEST_F(RegistryKeyTest, MissingValuesReadEmptyAndZero) {
    EXPECT_EQ(m_Key.QueryStringValue(Layout::System::kAdministrator), "");
    // The store's not-found code stays visible after the forgiving read.
    EXPECT_EQ(m_Key.GetLastError(), kRegistryNotFound);
    EXPECT_EQ(m_Key.QueryDWORDValue(Layout::System::kFailureLimit), 0u);
    m_Key.SetDWORDValue(Layout::System::kIdDialog, 0);
    EXPECT_EQ(m_Key.GetLastError(), kRegistrySuccess);
    // A stored 0 and a missing value read alike through the query form; only ReadDWORDValue tells
    // them apart.
    EXPECT_EQ(m_Key.QueryDWORDValue(Layout::System::kIdDialog), m_Key.QueryDWORDValue("NoSuchValue"));
}

TEST_F(RegistryKeyTest, StringsReadBackWithoutATerminator) {
    m_Key.SetStringValue(Layout::System::kSmtpServer, "abc");
    EXPECT_EQ(m_Key.GetLastError(), kRegistrySuccess);
    // Exactly three bytes: the writer adds no terminator.
    EXPECT_EQ(Stored(Layout::System::kKey, Layout::System::kSmtpServer), "abc");  // 3 data bytes
    EXPECT_EQ(m_Key.QueryStringValue(Layout::System::kSmtpServer), "abc");

    std::string error;
    // The imported values carry a zero inside the text; reads keep only what comes before the
    // first zero, trailing junk included.
    ASSERT_EQ(RegistryStore::ImportText("[SOFTWARE\\Dunmarrow\\Vantrell\\System]\n"
                                        "\"LocalDomain\"=\"example.org\\0\"\n"
                                        "\"MSISDN\"=\"4915\\0junk\"\n",
                                        error),
              kRegistrySuccess);
    EXPECT_EQ(m_Key.QueryStringValue(Layout::System::kLocalDomain), "example.org");
    EXPECT_EQ(m_Key.QueryStringValue(Layout::System::kMSISDN), "4915");
}

TEST_F(RegistryKeyTest, AValueOfTheOtherTypeReadsAsMissing) {
    m_Key.SetDWORDValue("Number", 0x41);
    m_Key.SetStringValue("Text", "1");
    EXPECT_EQ(m_Key.QueryStringValue("Number"), "");
    EXPECT_EQ(m_Key.QueryDWORDValue("Text"), 0u);
    // Preset to a nonzero value to show the strict read zeroes its output even when it fails.
    DWORD number = 7;
    EXPECT_FALSE(m_Key.ReadDWORDValue("Text", number));
    EXPECT_EQ(number, 0u);
}

TEST_F(RegistryKeyTest, NamesWrittenInOneCaseReadInAnother) {
    ASSERT_EQ(RegistryStore::CreateKey(std::string(Layout::kRoot) + "\\Feeders"), kRegistrySuccess);
    // The key was created in one spelling and is opened here through an upper-case path.
    ASSERT_TRUE(m_Key.OpenKey(Layout::kFeedersKeyPath));  // "SOFTWARE\\DUNMARROW\\VANTRELL\\Feeders"
    m_Key.CreateSubKey(Layout::Channel::kDatabase);
    ASSERT_EQ(m_Key.GetLastError(), kRegistrySuccess);
    m_Key.SetStringValue(Layout::Channel::kDbPwd, "x");
    m_Key.SetStringValue(Layout::Feeders::kDbPriorityCol, "Priority");
    // Written as "DbPwd" and "DbPriorityCol", read as "DBPwd" and "DbPriorityCOl": value names
    // match without case.
    EXPECT_EQ(m_Key.QueryStringValue(Layout::Channel::kDBPwd), "x");
    EXPECT_EQ(m_Key.QueryStringValue(Layout::Feeders::kDbPriorityCOl), "Priority");
    // The key was made below the existing spelling of the root.
    CRegistryKey root(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(root.OpenKey(Layout::kRoot));
    // Enumeration lists subkeys in creation order, in the spelling they were first created.
    EXPECT_EQ(root.EnumSubKeyNames(), (std::vector<std::string>{"System", "Feeders"}));
}

// On a fresh key every call fails without touching the store. A failed OpenKey leaves no parent
// open, so the later OpenSubKey still fails.
TEST_F(RegistryKeyTest, OpenSubKeyBeforeOpenKeyFails) {
    CRegistryKey key(HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(key.OpenSubKey(Layout::System::kKey));
    EXPECT_EQ(key.QueryStringValue(Layout::System::kAdministrator), "");
    key.SetStringValue(Layout::System::kAdministrator, "x");
    EXPECT_NE(key.GetLastError(), kRegistrySuccess);
    EXPECT_FALSE(key.CloseSubKey());
    EXPECT_FALSE(key.OpenKey("SOFTWARE\\Nobody"));
    EXPECT_EQ(key.GetLastError(), kRegistryNotFound);
    EXPECT_FALSE(key.OpenSubKey(Layout::System::kKey));
}

TEST_F(RegistryKeyTest, SubKeyPathsMayHaveSeveralLevels) {
    // A multi-level name creates the missing level too; it is reopened below in other letter case.
    m_Key.CreateSubKey("Receivers\\GSMMODEM");
    ASSERT_EQ(m_Key.GetLastError(), kRegistrySuccess);
    m_Key.SetStringValue(Layout::Channel::kInitStringFormat, "AT+CMGF=0");
    ASSERT_TRUE(m_Key.CloseSubKey());
    EXPECT_TRUE(m_Key.OpenSubKey("RECEIVERS\\gsmmodem"));
    // The value name is the format string itself, written unformatted and read back in other case.
    EXPECT_EQ(m_Key.QueryStringValue("initstring%D"), "AT+CMGF=0");
}

TEST_F(RegistryKeyTest, DeniedAccessFailsTheOpenWithCode5) {
    // The denial is installed before the key exists; the denied create leaves even the Servers
    // level uncreated.
    RegistryStore::DenyAccessForTest(std::string(Layout::kServersKeyPath) + "\\#1");
    CRegistryKey key(HKEY_LOCAL_MACHINE);
    m_Key.CreateSubKey("Servers\\#1");
    EXPECT_EQ(m_Key.GetLastError(), kRegistryAccessDenied);
    EXPECT_FALSE(key.OpenKey(Layout::kServersKeyPath));  // the denied create made nothing
    RegistryStore::ClearDeniedForTest();
    m_Key.CreateSubKey("Servers\\#1");
    ASSERT_EQ(m_Key.GetLastError(), kRegistrySuccess);
    RegistryStore::DenyAccessForTest(std::string(Layout::kServersKeyPath) + "\\#1");
    ASSERT_TRUE(key.OpenKey(Layout::kServersKeyPath));
    // A denied subkey gives the access-denied code while a missing one gives not-found, so callers
    // can tell them apart.
    EXPECT_FALSE(key.OpenSubKey("#1"));
    EXPECT_EQ(key.GetLastError(), kRegistryAccessDenied);
    EXPECT_FALSE(key.OpenSubKey(Layout::Servers::kMessageServer));
    EXPECT_EQ(key.GetLastError(), kRegistryNotFound);
}

TEST_F(RegistryKeyTest, PlainPasswordReadsInClearAndIsProtectedAtItsNextWrite) {
    // Written plain through the unprotected call, as older data would be stored.
    m_Key.SetStringValue(Layout::System::kDBPass, "quilt");  // stored before protection existed
    EXPECT_EQ(m_Key.QueryProtectedValue(Layout::System::kDBPass), "quilt");
    m_Key.SetProtectedValue(Layout::System::kDBPass, "quilt");
    EXPECT_EQ(m_Key.GetLastError(), kRegistrySuccess);
    std::string stored = Stored(Layout::System::kKey, Layout::System::kDBPass);
    EXPECT_TRUE(IsProtectedValue(stored)) << stored;
    EXPECT_EQ(stored.find("quilt"), std::string::npos);
    // Neither the stored value nor the registry file on disk contains the clear text after the
    // protected write.
    EXPECT_EQ(TempHome::Read(m_Home.Path() + "/registry.reg").find("quilt"), std::string::npos);
    EXPECT_EQ(m_Key.QueryProtectedValue(Layout::System::kDBPass), "quilt");
    EXPECT_EQ(m_Key.QueryProtectedValue("Missing"), "");
}

TEST_F(RegistryKeyTest, DamagedProtectedPasswordReadsEmpty) {
    // The protected-value log is silenced for this test and reset afterwards so other tests see
    // the default.
    SetProtectedValueLog([](const std::string&) {});
    m_Key.SetStringValue(Layout::System::kDBPass, "prot1:AAAAbroken");
    EXPECT_EQ(m_Key.QueryProtectedValue(Layout::System::kDBPass), "");
    SetProtectedValueLog(nullptr);
}

TEST_F(RegistryKeyTest, ListHelpersCountEnumerateAndDelete) {
    // Reopens the parent at System so Urls and Filter become its subkeys. Each CreateSubKey leaves
    // the new subkey open, so both get A and B, and Filter is still open after the loop.
    ASSERT_TRUE(m_Key.OpenKey(std::string(Layout::kRoot) + "\\" + Layout::System::kKey));
    for (const char* name : {"Urls", "Filter"}) {
        m_Key.CreateSubKey(name);
        m_Key.SetDWORDValue("A", 1);
        m_Key.SetDWORDValue("B", 2);
    }
    DWORD count = 0;
    ASSERT_TRUE(m_Key.QuerySubKeyCount(count));
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(m_Key.EnumSubKeyNames(), (std::vector<std::string>{"Urls", "Filter"}));
    EXPECT_EQ(m_Key.EnumValueNames(), (std::vector<std::string>{"A", "B"}));
    // Lower-case "a" deletes "A": value names match without case.
    EXPECT_TRUE(m_Key.DeleteValue("a"));
    EXPECT_EQ(m_Key.EnumValueNames(), (std::vector<std::string>{"B"}));
    // The case-insensitive path match closes the open subkey, so CloseSubKey then reports that
    // none is open.
    EXPECT_TRUE(m_Key.DeleteSubKey("FILTER"));  // the open subkey: it is closed too
    EXPECT_FALSE(m_Key.CloseSubKey());
    EXPECT_EQ(m_Key.EnumSubKeyNames(), (std::vector<std::string>{"Urls"}));
    m_Key.CloseKey();
    // After CloseKey no parent is open, so counting fails.
    EXPECT_FALSE(m_Key.QuerySubKeyCount(count));
}

}  // namespace
