// held_sqlite_file.h: a SQLite file of a test's own that stands in for another application's
// database, reached by driver path rather than through a data source, and that application holding
// it in a long transaction.
#pragma once
#include <string>

#include "common/db/db_connection.h"

// Makes the SQLite file `database` anew (an older one is removed) and runs `sql` on it, such as the
// other application's CREATE TABLE. The error text; empty on success.
std::string CreateSqliteFile(const std::string& database, const std::string& sql);

// Another session that holds the SQLite file `database` in a transaction from its construction to its
// destruction: an exclusive one (no other session reads or writes), or one that holds it for writing
// (others still read). Owned by one test; owns its connection. Not copyable.
class HeldSqliteFile {
public:
    enum class Hold { kEverything, kWrites };
    explicit HeldSqliteFile(const std::string& database, Hold hold = Hold::kEverything);
    ~HeldSqliteFile();
    HeldSqliteFile(const HeldSqliteFile&) = delete;
    HeldSqliteFile& operator=(const HeldSqliteFile&) = delete;

    bool Held() const { return m_bHeld; }

private:
    DbConnection m_Connection;
    bool m_bHeld = false;
};
