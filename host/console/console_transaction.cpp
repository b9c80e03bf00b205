// console_transaction.cpp: one transaction over a few statements on the shared connection.
#include "host/console/console_transaction.h"

#include <sql.h>
#include <sqlext.h>

#include <mutex>

#include "common/db/db_connection.h"

namespace {

// ODBC passes an integer attribute as the pointer value itself, hence the cast.
bool SetAutocommit(SQLHDBC hdbc, bool on) {
    const SQLULEN value = on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
    return SQL_SUCCEEDED(
        SQLSetConnectAttr(hdbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(value), 0));
}

}  // namespace

bool RunInTransaction(DbConnection& connection, const std::function<bool()>& work, std::string* failure) {
    auto fail = [failure](const char* why) {
        if (failure != nullptr) {
            *failure = why;
        }
        return false;
    };
    // The mutex is taken before autocommit is switched off and held until it is back on. No other
    // thread's statement can then run inside the transaction or while autocommit is off.
    std::lock_guard lock(connection.StatementMutex());
    auto hdbc = static_cast<SQLHDBC>(connection.Handle());
    if (hdbc == nullptr) {
        return fail("the database is not connected");
    }
    if (!SetAutocommit(hdbc, false)) {
        return fail("the connection cannot open a transaction");
    }
    bool ok = work();
    // The transaction is ended before autocommit is restored. Autocommit is restored even when the
    // commit fails, and that restore's own result is not checked.
    const SQLRETURN end = SQLEndTran(SQL_HANDLE_DBC, hdbc, ok ? SQL_COMMIT : SQL_ROLLBACK);
    SetAutocommit(hdbc, true);
    // A failed `work` is reported ahead of a commit failure, and a failed rollback is not reported
    // at all.
    if (!ok) {
        return fail("a statement failed");
    }
    if (!SQL_SUCCEEDED(end)) {
        return fail("the commit failed");
    }
    return true;
}
