#include "common/db/configured_database.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include "common/db/db_connection.h"
#include "common/db/db_statement.h"
#include "common/db/odbc_ini.h"
#include "common/registry_key.h"
#include "common/registry_layout.h"

namespace {

// A TCP port: 1 to 65535 in decimal digits, no sign, no leading zero.
bool IsPort(const std::string& text) {
    if (text.empty() || text.size() > 5 || text[0] == '0' ||
        !std::all_of(text.begin(), text.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
        return false;
    }
    return std::stoul(text) <= 65535;
}

// The host and the port of a server text; `port` empty when the text names none.
void SplitServerPort(const std::string& server, std::string& host, std::string& port) {
    host = server;
    port.clear();
    const std::size_t colon = server.rfind(':');
    if (colon == std::string::npos || !IsPort(server.substr(colon + 1))) {
        return;
    }
    std::string name = server.substr(0, colon);
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') {
        name = name.substr(1, name.size() - 2);  // "[::1]:5432"
    } else if (name.empty() || name.find(':') != std::string::npos) {
        return;  // ":5432" names no host; "fe80::1" is an address, not a host and a port
    }
    host = std::move(name);
    port = server.substr(colon + 1);
}

}  // namespace

bool BuildConfiguredConnectionString(const ConfiguredDatabase& database, std::string& out) {
    std::string host;
    std::string port;
    SplitServerPort(database.Server, host, port);
    std::vector<std::pair<std::string, std::string>> attributes = {{"DRIVER", database.Driver},
                                                                   {"SERVER", host}};
    if (!port.empty()) {
        attributes.emplace_back("PORT", port);
    }
    attributes.emplace_back("Database", database.Database);
    attributes.emplace_back("UID", database.User);
    attributes.emplace_back("PWD", database.Password);
    // The file is the other application's database: a name with a typo must not become a new, empty
    // database that every statement then fails on (the instance's own data source says the same).
    if (IsSqliteDriver(database.Driver)) {
        attributes.emplace_back("NoCreat", "1");
    }
    return BuildConnectionString(attributes, out);
}

ConfiguredDatabase ReadConfiguredDatabase(CRegistryKey& key) {
    namespace L = RegistryLayout;
    ConfiguredDatabase database;
    database.Driver = key.QueryStringValue(L::Channel::kDBDriver);
    database.Server = key.QueryStringValue(L::Channel::kDBServer);
    database.Database = key.QueryStringValue(L::Channel::kDBDatabase);
    database.Password = key.QueryProtectedValue(L::Channel::kDbPwd);
    database.User = key.QueryStringValue(L::Channel::kDBUid);
    return database;
}

bool PrepareConfiguredConnection(const ConfiguredDatabase& database,
                                 std::initializer_list<ConfiguredName> names, std::string& connection_string,
                                 std::string& fault) {
    fault.clear();
    for (const ConfiguredName& name : names) {
        if (!IsPlainIdentifier(name.Name)) {
            fault = std::string("Unable to open database: the setting ") + name.Setting + " \"" +
                    std::string(name.Name) +
                    "\" is not a plain table or column name (letters, digits, \"_\" and \".\" only)";
            return false;
        }
    }
    if (!BuildConfiguredConnectionString(database, connection_string)) {
        fault = "Unable to open database: the connection settings hold a zero byte";
        return false;
    }
    return true;
}
