// vantrell_data_source.cpp: the login of the data source and the connect.
#include "common/db/vantrell_data_source.h"

#include "common/db/db_statement.h"
#include "common/registry_key.h"
#include "common/registry_layout.h"
#include "platform/deployment_config.h"

DataSourceLogin VantrellDataSourceLogin() {
    using namespace RegistryLayout;
    DataSourceLogin login;
    CRegistryKey key(HKEY_LOCAL_MACHINE);
    // The registry login wins whenever the System key opens, even when DBUser or DBPass are
    // missing and read as empty. The deployment login is used only when the key itself does not
    // open.
    if (key.OpenKey(kRoot) && key.OpenSubKey(System::kKey)) {
        login.user = key.QueryStringValue(System::kDBUser);
        login.password = key.QueryProtectedValue(System::kDBPass);
        key.CloseSubKey();
        key.CloseKey();
        return login;
    }
    key.CloseKey();
    const DeploymentConfig& deployment = Deployment();
    login.user = deployment.DbUser;
    login.password = deployment.DbPassword;
    return login;
}

bool OpenVantrellDataSource(DbConnection& connection) {
    const DataSourceLogin login = VantrellDataSourceLogin();
    if (!connection.ConnectDsn(kVantrellDsn, login.user, login.password, kDefaultLoginTimeout)) {
        return false;
    }
    UseWriteAheadLog(connection);  // a refusal leaves a working connection in the old mode
    return true;
}

bool UseWriteAheadLog(DbConnection& connection) {
    if (connection.Dialect() != DbDialect::kSqlite) {
        return true;
    }
    DbStatement statement(connection);
    std::vector<DbRow> rows;
    // The pragma answers with the mode now in force.
    if (!statement.Query("PRAGMA journal_mode=WAL", {}, {{DbType::kText, 16}}, rows) || rows.size() != 1 ||
        rows[0][0].Text() != "wal") {
        return false;
    }
    // synchronous=NORMAL is set only after WAL is confirmed, and its failure alone also makes the
    // result false.
    return statement.Execute("PRAGMA synchronous=NORMAL");
}
