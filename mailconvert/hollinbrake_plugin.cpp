// hollinbrake_plugin.cpp: the entry points of the mail spooler plug-in and the module's own state
// (its debug log and the host's database connection), which live from load to unload.
#include <exception>

#include "common/debug_log.h"
#include "common/message_server.h"
#include "mailconvert/mail_converter_thread.h"
#include "mailconvert/mail_database.h"

namespace {

CDebugLog g_Log;
MailDatabase g_Database;

// Opens the debug log when the module is loaded and closes it at unload; defined after the objects
// it uses, so it is made after and destroyed before them.
struct ModuleLifetime {
    ModuleLifetime() {
        try {
            g_Log.Open("Software\\Dunmarrow\\Vantrell", "Hollinbrake");
        } catch (...) {
            // no debug log then; the spooler works without one
        }
    }
    ~ModuleLifetime() {
        g_Database.SetConnection(nullptr);
        g_Log.Close();
    }
};
ModuleLifetime g_Module;

}  // namespace

VANTRELL_PLUGIN_EXPORT CMessageSpooler* InitSpooler() {
    try {
        return new CMailConverterThread(&g_Log, &g_Database);
    } catch (...) {
        return nullptr;
    }
}

VANTRELL_PLUGIN_EXPORT void SetDatabaseHandle(DbConnection* connection) {
    g_Database.SetConnection(connection);
}
