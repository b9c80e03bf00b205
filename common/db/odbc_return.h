// odbc_return.h: whether an ODBC call did what it was asked.
#pragma once
#include <sql.h>

// SQL_SUCCESS_WITH_INFO counts: the call did its work and left a diagnostic record behind.
inline bool OdbcSucceeded(SQLRETURN ret) {
    return ret == SQL_SUCCESS || ret == SQL_SUCCESS_WITH_INFO;
}
