// console_transaction.h: statements of one console action that must succeed or fail together (a row
// replaced by a delete and an insert).
#pragma once
#include <functional>
#include <string>

class DbConnection;

// Runs `work` in one transaction on the shared connection, holding the connection's statement mutex
// throughout so that no other thread's statement falls into it: commits when `work` returns true,
// rolls back otherwise. False when the transaction could not be opened, `work` failed or the commit
// failed; `failure` (when given) then says which.
bool RunInTransaction(DbConnection& connection, const std::function<bool()>& work,
                      std::string* failure = nullptr);
