// test_server_plugin.cpp: a server plug-in for tests. Its worker thread waits until it is stopped and
// posts a notice when it starts and stops; every call of the host is traced (plugin_trace.h).
// Variants are built from this file with one of:
//   TEST_SERVER_NO_INIT         exports no InitServer
//   TEST_SERVER_NULL_OBJECT     InitServer returns null
//   TEST_SERVER_START_FAILS     Start returns an empty handle
//   TEST_SERVER_NO_DATABASE     exports no SetDatabaseHandle
//   TEST_SERVER_ENDS_BY_ITSELF  the worker thread ends at once after starting
#include <atomic>
#include <memory>
#include <string>

#include "common/event_notice.h"
#include "common/main_window_port.h"
#include "common/message_server.h"
#include "host/testplugins/plugin_trace.h"
#include "platform/wake_event.h"
#include "platform/worker_thread.h"

namespace {

// Made by CTestServer::Start; deletes itself when its thread ends. The stop event is shared with the
// server, which sets it.
class TestServerThread : public WorkerThread {
public:
    TestServerThread(std::shared_ptr<WakeEvent> stop, int thread_count)
        : m_pStop(std::move(stop)), m_nThreadCount(thread_count) {}

protected:
    int Run() override {
        PostEventNotice(kActionMessageServerStarted,
                        "Test Server (" + std::to_string(m_nThreadCount) + " threads)", LOG_SMS);
#ifndef TEST_SERVER_ENDS_BY_ITSELF
        while (!m_pStop->Wait(std::chrono::milliseconds(100))) {
        }
#endif
        TracePluginCall("server thread ends");
        PostEventNotice(kActionMessageServerStopped, std::string("Test Server"), LOG_SMS);
        return 0;
    }

private:
    std::shared_ptr<WakeEvent> m_pStop;
    int m_nThreadCount;
};

// Owned by the host's server manager; every call on the host's thread.
class CTestServer : public CMessageServer {
public:
    CTestServer() { TracePluginCall("InitServer"); }
    ~CTestServer() override { TracePluginCall("~CTestServer"); }

    ThreadHandle Start() override {
        TracePluginCall("Start");
#ifdef TEST_SERVER_START_FAILS
        return ThreadHandle();
#else
        m_pStop = std::make_shared<WakeEvent>();
        auto thread = std::make_unique<TestServerThread>(m_pStop, m_nThreadCount);
        ThreadHandle handle = thread->Handle();  // before the start: the thread may end and go at once
        if (!thread->CreateThread()) {
            return ThreadHandle();
        }
        thread.release();  // belongs to its thread now
        m_Thread = handle;
        return m_Thread;
#endif
    }
    void Stop() override {
        TracePluginCall("Stop");
        if (m_pStop) {
            m_pStop->Set();
        }
    }
    void SetThreadCount(std::int32_t count) override {
        m_nThreadCount = count;
        TracePluginCall("SetThreadCount " + std::to_string(count));
    }
    ThreadHandle GetThreadHandle() override {
        return m_Thread.IsValid() && m_Thread.IsRunning() ? m_Thread : ThreadHandle();
    }

private:
    std::shared_ptr<WakeEvent> m_pStop;
    ThreadHandle m_Thread;
    std::int32_t m_nThreadCount = 0;
};

}  // namespace

#ifndef TEST_SERVER_NO_INIT
VANTRELL_PLUGIN_EXPORT CMessageServer* InitServer() {
#ifdef TEST_SERVER_NULL_OBJECT
    TracePluginCall("InitServer null");
    return nullptr;
#else
    try {
        return new CTestServer();
    } catch (...) {
        return nullptr;
    }
#endif
}
#endif

#ifndef TEST_SERVER_NO_DATABASE
VANTRELL_PLUGIN_EXPORT void SetDatabaseHandle(DbConnection* connection) {
    TracePluginCall(std::string("SetDatabaseHandle ") + (connection != nullptr ? "connection" : "null"));
}
#endif
