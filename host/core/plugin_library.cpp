/*
 * Wraps one dlopen handle: Load first releases any library held, Resolve looks symbols up in the
 * current one, and Release or the destructor closes it. Moves hand the handle over and leave the
 * source empty, so one handle is closed once. PassDatabaseHandle uses Resolve to call the optional
 * export only when it exists.
 */
#include "host/core/plugin_library.h"

#include <dlfcn.h>

#include <utility>

#include "common/message_server.h"

PluginLibrary::~PluginLibrary() {
    Release();
}

PluginLibrary::PluginLibrary(PluginLibrary&& other) noexcept
    : m_pHandle(std::exchange(other.m_pHandle, nullptr)), m_strError(std::move(other.m_strError)) {}

PluginLibrary& PluginLibrary::operator=(PluginLibrary&& other) noexcept {
    if (this != &other) {
        Release();
        m_pHandle = std::exchange(other.m_pHandle, nullptr);
        m_strError = std::move(other.m_strError);
    }
    return *this;
}

bool PluginLibrary::Load(const std::string& path) {
    Release();
    // RTLD_NOW binds every symbol now, so a library with unresolved references fails here, with
    // dlerror's text kept, not at a later call.
    m_pHandle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_pHandle == nullptr) {
        const char* error = ::dlerror();
        m_strError = error != nullptr ? error : "cannot be loaded";
        return false;
    }
    m_strError.clear();
    return true;
}

void* PluginLibrary::Resolve(const char* name) const {
    if (m_pHandle == nullptr) {
        return nullptr;
    }
    return ::dlsym(m_pHandle, name);
}

void PluginLibrary::Release() {
    if (m_pHandle != nullptr) {
        ::dlclose(m_pHandle);
        m_pHandle = nullptr;
    }
}

void PassDatabaseHandle(const PluginLibrary& library, DbConnection* database) {
    if (auto set_database =
            reinterpret_cast<SetDatabaseHandleProc>(library.Resolve(kSetDatabaseHandleExport))) {
        set_database(database);
    }
}
