// odbc_ini.h: reading the ODBC ini files as the driver manager does, to tell the operator which data
// source and database a connection meant.
//
// A line is a section header "[name]", an entry "key = value" (blanks around both trimmed) or
// anything else (blank, "#" or ";" comment, text the driver manager ignores too). Section and key names
// compare without regard to ASCII case.
#pragma once
#include <string>
#include <string_view>
#include <vector>

// One line of an ini file, in file order.
struct OdbcIniLine {
    enum class Kind { kOther, kSection, kEntry };
    Kind kind = Kind::kOther;
    std::string name;   // the section's or the entry's key
    std::string value;  // the entry's value
};

std::vector<OdbcIniLine> SplitOdbcIni(std::string_view text);

// The index of the header line of section `name`, -1 when there is none; and the index one past its
// last line (the next header or the end).
int FindOdbcIniSection(const std::vector<OdbcIniLine>& lines, std::string_view name);
int OdbcIniSectionEnd(const std::vector<OdbcIniLine>& lines, int header);

// The value of `key` in the section starting at `header`; false when the section has no such entry.
bool OdbcIniValue(const std::vector<OdbcIniLine>& lines, int header, std::string_view key,
                  std::string& value);

// True when a Driver entry (a driver's name or library path) names a SQLite driver.
bool IsSqliteDriver(std::string_view driver);

// True when the SQLite3 ODBC driver reads `value` as a boolean true (it looks at the first letter).
bool IsOdbcIniTrue(std::string_view value);

// What the ini files say of one data source.
struct DataSourceEntry {
    bool found = false;
    std::string iniFile;   // the file that defines it; when not found, the files looked in (", ")
    std::string driver;    // its Driver entry
    std::string database;  // its Database entry
};

// Looks `dsn` up as unixODBC does for a connect by name: first the user's file ($ODBCINI, else
// ~/.odbc.ini), then the system's ($ODBCSYSINI/odbc.ini, else /etc/odbc.ini). A file larger than
// kOdbcIniReadLimit is read only that far. Any thread; reads the environment.
DataSourceEntry LookUpDataSource(const std::string& dsn);

inline constexpr std::size_t kOdbcIniReadLimit = 1 << 20;
