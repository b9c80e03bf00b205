// db_connection.cpp: ODBC environment and connection handles, connect and disconnect.
#include "common/db/db_connection.h"

#include <sql.h>
#include <sqlext.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "common/db/db_statement.h"
#include "common/db/odbc_diagnostics.h"
#include "common/db/odbc_ini.h"
#include "common/db/odbc_return.h"
#include "platform/instance_home.h"
#include "platform/system_error.h"
#include "platform/text_case.h"
#include "platform/timing_profile.h"

namespace {

// Matches substrings of the DBMS name in upper case, so "PostgreSQL" or "SQLite" is recognised in
// any case; any other name gives kUnknown.
DbDialect DialectOf(const std::string& dbms_name) {
    const std::string name = UpperAscii(dbms_name);
    if (name.find("SQLITE") != std::string::npos) {
        return DbDialect::kSqlite;
    }
    if (name.find("POSTGRES") != std::string::npos) {
        return DbDialect::kPostgreSql;
    }
    return DbDialect::kUnknown;
}

// One attribute of a connection string. raw_begin and raw_end bound the value as written, so
// RedactConnectionString and the TIMEOUT removal can replace or cut the exact text.
struct Attribute {
    std::string key;        // upper case
    std::string value;      // braces removed
    std::size_t raw_begin;  // the value as written, braces included
    std::size_t raw_end;
};

// The attributes of a connection string, as drivers read them.
std::vector<Attribute> ParseConnectionString(const std::string& text) {
    std::vector<Attribute> attributes;
    std::size_t at = 0;
    // Each pass reads from `at` up to the next "=" as the key, upper-cased with leading blanks
    // dropped, and then reads one value; text with no further "=" ends the parse.
    while (at < text.size()) {
        const std::size_t equals = text.find('=', at);
        if (equals == std::string::npos) {
            break;
        }
        Attribute attribute;
        attribute.key = UpperAscii(text.substr(at, equals - at));
        attribute.key.erase(0, attribute.key.find_first_not_of(' '));
        attribute.raw_begin = equals + 1;
        std::size_t end = equals + 1;
        // A braced value runs to the first lone "}", with "}}" read as one "}", and any text
        // between that "}" and the next ";" is skipped. Example: "PWD={a}}b};X=1" gives PWD "a}b"
        // with the raw span "{a}}b}", then X "1".
        if (end < text.size() && text[end] == '{') {
            ++end;
            while (end < text.size()) {
                if (text[end] == '}') {
                    if (end + 1 < text.size() && text[end + 1] == '}') {
                        attribute.value += '}';
                        end += 2;
                        continue;
                    }
                    ++end;
                    break;
                }
                attribute.value += text[end++];
            }
            attribute.raw_end = end;
            end = text.find(';', end);
        } else {
            // An unbraced value runs to the next ";" or to the end of the text.
            end = text.find(';', end);
            attribute.raw_end = end == std::string::npos ? text.size() : end;
            attribute.value = text.substr(attribute.raw_begin, attribute.raw_end - attribute.raw_begin);
        }
        attributes.push_back(std::move(attribute));
        if (end == std::string::npos) {
            break;
        }
        at = end + 1;
    }
    return attributes;
}

bool IsPasswordKey(const std::string& key) {
    return key == "PWD" || key == "PASSWORD";
}

// The password given in a connection string, braces removed; "" when none.
std::string PasswordIn(const std::string& connection_string) {
    std::string found;
    for (const Attribute& attribute : ParseConnectionString(connection_string)) {
        // When a password key appears more than once, the last one wins.
        if (IsPasswordKey(attribute.key)) {
            found = attribute.value;
        }
    }
    return found;
}

// When `connection_string` has the SQLite driver open a database file without creating it and that
// file cannot be found: what is missing and why, for the connect's error. "" otherwise.
std::string MissingSqliteFile(const std::string& connection_string) {
    bool sqlite = false;
    bool no_create = false;
    std::string database;
    for (const Attribute& attribute : ParseConnectionString(connection_string)) {
        if (attribute.key == "DRIVER") {
            sqlite = IsSqliteDriver(attribute.value);
        } else if (attribute.key == "NOCREAT") {
            no_create = IsOdbcIniTrue(attribute.value);
        } else if (attribute.key == "DATABASE") {
            database = attribute.value;
        }
    }
    struct stat status {};
    // A reason is given only for a SQLite driver told NoCreat whose named database stat cannot
    // find; errno is read straight after that failed stat.
    if (!sqlite || !no_create || database.empty() || stat(database.c_str(), &status) == 0) {
        return "";
    }
    return "database file " + database + ": " + SystemErrorText(errno) + "; a missing file is not created";
}

}  // namespace

DbConnection::DbConnection() = default;

DbConnection::~DbConnection() {
    Disconnect();
}

// Always starts from released handles and a cleared error, and points the ODBC ini variables at
// the instance before the environment is made. On false, m_hEnv or m_hDbc may still hold what was
// allocated; the callers then call FailConnect, which frees them.
bool DbConnection::BeginConnect(std::chrono::seconds login_timeout) {
    ReleaseHandles();
    m_strLastError.clear();
    SelectInstanceOdbcIni();
    SQLHENV env = SQL_NULL_HENV;
    if (!OdbcSucceeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) {
        m_strLastError = "cannot allocate an ODBC environment";
        return false;
    }
    m_hEnv = env;
    // ODBC 3 behaviour must be set on the environment before a connection handle can be allocated
    // from it.
    if (!OdbcSucceeded(
            SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0))) {
        m_strLastError = OdbcDiagnostics(SQL_HANDLE_ENV, env);
        return false;
    }
    SQLHDBC dbc = SQL_NULL_HDBC;
    if (!OdbcSucceeded(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
        m_strLastError = OdbcDiagnostics(SQL_HANDLE_ENV, env);
        return false;
    }
    m_hDbc = dbc;
    // A negative timeout becomes 0. The attribute is set before the connect so that it governs the
    // login.
    const auto seconds = static_cast<SQLULEN>(std::max<long long>(0, login_timeout.count()));
    SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(seconds), 0);
    return true;
}

// A message set earlier, such as BeginConnect's, is kept when the connection handle gives no
// diagnostic; the fixed text is used only when there is no message at all.
void DbConnection::FailConnect(const std::string& secret) {
    if (m_hDbc != nullptr) {
        const std::string text = OdbcDiagnostics(SQL_HANDLE_DBC, m_hDbc, secret);
        if (!text.empty()) {
            m_strLastError = text;
        }
    }
    if (m_strLastError.empty()) {
        m_strLastError = "connect failed without a diagnostic";
    }
    // The handles were never connected: free them without a disconnect.
    if (m_hDbc != nullptr) {
        SQLFreeHandle(SQL_HANDLE_DBC, m_hDbc);
        m_hDbc = nullptr;
    }
    if (m_hEnv != nullptr) {
        SQLFreeHandle(SQL_HANDLE_ENV, m_hEnv);
        m_hEnv = nullptr;
    }
}

bool DbConnection::ConnectDsn(const std::string& dsn, const std::string& user, const std::string& password,
                              std::chrono::seconds login_timeout) {
    std::lock_guard<std::recursive_mutex> lock(m_StatementLock);
    if (!BeginConnect(login_timeout)) {
        FailConnect(password);
        return false;
    }
    // The lambda owns copies of the three strings, so it does not depend on this frame for as long
    // as RunDriverConnect holds it.
    auto connect = [dsn, user, password](void* dbc) -> short {
        auto text = [](const std::string& s) {
            return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str()));
        };
        return SQLConnect(dbc, text(dsn), SQL_NTS, text(user), SQL_NTS, text(password), SQL_NTS);
    };
    return FinishConnect(RunDriverConnect(m_hEnv, m_hDbc, std::move(connect), m_StopCheck), password);
}

bool DbConnection::ConnectString(const std::string& connection_string, std::chrono::seconds login_timeout) {
    std::lock_guard<std::recursive_mutex> lock(m_StatementLock);
    // Reset before anything else, so a failed connect or a non-SQLite connect reports no busy
    // limit.
    m_BusyLimit = std::chrono::milliseconds(0);
    // With a stop check, the first call rewrites the string and calls itself once with m_bSlicing
    // set, which takes the plain path below; the recursive mutex lets that inner call lock again.
    if (m_StopCheck && !m_bSlicing) {
        // The SQLite driver's busy wait is taken in slices (the connect's own wait too); other
        // drivers ignore the attribute.
        // A fixed wait of ours unless the string names one: a shortened profile shortens it too.
        std::chrono::milliseconds limit = PeerAnswerTiming(kSqliteBusyLimit);
        std::string sliced;
        std::size_t kept = 0;
        for (const Attribute& attribute : ParseConnectionString(connection_string)) {
            // A positive TIMEOUT in the string replaces the default limit, and the attribute is
            // removed either way so that only the slice value reaches the driver. Example:
            // "DRIVER=SQLite3;Database=/q.db;Timeout=5000" sets a limit of 5000 ms and becomes
            // "DRIVER=SQLite3;Database=/q.db;Timeout=" followed by kSqliteBusySlice.
            if (attribute.key == "TIMEOUT") {
                char* end = nullptr;
                const long long given = std::strtoll(attribute.value.c_str(), &end, 10);
                if (end != attribute.value.c_str() && given > 0) {
                    limit = std::chrono::milliseconds(given);
                }
                // Drop "TIMEOUT=value" with the ";" before it.
                const std::size_t key_begin = connection_string.rfind(';', attribute.raw_begin);
                const std::size_t from = key_begin == std::string::npos ? 0 : key_begin;
                sliced += connection_string.substr(kept, from - kept);
                kept = attribute.raw_end;
            }
        }
        sliced += connection_string.substr(kept);
        if (!sliced.empty() && sliced.front() == ';') {
            sliced.erase(0, 1);
        }
        sliced += ";Timeout=" + std::to_string(kSqliteBusySlice.count());
        m_bSlicing = true;
        const bool connected = ConnectString(sliced, login_timeout);
        m_bSlicing = false;
        // The limit is kept only once the driver has shown itself to be SQLite.
        if (connected && m_Dialect == DbDialect::kSqlite) {
            m_BusyLimit = limit;
        }
        return connected;
    }
    // Taken as the parser reads it, braces removed, so it matches the value the driver was given.
    const std::string password = PasswordIn(connection_string);
    // Looked at before the driver opens it: a file that appears during the connect must not turn a
    // failure it caused into one without a reason.
    const std::string missing = MissingSqliteFile(connection_string);
    if (!BeginConnect(login_timeout)) {
        FailConnect(password);
        return false;
    }
    auto connect = [connection_string](void* dbc) -> short {
        SQLSMALLINT out_length = 0;
        return SQLDriverConnect(dbc, nullptr,
                                reinterpret_cast<SQLCHAR*>(const_cast<char*>(connection_string.c_str())),
                                SQL_NTS, nullptr, 0, &out_length, SQL_DRIVER_NOPROMPT);
    };
    const bool connected =
        FinishConnect(RunDriverConnect(m_hEnv, m_hDbc, std::move(connect), m_StopCheck), password);
    if (!connected) {
        if (!missing.empty()) {
            // The missing-file reason goes first, ahead of the driver's diagnostic.
            m_strLastError = missing + "; " + m_strLastError;
        }
    }
    return connected;
}

bool DbConnection::FinishConnect(DriverConnectResult result, const std::string& password) {
    if (result == DriverConnectResult::kStopped) {
        // The handles are gone or the connect thread's now.
        m_hDbc = nullptr;
        m_hEnv = nullptr;
        m_strLastError = "connect given up: stopping";
        return false;
    }
    // Only a kConnected result marks the connection open and learns its dialect; every other
    // non-stop result frees the handles through FailConnect.
    if (result != DriverConnectResult::kConnected) {
        FailConnect(password);
        return false;
    }
    m_bConnected = true;
    AfterConnect();
    return true;
}

void DbConnection::AfterConnect() {
    // The name is read into a zeroed 128-byte buffer. When SQLGetInfo fails, the dialect stays
    // kUnknown, as ReleaseHandles left it.
    char name[128] = {};
    SQLSMALLINT length = 0;
    if (OdbcSucceeded(SQLGetInfo(m_hDbc, SQL_DBMS_NAME, name, sizeof(name), &length))) {
        m_Dialect = DialectOf(name);
    }
    // The server's WIN1252 conversion refuses five of our byte values: talk UTF-8 and convert our
    // bytes ourselves, so every value reaches the table and the filters see what was sent.
    if (m_Dialect == DbDialect::kPostgreSql) {
        m_bTextIsUtf8 = DbStatement(*this).Execute("SET client_encoding TO 'UTF8'");
        if (!m_bTextIsUtf8) {
            // Every byte but those five then still gets through.
            DbStatement(*this).Execute("SET client_encoding TO 'WIN1252'");
        }
    }
}

void DbConnection::ReleaseHandles() {
    m_Prepared.clear();  // their handles go before the connection's
    if (m_hDbc != nullptr) {
        // SQLDisconnect is called only for a handle whose connect completed; one left over from a
        // failed or abandoned connect is just freed.
        if (m_bConnected) {
            SQLDisconnect(m_hDbc);
        }
        SQLFreeHandle(SQL_HANDLE_DBC, m_hDbc);
        m_hDbc = nullptr;
    }
    if (m_hEnv != nullptr) {
        SQLFreeHandle(SQL_HANDLE_ENV, m_hEnv);
        m_hEnv = nullptr;
    }
    // All connect-derived state returns to its default, so a reused object reports nothing from
    // its previous connection.
    m_bConnected = false;
    m_Dialect = DbDialect::kUnknown;
    m_bTextIsUtf8 = false;
}

std::chrono::milliseconds DbConnection::BusyLimit() const {
    std::lock_guard<std::recursive_mutex> lock(m_StatementLock);
    // 0 whenever disconnected, whatever limit the last connect set.
    return m_bConnected ? m_BusyLimit : std::chrono::milliseconds(0);
}

bool DbConnection::ExecutePrepared(std::string_view sql, const std::vector<DbValue>& parameters,
                                   std::string* error) {
    std::lock_guard<std::recursive_mutex> lock(m_StatementLock);
    DbStatement* statement = nullptr;
    // Prepared statements are cached by their exact SQL text and found by a linear search.
    for (const auto& [text, prepared] : m_Prepared) {
        if (text == sql) {
            statement = prepared.get();
            break;
        }
    }
    if (statement == nullptr) {
        auto made = std::make_unique<DbStatement>(*this);
        // A statement that cannot be allocated or prepared is not cached, so the next call tries
        // again.
        if (!made->IsAllocated() || !made->Prepare(sql)) {
            if (error != nullptr) {
                *error = made->ErrorText();
            }
            return false;
        }
        statement = made.get();
        m_Prepared.emplace_back(std::string(sql), std::move(made));
    }
    if (statement->ExecutePrepared(parameters)) {
        if (error != nullptr) {
            error->clear();
        }
        return true;
    }
    if (error != nullptr) {
        *error = statement->ErrorText();
    }
    // A statement that failed to execute is erased from the cache, which destroys it, so the next
    // call with this SQL prepares it afresh; its error text was copied out first.
    std::erase_if(m_Prepared, [statement](const auto& entry) { return entry.second.get() == statement; });
    return false;
}

bool DbConnection::RunAsOneTransaction(const std::function<bool()>& body) {
    std::lock_guard<std::recursive_mutex> lock(m_StatementLock);
    // Without a live connection the body is not run at all.
    if (!m_bConnected || m_hDbc == nullptr) {
        return false;
    }
    auto autocommit = [this](SQLULEN on) {
        return OdbcSucceeded(
            SQLSetConnectAttr(m_hDbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(on), 0));
    };
    // Turning autocommit off opens the transaction; when that fails, the body is not run.
    if (!autocommit(SQL_AUTOCOMMIT_OFF)) {
        return false;
    }
    bool committed = false;
    try {
        // The commit is attempted only when the body returns true.
        committed = body() && OdbcSucceeded(SQLEndTran(SQL_HANDLE_DBC, m_hDbc, SQL_COMMIT));
    } catch (...) {
        SQLEndTran(SQL_HANDLE_DBC, m_hDbc, SQL_ROLLBACK);
        autocommit(SQL_AUTOCOMMIT_ON);
        throw;
    }
    if (!committed) {
        SQLEndTran(SQL_HANDLE_DBC, m_hDbc, SQL_ROLLBACK);
    }
    // Autocommit is turned back on after both outcomes.
    autocommit(SQL_AUTOCOMMIT_ON);
    return committed;
}

std::size_t DbConnection::PreparedStatementCount() const {
    std::lock_guard<std::recursive_mutex> lock(m_StatementLock);
    return m_Prepared.size();
}

void DbConnection::Disconnect() {
    std::lock_guard<std::recursive_mutex> lock(m_StatementLock);
    ReleaseHandles();
}

bool DbConnection::IsConnected() const {
    return m_bConnected;
}

DbDialect DbConnection::Dialect() const {
    std::lock_guard<std::recursive_mutex> lock(m_StatementLock);
    return m_Dialect;
}

bool DbConnection::TextIsUtf8() const {
    std::lock_guard<std::recursive_mutex> lock(m_StatementLock);
    return m_bTextIsUtf8;
}

std::string DbConnection::LastError() const {
    std::lock_guard<std::recursive_mutex> lock(m_StatementLock);
    return m_strLastError;
}

void DbConnection::SetStopCheck(std::function<bool()> stopped) {
    std::lock_guard<std::recursive_mutex> lock(m_StatementLock);
    m_StopCheck = std::move(stopped);
}

std::function<bool()> DbConnection::StopCheck() const {
    std::lock_guard<std::recursive_mutex> lock(m_StatementLock);
    return m_StopCheck;
}

// Decides once per process, at the first call, whether ODBCINI and ODBCSYSINI were unset. Only the
// ones found unset are pointed at the instance's odbc.ini and home, on that call and on every
// later one, so a value the user set beforehand is left alone.
void SelectInstanceOdbcIni() {
    static std::mutex lock;
    static bool decided = false;
    static bool own_ini = false;
    static bool own_sys_ini = false;
    std::lock_guard<std::mutex> guard(lock);
    if (!decided) {
        own_ini = std::getenv("ODBCINI") == nullptr;
        own_sys_ini = std::getenv("ODBCSYSINI") == nullptr;
        decided = true;
    }
    // setenv only when the value changes: other threads may be reading the environment.
    auto set = [](const char* name, const std::string& value) {
        const char* current = std::getenv(name);
        if (current == nullptr || value != current) {
            setenv(name, value.c_str(), 1);
        }
    };
    if (own_ini) {
        set("ODBCINI", InstancePath("odbc.ini"));
    }
    if (own_sys_ini) {
        set("ODBCSYSINI", InstanceHome());
    }
}

// Writes the KEY=value pairs joined by ";". A key must be non-empty and hold only letters, digits
// or "_", and a value must hold no zero byte; otherwise the result is false. A value is braced
// when it holds ";", "{" or "}" or starts or ends with a blank, and each "}" inside is doubled:
// "pw;DSN=other" becomes "{pw;DSN=other}", and "a}b" becomes "{a}}b}".
bool BuildConnectionString(const std::vector<std::pair<std::string, std::string>>& attributes,
                           std::string& out) {
    // `out` is cleared first and filled only at the end, so a refusal never leaves a partial
    // string in it.
    out.clear();
    std::string built;
    for (const auto& [key, value] : attributes) {
        if (key.empty() || !std::all_of(key.begin(), key.end(), [](char c) {
                return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
            })) {
            return false;
        }
        if (value.find('\0') != std::string::npos) {
            return false;
        }
        const bool needs_braces = value.find_first_of(";{}") != std::string::npos ||
                                  (!value.empty() && (value.front() == ' ' || value.back() == ' '));
        if (!built.empty()) {
            built += ';';
        }
        built += key;
        built += '=';
        if (needs_braces) {
            built += '{';
            for (char c : value) {
                built += c;
                if (c == '}') {
                    built += '}';
                }
            }
            built += '}';
        } else {
            built += value;
        }
    }
    out = std::move(built);
    return true;
}

// Each PWD or PASSWORD value is replaced as written, braces included, by "****": "UID=u;PWD={a;b}"
// becomes "UID=u;PWD=****".
std::string RedactConnectionString(const std::string& connection_string) {
    std::string redacted = connection_string;
    const std::vector<Attribute> attributes = ParseConnectionString(connection_string);
    // From the back, so earlier positions stay valid.
    for (auto it = attributes.rbegin(); it != attributes.rend(); ++it) {
        if (IsPasswordKey(it->key)) {
            redacted.replace(it->raw_begin, it->raw_end - it->raw_begin, "****");
        }
    }
    return redacted;
}
