// plugin_manager.h: what the spooler and server managers share: the record fields every plug-in has,
// the operations by name, and the wait for a plug-in's thread to end. The console's spooler and server
// pages work on a PluginManager without knowing which kind it holds.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/message_server.h"
#include "host/core/plugin_library.h"
#include "platform/text_case.h"

class CRegistryKey;
class DbConnection;
class PluginLoadLog;

// One listed plug-in. Ownership, the same for every kind: `pObject` owns an object that no thread has
// taken over. A spooler's object belongs to its thread once the thread runs (it deletes itself when the
// thread ends), so the record gives it up then and reaches it only through `Thread` (see
// ThreadHandle::WhileObjectLives). A server's object runs its own thread and stays the record's until
// the unload.
template <typename Object>
struct PluginRecord {
    std::unique_ptr<Object> pObject;
    std::string Name;              // at most 63 bytes; by-name operations ignore case
    std::uint16_t Active = 0;      // the registry's Active (low 16 bits), then the running flag
    std::int32_t ThreadCount = 0;  // handed to a new spooler object, to a server at every start
    ThreadHandle Thread;           // of the running plug-in; empty when stopped; outlives the object
};

// The operations the host and the console use by name. Every call on the host's user-interface
// thread. Stopping blocks until the plug-in's thread has ended.
class PluginManager {
public:
    virtual ~PluginManager() = default;

    virtual bool StartAll() = 0;
    virtual void StopAll() = 0;
    virtual void UnloadAll() = 0;

    // True when a start was made.
    virtual bool Start(const std::string& name) = 0;
    virtual void Stop(const std::string& name) = 0;
    virtual bool IsActive(const std::string& name) const = 0;
    // True while the plug-in's thread runs.
    virtual bool IsRunning(const std::string& name) const = 0;
    // Every record of that name takes the count: a server gets it at its next start, a spooler with
    // the next object made for it.
    virtual void SetThreadCount(const std::string& name, std::int32_t count) = 0;
    // The count of the first record of that name, -1 when there is none.
    virtual std::int32_t GetThreadCount(const std::string& name) const = 0;

    virtual int GetCount() const = 0;
    // The record's Name, or nullptr for an index out of range.
    virtual const char* GetName(int index) const = 0;

protected:
    // Loads one entry of the registry's plug-in list: `list` is the open list key, `number` the entry's
    // number (1 to the count). True when the entry was kept or passed over; false when the registry
    // failed, after its message was shown and with no subkey left open.
    using LoadEntry = std::function<bool(CRegistryKey& list, int number, PluginLoadLog& log)>;

    // Opens the list at `key_path`, appends this load to the load log at `log_path` and hands every
    // numbered entry to `load_entry`. A registry failure, of the list or of an entry, unloads whatever
    // was loaded and gives false. True when every listed plug-in was kept.
    bool LoadList(const char* key_path, const std::string& log_path, const LoadEntry& load_entry);

    // Waits, without a time limit, for a plug-in thread to end; says in the debug log, now and then,
    // that it still waits.
    static void WaitUntilEnded(const ThreadHandle& thread, const std::string& name);
};

// The records, the loaded libraries and the by-name lookups of one kind of plug-in. Owns the records
// and the libraries; objects still owned are deleted before their library is released. Not copyable.
template <typename Record>
class PluginManagerOf : public PluginManager {
public:
    PluginManagerOf(const PluginManagerOf&) = delete;
    PluginManagerOf& operator=(const PluginManagerOf&) = delete;

    void SetThreadCount(const std::string& name, std::int32_t count) override {
        for (auto& record : m_Records) {
            if (EqualNoCase(record.Name, name)) {
                record.ThreadCount = count;
            }
        }
    }
    std::int32_t GetThreadCount(const std::string& name) const override {
        const Record* record = FindByName(name, false);
        return record == nullptr ? -1 : record->ThreadCount;
    }
    int GetCount() const override { return static_cast<int>(m_Records.size()); }
    const char* GetName(int index) const override {
        if (index < 0 || index >= static_cast<int>(m_Records.size())) {
            return nullptr;
        }
        return m_Records[static_cast<std::size_t>(index)].Name.c_str();
    }

    const std::vector<Record>& Records() const { return m_Records; }

protected:
    PluginManagerOf(std::string load_log_dir, DbConnection* database)
        : m_strLoadLogDir(std::move(load_log_dir)), m_pDatabase(database) {}

    // The first record whose name matches; with `active_only` only records with Active set count.
    Record* FindByName(const std::string& name, bool active_only) {
        for (auto& record : m_Records) {
            if ((!active_only || record.Active != 0) && EqualNoCase(record.Name, name)) {
                return &record;
            }
        }
        return nullptr;
    }
    const Record* FindByName(const std::string& name, bool active_only) const {
        return const_cast<PluginManagerOf*>(this)->FindByName(name, active_only);
    }
    // Keeps a plug-in whose load went through: hands its library the database, then holds both.
    void Keep(PluginLibrary library, Record record) {
        PassDatabaseHandle(library, m_pDatabase);
        m_Libraries.push_back(std::move(library));
        m_Records.push_back(std::move(record));
    }
    // Deletes the objects still owned while their libraries are loaded, then releases the libraries.
    void ClearRecordsAndLibraries() {
        m_Records.clear();
        m_Libraries.clear();
    }

    std::string m_strLoadLogDir;
    DbConnection* m_pDatabase;
    std::vector<PluginLibrary> m_Libraries;  // declared first: released after the records
    std::vector<Record> m_Records;           // registry order
};
