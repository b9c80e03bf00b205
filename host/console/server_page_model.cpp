// server_page_model.cpp: loading and applying the server page.
#include "host/console/server_page_model.h"

#include <vector>

#include "common/main_window_port.h"
#include "host/console/console_prompt.h"
#include "host/console/plugin_page_groups.h"

namespace {

// One rule per group, in enum order; GroupOfName matches an entry's Name against these words
// case-sensitively, taking the first rule that matches, and Component is the name sent to the main
// window.
constexpr PluginGroupRule kServerRules[CServerPageModel::kGroupCount] = {
    {"SMTP", "Vantrell SMTP Server"},
    {"Web", "Vantrell Mobile Web Server"},
    {"Multicast", "Vantrell Multicast Message Delivering Server"},
    {"SMS", "Vantrell SMS Service Request Server"},
};

// What else each group has: the value of the Ports key (nullptr when none) and its thread range.
struct GroupLimits {
    const char* PortValue;
    std::int64_t ThreadLow, ThreadHigh;
};
// Indexed like kServerRules; the poll group has no Ports value, which matches HasPort returning
// false only for kPoll.
constexpr GroupLimits kLimits[CServerPageModel::kGroupCount] = {
    {"SMTP Port", 25, 150},
    {"WebServer Port", 25, 150},
    {"Message Port", 25, 150},
    // The poll server runs one poll thread; the page offers no spin for it.
    {nullptr, 1, 150},
};

constexpr std::int64_t kServerPortLow = 1;
constexpr std::int64_t kServerPortHigh = 32767;

std::vector<PluginListEntry> ReadServerEntries(CPageRegistry& registry, bool& list_found) {
    // Entries also come from the "MessageServer" subkey; the test seeds the multicast server only
    // there and still sees it loaded.
    return ReadPluginList(registry, "Servers", "MessageServer", kServerRules, list_found);
}

// Checks a typed number against a range; tells the operator and returns false when it is outside.
bool CheckTyped(const std::string& text, std::int64_t low, std::int64_t high, IConsolePrompt& prompt,
                std::int64_t& value) {
    // An invalid text and a number out of range get the same message; for example, "500" against
    // 25..150 is refused and value is left untouched.
    const TypedNumber number = ParseTypedNumber(text);
    if (!number.Valid || number.Value < low || number.Value > high) {
        prompt.Tell(kConsoleMessageTitle, RangeMessage(low, high));
        return false;
    }
    value = number.Value;
    return true;
}

}  // namespace

// Ports start as "0", so a missing Ports key leaves "0" for every group after Load.
CServerPageModel::CServerPageModel() {
    m_Groups[kMail].Threads = "50";
    m_Groups[kWeb].Threads = "50";
    m_Groups[kMulticast].Threads = "15";
    m_Groups[kPoll].Threads = "1";
    for (auto& group : m_Groups) {
        group.Port = "0";
    }
}

int CServerPageModel::GroupOfName(const std::string& name) {
    return PluginGroupOfName(kServerRules, name);
}

const char* CServerPageModel::ComponentName(int group) {
    return kServerRules[group].Component;
}

// The defaults are reset on each Load, so a group with no Servers entry (the poll server in the
// test) shows its start value instead of a stale one; ports are not reset here.
void CServerPageModel::Load() {
    m_Groups[kMail].Threads = "50";
    m_Groups[kWeb].Threads = "50";
    m_Groups[kMulticast].Threads = "15";
    m_Groups[kPoll].Threads = "1";
    for (auto& group : m_Groups) {
        group.Active = false;
    }
    // No journal is passed, since Load only reads.
    CPageRegistry registry(nullptr);
    bool list_found = false;
    for (const PluginListEntry& entry : ReadServerEntries(registry, list_found)) {
        // Group is -1 for entries that match no rule, such as a polling scheduler, and those are
        // skipped.
        if (entry.Group >= 0) {
            m_Groups[entry.Group].Threads = std::to_string(entry.Threads);
            m_Groups[entry.Group].Active = entry.Active != 0;
        }
    }
    if (registry.Open("Ports")) {
        for (int group = 0; group < kGroupCount; ++group) {
            if (HasPort(group)) {
                m_Groups[group].Port = std::to_string(registry.ReadDWORD(kLimits[group].PortValue));
            }
        }
    }
    // Kept so Apply can tell user edits from loaded values.
    m_Loaded = m_Groups;
}

bool CServerPageModel::Apply(IConsolePrompt& prompt) {
    // Apply reads the store again and compares typed values with what is stored now, not with what
    // Load saw.
    CPageRegistry registry(&m_Journal);
    bool list_found = false;
    const std::vector<PluginListEntry> entries = ReadServerEntries(registry, list_found);
    const bool ports_found = registry.Open("Ports");
    // If the Ports key is missing, every stored port stays 0.
    std::array<DWORD, kGroupCount> stored_ports{};
    for (int group = 0; ports_found && group < kGroupCount; ++group) {
        if (HasPort(group)) {
            stored_ports[group] = registry.ReadDWORD(kLimits[group].PortValue);
        }
    }

    // Check every value that is going to be written before writing any.
    std::array<std::int64_t, kGroupCount> threads{};
    std::array<std::int64_t, kGroupCount> ports{};
    for (int group = 0; group < kGroupCount; ++group) {
        const TypedNumber typed = ParseTypedNumber(m_Groups[group].Threads);
        // Only changed or unreadable counts are range-checked, so a stored count already outside
        // the range (web at 5 in the test) does not block applying other edits.
        bool changes = !typed.Valid;
        for (const PluginListEntry& entry : entries) {
            changes = changes || (entry.Group == group && typed.Value != entry.Threads);
        }
        if (changes && !CheckTyped(m_Groups[group].Threads, kLimits[group].ThreadLow,
                                   kLimits[group].ThreadHigh, prompt, threads[group])) {
            return false;
        }
        // An unchanged count is passed through as stored, even when it lies outside the range.
        threads[group] = typed.Value;
        if (HasPort(group)) {
            const TypedNumber port = ParseTypedNumber(m_Groups[group].Port);
            // A port is checked only when it differs from the stored one; for example, "0" against
            // a stored 9000 is refused with "between 1 and 32767".
            if ((!port.Valid || port.Value != stored_ports[group]) &&
                !CheckTyped(m_Groups[group].Port, kServerPortLow, kServerPortHigh, prompt, ports[group])) {
                return false;
            }
            ports[group] = port.Value;
        }
    }
    // Only thread counts and activation count as edits here; port changes are handled after the
    // list is stored.
    bool edited = false;
    for (int group = 0; group < kGroupCount; ++group) {
        edited = edited || m_Groups[group].Threads != m_Loaded[group].Threads ||
                 m_Groups[group].Active != m_Loaded[group].Active;
    }
    // A missing Servers list is reported only when something in it was edited; applying with no
    // edits still succeeds.
    if (!list_found && edited) {
        prompt.Tell(kConsoleMessageTitle, MissingKeyMessage("Servers"));
        return false;
    }

    // Per the tests, a changed count writes ThreadCount and then sends the count followed by a
    // restart, while an activation-only change is written with no message sent.
    StorePluginList(
        registry, kServerRules, entries, threads, [this](int group) { return m_Groups[group].Active; },
        [](const char* name, std::int64_t count) {
            SendMainWindowMessage(MainWindowMessage::SetServerThreads(name, count));
            SendMainWindowMessage(MainWindowMessage::RestartServer(name));
        });
    // Ports are written only when every list write succeeded.
    if (registry.FirstFailure().empty()) {
        bool ports_differ = false;
        for (int group = 0; group < kGroupCount; ++group) {
            ports_differ = ports_differ || (HasPort(group) && ports[group] != stored_ports[group]);
        }
        // A missing Ports key matters only when some port actually changed.
        if (ports_differ && !ports_found) {
            prompt.Tell(kConsoleMessageTitle, MissingKeyMessage("Ports"));
            return false;
        }
        for (int group = 0; ports_found && group < kGroupCount; ++group) {
            if (!HasPort(group) || ports[group] == stored_ports[group]) {
                continue;
            }
            registry.Open("Ports");
            // A failed write stops the remaining port writes and restarts, and the failure is left
            // in the registry for ApplyResult.
            if (!registry.WriteDWORD(kLimits[group].PortValue, static_cast<DWORD>(ports[group]))) {
                break;
            }
            // Port restarts follow the list's messages, which gives the order that
            // ApplyWritesChangedCountsAndPortsAndRestartsInOrder expects.
            SendMainWindowMessage(MainWindowMessage::RestartServer(kServerRules[group].Component));
        }
    }
    return ApplyResult(registry, prompt);
}
