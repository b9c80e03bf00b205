/*
 * Checks a console login. It reads the stored password and the IsAdmin flag for the id,
 * unscrambles the password with the id, and maps a match to the user or administrator role.
 */
#include "host/core/login_verify.h"

#include <vector>

#include "common/db/db_statement.h"
#include "common/debug_log.h"
#include "host/core/host_log.h"
#include "host/core/password_scrambler.h"

namespace {
// The size of the text buffer that receives the stored, scrambled password.
constexpr std::size_t kStoredPasswordChars = 128;
}

std::int32_t Verify(DbConnection* connection, const std::string& login_id, const std::string& password) {
    if (connection == nullptr || !connection->IsConnected()) {
        HostDebugLog().Write("\n Login check: no database connection");
        return kVerifyInvalid;
    }
    DbStatement statement(*connection);
    if (!statement.IsAllocated()) {
        HostDebugLog().Write("\n Login check: no statement on the database connection");
        return kVerifyInvalid;
    }
    std::vector<DbRow> rows;
    // The id is bound as a parameter, so quotes in it are only data.
    if (!statement.Query("SELECT Passwd, IsAdmin FROM Administrators WHERE UserId = ?", {DbValue(login_id)},
                         {DbColumn{DbType::kText, kStoredPasswordChars}, DbColumn{DbType::kInteger, 0}}, rows,
                         1)) {
        HostDebugLog().Write("\n Login check failed: " + statement.ErrorText());
        return kVerifyInvalid;
    }
    // An unknown id gives no row and is simply invalid, with nothing logged.
    if (rows.empty()) {
        return kVerifyInvalid;
    }
    // An exact string comparison, so case and trailing blanks count.
    if (DecryptPassword(login_id, rows[0][0].Text()) != password) {
        return kVerifyInvalid;
    }
    // Any nonzero IsAdmin, such as 5, means administrator.
    return rows[0][1].Int() == 0 ? kVerifyUser : kVerifyAdministrator;
}
