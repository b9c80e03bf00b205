// spooler_page_model.cpp: loading and applying the spooler page.
#include "host/console/spooler_page_model.h"

#include <vector>

#include "common/channel/protocol_table.h"
#include "common/main_window_port.h"
#include "common/vantrell_settings.h"
#include "host/console/console_prompt.h"
#include "host/console/plugin_page_groups.h"

namespace {

// Indexed by CSpoolerPageModel::Group, so the order must stay kSms, kMail, kError, kService;
// ComponentName reads it by index and the list helpers match entries against it.
constexpr PluginGroupRule kSpoolerRules[CSpoolerPageModel::kGroupCount] = {
    {"SMS", "Vantrell SMS Request Processor"},
    {"Mail", "Vantrell Mail Request Processor"},
    {"Error", "Vantrell Error Processor"},
    {"Service", "Vantrell Service Request Processor"},
};

// Load and Apply read the list the same way; list_found comes back false when the "Spoolers" key
// is missing, and both callers ignore entries with a negative Group.
std::vector<PluginListEntry> ReadSpoolerEntries(CPageRegistry& registry, bool& list_found) {
    return ReadPluginList(registry, "Spoolers", nullptr, kSpoolerRules, list_found);
}

}  // namespace

// Every group starts at "0" threads and inactive, and keeps these values when Load finds no list.
CSpoolerPageModel::CSpoolerPageModel() {
    for (auto& group : m_Groups) {
        group.Threads = "0";
    }
}

int CSpoolerPageModel::GroupOfName(const std::string& name) {
    return PluginGroupOfName(kSpoolerRules, name);
}

// There is no range check, so group must lie in 0..kGroupCount-1.
const char* CSpoolerPageModel::ComponentName(int group) {
    return kSpoolerRules[group].Component;
}

void CSpoolerPageModel::Load() {
    // Reading needs no journal; Apply passes m_Journal so that its writes are recorded.
    CPageRegistry registry(nullptr);
    bool list_found = false;
    const std::vector<PluginListEntry> entries = ReadSpoolerEntries(registry, list_found);
    if (!list_found) {
        return;  // the page keeps what it showed
    }
    // Entries with a negative group are skipped, and when two entries share a group the later one
    // wins.
    for (const PluginListEntry& entry : entries) {
        if (entry.Group >= 0) {
            m_Groups[entry.Group].Threads = std::to_string(entry.Threads);
            m_Groups[entry.Group].Active = entry.Active != 0;
        }
    }
    // Set after the copy so the forced "1" replaces a stored count: with a protocol outside the
    // sending pool and a stored 4, the page shows "1".
    m_bSmsThreadsEditable = ChannelProtocols::UsesSendingThreadPool(AppSettings().m_strFeederProtocol);
    if (!m_bSmsThreadsEditable) {
        m_Groups[kSms].Threads = "1";
    }
}

bool CSpoolerPageModel::Apply(IConsolePrompt& prompt) {
    CPageRegistry registry(&m_Journal);
    bool list_found = false;
    const std::vector<PluginListEntry> entries = ReadSpoolerEntries(registry, list_found);

    std::array<std::int64_t, kGroupCount> threads{};
    bool any_change = false;
    for (int group = 0; group < kGroupCount; ++group) {
        const TypedNumber typed = ParseTypedNumber(m_Groups[group].Threads);
        // Only a changed count is checked: a stored one may lie outside the page's range, and switching
        // the spooler on or off must not be refused for it.
        bool threads_changed = !typed.Valid;
        bool active_changed = false;
        for (const PluginListEntry& entry : entries) {
            // A group with no entry counts as changed only when its text does not parse.
            threads_changed = threads_changed || (entry.Group == group && typed.Value != entry.Threads);
            active_changed =
                active_changed || (entry.Group == group && m_Groups[group].Active != (entry.Active != 0));
        }
        const bool changes = threads_changed || active_changed;
        // The forced single thread of a non-HTTP channel is the page's own value, not a typed one.
        const bool forced = group == kSms && !m_bSmsThreadsEditable && typed.Valid && typed.Value == 1;
        // Groups are checked in order, and Apply stops at the first bad one before anything is
        // written: "14", "500", "" and "x" are refused, while "15" and "100" pass.
        if (threads_changed && !forced &&
            (!typed.Valid || typed.Value < kThreadLow || typed.Value > kThreadHigh)) {
            prompt.Tell(kConsoleMessageTitle, RangeMessage(kThreadLow, kThreadHigh));
            return false;
        }
        threads[group] = typed.Value;
        any_change = any_change || changes;
    }
    // Without the list nothing can be written, so edits are refused with a message naming the key
    // and an untouched page is accepted.
    if (!list_found) {
        if (any_change) {
            prompt.Tell(kConsoleMessageTitle, MissingKeyMessage("Spoolers"));
            return false;
        }
        return true;
    }
    // The second callback gets a spooler's component name and its new count; the tests expect it
    // only for a count change, never for an activation change.
    StorePluginList(
        registry, kSpoolerRules, entries, threads, [this](int group) { return m_Groups[group].Active; },
        [](const char* name, std::int64_t count) {
            SendMainWindowMessage(MainWindowMessage::SetSpoolerThreads(name, count));
            SendMainWindowMessage(MainWindowMessage::RestartSpooler(name));
        });
    // The recorded registry writes decide what Apply returns.
    return ApplyResult(registry, prompt);
}
