/*
 * Tests where the data source login comes from and how the connect by name behaves. The login is
 * read from a System key written here (password stored protected), from an empty System key, and
 * from the deployment defaults or a deployment.conf. The death tests run each connect in a child
 * process with freshly written ini files. When VANTRELL_TEST_PG names a test PostgreSQL server,
 * they check that a good login connects and a wrong one fails without the password reaching the
 * diagnostics. A missing data source must be reported with state IM002.
 */
#include "common/db/vantrell_data_source.h"

#include <gtest/gtest.h>

#include <map>

#include "common/db/db_statement.h"
#include "common/registry_key.h"
#include "common/registry_layout.h"
#include "platform/deployment_config.h"
#include "platform/protected_value.h"
#include "platform/registry_store.h"
#include "testing/support/temp_home.h"

namespace {

// The parent's earlier connects pointed ODBCINI/ODBCSYSINI at its own (by now removed) instance
// folders; the child must choose afresh, as a process started by an operator does.
void ForgetInheritedOdbcIni() {
    unsetenv("ODBCINI");
    unsetenv("ODBCSYSINI");
}

namespace RL = RegistryLayout;

class VantrellDataSourceTest : public ::testing::Test {
protected:
    // The reload runs in the body, after m_Home has been built, so each test reads the deployment
    // afresh from its own home instead of keeping one loaded by an earlier test.
    VantrellDataSourceTest() { ReloadDeployment(); }
    ~VantrellDataSourceTest() override { ReloadDeployment(); }

    // EnsureMachineKey comes first, before the protected value is written; the key path is
    // created, then opened as root and System subkey. An ASSERT failure here returns only from
    // this helper.
    void WriteLogin(const std::string& user, const std::string& password) {
        ASSERT_TRUE(EnsureMachineKey());
        CRegistryKey key(HKEY_LOCAL_MACHINE);
        ASSERT_EQ(RegistryStore::CreateKey(std::string(RL::kRoot) + "\\" + RL::System::kKey),
                  kRegistrySuccess);
        ASSERT_TRUE(key.OpenKey(RL::kRoot));
        ASSERT_TRUE(key.OpenSubKey(RL::System::kKey));
        key.SetStringValue(RL::System::kDBUser, user);
        key.SetProtectedValue(RL::System::kDBPass, password);
        key.CloseSubKey();
        key.CloseKey();
    }

    TempHome m_Home;
};

// A password holding ";" and "}" must come back unchanged, while the raw stored value must be in
// protected form.
TEST_F(VantrellDataSourceTest, LoginComesFromTheSystemKeyWithThePasswordInClear) {
    WriteLogin("gateway", "s3cret;}pw");
    RegistryValue stored;
    ASSERT_EQ(RegistryStore::ReadValue(std::string(RL::kRoot) + "\\System", "DBPass", stored),
              kRegistrySuccess);
    EXPECT_TRUE(IsProtectedValue(stored.data));
    const DataSourceLogin login = VantrellDataSourceLogin();
    EXPECT_EQ(login.user, "gateway");
    EXPECT_EQ(login.password, "s3cret;}pw");
}

// Only the key is created: the login then reads as two empty strings, with no fallback to the
// deployment login.
TEST_F(VantrellDataSourceTest, SystemKeyWithoutValuesGivesAnEmptyLogin) {
    ASSERT_EQ(RegistryStore::CreateKey(std::string(RL::kRoot) + "\\System"), kRegistrySuccess);
    const DataSourceLogin login = VantrellDataSourceLogin();
    EXPECT_EQ(login.user, "");
    EXPECT_EQ(login.password, "");
}

TEST_F(VantrellDataSourceTest, WithoutTheSystemKeyTheDeploymentLoginHolds) {
    DataSourceLogin login = VantrellDataSourceLogin();
    EXPECT_EQ(login.user, DefaultDeploymentConfig().DbUser);
    EXPECT_EQ(login.password, DefaultDeploymentConfig().DbPassword);

    // A deployment.conf in the test home overrides the defaults once ReloadDeployment has read it.
    m_Home.Write("deployment.conf", "DbUser=operator\nDbPassword=other pw\n");
    ReloadDeployment();
    login = VantrellDataSourceLogin();
    EXPECT_EQ(login.user, "operator");
    EXPECT_EQ(login.password, "other pw");
}

// unixODBC keeps the ini paths it saw first for the whole process: each connect by name runs in a
// process of its own.
class VantrellDataSourceDeathTest : public VantrellDataSourceTest {
protected:
    // The threadsafe style starts the child by running the test binary again for just this test.
    // The child therefore builds its own fixture, and unixODBC in it sees only the ini paths
    // chosen there.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    // As the other database tests read it: set but empty counts as not set.
    static bool PostgreSqlConfigured() {
        const char* text = std::getenv("VANTRELL_TEST_PG");
        return text != nullptr && *text != '\0';
    }

    // Splits VANTRELL_TEST_PG as "KEY=value;KEY=value" and strips one pair of braces from a value
    // starting with "{". For example, "SERVER={db};PORT=5432" gives SERVER "db" and PORT "5432".
    // An unset variable gives an empty map.
    static std::map<std::string, std::string> PostgreSqlAttributes() {
        std::map<std::string, std::string> out;
        const char* text = std::getenv("VANTRELL_TEST_PG");
        std::string rest = text ? text : "";
        while (!rest.empty()) {
            const std::size_t end = rest.find(';');
            const std::string pair = rest.substr(0, end);
            const std::size_t eq = pair.find('=');
            std::string value = pair.substr(eq + 1);
            if (value.size() >= 2 && value.front() == '{') {
                value = value.substr(1, value.size() - 2);
            }
            out[pair.substr(0, eq)] = value;
            rest = end == std::string::npos ? "" : rest.substr(end + 1);
        }
        return out;
    }

    // odbc.ini naming "Vantrell" as the test cluster's database, without a login of its own.
    bool WritePostgreSqlDsn() {
        auto a = PostgreSqlAttributes();
        if (a.empty()) {
            return false;
        }
        m_Home.Write("odbcinst.ini", "");
        // Keys absent from the variable read as empty through operator[], giving an entry with no
        // value rather than a failure.
        m_Home.Write("odbc.ini", "[Vantrell]\nDriver=" + a["DRIVER"] + "\nServername=" + a["SERVER"] +
                                     "\nPort=" + a["PORT"] + "\nDatabase=" + a["DATABASE"] + "\n");
        return true;
    }
};

// In the child, each exit code names the failing step: 2 means no DSN was written, 3 means the
// connect was refused (its diagnostics go to stderr), and 4 means it reached something other than
// PostgreSQL.
TEST_F(VantrellDataSourceDeathTest, ConnectsByNameWithTheRegistryLogin) {
    if (!PostgreSqlConfigured()) {
        GTEST_SKIP() << "VANTRELL_TEST_PG is not set: no PostgreSQL to test against (test.sh starts one)";
    }
    EXPECT_EXIT(
        {
            ForgetInheritedOdbcIni();
            auto a = PostgreSqlAttributes();
            if (!WritePostgreSqlDsn()) {
                std::exit(2);
            }
            WriteLogin(a["UID"], a["PWD"]);
            DbConnection connection;
            if (!OpenVantrellDataSource(connection)) {
                std::fprintf(stderr, "%s\n", connection.LastError().c_str());
                std::exit(3);
            }
            std::exit(connection.Dialect() == DbDialect::kPostgreSql ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
}

// Passes only when the connect fails and the diagnostics are non-empty and free of the wrong
// password (exit 4 otherwise). Stderr must also show a non-empty diagnostics line.
TEST_F(VantrellDataSourceDeathTest, AWrongPasswordFailsAndNeverReachesTheDiagnostics) {
    if (!PostgreSqlConfigured()) {
        GTEST_SKIP() << "VANTRELL_TEST_PG is not set: no PostgreSQL to test against (test.sh starts one)";
    }
    EXPECT_EXIT(
        {
            ForgetInheritedOdbcIni();
            auto a = PostgreSqlAttributes();
            if (!WritePostgreSqlDsn()) {
                std::exit(2);
            }
            const std::string wrong = "Wrong-Pass-4711";
            WriteLogin(a["UID"], wrong);
            DbConnection connection;
            if (OpenVantrellDataSource(connection)) {
                std::exit(3);
            }
            const std::string error = connection.LastError();
            std::fprintf(stderr, "diagnostics: %s\n", error.c_str());
            std::exit(error.empty() || error.find(wrong) != std::string::npos ? 4 : 0);
        },
        ::testing::ExitedWithCode(0), "diagnostics: .+");
}

// Needs no server: with both ini files empty the name "Vantrell" is unknown. The diagnostics must
// carry ODBC state IM002 (data source not found) and not the password.
TEST_F(VantrellDataSourceDeathTest, AMissingDataSourceIsReportedByName) {
    EXPECT_EXIT(
        {
            ForgetInheritedOdbcIni();
            m_Home.Write("odbcinst.ini", "");
            m_Home.Write("odbc.ini", "");
            WriteLogin("sa", "Hidden-Pass-0815");
            DbConnection connection;
            const bool connected = OpenVantrellDataSource(connection);
            const std::string error = connection.LastError();
            std::fprintf(stderr, "diagnostics: %s\n", error.c_str());
            std::exit(!connected && error.find("IM002") != std::string::npos &&
                              error.find("Hidden-Pass-0815") == std::string::npos
                          ? 0
                          : 1);
        },
        ::testing::ExitedWithCode(0), "diagnostics: .*IM002");
}

}  // namespace
