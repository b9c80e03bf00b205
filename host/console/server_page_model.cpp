// server_page_model.cpp: loading and applying the server page.
#include "host/console/server_page_model.h"

#include <cstdio>
#include <vector>

#include "common/main_window_port.h"
#include "common/registry_layout.h"
#include "host/console/console_prompt.h"

namespace {

struct GroupRule {
    const char* Word;       // entry Name contains it
    const char* Component;  // name sent to the main window
    const char* PortValue;  // value of the Ports key; nullptr when none
    std::int64_t ThreadLow, ThreadHigh;
};

constexpr GroupRule kRules[CServerPageModel::kGroupCount] = {
    {"SMTP", "Vantrell SMTP Server", "SMTP Port", 25, 150},
    {"Web", "Vantrell Mobile Web Server", "WebServer Port", 25, 150},
    {"Multicast", "Vantrell Multicast Message Delivering Server", "Message Port", 25, 150},
    // The poll server runs one poll thread; the page offers no spin for it.
    {"SMS", "Vantrell SMS Service Request Server", nullptr, 1, 150},
};

constexpr std::int64_t kPortLow = 1;
constexpr std::int64_t kPortHigh = 32767;

struct ServerEntry {
    std::string Key;  // "Servers\\#n" or "Servers\\MessageServer"
    int Group = -1;
    DWORD Threads = 0;
    DWORD Active = 0;
};

// The entries "#1", "#2", ... up to the first that does not open, then MessageServer as the last.
std::vector<ServerEntry> ReadEntries(CPageRegistry& registry, bool& list_found) {
    std::vector<ServerEntry> entries;
    list_found = registry.Open("Servers");
    if (!list_found) {
        return entries;
    }
    for (int i = 1;; ++i) {
        char number[16];
        std::snprintf(number, sizeof number, RegistryLayout::kEntryNameFormat, i);
        std::string key = std::string("Servers\\") + number;
        bool last = false;
        if (!registry.Open(key)) {
            key = "Servers\\MessageServer";
            if (!registry.Open(key)) {
                break;
            }
            last = true;
        }
        ServerEntry entry;
        entry.Key = key;
        entry.Group = CServerPageModel::GroupOfName(registry.ReadString("Name"));
        entry.Threads = registry.ReadDWORD("ThreadCount");
        entry.Active = registry.ReadDWORD("Active");
        entries.push_back(entry);
        if (last) {
            break;
        }
    }
    return entries;
}

// Checks a typed number against a range; tells the operator and returns false when it is outside.
bool CheckTyped(const std::string& text, std::int64_t low, std::int64_t high, IConsolePrompt& prompt,
                std::int64_t& value) {
    const TypedNumber number = ParseTypedNumber(text);
    if (!number.Valid || number.Value < low || number.Value > high) {
        prompt.Tell(kConsoleMessageTitle, RangeMessage(low, high));
        return false;
    }
    value = number.Value;
    return true;
}

}  // namespace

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
    for (int group = 0; group < kGroupCount; ++group) {
        if (name.find(kRules[group].Word) != std::string::npos) {
            return group;
        }
    }
    return -1;
}

const char* CServerPageModel::ComponentName(int group) {
    return kRules[group].Component;
}

void CServerPageModel::Load() {
    m_Groups[kMail].Threads = "50";
    m_Groups[kWeb].Threads = "50";
    m_Groups[kMulticast].Threads = "15";
    m_Groups[kPoll].Threads = "1";
    for (auto& group : m_Groups) {
        group.Active = false;
    }
    CPageRegistry registry(nullptr);
    bool list_found = false;
    for (const ServerEntry& entry : ReadEntries(registry, list_found)) {
        if (entry.Group >= 0) {
            m_Groups[entry.Group].Threads = std::to_string(entry.Threads);
            m_Groups[entry.Group].Active = entry.Active != 0;
        }
    }
    if (registry.Open("Ports")) {
        for (int group = 0; group < kGroupCount; ++group) {
            if (HasPort(group)) {
                m_Groups[group].Port = std::to_string(registry.ReadDWORD(kRules[group].PortValue));
            }
        }
    }
    m_Loaded = m_Groups;
}

bool CServerPageModel::Apply(IConsolePrompt& prompt) {
    CPageRegistry registry(&m_Journal);
    bool list_found = false;
    const std::vector<ServerEntry> entries = ReadEntries(registry, list_found);
    const bool ports_found = registry.Open("Ports");
    std::array<DWORD, kGroupCount> stored_ports{};
    for (int group = 0; ports_found && group < kGroupCount; ++group) {
        if (HasPort(group)) {
            stored_ports[group] = registry.ReadDWORD(kRules[group].PortValue);
        }
    }

    // Check every value that is going to be written before writing any.
    std::array<std::int64_t, kGroupCount> threads{};
    std::array<std::int64_t, kGroupCount> ports{};
    for (int group = 0; group < kGroupCount; ++group) {
        const TypedNumber typed = ParseTypedNumber(m_Groups[group].Threads);
        bool changes = !typed.Valid;
        for (const ServerEntry& entry : entries) {
            changes = changes || (entry.Group == group && typed.Value != entry.Threads);
        }
        if (changes && !CheckTyped(m_Groups[group].Threads, kRules[group].ThreadLow, kRules[group].ThreadHigh,
                                   prompt, threads[group])) {
            return false;
        }
        threads[group] = typed.Value;
        if (HasPort(group)) {
            const TypedNumber port = ParseTypedNumber(m_Groups[group].Port);
            if ((!port.Valid || port.Value != stored_ports[group]) &&
                !CheckTyped(m_Groups[group].Port, kPortLow, kPortHigh, prompt, ports[group])) {
                return false;
            }
            ports[group] = port.Value;
        }
    }
    bool edited = false;
    for (int group = 0; group < kGroupCount; ++group) {
        edited = edited || m_Groups[group].Threads != m_Loaded[group].Threads ||
                 m_Groups[group].Active != m_Loaded[group].Active;
    }
    if (!list_found && edited) {
        prompt.Tell(kConsoleMessageTitle, MissingKeyMessage("Servers"));
        return false;
    }

    for (const ServerEntry& entry : entries) {
        if (entry.Group < 0 || !registry.Open(entry.Key)) {
            continue;
        }
        const char* name = kRules[entry.Group].Component;
        if (threads[entry.Group] != entry.Threads) {
            if (!registry.WriteDWORD("ThreadCount", static_cast<DWORD>(threads[entry.Group]))) {
                break;
            }
            SendMainWindowMessage(MainWindowMessage::SetServerThreads(name, threads[entry.Group]));
            SendMainWindowMessage(MainWindowMessage::RestartServer(name));
        }
        const DWORD active = m_Groups[entry.Group].Active ? 1 : 0;
        if (active != (entry.Active != 0 ? 1u : 0u) && !registry.WriteDWORD("Active", active)) {
            break;
        }
    }
    if (registry.FirstFailure().empty()) {
        bool ports_differ = false;
        for (int group = 0; group < kGroupCount; ++group) {
            ports_differ = ports_differ || (HasPort(group) && ports[group] != stored_ports[group]);
        }
        if (ports_differ && !ports_found) {
            prompt.Tell(kConsoleMessageTitle, MissingKeyMessage("Ports"));
            return false;
        }
        for (int group = 0; ports_found && group < kGroupCount; ++group) {
            if (!HasPort(group) || ports[group] == stored_ports[group]) {
                continue;
            }
            registry.Open("Ports");
            if (!registry.WriteDWORD(kRules[group].PortValue, static_cast<DWORD>(ports[group]))) {
                break;
            }
            SendMainWindowMessage(MainWindowMessage::RestartServer(kRules[group].Component));
        }
    }
    if (!registry.FirstFailure().empty()) {
        prompt.Tell(kConsoleMessageTitle, WriteFailureMessage(registry.FirstFailure()));
        return false;
    }
    return true;
}
