// sql_script.cpp: splitting and running schema scripts.
#include "common/db/sql_script.h"

#include "common/db/db_statement.h"

// Walks the script line by line and trims each line's trailing carriage return, blanks and tabs.
// Blank and "--" lines are dropped, and the rest are joined with "\n" until a line ends in ";",
// which closes the statement without its ";". Example: "CREATE TABLE t(" then "  a INT);" gives
// "CREATE TABLE t(\n  a INT)".
std::vector<std::string> SplitSqlScript(std::string_view script) {
    std::vector<std::string> statements;
    std::string current;
    std::size_t at = 0;
    while (at < script.size()) {
        std::size_t end = script.find('\n', at);
        if (end == std::string_view::npos) {
            end = script.size();
        }
        std::string_view line = script.substr(at, end - at);
        at = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
            line.remove_suffix(1);
        }
        const std::size_t first = line.find_first_not_of(" \t");
        // Only a line that starts with "--" after leading blanks is dropped; "--" after code stays
        // in the statement.
        if (first == std::string_view::npos || line.substr(first, 2) == "--") {
            continue;
        }
        if (!current.empty()) {
            current += '\n';
        }
        current.append(line);
        if (line.back() == ';') {
            current.pop_back();
            statements.push_back(std::move(current));
            current.clear();
        }
    }
    // Text after the last ";" still becomes a statement unless it is only blanks, tabs and line
    // breaks.
    if (current.find_first_not_of(" \t\n") != std::string::npos) {
        statements.push_back(std::move(current));
    }
    return statements;
}

bool RunSqlScript(DbConnection& connection, std::string_view script, std::string& error) {
    error.clear();
    DbStatement statement(connection);
    if (!statement.IsAllocated()) {
        error = statement.ErrorText();
        return false;
    }
    for (const std::string& sql : SplitSqlScript(script)) {
        if (!statement.Execute(sql)) {
            // The failing statement is quoted only up to its first line break, so a long CREATE
            // shows just its opening line.
            error = statement.ErrorText() + " (in: " + sql.substr(0, sql.find('\n')) + ")";
            return false;
        }
    }
    return true;
}
