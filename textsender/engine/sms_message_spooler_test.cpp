/*
 * Tests for the text-message spooler, in two fixtures. SpoolerScanTest drives ScanOnce directly
 * through ScanProbe, which records each hand-over instead of posting it to a sending thread and
 * can move the file into the taking folder the way a sending thread would. SpoolerThreadsTest
 * starts a real spooler thread whose sending threads use a FakeChannel from the feeder factory,
 * then checks what the channel's shared script recorded. In both fixtures the registry priorities
 * must be written before the spooler is constructed, because its constructor reads them. The
 * application settings are saved and restored around each test, since SetSpoolDir and the tests
 * change them.
 */
#include "textsender/engine/sms_message_spooler.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "common/registry_key.h"
#include "common/registry_layout.h"
#include "common/vantrell_settings.h"
#include "platform/locked_file.h"
#include "platform/registry_store.h"
#include "platform/timing_profile.h"
#include "testing/support/fake_clock.h"
#include "testing/support/recording_main_window_sink.h"
#include "testing/support/temp_home.h"
#include "textsender/engine/feeder_thread.h"
#include "textsender/test_support/fake_channel.h"

namespace {

using namespace std::chrono_literals;

// Writes the priority range under Servers\MessageServer, where the spooler's constructor reads it.
// Values are stored as given, so (3, 1) gives a range the scan rejects.
void SetPriorities(DWORD min, DWORD max) {
    RegistryStore::CreateKey(RegistryLayout::kRoot);
    CRegistryKey key(HKEY_LOCAL_MACHINE);
    key.OpenKey(RegistryLayout::kRoot);
    key.CreateSubKey("Servers\\MessageServer");
    key.SetDWORDValue("MinPriority", min);
    key.SetDWORDValue("MaxPriority", max);
}

// Sets a file's last change `by` into the past.
void Age(const std::string& path, std::chrono::seconds by) {
    // Both access and change time go back by `by`, at whole-second precision. HasContent compares
    // the change time with the wall clock minus kEmptyFileAge (60 s), so 61 s puts a file past
    // that cutoff and 120 s puts it well past it.
    const std::time_t when = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - by);
    const timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The scan without threads: hand-overs are recorded, and a taken file moves to "InProccess" unless
// the test wants it to look busy.
class ScanProbe : public CSMSMessageSpooler {
public:
    // The probe never runs Run or Initialize, so the loop flag is set by hand; every scan loop
    // checks it.
    void Begin() { m_bContinue = true; }
    void End() { m_bContinue = false; }
    void ProcessMessage(const std::string& path) override {
        // Keeps the part after "Kestlebury/" (11 characters), so entries read like "5/SMS1.tmp".
        handed.push_back(path.substr(path.rfind("Kestlebury/") + 11));
        if (on_hand_over) {
            on_hand_over(path);
        }
        // With take on, the file moves to InProccess as a sending thread's would. IsHandOverDone
        // then finds it there until the test deletes it. With take off, the file stays in its
        // folder, so the next pass finds it in the dispatched list, erases it and skips the file
        // once.
        if (take) {
            std::string moving = path;
            CFeederThread::MoveFileFromTo(moving, GetSpoolDir() + "/InProccess");
        }
    }
    std::vector<std::string> handed;
    std::function<void(const std::string&)> on_hand_over;
    bool take = true;
};

// Runs the probe's scan on a thread of its own; a scan still running after a few seconds of real time
// is told to stop, so a spinning scan fails the test instead of hanging it. True when it ended alone.
bool ScanEndsAlone(ScanProbe& probe, int scans = 1) {
    // The promise is fulfilled only when every scan has returned; End clears the loop flag so that
    // a spinning scan returns and the join cannot hang.
    std::promise<void> ended;
    std::future<void> done = ended.get_future();
    std::thread runner([&] {
        for (int i = 0; i < scans; ++i) {
            probe.ScanOnce();
        }
        ended.set_value();
    });
    const bool alone = done.wait_for(3s) == std::future_status::ready;
    probe.End();
    runner.join();
    return alone;
}

// Counts how often the folders given were opened for listing, through a watch of its own.
class ListingCounter {
public:
    // IN_ONLYDIR refuses a path that is not a folder, so a missing priority folder fails the
    // EXPECT here.
    explicit ListingCounter(const std::vector<std::string>& folders)
        : m_nFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        for (const std::string& folder : folders) {
            EXPECT_GE(::inotify_add_watch(m_nFd, folder.c_str(), IN_OPEN | IN_ONLYDIR), 0) << folder;
        }
    }
    ~ListingCounter() { ::close(m_nFd); }
    ListingCounter(const ListingCounter&) = delete;
    ListingCounter& operator=(const ListingCounter&) = delete;
    // Listings since the last call.
    int Take() {
        int count = 0;
        alignas(inotify_event) char buffer[4096];
        ssize_t got = 0;
        // The descriptor is non-blocking, so the loop ends as soon as the queue is drained.
        while ((got = ::read(m_nFd, buffer, sizeof(buffer))) > 0) {
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // An event with no name is about the watched folder itself, which is what opening
                // it for a listing produces. Events about files inside the folder carry the file's
                // name.
                if ((event->mask & IN_OPEN) != 0 && event->len == 0) {
                    ++count;
                }
                // Each record is the fixed header followed by `len` name bytes, so this steps to
                // the next record.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return count;
    }

private:
    int m_nFd;
};

class SpoolerScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each dropped file holds one byte, "x", so HasContent counts it as work.
        m_strRoot = m_Home.Path() + "/spool/Kestlebury";
        ::mkdir(m_Home.File("spool/Kestlebury/InProccess").c_str(), 0775);
    }
    std::string Drop(const std::string& relative) {
        return m_Home.Write("spool/Kestlebury/" + relative, "x");
    }
    std::unique_ptr<ScanProbe> Probe() {
        auto probe = std::make_unique<ScanProbe>();
        // SetSpoolDir also writes the folder into the application settings; the destructor
        // restores the saved copy.
        probe->SetSpoolDir(m_strRoot);
        probe->Begin();
        return probe;
    }

    TempHome m_Home;
    std::string m_strRoot;
    CVantrellSettings m_SavedApp = AppSettings();
    ~SpoolerScanTest() override { AppSettings() = m_SavedApp; }
};

}  // namespace

TEST_F(SpoolerScanTest, FileArrivingInAHigherFolderRestartsTheScan) {
    SetPriorities(1, 5);
    Drop("5/SMS1.tmp");
    Drop("5/SMS2.tmp");
    auto probe = Probe();
    probe->on_hand_over = [&](const std::string& path) {
        if (path.find("SMS1") != std::string::npos) {
            Drop("2/SMS9.tmp");
        }
    };
    // Pass one hands over 5/SMS1. The drop into folder 2 then shows up as higher work, so the scan
    // restarts. Pass two hands over 2/SMS9, and when it reaches folder 5, SMS1 is already in
    // InProccess, so SMS2 comes next.
    probe->ScanOnce();
    EXPECT_EQ(probe->handed, (std::vector<std::string>{"5/SMS1.tmp", "2/SMS9.tmp", "5/SMS2.tmp"}));
}

TEST_F(SpoolerScanTest, FilesOfTheLowestFolderDoNotListTheEmptyHigherFoldersForEachFile) {
    SetPriorities(1, 5);
    std::vector<std::string> higher;
    for (int p = 1; p <= 4; ++p) {
        higher.push_back(m_strRoot + "/" + std::to_string(p));
        ::mkdir(higher.back().c_str(), 0775);
    }
    constexpr int kFiles = 60;
    for (int i = 0; i < kFiles; ++i) {
        Drop("5/SMS" + std::to_string(i) + ".tmp");
    }
    auto probe = Probe();
    // The watch is made after the probe, so it counts only the listings made by the scans below.
    ListingCounter listings(higher);
    probe->ScanOnce();
    ASSERT_EQ(probe->handed.size(), static_cast<std::size_t>(kFiles));
    // Each higher folder is listed when its turn in the pass comes and once more when first checked
    // as a higher one; after that only a change would have it listed again.
    EXPECT_LE(listings.Take(), 8);
    Drop("5/SMSnext.tmp");
    probe->ScanOnce();
    EXPECT_LE(listings.Take(), 4) << "a new pass lists each folder once, and the unchanged ones no more";
}

TEST_F(SpoolerScanTest, ArrivalInAHigherFolderWhileTheLowestIsServedIsTakenNext) {
    // How the arrival gets there: written in place; moved in whole; made empty and filled only
    // after the scan saw it empty; its folder made only then.
    enum class Arrival { kWritten, kMovedIn, kFilledLater, kFolderMadeLater };
    const struct {
        Arrival arrival;
        std::vector<std::string> expected;
    } cases[] = {
        {Arrival::kWritten, {"5/SMS1.tmp", "2/SMS9.tmp", "5/SMS2.tmp", "5/SMS3.tmp"}},
        {Arrival::kMovedIn, {"5/SMS1.tmp", "2/SMS9.tmp", "5/SMS2.tmp", "5/SMS3.tmp"}},
        {Arrival::kFilledLater, {"5/SMS1.tmp", "5/SMS2.tmp", "2/SMS9.tmp", "5/SMS3.tmp"}},
        {Arrival::kFolderMadeLater, {"5/SMS1.tmp", "2/SMS9.tmp", "5/SMS2.tmp", "5/SMS3.tmp"}},
    };
    SetPriorities(1, 5);
    for (const auto& c : cases) {
        // Each case starts from a fresh tree and a fresh probe, so no folder watch carries over
        // from the case before.
        std::filesystem::remove_all(m_strRoot);
        ::mkdir(m_strRoot.c_str(), 0775);
        ::mkdir((m_strRoot + "/InProccess").c_str(), 0775);
        for (int p = 1; p <= 5; ++p) {
            // In the last case folder 2 is absent when the scan starts; the drop during the first
            // hand-over creates it.
            if (p != 2 || c.arrival != Arrival::kFolderMadeLater) {
                ::mkdir((m_strRoot + "/" + std::to_string(p)).c_str(), 0775);
            }
        }
        Drop("5/SMS1.tmp");
        Drop("5/SMS2.tmp");
        Drop("5/SMS3.tmp");
        auto probe = Probe();
        probe->on_hand_over = [&](const std::string& path) {
            const bool first = path.find("5/SMS1") != std::string::npos;
            const bool second = path.find("5/SMS2") != std::string::npos;
            switch (c.arrival) {
                case Arrival::kWritten:
                case Arrival::kFolderMadeLater:
                    if (first) {
                        Drop("2/SMS9.tmp");
                    }
                    break;
                case Arrival::kMovedIn:
                    if (first) {
                        const std::string outside = m_Home.Write("elsewhere/SMS9.tmp", "x");
                        ASSERT_EQ(::rename(outside.c_str(), (m_strRoot + "/2/SMS9.tmp").c_str()), 0);
                    }
                    break;
                // Written empty during the first hand-over, the file does not count as higher
                // work, because HoldsFileWithContent needs a size above zero. Only once the second
                // hand-over fills it is a restart caused, so SMS9 comes after SMS2.
                case Arrival::kFilledLater:
                    if (first) {
                        m_Home.Write("spool/Kestlebury/2/SMS9.tmp", "");
                    } else if (second) {
                        Drop("2/SMS9.tmp");
                    }
                    break;
            }
        };
        probe->ScanOnce();
        EXPECT_EQ(probe->handed, c.expected) << static_cast<int>(c.arrival);
    }
}

TEST_F(SpoolerScanTest, HandOversAreForgottenOnceTheirFilesHaveGoneOn) {
    SetPriorities(1, 1);
    auto probe = Probe();
    // Each pass's DropDoneHandOvers forgets the previous file once the test has unlinked it from
    // InProccess. Without that, the list would grow to 200 entries instead of holding only the
    // file still in flight.
    for (int i = 0; i < 200; ++i) {
        // One arrival per pass; its sending thread takes it and is done with it before the next.
        const std::string name = "SMS" + std::to_string(i) + ".tmp";
        Drop("1/" + name);
        probe->ScanOnce();
        ASSERT_EQ(probe->handed.size(), static_cast<std::size_t>(i + 1));
        ASSERT_EQ(::unlink((m_strRoot + "/InProccess/" + name).c_str()), 0) << name;
    }
    Drop("1/SMSlast.tmp");
    probe->ScanOnce();
    EXPECT_EQ(probe->DispatchedFiles(), (std::vector<std::string>{m_strRoot + "/1/SMSlast.tmp"}));
}

TEST_F(SpoolerScanTest, FileStillWaitingForItsThreadIsSkippedOnce) {
    SetPriorities(1, 1);
    Drop("1/SMS1.tmp");
    auto probe = Probe();
    // The file never leaves folder 1. Pass two finds it in the dispatched list, removes that entry
    // and skips the file, so pass three hands it over again.
    probe->take = false;
    probe->ScanOnce();
    probe->ScanOnce();
    EXPECT_EQ(probe->handed.size(), 1u);
    probe->ScanOnce();
    EXPECT_EQ(probe->handed, (std::vector<std::string>{"1/SMS1.tmp", "1/SMS1.tmp"}));
}

TEST_F(SpoolerScanTest, BothPrioritiesZeroMakeFolderZeroAndArrivalsGoThere) {
    SetPriorities(0, 0);
    Drop("SMS1.tmp");
    auto probe = Probe();
    // The first pass creates folder 0 and moves the root file into it. The range is 0 to 0, so no
    // lower folder is listed after that move, and the hand-over waits for the second pass.
    probe->ScanOnce();
    EXPECT_TRUE(IsFolder(m_strRoot + "/0"));
    probe->ScanOnce();
    EXPECT_EQ(probe->handed, (std::vector<std::string>{"0/SMS1.tmp"}));
}

TEST_F(SpoolerScanTest, ArrivalsMoveIntoTheMaxPriorityFolder) {
    SetPriorities(1, 3);
    ::mkdir(m_Home.File("spool/Kestlebury/3/x").c_str(), 0775);
    Drop("SMS1.tmp");
    auto probe = Probe();
    probe->ScanOnce();
    probe->ScanOnce();
    EXPECT_EQ(probe->handed, (std::vector<std::string>{"3/SMS1.tmp"}));
}

TEST_F(SpoolerScanTest, BadPriorityRangeScansNothing) {
    SetPriorities(3, 1);
    Drop("SMS1.tmp");
    Drop("1/SMS2.tmp");
    Drop("3/SMS3.tmp");
    auto probe = Probe();
    // With min 3 above max 1, ScanOnce returns before listing any folder, so the root file keeps
    // its content.
    probe->ScanOnce();
    probe->ScanOnce();
    EXPECT_TRUE(probe->handed.empty());
    EXPECT_FALSE(TempHome::Read(m_strRoot + "/SMS1.tmp").empty());
}

TEST_F(SpoolerScanTest, RecoveredFileWithATakenNameGetsAFreshSMSName) {
    const std::string left = Drop("InProccess/SMS1.tmp");
    Drop("1/SMS1.tmp");
    // SMS1.tmp is already taken in folder 1, so the moved file gets a fresh name. Both files must
    // then start with "SMS" after the 3 characters of "/1/".
    ASSERT_TRUE(CSMSMessageSpooler::MoveToPriorityDir(left, m_strRoot + "/1"));
    int count = 0;
    for (const std::string& path : TmpFiles(m_strRoot + "/1")) {
        ++count;
        EXPECT_EQ(path.substr(m_strRoot.size() + 3, 3), "SMS");
    }
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(TmpFiles(m_strRoot + "/InProccess").empty());
}

TEST_F(SpoolerScanTest, EmptyFileInAHigherFolderIsNotWaitingWork) {
    SetPriorities(1, 2);
    // Young and empty: it is neither work nor old enough to delete, and it must not make the scan
    // restart for ever.
    m_Home.Write("spool/Kestlebury/1/SMS1.tmp", "");  // left empty by a run stopped while deleting it
    ::mkdir(m_Home.File("spool/Kestlebury/2/x").c_str(), 0775);
    Drop("SMS2.tmp");
    auto probe = Probe();
    ASSERT_TRUE(ScanEndsAlone(*probe, 2)) << "the scan kept restarting for an empty file";
    EXPECT_EQ(probe->handed, (std::vector<std::string>{"2/SMS2.tmp"}));
    EXPECT_TRUE(std::filesystem::exists(m_strRoot + "/1/SMS1.tmp")) << "too young to be deleted";
}

TEST_F(SpoolerScanTest, EmptyFileOlderThanAMinuteIsDeletedAndAYoungOrHeldOneStays) {
    SetPriorities(1, 1);
    const std::string old_empty = m_Home.Write("spool/Kestlebury/1/SMS1.tmp", "");
    Age(old_empty, 61s);
    const std::string young_empty = m_Home.Write("spool/Kestlebury/1/SMS2.tmp", "");
    const std::string old_root = m_Home.Write("spool/Kestlebury/SMS3.tmp", "");
    Age(old_root, 61s);
    // The writer holds this file's lock, so even though it is aged past the cutoff, the deletion
    // under lock leaves it in place.
    LockedFile writer;  // an old empty file whose writer holds it is about to be filled
    ASSERT_EQ(writer.CreateTemp(m_strRoot + "/1", "SMS"), SpoolFileResult::kDone);
    Age(writer.Path(), 120s);
    Drop("1/SMS4.tmp");
    auto probe = Probe();
    // The empty root file is deleted when MoveRootFilesToLowestPriority runs HasContent on it; the
    // old one in folder 1 is deleted when folder 1 is listed.
    probe->ScanOnce();
    probe->ScanOnce();
    EXPECT_EQ(probe->handed, (std::vector<std::string>{"1/SMS4.tmp"}));
    EXPECT_FALSE(std::filesystem::exists(old_empty));
    EXPECT_FALSE(std::filesystem::exists(old_root));
    EXPECT_TRUE(std::filesystem::exists(young_empty));
    EXPECT_TRUE(std::filesystem::exists(writer.Path()));
    EXPECT_EQ(TmpFiles(m_strRoot + "/InProccess").size(), 1u);
}

TEST_F(SpoolerScanTest, RestartForHigherWorkThatCannotBeHandedOverAlwaysPauses) {
    SetPriorities(1, 2);
    ::mkdir(m_Home.File("spool/Kestlebury/2/x").c_str(), 0775);
    ::mkdir(m_Home.File("spool/Kestlebury/1/x").c_str(), 0775);
    LockedFile writer;  // a higher-priority file its writer is still filling: seen, never taken
    ASSERT_EQ(writer.CreateTemp(m_strRoot + "/1", "SMS"), SpoolFileResult::kDone);
    ASSERT_TRUE(writer.WriteAll("half a message"));
    // Waits on this clock return at once and are recorded, so every pause the scan takes shows up
    // in Waits. The deadline below uses the real steady clock.
    FakeClock clock(FakeClock::kWaitsRunOut);
    ScopedClock use_clock(clock);
    auto probe = Probe();
    // Folder 1 holds the locked file and folder 2 holds only a subfolder. Pass one hands the file
    // over, but it cannot be moved; folder 2 finds higher work, so the scan restarts. The next
    // pass skips the dispatched file, hands nothing over and restarts again. The pauses therefore
    // alternate between kRestartPause and kBetweenFiles.
    std::thread runner([&] { probe->ScanOnce(); });
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (clock.WaitCount() < 4 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    probe->End();
    runner.join();
    const std::vector<Milliseconds> waits = clock.Waits();
    ASSERT_GE(waits.size(), 4u) << "the scan restarted without pausing";
    // After a pass that handed the file over, a short pause; after one that handed nothing, a full one.
    EXPECT_EQ(waits[0], CSMSMessageSpooler::kRestartPause);
    EXPECT_EQ(waits[1], CMessageSpooler::kBetweenFiles);
}

// The spooler with its sending threads running.
class SpoolerThreadsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_strRoot = m_Home.Path() + "/spool/Kestlebury";
        // The sending threads need the taking folder and the Failed folder; priorities 1 to 1 give
        // folder 1 as the only priority folder.
        for (const char* folder : {"InProccess", "Failed", "1"}) {
            ::mkdir(m_Home.File(std::string("spool/Kestlebury/") + folder).c_str(), 0775);
        }
        SetPriorities(1, 1);
        AppSettings().m_strErrorSpoolDir = m_Home.Path() + "/errors";
        ActiveFeederSettings() = ChannelSettings{};
        ActiveFeederSettings().MsgSize = 160;
        ActiveFeederSettings().GroupSMS = 1;
    }
    void TearDown() override {
        AppSettings() = m_SavedApp;
        ActiveFeederSettings() = m_SavedFeeder;
    }
    // Starts a spooler for `protocol` with `threads` and waits until its sending threads run.
    CSMSMessageSpooler* Start(const std::string& protocol, int threads, std::size_t expected_threads) {
        // Set before the spooler exists, because Initialize works from a snapshot of the settings.
        AppSettings().m_strFeederProtocol = protocol;
        auto* spooler = new CSMSMessageSpooler();
        spooler->SetSpoolDir(m_strRoot);
        spooler->SetThreadCount(threads);
        auto script = m_pScript;
        spooler->SetFeederFactory([script] { return std::make_unique<FakeChannel>(script); });
        // The handle is kept before the thread starts, because the spooler deletes its own object
        // when its thread ends.
        m_Thread = spooler->Handle();
        EXPECT_TRUE(spooler->CreateThread());
        // Waits until the sink has recorded as many messages as there are sending threads
        // expected, then polls until the spooler has stored that many handles.
        EXPECT_TRUE(m_Sink.AwaitCount(expected_threads, 10s));
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (spooler->FeederThreadCount() < static_cast<int>(expected_threads) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        return spooler;
    }
    void Stop(CSMSMessageSpooler* spooler) {
        // A spooler that ended by itself has deleted its object.
        m_Thread.WhileObjectLives([&] { spooler->StopRunning(); });
        m_Thread.PostThreadMessage(WM_QUIT);
        m_Thread.Join();
    }

    TempHome m_Home;
    ScopedTimingScale m_Scale{0.001};
    RecordingMainWindowSink m_Sink;
    ScopedMainWindowSink m_Installed{m_Sink};
    std::string m_strRoot;
    ThreadHandle m_Thread;
    CVantrellSettings m_SavedApp = AppSettings();
    ChannelSettings m_SavedFeeder = ActiveFeederSettings();
    std::shared_ptr<FakeChannelScript> m_pScript = std::make_shared<FakeChannelScript>();
};

TEST_F(SpoolerThreadsTest, HttpPoolStartsTheConfiguredThreadsAndModemOne) {
    const struct {
        const char* protocol;
        int configured;
        int expected;
    } cases[] = {{"HTTP3", 20, 20}, {"http3", 20, 20}, {"GSMMODEM", 20, 1}};
    for (const auto& c : cases) {
        // Clears what the sink recorded in the previous case, so AwaitCount counts only this
        // spooler's threads.
        m_Sink.Take();
        CSMSMessageSpooler* spooler = Start(c.protocol, c.configured, static_cast<std::size_t>(c.expected));
        EXPECT_EQ(spooler->FeederThreadCount(), c.expected) << c.protocol;
        // Initialize opens the semaphore with both its maximum and its starting count set to the
        // thread count.
        EXPECT_EQ(spooler->Context()->Semaphore->Maximum(), c.expected) << c.protocol;
        EXPECT_EQ(spooler->Context()->Semaphore->Count(), c.expected) << c.protocol;
        Stop(spooler);
    }
}

TEST_F(SpoolerThreadsTest, StopFinishesEveryMessageAlreadyHandedOver) {
    m_pScript->send_delay_ms = 30;
    CSMSMessageSpooler* spooler = Start("HTTP3", 3, 3);
    std::vector<std::string> files;
    for (int i = 0; i < 6; ++i) {
        files.push_back(WriteMessageFile(m_strRoot + "/1", {"+49170000000" + std::to_string(i)}, "hi"));
    }
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(m_pScript->lock);
            if (!m_pScript->sends.empty()) {
                break;
            }
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(5ms);
    }
    // The context is a shared pointer held here, so it outlives the spooler object, which is
    // deleted when its thread ends.
    std::shared_ptr<SpoolerContext> context = spooler->Context();
    Stop(spooler);
    // Every file handed over was finished: nothing is left half-done in the taking folder.
    EXPECT_TRUE(TmpFiles(m_strRoot + "/InProccess").empty());
    EXPECT_TRUE(TmpFiles(m_strRoot + "/Failed").empty());
    std::size_t sent = 0;
    {
        std::lock_guard<std::mutex> guard(m_pScript->lock);
        sent = m_pScript->sends.size();
    }
    // Each of the six files was either sent or never handed over and still waits in folder 1. None
    // was lost in between.
    EXPECT_EQ(sent + TmpFiles(m_strRoot + "/1").size(), files.size());
    EXPECT_EQ(context->InFlight, 0);
    // The semaphore is back to its full count of 3, and ExitInstance disconnected the database
    // after every sending thread had ended.
    EXPECT_EQ(context->Semaphore->Count(), 3);
    EXPECT_FALSE(context->Database.IsConnected());
}

TEST_F(SpoolerThreadsTest, FilesLeftInTheTakingFolderAreSentAgain) {
    // Initialize moves leftovers into the folder named by m_nMinPriority, which is folder 1 here.
    AppSettings().m_nMinPriority = 1;
    WriteMessageFile(m_strRoot + "/InProccess", {"+491700000001"}, "again");
    CSMSMessageSpooler* spooler = Start("SIMULATOR", 1, 1);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // The empty loop body leaves the 10 ms waits inside AwaitCount to pace the polling.
    while (!m_Sink.AwaitCount(2, 10ms) && std::chrono::steady_clock::now() < deadline) {
    }
    Stop(spooler);
    std::lock_guard<std::mutex> guard(m_pScript->lock);
    EXPECT_EQ(m_pScript->sends, (std::vector<std::string>{"+491700000001|again"}));
}

TEST_F(SpoolerThreadsTest, EmptyFileRecoveredFromTheTakingFolderDoesNotStopDelivery) {
    // The host was stopped between emptying a sent file and deleting it; the priority range has a
    // folder above the one arrivals go to.
    SetPriorities(1, 2);
    ::mkdir(m_Home.File("spool/Kestlebury/2").c_str(), 0775);
    AppSettings().m_nMinPriority = 1;
    const std::string young = m_Home.Write("spool/Kestlebury/InProccess/SMS1.tmp", "");
    const std::string old = m_Home.Write("spool/Kestlebury/InProccess/SMS2.tmp", "");
    Age(old, 61s);
    CSMSMessageSpooler* spooler = Start("SIMULATOR", 1, 1);
    // Written to the spool root after the start, this file is moved into folder 2, the highest
    // number in the range, and sent from there.
    WriteMessageFile(m_strRoot, {"+491700000001"}, "after the crash");
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(m_pScript->lock);
            if (!m_pScript->sends.empty()) {
                break;
            }
        }
        if (std::chrono::steady_clock::now() > deadline) {
            break;
        }
        std::this_thread::sleep_for(1ms);
    }
    Stop(spooler);
    {
        std::lock_guard<std::mutex> guard(m_pScript->lock);
        EXPECT_EQ(m_pScript->sends, (std::vector<std::string>{"+491700000001|after the crash"}));
    }
    EXPECT_TRUE(TmpFiles(m_strRoot + "/1").empty()) << "an empty file is not recovered as work";
    // Only the spooler puts files into the taking folder: at its start an empty one is a leftover,
    // however young.
    EXPECT_FALSE(std::filesystem::exists(old));
    EXPECT_FALSE(std::filesystem::exists(young));
}

// The message file lives outside the spool; only a symbolic link to it is placed in folder 1.
TEST_F(SpoolerThreadsTest, LinkToAMessageOutsideTheSpoolIsNeitherSentNorTruncated) {
    std::filesystem::create_directories(m_Home.Path() + "/outside");
    const std::string outside =
        WriteMessageFile(m_Home.Path() + "/outside", {"+491700000009"}, "not for sending");
    ASSERT_FALSE(outside.empty());
    // Named to come first in the folder, so it would be handed over before the real message.
    std::filesystem::create_symlink(outside, m_strRoot + "/1/A.tmp");
    WriteMessageFile(m_strRoot + "/1", {"+491700000001"}, "real");
    CSMSMessageSpooler* spooler = Start("SIMULATOR", 1, 1);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(m_pScript->lock);
            if (!m_pScript->sends.empty()) {
                break;
            }
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(1ms);
    }
    Stop(spooler);
    {
        std::lock_guard<std::mutex> guard(m_pScript->lock);
        // Only the real message goes out. The link stays in place and the target file keeps its
        // number, so nothing was sent from it or emptied.
        EXPECT_EQ(m_pScript->sends, (std::vector<std::string>{"+491700000001|real"}));
    }
    EXPECT_TRUE(std::filesystem::is_symlink(m_strRoot + "/1/A.tmp"));
    EXPECT_EQ(NumbersIn(outside), (std::vector<std::string>{"+491700000009"}));
}
