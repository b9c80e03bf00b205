// mail_bench.cpp: mails converted per second end to end, from a mail file in the mail spool folder
// to a written text-message file (request log on SQLite, notifications and events included), for
// small and 1 MB mails, with the process's memory high-water mark. Prints figures only.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/db/db_connection.h"
#include "common/main_window_port.h"
#include "common/vantrell_settings.h"
#include "mailconvert/mail_converter_thread.h"
#include "mailconvert/mail_database.h"
#include "mailconvert/mail_message_file.h"
#include "platform/registry_store.h"
#include "platform/spool_file_ops.h"
#include "platform/timing_profile.h"
#include "testing/support/temp_home.h"
#include "testing/support/test_database.h"

namespace {

// Drops every event: the host's window is not what is measured.
class NullSink final : public MainWindowSink {
public:
    void Post(MainWindowMessage) override {}
    std::int64_t Send(MainWindowMessage) override { return 0; }
};

// Peak resident memory of the process in KiB (VmHWM).
long PeakResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

// Starts the peak over from the current resident size.
void ResetPeakResident() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

std::size_t CountFiles(const std::string& folder) {
    std::vector<std::string> names;
    ListTmpFiles(folder, names);
    return names.size();
}

void RemoveFiles(const std::string& folder) {
    std::vector<std::string> names;
    ListTmpFiles(folder, names);
    for (const auto& name : names) {
        std::remove((folder + "/" + name).c_str());
    }
}

// Arguments: body bytes of each mail, mails per round. Four workers, waits of the spooler shortened
// to a thousandth, so the figure is the conversion work and not the fixed pauses.
void BM_MailsConvertedEndToEnd(benchmark::State& state) {
    const std::size_t body_size = static_cast<std::size_t>(state.range(0));
    const int mails = static_cast<int>(state.range(1));
    TempHome home;
    TestDatabase database(DbDialect::kSqlite);
    DbConnection connection;
    if (!database.Open(connection)) {
        state.SkipWithError(database.Error().c_str());
        return;
    }
    MailDatabase mail_database;
    mail_database.SetConnection(&connection);
    NullSink sink;
    ScopedMainWindowSink use_sink(sink);
    ScopedTimingScale fast(0.001);
    const std::string mail_dir = home.File("spool/mail/x").substr(0, home.File("spool/mail/x").size() - 2);
    const std::string text_dir = home.File("spool/sms/x").substr(0, home.File("spool/sms/x").size() - 2);
    AppSettings().m_strSMSSpoolDir = text_dir;
    AppSettings().m_strErrorSpoolDir =
        home.File("spool/error/x").substr(0, home.File("spool/error/x").size() - 2);
    AppSettings().m_bCheckSubscriber = 0;
    RegistryStore::CreateKey("SOFTWARE\\Dunmarrow\\Vantrell\\Domains");
    RegistryStore::WriteString("SOFTWARE\\Dunmarrow\\Vantrell\\Domains", "1", "sms.example");

    std::string body;
    while (body.size() < body_size) {
        body += "A line of the mail body, long enough to look like text. 0123456789\r\n";
    }
    body.resize(body_size);
    ResetPeakResident();
    for (auto _ : state) {
        state.PauseTiming();
        RemoveFiles(text_dir);
        RemoveFiles(AppSettings().m_strErrorSpoolDir);
        for (int i = 0; i < mails; ++i) {
            CMailMessageFile mail;
            mail.CreateMailFile(mail_dir);
            mail.SetSenderAddress("sender@corp.example");
            const std::string raw =
                "From: Sender <sender@corp.example>\r\nTo: " + std::to_string(1000000000 + i) +
                "@sms.example\r\nSubject: Bench\r\n\r\n" + body;
            mail.WriteMailContentChunk(raw.data(), static_cast<int>(raw.size()));
        }
        state.ResumeTiming();

        auto* spooler = new CMailConverterThread(nullptr, &mail_database);
        spooler->SetSpoolDir(mail_dir);
        spooler->SetThreadCount(4);
        const ThreadHandle handle = spooler->Handle();
        spooler->CreateThread();
        while (CountFiles(mail_dir) != 0 || CountFiles(text_dir) != static_cast<std::size_t>(mails)) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        spooler->StopRunning();
        handle.Join();
    }
    state.counters["mails/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * mails, benchmark::Counter::kIsRate);
    state.counters["peak_RSS_MiB"] = static_cast<double>(PeakResidentKiB()) / 1024.0;
}
BENCHMARK(BM_MailsConvertedEndToEnd)
    ->Args({200, 50})
    ->Args({1 << 20, 10})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
