// kestlebury_bench.cpp: messages per second from the text-message spool folder to a peer, with one
// sending thread and with a pool, at several backlogs, on the path the host runs: the spooler opens
// the instance's data source "Vantrell" (set up as vantrell-setup does it), and every message it sends
// writes its tblSMSSent row and updates its RequestMobile row, as after a mail.
// Prints the rate, the cost per hand-over and the CPU time per message (user and system), so a cost
// that grows with the backlog or a database that flushes the disk for every row shows on every run.
// Prints figures only.
//   build/bench/kestlebury_bench [--priority-folders N] [--channel SIMULATOR|SMPP] [--centre-port P]
//                                [--run one|pool] [--syscalls FILE] [backlog ...]
//   (default: 1 folder, SIMULATOR, both runs; backlogs 100 10000 100000)
// With N above 1 the scan serves the folders 1 to N and the backlog waits in folder N, the lowest
// priority, as in an instance that vantrell-setup made (N = 5).
//
// SIMULATOR sends to the in-process simulator peer (its CPU time counts with ours). SMPP sends through
// the SMPP channel to the tests' message centre (testing/smpp_centre), a node.js process of its own
// whose CPU time does not count; it is started here, or with --centre-port the one already listening
// there is used. A message counts as sent once its RequestMobile row is updated.
//
// --syscalls FILE attaches `strace -c -f` to this process for the span of each run only (not the
// set-up, nor the writing of the backlog) and prints the calls per message; strace's table per
// system call goes to FILE.<run number>. The centre, started before strace attaches, is never traced.
// What the bench does meanwhile (a look at two folders every 10 ms) is counted too. E.g.
//   taskset -c 2-3 build/bench/kestlebury_bench --channel SMPP --run one --syscalls /tmp/smpp 2000
// The same by hand, with strace over the whole process (the set-up and the backlog files then count):
//   node testing/smpp_centre/smpp_centre.js '{"quiet":true,"lifetime_ms":3600000}' &  # prints its port
//   strace -c -f -o /tmp/smpp.txt build/bench/kestlebury_bench --channel SMPP --centre-port PORT 2000
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_instance.h"
#include "common/db/db_statement.h"
#include "common/vantrell_settings.h"
#include "platform/timing_profile.h"
#include "testing/simulator_peer/simulator_peer.h"
#include "testing/smpp_centre/smpp_centre.h"
#include "textsender/feeders/message_feeder.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kMailRequestType = 1;  // the rows a mail leaves: what the send path updates

struct Run {
    const char* name;
    const char* protocol;  // decides the thread count
    int threads;
};

struct Options {
    int lowest = 1;
    std::string channel = "SIMULATOR";
    int centre_port = 0;   // SMPP: a centre already listening there
    std::string only;      // "one" or "pool": that run alone
    std::string syscalls;  // where strace's tables go; empty: no strace
    std::vector<int> backlogs;
};

void UsePeer(std::uint16_t port, const std::string& user, const std::string& password) {
    ChannelSettings& settings = ActiveFeederSettings();
    settings = ChannelSettings{};
    settings.IpAddress = "127.0.0.1";
    settings.Port = port;
    settings.UserId = user;
    settings.Password = password;
    settings.MsgSize = 160;
    settings.GroupSMS = 1;
}

std::string RequestId(int run, int i) {
    return "bench" + std::to_string(run) + "-" + std::to_string(i);
}

std::string Number(int i) {
    return "+49170" + std::to_string(1000000 + i);
}

long long CountRows(DbConnection& db, const std::string& sql, const std::string& prefix) {
    DbStatement statement(db);
    std::vector<DbRow> rows;
    if (!statement.Query(sql, {prefix + "%"}, {{DbType::kInteger}}, rows) || rows.size() != 1) {
        return -1;
    }
    return rows[0][0].Int();
}

long long UpdatedRows(DbConnection& db, const std::string& prefix) {
    return CountRows(db, "SELECT COUNT(*) FROM RequestMobile WHERE Status = 0 AND RequestId LIKE ?", prefix);
}

// The far end of one run, with what it has accepted so far.
class Destination {
public:
    virtual ~Destination() = default;
    // Starts it (where it runs here) and points the channel settings at it.
    virtual bool Start() = 0;
    // Waits at most `limit` until `count` messages were accepted; true when they were.
    virtual bool Await(std::size_t count, std::chrono::milliseconds limit) = 0;
    virtual std::size_t Accepted() = 0;
    // What Accepted() says, where that is cheap to ask while the run goes on; 0 where it is not.
    virtual std::size_t AcceptedSoFar() { return Accepted(); }
    virtual std::string Submits() = 0;
};

class SimulatorDestination final : public Destination {
public:
    bool Start() override {
        if (!m_Peer.Start()) {
            return false;
        }
        UsePeer(m_Peer.Port(), "simulator", "simulator");
        return true;
    }
    bool Await(std::size_t count, std::chrono::milliseconds limit) override {
        return m_Peer.WaitForAcceptedNumbers(count, limit);
    }
    std::size_t Accepted() override { return m_Peer.AcceptedNumberCount(); }
    std::string Submits() override { return std::to_string(m_Peer.MessageCount()) + " submits"; }
    ~SimulatorDestination() override { m_Peer.Stop(); }

private:
    // Only counts are read from the peer, so its memory stays flat.
    simulator_peer::SimulatorPeer m_Peer{simulator_peer::SimulatorPeerOptions::CountsOnly()};
};

// The centre's own count is not read: its output would cost this process a read per line. While the
// run goes on, the backlog counts as done once the spool folder and the taking folder are empty (a
// file leaves the taking folder only after its rows were written); the rows are counted afterwards,
// since a count in the database every few milliseconds would read the whole table each time.
class SmppDestination final : public Destination {
public:
    SmppDestination(int port, DbConnection& db, std::string prefix, std::string folder, std::string taking)
        : m_nPort(port),
          m_Db(db),
          m_strPrefix(std::move(prefix)),
          m_strFolder(std::move(folder)),
          m_strTaking(std::move(taking)) {}
    bool Start() override {
        if (m_nPort == 0) {
            if (!m_Centre.Start(R"({"quiet":true,"lifetime_ms":3600000})")) {
                return false;
            }
            m_nPort = m_Centre.Port();
        }
        UsePeer(static_cast<std::uint16_t>(m_nPort), "bench", "bench");
        return true;
    }
    bool Await(std::size_t /*count*/, std::chrono::milliseconds limit) override {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (fs::is_empty(m_strFolder) && fs::is_empty(m_strTaking)) {
                return true;
            }
            if (std::chrono::steady_clock::now() >= end) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    std::size_t AcceptedSoFar() override { return 0; }
    std::size_t Accepted() override {
        const long long rows = UpdatedRows(m_Db, m_strPrefix);
        return rows > 0 ? static_cast<std::size_t>(rows) : 0;
    }
    std::string Submits() override { return "SMPP"; }

private:
    int m_nPort;
    DbConnection& m_Db;
    std::string m_strPrefix;
    std::string m_strFolder;
    std::string m_strTaking;
    SmppCentre m_Centre;
};

// `strace -c -f` attached to this process from Attach to Detach.
class SyscallCount {
public:
    bool Attach(const std::string& file) {
        m_strFile = file;
        // Lets strace, a child, trace its parent where Yama asks for that.
        ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
        const std::string self = std::to_string(::getpid());
        std::vector<std::string> args = {"strace", "-c", "-f", "-o", file, "-p", self};
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        if (::posix_spawnp(&m_Pid, "strace", nullptr, nullptr, argv.data(), environ) != 0) {
            m_Pid = -1;
            return false;
        }
        // Attached once this thread shows a tracer; a moment more for the other threads.
        for (int i = 0; i < 1000 && !Traced(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return Traced();
    }
    // Detaches (strace writes its table) and gives the calls counted, -1 when unknown.
    long long Detach() {
        if (m_Pid <= 0) {
            return -1;
        }
        ::kill(m_Pid, SIGINT);
        int status = 0;
        ::waitpid(m_Pid, &status, 0);
        m_Pid = -1;
        std::ifstream table(m_strFile);
        std::string line;
        long long total = -1;
        while (std::getline(table, line)) {
            if (line.find(" total") == std::string::npos) {
                continue;
            }
            // % time, seconds, usecs/call, calls, [errors,] "total"
            std::istringstream fields(line);
            std::string percent, seconds, per_call;
            fields >> percent >> seconds >> per_call >> total;
        }
        return total;
    }

private:
    static bool Traced() {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("TracerPid:", 0) == 0) {
                return std::atoi(line.c_str() + 10) != 0;
            }
        }
        return false;
    }

    pid_t m_Pid = -1;
    std::string m_strFile;
};

void Measure(const std::string& home, const std::string& folder, DbConnection& db, const Options& options,
             int run_number, const Run& run, int backlog) {
    const std::string prefix = "bench" + std::to_string(run_number) + "-";
    std::unique_ptr<Destination> peer;
    if (options.channel == "SMPP") {
        peer = std::make_unique<SmppDestination>(options.centre_port, db, prefix, folder,
                                                 home + "/spool/Kestlebury/InProccess");
    } else {
        peer = std::make_unique<SimulatorDestination>();
    }
    if (!peer->Start()) {
        std::printf("%-12s backlog %7d: the peer did not start\n", run.name, backlog);
        return;
    }
    if (!AddBenchRequestRows(db, kMailRequestType, prefix, backlog)) {
        std::printf("%-12s backlog %7d: the request rows could not be written\n", run.name, backlog);
        return;
    }
    const int made = WriteBenchBacklog(
        folder, backlog, kMailRequestType, [run_number](int i) { return RequestId(run_number, i); }, Number);
    if (made < backlog) {
        std::printf("%-12s backlog %7d: only %d spool files could be made\n", run.name, backlog, made);
        return;
    }
    SyscallCount syscalls;
    const std::string table = options.syscalls + "." + std::to_string(run_number);
    if (!options.syscalls.empty() && !syscalls.Attach(table)) {
        std::printf("%-12s backlog %7d: strace did not attach\n", run.name, backlog);
    }
    // Done once every number was accepted and no file is still being taken (its rows are written
    // before its file leaves the taking folder). A message the peer got twice counts once.
    const std::string taking = home + "/spool/Kestlebury/InProccess";
    const BenchSendRun sent = RunBenchSpooler(
        NewBenchSpooler(home, run.threads, run.protocol, options.channel), home, backlog,
        std::chrono::minutes(180),  // a million files with one thread take about half an hour
        [&](std::chrono::milliseconds limit) {
            return peer->Await(static_cast<std::size_t>(backlog), limit) && fs::is_empty(taking);
        },
        // Counted only while no file is being taken, so the run never ends with one on its way.
        [&] { return fs::is_empty(taking) ? peer->AcceptedSoFar() : std::size_t{0}; });
    const long long calls = options.syscalls.empty() ? -1 : syscalls.Detach();
    const std::size_t received = peer->Accepted();
    const double per = 1e6 / static_cast<double>(received > 0 ? received : 1);
    const double user = sent.cpu.user * per;
    const double system = sent.cpu.system * per;
    const long long updated = UpdatedRows(db, prefix);
    std::printf(
        "%-12s backlog %7d: %7zu sent in %8.2f s  %9.1f msg/s  %9.1f us per hand-over  CPU %7.1f us/msg "
        "(user %6.1f, system %6.1f; gateway %6.1f)  %lld rows updated  %s%s\n",
        run.name, backlog, received, sent.seconds, received / sent.seconds, sent.seconds * per, user + system,
        user, system, sent.cpu.Gateway() * per, updated, peer->Submits().c_str(),
        sent.all ? "" : "  (incomplete)");
    if (calls >= 0) {
        std::printf("%-12s backlog %7d: %lld system calls, %.1f per message (strace table in %s)\n", run.name,
                    backlog, calls,
                    static_cast<double>(calls) / static_cast<double>(received > 0 ? received : 1),
                    table.c_str());
    }
    peer.reset();
    const std::string failed_folder = home + "/spool/Kestlebury/Failed";
    fs::remove_all(failed_folder);
    fs::create_directories(failed_folder);
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--priority-folders" && has_value) {
            options.lowest = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--channel" && has_value) {
            options.channel = argv[++i];
        } else if (arg == "--centre-port" && has_value) {
            options.centre_port = std::atoi(argv[++i]);
        } else if (arg == "--run" && has_value) {
            options.only = argv[++i];
        } else if (arg == "--syscalls" && has_value) {
            options.syscalls = argv[++i];
        } else {
            options.backlogs.push_back(std::atoi(argv[i]));
        }
    }
    if (options.channel != "SIMULATOR" && options.channel != "SMPP") {
        std::printf("--channel takes SIMULATOR or SMPP\n");
        return 2;
    }
    if (options.backlogs.empty()) {
        options.backlogs = {100, 10000, 100000};
    }
    const std::string home = FreshBenchHome("kestlebury-bench");
    if (!MakeBenchInstance(home, options.lowest)) {
        std::printf("no instance could be set up in %s\n", home.c_str());
        return 1;
    }
    // The bench's own connection, to write the request rows and count the outcome.
    DbConnection db;
    if (!OpenBenchDataSource(db, home)) {
        return 1;
    }
    // Fixed pauses shortened a thousandfold; the peer answers well within the shortened answer wait.
    ScopedTimingScale scale(0.001);
    const Run runs[] = {{"one thread", options.channel.c_str(), 1}, {"pool of 15", "HTTP3", 15}};
    int run_number = 0;
    for (const Run& run : runs) {
        if (!options.only.empty() && (options.only == "one") != (run.threads == 1)) {
            continue;
        }
        for (int backlog : options.backlogs) {
            if (backlog > 0) {
                Measure(home, home + "/spool/Kestlebury/" + std::to_string(options.lowest), db, options,
                        ++run_number, run, backlog);
            }
        }
    }
    db.Disconnect();
    fs::remove_all(home);
    return 0;
}
