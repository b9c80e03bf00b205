// priority_range_dialog_test.cpp: the priority range and the redirection pages over the registry.
#include "host/console/priority_range_dialog.h"

#include <sys/stat.h>

#include "host/console/console_test_support.h"
#include "host/console/redirection_page.h"
#include "platform/registry_store.h"

namespace {

// Full registry paths, so the test reads the values back independently of the layout constants.
const std::string kMessageServerKey = "SOFTWARE\\Dunmarrow\\Vantrell\\Servers\\MessageServer";
const std::string kUrls = "SOFTWARE\\Dunmarrow\\Vantrell\\System\\Urls";

class PriorityRangeTest : public ::testing::Test {
protected:
    // Gives each test its own directory, which serves as the spool root.
    TempHome m_Home;
    RecordingPrompt m_Prompt;
};

// The values were written as strings although every reader takes them as DWORDs.
TEST_F(PriorityRangeTest, CreatesTheFoldersAndWritesDwords) {
    const std::string root = m_Home.Path() + "/Kestlebury";
    ASSERT_EQ(::mkdir(root.c_str(), 0750), 0);
    // Folder 1 exists beforehand, so the already-exists branch is taken for it while 0, 2 and 3
    // must be created.
    ASSERT_EQ(::mkdir((root + "/1").c_str(), 0750), 0);
    ASSERT_EQ(RegistryStore::CreateKey(kMessageServerKey), kRegistrySuccess);
    ASSERT_EQ(RegistryStore::WriteString(kMessageServerKey, "MessageFolder", root), kRegistrySuccess);
    CPriorityRangeModel model(m_Prompt);
    // The minimum stays at its default of 0, the only accepted value, so the range is 0 to 3.
    model.m_nMaximum = 3;
    EXPECT_TRUE(model.Apply());
    for (const char* folder : {"/0", "/1", "/2", "/3"}) {
        struct stat info {};
        EXPECT_EQ(::stat((root + folder).c_str(), &info), 0) << folder;
    }
    RegistryValue value;
    ASSERT_EQ(RegistryStore::ReadValue(kMessageServerKey, "MaxPriority", value), kRegistrySuccess);
    EXPECT_EQ(value.type, RegistryValueType::kDword);
    EXPECT_EQ(value.number, 3u);
}

TEST_F(PriorityRangeTest, OutOfRangeValuesAreRefused) {
    CPriorityRangeModel model(m_Prompt);
    // 21 is one above kMaxHigh. The message is recorded with the empty title before the colon.
    model.m_nMaximum = 21;
    EXPECT_FALSE(model.Apply());
    EXPECT_EQ(m_Prompt.m_Told.back(), ": Please enter an integer between 0 and 20.");
    model.m_nMaximum = 2;
    EXPECT_FALSE(model.Apply());  // no MessageServer key: nothing to do
}

TEST_F(PriorityRangeTest, RedirectionPagesWriteEveryValue) {
    CRedirectionPageModel first(1);
    EXPECT_EQ(first.Title(), "Redirection URLs");
    // Load runs first, so the fields not set here keep whatever is stored. Apply then writes all
    // five values, which is why RegistrationError exists although it was never set.
    first.Load();
    first.m_Values[0] = "http://example.org/sent";
    EXPECT_TRUE(first.Apply());
    RegistryValue value;
    ASSERT_EQ(RegistryStore::ReadValue(kUrls, "WebSMSSent", value), kRegistrySuccess);
    EXPECT_EQ(value.data, "http://example.org/sent");
    EXPECT_EQ(RegistryStore::ReadValue(kUrls, "RegistrationError", value), kRegistrySuccess);
    CRedirectionPageModel again(1);
    again.Load();
    EXPECT_EQ(again.m_Values[0], "http://example.org/sent");
    CRedirectionPageModel second(2);
    // Page 2 has four chat fields, and Completed comes last.
    EXPECT_EQ(second.Fields().size(), 4u);
    EXPECT_STREQ(second.Fields()[3].Value, "WebChatCompleted");
}

}  // namespace
