// kestlebury.cpp: the entry points of the text-message spooler plug-in.
#include "common/db/db_connection.h"
#include "common/debug_log.h"
#include "common/message_server.h"
#include "textsender/engine/sms_message_spooler.h"
#include "textsender/feeders/message_feeder.h"

VANTRELL_PLUGIN_EXPORT CMessageSpooler* InitSpooler() {
    CMessageSpooler* spooler = nullptr;
    try {
        spooler = new CSMSMessageSpooler();
    } catch (...) {
        KestleburyLog().Write("\n Could not create the spooler object");
    }
    try {
        LoadFeederSettings();
    } catch (...) {
        KestleburyLog().Write("\n Could not read the channel settings");
    }
    return spooler;
}

// The spooler opens its own connection; the host's is not needed.
VANTRELL_PLUGIN_EXPORT void SetDatabaseHandle(DbConnection* /*connection*/) {}
