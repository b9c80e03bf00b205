// http_gateway_bench.cpp: messages per second from the text-message spool folder through the HTTP3
// gateway channel to the loopback HTTP peer, with 1, 5 and 20 sending threads, on the path the host
// runs (the instance's data source set up as vantrell-setup does it, a tblSMSSent row per message).
// Every message is one GET request; each sending thread keeps its connection alive from one message
// to the next. The peer runs in this process, so the process's CPU figure includes its side of every
// request; the peer's threads' CPU is counted apart, and the figure is also given without it
// and without the benchmark's own thread (which only waits for the peer's count), as the gateway's.
// Last, the HTTP3 channel alone sends as many messages on this thread, without spooler or database:
// the CPU of the channel's side of the exchange (building the request, curl, the sockets) apart from
// the peer's.
// Prints figures only; the exit status is 1 when a run did not send every message.
//   build/bench/http_gateway_bench [backlog]     (default: 2000)
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>

#include "bench/bench_instance.h"
#include "common/vantrell_settings.h"
#include "platform/deployment_config.h"
#include "platform/timing_profile.h"
#include "testing/http_peer/http_peer.h"
#include "textsender/feeders/feeder_factory.h"
#include "textsender/feeders/message_feeder.h"

namespace fs = std::filesystem;

namespace {

// Starts `gateway` answering the HTTP3 channel's requests and points the channel at it. False, with
// the reason printed after `label`, when it cannot.
bool StartGateway(HttpPeer& gateway, const char* label) {
    gateway.SetHandler("/sendurl.asp",
                       [](const HttpPeerRequest&) { return HttpPeerReply::Ok("Send Successful"); });
    if (!gateway.Start()) {
        std::printf("%s: the peer did not start\n", label);
        return false;
    }
    std::FILE* conf = std::fopen(DeploymentConfigPath().c_str(), "w");
    if (conf == nullptr) {
        std::printf("%s: deployment.conf cannot be written\n", label);
        return false;
    }
    std::fprintf(conf, "Http3GatewayBase=%s\n", gateway.BaseUrl().c_str());
    std::fclose(conf);
    ReloadDeployment();
    return true;
}

bool Measure(const std::string& home, int threads, int backlog, int run) {
    HttpPeer gateway;
    const std::string label = std::to_string(threads) + " threads";
    if (!StartGateway(gateway, label.c_str())) {
        return false;
    }
    ChannelSettings& settings = ActiveFeederSettings();
    settings = ChannelSettings{};
    settings.Protocol = "HTTP3";
    settings.UserId = "bench";
    settings.Password = "bench";
    settings.MsgSize = 160;
    settings.GroupSMS = 1;

    const int made = WriteBenchBacklog(
        home + "/spool/Kestlebury/1", backlog, 1,
        [run](int i) { return "http" + std::to_string(run) + "-" + std::to_string(i); },
        [](int i) { return std::to_string(9000000000LL + i); });
    if (made < backlog) {
        std::printf("%2d threads: only %d spool files could be made\n", threads, made);
        return false;
    }
    const BenchSendRun sent = RunBenchSpooler(
        NewBenchSpooler(home, threads, "HTTP3", "HTTP3"), home, backlog, std::chrono::minutes(10),
        [&](std::chrono::milliseconds limit) {
            return gateway.WaitForRequests(static_cast<std::size_t>(backlog), limit);
        },
        [&] { return gateway.RequestCount(); });
    const std::size_t received = gateway.RequestCount();
    const double per_message = 1e6 / static_cast<double>(received > 0 ? received : 1);
    std::printf(
        "HTTP3 %2d threads backlog %6d: %6zu sent in %7.2f s  %8.1f msg/s  CPU %7.1f us/msg  %zu failed%s\n"
        "      CPU per message: peer %6.1f us, benchmark thread %5.1f us, gateway %7.1f us\n",
        threads, backlog, received, sent.seconds, received / sent.seconds, sent.cpu.Total() * per_message,
        sent.failed, sent.all ? "" : "  (incomplete)", sent.cpu.peer * per_message,
        sent.cpu.caller * per_message, sent.cpu.Gateway() * per_message);
    gateway.Stop();
    const std::string failed_folder = home + "/spool/Kestlebury/Failed";
    fs::remove_all(failed_folder);
    fs::create_directories(failed_folder);
    return sent.all && sent.failed == 0;
}

// The HTTP3 channel alone: `count` messages sent one after the other on this thread.
bool MeasureChannel(int count) {
    HttpPeer gateway;
    if (!StartGateway(gateway, "channel alone")) {
        return false;
    }
    ChannelSettings& settings = ActiveFeederSettings();
    settings = ChannelSettings{};
    settings.UserId = "bench";
    settings.Password = "bench";
    std::unique_ptr<CMessageFeeder> channel = MakeMessageFeeder("HTTP3", nullptr);
    int carry = 0;
    // The first message opens the connection; the figures are of those that reuse it.
    bool all = channel->Connect() && channel->Login() &&
               channel->SendMessage("9000000000", "benchmark message", 0, carry, nullptr);
    const double peer_before = PeerThreadsCpu();
    const double own_before = CallerThreadCpu();
    const auto start = std::chrono::steady_clock::now();
    int sent = 0;
    for (int i = 0; all && i < count; ++i) {
        all = channel->SendMessage(std::to_string(9000000001LL + i), "benchmark message", 0, carry, nullptr);
        sent += all ? 1 : 0;
    }
    const double own = CallerThreadCpu() - own_before;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double peer = PeerThreadsCpu() - peer_before;
    const double per_message = 1e6 / static_cast<double>(sent > 0 ? sent : 1);
    std::printf(
        "HTTP3 channel alone, 1 thread: %6d sent in %7.2f s  %8.1f msg/s  CPU per message: channel %6.1f "
        "us, peer %6.1f us%s\n",
        sent, seconds, sent / seconds, own * per_message, peer * per_message, all ? "" : "  (a send failed)");
    channel->Logout();
    channel->Disconnect();
    gateway.Stop();
    return all;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int backlog = argc > 1 ? std::atoi(argv[1]) : 2000;
    // The loopback peer is never reached through a proxy of this machine.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
        ::unsetenv(name);
    }
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    const std::string home = FreshBenchHome("http-gateway-bench");
    if (!MakeBenchInstance(home)) {
        std::printf("no instance could be set up in %s\n", home.c_str());
        return 1;
    }
    // Fixed pauses shortened a thousandfold (the spooler's pause between files among them); the HTTP
    // limits keep their floor.
    ScopedTimingScale scale(0.001);
    int run = 0;
    bool complete = true;
    for (int threads : {1, 5, 20}) {
        complete = Measure(home, threads, backlog, ++run) && complete;
    }
    complete = MeasureChannel(backlog) && complete;
    fs::remove_all(home);
    return complete ? 0 : 1;  // a run that lost or failed messages measured nothing worth reading
}
