#include "common/db/driver_connect.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "common/db/db_connection.h"
#include "testing/support/held_sqlite_file.h"
#include "testing/support/silent_server.h"
#include "testing/support/temp_home.h"
#include "testing/support/test_database.h"

namespace {

using namespace std::chrono_literals;

// psqlODBC on a server that takes the connection and never answers waits out its whole log-in
// time-out. A stop check that answers true from its `stop_at`-th question on ends the connect at
// that question, long before the time-out; the driver call then finishes on its own thread and frees
// its handles.
TEST(DriverConnectTest, AStopEndsAConnectToAServerThatNeverAnswersAndTheCallFreesItselfLater) {
    TempHome home;
    SilentServer server;
    ASSERT_NE(server.Port(), 0);
    std::string text;
    ASSERT_TRUE(BuildConnectionString({{"DRIVER", PostgreSqlOdbcDriver()},
                                       {"SERVER", "127.0.0.1"},
                                       {"PORT", std::to_string(server.Port())},
                                       {"DATABASE", "queue"},
                                       {"UID", "gateway"},
                                       {"PWD", "secret"}},
                                      text));
    constexpr int stop_at = 4;
    constexpr auto login_timeout = 3s;
    std::atomic<int> asked{0};
    std::atomic<int> asked_after_stop{0};
    DbConnection connection;
    connection.SetStopCheck([&] {
        const int question = ++asked;
        if (question > stop_at) {
            ++asked_after_stop;
        }
        return question >= stop_at;
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(connection.ConnectString(text, login_timeout));
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(asked_after_stop.load(), 0);  // given up at the first "stopping"
    EXPECT_EQ(connection.LastError(), "connect given up: stopping");
    EXPECT_FALSE(connection.IsConnected());
    EXPECT_LT(waited, login_timeout / 2);
    EXPECT_EQ(AbandonedConnectCount(), 1u);

    // The connection is usable again at once, the given-up call still waiting in the driver.
    connection.SetStopCheck({});
    ASSERT_TRUE(
        connection.ConnectString("DRIVER=" + SqliteOdbcDriver() + ";Database=" + home.Path() + "/other.db"))
        << connection.LastError();
    connection.Disconnect();

    // The driver's own time-out ends the given-up call, which then frees its handles.
    const auto deadline = std::chrono::steady_clock::now() + login_timeout + 20s;
    while (AbandonedConnectCount() != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(AbandonedConnectCount(), 0u);
}

// A connect that works, or fails, before any stop goes as without a stop check.
TEST(DriverConnectTest, AConnectThatEndsBeforeAStopKeepsItsResult) {
    TempHome home;
    DbConnection connection;
    connection.SetStopCheck([] { return false; });
    const std::string database = home.Path() + "/queue.db";
    ASSERT_EQ(CreateSqliteFile(database, "CREATE TABLE T (X INTEGER)"), "");
    EXPECT_TRUE(connection.ConnectString("DRIVER=" + SqliteOdbcDriver() + ";Database=" + database))
        << connection.LastError();
    EXPECT_EQ(connection.Dialect(), DbDialect::kSqlite);
    EXPECT_FALSE(connection.ConnectString("DRIVER=/no/such/driver.so;Database=" + database));
    EXPECT_NE(connection.LastError().find("/no/such/driver.so"), std::string::npos) << connection.LastError();
    EXPECT_EQ(AbandonedConnectCount(), 0u);
}

}  // namespace
