// The database channel inside the headless host: a text-message file dropped into the spool becomes a
// row of the instance's default queue table, and the row index kept in the registry moves on.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "common/error_message.h"
#include "common/registry_key.h"
#include "platform/registry_store.h"
#include "testing/support/child_process.h"
#include "testing/support/instance_paths.h"
#include "testing/support/refusing_simulator_port.h"
#include "testing/support/temp_home.h"
#include "testing/support/test_database.h"
#include "textsender/test_support/database_feeder_settings.h"
#include "textsender/test_support/fake_channel.h"

namespace {

using namespace std::chrono_literals;

// The database channel on the default queue table, its row index at `index`.
void UseDefaultQueueTable(DWORD index) {
    const std::string key = kRoot + "\\Feeders\\DATABASE";
    ASSERT_EQ(RegistryStore::WriteString(kRoot + "\\Feeders", "Protocol", "DATABASE"), 0u);
    ASSERT_EQ(RegistryStore::CreateKey(key), 0u);
    for (const auto& [name, value] :
         {std::pair<const char*, DWORD>{"DbDefault", 1}, {"MsgSize", 160}, {"RecIndex", index}}) {
        ASSERT_EQ(RegistryStore::WriteDword(key, name, value), 0u) << name;
    }
    // Not read with DbDefault 1: the default table and columns are used all the same.
    ASSERT_EQ(RegistryStore::WriteString(key, "DbTable", "Elsewhere"), 0u);
}

DWORD RowIndex() {
    CRegistryKey registry(HKEY_LOCAL_MACHINE);
    if (!registry.OpenKey(kRoot) || !registry.OpenSubKey("Feeders\\DATABASE")) {
        return 0xFFFFFFFFu;
    }
    return registry.QueryDWORDValue("RecIndex");
}

// An instance made by vantrell-setup, its simulator channels kept off any running peer.
class DatabaseEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(kBinDir + "/vantrell") ||
            !std::filesystem::exists(kBinDir + "/vantrell-setup")) {
            GTEST_SKIP() << "vantrell and vantrell-setup are not built";
        }
        ChildProcess setup({kBinDir + "/vantrell-setup", "--home", m_Home.Path()}, {});
        ASSERT_EQ(setup.Started() ? setup.Wait() : -1, 0) << setup.Output();
        ASSERT_TRUE(PointSimulatorChannelsAtARefusingPort());
    }

    TempHome m_Home;
};

}  // namespace

TEST_F(DatabaseEndToEndTest, HeadlessHostQueuesAMessageFileAsARowAndAdvancesTheRowIndex) {
    UseDefaultQueueTable(41);
    const std::string spool = m_Home.Path() + "/spool/Kestlebury";
    // Straight into the priority folder: a file left in the spool root is handed over either by the
    // start-up pass (priority 0) or by the scan (priority 5), whichever comes first.
    ASSERT_FALSE(WriteMessageFile(spool + "/5", {"+4915112345678"}, "it's queued\r\n").empty());

    ChildProcess host({kBinDir + "/vantrell", "--headless"}, {"VANTRELL_TIMING_SCALE=0.001"});
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(host.AwaitOutput("| SMS Message Sent", 60s)) << host.Output();
    ASSERT_TRUE(WaitUntil([&] { return SpoolFilesLeft(spool) == 0; }, 60s)) << host.Output();
    host.Signal(SIGTERM);
    EXPECT_EQ(host.Wait(), 0) << host.Output().substr(0, 4000);

    EXPECT_TRUE(TmpFiles(spool + "/Failed").empty());
    // The text without its line end, type 0, the next index, a time, the priority of its folder, the
    // status left to the table.
    EXPECT_EQ(
        SqliteShellQuery(m_Home.Path() + "/vantrell.db",
                         "SELECT MobileNo, Message, SMSMessageType, RecordIndexNo, inserttime IS NOT NULL, "
                         "priority, Status FROM tblSMSQueue"),
        (std::vector<std::string>{"+4915112345678|it's queued|0|42|1|5|0"}));
    EXPECT_EQ(RowIndex(), 42u);
}

// A queue table that the database refuses the row for: the file goes to Failed, and the event and
// the notification give the driver's words as the reason.
TEST_F(DatabaseEndToEndTest, ARowTheDatabaseRefusesSendsTheFileToFailedWithTheDriversWords) {
    UseDefaultQueueTable(0);
    ASSERT_NO_FATAL_FAILURE(ConfigureQueueTable(
        {{"DBDriver", SqliteOdbcDriver()}, {"DBDatabase", m_Home.Path() + "/vantrell.db"}}, "NoSuchQueue"));
    const std::string spool = m_Home.Path() + "/spool/Kestlebury";
    ASSERT_FALSE(WriteMessageFile(spool + "/5", {"+4915112345678"}, "refused").empty());

    ChildProcess host({kBinDir + "/vantrell", "--headless"}, {"VANTRELL_TIMING_SCALE=0.001"});
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(host.AwaitOutput("| Error Sending SMS Message | Fail to send SMS: ", 60s)) << host.Output();
    ASSERT_TRUE(WaitUntil([&] { return TmpFiles(spool + "/Failed").size() == 1; }, 60s)) << host.Output();
    host.Signal(SIGTERM);
    EXPECT_EQ(host.Wait(), 0) << host.Output().substr(0, 4000);

    EXPECT_EQ(host.Occurrences("no such table: NoSuchQueue"), 1) << host.Output();
    EXPECT_EQ(host.Occurrences("Could not connect to SMSC"), 0) << host.Output();
    const std::vector<std::string> notices = TmpFiles(m_Home.Path() + "/spool/error");
    ASSERT_EQ(notices.size(), 1u);
    CErrorMessage notice;
    ASSERT_TRUE(notice.ReadMessageFile(notices[0]));
    EXPECT_EQ(notice.GetErrorCode(), CErrorMessage::kSMSCError);
    const std::string extra = notice.GetExtraInfo();
    EXPECT_NE(extra.find("<br>Fail to send SMS<br>Reason: "), std::string::npos) << extra;
    EXPECT_NE(extra.find("no such table: NoSuchQueue"), std::string::npos) << extra;
    EXPECT_EQ(extra.find("Refused by the channel"), std::string::npos) << extra;
    EXPECT_EQ(RowIndex(), 0u);
}
