#include "tools/setup/registry_defaults.h"

#include <strings.h>

#include <algorithm>
#include <map>
#include <string_view>
#include <utility>

#include "common/channel/protocol_table.h"
#include "common/registry_key.h"
#include "common/registry_layout.h"
#include "platform/protected_value.h"
#include "platform/registry_store.h"

namespace RL = RegistryLayout;

namespace {

// Names the console and the host look plug-ins up by.
constexpr const char* kSmsSpoolerName = "Vantrell SMS Request Processor";
constexpr const char* kMailSpoolerName = "Vantrell Mail Request Processor";
constexpr const char* kPollServerName = "Vantrell SMS Service Request Server";

// Channel of a new instance: the line simulator on this machine, so that it runs without hardware.
constexpr const char* kSimulatorProtocol = "SIMULATOR";
constexpr const char* kLoopbackAddress = "127.0.0.1";
// One peer serves both: the feeder logs in with its default account, the receiver with the account
// the peer delivers incoming lines to (vantrell-simulator-peer --port 7070 --delivery-user delivery
// --delivery-password delivery).
constexpr DWORD kSimulatorPort = 7070;
constexpr const char* kFeederSimulatorUser = "simulator";
constexpr const char* kFeederSimulatorPassword = "simulator";
constexpr const char* kReceiverSimulatorUser = "delivery";
constexpr const char* kReceiverSimulatorPassword = "delivery";
constexpr DWORD kMessageSize = 160;

constexpr const char* kAdministrator = "admin@localhost";
constexpr const char* kDomain = "localhost";
constexpr DWORD kFailureLimit = 3;
constexpr DWORD kLogCountLimit = 1000;  // rows per log window; unlimited rows grow without end
constexpr DWORD kSpoolerThreads = 15;
constexpr DWORD kServerThreads = 25;
constexpr DWORD kMinPriority = 1;
constexpr DWORD kMaxPriority = 5;
constexpr const char* kMonitorLogFolder = "Monitor";

std::string Join(const std::string& parent, const std::string& child) {
    return parent + "\\" + child;
}

bool SameName(const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

std::string Code(DWORD error) {
    return "registry error " + std::to_string(error);
}

// The limits the host reads these values with; longer ones would not load.
void CheckLength(const DefaultValue& value, SetupReport& report) {
    struct Limit {
        const char* name;
        size_t chars;
    };
    const Limit limits[] = {
        {RL::PluginEntry::kName, RL::PluginEntry::kNameMaxChars},
        {RL::PluginEntry::kDLLLocation, RL::PluginEntry::kDLLLocationMaxChars},
        {RL::PluginEntry::kSpoolDir, RL::PluginEntry::kSpoolDirMaxChars},
    };
    for (const Limit& limit : limits) {
        if (SameName(value.Name, limit.name) && value.Text.size() > limit.chars) {
            report.Warn(value.Name + " \"" + value.Text + "\" is longer than the " +
                        std::to_string(limit.chars) + " characters the host reads: choose a shorter folder");
        }
    }
}

bool HasValue(CRegistryKey& key, const std::string& name) {
    std::string text;
    DWORD number = 0;
    return key.ReadStringValue(name, text) || key.ReadDWORDValue(name, number);
}

// Writes one value into the open subkey of `key`, unless it is there and `force` is off.
bool WriteValue(CRegistryKey& key, const DefaultValue& value, bool force, SetupReport& report) {
    const std::string where = key.SubKeyPath() + "\\" + value.Name;
    if (!force && HasValue(key, value.Name)) {
        report.ValueKept();
        return true;
    }
    CheckLength(value, report);
    switch (value.Type) {
        case DefaultValue::Kind::kString:
            key.SetStringValue(value.Name, value.Text);
            break;
        case DefaultValue::Kind::kDword:
            key.SetDWORDValue(value.Name, value.Number);
            break;
        case DefaultValue::Kind::kProtected:
            key.SetProtectedValue(value.Name, value.Text);
            break;
    }
    if (key.GetLastError() != kRegistrySuccess) {
        report.Fail(where + ": " + Code(key.GetLastError()));
        return false;
    }
    if (value.Type == DefaultValue::Kind::kProtected && !value.Text.empty()) {
        std::string stored;
        if (!key.ReadStringValue(value.Name, stored) || !IsProtectedValue(stored) ||
            key.QueryProtectedValue(value.Name) != value.Text) {
            report.Fail(where + ": the password could not be stored in protected form");
            return false;
        }
    }
    report.ValueWritten();
    return true;
}

// Opens the configuration root, creating it in a new registry.
bool OpenRoot(CRegistryKey& root, SetupReport& report) {
    if (root.OpenKey(RL::kRoot)) {
        return true;
    }
    DWORD error = RegistryStore::CreateKey(RL::kRoot);
    if (error == kRegistrySuccess && root.OpenKey(RL::kRoot)) {
        return true;
    }
    report.Fail(std::string("registry key ") + RL::kRoot + ": " +
                Code(error != kRegistrySuccess ? error : root.GetLastError()));
    return false;
}

bool WriteKey(const DefaultKey& defaults, bool force, SetupReport& report) {
    CRegistryKey root(HKEY_LOCAL_MACHINE);
    if (!OpenRoot(root, report)) {
        return false;
    }
    if (root.OpenSubKey(defaults.Key)) {
        if (defaults.OnlyWhenKeyMissing && !force) {
            report.Kept("registry key " + defaults.Key + " as it is");
            return true;
        }
    } else {
        root.CreateSubKey(defaults.Key);
        if (root.GetLastError() != kRegistrySuccess) {
            report.Fail("registry key " + defaults.Key + ": " + Code(root.GetLastError()));
            return false;
        }
    }
    bool ok = true;
    for (const DefaultValue& value : defaults.Values) {
        ok = WriteValue(root, value, force, report) && ok;
    }
    return ok;
}

// The number of the entry of `list` whose Name is `name`, 0 when there is none.
int FindEntry(CRegistryKey& list, const std::string& name) {
    DWORD count = 0;
    if (!list.QuerySubKeyCount(count)) {
        return 0;
    }
    for (DWORD n = 1; n <= count; ++n) {
        if (!list.OpenSubKey("#" + std::to_string(n))) {
            break;  // readers stop at the first gap too
        }
        bool match = SameName(list.QueryStringValue(RL::PluginEntry::kName), name);
        list.CloseSubKey();
        if (match) {
            return static_cast<int>(n);
        }
    }
    return 0;
}

class ListWriter {
public:
    ListWriter(bool force, SetupReport& report) : m_bForce(force), m_Report(report) {}

    bool Write(const DefaultListEntry& entry) {
        const std::string listPath = Join(RL::kRoot, entry.List);
        CRegistryKey list(HKEY_LOCAL_MACHINE);
        if (!OpenList(list, entry.List, listPath)) {
            return false;
        }
        int number = FindEntry(list, entry.Name);
        if (number == 0) {
            if (!m_CreatedLists[entry.List]) {
                m_Report.Kept(entry.List + " as it is (it has no entry \"" + entry.Name + "\")");
                return true;
            }
            DWORD count = 0;
            list.QuerySubKeyCount(count);
            number = static_cast<int>(count) + 1;
        }
        list.CreateSubKey("#" + std::to_string(number));
        if (list.GetLastError() != kRegistrySuccess) {
            m_Report.Fail("registry key " + entry.List + "\\#" + std::to_string(number) + ": " +
                          Code(list.GetLastError()));
            return false;
        }
        bool ok = WriteValue(list, DefaultValue::String(RL::PluginEntry::kName, entry.Name), false, m_Report);
        for (const DefaultValue& value : entry.Values) {
            ok = WriteValue(list, value, m_bForce, m_Report) && ok;
        }
        return ok;
    }

private:
    // Opens the list key, creating it (and remembering that) when it is missing.
    bool OpenList(CRegistryKey& list, const std::string& name, const std::string& path) {
        if (list.OpenKey(path)) {
            // An empty list is one an earlier run created and did not fill.
            DWORD count = 0;
            m_CreatedLists.emplace(name, list.QuerySubKeyCount(count) && count == 0);
            return true;
        }
        CRegistryKey root(HKEY_LOCAL_MACHINE);
        if (!OpenRoot(root, m_Report)) {
            return false;
        }
        root.CreateSubKey(name);
        if (root.GetLastError() != kRegistrySuccess || !list.OpenKey(path)) {
            m_Report.Fail("registry key " + name + ": " + Code(root.GetLastError()));
            return false;
        }
        m_CreatedLists[name] = true;
        return true;
    }

    bool m_bForce;
    SetupReport& m_Report;
    std::map<std::string, bool> m_CreatedLists;  // list name -> made by this run
};

// A module's debug log: its folder is ready, the log itself is off. Every sent message writes a score
// of lines to it, one file per start and no bound, so a gateway left running would fill its disk; one
// "LoggingLevel" of 1 turns it on for the module's next start.
DefaultKey DebugLog(const std::string& key, const std::string& folder) {
    return {key,
            {DefaultValue::String(RL::DebugLogs::kLogDir, folder),
             DefaultValue::Dword(RL::DebugLogs::kLoggingLevel, RL::DebugLogs::kLoggingOff)}};
}

DefaultKey Simulator(const char* channelKey, const char* user, const char* password) {
    return {Join(channelKey, kSimulatorProtocol),
            {DefaultValue::String(RL::Channel::kIpAddress, kLoopbackAddress),
             DefaultValue::Dword(RL::Channel::kPort, kSimulatorPort),
             DefaultValue::String(RL::Channel::kUserId, user),
             DefaultValue::Protected(RL::Channel::kPassword, password),
             DefaultValue::Dword(RL::Channel::kMsgSize, kMessageSize)}};
}

// The value a new channel key starts with; a value without a name is not written (numbered lists,
// which readers end at the first missing entry).
DefaultValue ChannelDefault(const ChannelProtocols::SettingKey& key, const std::string& quenbridge,
                            const InstancePaths& paths) {
    const std::string_view name(key.Name);
    switch (key.Kind) {
        case ChannelProtocols::ValueKind::kString:
            if (name == RL::Channel::kQuenbridgeDll) {
                return DefaultValue::String(key.Name, quenbridge);
            }
            if (name == RL::Receivers::kXMLFilePath) {
                return DefaultValue::String(key.Name, paths.Home + "/messages.xml");
            }
            return DefaultValue::String(key.Name, "");
        case ChannelProtocols::ValueKind::kProtected:
            return DefaultValue::Protected(key.Name, "");
        case ChannelProtocols::ValueKind::kDword:
            return DefaultValue::Dword(key.Name, name == RL::Channel::kMsgSize    ? kMessageSize
                                                 : name == RL::Feeders::kGroupSMS ? 1
                                                                                  : 0);
        case ChannelProtocols::ValueKind::kStringList:
            break;
    }
    return DefaultValue::String("", "");
}

// Adds `key` to `keys`, or only its values that the key already listed there lacks.
void AddMissingValues(std::vector<DefaultKey>& keys, DefaultKey key) {
    for (DefaultKey& known : keys) {
        if (!SameName(known.Key, key.Key)) {
            continue;
        }
        for (DefaultValue& value : key.Values) {
            const bool listed =
                std::any_of(known.Values.begin(), known.Values.end(),
                            [&](const DefaultValue& other) { return SameName(other.Name, value.Name); });
            if (!listed) {
                known.Values.push_back(std::move(value));
            }
        }
        return;
    }
    keys.push_back(std::move(key));
}

}  // namespace

DefaultValue DefaultValue::String(std::string name, std::string text) {
    DefaultValue value;
    value.Name = std::move(name);
    value.Type = Kind::kString;
    value.Text = std::move(text);
    return value;
}

DefaultValue DefaultValue::Dword(std::string name, DWORD number) {
    DefaultValue value;
    value.Name = std::move(name);
    value.Type = Kind::kDword;
    value.Number = number;
    return value;
}

DefaultValue DefaultValue::Protected(std::string name, std::string clear) {
    DefaultValue value = String(std::move(name), std::move(clear));
    value.Type = Kind::kProtected;
    return value;
}

RegistryDefaults InstanceRegistryDefaults(const InstancePaths& paths, const InstallationFolders& folders,
                                          const DeploymentConfig& deployment) {
    using V = DefaultValue;
    const std::string quenbridge = folders.LibDir + "/Quenbridge.so";
    RegistryDefaults defaults;

    defaults.Keys.push_back(
        {RL::System::kKey,
         {V::String(RL::System::kAdministrator, kAdministrator),
          V::Dword(RL::System::kFailureLimit, kFailureLimit), V::String(RL::System::kLogDir, paths.Logs),
          V::Dword(RL::System::kLogCountLimit, kLogCountLimit),
          V::Dword(RL::System::kSMSMaxAge, RL::System::kSMSMaxAgeDefault),
          V::String(RL::System::kErrorSpoolDir, paths.ErrorSpool),
          V::String(RL::System::kRequestSpoolDir, paths.RequestSpool),
          V::String(RL::System::kDBUser, deployment.DbUser),
          V::Protected(RL::System::kDBPass, deployment.DbPassword),
          // No first-run wizard: a headless instance must not wait for one.
          V::Dword(RL::System::kIdDialog, 1)}});
    defaults.Keys.push_back({RL::Domains::kKey, {V::String("1", kDomain)}, true});
    // The console reads the plug-in programs list at every login; an empty list is no error.
    defaults.Keys.push_back({RL::Plugins::kKey, {}, true});

    // The host loads MessageServer in addition to the numbered entries (in place of the first number
    // that does not open), so the poll server lives there and nowhere else: a second entry would load
    // and start it twice.
    defaults.Keys.push_back(
        {Join(RL::Servers::kKey, RL::Servers::kMessageServer),
         {V::String(RL::PluginEntry::kName, kPollServerName),
          V::String(RL::PluginEntry::kDLLLocation, folders.LibDir + "/Tolvarn.so"),
          V::Dword(RL::PluginEntry::kActive, 1), V::Dword(RL::PluginEntry::kThreadCount, kServerThreads),
          V::String(RL::Servers::kMessageFolder, paths.SmsSpool),
          V::Dword(RL::Servers::kMinPriority, kMinPriority),
          V::Dword(RL::Servers::kMaxPriority, kMaxPriority)}});

    defaults.Keys.push_back({RL::Feeders::kKey, {V::String(RL::Channel::kProtocol, kSimulatorProtocol)}});
    defaults.Keys.push_back(Simulator(RL::Feeders::kKey, kFeederSimulatorUser, kFeederSimulatorPassword));
    defaults.Keys.push_back({RL::Receivers::kKey, {V::String(RL::Channel::kProtocol, kSimulatorProtocol)}});
    defaults.Keys.push_back(
        Simulator(RL::Receivers::kKey, kReceiverSimulatorUser, kReceiverSimulatorPassword));
    // Every built channel has its key, so the console can offer it and store its settings. Values
    // start as a missing value reads ("" and 0), except where that would not work: a part size of 0
    // leaves the sending thread nothing to send, a group of 0 numbers sends nothing, the modem channels
    // must find the serial port library, and the XML receiver's file is named by no component of the
    // system (the instance folder holds it until the operator points it at another application's file).
    for (const auto direction : {ChannelProtocols::Direction::kSend, ChannelProtocols::Direction::kReceive}) {
        for (const ChannelProtocols::ProtocolRow& row : ChannelProtocols::Rows()) {
            if (row.In(direction) != ChannelProtocols::Availability::kBuilt) {
                continue;
            }
            DefaultKey channel{Join(ChannelProtocols::ListKey(direction), row.Name), {}};
            // The channel's own values first (the serial library of a modem channel leads its key, as
            // it always has), then those every channel of the side reads.
            std::vector<ChannelProtocols::SettingKey> keys = ChannelProtocols::KeysOf(row, direction);
            const std::size_t common = ChannelProtocols::CommonKeys(direction).size();
            if (keys.size() >= common) {
                std::rotate(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(common), keys.end());
            }
            for (const ChannelProtocols::SettingKey& key : keys) {
                channel.Values.push_back(ChannelDefault(key, quenbridge, paths));
            }
            channel.Values.erase(std::remove_if(channel.Values.begin(), channel.Values.end(),
                                                [](const DefaultValue& value) { return value.Name.empty(); }),
                                 channel.Values.end());
            AddMissingValues(defaults.Keys, std::move(channel));
        }
    }
    // The lists the console edits: an empty list is no error, a missing one is.
    for (const char* list : {RL::Handlers::kKey, RL::DbHandler::kKey, RL::Ports::kKey}) {
        defaults.Keys.push_back({list, {}, true});
    }

    for (const char* module : {RL::DebugLogs::kVantrell, RL::DebugLogs::kKestlebury, RL::DebugLogs::kTolvarn,
                               RL::DebugLogs::kHollinbrake, RL::DebugLogs::kQuenbridge}) {
        defaults.Keys.push_back(DebugLog(Join(RL::DebugLogs::kKey, module), paths.ModuleLogs(module)));
    }
    defaults.Keys.push_back(DebugLog(Join(RL::DebugLogs::kMonitorKey, RL::Monitor::kKestlebury),
                                     paths.ModuleLogs(kMonitorLogFolder)));

    defaults.Entries.push_back(
        {RL::Spoolers::kKey,
         kSmsSpoolerName,
         {V::String(RL::PluginEntry::kDLLLocation, folders.LibDir + "/Kestlebury.so"),
          V::String(RL::PluginEntry::kSpoolDir, paths.SmsSpool), V::Dword(RL::PluginEntry::kActive, 1),
          V::Dword(RL::PluginEntry::kThreadCount, kSpoolerThreads)}});
    defaults.Entries.push_back(
        {RL::Spoolers::kKey,
         kMailSpoolerName,
         {V::String(RL::PluginEntry::kDLLLocation, folders.LibDir + "/Hollinbrake.so"),
          V::String(RL::PluginEntry::kSpoolDir, paths.MailSpool), V::Dword(RL::PluginEntry::kActive, 1),
          V::Dword(RL::PluginEntry::kThreadCount, kSpoolerThreads)}});
    defaults.Entries.push_back({RL::Wizards::kKey,
                                RL::Wizards::kConfig,
                                {V::String(RL::Wizards::kPath, folders.BinDir + "/pendlewick")}});
    return defaults;
}

bool WriteRegistryDefaults(const RegistryDefaults& defaults, bool force, SetupReport& report) {
    bool ok = true;
    for (const DefaultKey& key : defaults.Keys) {
        ok = WriteKey(key, force, report) && ok;
    }
    ListWriter lists(force, report);
    for (const DefaultListEntry& entry : defaults.Entries) {
        ok = lists.Write(entry) && ok;
    }
    return ok;
}
