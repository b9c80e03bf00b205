// data_source_check.h: whether the gateway's data source is the database set up for it, and the one
// line that tells the operator what failed when it is not.
//
// A connect alone proves little on SQLite: the driver opens a file of random bytes without complaint,
// and one allowed to create its database answers a deleted file with a new empty one. Every row
// written afterwards fails, which the gateway takes as retryable; reading the tables once at start-up
// turns that into a refusal to start.
#pragma once
#include <string>
#include <vector>

#include "common/db/db_connection.h"

// The tables the gateway writes, empties or deletes from in its own data source.
const std::vector<std::string>& GatewayTables();

// Reads each of GatewayTables (a query that fetches no row). False, with "reading table <name>:
// <driver diagnostics>" of the first that cannot be read in `error`.
bool CanReadGatewayTables(DbConnection& connection, std::string& error);

// How much of a driver's diagnostics a message quotes.
inline constexpr std::size_t kQuotedDriverTextLimit = 1024;

// One line for the operator: the data source `dsn`, the ini file that defines it (or the files looked
// in, each marked when missing, unreadable or empty), the database it names ("(no such file)" or "(empty
// file)" added for a SQLite file) and `problem`, cut to kQuotedDriverTextLimit bytes with control bytes shown
// as blanks. Reads the ODBC ini files and the database file's status; any thread.
std::string DescribeDataSourceProblem(const std::string& dsn, const std::string& problem);
