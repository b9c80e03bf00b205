// tolvarn_entry.cpp: the entry points of the Tolvarn plug-in module, and its load and unload steps.
#include <new>

#include "common/debug_log.h"
#include "common/message_server.h"
#include "common/registry_layout.h"
#include "pollserver/poll_server.h"
#include "pollserver/tolvarn_log.h"

namespace {

__attribute__((constructor)) void LoadTolvarn() {
    try {
        TolvarnDebugLog().Open(RegistryLayout::kRoot, RegistryLayout::DebugLogs::kTolvarn);
    } catch (...) {
        // Without a debug log the module still works.
    }
}

__attribute__((destructor)) void UnloadTolvarn() {
    TolvarnDebugLog().Close();
}

}  // namespace

VANTRELL_PLUGIN_EXPORT CMessageServer* InitServer() {
    try {
        return new CPollServer();
    } catch (...) {
        return nullptr;
    }
}

VANTRELL_PLUGIN_EXPORT void SetDatabaseHandle(DbConnection* /*connection*/) {}
