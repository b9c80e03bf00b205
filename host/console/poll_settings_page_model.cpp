// poll_settings_page_model.cpp: loading and applying the poll settings page.
#include "host/console/poll_settings_page_model.h"

#include "common/main_window_port.h"
#include "common/vantrell_settings.h"
#include "host/console/console_prompt.h"
#include "platform/text_case.h"

namespace {

// Indexed by DbField, and the enum follows this array one to one: kDbDate is "DbDate", kDbServer
// is "DBServer". The mixed letter case is part of the stored names.
constexpr const char* kReceiverDbNames[CPollSettingsPageModel::kDbFieldCount] = {
    "DbDate",     "DbMessage", "DbMobile", "DbStatus", "DbTable",
    "DBDatabase", "DbPwd",     "DBUid",    "DBDriver", "DBServer"};
// The order in which Apply writes them.
constexpr int kReceiverDbWriteOrder[] = {
    CPollSettingsPageModel::kDbDatabase, CPollSettingsPageModel::kDbDriver, CPollSettingsPageModel::kDbServer,
    CPollSettingsPageModel::kDbUid,      CPollSettingsPageModel::kDbPwd,    CPollSettingsPageModel::kDbMobile,
    CPollSettingsPageModel::kDbMessage,  CPollSettingsPageModel::kDbStatus, CPollSettingsPageModel::kDbDate,
    CPollSettingsPageModel::kDbTable};
// Ties the names, the password field (kDbPwd) and the write order together for the base model's
// database loading and storing.
constexpr DatabaseValueLayout kReceiverDbLayout{kReceiverDbNames, CPollSettingsPageModel::kDbPwd,
                                                kReceiverDbWriteOrder};

// Both ranges are inclusive: 1 and 250 are accepted as message sizes, 0 and 251 are not.
constexpr std::int64_t kReceiverPortLow = 1, kReceiverPortHigh = 32767;
constexpr std::int64_t kMsgSizeLow = 1, kMsgSizeHigh = 250;

}  // namespace

CPollSettingsPageModel::CPollSettingsPageModel() : CChannelPageModel("Receivers", kReceiverDbLayout, "0") {}

// Loads nothing when no protocol is chosen or its key does not open; database values are read only
// when the DATABASE group is shown.
void CPollSettingsPageModel::LoadProtocol() {
    CPageRegistry registry(nullptr);
    if (m_strProtocol.empty() || !registry.Open(ProtocolKey())) {
        return;
    }
    LoadConnectionValues(registry);
    if (ShowsDatabase()) {
        LoadDatabase(registry);
    }
}

bool CPollSettingsPageModel::Apply(IConsolePrompt& prompt) {
    if (m_strProtocol.empty()) {
        prompt.Tell(kConsoleMessageTitle, "Please choose an SMS protocol.");
        return false;
    }
    // Writes made through this registry go into m_Journal, which the tests read as
    // "key\\name=value" lines.
    CPageRegistry registry(&m_Journal);
    // A protocol without a key of its own is stored by name alone.
    const bool has_key = registry.Open(ProtocolKey());
    // The stored numbers are read before any check, so an unchanged value can be told apart from a
    // new one.
    const DWORD stored_port = registry.ReadDWORD("Port");
    const DWORD stored_size = registry.ReadDWORD("MsgSize");
    TypedNumber port = ParseTypedNumber(m_strPort);
    TypedNumber size = ParseTypedNumber(m_strMsgSize);
    // Only the fields the operator can see are checked; the database receiver hides them.
    if (!ShowsDatabase()) {
        // A stored value is refused only when it is changed: it may predate the page's limits.
        if (!size.Valid ||
            (size.Value != stored_size && (size.Value < kMsgSizeLow || size.Value > kMsgSizeHigh))) {
            prompt.Tell(kConsoleMessageTitle, RangeMessage(kMsgSizeLow, kMsgSizeHigh));
            return false;
        }
        if (!port.Valid || (port.Value != stored_port &&
                            (port.Value < kReceiverPortLow || port.Value > kReceiverPortHigh))) {
            prompt.Tell(kConsoleMessageTitle, RangeMessage(kReceiverPortLow, kReceiverPortHigh));
            return false;
        }
    } else {
        // For the database receiver the hidden numbers are never refused; a value outside
        // 0..0xFFFFFFFF is only marked invalid, so it is never written and the DWORD cast below
        // cannot truncate.
        port.Valid = port.Valid && port.Value >= 0 && port.Value <= 0xFFFFFFFFLL;
        size.Valid = size.Valid && size.Value >= 0 && size.Value <= 0xFFFFFFFFLL;
    }

    // The protocol choice is written before any value of the protocol's key; a failure here stops
    // Apply before the settings or any value change.
    if (!registry.Open("Receivers") || !registry.WriteString("Protocol", m_strProtocol)) {
        prompt.Tell(kConsoleMessageTitle, WriteFailureMessage("Receivers\\Protocol"));
        return false;
    }
    CVantrellSettings& host = AppSettings();
    // The in-memory settings change only when the name differs by more than letter case.
    if (!EqualNoCase(host.m_strReceiverProtocol, m_strProtocol)) {
        UpdateAppSettings([&](CVantrellSettings&) { host.m_strReceiverProtocol = m_strProtocol; });
    }
    bool changed = false;
    // Without a key of its own, only Receivers\Protocol has been written; the connection and
    // database values are left alone.
    if (!has_key) {
        prompt.Tell(kConsoleMessageTitle, ProtocolWithoutKeyMessage("Receivers", m_strProtocol));
        return ApplyResult(registry, prompt);
    }
    // Reopened because the registry now stands on Receivers after the protocol write.
    registry.Open(ProtocolKey());
    if (ShowsDatabase()) {
        // The database values are no connection values: they restart nothing.
        StoreDatabase(registry);
    }
    // The call stands left of `||`, so every value is stored even after an earlier one already set
    // changed.
    changed = StoreChangedText(registry, "IpAddress", m_strAddress) || changed;
    changed = StoreChangedText(registry, "UserId", m_strLogin) || changed;
    changed = StoreChangedSecret(registry, "Password", m_strPassword) || changed;
    changed = StoreChangedText(registry, "Params", m_strParams) || changed;
    // Numbers are written only while no earlier write failed, and only when valid and different
    // from the stored value.
    if (registry.FirstFailure().empty() && port.Valid && port.Value != stored_port) {
        changed = registry.WriteDWORD("Port", static_cast<DWORD>(port.Value)) || changed;
    }
    if (registry.FirstFailure().empty() && size.Valid && size.Value != stored_size) {
        changed = registry.WriteDWORD("MsgSize", static_cast<DWORD>(size.Value)) || changed;
    }
    // Only connection values set changed; a change to the database values alone restarts nothing.
    if (changed) {
        SendMainWindowMessage(MainWindowMessage::RestartSpooler("Vantrell SMS Request Processor"));
        // The poll server reads these values only when it starts.
        SendMainWindowMessage(MainWindowMessage::RestartServer("Vantrell SMS Service Request Server"));
    }
    return ApplyResult(registry, prompt);
}
