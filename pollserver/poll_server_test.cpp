/*
 * Drives CPollServer end to end, against scripted receivers and against the real simulator and
 * SMPP receivers. It checks the order of calls on each receiver, the request files written to the
 * spool folder and the notices posted to the recorded main window. A Script is shared between the
 * test thread and the ScriptedPoller that the poll thread owns, and the tests wait on its call log
 * with AwaitCount rather than sleeping. The fixture points the request spool at a temporary home
 * and scales the timing pauses down, so poll cycles take milliseconds.
 */
#include "pollserver/poll_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/archive.h"
#include "common/error_message.h"
#include "common/main_window_port.h"
#include "common/vantrell_settings.h"
#include "platform/registry_store.h"
#include "platform/timing_profile.h"
#include "platform/wake_event.h"
#include "pollserver/message_poller_factory.h"
#include "pollserver/polling_flag.h"
#include "pollserver/receiver_settings.h"
#include "testing/simulator_peer/line_client.h"
#include "testing/simulator_peer/simulator_peer.h"
#include "testing/smpp_centre/smpp_centre.h"
#include "testing/support/recording_main_window_sink.h"
#include "testing/support/temp_home.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// What a scripted receiver does and what was asked of it; shared by the test and the receiver.
struct Script {
    // Guards the call log and the message queue; changed is notified on every Note, so AwaitCount
    // wakes as calls arrive.
    std::mutex lock;
    std::condition_variable changed;
    bool connect_ok = true;
    bool login_ok = true;
    bool wait_when_empty = false;  // FetchMessage waits until the server stops instead of answering false
    // FetchMessage waits on the stop signal alone, as a receiver's socket wait does (at most 30 s).
    bool wait_on_stop_signal = false;
    // Queued (mobile, message) pairs, handed out one per FetchMessage; a message confirmed as not
    // stored is put back at the front.
    std::deque<std::pair<std::string, std::string>> messages;
    // Every receiver call in order, plus "deleted" from the destructor and the stop-signal notes.
    std::vector<std::string> calls;
    bool delivery_report = false;  // FetchDeliveryStatus gives one

    void Note(const std::string& call) {
        std::lock_guard guard(lock);
        calls.push_back(call);
        changed.notify_all();
    }
    std::vector<std::string> Calls() {
        std::lock_guard guard(lock);
        return calls;
    }
    int Count(const std::string& call) {
        std::lock_guard guard(lock);
        return static_cast<int>(std::count(calls.begin(), calls.end(), call));
    }
    // Waits until the call has been noted at least count times, for up to limit (10 s by default);
    // a zero limit checks the present count only once.
    bool AwaitCount(const std::string& call, int count, std::chrono::milliseconds limit = 10s) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, limit,
                                [&] { return std::count(calls.begin(), calls.end(), call) >= count; });
    }
};

// A receiver playing its script; owned by the poll thread.
class ScriptedPoller : public CMessagePoller {
public:
    explicit ScriptedPoller(std::shared_ptr<Script> script) : m_pScript(std::move(script)) {}
    // Notes "deleted" so a test can see that the poll thread destroyed its receiver.
    ~ScriptedPoller() override { m_pScript->Note("deleted"); }

    bool Connect() override {
        m_pScript->Note("Connect");
        return m_pScript->connect_ok;
    }
    void Disconnect() override { m_pScript->Note("Disconnect"); }
    bool Login() override {
        m_pScript->Note("Login");
        return m_pScript->login_ok;
    }
    // "Fetch" is noted before either waiting mode begins, so a fetch that blocks is already
    // visible to AwaitCount.
    bool FetchMessage(std::string& mobile, std::string& message, std::string&, int) override {
        m_pScript->Note("Fetch");
        // Checks m_pStop every millisecond for up to 30 s and returns false either way; the note
        // tells the test whether the stop signal is what ended the wait.
        if (m_pScript->wait_on_stop_signal) {
            const auto end = std::chrono::steady_clock::now() + 30s;
            while (m_pStop != nullptr && !m_pStop->IsSet() && std::chrono::steady_clock::now() < end) {
                std::this_thread::sleep_for(1ms);
            }
            const bool signalled = m_pStop != nullptr && m_pStop->IsSet();
            m_pScript->Note(signalled ? "stop signal seen" : "no stop signal");
            return false;
        }
        std::unique_lock guard(m_pScript->lock);
        // With wait_when_empty set and nothing queued, this holds until Stop clears g_bPolling;
        // wait_for releases the lock each millisecond, so the test thread can still call Note or
        // Count.
        if (m_pScript->messages.empty() && m_pScript->wait_when_empty) {
            while (g_bPolling.load()) {
                m_pScript->changed.wait_for(guard, 1ms);
            }
        }
        // A stop seen after waiting ends the fetch with false, even if a message was queued
        // meanwhile.
        if (m_pScript->messages.empty() || !g_bPolling.load()) {
            return false;
        }
        std::tie(mobile, message) = m_pScript->messages.front();
        m_pScript->messages.pop_front();
        // Kept so that ConfirmMessage(false) can return this very message to the queue.
        m_Held = {mobile, message};
        return true;
    }
    bool Logout() override {
        m_pScript->Note("Logout");
        return true;
    }
    bool FetchDeliveryStatus(PollerDeliveryStatus& status) override {
        if (!m_pScript->delivery_report) {
            return false;
        }
        status.Reference = "17";
        status.MobileNumber = "4711";
        status.SentTime = "10:00";
        status.DeliveredTime = "10:01";
        status.Text = "delivered";
        return true;
    }
    // A message that was not stored goes back to the front, so the next fetch retries the same
    // one.
    void ConfirmMessage(bool stored) override {
        m_pScript->Note(stored ? "Confirm stored" : "Confirm not stored");
        if (!stored) {
            std::lock_guard guard(m_pScript->lock);
            m_pScript->messages.push_front(m_Held);
        }
    }

private:
    std::shared_ptr<Script> m_pScript;
    std::pair<std::string, std::string> m_Held;
};

class PollServerTest : public ::testing::Test {
protected:
    // The spool folder is created and set in the application settings before any test starts a
    // server.
    PollServerTest() : m_Sink(m_Recorder) {
        fs::create_directories(Folder());
        AppSettings().m_strRequestSpoolDir = Folder();
    }
    // Stops a server that a failed assertion left running, so the poll thread does not outlive the
    // fixture.
    ~PollServerTest() override {
        if (g_bPolling.load()) {
            m_Server.Stop();
        }
        AppSettings().m_strRequestSpoolDir.clear();
    }

    std::string Folder() const { return m_Home.Path() + "/spool/request"; }
    // Contents of the request files, in the order of their names.
    std::vector<std::string> RequestFiles() const {
        std::vector<std::string> paths;
        for (const auto& entry : fs::directory_iterator(Folder())) {
            paths.push_back(entry.path().string());
        }
        std::sort(paths.begin(), paths.end());
        std::vector<std::string> contents;
        for (const auto& path : paths) {
            contents.push_back(TempHome::Read(path));
        }
        return contents;
    }
    // A request file is the archived number followed by the raw text, with nothing between them.
    static std::string Request(const std::string& number, const std::string& text) {
        ArchiveWriter archive;
        archive.WriteString(number);
        archive.Close();
        return archive.Bytes() + text;
    }
    std::vector<std::string> Notices() { return m_Recorder.NoticeLines(); }
    // Counts the notice lines that start with prefix; rfind(prefix, 0) == 0 is the starts-with
    // test.
    int CountNotices(const std::string& prefix) {
        int count = 0;
        for (const auto& line : Notices()) {
            count += line.rfind(prefix, 0) == 0 ? 1 : 0;
        }
        return count;
    }

    TempHome m_Home;
    ScopedTimingScale m_Scale{0.001};  // 5 s pauses become 5 ms
    RecordingMainWindowSink m_Recorder;
    ScopedMainWindowSink m_Sink;
    std::shared_ptr<Script> m_pScript = std::make_shared<Script>();
    // Each call of the factory makes a ScriptedPoller on the shared script, whatever protocol name
    // it is given.
    CPollServer m_Server{[script = m_pScript](const std::string&, std::string&) {
        return std::make_unique<ScriptedPoller>(script);
    }};
};

}  // namespace

// Three messages and then an empty fetch end the first cycle; waiting for a second Connect shows
// that the cycle closed with Logout and Disconnect before Stop.
TEST_F(PollServerTest, ThreeMessagesBecomeThreeRequestFilesAndEventsThenLogoutAndDisconnect) {
    m_pScript->messages = {{"+4915112345678", "one"}, {"4711", "two: with colon"}, {"", "three"}};
    ASSERT_TRUE(m_Server.Start().IsValid());
    ASSERT_TRUE(m_pScript->AwaitCount("Logout", 1));
    ASSERT_TRUE(m_pScript->AwaitCount("Connect", 2));
    m_Server.Stop();

    const std::vector<std::string> calls = m_pScript->Calls();
    // Only the first 11 calls are compared, since a later cycle may already have begun before
    // Stop.
    ASSERT_GE(calls.size(), 11u);
    const std::vector<std::string> first_cycle(calls.begin(), calls.begin() + 11);
    EXPECT_EQ(first_cycle, (std::vector<std::string>{"Connect", "Login", "Fetch", "Confirm stored", "Fetch",
                                                     "Confirm stored", "Fetch", "Confirm stored", "Fetch",
                                                     "Logout", "Disconnect"}));
    std::vector<std::string> files = RequestFiles();
    // The files are sorted by content because the test does not rely on file names following fetch
    // order.
    std::sort(files.begin(), files.end());
    std::vector<std::string> expected = {Request("+4915112345678", "one"), Request("4711", "two: with colon"),
                                         Request("", "three")};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files, expected);

    const std::vector<std::string> notices = Notices();
    // Five notices: one starting 28| at start, one 27| naming the sender for each stored message,
    // and 29|<null>|4 after Stop.
    ASSERT_EQ(notices.size(), 5u);
    EXPECT_EQ(notices[0].rfind("28|", 0), 0u) << notices[0];
    EXPECT_EQ(notices[1], "27|From +4915112345678|4");
    EXPECT_EQ(notices[2], "27|From 4711|4");
    EXPECT_EQ(notices[3], "27|From |4");
    EXPECT_EQ(notices[4], "29|<null>|4");
    // Two cycles connected, yet only one receiver was deleted: the same receiver serves every
    // cycle of a run.
    EXPECT_EQ(m_pScript->Count("deleted"), 1);
    // After Stop the handle is empty because g_bPolling is clear.
    EXPECT_FALSE(m_Server.GetThreadHandle().IsValid());
}

// A run that ended abruptly may have left files no reader should take: they are cleared when polling
// starts; whole requests stay, and the folder then holds whole requests only.
TEST_F(PollServerTest, WhatAnEarlierRunLeftUnfinishedIsClearedAtStartWholeRequestsStay) {
    // Empty and truncated .tmp files and a .part file are expected to be gone after the start,
    // while the whole request in REQ4.tmp is expected to stay.
    m_Home.Write("spool/request/REQ1.tmp", "");
    m_Home.Write("spool/request/REQ2.tmp", Request("491701234567", "").substr(0, 5));
    m_Home.Write("spool/request/REQ3.part", Request("4711", "half"));
    m_Home.Write("spool/request/REQ4.tmp", Request("4711", "kept"));
    m_pScript->messages = {{"4711", "new"}};
    ASSERT_TRUE(m_Server.Start().IsValid());
    // Waiting for a second Connect makes sure the new message was stored and its cycle closed
    // before Stop.
    ASSERT_TRUE(m_pScript->AwaitCount("Confirm stored", 1));
    ASSERT_TRUE(m_pScript->AwaitCount("Connect", 2));
    m_Server.Stop();
    std::vector<std::string> files = RequestFiles();
    std::sort(files.begin(), files.end());
    std::vector<std::string> expected = {Request("4711", "kept"), Request("4711", "new")};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files, expected);
}

TEST_F(PollServerTest, FailedConnectOrLoginDisconnectsAndTriesAgainWithoutFetching) {
    // Each case gives the repeating call pattern of one failed cycle; neither pattern contains
    // Fetch or Logout.
    const struct {
        const char* name;
        bool connect_ok;
        bool login_ok;
        std::vector<std::string> cycle;
    } cases[] = {
        {"connect fails", false, true, {"Connect", "Disconnect"}},
        {"login fails", true, false, {"Connect", "Login", "Disconnect"}},
    };
    for (const auto& c : cases) {
        auto script = std::make_shared<Script>();
        script->connect_ok = c.connect_ok;
        script->login_ok = c.login_ok;
        CPollServer server(
            [script](const std::string&, std::string&) { return std::make_unique<ScriptedPoller>(script); });
        ASSERT_TRUE(server.Start().IsValid()) << c.name;
        // Three Connect calls show at least two retries after the first failure.
        ASSERT_TRUE(script->AwaitCount("Connect", 3)) << c.name;
        server.Stop();
        const auto calls = script->Calls();
        // Every call except the last must follow the pattern, indexed modulo its length; e.g. call
        // 4 of the login case is cycle[4 % 3], which is Login.
        for (std::size_t i = 0; i + 1 < calls.size(); ++i) {  // the last entry is "deleted"
            EXPECT_EQ(calls[i], c.cycle[i % c.cycle.size()]) << c.name << " call " << i;
        }
        EXPECT_EQ(calls.back(), "deleted") << c.name;
    }
    // Neither case may store anything or post a 27| notice.
    EXPECT_TRUE(RequestFiles().empty());
    EXPECT_EQ(CountNotices("27|"), 0);
}

// The fetch blocks until g_bPolling clears, so the expected calls show that a stop during a fetch
// leads to Disconnect without Logout.
TEST_F(PollServerTest, StopWhileFetchWaitsSkipsLogoutButDisconnects) {
    m_pScript->wait_when_empty = true;
    ASSERT_TRUE(m_Server.Start().IsValid());
    ASSERT_TRUE(m_pScript->AwaitCount("Fetch", 1));
    // The handle is still valid here because g_bPolling stays set while the fetch waits.
    EXPECT_TRUE(m_Server.GetThreadHandle().IsValid());
    m_Server.Stop();
    EXPECT_EQ(m_pScript->Calls(),
              (std::vector<std::string>{"Connect", "Login", "Fetch", "Disconnect", "deleted"}));
    EXPECT_FALSE(m_Server.GetThreadHandle().IsValid());
    // The stop notice is still the last one posted.
    EXPECT_EQ(Notices().back(), "29|<null>|4");
}

// The receiver's waits on its peer are given the server's stop signal: a stop ends them at once.
TEST_F(PollServerTest, StopSetsTheSignalTheReceiversWaitsEndOn) {
    m_pScript->wait_on_stop_signal = true;
    ASSERT_TRUE(m_Server.Start().IsValid());
    ASSERT_TRUE(m_pScript->AwaitCount("Fetch", 1));
    m_Server.Stop();
    EXPECT_EQ(m_pScript->Calls(), (std::vector<std::string>{"Connect", "Login", "Fetch", "stop signal seen",
                                                            "Disconnect", "deleted"}));
}

// Stop must not return before the receiver is deleted: a 0 ms AwaitCount checks the log only once,
// so it fails if the deletion came after Stop returned.
TEST_F(PollServerTest, StopRightAfterStartReturnsOnlyOnceTheThreadEnded) {
    const ThreadHandle thread = m_Server.Start();
    ASSERT_TRUE(thread.IsValid());
    m_Server.Stop();
    EXPECT_TRUE(m_pScript->AwaitCount("deleted", 1, 0ms));
    // The thread itself must also end within 5 s.
    EXPECT_TRUE(thread.WaitForEnd(5s));
    const auto notices = Notices();
    // Only the start and stop notices are posted, since no message was queued.
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices.front().rfind("28|", 0), 0u);
    EXPECT_EQ(notices.back(), "29|<null>|4");
}

TEST_F(PollServerTest, AMessageThatCannotBeStoredIsReportedKeptAndStoredOnceTheFolderWorks) {
    // A folder that does not exist makes every store fail, so the message is confirmed as not
    // stored and is fetched again each cycle.
    AppSettings().m_strRequestSpoolDir = Folder() + "/missing";
    m_pScript->messages = {{"123", "precious"}};
    ASSERT_TRUE(m_Server.Start().IsValid());
    ASSERT_TRUE(m_pScript->AwaitCount("Confirm not stored", 2));
    EXPECT_EQ(CountNotices("27|"), 0);
    EXPECT_EQ(CountNotices("26|"), 1);  // said once, not at every retry
    // Nothing was written into the parent folder in the meantime.
    EXPECT_TRUE(fs::is_empty(Folder()));
    // Creating the folder lets the next retry store the held message.
    fs::create_directories(Folder() + "/missing");
    ASSERT_TRUE(m_pScript->AwaitCount("Confirm stored", 1));
    m_Server.Stop();
    std::vector<std::string> stored;
    for (const auto& entry : fs::directory_iterator(Folder() + "/missing")) {
        stored.push_back(TempHome::Read(entry.path().string()));
    }
    EXPECT_EQ(stored, std::vector<std::string>{Request("123", "precious")});
    EXPECT_EQ(CountNotices("27|From 123|4"), 1);
    const auto notices = Notices();
    const auto error =
        std::find_if(notices.begin(), notices.end(), [](const auto& l) { return l.rfind("26|", 0) == 0; });
    ASSERT_NE(error, notices.end());
    // The store error names the sender and ends in |5.
    EXPECT_NE(error->find("123"), std::string::npos);
    EXPECT_EQ(error->substr(error->size() - 2), "|5");
}

TEST_F(PollServerTest, WithoutARequestFolderTheServerDoesNotPollAndSaysWhy) {
    // With an empty spool setting, the thread still starts and posts its reason, but it must never
    // call Connect.
    AppSettings().m_strRequestSpoolDir.clear();
    const ThreadHandle thread = m_Server.Start();
    ASSERT_TRUE(thread.IsValid());
    // Two notices are the start notice and the reason; the sleep then gives several cycles the
    // chance to connect, which must not happen.
    ASSERT_TRUE(m_Recorder.AwaitCount(2, 5s));
    std::this_thread::sleep_for(20ms);  // a few 5 ms cycles
    m_Server.Stop();
    EXPECT_EQ(m_pScript->Count("Connect"), 0);
    const auto notices = Notices();
    // Three notices: start, reason and stop.
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_EQ(notices[1],
              "29|Not polling: no request spool folder is configured (System\\RequestSpoolDir)|5");
}

// fifteen_digits has 16 characters counting the plus, twenty has 20 and twenty_one has 21; only
// the last is longer than the 20 that are kept.
TEST_F(PollServerTest, SenderNumbersUpToTwentyCharactersAreKeptLongerOnesSkipped) {
    const std::string fifteen_digits = "+491511234567890";
    const std::string twenty = "+4915112345678901234";
    const std::string twenty_one = "+49151123456789012345";
    m_pScript->messages = {{fifteen_digits, "a"}, {twenty_one, "b"}, {twenty, "c"}};
    ASSERT_TRUE(m_Server.Start().IsValid());
    ASSERT_TRUE(m_pScript->AwaitCount("Logout", 1));
    m_Server.Stop();
    std::vector<std::string> files = RequestFiles();
    std::sort(files.begin(), files.end());
    std::vector<std::string> expected = {Request(fifteen_digits, "a"), Request(twenty, "c")};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files, expected);
    EXPECT_EQ(m_pScript->Count("Confirm stored"), 3);  // the skipped one is let go as well
    EXPECT_EQ(CountNotices("27|From "), 2);
    // ... but not silently: the operator sees which sender was refused.
    const auto notices = Notices();
    const auto refused = std::find_if(notices.begin(), notices.end(), [&](const std::string& line) {
        return line.find(twenty_one) != std::string::npos;
    });
    ASSERT_NE(refused, notices.end());
    // The refusal notice ends in |5, as the store error notice does.
    EXPECT_EQ(refused->substr(refused->size() - 2), "|5") << *refused;
}

// An empty name switches receiving off: said in the event only. A name that gives no receiver is a
// mistake: the event and one notification to the administrator say so and list the receivers.
TEST_F(PollServerTest, UnknownOrMissingReceiverIdlesUntilStoppedAndSaysWhy) {
    // The expected list follows the factory's maker order, so it has to change whenever a maker is
    // added.
    const std::string receivers = "Receivers: SIMULATOR, SMPP, GSMMODEM, GSMPHONE, CDMAMODEM, DATABASE, XML.";
    // notified is false only for the empty name, which switches receiving off without telling the
    // administrator.
    const struct {
        const char* name;
        std::string protocol;
        std::string why;
        bool notified;
    } cases[] = {
        {"empty", "", "Not polling: no receiver: Receivers\\Protocol is empty", false},
        {"sending only", "TAP", "Not polling: no receiver \"TAP\" exists (Receivers\\Protocol). " + receivers,
         true},
        {"typo", "SIMULATR",
         "Not polling: no receiver \"SIMULATR\" exists (Receivers\\Protocol). " + receivers, true},
        {"control bytes", "SM\rPP",
         "Not polling: no receiver \"SM\\x0DPP\" exists (Receivers\\Protocol). " + receivers, true},
    };
    // An error spool and an administrator are configured so that a notification file can be
    // written and checked.
    AppSettings().m_strErrorSpoolDir = m_Home.Path() + "/spool/error";
    AppSettings().m_strAdministrator = "admin@example.org";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The error spool is emptied for each case, so the file count below belongs to that case
        // alone.
        fs::remove_all(AppSettings().m_strErrorSpoolDir);
        fs::create_directories(AppSettings().m_strErrorSpoolDir);
        RegistryStore::CreateKey("SOFTWARE\\Dunmarrow\\Vantrell\\Receivers");
        // Each case writes the protocol value that the default server's real choice of receiver is
        // expected to read.
        RegistryStore::WriteString("SOFTWARE\\Dunmarrow\\Vantrell\\Receivers", "Protocol", c.protocol);
        // Take is called so that the three notices checked below belong to this case.
        m_Recorder.Take();
        CPollServer server;  // the real choice of receiver
        ASSERT_TRUE(server.Start().IsValid());
        ASSERT_TRUE(m_Recorder.AwaitCount(2, 5s));
        server.Stop();
        const auto notices = Notices();
        ASSERT_EQ(notices.size(), 3u);
        // The reason from CreateMessagePoller follows "Not polling: " in the second notice.
        EXPECT_EQ(notices[1], "29|" + c.why + "|5");
        EXPECT_EQ(notices[2], "29|<null>|4");
        std::vector<std::string> notifications;
        for (const auto& entry : fs::directory_iterator(AppSettings().m_strErrorSpoolDir)) {
            notifications.push_back(entry.path().string());
        }
        ASSERT_EQ(notifications.size(), c.notified ? 1u : 0u);
        if (c.notified) {
            CErrorMessage notice;
            ASSERT_TRUE(notice.ReadMessageFile(notifications[0]));
            EXPECT_EQ(notice.GetErrorCode(), CErrorMessage::kSMSCAccessError);
            EXPECT_EQ(notice.GetNotifyAddress(), "admin@example.org");
            const std::string extra = notice.GetExtraInfo();
            // The reason is HTML-escaped in the extra info, with the quote appearing as &quot;.
            EXPECT_NE(extra.find("<br>Reason: Not polling: no receiver &quot;"), std::string::npos) << extra;
            EXPECT_NE(extra.find(receivers), std::string::npos) << extra;
        }
    }
    AppSettings().m_strErrorSpoolDir.clear();
    AppSettings().m_strAdministrator.clear();
}

// OnFetchDeliveryReport is called directly on a receiver without a server running; a receiver that
// has no report posts nothing.
TEST_F(PollServerTest, ADeliveryStatusFromTheReceiverIsPostedAsMessageDelivered) {
    ScriptedPoller poller(m_pScript);
    OnFetchDeliveryReport(poller);
    EXPECT_TRUE(Notices().empty());
    m_pScript->delivery_report = true;
    OnFetchDeliveryReport(poller);
    EXPECT_EQ(Notices(), std::vector<std::string>{
                             "3|Message Delivered to 4711,msgref=17 sent at 10:00 & delivered at 10:01|4"});
}

namespace {

// The poll server with the real simulator receiver against the loopback simulator peer.
class PollServerWithSimulatorTest : public PollServerTest {
protected:
    // The peer starts in the constructor, so its port is known before the factory lambda runs.
    PollServerWithSimulatorTest() { EXPECT_TRUE(m_Peer.Start()); }
    ~PollServerWithSimulatorTest() override {
        if (g_bPolling.load()) {
            m_Real.Stop();
        }
    }

    // Waits, at most five seconds of real time, until `folder` holds `count` files.
    static bool AwaitFiles(const std::string& folder, std::size_t count) {
        // Iterating with an error code makes a folder that does not exist yet count as empty
        // instead of throwing.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < deadline) {
            std::error_code error;
            std::size_t found = 0;
            for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator();
                 it.increment(error)) {
                ++found;
            }
            if (found >= count) {
                return true;
            }
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    static std::vector<std::string> Contents(const std::string& folder) {
        std::vector<std::string> contents;
        for (const auto& entry : fs::directory_iterator(folder)) {
            contents.push_back(TempHome::Read(entry.path().string()));
        }
        std::sort(contents.begin(), contents.end());
        return contents;
    }

    simulator_peer::SimulatorPeer m_Peer;
    // Fills the active receiver settings with the peer's loopback address and credentials before
    // each real SIMULATOR receiver is made.
    CPollServer m_Real{[this](const std::string&, std::string& why_none) {
        ChannelSettings& settings = ActiveReceiverSettings();
        settings.IpAddress = "127.0.0.1";
        settings.Port = m_Peer.Port();
        settings.UserId = "simulator";
        settings.Password = "simulator";
        return CreateMessagePoller("SIMULATOR", why_none);
    }};
};

}  // namespace

TEST_F(PollServerWithSimulatorTest, ABurstReadWhileTheFolderIsMissingBecomesOneFileEachOnceItIsBack) {
    const std::string folder = Folder() + "/missing";
    AppSettings().m_strRequestSpoolDir = folder;
    // The three lines are delivered together, so they arrive in one burst while the folder is
    // missing.
    m_Peer.DeliverTogether({"111:one", "222:two", "333:three"});
    ASSERT_TRUE(m_Real.Start().IsValid());
    ASSERT_TRUE(m_Peer.WaitForLogins(3, 5s));  // the first store failed: a cycle or two went by
    fs::create_directories(folder);
    ASSERT_TRUE(AwaitFiles(folder, 3));
    m_Real.Stop();
    // Each line keeps its CR LF in the stored text, and every line becomes a file of its own.
    EXPECT_EQ(Contents(folder),
              (std::vector<std::string>{Request("111", "one\r\n"), Request("222", "two\r\n"),
                                        Request("333", "three\r\n")}));
    EXPECT_EQ(CountNotices("27|From "), 3);
}

TEST_F(PollServerWithSimulatorTest, LinesReadBeforeAStopAreStoredBeforeTheThreadEnds) {
    ScopedTimingScale real_pauses(1.0);  // the stop comes during the pause after the first message
    m_Peer.DeliverTogether({"111:one", "222:two", "333:three"});
    ASSERT_TRUE(m_Real.Start().IsValid());
    // Stop comes right after the first file appears; the expected contents show that the two other
    // lines already read were stored before the thread ended.
    ASSERT_TRUE(AwaitFiles(Folder(), 1));
    m_Real.Stop();
    EXPECT_EQ(Contents(Folder()),
              (std::vector<std::string>{Request("111", "one\r\n"), Request("222", "two\r\n"),
                                        Request("333", "three\r\n")}));
    EXPECT_EQ(CountNotices("27|From "), 3);
}

// Another receiver logged in first and was sent the line, then went away without reading it (a
// gateway stopped at that moment): the line is not lost, it reaches this receiver and its file.
TEST_F(PollServerWithSimulatorTest, ALineAnEarlierReceiverLeftUnreadBecomesThisReceiversFile) {
    // A raw client logs in first and is delivered the line but never reads it; closing it must
    // leave the line for the poll server's receiver.
    simulator_peer::LineClient earlier;
    ASSERT_TRUE(earlier.Connect(m_Peer.Port()));
    ASSERT_EQ(earlier.Ask("USER simulator"), "+OK send PASS");
    ASSERT_EQ(earlier.Ask("PASS simulator"), "+OK logged in");
    m_Peer.Deliver("+15550100001:HELLO GATEWAY");
    ASSERT_TRUE(m_Peer.WaitForDelivered(1, 5s));
    ASSERT_TRUE(earlier.AwaitUnread());
    earlier.Close();

    ASSERT_TRUE(m_Real.Start().IsValid());
    ASSERT_TRUE(AwaitFiles(Folder(), 1));
    m_Real.Stop();
    EXPECT_EQ(Contents(Folder()), (std::vector<std::string>{Request("+15550100001", "HELLO GATEWAY\r\n")}));
    EXPECT_EQ(CountNotices("27|From +15550100001"), 1);
}

namespace {

// The poll server with the real SMPP receiver against the tests' message centre.
class PollServerWithSmppTest : public PollServerTest {
protected:
    // Stops the real server if a failed assertion left it running.
    ~PollServerWithSmppTest() override {
        if (g_bPolling.load()) {
            m_Real.Stop();
        }
    }

    SmppCentre m_Centre;
    CPollServer m_Real{[this](const std::string&, std::string& why_none) {
        ChannelSettings& settings = ActiveReceiverSettings();
        // The settings are reset to their defaults first, so fields left by other tests do not
        // reach the SMPP receiver.
        settings = ChannelSettings();
        settings.IpAddress = "127.0.0.1";
        settings.Port = static_cast<std::uint32_t>(m_Centre.Port());
        settings.UserId = "rx";
        settings.Password = "pw";
        return CreateMessagePoller("SMPP", why_none);
    }};
};

}  // namespace

// A sender longer than any kept gets the notice every receiver's message gets, and the centre is
// answered as for a message taken, so it does not offer it again and again.
TEST_F(PollServerWithSmppTest, AnOverLongSenderIsRefusedWithTheNoticeAndTheCentreAnswered) {
    // Twenty-five digits, longer than the twenty characters a kept sender may have.
    const std::string sender(25, '7');
    ASSERT_TRUE(m_Centre.Start(R"({"deliver":[{"source_addr":")" + sender +
                               R"(","text":"refused"},{"source_addr":"4711","text":"kept"}]})"))
        << m_Centre.Output();
    ASSERT_TRUE(m_Real.Start().IsValid());
    // Both deliveries must be answered, the refused one included.
    ASSERT_TRUE(m_Centre.AwaitPdu("deliver_sm_resp", 2));
    m_Real.Stop();
    // A command_status of 0 for both shows that the refused message was acknowledged just like the
    // kept one.
    EXPECT_EQ(SmppCentre::Field(m_Centre.Pdu("deliver_sm_resp", 0), "command_status"), "0");
    EXPECT_EQ(SmppCentre::Field(m_Centre.Pdu("deliver_sm_resp", 1), "command_status"), "0");
    EXPECT_EQ(m_Centre.Count("generic_nack"), 0);
    EXPECT_EQ(RequestFiles(), std::vector<std::string>{Request("4711", "kept")});
    const auto notices = Notices();
    // Exactly one skip notice names the long sender.
    EXPECT_EQ(std::count_if(notices.begin(), notices.end(),
                            [&](const std::string& line) {
                                return line.rfind("27|Request skipped", 0) == 0 &&
                                       line.find(sender) != std::string::npos;
                            }),
              1);
}
