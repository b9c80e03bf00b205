// bench_instance.h: what the end-to-end sending benchmarks share: the instance they run in, the
// backlog of spool files, the spooler that sends it and the CPU time they report. Header only, so
// each benchmark stays one source file.
#pragma once
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "common/db/db_connection.h"
#include "common/db/db_statement.h"
#include "common/db/db_value.h"
#include "common/db/vantrell_data_source.h"
#include "common/message.h"
#include "common/registry_key.h"
#include "common/registry_layout.h"
#include "common/vantrell_settings.h"
#include "platform/registry_store.h"
#include "platform/worker_thread.h"
#include "testing/loopback_server/loopback_server.h"
#include "textsender/engine/sms_message_spooler.h"
#include "textsender/feeders/feeder_factory.h"
#include "textsender/feeders/message_feeder.h"
#include "tools/setup/data_source_files.h"
#include "tools/setup/database_setup.h"
#include "tools/setup/instance_files.h"
#include "tools/setup/setup_report.h"

// CPU time so far: the whole process, user and system apart, and what of it the bench itself used
// (the test peer's threads and the calling thread), so the gateway's own share can be told apart.
struct BenchCpuTime {
    double user = 0;
    double system = 0;
    double peer = 0;
    double caller = 0;

    double Total() const { return user + system; }
    double Gateway() const { return user + system - peer - caller; }
};

// CPU time of the calling thread so far.
inline double CallerThreadCpu() {
    timespec own{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &own);
    return static_cast<double>(own.tv_sec) + static_cast<double>(own.tv_nsec) / 1e9;
}

// CPU time of the test peers' threads so far, those that ended and those still running.
inline double PeerThreadsCpu() {
    namespace fs = std::filesystem;
    double seconds = static_cast<double>(test_peers::LoopbackServer::EndedThreadsCpu().count()) / 1e9;
    std::error_code error;
    for (const fs::directory_entry& task : fs::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name != test_peers::LoopbackServer::kThreadName) {
            continue;
        }
        std::ifstream schedstat(task.path() / "schedstat");  // first field: nanoseconds on a CPU
        long long nanoseconds = 0;
        schedstat >> nanoseconds;
        seconds += static_cast<double>(nanoseconds) / 1e9;
    }
    return seconds;
}

inline BenchCpuTime ProcessCpu() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return {seconds(usage.ru_utime), seconds(usage.ru_stime), PeerThreadsCpu(), CallerThreadCpu()};
}

inline BenchCpuTime CpuBetween(const BenchCpuTime& before, const BenchCpuTime& after) {
    return {after.user - before.user, after.system - before.system, after.peer - before.peer,
            after.caller - before.caller};
}

// An instance in `home` with the priority folders 1 to `lowest` of the text-message spool (arrivals and
// the backlog go to `lowest`), the data source as vantrell-setup makes it, and the error spool;
// VANTRELL_HOME points at it from now on. One instance for the whole run: the ODBC driver manager keeps
// the ini files of the first connect for the rest of the process.
inline bool MakeBenchInstance(const std::string& home, int lowest = 1) {
    namespace fs = std::filesystem;
    for (int p = 1; p <= lowest; ++p) {
        fs::create_directories(home + "/spool/Kestlebury/" + std::to_string(p));
    }
    fs::create_directories(home + "/spool/Kestlebury/InProccess");
    fs::create_directories(home + "/spool/Kestlebury/Failed");
    fs::create_directories(home + "/spool/error");
    ::setenv("VANTRELL_HOME", home.c_str(), 1);
    InstancePaths paths(home);
    SetupReport report;
    if (!WriteDataSourceFiles(paths, report) || !SetUpInstanceDatabase(home)) {
        return false;
    }
    RegistryStore::CreateKey(RegistryLayout::kRoot);
    CRegistryKey key(HKEY_LOCAL_MACHINE);
    if (!key.OpenKey(RegistryLayout::kRoot)) {
        return false;
    }
    key.CreateSubKey("Servers\\MessageServer");
    key.SetDWORDValue("MinPriority", 1);
    key.SetDWORDValue("MaxPriority", static_cast<DWORD>(lowest));
    AppSettings().m_strErrorSpoolDir = home + "/spool/error";
    return true;
}

// A folder of its own for this run of bench `name` under the temporary folder, left empty.
inline std::string FreshBenchHome(const std::string& name) {
    namespace fs = std::filesystem;
    const std::string home = (fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()))).string();
    fs::remove_all(home);
    return home;
}

// Connects `db` to the instance's data source; says why not, and removes `home`, when it cannot.
inline bool OpenBenchDataSource(DbConnection& db, const std::string& home) {
    if (OpenVantrellDataSource(db)) {
        return true;
    }
    std::printf("the data source did not open: %s\n", db.LastError().c_str());
    std::filesystem::remove_all(home);
    return false;
}

// Writes `backlog` spool files of `kind` into `folder`, the i-th with message ID `id(i)` for the
// number `number(i)`. Returns how many were made: fewer than `backlog` when the folder took no more.
inline int WriteBenchBacklog(const std::string& folder, int backlog, int kind,
                             const std::function<std::string(int)>& id,
                             const std::function<std::string(int)>& number) {
    for (int i = 0; i < backlog; ++i) {
        CMessage message;
        if (!message.CreateMessage(folder)) {
            return i;
        }
        message.SetMessageKind(kind);
        message.SetSendMode(0);
        message.SetMessageID(id(i));
        message.AddDestinationPhone(number(i));
        message.WriteMessageContentChunk("benchmark message");
    }
    return backlog;
}

// The RequestMobile rows the mail spooler would have written for `count` messages of `request_type`,
// in one statement: request ids `prefix` + i, numbers "+49170" + (1000000 + i), status 1.
inline bool AddBenchRequestRows(DbConnection& db, int request_type, const std::string& prefix, int count) {
    DbStatement statement(db);
    return statement.Execute(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) "
        "INSERT INTO RequestMobile (RequestType, RequestId, RequestTime, DestMobile, Status, MessageCount) "
        "SELECT ?, ? || CAST(i AS TEXT), ?, '+49170' || CAST(1000000 + i AS TEXT), 1, 1 FROM n",
        {count, request_type, prefix, NowLocalTimestamp()});
}

// The instance's text-message spooler with `threads` sending threads, each with a feeder for
// `feeder_protocol`, and `protocol` as the configured one. Not yet running: RunBenchSpooler runs it,
// and its thread deletes it once it ends.
inline CSMSMessageSpooler* NewBenchSpooler(const std::string& home, int threads, const std::string& protocol,
                                           const std::string& feeder_protocol) {
    AppSettings().m_strFeederProtocol = protocol;
    auto* spooler = new CSMSMessageSpooler();
    spooler->SetSpoolDir(home + "/spool/Kestlebury");
    spooler->SetThreadCount(threads);
    spooler->SetFeederFactory([feeder_protocol] { return MakeMessageFeeder(feeder_protocol, nullptr); });
    return spooler;
}

// What one timed run of the spooler over a backlog came to.
struct BenchSendRun {
    bool all = false;        // every file reached the peer
    std::size_t failed = 0;  // files set aside in the Failed folder
    double seconds = 0;      // from the start of the spooler to the end of the wait
    BenchCpuTime cpu;        // CPU time of the process over the same span
};

// Starts `spooler` and waits until every one of the `backlog` files reached the peer, or those that
// did and those set aside (a send that failed under load) make the backlog, or `give_up` passed;
// then stops the spooler. `reached(limit)` waits at most `limit` for the whole backlog at the peer
// and tells whether it is there; `arrived()` counts what the peer has.
inline BenchSendRun RunBenchSpooler(CSMSMessageSpooler* spooler, const std::string& home, int backlog,
                                    std::chrono::minutes give_up,
                                    const std::function<bool(std::chrono::milliseconds)>& reached,
                                    const std::function<std::size_t()>& arrived) {
    namespace fs = std::filesystem;
    BenchSendRun run;
    ThreadHandle thread = spooler->Handle();
    const BenchCpuTime cpu_before = ProcessCpu();
    const auto start = std::chrono::steady_clock::now();
    spooler->CreateThread();
    const std::string failed_folder = home + "/spool/Kestlebury/Failed";
    while (!run.all && std::chrono::steady_clock::now() < start + give_up) {
        // Looked at every 10 ms rather than waited for: a waiter is woken by every line the peer
        // records.
        run.all = reached(std::chrono::milliseconds(0));
        if (!run.all) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        run.failed = static_cast<std::size_t>(
            std::distance(fs::directory_iterator(failed_folder), fs::directory_iterator{}));
        if (!run.all && arrived() + run.failed >= static_cast<std::size_t>(backlog)) {
            // The last file may have reached the peer since the wait above gave up.
            run.all = reached(std::chrono::milliseconds(0));
            break;
        }
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.cpu = CpuBetween(cpu_before, ProcessCpu());
    spooler->StopRunning();
    thread.PostThreadMessage(WM_QUIT);
    thread.Join();
    return run;
}
