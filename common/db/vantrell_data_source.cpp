// vantrell_data_source.cpp: the login of the data source and the connect.
#include "common/db/vantrell_data_source.h"

#include "common/registry_key.h"
#include "common/registry_layout.h"
#include "platform/deployment_config.h"

DataSourceLogin VantrellDataSourceLogin() {
    using namespace RegistryLayout;
    DataSourceLogin login;
    CRegistryKey key(HKEY_LOCAL_MACHINE);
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
    return connection.ConnectDsn(kVantrellDsn, login.user, login.password, kDefaultLoginTimeout);
}
