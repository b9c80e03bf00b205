// data_source_files.h: the instance's ODBC files, naming the data source "Vantrell".
//
// odbcinst.ini names the SQLite3 ODBC driver, odbc.ini maps "Vantrell" to the instance's vantrell.db.
// The database access picks them through ODBCSYSINI (the folder of odbcinst.ini) and ODBCINI when those
// are unset; an operator who moves to another database edits odbc.ini, which setup then keeps. The
// driver may never create the database: setup makes it (database_setup.h), and a missing file stops
// the gateway rather than giving it a new, empty database.
#pragma once
#include <string>
#include <vector>

#include "tools/setup/instance_files.h"
#include "tools/setup/setup_report.h"

inline constexpr const char* kDataSourceName = "Vantrell";
inline constexpr const char* kSqliteDriverName = "SQLite3";
inline constexpr const char* kSqliteDriverLibrary = "libsqlite3odbc.so";

// The SQLite3 ODBC driver library below one of `libRoots`: first <root>/<multiarch>/odbc for the
// platform this program was built for, then any other <root>/*/odbc, then <root>/odbc. "" when none.
std::string FindSqliteOdbcDriver(const std::vector<std::string>& libRoots = {"/usr/lib"});

std::string OdbcinstIniText(const std::string& driverLibrary);
std::string OdbcIniText(const std::string& databasePath);

// Adds "NoCreat=1" to the section "Vantrell" of an existing odbc.ini whose driver is SQLite and which
// does not set NoCreat (as setup wrote it before): without it, the driver answers a missing database
// file with a new, empty one. The rest of the file stays byte for byte, and so does its mode. A file
// that sets NoCreat false gets a warning instead; a link, another driver or no such section is left
// alone. False (reported) only when the file cannot be rewritten.
bool AddNoCreateToOdbcIni(const std::string& path, SetupReport& report);

// Writes both files where missing (mode 0644: they hold no secret), then AddNoCreateToOdbcIni. Without
// a driver library on this machine the bare library name is written and a warning given. False when a
// file cannot be written.
bool WriteDataSourceFiles(const InstancePaths& paths, SetupReport& report);
