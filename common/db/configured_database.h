// configured_database.h: the connection string of a database that an operator names in a channel's
// settings (driver, server, database, login) rather than by data-source name.
#pragma once
#include <string>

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
// "host,port") is passed unchanged. False (and `out` empty) when a value holds a zero byte.
bool BuildConfiguredConnectionString(const ConfiguredDatabase& database, std::string& out);
