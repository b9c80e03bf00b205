// plugin_load_log.h: "Spooler.log" and "Server.log", the record of each plug-in load.
//
// Text appended (never truncated): at each load the current date and time in the default text form,
// with no line break before it, then "\r\n<Name>:<entry point address>" for each plug-in loaded.
#pragma once
#include <cstdio>
#include <string>

#include "platform/registry_hive.h"

// Owned by one load on the user-interface thread. A log that cannot be opened writes nothing; the load
// goes on. Not copyable.
class PluginLoadLog {
public:
    explicit PluginLoadLog(const std::string& path);  // opens for appending and writes the time
    ~PluginLoadLog();
    PluginLoadLog(const PluginLoadLog&) = delete;
    PluginLoadLog& operator=(const PluginLoadLog&) = delete;

    void WriteEntry(const std::string& name, const void* entry);

private:
    std::FILE* m_pFile = nullptr;
};

// Registry helpers shared by the loaders: a strict read of a string value that may be at most
// `max_chars` bytes long. The registry's result code: 0, 2 when missing, 234 when too long. On a
// failure each helper puts into `failure`, when given, which key and value failed and how
// (RegistryFailureText).
class CRegistryKey;
unsigned ReadBoundedString(CRegistryKey& key, const char* name, std::size_t max_chars, std::string& text,
                           std::string* failure = nullptr);
// A strict DWORD read: 0 or the registry's code.
unsigned ReadDword(CRegistryKey& key, const char* name, unsigned& value, std::string* failure = nullptr);
// Opens the plug-in list key at `key_path` in `list` and counts its numbered entries: 0 or the
// registry's code (2 when the count cannot be read).
unsigned OpenPluginList(CRegistryKey& list, const char* key_path, DWORD& count,
                        std::string* failure = nullptr);
// Reads, in this order and stopping at the first failure, the entries every plug-in has in the open
// subkey of `list`: "Active", "DLLLocation" and "Name" (each bounded). 0 or the registry's code.
unsigned ReadPluginEntry(CRegistryKey& list, unsigned& active, std::string& library_path, std::string& name,
                         std::string* failure = nullptr);
// Why the numbered entry `number` of the list at `key_path` did not open (`code`): the entry's key, and
// the list's subkeys that are no numbered entry, which an operator may have made by mistake.
std::string MissingEntryText(DWORD code, const std::string& key_path, int number);
