// administrator_account.cpp: reading and replacing the administrator row.
#include "host/core/administrator_account.h"

#include <sql.h>
#include <sqlext.h>

#include <mutex>
#include <string>
#include <vector>

#include "common/db/db_statement.h"
#include "host/core/password_scrambler.h"

namespace {

// Strips spaces, tabs, CR and LF from both ends; empty or all-blank text gives "". Example: for "
// ab \n", first is 2 and the last non-blank is at 3, so the length is 3 - 2 + 1 = 2 and the result
// is "ab".
std::string Trim(const std::string& text) {
    const char* blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    return first == std::string::npos ? std::string()
                                      : text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

// The connection is checked first, so an unconnected one fails without making a statement. At most
// one IsAdmin 1 row is fetched (the final argument 1). The trimmed login is the key that
// unscrambles the password.
bool ReadAdministratorRow(DbConnection& connection, std::string& login, std::string& password,
                          std::string& error) {
    if (!connection.IsConnected()) {
        error = "the database is not connected";
        return false;
    }
    DbStatement statement(connection);
    std::vector<DbRow> rows;
    if (!statement.Query("SELECT UserId, Passwd FROM Administrators WHERE IsAdmin = ?", {DbValue(1)},
                         {DbColumn{DbType::kText, 256}, DbColumn{DbType::kText, 512}}, rows, 1)) {
        error = statement.ErrorText();
        return false;
    }
    if (rows.empty()) {
        error = "there is no administrator row";
        return false;
    }
    login = Trim(rows[0][0].Text());
    password = Trim(DecryptPassword(login, rows[0][1].Text()));
    return true;
}

// The checks run in a fixed order: empty login, empty password, the trimmed lengths, then the
// scrambled length. Only the first failure's message is returned, and "" means every check passed.
std::string CheckAdministratorLogin(const std::string& login, const std::string& password) {
    if (Trim(login).empty()) {
        return "Please enter the administrator's login.";
    }
    if (Trim(password).empty()) {
        return "Please enter the administrator's password.";
    }
    if (Trim(login).size() > kAdministratorLoginMax) {
        return "The administrator's login may be at most " + std::to_string(kAdministratorLoginMax) +
               " characters long, as the login box takes no more.";
    }
    if (Trim(password).size() > kAdministratorPasswordChars) {
        return "The administrator's password may be at most " + std::to_string(kAdministratorPasswordChars) +
               " characters long, as the login box takes no more.";
    }
    if (EncryptPassword(login, password).size() > kAdministratorPasswordMax) {
        return "The administrator's login and password are too long to be stored.";
    }
    return std::string();
}

bool ReplaceAdministratorRow(DbConnection& connection, const std::string& login, const std::string& password,
                             std::string& error) {
    error = CheckAdministratorLogin(login, password);
    if (!error.empty()) {
        return false;
    }
    // The lock is held from before the handle check until this function returns. No other
    // statement on the shared connection can run while autocommit is off.
    std::lock_guard lock(connection.StatementMutex());
    auto hdbc = static_cast<SQLHDBC>(connection.Handle());
    if (hdbc == nullptr || !connection.IsConnected()) {
        error = "the database is not connected";
        return false;
    }
    // With autocommit off, the delete and the insert belong to one transaction that ends with
    // SQLEndTran below.
    if (!SQL_SUCCEEDED(
            SQLSetConnectAttr(hdbc, SQL_ATTR_AUTOCOMMIT,
                              reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_AUTOCOMMIT_OFF)), 0))) {
        error = "the database cannot open a transaction";
        return false;
    }
    bool ok = false;
    {
        DbStatement statement(connection);
        // The && chain stops at the first failing step. The delete removes only IsAdmin 1 rows, so
        // console users stay.
        ok = statement.IsAllocated() &&
             statement.Execute("DELETE FROM Administrators WHERE IsAdmin = ?", {DbValue(1)}) &&
             statement.Execute("INSERT INTO Administrators (UserId, Passwd, IsAdmin) VALUES (?, ?, ?)",
                               {DbValue(Trim(login)), DbValue(EncryptPassword(login, password)), DbValue(1)});
        if (!ok) {
            error = statement.IsAllocated() ? statement.ErrorText() : "no statement could be made";
        }
    }
    // A rollback brings back the rows the delete removed. A commit that fails also makes the whole
    // call fail, even though both statements ran.
    const SQLRETURN end = SQLEndTran(SQL_HANDLE_DBC, hdbc, ok ? SQL_COMMIT : SQL_ROLLBACK);
    if (ok && !SQL_SUCCEEDED(end)) {
        ok = false;
        error = "the commit failed";
    }
    // Autocommit is restored on every path that turned it off, so later statements on the shared
    // connection commit on their own again. The result of this call is not checked.
    SQLSetConnectAttr(hdbc, SQL_ATTR_AUTOCOMMIT,
                      reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_AUTOCOMMIT_ON)), 0);
    return ok;
}
