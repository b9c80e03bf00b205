// configured_database.h: the connection string of a database that an operator names in a channel's
// settings (driver, server, database, login) rather than by data-source name.
#pragma once
#include <initializer_list>
#include <string>
#include <string_view>

class CRegistryKey;

// The connection parts as the settings hold them; the password in clear.
struct ConfiguredDatabase {
    std::string Driver;
    std::string Server;  // "host", "host:port" or "[IPv6 address]:port"
    std::string Database;
    std::string User;
    std::string Password;
};

// "DRIVER=...;SERVER=...;Database=...;UID=...;PWD=..." through BuildConnectionString, so no value
// can add an attribute of its own. A server written "host:port" (the only place the settings have
// for a port) becomes SERVER=host;PORT=port, since drivers such as psqlODBC take the host name as it
// stands and the port only from PORT; any other server text (a bare IPv6 address, "host\instance",
// "host,port") is passed unchanged. With the SQLite driver (IsSqliteDriver) "NoCreat=1" follows:
// the database file is opened, never created. False (and `out` empty) when a value holds a zero byte.
bool BuildConfiguredConnectionString(const ConfiguredDatabase& database, std::string& out);

// The connection parts from a channel's open settings key (DBDriver, DBServer, DBDatabase, DBUid and
// the protected DbPwd); a missing value is "".
ConfiguredDatabase ReadConfiguredDatabase(CRegistryKey& key);

// A setting that names a table or a column ("DbTable", ...), with the name it holds.
struct ConfiguredName {
    const char* Setting;
    std::string_view Name;
};

// The connection string of `database` for a channel whose statements are worded with `names`: false
// when a name is not a plain identifier or a connection value holds a zero byte, with `fault` saying
// which ("Unable to open database: ...", for the channel's log).
bool PrepareConfiguredConnection(const ConfiguredDatabase& database,
                                 std::initializer_list<ConfiguredName> names, std::string& connection_string,
                                 std::string& fault);
