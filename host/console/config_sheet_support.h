// config_sheet_support.h: what the configuration sheet's page models share: registry access below the
// configuration root that never creates a key, keeps a journal of what it wrote and remembers the
// first write that failed; the range check of a typed number; text comparisons.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/channel/protocol_table.h"
#include "common/registry_key.h"

class IConsolePrompt;

// The registry below the configuration root, one key at a time. Made by a page model for one load or
// apply; the user-interface thread only. Borrows the journal, which outlives it. Not copyable.
class CPageRegistry {
public:
    // `journal` (may be null) receives one line per write: "<key>\<name>=<value>"; protected values
    // appear as "<protected>", never in clear.
    explicit CPageRegistry(std::vector<std::string>* journal) : m_pJournal(journal) {}
    CPageRegistry(const CPageRegistry&) = delete;
    CPageRegistry& operator=(const CPageRegistry&) = delete;

    // Opens a key by its path below the root ("System", "Servers\\#2"); false when it is missing.
    bool Open(const std::string& key);
    const std::string& Key() const { return m_strKey; }
    // Subkey names of a key below the root in creation order; empty when it is missing.
    std::vector<std::string> SubKeys(const std::string& key);

    // Reads of the open key; "" or 0 when missing.
    std::string ReadString(const std::string& name);
    DWORD ReadDWORD(const std::string& name);
    std::string ReadSecret(const std::string& name);  // clear text of a protected (or legacy plain) value

    // Writes to the open key; false (and FirstFailure set) when the write did not reach the disk.
    bool WriteString(const std::string& name, const std::string& text);
    bool WriteDWORD(const std::string& name, DWORD value);
    bool WriteSecret(const std::string& name, const std::string& clear);

    // "<key>\<name>" of the first write that failed; "" while none did.
    const std::string& FirstFailure() const { return m_strFirstFailure; }

private:
    bool Wrote(const std::string& name, const std::string& shown);

    std::vector<std::string>* m_pJournal;
    CRegistryKey m_Key{HKEY_LOCAL_MACHINE};
    std::string m_strKey;
    bool m_bOpen = false;
    std::string m_strFirstFailure;
};

// A number typed into a page field: the text as typed and whether it parsed.
struct TypedNumber {
    std::int64_t Value = 0;
    bool Valid = true;
};
// Parses a decimal integer with optional sign and surrounding blanks.
TypedNumber ParseTypedNumber(const std::string& text);

// The range message a page shows for a number outside [low, high].
std::string RangeMessage(std::int64_t low, std::int64_t high);

// The caption of the console's validation and failure messages.
inline constexpr const char* kConsoleMessageTitle = "Vantrell Message";

// The message shown when Apply could not store a value; the page stays open.
std::string WriteFailureMessage(const std::string& what);
// The message shown when Apply finds a key it needs missing; the page stays open.
std::string MissingKeyMessage(const std::string& key);

// Opens `key` for an apply; false, with the operator told (MissingKeyMessage), when it is missing.
bool OpenForApply(CPageRegistry& registry, const std::string& key, IConsolePrompt& prompt);
// The end of an apply: true when every write reached the disk; otherwise the first that failed is told
// (WriteFailureMessage) and false.
bool ApplyResult(const CPageRegistry& registry, IConsolePrompt& prompt);

// The text without surrounding blanks (spaces, tabs, line ends).
std::string TrimPageBlanks(const std::string& text);

// One value of an apply to the open key, written only while no write has failed and only when it
// differs from the stored one: letter case aside for text, exactly for a protected value (a change of
// letter case is a new password). True when it was written.
bool StoreChangedText(CPageRegistry& registry, const std::string& name, const std::string& value);
bool StoreChangedSecret(CPageRegistry& registry, const std::string& name, const std::string& value);

// The database channel's values on a channel page (the database feeder's or the database receiver's):
// the switch "DbDefault" and text values by their registry names, one of them the protected password.
struct DatabaseValueLayout {
    std::span<const char* const> Names;  // registry value names, by field
    int PasswordField;
    std::span<const int> WriteOrder;  // the fields in the order Apply writes them
};
// Reads DbDefault and every value from the open key.
void LoadDatabaseValues(CPageRegistry& registry, const DatabaseValueLayout& layout, bool& use_default,
                        std::span<std::string> fields);
// Writes DbDefault, then, in write order while no write has failed, each value that is not empty and
// differs from the stored one (letter case aside; the password exactly): an emptied field keeps the
// stored value. True when any value but DbDefault was written.
bool StoreDatabaseValues(CPageRegistry& registry, const DatabaseValueLayout& layout, bool use_default,
                         std::span<const std::string> fields);

// The protocol choice of a channel page: the subkeys of `parent` ("Feeders", "Receivers") in
// registry order, then every built channel of that side that has no key yet, and its "Protocol"
// value when the key exists (`protocol` left alone otherwise).
void LoadProtocolChoice(CPageRegistry& registry, const std::string& parent,
                        std::vector<std::string>& protocols, std::string& protocol);
// The side a channel list key serves: "Feeders" sends, "Receivers" receives.
ChannelProtocols::Direction ChannelDirection(const std::string& parent);
// What the operator is told when the chosen protocol has no key below `parent`: its name is stored and
// nothing else. Only a channel the gateway has is worth running setup for.
std::string ProtocolWithoutKeyMessage(const std::string& parent, const std::string& protocol);

// The page models' common face for the sheet: load when the page first opens, apply on OK and Apply.
// Owned by its page widget; the user-interface thread only.
class IConfigPageModel {
public:
    virtual ~IConfigPageModel() = default;
    // Reads the registry (and database) into the page's values.
    virtual void Load() = 0;
    // Checks and stores the values. False when a check refused them or something could not be stored;
    // the operator has been told through the prompt and the page stays open.
    virtual bool Apply(IConsolePrompt& prompt) = 0;
    // Every registry write of the model's life, in order (tests read it).
    const std::vector<std::string>& Journal() const { return m_Journal; }

protected:
    std::vector<std::string> m_Journal;
};
