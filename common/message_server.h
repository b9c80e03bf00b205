// message_server.h: what the host sees of a server plug-in, and the entry points every plug-in
// library exports.
//
// A plug-in library is a .so built with -fvisibility=hidden that exports, with C linkage:
//   InitSpooler        spooler plug-ins (required): a new CMessageSpooler-derived object, or null;
//                      called whenever the host needs a spooler object (at start and at each restart)
//   InitServer         server plug-ins (required): a new CMessageServer-derived object, or null;
//                      called once while the library is loaded
//   SetDatabaseHandle  both (optional): the host's shared database connection, called once after
//                      loading, before any start; the connection outlives every start of the plug-in
// No exception may leave an entry point or a virtual call below: catch, log, return failure.
#pragma once
#include <cstdint>

#include "platform/worker_thread.h"

class CMessageSpooler;
class DbConnection;

// Made by the plug-in's InitServer and owned by the host's server manager, which deletes it (through
// the virtual destructor, before releasing the library) when it unloads the plug-ins. Every call comes
// from the host's user-interface thread; the server runs its own worker thread between Start and Stop.
// The slot order is part of the plug-in contract.
class CMessageServer {
public:
    virtual ~CMessageServer() = default;

    // Starts the worker thread; its handle, or an empty handle when it could not be started.
    virtual ThreadHandle Start() = 0;
    virtual void Reserved1() {}
    // Asks the worker thread to end and returns; the host then waits for the handle to report the end.
    virtual void Stop() = 0;
    virtual void Reserved2() {}
    virtual void Reserved3() {}
    // The number of workers to use from the next Start on.
    virtual void SetThreadCount(std::int32_t count) = 0;
    // The running worker thread's handle; an empty handle when none runs.
    virtual ThreadHandle GetThreadHandle() = 0;
};

// Entry point types, resolved by name with dlsym.
extern "C" {
using InitSpoolerProc = CMessageSpooler* (*)();
using InitServerProc = CMessageServer* (*)();
using SetDatabaseHandleProc = void (*)(DbConnection* connection);
}

inline constexpr const char* kInitSpoolerExport = "InitSpooler";
inline constexpr const char* kInitServerExport = "InitServer";
inline constexpr const char* kSetDatabaseHandleExport = "SetDatabaseHandle";

// Marks a plug-in's entry point definitions:
//   VANTRELL_PLUGIN_EXPORT CMessageServer* InitServer() { ... }
#define VANTRELL_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
