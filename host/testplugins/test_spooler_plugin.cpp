// test_spooler_plugin.cpp: a spooler plug-in for tests. It consumes each spool file like the base
// spooler and posts a notice per file; every call of the host is traced (plugin_trace.h).
// Variants are built from this file with one of:
//   TEST_SPOOLER_NO_INIT          exports no InitSpooler
//   TEST_SPOOLER_NO_DATABASE      exports no SetDatabaseHandle
//   TEST_SPOOLER_ENDS_BY_ITSELF   the thread ends right after starting (InitInstance fails)
#include <string>

#include "common/event_notice.h"
#include "common/main_window_port.h"
#include "common/message_server.h"
#include "common/message_spooler.h"
#include "host/testplugins/plugin_trace.h"

namespace {

std::string BaseName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Made by InitSpooler; the host sets its folder and count, then its thread owns it (see CMessageSpooler).
class CTestSpooler : public CMessageSpooler {
public:
    CTestSpooler() { TracePluginCall("InitSpooler"); }
    ~CTestSpooler() override { TracePluginCall("~CTestSpooler"); }

    void SetSpoolDir(const std::string& folder) override {
        TracePluginCall("SetSpoolDir " + folder);
        CMessageSpooler::SetSpoolDir(folder);
    }
    void StopRunning() override {
        TracePluginCall("StopRunning");
        CMessageSpooler::StopRunning();
    }
    void ProcessMessage(const std::string& path) override {
        TracePluginCall("ProcessMessage " + BaseName(path));
        PostEventNotice(kActionProcessingMessage, BaseName(path), LOG_SMS);
        CMessageSpooler::ProcessMessage(path);
    }

protected:
    bool InitInstance() override {
        TracePluginCall("InitInstance threads " + std::to_string(GetThreadCount()));
#ifdef TEST_SPOOLER_ENDS_BY_ITSELF
        return false;
#else
        return CMessageSpooler::InitInstance();
#endif
    }
};

}  // namespace

#ifndef TEST_SPOOLER_NO_INIT
VANTRELL_PLUGIN_EXPORT CMessageSpooler* InitSpooler() {
    try {
        return new CTestSpooler();
    } catch (...) {
        return nullptr;
    }
}
#endif

#ifndef TEST_SPOOLER_NO_DATABASE
VANTRELL_PLUGIN_EXPORT void SetDatabaseHandle(DbConnection* connection) {
    TracePluginCall(std::string("SetDatabaseHandle ") + (connection != nullptr ? "connection" : "null"));
}
#endif
