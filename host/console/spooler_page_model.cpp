// spooler_page_model.cpp: loading and applying the spooler page.
#include "host/console/spooler_page_model.h"

#include <cstdio>
#include <vector>

#include "common/channel/protocol_table.h"
#include "common/main_window_port.h"
#include "common/registry_layout.h"
#include "common/vantrell_settings.h"
#include "host/console/console_prompt.h"

namespace {

struct GroupRule {
    const char* Word;
    const char* Component;
};

constexpr GroupRule kRules[CSpoolerPageModel::kGroupCount] = {
    {"SMS", "Vantrell SMS Request Processor"},
    {"Mail", "Vantrell Mail Request Processor"},
    {"Error", "Vantrell Error Processor"},
    {"Service", "Vantrell Service Request Processor"},
};

struct SpoolerEntry {
    std::string Key;
    int Group = -1;
    DWORD Threads = 0;
    DWORD Active = 0;
};

std::vector<SpoolerEntry> ReadEntries(CPageRegistry& registry, bool& list_found) {
    std::vector<SpoolerEntry> entries;
    list_found = registry.Open("Spoolers");
    for (int i = 1; list_found; ++i) {
        char number[16];
        std::snprintf(number, sizeof number, RegistryLayout::kEntryNameFormat, i);
        const std::string key = std::string("Spoolers\\") + number;
        if (!registry.Open(key)) {
            break;
        }
        SpoolerEntry entry;
        entry.Key = key;
        entry.Group = CSpoolerPageModel::GroupOfName(registry.ReadString("Name"));
        entry.Threads = registry.ReadDWORD("ThreadCount");
        entry.Active = registry.ReadDWORD("Active");
        entries.push_back(entry);
    }
    return entries;
}

}  // namespace

CSpoolerPageModel::CSpoolerPageModel() {
    for (auto& group : m_Groups) {
        group.Threads = "0";
    }
}

int CSpoolerPageModel::GroupOfName(const std::string& name) {
    for (int group = 0; group < kGroupCount; ++group) {
        if (name.find(kRules[group].Word) != std::string::npos) {
            return group;
        }
    }
    return -1;
}

const char* CSpoolerPageModel::ComponentName(int group) {
    return kRules[group].Component;
}

void CSpoolerPageModel::Load() {
    CPageRegistry registry(nullptr);
    bool list_found = false;
    const std::vector<SpoolerEntry> entries = ReadEntries(registry, list_found);
    if (!list_found) {
        return;  // the page keeps what it showed
    }
    for (const SpoolerEntry& entry : entries) {
        if (entry.Group >= 0) {
            m_Groups[entry.Group].Threads = std::to_string(entry.Threads);
            m_Groups[entry.Group].Active = entry.Active != 0;
        }
    }
    m_bSmsThreadsEditable = ChannelProtocols::UsesSendingThreadPool(AppSettings().m_strFeederProtocol);
    if (!m_bSmsThreadsEditable) {
        m_Groups[kSms].Threads = "1";
    }
}

bool CSpoolerPageModel::Apply(IConsolePrompt& prompt) {
    CPageRegistry registry(&m_Journal);
    bool list_found = false;
    const std::vector<SpoolerEntry> entries = ReadEntries(registry, list_found);

    std::array<std::int64_t, kGroupCount> threads{};
    bool any_change = false;
    for (int group = 0; group < kGroupCount; ++group) {
        const TypedNumber typed = ParseTypedNumber(m_Groups[group].Threads);
        bool changes = !typed.Valid;
        for (const SpoolerEntry& entry : entries) {
            changes = changes || (entry.Group == group && (typed.Value != entry.Threads ||
                                                           m_Groups[group].Active != (entry.Active != 0)));
        }
        // The forced single thread of a non-HTTP channel is the page's own value, not a typed one.
        const bool forced = group == kSms && !m_bSmsThreadsEditable && typed.Valid && typed.Value == 1;
        if (changes && !forced && (!typed.Valid || typed.Value < kThreadLow || typed.Value > kThreadHigh)) {
            prompt.Tell(kConsoleMessageTitle, RangeMessage(kThreadLow, kThreadHigh));
            return false;
        }
        threads[group] = typed.Value;
        any_change = any_change || changes;
    }
    if (!list_found) {
        if (any_change) {
            prompt.Tell(kConsoleMessageTitle, MissingKeyMessage("Spoolers"));
            return false;
        }
        return true;
    }
    for (const SpoolerEntry& entry : entries) {
        if (entry.Group < 0 || !registry.Open(entry.Key)) {
            continue;
        }
        const char* name = kRules[entry.Group].Component;
        if (threads[entry.Group] != entry.Threads) {
            if (!registry.WriteDWORD("ThreadCount", static_cast<DWORD>(threads[entry.Group]))) {
                break;
            }
            SendMainWindowMessage(MainWindowMessage::SetSpoolerThreads(name, threads[entry.Group]));
            SendMainWindowMessage(MainWindowMessage::RestartSpooler(name));
        }
        const DWORD active = m_Groups[entry.Group].Active ? 1 : 0;
        if (active != (entry.Active != 0 ? 1u : 0u) && !registry.WriteDWORD("Active", active)) {
            break;
        }
    }
    if (!registry.FirstFailure().empty()) {
        prompt.Tell(kConsoleMessageTitle, WriteFailureMessage(registry.FirstFailure()));
        return false;
    }
    return true;
}
