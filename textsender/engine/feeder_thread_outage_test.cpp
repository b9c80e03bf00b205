// A peer that cannot be reached: the sending thread that put a file back waits the pause between files
// before it takes the next one, wherever the backlog waits; once the peer is back the backlog goes out
// at once and in its priority order.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/message_spooler.h"
#include "common/registry_key.h"
#include "common/registry_layout.h"
#include "common/vantrell_settings.h"
#include "platform/registry_store.h"
#include "platform/timing_profile.h"
#include "testing/support/fake_clock.h"
#include "testing/support/recording_main_window_sink.h"
#include "testing/support/temp_home.h"
#include "textsender/engine/feeder_thread.h"
#include "textsender/engine/sms_message_spooler.h"
#include "textsender/test_support/fake_channel.h"

namespace {

using namespace std::chrono_literals;

const std::string kAwayNumber = "+491704444444";

// How the peer is away: it refuses every connection, or the channel connects (as the HTTP gateways
// always do) and its requests do not go out.
enum class Away { kRefusesConnections, kRequestsDoNotGoOut };

// A fresh spool folder with priority folders 1 to 5, as vantrell-setup makes it (arrivals go into 5).
void UsePriorityFolders(const std::string& root) {
    std::filesystem::remove_all(root);
    for (const char* folder : {"/InProccess", "/Failed", "/1", "/2", "/3", "/4", "/5"}) {
        std::filesystem::create_directories(root + folder);
    }
    RegistryStore::CreateKey(RegistryLayout::kRoot);
    CRegistryKey key(HKEY_LOCAL_MACHINE);
    key.OpenKey(RegistryLayout::kRoot);
    key.CreateSubKey("Servers\\MessageServer");
    key.SetDWORDValue("MinPriority", 1);
    key.SetDWORDValue("MaxPriority", 5);
}

class PeerAwayTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_strRoot = m_Home.Path() + "/spool/Kestlebury";
        UsePriorityFolders(m_strRoot);
        AppSettings().m_strErrorSpoolDir = m_Home.Path() + "/errors";
        ::mkdir(AppSettings().m_strErrorSpoolDir.c_str(), 0775);
        ActiveFeederSettings() = ChannelSettings{};
        ActiveFeederSettings().MsgSize = 160;
        ActiveFeederSettings().GroupSMS = 1;
    }
    void TearDown() override {
        AppSettings() = m_SavedApp;
        ActiveFeederSettings() = m_SavedFeeder;
    }
    std::string Folder(int priority) const { return m_strRoot + "/" + std::to_string(priority); }
    // The pause a sending thread takes after an outage, as the profile gives it.
    static Milliseconds AwayPause() { return Timing(CMessageSpooler::kBetweenFiles); }

    TempHome m_Home;
    ScopedTimingScale m_Scale{0.001};
    RecordingMainWindowSink m_Sink;
    ScopedMainWindowSink m_Installed{m_Sink};
    std::string m_strRoot;
    CVantrellSettings m_SavedApp = AppSettings();
    ChannelSettings m_SavedFeeder = ActiveFeederSettings();
    std::shared_ptr<FakeChannelScript> m_pScript = std::make_shared<FakeChannelScript>();
};

}  // namespace

// One file handed to a sending thread that is not started. Only a file put back because the peer
// could not be reached holds the thread for a pause; a thread whose channel opens again with the file
// sends it.
TEST_F(PeerAwayTest, OnlyAFilePutBackForAnOutageHoldsTheThreadForAPause) {
    enum class Ending { kPutBack, kSent, kFailed };
    const struct {
        const char* name;
        bool opens_at_start;  // the channel opens when the thread starts
        bool opens_later;     // and when it is opened again
        int send_error;       // the send's error code, 0 for none
        Ending ending;
        bool pauses;
    } cases[] = {
        {"peer refuses connections", false, false, 0, Ending::kPutBack, true},
        {"request did not go out", true, true, CMessageFeeder::ERROR_HTTPSENDGETREQFAILED, Ending::kPutBack,
         true},
        {"connection lost and the peer not back", true, false, CMessageFeeder::ERROR_CONNECTIONLOST,
         Ending::kPutBack, true},
        {"peer back with this file", false, true, 0, Ending::kSent, false},
        {"sent", true, true, 0, Ending::kSent, false},
        {"number refused", true, true, CMessageFeeder::ERROR_MODEMERROR, Ending::kFailed, false},
    };
    ScopedTimingScale full(1.0);  // the pause apart from the other waits of a send
    for (const auto& c : cases) {
        UsePriorityFolders(m_strRoot);
        m_pScript = std::make_shared<FakeChannelScript>();
        m_pScript->connect_ok = c.opens_at_start;
        if (c.send_error != 0) {
            m_pScript->fail_number[kAwayNumber] = c.send_error;
        }
        FakeClock clock;
        ScopedClock use_clock(clock);
        std::shared_ptr<SpoolerContext> context = HandedOverContext(m_pScript);
        CFeederThread thread(context);
        thread.CreateFeeder();
        m_pScript->connect_ok = c.opens_later;
        const std::string path = WriteMessageFile(Folder(2), {kAwayNumber}, "hi");
        thread.OnSendMessage(path);

        const std::vector<Milliseconds> waits = clock.Waits();
        EXPECT_EQ(std::count(waits.begin(), waits.end(), AwayPause()), c.pauses ? 1 : 0) << c.name;
        EXPECT_EQ(context->Semaphore->Count(), 1) << c.name;
        EXPECT_EQ(context->InFlight, 0) << c.name;
        EXPECT_TRUE(TmpFiles(m_strRoot + "/InProccess").empty()) << c.name;
        EXPECT_EQ(TmpFiles(m_strRoot).size(), c.ending == Ending::kPutBack ? 1u : 0u) << c.name;
        EXPECT_EQ(TmpFiles(m_strRoot + "/Failed").size(), c.ending == Ending::kFailed ? 1u : 0u) << c.name;
        EXPECT_EQ(SpoolFilesLeft(m_strRoot), c.ending == Ending::kPutBack ? 1u : 0u) << c.name;
    }
}

namespace {

// The spooler with its sending threads, on a clock that moves only when the test says so.
class PeerAwaySpoolerTest : public PeerAwayTest {
protected:
    CSMSMessageSpooler* StartSpooler(const std::string& protocol, int threads) {
        AppSettings().m_strFeederProtocol = protocol;
        auto* spooler = new CSMSMessageSpooler();
        spooler->SetSpoolDir(m_strRoot);
        spooler->SetThreadCount(threads);
        auto script = m_pScript;
        spooler->SetFeederFactory([script] { return std::make_unique<FakeChannel>(script); });
        m_Thread = spooler->Handle();
        EXPECT_TRUE(spooler->CreateThread());
        EXPECT_TRUE(m_Sink.AwaitCount(static_cast<std::size_t>(threads), 10s));
        return spooler;
    }
    // Stops the spooler while the clock keeps moving: a sending thread may be in a pause that only
    // the clock ends.
    void StopSpooler(CSMSMessageSpooler* spooler, FakeClock& clock) {
        std::atomic<bool> stopped{false};
        std::thread stopper([&] {
            m_Thread.WhileObjectLives([&] { spooler->StopRunning(); });
            m_Thread.PostThreadMessage(WM_QUIT);
            m_Thread.Join();
            stopped = true;
        });
        while (!stopped) {
            clock.Advance(AwayPause());
            std::this_thread::sleep_for(1ms);
        }
        stopper.join();
    }
    // Waits, in real time, until `recorded` waits on the clock have begun and `pending` of them block.
    static bool AwaitWaits(FakeClock& clock, std::size_t recorded, std::size_t pending) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (clock.WaitCount() < recorded || clock.PendingWaits() < pending) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    static int InFlight(CSMSMessageSpooler& spooler) {
        std::shared_ptr<SpoolerContext> context = spooler.Context();
        std::lock_guard<std::timed_mutex> guard(*context->CountMutex);
        return context->InFlight;
    }
    // The texts sent so far, from the `from`-th send on.
    std::vector<std::string> TextsSent(std::size_t from) {
        std::lock_guard<std::mutex> guard(m_pScript->lock);
        std::vector<std::string> texts;
        for (std::size_t i = from; i < m_pScript->sends.size(); ++i) {
            texts.push_back(m_pScript->sends[i].substr(m_pScript->sends[i].find('|') + 1));
        }
        return texts;
    }

    ThreadHandle m_Thread;
};

}  // namespace

// A backlog waits in priority folder 5 while the peer is away: each sending thread tries the peer once
// per pause, not once per file. Files for folder 2 come meanwhile; once the peer is back, the first
// message goes out when the threads' pause ends, folder 2 before the backlog.
TEST_F(PeerAwaySpoolerTest, PeerAwayIsTriedOncePerPauseAndThreadAndTheBacklogGoesOutInPriorityOrderAfter) {
    const struct {
        const char* name;
        const char* protocol;
        int threads;
        Away away;
    } cases[] = {
        {"one thread, connections refused", "SIMULATOR", 1, Away::kRefusesConnections},
        {"pool, connections refused", "HTTP3", 3, Away::kRefusesConnections},
        {"pool, requests do not go out", "HTTP3", 3, Away::kRequestsDoNotGoOut},
    };
    constexpr int kBacklog = 30;
    constexpr int kPauses = 5;
    for (const auto& c : cases) {
        UsePriorityFolders(m_strRoot);
        m_Sink.Take();
        m_pScript = std::make_shared<FakeChannelScript>();
        std::vector<std::string> numbers;
        for (int i = 0; i < kBacklog + 3; ++i) {
            numbers.push_back("+4917100000" + std::to_string(10 + i));
        }
        for (int i = 0; i < kBacklog; ++i) {
            WriteMessageFile(Folder(5), {numbers[i]}, "5");
        }
        if (c.away == Away::kRefusesConnections) {
            m_pScript->connect_ok = false;
        } else {
            for (const std::string& number : numbers) {
                m_pScript->fail_number[number] = CMessageFeeder::ERROR_HTTPSENDGETREQFAILED;
            }
        }
        const auto threads = static_cast<std::size_t>(c.threads);
        FakeClock clock(FakeClock::kWaitsBlock);
        ScopedClock use_clock(clock);
        CSMSMessageSpooler* spooler = StartSpooler(c.protocol, c.threads);

        // Each thread took one file, found the peer away and waits; each pause that runs out lets each
        // thread try once more.
        bool paced = AwaitWaits(clock, threads, threads);
        for (std::size_t pause = 1; paced && pause <= kPauses; ++pause) {
            clock.Advance(AwayPause());
            paced = AwaitWaits(clock, threads * (pause + 1), threads);
        }
        EXPECT_TRUE(paced) << c.name << ": the sending threads did not wait after an outage";
        int tries = 0;
        {
            std::lock_guard<std::mutex> guard(m_pScript->lock);
            tries = c.away == Away::kRefusesConnections ? m_pScript->connects - c.threads
                                                        : static_cast<int>(m_pScript->sends.size());
        }
        EXPECT_LE(tries, c.threads * (kPauses + 1)) << c.name;
        EXPECT_GE(tries, kPauses + 1) << c.name;

        // Higher-priority files come while every thread waits, and the peer comes back.
        for (int i = kBacklog; i < kBacklog + 3; ++i) {
            WriteMessageFile(Folder(2), {numbers[i]}, "2");
        }
        std::size_t sent_before = 0;
        {
            std::lock_guard<std::mutex> guard(m_pScript->lock);
            m_pScript->connect_ok = true;
            m_pScript->fail_number.clear();
            sent_before = m_pScript->sends.size();
        }
        // One pause runs out and the threads try again, and the first message goes out. The spooler
        // may begin a wait of its own before a thread is free again (a slow machine): the clock moves
        // on whenever something new waits on it.
        clock.Advance(AwayPause());
        std::size_t seen = clock.WaitCount();
        EXPECT_TRUE(WaitUntil(
            [&] {
                if (clock.WaitCount() > seen && clock.PendingWaits() > 0) {
                    seen = clock.WaitCount();
                    clock.Advance(AwayPause());
                }
                return !TextsSent(sent_before).empty();
            },
            5s))
            << c.name << ": the peer was back, and nothing went out";
        // So on, until the spool is empty and no file is on its way.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while ((SpoolFilesLeft(m_strRoot) > 0 || InFlight(*spooler) > 0) &&
               std::chrono::steady_clock::now() < deadline) {
            if (clock.WaitCount() > seen && clock.PendingWaits() > 0) {
                seen = clock.WaitCount();
                clock.Advance(AwayPause());
            }
            std::this_thread::sleep_for(1ms);
        }
        StopSpooler(spooler, clock);

        EXPECT_EQ(SpoolFilesLeft(m_strRoot), 0u) << c.name;
        EXPECT_TRUE(TmpFiles(m_strRoot + "/Failed").empty()) << c.name;
        const std::vector<std::string> texts = TextsSent(sent_before);
        EXPECT_EQ(texts.size(), static_cast<std::size_t>(kBacklog + 3)) << c.name;
        EXPECT_EQ(std::count(texts.begin(), texts.end(), "2"), 3) << c.name;
        // At most one file of the backlog per thread was already on its way when folder 2 filled.
        const auto last_high = std::find(texts.rbegin(), texts.rend(), "2");
        const auto low_before = std::count(last_high, texts.rend(), "5");
        EXPECT_LE(low_before, c.threads) << c.name << ": folder 2 waited behind the backlog";
    }
}
