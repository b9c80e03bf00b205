// message_floor_bench.cpp: the least CPU time one message sent through the simulator channel, or the
// HTTP3 channel, can cost on this machine, whoever writes the gateway: the work every sent message must
// do, done with bare system calls, ODBC and libcurl and nothing of the gateway's logic around it.
//   build/bench/message_floor_bench [count]      (default 10000)
//
// The steps, per message, as the spooler and one sending thread do them in kestlebury_bench:
//   spool file  open, identify, lock, check the path, move into the taking folder, read; after the
//               rows, check the path again, delete, close (the name already known);
//   simulator   the channel's three exchanges over loopback TCP ("MOBILE", "MESSAGE", the text), each
//               a blocking wait for the answer line; the peer's own CPU not counted;
//   HTTP        instead, one request to the HTTP peer and its whole answer on a kept connection:
//               through a bare socket, and through one libcurl handle kept for the run;
//   rows        the tblSMSSent insert and the RequestMobile update in one transaction, through ODBC
//               with statements the connection prepared once (the data source as vantrell-setup
//               makes it); and the same through SQLite directly, prepared once;
//   pause and   the spooler wakes the sending thread, which takes the fixed pause after a message once
//   hand-over   at its shortest length (1 ms), and is woken when it is done.
// Each step is first timed alone, many times in a row. Then whole messages are sent one after
// another, the steps in the gateway's order, and both threads' CPU is timed: the pause leaves the
// caches cold for the next message, which costs the whole more than the sum of its parts, as it costs
// the gateway. That figure is the floor the "gateway" CPU per message of kestlebury_bench and
// http_gateway_bench, one sending thread, compares with.
// Prints figures only.
#include <curl/curl.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_instance.h"
#include "common/db/db_connection.h"
#include "common/db/db_statement.h"
#include "common/db/db_value.h"
#include "testing/http_peer/http_peer.h"
#include "testing/simulator_peer/peer_socket.h"
#include "testing/simulator_peer/simulator_peer.h"

namespace fs = std::filesystem;

namespace {

constexpr int kMailRequestType = 1;
constexpr const char* kInsertSent =
    "INSERT INTO tblSMSSent (MobileNumber, Message, MessageRef, SentTime, Delivered, DeliveredTime) "
    "VALUES (?, ?, ?, ?, ?, ?)";
constexpr const char* kUpdateMobile =
    "UPDATE RequestMobile SET Status = ?, MessageCount = ? WHERE RequestType = ? AND RequestId = ? AND "
    "DestMobile = ?";

std::string RequestId(const std::string& prefix, int i) {
    return prefix + std::to_string(i);
}

std::string Number(int i) {
    return "+49170" + std::to_string(1000000 + i);
}

// Microseconds of the calling thread's CPU per message while `work` runs.
template <typename Work>
double ThreadMicrosPer(int count, Work&& work) {
    const double before = CallerThreadCpu();
    work();
    return (CallerThreadCpu() - before) * 1e6 / count;
}

// Spool files waiting in folder 1 under names known beforehand, as the spooler knows them.
struct Backlog {
    std::string folder;
    std::string taking;
    std::vector<std::string> names;
};

bool MakeBacklog(const std::string& home, const std::string& prefix, int count, Backlog& backlog) {
    backlog.folder = home + "/spool/Kestlebury/1/";
    backlog.taking = home + "/spool/Kestlebury/InProccess/";
    backlog.names.clear();
    if (WriteBenchBacklog(
            backlog.folder, count, kMailRequestType, [&prefix](int i) { return RequestId(prefix, i); },
            Number) < count) {
        return false;
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(backlog.folder)) {
        backlog.names.push_back(entry.path().filename().string());
    }
    return static_cast<int>(backlog.names.size()) == count;
}

// Takes file `i` into the taking folder and reads it; its descriptor, -1 when that failed.
int TakeFile(const Backlog& backlog, int i) {
    const std::string from = backlog.folder + backlog.names[static_cast<std::size_t>(i)];
    const std::string to = backlog.taking + backlog.names[static_cast<std::size_t>(i)];
    char buffer[65536];
    struct stat identity {};
    const int fd = ::open(from.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 && ::fstat(fd, &identity) == 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::lstat(from.c_str(), &identity) == 0 &&
        ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 &&
        ::read(fd, buffer, sizeof buffer) > 0) {
        return fd;
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return -1;
}

bool DeleteFile(const Backlog& backlog, int i, int fd) {
    const std::string path = backlog.taking + backlog.names[static_cast<std::size_t>(i)];
    struct stat identity {};
    const bool deleted = ::lstat(path.c_str(), &identity) == 0 && ::unlink(path.c_str()) == 0;
    return ::close(fd) == 0 && deleted;
}

double SpoolFiles(const std::string& home, int count) {
    Backlog backlog;
    if (!MakeBacklog(home, "files-", count, backlog)) {
        return -1;
    }
    bool failed = false;
    const double micros = ThreadMicrosPer(count, [&] {
        for (int i = 0; i < count; ++i) {
            const int fd = TakeFile(backlog, i);
            failed |= fd < 0 || !DeleteFile(backlog, i, fd);
        }
    });
    return failed ? -1 : micros;
}

// A blocking client on one kept connection: what a channel needs of the socket, no more.
class PeerConnection {
public:
    explicit PeerConnection(std::uint16_t port)
        : m_Socket(simulator_peer::PeerSocket::ConnectLoopback(port, std::chrono::seconds(5), nullptr)) {}

    // Sends `command` and waits for one answer line; true when it starts with "+OK".
    bool Exchange(const std::string& command) {
        std::size_t end = 0;
        if (!SendAndWait(command, [&end](const std::string& got) {
                end = got.find("\r\n");
                return end != std::string::npos;
            })) {
            return false;
        }
        const bool ok = m_Buffer.compare(0, 3, "+OK") == 0;
        m_Buffer.erase(0, end + 2);
        return ok;
    }

    // Sends `request` and waits for the whole HTTP answer (its head and a body of Content-Length bytes);
    // true when the status is 200.
    bool HttpExchange(const std::string& request) {
        std::size_t length = 0;
        if (!SendAndWait(request, [&length](const std::string& got) {
                const std::size_t head = got.find("\r\n\r\n");
                if (head == std::string::npos) {
                    return false;
                }
                const std::size_t field = got.find("Content-Length: ");
                const std::size_t body =
                    field < head ? std::strtoul(got.c_str() + field + 16, nullptr, 10) : 0;
                length = head + 4 + body;
                return got.size() >= length;
            })) {
            return false;
        }
        const bool ok = m_Buffer.compare(0, 12, "HTTP/1.1 200") == 0;
        m_Buffer.erase(0, length);
        return ok;
    }

private:
    template <typename Complete>
    bool SendAndWait(const std::string& bytes, Complete&& complete) {
        if (!m_Socket.IsOpen() || ::send(m_Socket.Fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL) !=
                                      static_cast<ssize_t>(bytes.size())) {
            return false;
        }
        while (!complete(m_Buffer)) {
            char chunk[1024];
            const ssize_t got = ::recv(m_Socket.Fd(), chunk, sizeof chunk, 0);
            if (got <= 0) {
                return false;
            }
            m_Buffer.append(chunk, static_cast<std::size_t>(got));
        }
        return true;
    }

    simulator_peer::PeerSocket m_Socket;
    std::string m_Buffer;
};

// The simulator peer, started, with one connection logged in.
class SimulatorLink {
public:
    SimulatorLink() {
        if (m_Peer.Start()) {
            m_Connection = std::make_unique<PeerConnection>(m_Peer.Port());
            m_bReady =
                m_Connection->Exchange("USER simulator\r\n") && m_Connection->Exchange("PASS simulator\r\n");
        }
    }
    ~SimulatorLink() {
        m_Connection.reset();
        m_Peer.Stop();
    }
    SimulatorLink(const SimulatorLink&) = delete;
    SimulatorLink& operator=(const SimulatorLink&) = delete;

    bool Ready() const { return m_bReady; }
    bool Send(int i) {
        return m_Connection->Exchange("MOBILE " + Number(i) + "\r\n") &&
               m_Connection->Exchange("MESSAGE\r\n") && m_Connection->Exchange("benchmark message\r\n.\r\n");
    }

private:
    simulator_peer::SimulatorPeer m_Peer{simulator_peer::SimulatorPeerOptions::CountsOnly()};
    std::unique_ptr<PeerConnection> m_Connection;
    bool m_bReady = false;
};

// `Link` (started by its constructor) sends messages 0 to count - 1, one after another.
template <typename Link>
double LinkExchanges(int count) {
    Link link;
    if (!link.Ready()) {
        return -1;
    }
    bool failed = false;
    const double micros = ThreadMicrosPer(count, [&] {
        for (int i = 0; i < count; ++i) {
            failed |= !link.Send(i);
        }
    });
    return failed ? -1 : micros;
}

std::string HttpRequest(int i) {
    return "GET /sendurl.asp?PhoneNumber=%2B49170" + std::to_string(1000000 + i) +
           "&Message=benchmark+message HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: */*\r\n\r\n";
}

bool StartHttpPeer(HttpPeer& peer) {
    peer.SetHandler("/sendurl.asp",
                    [](const HttpPeerRequest&) { return HttpPeerReply::Ok("Send Successful"); });
    return peer.Start();
}

double HttpExchanges(int count) {
    HttpPeer peer;
    if (!StartHttpPeer(peer)) {
        return -1;
    }
    PeerConnection connection(peer.Port());
    bool failed = false;
    const double micros = ThreadMicrosPer(count, [&] {
        for (int i = 0; i < count; ++i) {
            failed |= !connection.HttpExchange(HttpRequest(i));
        }
    });
    peer.Stop();
    return failed ? -1 : micros;
}

// The HTTP peer, started, and one libcurl handle kept for the whole run, so its connection stays open.
class CurlLink {
public:
    CurlLink() : m_pHandle(curl_easy_init()) {
        if (m_pHandle != nullptr && StartHttpPeer(m_Peer)) {
            curl_easy_setopt(m_pHandle, CURLOPT_WRITEFUNCTION, DiscardBody);
            curl_easy_setopt(m_pHandle, CURLOPT_NOSIGNAL, 1L);
            m_strBase = m_Peer.BaseUrl() + "/sendurl.asp?Message=benchmark+message&PhoneNumber=%2B49170";
        }
    }
    ~CurlLink() {
        if (m_pHandle != nullptr) {
            curl_easy_cleanup(m_pHandle);
        }
        m_Peer.Stop();
    }
    CurlLink(const CurlLink&) = delete;
    CurlLink& operator=(const CurlLink&) = delete;

    bool Ready() const { return !m_strBase.empty(); }
    bool Send(int i) {
        const std::string url = m_strBase + std::to_string(1000000 + i);
        long status = 0;
        curl_easy_setopt(m_pHandle, CURLOPT_URL, url.c_str());
        return curl_easy_perform(m_pHandle) == CURLE_OK &&
               curl_easy_getinfo(m_pHandle, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
    }

private:
    static std::size_t DiscardBody(char* /*data*/, std::size_t size, std::size_t count, void* /*user*/) {
        return size * count;
    }

    HttpPeer m_Peer;
    CURL* m_pHandle;
    std::string m_strBase;
};

bool WriteRows(DbConnection& db, const std::string& prefix, int i) {
    const std::string number = Number(i);
    return db.RunAsOneTransaction([&] {
        return db.ExecutePrepared(kInsertSent, {number, "benchmark message", DbValue::Null(DbType::kText),
                                                NowLocalTimestamp(), 0, DbValue::Null(DbType::kTimestamp)}) &&
               db.ExecutePrepared(kUpdateMobile, {0, 1, kMailRequestType, RequestId(prefix, i), number});
    });
}

double OdbcRows(DbConnection& db, int count) {
    if (!AddBenchRequestRows(db, kMailRequestType, "odbc-", count)) {
        return -1;
    }
    bool failed = false;
    const double micros = ThreadMicrosPer(count, [&] {
        for (int i = 0; i < count; ++i) {
            failed |= !WriteRows(db, "odbc-", i);
        }
    });
    return failed ? -1 : micros;
}

// The same rows through SQLite itself, on the same database file once the ODBC connection is closed.
double SqliteRows(DbConnection& db, const std::string& file, int count) {
    if (!AddBenchRequestRows(db, kMailRequestType, "sqlite-", count)) {
        return -1;
    }
    db.Disconnect();
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(file.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(handle);
        return -1;
    }
    sqlite3_exec(handle, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    sqlite3_stmt* begin = nullptr;
    sqlite3_stmt* commit = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* update = nullptr;
    bool failed = sqlite3_prepare_v2(handle, "BEGIN", -1, &begin, nullptr) != SQLITE_OK ||
                  sqlite3_prepare_v2(handle, "COMMIT", -1, &commit, nullptr) != SQLITE_OK ||
                  sqlite3_prepare_v2(handle, kInsertSent, -1, &insert, nullptr) != SQLITE_OK ||
                  sqlite3_prepare_v2(handle, kUpdateMobile, -1, &update, nullptr) != SQLITE_OK;
    const auto run = [&failed](sqlite3_stmt* statement) {
        failed |= sqlite3_step(statement) != SQLITE_DONE;
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    };
    const double micros = failed ? -1 : ThreadMicrosPer(count, [&] {
        for (int i = 0; i < count; ++i) {
            const std::string number = Number(i);
            const std::string id = RequestId("sqlite-", i);
            const DbTimestamp now = NowLocalTimestamp();
            char time[32];
            std::snprintf(time, sizeof time, "%04d-%02d-%02d %02d:%02d:%02d", now.year, now.month, now.day,
                          now.hour, now.minute, now.second);
            run(begin);
            sqlite3_bind_text(insert, 1, number.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, "benchmark message", -1, SQLITE_STATIC);
            sqlite3_bind_null(insert, 3);
            sqlite3_bind_text(insert, 4, time, -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, 5, 0);
            sqlite3_bind_null(insert, 6);
            run(insert);
            sqlite3_bind_int(update, 1, 0);
            sqlite3_bind_int(update, 2, 1);
            sqlite3_bind_int(update, 3, kMailRequestType);
            sqlite3_bind_text(update, 4, id.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(update, 5, number.c_str(), -1, SQLITE_TRANSIENT);
            run(update);
            failed |= sqlite3_changes(handle) != 1;
            run(commit);
        }
    });
    for (sqlite3_stmt* statement : {begin, commit, insert, update}) {
        sqlite3_finalize(statement);
    }
    sqlite3_close(handle);
    return failed ? -1 : micros;
}

// The spooler (the calling thread) hands message i over and sleeps until the sending thread has
// done `work(i)` and the fixed pause at its shortest (1 ms): both threads' CPU per message.
double HandedOver(int count, const std::function<bool(int)>& work) {
    std::binary_semaphore job(0);
    std::binary_semaphore done(0);
    std::atomic<double> sender_micros{0};
    std::atomic<bool> failed{false};
    std::thread sender([&] {
        sender_micros = ThreadMicrosPer(count, [&] {
            for (int i = 0; i < count; ++i) {
                job.acquire();
                if (!work(i)) {
                    failed = true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                done.release();
            }
        });
    });
    const double spooler_micros = ThreadMicrosPer(count, [&] {
        for (int i = 0; i < count; ++i) {
            job.release();
            done.acquire();
        }
    });
    sender.join();
    return failed ? -1 : spooler_micros + sender_micros;
}

// Whole messages one after another: take the file, send it with `send`, write its rows, delete it,
// pause.
double WholeMessages(const std::string& home, DbConnection& db, const std::string& prefix, int count,
                     const std::function<bool(int)>& send) {
    Backlog backlog;
    if (!MakeBacklog(home, prefix, count, backlog) ||
        !AddBenchRequestRows(db, kMailRequestType, prefix, count)) {
        return -1;
    }
    return HandedOver(count, [&](int i) {
        const int fd = TakeFile(backlog, i);
        return fd >= 0 && send(i) && WriteRows(db, prefix, i) && DeleteFile(backlog, i, fd);
    });
}

void Print(const char* part, double micros) {
    if (micros < 0) {
        std::printf("%-44s failed\n", part);
    } else {
        std::printf("%-44s %7.1f us per message\n", part, micros);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    const std::string home = FreshBenchHome("message-floor-bench");
    if (!MakeBenchInstance(home)) {
        std::printf("no instance could be set up in %s\n", home.c_str());
        return 1;
    }
    DbConnection db;
    if (!OpenBenchDataSource(db, home)) {
        return 1;
    }
    std::printf("%d messages\n", count);
    std::printf("Each step alone, many times in a row:\n");
    Print("spool file (take, read, delete)", SpoolFiles(home, count));
    Print("simulator (three exchanges, this side only)", LinkExchanges<SimulatorLink>(count));
    Print("HTTP request (bare socket, connection kept)", HttpExchanges(count));
    Print("HTTP request (libcurl, handle kept)", LinkExchanges<CurlLink>(count));
    Print("rows through ODBC (one transaction)", OdbcRows(db, count));
    Print("pause (1 ms) and hand-over, both threads", HandedOver(count, [](int) { return true; }));
    std::printf("Whole messages one after another, both threads:\n");
    {
        SimulatorLink simulator;
        Print("simulator, rows through ODBC",
              simulator.Ready()
                  ? WholeMessages(home, db, "whole-sim-", count, [&](int i) { return simulator.Send(i); })
                  : -1);
    }
    {
        CurlLink http;
        Print("HTTP (libcurl), rows through ODBC",
              http.Ready()
                  ? WholeMessages(home, db, "whole-http-", count, [&](int i) { return http.Send(i); })
                  : -1);
    }
    // Last: the ODBC connection is closed for it.
    std::printf("For comparison, alone:\n");
    Print("rows through SQLite itself (prepared once)", SqliteRows(db, home + "/vantrell.db", count));
    fs::remove_all(home);
    return 0;
}
