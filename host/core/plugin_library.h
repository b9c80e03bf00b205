// plugin_library.h: one loaded plug-in library (.so) and the lookup of its entry points.
#pragma once
#include <string>

// Owned by the manager that loaded it (in its list of loaded libraries); the user-interface thread only.
// Releases the library when destroyed, so every object made by the library must be gone by then.
// Move-only.
class PluginLibrary {
public:
    PluginLibrary() = default;
    ~PluginLibrary();
    PluginLibrary(PluginLibrary&& other) noexcept;
    PluginLibrary& operator=(PluginLibrary&& other) noexcept;
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    // dlopen with RTLD_NOW | RTLD_LOCAL. False (with the loader's words in Error()) when it fails.
    bool Load(const std::string& path);
    // The address of an exported symbol, nullptr when missing.
    void* Resolve(const char* name) const;
    void Release();

    bool IsLoaded() const { return m_pHandle != nullptr; }
    const std::string& Error() const { return m_strError; }

private:
    void* m_pHandle = nullptr;
    std::string m_strError;
};

class DbConnection;
// Hands `database` to the library's "SetDatabaseHandle" export, when it has one.
void PassDatabaseHandle(const PluginLibrary& library, DbConnection* database);
