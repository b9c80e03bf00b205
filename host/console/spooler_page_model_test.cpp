// spooler_page_model_test.cpp: what the spooler page loads, writes and asks the main window to do.
#include "host/console/spooler_page_model.h"

#include "common/vantrell_settings.h"
#include "host/console/config_sheet_test_support.h"

namespace {

// Each test starts from four stored spoolers, one per group, with the channel protocol set to one
// outside the sending pool.
class SpoolerPageModelTest : public ConfigPageTest {
protected:
    void SetUp() override {
        // The text-message spooler is stored at 4 threads, below the page's range, so a forced or
        // unchanged count can be told apart from a checked one.
        Entry("Spoolers\\#1", "Vantrell SMS Request Processor", 4, 1);
        Entry("Spoolers\\#2", "Vantrell Mail Request Processor", 20, 1);
        // Stored inactive so a test can switch it on.
        Entry("Spoolers\\#3", "Vantrell Error Processor", 15, 0);
        Entry("Spoolers\\#4", "Vantrell Service Request Processor", 30, 1);
        m_OldProtocol = AppSettings().m_strFeederProtocol;
        AppSettings().m_strFeederProtocol = "GSMMODEM";
    }
    // AppSettings is shared by all tests, so the protocol is put back.
    void TearDown() override { AppSettings().m_strFeederProtocol = m_OldProtocol; }
    // Seeds the three values a list entry holds: name, thread count and activation flag.
    static void Entry(const std::string& key, const std::string& name, DWORD threads, DWORD active) {
        SeedString(key, "Name", name);
        SeedDword(key, "ThreadCount", threads);
        SeedDword(key, "Active", active);
    }
    CSpoolerPageModel m_Model;
    std::string m_OldProtocol;
};

// The stored 4 becomes the forced 1, which counts as a change: it is written below kThreadLow and
// the spooler is restarted.
TEST_F(SpoolerPageModelTest, ANonHttpChannelShowsAndStoresOneSendingThread) {
    m_Model.Load();
    EXPECT_FALSE(m_Model.SmsThreadsEditable());
    EXPECT_EQ(m_Model.m_Groups[CSpoolerPageModel::kSms].Threads, "1");
    ASSERT_TRUE(m_Model.Apply(m_Prompt));
    EXPECT_EQ(m_Model.Journal(), (std::vector<std::string>{"Spoolers\\#1\\ThreadCount=1"}));
    EXPECT_EQ(SentLines(m_Sink),
              (std::vector<std::string>{"spooler threads Vantrell SMS Request Processor 1",
                                        "restart spooler Vantrell SMS Request Processor"}));
}

// The stored 4 stays even though it is below the range, because an unchanged count is never
// checked, so nothing is written or sent.
TEST_F(SpoolerPageModelTest, AnHttpChannelKeepsTheStoredCountEditable) {
    AppSettings().m_strFeederProtocol = "HTTP6";
    m_Model.Load();
    EXPECT_TRUE(m_Model.SmsThreadsEditable());
    EXPECT_EQ(m_Model.m_Groups[CSpoolerPageModel::kSms].Threads, "4");
    ASSERT_TRUE(m_Model.Apply(m_Prompt));
    EXPECT_TRUE(m_Model.Journal().empty());
    EXPECT_TRUE(SentLines(m_Sink).empty());
}

// Mail goes from 20 to 25 and is restarted; switching Error on is written but sends no message.
TEST_F(SpoolerPageModelTest, ChangedCountsAreWrittenAndRestartEachSpoolerActivationRestartsNothing) {
    AppSettings().m_strFeederProtocol = "HTTP6";
    m_Model.Load();
    m_Model.m_Groups[CSpoolerPageModel::kMail].Threads = "25";
    m_Model.m_Groups[CSpoolerPageModel::kError].Active = true;
    ASSERT_TRUE(m_Model.Apply(m_Prompt));
    EXPECT_EQ(m_Model.Journal(),
              (std::vector<std::string>{"Spoolers\\#2\\ThreadCount=25", "Spoolers\\#3\\Active=1"}));
    EXPECT_EQ(SentLines(m_Sink),
              (std::vector<std::string>{"spooler threads Vantrell Mail Request Processor 25",
                                        "restart spooler Vantrell Mail Request Processor"}));
}

// A stored 200 lies above kThreadHigh, yet switching the spooler off is accepted because the count
// did not change.
TEST_F(SpoolerPageModelTest, SwitchingASpoolerWithAStoredCountOutOfRangeIsAccepted) {
    AppSettings().m_strFeederProtocol = "HTTP6";
    // Replaces the mail entry seeded by SetUp.
    Entry("Spoolers\\#2", "Vantrell Mail Request Processor", 200, 1);  // stored by an older page
    m_Model.Load();
    m_Model.m_Groups[CSpoolerPageModel::kMail].Active = false;
    // Shows the first refusal message if Apply fails.
    ASSERT_TRUE(m_Model.Apply(m_Prompt)) << (m_Prompt.m_Told.empty() ? "" : m_Prompt.m_Told[0]);
    EXPECT_EQ(m_Model.Journal(), (std::vector<std::string>{"Spoolers\\#2\\Active=0"}));
    EXPECT_EQ(StoredDword("Spoolers\\#2", "ThreadCount"), 200u);
    m_Model.m_Groups[CSpoolerPageModel::kMail].Threads = "201";  // a typed count is still checked
    EXPECT_FALSE(m_Model.Apply(m_Prompt));
    EXPECT_EQ(m_Prompt.m_Told,
              (std::vector<std::string>{"Vantrell Message: Please enter an integer between 15 and 100."}));
}

// Each value is refused for a different reason: "500" is above the range, "14" below it, and ""
// and "x" do not parse.
TEST_F(SpoolerPageModelTest, TypedCountsOutsideFifteenToOneHundredAreRefused) {
    for (const char* typed : {"500", "14", "", "x"}) {
        // A fresh model and prompt for each value, so that one refusal cannot carry over to the
        // next.
        CSpoolerPageModel model;
        model.Load();
        model.m_Groups[CSpoolerPageModel::kService].Threads = typed;
        SheetRecordingPrompt prompt;
        EXPECT_FALSE(model.Apply(prompt)) << typed;
        ASSERT_EQ(prompt.m_Told.size(), 1u) << typed;
        EXPECT_EQ(prompt.m_Told[0], "Vantrell Message: Please enter an integer between 15 and 100.");
        EXPECT_TRUE(model.Journal().empty()) << typed;
    }
    // None of the refused values reached the stored count.
    EXPECT_EQ(StoredDword("Spoolers\\#4", "ThreadCount"), 30u);
}

// Load returns early, so the constructor's "0" stays, and an Apply with no edits passes without a
// message.
TEST_F(SpoolerPageModelTest, AMissingListKeepsThePreviousValuesAndReportsEdits) {
    RegistryStore::DeleteKey(KeyPath("Spoolers"));
    m_Model.Load();
    EXPECT_EQ(m_Model.m_Groups[CSpoolerPageModel::kMail].Threads, "0");
    EXPECT_TRUE(m_Model.Apply(m_Prompt));
    EXPECT_TRUE(m_Prompt.m_Told.empty());
}

}  // namespace
