// vantrell_data_source.h: connecting to the gateway's own data source "Vantrell" with its login.
#pragma once
#include <string>

#include "common/db/db_connection.h"

inline constexpr const char* kVantrellDsn = "Vantrell";

// The login of the data source: System\DBUser and System\DBPass (protected, read in clear) when the
// System key opens (a missing value reads ""), else the deployment's default login (deployment.conf).
struct DataSourceLogin {
    std::string user;
    std::string password;
};
DataSourceLogin VantrellDataSourceLogin();

// Connects `connection` to "Vantrell" with that login and the default login time-out. On failure the
// driver's diagnostics (never the password) are in connection.LastError(). Any thread; the caller
// owns the connection.
bool OpenVantrellDataSource(DbConnection& connection);
