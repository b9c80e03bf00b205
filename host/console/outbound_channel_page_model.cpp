// outbound_channel_page_model.cpp: loading and applying the outbound channel page.
#include "host/console/outbound_channel_page_model.h"

#include <limits>

#include "common/debug_log.h"
#include "common/main_window_port.h"
#include "common/registry_layout.h"
#include "common/vantrell_settings.h"
#include "host/console/console_prompt.h"
#include "host/core/host_log.h"
#include "platform/file_mode.h"
#include "platform/text_case.h"

namespace {

// Registry value names indexed by DbField, so their order must follow the enum: kDbIndex maps to
// "DbIndex", and so on up to kDbPriority. The odd spellings are the stored names and must stay as
// they are.
constexpr const char* kOutboundDbNames[COutboundChannelPageModel::kDbFieldCount] = {
    "DbIndex", "DbMessage", "DbMobile", "DbSMSType", "DbStatus",           "DbTable",      "DBDatabase",
    "DbPwd",   "DBUid",     "DBDriver", "DBServer",  "DbSMSStoredTimeCOl", "DbPriorityCol"};
// Lists each of the 13 DbField values exactly once. This is the write order that goes into the
// layout handed to the base class.
constexpr int kOutboundDbWriteOrder[] = {
    COutboundChannelPageModel::kDbDatabase, COutboundChannelPageModel::kDbDriver,
    COutboundChannelPageModel::kDbServer,   COutboundChannelPageModel::kDbUid,
    COutboundChannelPageModel::kDbPwd,      COutboundChannelPageModel::kDbMobile,
    COutboundChannelPageModel::kDbMessage,  COutboundChannelPageModel::kDbSMSType,
    COutboundChannelPageModel::kDbStatus,   COutboundChannelPageModel::kDbIndex,
    COutboundChannelPageModel::kDbTable,    COutboundChannelPageModel::kDbStoredTime,
    COutboundChannelPageModel::kDbPriority};
// The layout handed to CChannelPageModel in the constructor: the value names, the kDbPwd index and
// the write order.
constexpr DatabaseValueLayout kOutboundDbLayout{kOutboundDbNames, COutboundChannelPageModel::kDbPwd,
                                                kOutboundDbWriteOrder};

// The registry key whose MessageFolder, MinPriority and MaxPriority values this page reads and
// writes.
constexpr const char* kMessageServer = "Servers\\MessageServer";
// Names sent with the restart messages at the end of Apply. A channel change restarts the spooler;
// a priority change restarts the spooler and the multicast server.
constexpr const char* kSmsSpooler = "Vantrell SMS Request Processor";
constexpr const char* kMulticastServer = "Vantrell Multicast Message Delivering Server";
// Permission bits for each new priority folder.
constexpr mode_t kPriorityFolderMode = 0755;

bool InRange(const TypedNumber& number, std::int64_t low, std::int64_t high) {
    return number.Valid && number.Value >= low && number.Value <= high;
}

}  // namespace

// "Feeders" is the key whose Protocol value Apply compares and writes, and under which each
// protocol has its own subkey.
COutboundChannelPageModel::COutboundChannelPageModel()
    : CChannelPageModel("Feeders", kOutboundDbLayout, "160") {}

// The names cross over: MaxPriority fills m_strLowPriority and MinPriority fills
// m_strHighPriority. With the test values MinPriority 1 and MaxPriority 3, high becomes "1" and
// low becomes "3".
void COutboundChannelPageModel::LoadProtocol() {
    CPageRegistry registry(nullptr);
    if (registry.Open(kMessageServer)) {
        m_strLowPriority = std::to_string(registry.ReadDWORD("MaxPriority"));
        m_strHighPriority = std::to_string(registry.ReadDWORD("MinPriority"));
    }
    // Runs only when a protocol is chosen and its own key opens. Otherwise the protocol fields
    // keep whatever they held before.
    if (!m_strProtocol.empty() && registry.Open(ProtocolKey())) {
        if (ShowsDatabase()) {
            LoadDatabase(registry);
        } else {
            LoadConnectionValues(registry);
            // The int32 cast makes a stored 0xFFFFFFFF show as "-1". Apply then accepts it again,
            // because it checks these values only against the 32-bit signed range.
            m_strGroupCount = std::to_string(static_cast<std::int32_t>(registry.ReadDWORD("GroupSMS")));
            m_strGroupDelay = std::to_string(static_cast<std::int32_t>(registry.ReadDWORD("DelayPeriod")));
            m_strSenderId = registry.ReadString("SenderID");
            m_nSenderIdSupported = registry.ReadDWORD("SenderIDSupported");
            // The web portal keeps its site, user and password in the same IpAddress, UserId and
            // Password values as the other channels. They are copied into the web fields, and the
            // connection address is cleared so the hidden field stays empty.
            if (IsWebPortal()) {
                m_strWebSite = m_strAddress;
                m_strAddress.clear();
                m_strWebUser = m_strLogin;
                m_strWebPassword = m_strPassword;
            } else {
                m_strWebSite.clear();
            }
        }
    }
    if (registry.Open("System")) {
        m_strMSISDN = registry.ReadString("MSISDN");
    }
}

// Makes one folder per number from high to low inclusive; priorities 1 and 3 give folders 1, 2 and
// 3. Apply has already ensured high <= low and that both lie within 1..50.
void COutboundChannelPageModel::MakePriorityFolders(DWORD high, DWORD low) {
    CPageRegistry registry(nullptr);
    // Without a MessageServer key or with an empty MessageFolder, no folder is made and nothing is
    // reported.
    const std::string folder = registry.Open(kMessageServer) ? registry.ReadString("MessageFolder") : "";
    if (folder.empty()) {
        return;  // no spool folder to put them in
    }
    for (DWORD p = high; p <= low; ++p) {
        bool created = false;
        // A folder that already exists is not a failure, only a log line. A failed creation is
        // logged too, but it does not stop Apply.
        if (!MakeFolderWithMode(folder + "/" + std::to_string(p), kPriorityFolderMode, &created)) {
            HostDebugLog().Write("\n Can not Create Directory for SMSPriority ");
        } else if (!created) {
            HostDebugLog().Write("\n SMS Priority Directory already exist ");
        }
    }
}

// The steps run in this order: check the priorities, then the channel numbers, then the protocol,
// then that both keys open. Only after that does it trim the web fields, make the folders and
// write. A refusal at any check returns before anything is written or created.
bool COutboundChannelPageModel::Apply(IConsolePrompt& prompt) {
    const TypedNumber low = ParseTypedNumber(m_strLowPriority);
    const TypedNumber high = ParseTypedNumber(m_strHighPriority);
    // Every number in the range is a folder: the range stays within the spin's.
    if (!InRange(low, kPriorityLow, kPriorityHigh) || !InRange(high, kPriorityLow, kPriorityHigh)) {
        // The tests show this as "Vantrell Message: Please enter an integer between 1 and 50."
        prompt.Tell(kConsoleMessageTitle, RangeMessage(kPriorityLow, kPriorityHigh));
        return false;
    }
    // The high number must not exceed the low one. Equal values are accepted and give a single
    // folder.
    if (high.Value > low.Value) {
        prompt.Tell(kConsoleProgramName, "High Priority must be less than Low Priority");
        return false;
    }
    const bool database = ShowsDatabase();
    const TypedNumber port = ParseTypedNumber(m_strPort);
    const TypedNumber size = ParseTypedNumber(m_strMsgSize);
    const TypedNumber group_count = ParseTypedNumber(m_strGroupCount);
    const TypedNumber group_delay = ParseTypedNumber(m_strGroupDelay);
    constexpr std::int64_t kIntMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t kIntMax = std::numeric_limits<std::int32_t>::max();
    // The channel numbers are checked only when the database feeder is not chosen, since they are
    // hidden for it. For example, a message size of 251 is refused.
    if (!database) {
        if (!InRange(size, 1, 250)) {
            prompt.Tell(kConsoleMessageTitle, RangeMessage(1, 250));
            return false;
        }
        if (!InRange(port, 0, 32767)) {
            prompt.Tell(kConsoleMessageTitle, RangeMessage(1, 32767));
            return false;
        }
        // These values only need to fit a signed 32-bit int because they are stored as DWORDs:
        // "-1" is written as 0xFFFFFFFF and loaded back as -1.
        if (!InRange(group_count, kIntMin, kIntMax) || !InRange(group_delay, kIntMin, kIntMax)) {
            prompt.Tell(kConsoleMessageTitle, RangeMessage(kIntMin, kIntMax));
            return false;
        }
    }
    if (m_strProtocol.empty()) {
        prompt.Tell(kConsoleMessageTitle, "Please choose an SMS protocol.");
        return false;
    }
    // Every write through this registry is recorded in m_Journal, which the tests read back
    // through Journal().
    CPageRegistry registry(&m_Journal);
    // A protocol without a key of its own is stored by name alone, below.
    for (const std::string& key : {std::string(kMessageServer), std::string("System")}) {
        // Both keys must open before anything is trimmed, created or written. If one does not
        // open, Apply returns false with everything untouched.
        if (!OpenForApply(registry, key, prompt)) {
            return false;
        }
    }
    if (IsWebPortal()) {
        // Trimming happens before the comparisons, so "  portal2.example.org " is compared and
        // stored as "portal2.example.org".
        m_strWebSite = TrimPageBlanks(m_strWebSite);
        m_strWebUser = TrimPageBlanks(m_strWebUser);
        m_strWebPassword = TrimPageBlanks(m_strWebPassword);
    }
    // Runs on every accepted Apply, even one that changes no value. This is how missing folders
    // get made.
    MakePriorityFolders(static_cast<DWORD>(high.Value), static_cast<DWORD>(low.Value));

    bool priority_changed = false;
    bool channel_changed = false;
    registry.Open(kMessageServer);
    // MinPriority holds the high number. Only an actual change sets priority_changed, which also
    // restarts the multicast server.
    if (registry.ReadDWORD("MinPriority") != high.Value) {
        priority_changed =
            registry.WriteDWORD("MinPriority", static_cast<DWORD>(high.Value)) || priority_changed;
    }
    // Each later write checks FirstFailure, so after the first failed write nothing more is
    // written.
    if (registry.FirstFailure().empty() && registry.ReadDWORD("MaxPriority") != low.Value) {
        priority_changed =
            registry.WriteDWORD("MaxPriority", static_cast<DWORD>(low.Value)) || priority_changed;
    }
    CVantrellSettings& host = AppSettings();
    // The protocol name is compared without regard to letter case. A successful write also updates
    // the application settings' copy and counts as a channel change.
    if (registry.FirstFailure().empty() && registry.Open("Feeders") &&
        !EqualNoCase(registry.ReadString("Protocol"), m_strProtocol) &&
        registry.WriteString("Protocol", m_strProtocol)) {
        UpdateAppSettings([&](CVantrellSettings&) { host.m_strFeederProtocol = m_strProtocol; });
        channel_changed = true;
    }

    // Without the protocol's own key, only the name under Feeders is stored. The user is told, but
    // Apply does not stop.
    const bool has_key = registry.FirstFailure().empty() && registry.Open(ProtocolKey());
    if (!has_key && registry.FirstFailure().empty()) {
        prompt.Tell(kConsoleMessageTitle, ProtocolWithoutKeyMessage("Feeders", m_strProtocol));
    }
    // Each helper writes only while nothing has failed, and marks the channel changed; with
    // `skip_empty` an empty field keeps the stored value.
    auto text = [&](const char* name, const std::string& value, bool skip_empty) {
        // With skip_empty, an empty value writes nothing, so the stored value stays.
        if (!(skip_empty && value.empty())) {
            channel_changed = StoreChangedText(registry, name, value) || channel_changed;
        }
    };
    auto secret = [&](const char* name, const std::string& value, bool skip_empty) {
        if (!(skip_empty && value.empty())) {
            channel_changed = StoreChangedSecret(registry, name, value) || channel_changed;
        }
    };
    // The cast DWORD is compared with the stored one, so -1 and a stored 0xFFFFFFFF count as
    // equal.
    auto number = [&](const char* name, const TypedNumber& value) {
        if (registry.FirstFailure().empty() && static_cast<DWORD>(value.Value) != registry.ReadDWORD(name)) {
            channel_changed = registry.WriteDWORD(name, static_cast<DWORD>(value.Value)) || channel_changed;
        }
    };
    if (!has_key) {
        // nothing of the channel's own to store
    } else if (database) {
        // The database feeder writes only its own values through the layout.
        channel_changed = StoreDatabase(registry) || channel_changed;
    } else {
        if (IsWebPortal()) {
            // Web fields skip empties, so a cleared web field keeps the stored site, user or
            // password.
            text("IpAddress", m_strWebSite, true);
            text("UserId", m_strWebUser, true);
            secret("Password", m_strWebPassword, true);
        } else {
            // Connection fields are written even when empty.
            text("UserId", m_strLogin, false);
            secret("Password", m_strPassword, false);
            text("IpAddress", m_strAddress, false);
        }
        // The channel fields are the database feeder's only by accident of the dialog: they are hidden
        // for it and not written there.
        number("Port", port);
        text("Params", m_strParams, false);
        number("MsgSize", size);
        number("GroupSMS", group_count);
        number("DelayPeriod", group_delay);
        // The sender ID is compared exactly, letter case included.
        if (registry.FirstFailure().empty() && m_strSenderId != registry.ReadString("SenderID")) {
            channel_changed = registry.WriteString("SenderID", m_strSenderId) || channel_changed;
        }
    }
    // The gateway number is compared with the application settings' copy, not with the registry,
    // and without regard to letter case. It sets no change flag, so it restarts nothing.
    if (registry.FirstFailure().empty() && !EqualNoCase(m_strMSISDN, host.m_strMSISDN) &&
        registry.Open("System") && registry.WriteString("MSISDN", m_strMSISDN)) {
        UpdateAppSettings([&](CVantrellSettings&) { host.m_strMSISDN = m_strMSISDN; });
    }
    // A channel change restarts only the spooler. A priority change restarts the spooler and the
    // multicast server.
    if (channel_changed) {
        SendMainWindowMessage(MainWindowMessage::RestartSpooler(kSmsSpooler));
    }
    if (priority_changed) {
        HostDebugLog().Write("Restartin Spooler & Server");
        SendMainWindowMessage(MainWindowMessage::RestartSpooler(kSmsSpooler));
        SendMainWindowMessage(MainWindowMessage::RestartServer(kMulticastServer));
    }
    return ApplyResult(registry, prompt);
}
