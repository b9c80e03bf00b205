// login_verify.h: the console login check against the table Administrators.
#pragma once
#include <cstdint>
#include <string>

#include "common/db/db_connection.h"

// What a login check gives: the role the console then runs in.
inline constexpr std::int32_t kVerifyInvalid = 0;
inline constexpr std::int32_t kVerifyUser = 1;
inline constexpr std::int32_t kVerifyAdministrator = 2;

// Looks the login id up (as typed, a bound parameter), unscrambles the stored password with the
// installation's key and compares it with `password` exactly. 0 when there is no connection, the
// statement fails, no row matches or the password differs; else 1 (IsAdmin 0) or 2 (any other
// IsAdmin). Tries once and never waits beyond the connection's own statement. The user-interface
// thread (it shares the connection under the connection's statement lock).
std::int32_t Verify(DbConnection* connection, const std::string& login_id, const std::string& password);
