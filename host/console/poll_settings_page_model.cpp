// poll_settings_page_model.cpp: loading and applying the poll settings page.
#include "host/console/poll_settings_page_model.h"

#include "common/main_window_port.h"
#include "common/vantrell_settings.h"
#include "host/console/console_prompt.h"

namespace {

constexpr const char* kDbNames[CPollSettingsPageModel::kDbFieldCount] = {
    "DbDate",     "DbMessage", "DbMobile", "DbStatus", "DbTable",
    "DBDatabase", "DbPwd",     "DBUid",    "DBDriver", "DBServer"};
// The order in which Apply writes them.
constexpr int kDbWriteOrder[] = {CPollSettingsPageModel::kDbDatabase, CPollSettingsPageModel::kDbDriver,
                                 CPollSettingsPageModel::kDbServer,   CPollSettingsPageModel::kDbUid,
                                 CPollSettingsPageModel::kDbPwd,      CPollSettingsPageModel::kDbMobile,
                                 CPollSettingsPageModel::kDbMessage,  CPollSettingsPageModel::kDbStatus,
                                 CPollSettingsPageModel::kDbDate,     CPollSettingsPageModel::kDbTable};
constexpr DatabaseValueLayout kDbLayout{kDbNames, CPollSettingsPageModel::kDbPwd, kDbWriteOrder};

constexpr std::int64_t kPortLow = 1, kPortHigh = 32767;
constexpr std::int64_t kMsgSizeLow = 1, kMsgSizeHigh = 250;

std::string ProtocolKey(const std::string& protocol) {
    return "Receivers\\" + protocol;
}

}  // namespace

const char* CPollSettingsPageModel::DbValueName(int field) {
    return kDbNames[field];
}

void CPollSettingsPageModel::Load() {
    CPageRegistry registry(nullptr);
    LoadProtocolChoice(registry, "Receivers", m_Protocols, m_strProtocol);
    LoadProtocol();
}

void CPollSettingsPageModel::ChooseProtocol(const std::string& protocol) {
    m_strProtocol = protocol;
    LoadProtocol();
}

void CPollSettingsPageModel::LoadProtocol() {
    CPageRegistry registry(nullptr);
    if (m_strProtocol.empty() || !registry.Open(ProtocolKey(m_strProtocol))) {
        return;
    }
    m_strAddress = registry.ReadString("IpAddress");
    m_strPort = std::to_string(registry.ReadDWORD("Port"));
    m_strLogin = registry.ReadString("UserId");
    m_strPassword = registry.ReadSecret("Password");
    m_strParams = registry.ReadString("Params");
    m_strMsgSize = std::to_string(registry.ReadDWORD("MsgSize"));
    if (ShowsDatabase()) {
        // What Apply writes for the database receiver is what this shows, also after a protocol change.
        LoadDatabaseValues(registry, kDbLayout, m_bDbDefault, m_DbFields);
    }
}

bool CPollSettingsPageModel::Apply(IConsolePrompt& prompt) {
    if (m_strProtocol.empty()) {
        prompt.Tell(kConsoleMessageTitle, "Please choose an SMS protocol.");
        return false;
    }
    CPageRegistry registry(&m_Journal);
    if (!registry.Open(ProtocolKey(m_strProtocol))) {
        prompt.Tell(kConsoleMessageTitle, MissingKeyMessage(ProtocolKey(m_strProtocol)));
        return false;
    }
    const DWORD stored_port = registry.ReadDWORD("Port");
    const DWORD stored_size = registry.ReadDWORD("MsgSize");
    TypedNumber port = ParseTypedNumber(m_strPort);
    TypedNumber size = ParseTypedNumber(m_strMsgSize);
    // Only the fields the operator can see are checked; the database receiver hides them.
    if (!ShowsDatabase()) {
        if (!size.Valid || size.Value < kMsgSizeLow || size.Value > kMsgSizeHigh) {
            prompt.Tell(kConsoleMessageTitle, RangeMessage(kMsgSizeLow, kMsgSizeHigh));
            return false;
        }
        if (!port.Valid || (port.Value != stored_port && (port.Value < kPortLow || port.Value > kPortHigh))) {
            prompt.Tell(kConsoleMessageTitle, RangeMessage(kPortLow, kPortHigh));
            return false;
        }
    } else {
        port.Valid = port.Valid && port.Value >= 0 && port.Value <= 0xFFFFFFFFLL;
        size.Valid = size.Valid && size.Value >= 0 && size.Value <= 0xFFFFFFFFLL;
    }

    if (!registry.Open("Receivers") || !registry.WriteString("Protocol", m_strProtocol)) {
        prompt.Tell(kConsoleMessageTitle, WriteFailureMessage("Receivers\\Protocol"));
        return false;
    }
    CVantrellSettings& host = AppSettings();
    if (!EqualsNoCase(host.m_strReceiverProtocol, m_strProtocol)) {
        UpdateAppSettings([&](CVantrellSettings&) { host.m_strReceiverProtocol = m_strProtocol; });
    }
    registry.Open(ProtocolKey(m_strProtocol));
    bool changed = false;
    if (ShowsDatabase()) {
        // The database values are no connection values: they restart nothing.
        StoreDatabaseValues(registry, kDbLayout, m_bDbDefault, m_DbFields);
    }
    auto text = [&](const char* name, const std::string& value) {
        if (registry.FirstFailure().empty() && !EqualsNoCase(value, registry.ReadString(name))) {
            changed = registry.WriteString(name, value) || changed;
        }
    };
    text("IpAddress", m_strAddress);
    text("UserId", m_strLogin);
    // Secrets compare exactly: a change of letter case is a new password.
    if (registry.FirstFailure().empty() && m_strPassword != registry.ReadSecret("Password")) {
        changed = registry.WriteSecret("Password", m_strPassword) || changed;
    }
    text("Params", m_strParams);
    if (registry.FirstFailure().empty() && port.Valid && port.Value != stored_port) {
        changed = registry.WriteDWORD("Port", static_cast<DWORD>(port.Value)) || changed;
    }
    if (registry.FirstFailure().empty() && size.Valid && size.Value != stored_size) {
        changed = registry.WriteDWORD("MsgSize", static_cast<DWORD>(size.Value)) || changed;
    }
    if (changed) {
        SendMainWindowMessage(MainWindowMessage::RestartSpooler("Vantrell SMS Request Processor"));
        // The poll server reads these values only when it starts.
        SendMainWindowMessage(MainWindowMessage::RestartServer("Vantrell SMS Service Request Server"));
    }
    if (!registry.FirstFailure().empty()) {
        prompt.Tell(kConsoleMessageTitle, WriteFailureMessage(registry.FirstFailure()));
        return false;
    }
    return true;
}
