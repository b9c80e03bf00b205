// administrator_account.h: the one administrator row of the table Administrators (IsAdmin = 1): read
// it, and replace it in one transaction, so a failed insert never leaves the console without an
// administrator. Used by the console's administrator page and by vantrell-setup.
#pragma once
#include <string>

#include "common/db/db_connection.h"

// Longest login and password the login box takes (longer ones could never log in), and longest
// scrambled password the table holds.
inline constexpr std::size_t kAdministratorLoginMax = 30;
inline constexpr std::size_t kAdministratorPasswordChars = 15;
inline constexpr std::size_t kAdministratorPasswordMax = 128;

// The first administrator row: login and password in clear, both trimmed. False when there is none or
// the statement failed (`error` says which).
bool ReadAdministratorRow(DbConnection& connection, std::string& login, std::string& password,
                          std::string& error);

// Checks a new login and password: "" when acceptable, else the operator's message.
std::string CheckAdministratorLogin(const std::string& login, const std::string& password);

// Deletes the administrator rows and inserts (login, scrambled password, 1) in one transaction; on any
// failure the old rows stay and `error` says what failed. Refuses what CheckAdministratorLogin refuses.
// Holds the connection's statement mutex throughout, so no other statement falls into the transaction.
bool ReplaceAdministratorRow(DbConnection& connection, const std::string& login, const std::string& password,
                             std::string& error);
