// host_test_support.h: what the host's tests share (header only, so it stays out of the host itself):
// registry entries for plug-ins, the test plug-ins' paths and trace, and a recording message sink.
#pragma once
#include <fstream>
#include <string>
#include <vector>

#include "host/core/host_log.h"
#include "platform/instance_home.h"
#include "platform/registry_store.h"

#ifndef VANTRELL_TEST_PLUGIN_DIR
#error "host tests need VANTRELL_TEST_PLUGIN_DIR"
#endif

// Path of a test plug-in module built beside the tests ("TestSpooler" -> ".../lib/TestSpooler.so").
inline std::string TestPlugin(const std::string& name) {
    return std::string(VANTRELL_TEST_PLUGIN_DIR) + "/" + name + ".so";
}

inline constexpr const char* kTestRoot = "SOFTWARE\\Dunmarrow\\Vantrell";

// Writes one entry of Spoolers or Servers ("#1", "MessageServer", ...). An empty spool folder writes none.
inline void WritePluginEntry(const std::string& list, const std::string& entry, const std::string& name,
                             const std::string& library, unsigned active, unsigned thread_count,
                             const std::string& spool_dir = "") {
    const std::string path = std::string(kTestRoot) + "\\" + list + "\\" + entry;
    RegistryStore::CreateKey(path);
    RegistryStore::WriteDword(path, "Active", active);
    RegistryStore::WriteString(path, "DLLLocation", library);
    RegistryStore::WriteString(path, "Name", name);
    if (!spool_dir.empty()) {
        RegistryStore::WriteString(path, "SpoolDir", spool_dir);
    }
    RegistryStore::WriteDword(path, "ThreadCount", thread_count);
}

// The lines the test plug-ins traced so far in the current instance.
inline std::vector<std::string> PluginTrace() {
    std::ifstream in(InstancePath("plugin-trace.txt"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// How many trace lines equal `line`.
inline int CountTrace(const std::string& line) {
    int count = 0;
    for (const auto& traced : PluginTrace()) {
        count += traced == line ? 1 : 0;
    }
    return count;
}

// Keeps every message box the host shows; installed for its own life. Not copyable.
class RecordingHostMessages : public HostMessageSink {
public:
    RecordingHostMessages() : m_pPrevious(InstallHostMessageSink(this)) {}
    ~RecordingHostMessages() override { InstallHostMessageSink(m_pPrevious); }
    RecordingHostMessages(const RecordingHostMessages&) = delete;
    RecordingHostMessages& operator=(const RecordingHostMessages&) = delete;

    void ShowMessage(const std::string& caption, const std::string& text,
                     const std::string& detail) override {
        m_Texts.push_back(caption == kHostCaption ? text : caption + ": " + text);
        m_Details.push_back(detail);
    }

    std::vector<std::string> m_Texts;    // in order; "<caption>: " before texts of another caption
    std::vector<std::string> m_Details;  // the detail shown with each text, "" when none

private:
    HostMessageSink* m_pPrevious;
};

#ifdef VANTRELL_BIN_DIR
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/program_launcher.h"
#include "testing/support/temp_home.h"

// Path of vantrell-setup beside the host.
inline std::string SetupProgram() {
    return std::string(VANTRELL_BIN_DIR) + "/vantrell-setup";
}

// Makes a complete instance (registry, data source, folders) in `home` with vantrell-setup. False when
// the program is missing or fails.
inline bool SetUpInstance(const std::string& home) {
    int code = -1;
    std::string error;
    return ProgramLauncher::RunAndWait(SetupProgram(), {SetupProgram(), "--home", home}, code, error) &&
           code == 0;
}

// A suite whose tests share one instance made by vantrell-setup in `s_pHome`: the data source stays
// bound to one instance per process (the ODBC installer library stays loaded in the process, as in the
// host, see host/main.cpp, and its cached ini entries must keep naming the same instance). Every test
// starts with no plug-in trace, the folder `m_SpoolDir`, no spooler listed and the test server listed as
// "MessageServer" with 2 threads. Where the instance could not be made the test is skipped: a derived
// SetUp returns when IsSkipped().
class HostInstanceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ::dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_NODELETE);
        s_pHome = new TempHome();
        s_bReady = std::filesystem::exists(SetupProgram()) && SetUpInstance(s_pHome->Path());
    }
    static void TearDownTestSuite() {
        delete s_pHome;
        s_pHome = nullptr;
    }
    void SetUp() override {
        if (!s_bReady) {
            GTEST_SKIP() << "vantrell-setup is not built or failed";
        }
        std::filesystem::remove(InstancePath("plugin-trace.txt"));
        m_SpoolDir = s_pHome->Path() + "/spool/test";
        std::filesystem::create_directories(m_SpoolDir);
        RegistryStore::DeleteKey(std::string(kTestRoot) + "\\Spoolers");
        RegistryStore::DeleteKey(std::string(kTestRoot) + "\\Servers");
        WritePluginEntry("Servers", "MessageServer", "Vantrell SMS Service Request Server",
                         TestPlugin("TestServer"), 1, 2);
    }

    static inline TempHome* s_pHome = nullptr;
    static inline bool s_bReady = false;
    std::string m_SpoolDir;  // the instance's "spool/test"
};
#endif
