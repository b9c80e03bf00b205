// The HTTP3 gateway channel inside the headless host with a pool of 20 sending threads: a thousand
// text-message files go to the loopback gateway, each exactly once, and leave the spool.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "common/registry_key.h"
#include "platform/registry_store.h"
#include "testing/http_peer/http_peer.h"
#include "testing/support/child_process.h"
#include "testing/support/instance_paths.h"
#include "testing/support/refusing_simulator_port.h"
#include "testing/support/temp_home.h"
#include "textsender/test_support/fake_channel.h"

namespace {

using namespace std::chrono_literals;

constexpr int kHttpMessages = 1000;
constexpr DWORD kThreads = 20;

// Every message file still in the spool, those in "Failed" too. The folders a file moves between are
// counted while they are watched; "Failed", where a file stays, after them, so none is missed.
int FilesInTheSpool(const std::string& spool) {
    const std::size_t moving = SpoolFilesLeft(spool);
    return static_cast<int>(moving + TmpFiles(spool + "/Failed").size());
}

// Each folder of the spool that holds files, with how many.
std::string WhereTheFilesAre(const std::string& spool) {
    std::string where;
    for (const char* folder : {"", "/InProccess", "/0", "/1", "/2", "/3", "/4", "/5", "/Failed"}) {
        const std::size_t count = TmpFiles(spool + folder).size();
        if (count > 0) {
            where += std::string("spool") + folder + ": " + std::to_string(count) + " files\n";
        }
    }
    return where;
}

// The host's output without the lines every run has: the start of each thread and each message sent.
std::string UnusualLines(const std::string& output) {
    std::istringstream lines(output);
    std::string unusual;
    for (std::string line; std::getline(lines, line) && unusual.size() < 4000;) {
        if (line.find("| SMS Message Sent |") == std::string::npos &&
            line.find("| Vantrell Spool Processor Started |") == std::string::npos) {
            unusual += line + "\n";
        }
    }
    return unusual;
}

std::string NumberOf(int index) {
    return std::to_string(9000000000LL + index);  // 10 digits: the gateway gets it unchanged
}

}  // namespace

TEST(HttpEndToEndTest, AThousandFilesGoThroughHttp3WithTwentyThreadsEachExactlyOnce) {
    const std::string setup_program = kBinDir + "/vantrell-setup";
    const std::string host_program = kBinDir + "/vantrell";
    for (const std::string& program : {setup_program, host_program}) {
        if (!std::filesystem::exists(program)) {
            GTEST_SKIP() << program << " is not built";
        }
    }
    // The host inherits this environment: the loopback gateway is never reached through a proxy.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
        ::unsetenv(name);
    }
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    TempHome home;
    {
        ChildProcess setup({setup_program, "--home", home.Path()}, {});
        ASSERT_TRUE(setup.Started());
        ASSERT_EQ(setup.Wait(), 0) << setup.Output();
        ASSERT_TRUE(PointSimulatorChannelsAtARefusingPort());
    }
    HttpPeer gateway;
    gateway.SetHandler("/sendurl.asp",
                       [](const HttpPeerRequest&) { return HttpPeerReply::Ok("Send Successful"); });
    ASSERT_TRUE(gateway.Start());
    {
        std::ofstream conf(home.Path() + "/deployment.conf", std::ios::app);
        conf << "\nHttp3GatewayBase=" << gateway.BaseUrl() << "\n";
    }
    const std::string key = kRoot + "\\Feeders\\HTTP3";
    ASSERT_EQ(RegistryStore::WriteString(kRoot + "\\Feeders", "Protocol", "HTTP3"), 0u);
    RegistryStore::CreateKey(key);
    ASSERT_EQ(RegistryStore::WriteString(key, "UserId", "vantrell"), 0u);
    {
        CRegistryKey registry(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(registry.OpenKey(kRoot));
        ASSERT_TRUE(registry.OpenSubKey("Feeders\\HTTP3"));
        registry.SetProtectedValue("Password", "pw");
    }
    ASSERT_EQ(RegistryStore::WriteDword(key, "MsgSize", 160), 0u);
    ASSERT_EQ(RegistryStore::WriteDword(key, "GroupSMS", 1), 0u);
    ASSERT_EQ(RegistryStore::WriteDword(kRoot + "\\Spoolers\\#1", "ThreadCount", kThreads), 0u);

    const std::string spool = home.Path() + "/spool/Kestlebury";
    for (int i = 0; i < kHttpMessages; ++i) {
        ASSERT_FALSE(WriteMessageFile(spool, {NumberOf(i)}, "message " + std::to_string(i)).empty());
    }

    ChildProcess host({host_program, "--headless"}, {"VANTRELL_TIMING_SCALE=0.001"});
    ASSERT_TRUE(host.Started());
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    while ((gateway.RequestCount() < kHttpMessages || FilesInTheSpool(spool) > 0) &&
           std::chrono::steady_clock::now() < deadline) {
        // Reading the host's output meanwhile keeps its notices from filling the pipe and blocking it.
        host.AwaitOutput("\x01", 1s);
    }
    host.Signal(SIGTERM);
    EXPECT_EQ(host.Wait(), 0) << host.Output().substr(0, 4000);

    EXPECT_EQ(FilesInTheSpool(spool), 0) << WhereTheFilesAre(spool) << UnusualLines(host.Output());
    std::map<std::string, int> per_message;
    for (const HttpPeerRequest& request : gateway.Requests()) {
        EXPECT_EQ(request.Query("user"), "vantrell");
        EXPECT_EQ(request.Query("pwd"), "pw");
        ++per_message[request.Query("mobileno") + ":" + request.Query("msgtext")];
    }
    EXPECT_EQ(gateway.RequestCount(), static_cast<std::size_t>(kHttpMessages));
    for (int i = 0; i < kHttpMessages; ++i) {
        EXPECT_EQ(per_message[NumberOf(i) + ":message " + std::to_string(i)], 1) << i;
    }
    // One request per message, but each sending thread keeps its connection from one message to the
    // next (20 connections when none of them sat idle past the keep-alive limit on a loaded machine).
    EXPECT_GE(gateway.ConnectionCount(), 1);
    EXPECT_LT(gateway.ConnectionCount(), kHttpMessages / 10);
}
