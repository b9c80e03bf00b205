// sql_script.h: the schema scripts of the data source, built into the library, and running them.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "common/db/db_connection.h"

// The schema script of db/<engine>/schema.sql for the engine; "" for kUnknown.
std::string_view SchemaScript(DbDialect dialect);

// The statements of a script: split at each ";" that ends a line, "--" comment lines and blank lines
// dropped. The scripts keep every ";" at a line end, so no parsing of quotes is needed.
std::vector<std::string> SplitSqlScript(std::string_view script);

// Runs every statement of the script on the connection, in order; stops at the first failure and
// puts its diagnostics into `error`.
bool RunSqlScript(DbConnection& connection, std::string_view script, std::string& error);
