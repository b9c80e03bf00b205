/*
 * Reads deployment.conf into a DeploymentConfig that starts from the defaults, so a line can only
 * override a value. kEntries is the single list of names. ParseLine finds an entry by name, and
 * Apply checks the value by the entry's kind and writes it through the entry's pointer to member.
 * DeploymentConfigTemplate writes the same entries back out with their defaults. Deployment()
 * loads one process-wide copy on first use under a mutex, and ReloadDeployment() overwrites that
 * copy in place.
 */
#include "platform/deployment_config.h"

#include <strings.h>
#include <sys/stat.h>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/instance_home.h"
#include "platform/protected_value.h"
#include "platform/system_error.h"

namespace {

enum class Kind { kText, kPassword, kScrambleKey, kBaseAddress };

struct Entry {
    const char* name;
    // Read and written as `config.*member`, so adding a name needs no new code in Apply or the
    // template.
    std::string DeploymentConfig::*member;
    Kind kind;
    const char* comment;  // lines of the template, each without "# "
};

// The one list of names: the parser, the defaults and the template all follow it.
const Entry kEntries[] = {
    {"DbUser", &DeploymentConfig::DbUser, Kind::kText,
     "Login name for the data source \"Vantrell\" when the registry's System key cannot be opened."},
    {"DbPassword", &DeploymentConfig::DbPassword, Kind::kPassword,
     "Password of that login, in clear or in the protected \"prot1:\" form."},
    {"ScrambleKey", &DeploymentConfig::ScrambleKey, Kind::kScrambleKey,
     "Key of the scrambled console and multicast user passwords: exactly 8 upper-case letters.\n"
     "Passwords in the database can be read back only with the key that wrote them: keep it."},
    {"HttpGatewayBase", &DeploymentConfig::HttpGatewayBase, Kind::kBaseAddress,
     "Base address (\"http://\" and a host) of the gateway of protocol HTTP and its counter page."},
    {"Http3GatewayBase", &DeploymentConfig::Http3GatewayBase, Kind::kBaseAddress,
     "Base address of the gateway of protocol HTTP3 (also used by GLOBALSMS)."},
    {"Http4GatewayBase", &DeploymentConfig::Http4GatewayBase, Kind::kBaseAddress,
     "Base address of the gateway of protocol HTTP4."},
    {"ClickatellGatewayBase", &DeploymentConfig::ClickatellGatewayBase, Kind::kBaseAddress,
     "Base address of the service of protocol Clickatell_HTTP."},
};

std::string Trim(const std::string& text) {
    // "\r" counts as a blank because the file is read in binary mode, so the lines of a CRLF file
    // end in "\r".
    const char* blanks = " \t\r\n";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return "";
    }
    size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

bool IsScrambleKey(const std::string& value) {
    if (value.size() != 8) {
        return false;
    }
    for (char c : value) {
        // ASCII upper-case only: "ABC" fails the length and "abcdefgh" fails the case.
        if (c < 'A' || c > 'Z') {
            return false;
        }
    }
    return true;
}

// Stores `value` for `entry` when it is usable; otherwise says why in the warnings.
void Apply(const Entry& entry, std::string value, int line, DeploymentConfig& config) {
    // Each warning names only the line and the entry, never the value, so a password does not
    // appear in it.
    std::string where = "deployment.conf line " + std::to_string(line) + ": ";
    switch (entry.kind) {
        case Kind::kText:
            break;
        case Kind::kPassword:
            if (IsProtectedValue(value)) {
                std::string clear = UnprotectValue(value);
                // An empty decryption result is taken as failure, and nothing is stored.
                if (clear.empty()) {
                    config.Warnings.push_back(where + entry.name +
                                              " cannot be decrypted with this machine's key; default kept");
                    return;
                }
                value = clear;
            }
            break;
        case Kind::kScrambleKey:
            if (!IsScrambleKey(value)) {
                config.Warnings.push_back(where + entry.name +
                                          " must be exactly 8 upper-case letters; default kept");
                return;
            }
            break;
        case Kind::kBaseAddress:
            while (!value.empty() && value.back() == '/') {
                value.pop_back();
            }
            if (value.empty()) {
                config.Warnings.push_back(where + entry.name + " is empty; default kept");
                return;
            }
            break;
    }
    // A later line with the same name overwrites an earlier one; a kText value is stored even when
    // empty.
    config.*entry.member = value;
}

void ParseLine(const std::string& raw, int line, DeploymentConfig& config) {
    std::string text = Trim(raw);
    // Trimming first makes an indented "#" a comment too; a "#" after the "=" stays part of the
    // value.
    if (text.empty() || text[0] == '#') {
        return;
    }
    size_t equals = text.find('=');
    if (equals == std::string::npos) {
        config.Warnings.push_back("deployment.conf line " + std::to_string(line) + ": no \"=\"; ignored");
        return;
    }
    // The split is at the first "=", so "dbpassword=pa=ss#word" gives value "pa=ss#word", and the
    // name matches "DbPassword" through strcasecmp.
    std::string name = Trim(text.substr(0, equals));
    std::string value = Trim(text.substr(equals + 1));
    for (const Entry& entry : kEntries) {
        if (strcasecmp(entry.name, name.c_str()) == 0) {
            Apply(entry, value, line, config);
            return;
        }
    }
    config.Warnings.push_back("deployment.conf line " + std::to_string(line) + ": unknown name \"" + name +
                              "\"; ignored");
}

std::mutex g_DeploymentLock;  // guards the first load and reloads
bool g_bLoaded = false;       // guarded by g_DeploymentLock
// Deployment() hands out references to this object, so reloads assign into it, and earlier
// references see the new values.
DeploymentConfig g_Config;    // written under g_DeploymentLock; read-only between loads

}  // namespace

DeploymentConfig DefaultDeploymentConfig() {
    DeploymentConfig config;
    config.DbUser = "sa";
    config.DbPassword = "quilt";
    config.ScrambleKey = "TORBLENK";
    config.HttpGatewayBase = "http://localhost";
    config.Http3GatewayBase = "http://localhost";
    config.Http4GatewayBase = "http://localhost";
    config.ClickatellGatewayBase = "http://localhost";
    return config;
}

DeploymentConfig LoadDeploymentConfig(const std::string& path) {
    DeploymentConfig config = DefaultDeploymentConfig();
    struct stat status {};
    // Only a missing file gives the defaults silently; any other stat failure goes on to the open,
    // whose failure is reported.
    if (stat(path.c_str(), &status) != 0 && errno == ENOENT) {
        return config;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        config.Warnings.push_back("cannot read " + path + ": " + SystemErrorText(errno) + "; defaults used");
        return config;
    }
    std::string raw;
    int line = 0;
    while (std::getline(in, raw)) {
        ParseLine(raw, ++line, config);
    }
    return config;
}

std::string DeploymentConfigPath() {
    return InstancePath("deployment.conf");
}

const DeploymentConfig& Deployment() {
    std::lock_guard<std::mutex> lock(g_DeploymentLock);
    // The flag records the first load, so a file that sets nothing is still not read again.
    if (!g_bLoaded) {
        g_Config = LoadDeploymentConfig(DeploymentConfigPath());
        g_bLoaded = true;
    }
    return g_Config;
}

void ReloadDeployment() {
    std::lock_guard<std::mutex> lock(g_DeploymentLock);
    g_Config = LoadDeploymentConfig(DeploymentConfigPath());
    g_bLoaded = true;
}

std::string DeploymentConfigTemplate() {
    const DeploymentConfig defaults = DefaultDeploymentConfig();
    std::ostringstream out;
    out << "# deployment.conf: installation values of this Vantrell instance that the registry does not "
           "hold.\n"
           "# One \"Name=value\" per line; lines beginning with \"#\" are comments; a value may contain "
           "\"=\".\n"
           "# A name that is left out takes the default shown here. The file holds a password: keep it\n"
           "# readable by the gateway's own user only (mode 0600). Read when a component starts.\n";
    for (const Entry& entry : kEntries) {
        out << "\n";
        // Each "\n"-separated line of the entry's comment becomes its own "# " line, so multi-line
        // text such as ScrambleKey's stays a comment when read back.
        std::istringstream comment(entry.comment);
        std::string line;
        while (std::getline(comment, line)) {
            out << "# " << line << "\n";
        }
        out << entry.name << "=" << defaults.*entry.member << "\n";
    }
    return out.str();
}
