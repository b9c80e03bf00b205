// kestlebury_bench.cpp: messages per second from the text-message spool folder to the simulator peer,
// with one sending thread and with a pool, at several backlogs, on the path the host runs: the
// spooler opens the instance's data source "Vantrell" (set up as vantrell-setup does it), and every
// message it sends writes its tblSMSSent row and updates its RequestMobile row, as after a mail.
// Prints the rate, the cost per hand-over and the CPU time per message (user and system; the
// in-process peer included), so a cost that grows with the backlog or a database that flushes the
// disk for every row shows on every run. Prints figures only.
//   build/bench/kestlebury_bench [--priority-folders N] [--runs one|pool|both] [backlog ...]
//   (defaults: 1, both, 100 10000 100000)
// With N above 1 the scan serves the folders 1 to N and the backlog waits in folder N, the lowest
// priority, as in an instance that vantrell-setup made (N = 5). --runs picks the one-thread run, the
// pool run or both (a backlog of a million takes long with one thread).
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "bench/bench_instance.h"
#include "common/db/db_statement.h"
#include "common/db/vantrell_data_source.h"
#include "common/vantrell_settings.h"
#include "platform/timing_profile.h"
#include "testing/simulator_peer/simulator_peer.h"
#include "textsender/feeders/message_feeder.h"

namespace fs = std::filesystem;

namespace {

constexpr int kMailRequestType = 1;  // the rows a mail leaves: what the send path updates

struct Run {
    const char* name;
    const char* protocol;  // decides the thread count
    int threads;
};

void UsePeer(std::uint16_t port) {
    ChannelSettings& settings = ActiveFeederSettings();
    settings = ChannelSettings{};
    settings.IpAddress = "127.0.0.1";
    settings.Port = port;
    settings.UserId = "simulator";
    settings.Password = "simulator";
    settings.MsgSize = 160;
    settings.GroupSMS = 1;
}

std::string RequestId(int run, int i) {
    return "bench" + std::to_string(run) + "-" + std::to_string(i);
}

std::string Number(int i) {
    return "+49170" + std::to_string(1000000 + i);
}

// The RequestMobile rows the mail spooler would have written for the backlog, in one statement.
bool AddRequestRows(DbConnection& db, int run, int backlog) {
    DbStatement statement(db);
    return statement.Execute(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) "
        "INSERT INTO RequestMobile (RequestType, RequestId, RequestTime, DestMobile, Status, MessageCount) "
        "SELECT ?, ? || CAST(i AS TEXT), ?, '+49170' || CAST(1000000 + i AS TEXT), 1, 1 FROM n",
        {backlog, kMailRequestType, "bench" + std::to_string(run) + "-", NowLocalTimestamp()});
}

long long CountRows(DbConnection& db, const std::string& sql, const std::string& prefix) {
    DbStatement statement(db);
    std::vector<DbRow> rows;
    if (!statement.Query(sql, {prefix + "%"}, {{DbType::kInteger}}, rows) || rows.size() != 1) {
        return -1;
    }
    return rows[0][0].Int();
}

void Measure(const std::string& home, const std::string& folder, DbConnection& db, int run_number,
             const Run& run, int backlog) {
    // Only counts are read from the peer: it keeps no record of the lines, so its memory stays flat.
    simulator_peer::SimulatorPeerOptions options;
    options.keep_records = false;
    simulator_peer::SimulatorPeer peer(options);
    if (!peer.Start()) {
        std::printf("%-12s backlog %7d: the peer did not start\n", run.name, backlog);
        return;
    }
    UsePeer(peer.Port());
    if (!AddRequestRows(db, run_number, backlog)) {
        std::printf("%-12s backlog %7d: the request rows could not be written\n", run.name, backlog);
        return;
    }
    const int made = WriteBenchBacklog(
        folder, backlog, kMailRequestType, [run_number](int i) { return RequestId(run_number, i); }, Number);
    if (made < backlog) {
        std::printf("%-12s backlog %7d: only %d spool files could be made\n", run.name, backlog, made);
        return;
    }
    // Done once every number was accepted and no file is still being taken (its rows are written
    // before its file leaves the taking folder). A message the peer got twice counts once.
    const std::string taking = home + "/spool/Kestlebury/InProccess";
    const BenchSendRun sent = RunBenchSpooler(
        NewBenchSpooler(home, run.threads, run.protocol, "SIMULATOR"), home, backlog,
        std::chrono::minutes(30),
        [&](std::chrono::milliseconds limit) {
            return peer.WaitForAcceptedNumbers(static_cast<std::size_t>(backlog), limit) &&
                   fs::is_empty(taking);
        },
        // Counted only while no file is being taken, so the run never ends with one on its way.
        [&] { return fs::is_empty(taking) ? peer.AcceptedNumberCount() : std::size_t{0}; });
    const std::size_t received = peer.AcceptedNumberCount();
    const std::size_t submits = peer.MessageCount();
    const double per = 1e6 / static_cast<double>(received > 0 ? received : 1);
    const double user = sent.cpu.user * per;
    const double system = sent.cpu.system * per;
    const std::string prefix = "bench" + std::to_string(run_number) + "-";
    const long long updated =
        CountRows(db, "SELECT COUNT(*) FROM RequestMobile WHERE Status = 0 AND RequestId LIKE ?", prefix);
    std::printf(
        "%-12s backlog %7d: %7zu sent in %8.2f s  %9.1f msg/s  %9.1f us per hand-over  CPU %7.1f us/msg "
        "(user %6.1f, system %6.1f)  %lld rows updated  %zu submits%s\n",
        run.name, backlog, received, sent.seconds, received / sent.seconds, sent.seconds * per, user + system,
        user, system, updated, submits, sent.all ? "" : "  (incomplete)");
    peer.Stop();
    const std::string failed_folder = home + "/spool/Kestlebury/Failed";
    fs::remove_all(failed_folder);
    fs::create_directories(failed_folder);
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::vector<int> backlogs;
    int lowest = 1;
    std::string which = "both";
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--priority-folders" && i + 1 < argc) {
            lowest = std::max(1, std::atoi(argv[++i]));
            continue;
        }
        if (std::string(argv[i]) == "--runs" && i + 1 < argc) {
            which = argv[++i];
            continue;
        }
        backlogs.push_back(std::atoi(argv[i]));
    }
    if (backlogs.empty()) {
        backlogs = {100, 10000, 100000};
    }
    const std::string home =
        (fs::temp_directory_path() / ("kestlebury-bench-" + std::to_string(::getpid()))).string();
    fs::remove_all(home);
    if (!MakeBenchInstance(home, lowest)) {
        std::printf("no instance could be set up in %s\n", home.c_str());
        return 1;
    }
    // The bench's own connection, to write the request rows and count the outcome.
    DbConnection db;
    if (!OpenVantrellDataSource(db)) {
        std::printf("the data source did not open: %s\n", db.LastError().c_str());
        fs::remove_all(home);
        return 1;
    }
    // Fixed pauses shortened a thousandfold; the peer answers well within the shortened answer wait.
    ScopedTimingScale scale(0.001);
    const Run runs[] = {{"one thread", "SIMULATOR", 1}, {"pool of 15", "HTTP3", 15}};
    int run_number = 0;
    for (const Run& run : runs) {
        if ((which == "one" && run.threads != 1) || (which == "pool" && run.threads == 1)) {
            continue;
        }
        for (int backlog : backlogs) {
            if (backlog > 0) {
                Measure(home, home + "/spool/Kestlebury/" + std::to_string(lowest), db, ++run_number, run,
                        backlog);
            }
        }
    }
    db.Disconnect();
    fs::remove_all(home);
    return 0;
}
