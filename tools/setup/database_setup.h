// database_setup.h: the SQLite database of a new instance, with every table of the gateway.
#pragma once
#include <string>

// Creates `home`/vantrell.db with the schema when it is missing; on an existing database adds only
// the tables and indexes that are missing (nothing is dropped or emptied). Works through the SQLite3
// ODBC driver directly, so it needs neither odbc.ini nor a schema file at run time. False (with the
// reason on stderr) when the driver is missing, the file cannot be opened or a statement fails.
bool SetUpInstanceDatabase(const std::string& home);
