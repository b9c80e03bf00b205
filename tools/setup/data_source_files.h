// data_source_files.h: the instance's ODBC files, naming the data source "Vantrell".
//
// odbcinst.ini names the SQLite3 ODBC driver, odbc.ini maps "Vantrell" to the instance's vantrell.db.
// The database access picks them through ODBCSYSINI (the folder of odbcinst.ini) and ODBCINI when those
// are unset; an operator who moves to another database edits odbc.ini, which setup then keeps.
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

// Writes both files where missing (mode 0644: they hold no secret). Without a driver library on this
// machine the bare library name is written and a warning given. False when a file cannot be written.
bool WriteDataSourceFiles(const InstancePaths& paths, SetupReport& report);
