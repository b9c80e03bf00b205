// config_sheet_support.cpp: registry access, number parsing and texts of the configuration pages.
#include "host/console/config_sheet_support.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "common/channel/protocol_table.h"
#include "common/registry_layout.h"
#include "host/console/console_prompt.h"
#include "platform/text_case.h"

// Both the subkey and the root are closed first, so a failed open leaves m_bOpen false and later
// reads return ""/0 and writes fail, instead of landing in the previously opened key. m_strKey is
// set even on failure so a failure report names the key that was asked for.
bool CPageRegistry::Open(const std::string& key) {
    m_Key.CloseSubKey();
    m_Key.CloseKey();
    m_strKey = key;
    m_bOpen = m_Key.OpenKey(RegistryLayout::kRoot) && m_Key.OpenSubKey(key);
    return m_bOpen;
}

// Uses its own key object, so the key held open by m_Key for reads and writes stays as it was.
std::vector<std::string> CPageRegistry::SubKeys(const std::string& key) {
    CRegistryKey list(HKEY_LOCAL_MACHINE);
    if (!list.OpenKey(std::string(RegistryLayout::kRoot) + "\\" + key)) {
        return {};
    }
    std::vector<std::string> names = list.EnumSubKeyNames();
    list.CloseKey();
    return names;
}

// Every read is guarded by m_bOpen: with no key open, strings come back empty and DWORDs as zero.
std::string CPageRegistry::ReadString(const std::string& name) {
    return m_bOpen ? m_Key.QueryStringValue(name) : std::string();
}

DWORD CPageRegistry::ReadDWORD(const std::string& name) {
    return m_bOpen ? m_Key.QueryDWORDValue(name) : 0;
}

std::string CPageRegistry::ReadSecret(const std::string& name) {
    return m_bOpen ? m_Key.QueryProtectedValue(name) : std::string();
}

// Wrote runs even when no key is open; it then reports false and records this name as a failure.
bool CPageRegistry::WriteString(const std::string& name, const std::string& text) {
    if (m_bOpen) {
        m_Key.SetStringValue(name, text);
    }
    return Wrote(name, text);
}

bool CPageRegistry::WriteDWORD(const std::string& name, DWORD value) {
    if (m_bOpen) {
        m_Key.SetDWORDValue(name, value);
    }
    return Wrote(name, std::to_string(value));
}

// The journal records "<protected>" in place of the clear text.
bool CPageRegistry::WriteSecret(const std::string& name, const std::string& clear) {
    if (m_bOpen) {
        m_Key.SetProtectedValue(name, clear);
    }
    return Wrote(name, "<protected>");
}

// Success is judged by the key's last error after the set call. Only the first failure is kept;
// later ones leave m_strFirstFailure as it was, and only successful writes reach the journal.
bool CPageRegistry::Wrote(const std::string& name, const std::string& shown) {
    const bool ok = m_bOpen && m_Key.GetLastError() == kRegistrySuccess;
    if (ok && m_pJournal != nullptr) {
        m_pJournal->push_back(m_strKey + "\\" + name + "=" + shown);
    }
    if (!ok && m_strFirstFailure.empty()) {
        m_strFirstFailure = m_strKey + "\\" + name;
    }
    return ok;
}

// One leading '+' is skipped by hand before std::from_chars parses the digits. The number is valid
// only when there was text to parse, no error was reported (an out-of-range value is refused) and
// every character was consumed. Examples: " +42 " becomes "+42" and gives 42; "12a" stops at 'a'
// and is refused; "" and "+" leave first == last and are refused. A refused number always carries
// Value 0.
TypedNumber ParseTypedNumber(const std::string& text) {
    const std::string trimmed = TrimPageBlanks(text);
    std::size_t start = trimmed.size() > 0 && trimmed[0] == '+' ? 1 : 0;
    TypedNumber number;
    const char* first = trimmed.data() + start;
    const char* last = trimmed.data() + trimmed.size();
    const auto [end, error] = std::from_chars(first, last, number.Value);
    number.Valid = first != last && error == std::errc() && end == last;
    if (!number.Valid) {
        number.Value = 0;
    }
    return number;
}

// For example, RangeMessage(25, 150) gives "Please enter an integer between 25 and 150.", the text
// the server page test expects.
std::string RangeMessage(std::int64_t low, std::int64_t high) {
    return "Please enter an integer between " + std::to_string(low) + " and " + std::to_string(high) + ".";
}

std::string WriteFailureMessage(const std::string& what) {
    return "The setting " + what +
           " could not be stored. The changes were not all applied; please check the configuration "
           "store and apply again.";
}

std::string MissingKeyMessage(const std::string& key) {
    return "The configuration key " + key +
           " does not exist, so its settings cannot be stored. Run vantrell-setup to complete the "
           "configuration.";
}

// A missing key is told to the operator here, so callers only have to return false.
bool OpenForApply(CPageRegistry& registry, const std::string& key, IConsolePrompt& prompt) {
    if (!registry.Open(key)) {
        prompt.Tell(kConsoleMessageTitle, MissingKeyMessage(key));
        return false;
    }
    return true;
}

// FirstFailure covers every write made through this registry object since it was constructed, so
// one object should span a whole apply.
bool ApplyResult(const CPageRegistry& registry, IConsolePrompt& prompt) {
    if (!registry.FirstFailure().empty()) {
        prompt.Tell(kConsoleMessageTitle, WriteFailureMessage(registry.FirstFailure()));
        return false;
    }
    return true;
}

// Example: "  ab \n" has its first non-blank at 2 and its last at 3, so substr(2, 2) gives "ab".
// An all-blank or empty text gives "".
std::string TrimPageBlanks(const std::string& text) {
    const char* blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return std::string();
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// `fields` must hold at least layout.Names.size() entries. The password field is read through
// ReadSecret, all others as plain strings, and any non-zero DbDefault counts as true.
void LoadDatabaseValues(CPageRegistry& registry, const DatabaseValueLayout& layout, bool& use_default,
                        std::span<std::string> fields) {
    use_default = registry.ReadDWORD("DbDefault") != 0;
    for (std::size_t field = 0; field < layout.Names.size(); ++field) {
        const char* name = layout.Names[field];
        fields[field] = static_cast<int>(field) == layout.PasswordField ? registry.ReadSecret(name)
                                                                        : registry.ReadString(name);
    }
}

// DbDefault is written unconditionally and first, and is not counted in the result. Empty values
// are skipped, so an emptied field keeps its stored value. Because each StoreChanged call refuses
// once any write has failed, fields after the first failure are left unwritten.
bool StoreDatabaseValues(CPageRegistry& registry, const DatabaseValueLayout& layout, bool use_default,
                         std::span<const std::string> fields) {
    registry.WriteDWORD("DbDefault", use_default ? 1 : 0);
    bool written = false;
    for (int field : layout.WriteOrder) {
        const std::string& value = fields[static_cast<std::size_t>(field)];
        const char* name = layout.Names[static_cast<std::size_t>(field)];
        if (value.empty()) {
            continue;
        }
        const bool wrote = field == layout.PasswordField ? StoreChangedSecret(registry, name, value)
                                                         : StoreChangedText(registry, name, value);
        // Each store call has already run before the result is combined, so the order of the ||
        // operands only affects the accumulated flag.
        written = wrote || written;
    }
    return written;
}

// Short-circuit order: stop if a write has already failed, then compare with the stored text
// ignoring letter case, and write only when they differ. Typing "SERVER" over a stored "server"
// writes nothing.
bool StoreChangedText(CPageRegistry& registry, const std::string& name, const std::string& value) {
    return registry.FirstFailure().empty() && !EqualNoCase(value, registry.ReadString(name)) &&
           registry.WriteString(name, value);
}

// The comparison is exact, so a change of letter case alone rewrites the password.
bool StoreChangedSecret(CPageRegistry& registry, const std::string& name, const std::string& value) {
    return registry.FirstFailure().empty() && value != registry.ReadSecret(name) &&
           registry.WriteSecret(name, value);
}

void LoadProtocolChoice(CPageRegistry& registry, const std::string& parent,
                        std::vector<std::string>& protocols, std::string& protocol) {
    // Names start in registry order; a built channel missing from that list is appended
    // afterwards, matched ignoring letter case.
    protocols = registry.SubKeys(parent);
    // A channel this gateway has is offered even where an older instance has no key for it yet.
    const ChannelProtocols::Direction direction = ChannelDirection(parent);
    for (const ChannelProtocols::ProtocolRow& row : ChannelProtocols::Rows()) {
        const bool listed = std::any_of(protocols.begin(), protocols.end(),
                                        [&](const std::string& name) { return EqualNoCase(name, row.Name); });
        if (row.In(direction) == ChannelProtocols::Availability::kBuilt && !listed) {
            protocols.emplace_back(row.Name);
        }
    }
    // Opening `parent` changes which key `registry` holds open for any later reads. If the key is
    // missing, `protocol` keeps whatever value the caller passed in.
    if (registry.Open(parent)) {
        protocol = registry.ReadString("Protocol");
    }
}

// Only the send list key counts as sending; any other name, unknown ones included, is treated as
// receiving.
ChannelProtocols::Direction ChannelDirection(const std::string& parent) {
    return EqualNoCase(parent, ChannelProtocols::ListKey(ChannelProtocols::Direction::kSend))
               ? ChannelProtocols::Direction::kSend
               : ChannelProtocols::Direction::kReceive;
}

// A channel built for this side gets a message that points to vantrell-setup. For any other name,
// the message says only the name was stored and nothing will be sent or received, and does not
// mention setup.
std::string ProtocolWithoutKeyMessage(const std::string& parent, const std::string& protocol) {
    const ChannelProtocols::ProtocolRow* row = ChannelProtocols::Find(protocol);
    if (row != nullptr && row->In(ChannelDirection(parent)) == ChannelProtocols::Availability::kBuilt) {
        return "The protocol " + protocol +
               " was chosen, but its settings were not stored: the configuration key " + parent + "\\" +
               protocol +
               " does not exist. Run vantrell-setup, which adds the keys of every channel, and apply again.";
    }
    return "The protocol name " + protocol +
           " was stored, but the gateway has no such channel, so nothing will be " +
           (ChannelDirection(parent) == ChannelProtocols::Direction::kSend ? "sent" : "received") +
           " until another protocol is chosen. Its settings were not stored: the configuration key " +
           parent + "\\" + protocol + " does not exist.";
}
