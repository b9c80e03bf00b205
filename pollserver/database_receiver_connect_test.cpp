// The database receiver opening its database, in the poll server: a database file that is missing is
// an outage named with the file and the reason and is never created; the driver's words read as one
// line; a stop during a connect to a server that never answers ends the poll thread at once.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/db/db_connection.h"
#include "common/main_window_port.h"
#include "common/registry_key.h"
#include "common/registry_layout.h"
#include "common/vantrell_settings.h"
#include "platform/registry_store.h"
#include "platform/timing_profile.h"
#include "pollserver/message_poller_factory.h"
#include "pollserver/poll_server.h"
#include "pollserver/polling_flag.h"
#include "pollserver/test_support/database_receiver_settings.h"
#include "testing/support/recording_main_window_sink.h"
#include "testing/support/refusing_simulator_port.h"
#include "testing/support/silent_server.h"
#include "testing/support/temp_home.h"
#include "testing/support/test_database.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The poll server with the database receiver on a configured table, its connection set by each test.
class DatabaseReceiverConnectTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(m_Home.Path() + "/spool/request");
        AppSettings().m_strRequestSpoolDir = m_Home.Path() + "/spool/request";
        RegistryStore::CreateKey(RegistryLayout::kRoot);
        ASSERT_TRUE(m_Key.OpenKey(RegistryLayout::kRoot));
        ConfigureDatabaseReceiver(m_Key);
        m_Key.SetStringValue("DbTable", "Requests");
    }
    void TearDown() override {
        if (g_bPolling.load()) {
            m_Server.Stop();
        }
        AppSettings().m_strRequestSpoolDir.clear();
    }
    void UsePostgreSqlAt(std::uint16_t port) {
        m_Key.SetStringValue("DBDriver", PostgreSqlOdbcDriver());
        m_Key.SetStringValue("DBServer", "127.0.0.1:" + std::to_string(port));
        m_Key.SetStringValue("DBDatabase", "requests");
        m_Key.SetStringValue("DBUid", "gateway");
    }
    // The events that say the receiver could not connect, once the first came.
    std::vector<std::string> ConnectFailures() {
        EXPECT_TRUE(m_Recorder.AwaitCount(2, 30s)) << ::testing::PrintToString(m_Recorder.NoticeLines());
        std::this_thread::sleep_for(200ms);  // many further cycles (5 ms each) fail as well
        std::vector<std::string> found;
        for (const std::string& line : m_Recorder.NoticeLines()) {
            if (line.rfind("19|", 0) == 0) {
                found.push_back(line);
            }
        }
        return found;
    }

    TempHome m_Home;
    CRegistryKey m_Key{HKEY_LOCAL_MACHINE};
    ScopedTimingScale m_Scale{0.001};  // 5 s pauses become 5 ms
    RecordingMainWindowSink m_Recorder;
    ScopedMainWindowSink m_Sink{m_Recorder};
    CPollServer m_Server{
        [](const std::string&, std::string& why_none) { return CreateMessagePoller("DATABASE", why_none); }};
};

}  // namespace

// A request database whose name has a typo, in a folder that exists: told once, naming the file and
// why; no empty database appears under that name.
TEST_F(DatabaseReceiverConnectTest, AMissingDatabaseFileIsSaidOnceNamingTheFileAndIsNeverCreated) {
    const std::string typo = m_Home.Path() + "/reqests.db";
    m_Key.SetStringValue("DBDriver", SqliteOdbcDriver());
    m_Key.SetStringValue("DBDatabase", typo);
    ASSERT_TRUE(m_Server.Start().IsValid());
    const std::vector<std::string> failures = ConnectFailures();
    m_Server.Stop();
    ASSERT_EQ(failures.size(), 1u) << ::testing::PrintToString(m_Recorder.NoticeLines());
    const std::string head = "19|Receiver DATABASE could not connect to database " + typo +
                             " (database file " + typo +
                             ": No such file or directory (2); a missing file is not created; [";
    EXPECT_EQ(failures[0].substr(0, head.size()), head) << failures[0];
    EXPECT_FALSE(fs::exists(typo));
}

// psqlODBC breaks its message over two lines and indents the second: the event reads it as one line,
// the words joined by a blank as the sending side shows them, not with escaped line ends.
TEST_F(DatabaseReceiverConnectTest, TheDriversWordsReadAsOneLine) {
    const std::uint16_t port = RefusingLoopbackPort();
    ASSERT_NE(port, 0);
    UsePostgreSqlAt(port);
    ASSERT_TRUE(m_Server.Start().IsValid());
    const std::vector<std::string> failures = ConnectFailures();
    m_Server.Stop();
    ASSERT_EQ(failures.size(), 1u) << ::testing::PrintToString(m_Recorder.NoticeLines());
    EXPECT_NE(failures[0].find("Connection refused Is the server running"), std::string::npos) << failures[0];
    EXPECT_EQ(failures[0].find("\\x"), std::string::npos) << failures[0];
}

// A server that takes the connection and never answers holds the driver for its whole log-in
// time-out (5 s); the server's stop ends the poll thread all the same.
TEST_F(DatabaseReceiverConnectTest, AStopEndsTheConnectToAServerThatNeverAnswers) {
    SilentServer silent;
    ASSERT_NE(silent.Port(), 0);
    UsePostgreSqlAt(silent.Port());
    ASSERT_TRUE(m_Server.Start().IsValid());
    for (int i = 0; i < 1000 && silent.Connections() == 0; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(silent.Connections(), 1u);
    const auto stopped_at = std::chrono::steady_clock::now();
    m_Server.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, 2s);
    EXPECT_EQ(silent.Connections(), 1u);
}
