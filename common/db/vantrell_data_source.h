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
// driver's diagnostics (never the password) are in connection.LastError(). On SQLite the connection
// then works in write-ahead-log mode (UseWriteAheadLog), also for instances set up before. Any
// thread; the caller owns the connection.
bool OpenVantrellDataSource(DbConnection& connection);

// SQLite only (anything else is left alone, true): puts the database file into write-ahead-log mode
// (kept in the file) and lets this connection commit without waiting for the disk (synchronous
// NORMAL, per connection). Each logged row otherwise costs a journal flush to disk, which dominated
// the cost of a message; with the log a commit only appends, and the disk catches up at the next
// checkpoint. A row may be lost with the machine (not with the process), which the gateway accepts:
// the rows are its record, the spool file is the message. False when the database refused (another
// program holding it in a transaction, a file system without shared memory): it then keeps working
// in its old mode.
bool UseWriteAheadLog(DbConnection& connection);
