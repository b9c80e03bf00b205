/*
 * Tests for the sending thread's send path, and for its static path, number and move helpers. Most
 * tests use SendPathTest: it writes a message file into a priority folder, hands it over with
 * Send, and then checks what the scripted fake channel (m_pScript) recorded, the notice lines and
 * notification codes in the sink, the files left in the spool folders, and the hand-over counters.
 * SimulatorSendTest instead keeps one CFeederThread connected to a real simulator peer on
 * loopback, so connection loss, late or surplus answers and stops go over a real socket.
 * ScopedTimingScale shortens or restores the waits.
 */
#include "textsender/engine/feeder_thread.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/error_message.h"
#include "common/main_window_port.h"
#include "common/vantrell_settings.h"
#include "platform/timing_profile.h"
#include "testing/simulator_peer/simulator_peer.h"
#include "testing/support/recording_main_window_sink.h"
#include "testing/support/temp_home.h"
#include "textsender/engine/sms_message_spooler.h"
#include "textsender/test_support/fake_channel.h"
#include "textsender/test_support/send_path_fixture.h"

// A file served to every number leaves no copy in its priority folder, InProccess or Failed, and
// the hand-over is fully released: one semaphore unit back, nothing in flight, AllDone set.
TEST_F(SendPathTest, ServedMessageIsReportedPerNumberAndDeleted) {
    const std::string path = WriteMessageFile(Priority(1), {kA, kB}, "hello");
    Send(path);
    EXPECT_EQ(m_pScript->sends, (std::vector<std::string>{kA + "|hello", kB + "|hello"}));
    EXPECT_TRUE(TmpFiles(Priority(1)).empty());
    EXPECT_TRUE(TmpFiles(m_strRoot + "/InProccess").empty());
    EXPECT_TRUE(TmpFiles(m_strRoot + "/Failed").empty());
    // "Size: 5" is the length of "hello". Nothing follows "Msgref", so the fake channel is
    // expected to return no reference here. There is one line per number, in file order.
    EXPECT_EQ(Notices(), (std::vector<std::string>{"3|Size: 5 Mobile: " + kA + ", Msgref |4",
                                                   "3|Size: 5 Mobile: " + kB + ", Msgref |4"}));
    EXPECT_EQ(m_pContext->Semaphore->Count(), 1);
    EXPECT_EQ(m_pContext->InFlight, 0);
    EXPECT_TRUE(m_pContext->AllDone->IsSet());
}

// "12345" contains only digits, so RefuseBadNumbers lets it through. The channel then fails it: kA
// is sent, the send to 12345 fails, LeaveRestOfPart marks kB as stopped by it, and the part ends.
// That is two recorded sends.
TEST_F(SendPathTest, InvalidNumberIsRemovedAndUntriedNumbersStayForFailed) {
    m_pScript->fail_number["12345"] = CMessageFeeder::ERROR_MODEMERROR;
    const std::string path = WriteMessageFile(Priority(1), {kA, "12345", kB}, "hi");
    Send(path);
    EXPECT_EQ(m_pScript->sends.size(), 2u) << "the part ends at the failure";
    const std::vector<std::string> notices = Notices();
    EXPECT_NE(std::find(notices.begin(), notices.end(), "21|Size: 2 Mobile: 12345|4"), notices.end());
    EXPECT_NE(std::find(notices.begin(), notices.end(), "3|Size: 2 Mobile: " + kA + ", Msgref |4"),
              notices.end());
    for (const std::string& line : notices) {
        EXPECT_EQ(line.find("3|Size: 2 Mobile: " + kB), std::string::npos)
            << "never reported as sent: " << line;
    }
    // Not tried, kept for Failed, and reported there.
    EXPECT_NE(std::find(notices.begin(), notices.end(), "21|Size: 2 Mobile: " + kB + "|4"), notices.end());
    // The invalid number's notification comes first; kB's comes when it is left for Failed.
    EXPECT_EQ(NotificationCodes(),
              (std::vector<int>{CErrorMessage::kInvalidMobile, CErrorMessage::kSMSCError}));
    const std::vector<std::string> failed = TmpFiles(m_strRoot + "/Failed");
    ASSERT_EQ(failed.size(), 1u);
    // 12345 is removed from the message, so the Failed copy keeps only the untried kB.
    EXPECT_EQ(NumbersIn(failed[0]), (std::vector<std::string>{kB}));
}

// Each error code returned for a single number has its own event wording and notification code.
TEST_F(SendPathTest, FailureReportsDependOnTheCode) {
    const struct {
        const char* name;
        int code;
        std::string event;
        std::vector<int> notifications;
    } cases[] = {
        {"modem error",
         CMessageFeeder::ERROR_MODEMERROR,
         "21|Failed to send|4",
         {CErrorMessage::kSendFailed}},
        {"no network",
         CMessageFeeder::ERROR_NETWORKFAILED,
         "21|Network Antenna Failed.|4",
         {CErrorMessage::kSendFailed}},
        {"invalid login",
         CMessageFeeder::ERROR_INVALIDLOGIN,
         "21|Invalid UserId/Password|4",
         {CErrorMessage::kSMSCLoginError}},
        {"no reason", CMessageFeeder::ERROR_NONE, "21|Fail to send SMS|4", {CErrorMessage::kSMSCError}},
        {"no prompt: reported as the file goes to Failed",
         CMessageFeeder::ERROR_NOPROMPT,
         "21|Size: 2 Mobile: " + kA + "|4",
         {CErrorMessage::kSMSCError}},
    };
    // Each case clears the sink, the error folder and the script, so only its own notices are
    // compared.
    for (const auto& c : cases) {
        m_Sink.Take();
        for (const std::string& old : TmpFiles(m_Home.Path() + "/errors")) {
            std::remove(old.c_str());
        }
        m_pScript = std::make_shared<FakeChannelScript>();
        m_pScript->fail_number[kA] = c.code;
        Send(WriteMessageFile(Priority(1), {kA}, "hi"));
        const std::vector<std::string> notices = Notices();
        if (c.event.empty()) {
            EXPECT_TRUE(notices.empty()) << c.name;
        } else {
            EXPECT_EQ(notices, std::vector<std::string>{c.event}) << c.name;
        }
        EXPECT_EQ(NotificationCodes(), c.notifications) << c.name;
    }
    // Every case sends one number that fails, so each case leaves one file in Failed, five in all.
    EXPECT_EQ(TmpFiles(m_strRoot + "/Failed").size(), 5u);
}

// With GroupSMS 3, SendGroup collects up to three pending numbers per call, so seven numbers go
// out as 3, 3 and 1. No single sends happen, and there is one notice per number.
TEST_F(SendPathTest, GroupsOfThreeThreeAndOneWithAPauseAfterEach) {
    ActiveFeederSettings().GroupSMS = 3;
    ActiveFeederSettings().DelayPeriod = 2;
    std::vector<std::string> numbers;
    for (int i = 0; i < 7; ++i) {
        numbers.push_back("+49170000000" + std::to_string(i));
    }
    Send(WriteMessageFile(Priority(1), numbers, "group"));
    EXPECT_EQ(m_pScript->groups, (std::vector<std::size_t>{3, 3, 1}));
    EXPECT_TRUE(m_pScript->sends.empty());
    EXPECT_EQ(m_Sink.NoticeLines().size(), 7u);
    EXPECT_TRUE(TmpFiles(m_strRoot + "/InProccess").empty());
}

// The group fails without a refused member, so kA and kB are both marked tried with the login
// error. ERROR_INVALIDLOGIN then makes LeaveRestOfPart mark kC and ends the part before a second
// group is sent.
TEST_F(SendPathTest, GroupRefusedForItsLoginEndsThePartAndEveryNumberIsReported) {
    ActiveFeederSettings().GroupSMS = 2;
    m_pScript->group_fail_code = CMessageFeeder::ERROR_INVALIDLOGIN;
    m_pScript->group_served = 0;
    Send(WriteMessageFile(Priority(1), {kA, kB, kC}, "group"));
    EXPECT_EQ(m_pScript->groups, (std::vector<std::size_t>{2})) << "no second group";
    // The login failure gets its own event; kB and kC are reported by size as they go to Failed.
    EXPECT_EQ(Notices(),
              (std::vector<std::string>{"21|Invalid UserId/Password|4", "21|Size: 5 Mobile: " + kB + "|4",
                                        "21|Size: 5 Mobile: " + kC + "|4"}));
    EXPECT_EQ(NotificationCodes(), (std::vector<int>{CErrorMessage::kSMSCError, CErrorMessage::kSMSCError,
                                                     CErrorMessage::kSMSCLoginError}));
    const std::vector<std::string> failed = TmpFiles(m_strRoot + "/Failed");
    ASSERT_EQ(failed.size(), 1u);
    // No member was served, so all three numbers stay in the Failed copy.
    EXPECT_EQ(NumbersIn(failed[0]), (std::vector<std::string>{kA, kB, kC}));
}

// The number contains only digits and a plus, so it passes RefuseBadNumbers. SendGroup then finds
// it longer than kMaxGroupNumberChars, reports it invalid, and sends a group of just the other
// two.
TEST_F(SendPathTest, GroupNumberTooLongForTheChannelIsInvalid) {
    ActiveFeederSettings().GroupSMS = 3;
    const std::string too_long = "+4917012345678901234";  // 20 characters
    Send(WriteMessageFile(Priority(1), {kA, too_long, kB}, "group"));
    EXPECT_EQ(m_pScript->groups, (std::vector<std::size_t>{2}));
    const std::vector<std::string> notices = Notices();
    EXPECT_NE(std::find(notices.begin(), notices.end(), "21|Size: 5 Mobile: " + too_long + "|4"),
              notices.end());
    EXPECT_EQ(NotificationCodes(), (std::vector<int>{CErrorMessage::kInvalidMobile}));
}

// 300 characters make two parts. Part 1 reaches kA and part 2 fails, so kA is not served. It gets
// no sent report, and the whole file with kA goes to Failed. The channel is expected to connect
// twice.
TEST_F(SendPathTest, ConnectionFailureAfterFirstPartSendsWholeFileToFailed) {
    m_pScript->fail_call = 1;  // part 2 fails
    m_pScript->fail_call_code = CMessageFeeder::ERROR_NETWORKFAILED;
    Send(WriteMessageFile(Priority(1), {kA}, std::string(300, 'x')));
    EXPECT_EQ(m_pScript->connects, 2);
    EXPECT_EQ(Notices(), (std::vector<std::string>{"21|Network Antenna Failed.|4"}))
        << "never reported as sent";
    const std::vector<std::string> failed = TmpFiles(m_strRoot + "/Failed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(NumbersIn(failed[0]), (std::vector<std::string>{kA}));
}

// Send mode 7 takes SendSingle's default branch. The mode is not known, so m_nLastError becomes
// ERROR_NONE, which is worded "Fail to send SMS". kB is left untried, and both numbers go to
// Failed.
TEST_F(SendPathTest, UnknownSendModeIsAFailedSend) {
    Send(WriteMessageFile(Priority(1), {kA, kB}, "hi", 7));
    EXPECT_TRUE(m_pScript->sends.empty());
    EXPECT_EQ(Notices(),
              (std::vector<std::string>{"21|Fail to send SMS|4", "21|Size: 2 Mobile: " + kB + "|4"}));
    const std::vector<std::string> failed = TmpFiles(m_strRoot + "/Failed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(NumbersIn(failed[0]), (std::vector<std::string>{kA, kB}));
}

// Empty content sends nothing; each number is reported with "Size: 0" and the file goes to Failed.
TEST_F(SendPathTest, MessageWithoutContentGoesToFailedWithAReportPerNumber) {
    Send(WriteMessageFile(Priority(1), {kA, kB}, ""));
    EXPECT_EQ(Notices(), (std::vector<std::string>{"21|Size: 0 Mobile: " + kA + "|4",
                                                   "21|Size: 0 Mobile: " + kB + "|4"}));
    EXPECT_EQ(NotificationCodes(), (std::vector<int>{CErrorMessage::kSMSCError, CErrorMessage::kSMSCError}));
    EXPECT_EQ(TmpFiles(m_strRoot + "/Failed").size(), 1u);
}

// A valid file is written outside the spool only to get its bytes, then deleted. The second case
// cuts those bytes to six so the header breaks off.
TEST_F(SendPathTest, UnreadableMessageFileGoesToFailedWithAnEventAndANotification) {
    const std::string whole = [&] {
        const std::string path = WriteMessageFile(m_Home.Path(), {kA}, "hello");
        std::string bytes = TempHome::Read(path);
        ::unlink(path.c_str());
        return bytes;
    }();
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"not a message", "not a message at all"},
        {"cut inside the header", whole.substr(0, 6)},
    };
    int failed = 0;
    for (const auto& c : cases) {
        m_Sink.Take();
        for (const std::string& old : TmpFiles(m_Home.Path() + "/errors")) {
            ::unlink(old.c_str());
        }
        // The path spool/Kestlebury/1 gives SpoolRootOf a root, so Take can move the file. The
        // read then fails, and ReportUnreadable is reached.
        Send(m_Home.Write("spool/Kestlebury/1/SMS1.tmp", c.bytes));
        EXPECT_TRUE(m_pScript->sends.empty()) << c.name;
        EXPECT_TRUE(TmpFiles(m_strRoot + "/InProccess").empty()) << c.name;
        // The count rises by one per case because the Failed folder is not emptied between cases.
        EXPECT_EQ(TmpFiles(m_strRoot + "/Failed").size(), static_cast<std::size_t>(++failed)) << c.name;
        const std::vector<std::string> notices = Notices();
        ASSERT_EQ(notices.size(), 1u) << c.name;
        EXPECT_EQ(notices[0].substr(0, 3), "21|") << c.name;
        EXPECT_EQ(notices[0].substr(notices[0].size() - 2), "|5") << c.name;
        EXPECT_EQ(NotificationCodes(), (std::vector<int>{CErrorMessage::kSMSCError})) << c.name;
        EXPECT_EQ(m_pContext->Semaphore->Count(), 1) << c.name;
    }
}

// MsgSize 0 gives a part size below 1, and 5000 is above kMaxPartSize. PrepareParts refuses both
// before any send: first the error notice, then one line per number from ReportLeftForFailed.
TEST_F(SendPathTest, UnusableMessageSizeIsRefusedWithAnErrorNotice) {
    for (std::uint32_t size : {0u, 5000u}) {
        m_Sink.Take();
        ActiveFeederSettings().MsgSize = size;
        Send(WriteMessageFile(Priority(1), {kA}, "hi"));
        EXPECT_TRUE(m_pScript->sends.empty()) << size;
        const std::vector<std::string> notices = Notices();
        ASSERT_EQ(notices.size(), 2u) << size;
        EXPECT_EQ(notices[0].substr(0, 3), "21|") << size;
        EXPECT_EQ(notices[0].substr(notices[0].size() - 2), "|5") << size;
        EXPECT_EQ(notices[1], "21|Size: 2 Mobile: " + kA + "|4") << size;
    }
    EXPECT_EQ(TmpFiles(m_strRoot + "/Failed").size(), 2u);
}

// With no script and protocol "TAP", no channel can be made. Take moves the file back into the
// spool root itself, not into its priority folder, and still releases the semaphore unit.
TEST_F(SendPathTest, WithoutChannelTheFileGoesBackToTheSpool) {
    m_pScript.reset();
    AppSettings().m_strFeederProtocol = "TAP";
    Send(WriteMessageFile(Priority(1), {kA}, "hi"));
    EXPECT_EQ(TmpFiles(m_strRoot).size(), 1u);
    EXPECT_TRUE(TmpFiles(m_strRoot + "/InProccess").empty());
    EXPECT_EQ(m_pContext->Semaphore->Count(), 1);
}

// The fake channel reports 3 characters left over from the first part. Carry puts "xyz" at the
// start of part 2, right after the "2/2" part header.
TEST_F(SendPathTest, CarriedCharactersOpenTheNextPart) {
    m_pScript->carry_first = 3;
    Send(WriteMessageFile(Priority(1), {kA}, std::string(153, 'a') + "xyz" + std::string(44, 'b')));
    ASSERT_EQ(m_pScript->sends.size(), 2u);
    // Each recorded send is number, "|" and text, so the text starts at kA.size() + 1.
    EXPECT_EQ(m_pScript->sends[1].substr(kA.size() + 1, 7), "2/2\nxyz");
}

// The first Send moved the file out of its folder, so the second hand-over finds nothing to take
// and sends nothing. Its unit is still given back.
TEST_F(SendPathTest, FileHandedOverTwiceIsTakenOnce) {
    const std::string path = WriteMessageFile(Priority(1), {kA}, "hi");
    Send(path);
    Send(path);
    EXPECT_EQ(m_pScript->sends.size(), 1u);
    EXPECT_EQ(m_pContext->Semaphore->Count(), 1);
}

// The cases accept an optional leading plus followed by digits, with ten digits accepted and nine
// refused. A space, an inner plus or an empty string is refused.
TEST(FeederThreadTest, MobileNumbersAreDigitsWithAnOptionalLeadingPlus) {
    const struct {
        const char* number;
        bool valid;
    } cases[] = {
        {"+491701234567", true},  {"4917012345", true},    {"491701234", false},
        {"+49170 234567", false}, {"49+170123456", false}, {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CFeederThread::IsValidMobileNumber(c.number), c.valid) << c.number;
    }
}

// The root is the folder above the numbered priority folder. A file lying in the root has priority
// 0. A path outside this layout gives an empty root, which Take treats as a failed move.
TEST(FeederThreadTest, PathsGiveTheSpoolRootAndPriority) {
    EXPECT_EQ(CFeederThread::SpoolRootOf("/x/Kestlebury/3/SMS1.tmp"), "/x/Kestlebury");
    EXPECT_EQ(CFeederThread::PriorityOf("/x/Kestlebury/3/SMS1.tmp"), 3);
    EXPECT_EQ(CFeederThread::PriorityOf("/x/Kestlebury/SMS1.tmp"), 0);
    EXPECT_EQ(CFeederThread::SpoolRootOf("/x/other/SMS1.tmp"), "");
}

// MoveFileFromTo updates path in place. When the target name is taken it picks another name
// beginning with "SMS", and neither file's content is overwritten.
TEST(FeederThreadTest, MoveToATakenNameUsesAFreshSMSName) {
    TempHome home;
    const std::string from = home.Write("a/SMS1.tmp", "new");
    home.Write("b/SMS1.tmp", "old");
    std::string path = from;
    ASSERT_TRUE(CFeederThread::MoveFileFromTo(path, home.Path() + "/b"));
    EXPECT_NE(path, home.Path() + "/b/SMS1.tmp");
    // home.Path() plus "/b/SMS" is six characters longer than home.Path().
    EXPECT_EQ(path.substr(0, home.Path().size() + 6), home.Path() + "/b/SMS");
    EXPECT_EQ(TempHome::Read(path), "new");
    EXPECT_EQ(TempHome::Read(home.Path() + "/b/SMS1.tmp"), "old");
}

// NeedsModemLock ignores case. Only the modem and phone protocols take the modem lock;
// modem_locked records one flag per send.
TEST_F(SendPathTest, ModemProtocolsSendUnderTheModemLockWhateverTheirCase) {
    const struct {
        const char* protocol;
        bool locked;
    } cases[] = {{"GSMMODEM", true}, {"gsmmodem", true},   {"CdmaModem", true},
                 {"gsmphone", true}, {"SIMULATOR", false}, {"http3", false}};
    for (const auto& c : cases) {
        m_pScript = std::make_shared<FakeChannelScript>();
        m_pScript->check_modem_lock = true;
        AppSettings().m_strFeederProtocol = c.protocol;
        Send(WriteMessageFile(Priority(1), {kA}, "hi"));
        EXPECT_EQ(m_pScript->modem_locked, std::vector<bool>{c.locked}) << c.protocol;
    }
}

// The console may change the settings while the thread runs; the thread keeps what it was made with
// until the spooler is restarted.
TEST_F(SendPathTest, ASendingThreadKeepsTheSettingsItWasMadeWith) {
    // m_Settings is filled when the thread is made, and SendSingle reads the protocol from it. So
    // the later switch to GSMMODEM must leave the send unlocked.
    m_pScript->check_modem_lock = true;
    m_pContext = HandedOverContext(m_pScript);
    CFeederThread thread(m_pContext);
    ASSERT_TRUE(thread.CreateFeeder());
    AppSettings().m_strFeederProtocol = "GSMMODEM";
    thread.OnSendMessage(WriteMessageFile(Priority(1), {kA}, "hi"));
    EXPECT_EQ(m_pScript->modem_locked, std::vector<bool>{false});
}

// The feeder fails to connect, so CreateFeeder returns false. The notice names the website and the
// configured user for either case of the protocol name.
TEST_F(SendPathTest, WebsiteConnectFailureIsWordedForTheWebsiteWhateverTheCase) {
    for (const char* protocol : {"BSNLWEB", "bsnlweb"}) {
        m_Sink.Take();
        m_pScript->connect_ok = false;
        AppSettings().m_strFeederProtocol = protocol;
        ActiveFeederSettings().UserId = "gateway-user";
        CFeederThread thread(HandedOverContext(m_pScript));
        EXPECT_FALSE(thread.CreateFeeder());
        EXPECT_EQ(Notices(),
                  std::vector<std::string>{"19|Could not log on to BSNL Website using gateway-user|4"})
            << protocol;
    }
}

namespace {

// kInjected is a number that must never be accepted: the tests below try to slip it onto the wire
// through the text or the number.
const std::string kD = "+491704444444";
const std::string kInjected = "+4999999999";

// The send path over the simulator channel against the real simulator peer on loopback.
class SimulatorSendTest : public SendPathTest {
protected:
    // Resetting the script makes CreateFeeder use the protocol table's simulator channel. The peer
    // must be listening first, or the connection in CreateFeeder fails.
    void SetUp() override {
        SendPathTest::SetUp();
        m_pScript.reset();  // the protocol table's own channel
        ASSERT_TRUE(m_Peer.Start());
        ActiveFeederSettings().Protocol = "SIMULATOR";
        ActiveFeederSettings().IpAddress = "127.0.0.1";
        ActiveFeederSettings().Port = m_Peer.Port();
        ActiveFeederSettings().UserId = "simulator";
        ActiveFeederSettings().Password = "simulator";
        m_pContext = HandedOverContext(nullptr);
        m_pThread = std::make_unique<CFeederThread>(m_pContext);
        ASSERT_TRUE(m_pThread->CreateFeeder());
    }
    // Hands a file to the one sending thread of the fixture, which keeps its connection between files.
    void Hand(const std::string& path) {
        m_pContext->CountUp();
        m_pThread->OnSendMessage(path);
    }
    // Counts only the messages the peer accepted for the number, not those it refused.
    std::size_t AcceptedFor(const std::string& number) {
        std::size_t count = 0;
        for (const simulator_peer::PeerMessage& message : m_Peer.Messages()) {
            count += message.accepted && message.number == number ? 1 : 0;
        }
        return count;
    }
    bool Noticed(const std::string& line) {
        const std::vector<std::string> notices = m_Sink.NoticeLines();
        return std::find(notices.begin(), notices.end(), line) != notices.end();
    }
    // rfind from position 0 matches only at the start, so this is a prefix test.
    bool NoticedAnyWith(const std::string& start) {
        for (const std::string& line : m_Sink.NoticeLines()) {
            if (line.rfind(start, 0) == 0) {
                return true;
            }
        }
        return false;
    }
    // Numbers from every Failed file are merged and sorted, so the checks don't depend on file
    // names or order.
    std::vector<std::string> FailedNumbers() {
        std::vector<std::string> numbers;
        for (const std::string& path : TmpFiles(m_strRoot + "/Failed")) {
            for (const std::string& number : NumbersIn(path)) {
                numbers.push_back(number);
            }
        }
        std::sort(numbers.begin(), numbers.end());
        return numbers;
    }

    // A 600 ms answer wait: long enough for a loaded machine, short enough for a late answer.
    ScopedTimingScale m_PeerScale{0.01};
    simulator_peer::SimulatorPeer m_Peer;
    std::unique_ptr<CFeederThread> m_pThread;
};

}  // namespace

// The text tries to end the message early and start one to kInjected. The channel refuses the text
// instead, so neither number gets a message, no sent report appears, and kA goes to Failed.
TEST_F(SimulatorSendTest, TextWithALoneFullStopLineNeverSendsToAnotherNumber) {
    const std::string text = "hi\r\n.\r\nMOBILE " + kInjected + "\r\nMESSAGE\r\nowned";
    Hand(WriteMessageFile(Priority(1), {kA}, text));
    EXPECT_EQ(AcceptedFor(kInjected), 0u);
    EXPECT_EQ(AcceptedFor(kA), 0u);
    EXPECT_TRUE(NoticedAnyWith("21|Message text refused by the channel: "));
    EXPECT_FALSE(NoticedAnyWith("3|"));
    EXPECT_EQ(FailedNumbers(), std::vector<std::string>{kA});
    EXPECT_EQ(NotificationCodes(), std::vector<int>{CErrorMessage::kSMSCError});
    // The channel is still in step for the next message.
    Hand(WriteMessageFile(Priority(1), {kB}, "fine"));
    EXPECT_EQ(AcceptedFor(kB), 1u);
}

// The number holds CR LF, so RefuseBadNumbers reports it before any send. No line the peer
// received contains kA, and kB is still sent.
TEST_F(SimulatorSendTest, NumberWithALineBreakIsRefusedBeforeAnyChannelSeesIt) {
    const std::string hostile = kA + "\r\nMOBILE " + kInjected;
    Hand(WriteMessageFile(Priority(1), {hostile, kB}, "hi"));
    EXPECT_EQ(AcceptedFor(kInjected), 0u);
    EXPECT_EQ(AcceptedFor(kB), 1u);
    for (const std::string& line : m_Peer.Lines()) {
        EXPECT_EQ(line.find(kA), std::string::npos) << "the channel saw it: " << line;
    }
    // In the notice, the CR and LF appear as the escaped text \x0D\x0A.
    EXPECT_TRUE(Noticed("21|Size: 2 Mobile: " + kA + "\\x0D\\x0AMOBILE " + kInjected + "|4"));
    EXPECT_EQ(NotificationCodes(), std::vector<int>{CErrorMessage::kInvalidMobile});
    EXPECT_TRUE(Noticed("3|Size: 2 Mobile: " + kB + ", Msgref |4"));
    // An invalid number is removed rather than kept, so nothing goes to Failed.
    EXPECT_TRUE(TmpFiles(m_strRoot + "/Failed").empty()) << "the invalid number is removed";
}

// The refused number is stored in the notification's extra info with <, > and & written as HTML
// entities.
TEST_F(SendPathTest, RefusedNumberGoesIntoTheNotificationAsText) {
    Send(WriteMessageFile(Priority(1), {"<b>+4917</b>&"}, "hi"));
    EXPECT_TRUE(m_pScript->sends.empty());
    const std::vector<std::string> notices = TmpFiles(m_Home.Path() + "/errors");
    ASSERT_EQ(notices.size(), 1u);
    CErrorMessage notice;
    ASSERT_TRUE(notice.ReadMessageFile(notices[0]));
    EXPECT_EQ(notice.GetErrorCode(), CErrorMessage::kInvalidMobile);
    const std::string info = notice.GetExtraInfo();
    EXPECT_NE(info.find("<br>Phone: &lt;b&gt;+4917&lt;/b&gt;&amp;"), std::string::npos) << info;
}

// After kA's answer, the peer sends three extra "+OK" lines, and the test waits until they have
// been sent. When kB is then handed over, those stale answers must not count as its acceptance.
// The channel drops the connection instead, the retry is refused, and kB goes to Failed.
TEST_F(SimulatorSendTest, SurplusAnswersNeverMakeARefusedNumberSent) {
    m_Peer.AnswerWithSurplus({"+OK surplus", "+OK surplus", "+OK surplus"}, 1,
                             simulator_peer::kPeerCommandTextEnd);
    m_Peer.RefuseNumber(kB);
    Hand(WriteMessageFile(Priority(1), {kA}, "one"));
    ASSERT_TRUE(m_Peer.WaitForSent("+OK surplus\r\n", 3, std::chrono::milliseconds(5000)));
    Hand(WriteMessageFile(Priority(1), {kB}, "two"));
    EXPECT_EQ(m_Peer.ConnectionCount(), 2) << "an answer out of step ends the connection";
    EXPECT_EQ(AcceptedFor(kA), 1u);
    EXPECT_EQ(AcceptedFor(kB), 0u);
    EXPECT_FALSE(Noticed("3|Size: 3 Mobile: " + kB + ", Msgref |4")) << "refused, yet reported as sent";
    EXPECT_TRUE(Noticed("21|Fail to send SMS|4"));
    EXPECT_EQ(FailedNumbers(), std::vector<std::string>{kB});
}

// Group kA, kB, kC: kA is served, kB is refused and kC is never tried. SendGroup reports kB at
// once, marks kC as stopped by kB, pauses, and sends kD in the next group. kC is reported only
// when it goes to Failed, after the sent lines.
TEST_F(SimulatorSendTest, FailedGroupKeepsTheUntriedNumberAndReportsOnlyWhatFailed) {
    ActiveFeederSettings().GroupSMS = 3;
    m_Peer.RefuseNumber(kB);
    Hand(WriteMessageFile(Priority(1), {kA, kB, kC, kD}, "hi"));
    EXPECT_EQ(AcceptedFor(kA), 1u);
    EXPECT_EQ(AcceptedFor(kC), 0u) << "not tried after the refusal in its group";
    EXPECT_EQ(AcceptedFor(kD), 1u);
    EXPECT_EQ(Notices(), (std::vector<std::string>{
                             "21|Fail to send SMS|4", "3|Size: 2 Mobile: " + kA + ", Msgref |4",
                             "3|Size: 2 Mobile: " + kD + ", Msgref |4", "21|Size: 2 Mobile: " + kC + "|4"}));
    EXPECT_EQ(NotificationCodes(), (std::vector<int>{CErrorMessage::kSMSCError, CErrorMessage::kSMSCError}));
    EXPECT_EQ(FailedNumbers(), (std::vector<std::string>{kB, kC}));
    EXPECT_TRUE(TmpFiles(m_strRoot + "/InProccess").empty());
}

// After the peer drops every connection, the next file's send fails, Run reconnects once, and kB
// is sent on the second connection.
TEST_F(SimulatorSendTest, PeerRestartReconnectsAndTheFileIsSent) {
    Hand(WriteMessageFile(Priority(1), {kA}, "one"));
    ASSERT_EQ(AcceptedFor(kA), 1u);
    m_Peer.DisconnectAll();
    ASSERT_TRUE(m_Peer.WaitForOpenConnections(0, std::chrono::milliseconds(5000)));
    Hand(WriteMessageFile(Priority(1), {kB}, "two"));
    EXPECT_EQ(AcceptedFor(kB), 1u);
    EXPECT_TRUE(Noticed("3|Size: 3 Mobile: " + kB + ", Msgref |4"));
    EXPECT_TRUE(TmpFiles(m_strRoot + "/Failed").empty());
    EXPECT_EQ(m_Peer.ConnectionCount(), 2);
    // And the channel stays usable.
    Hand(WriteMessageFile(Priority(1), {kC}, "three"));
    EXPECT_EQ(AcceptedFor(kC), 1u);
}

// With the peer stopped, the reconnect fails and the thread drops its feeder. The file goes back
// to the spool root with kB instead of to Failed.
TEST_F(SimulatorSendTest, PeerThatStaysAwayPutsTheFileBackForALaterTry) {
    Hand(WriteMessageFile(Priority(1), {kA}, "one"));
    m_Peer.Stop();
    Hand(WriteMessageFile(Priority(1), {kB}, "two"));
    EXPECT_EQ(m_pThread->Feeder(), nullptr);
    EXPECT_TRUE(TmpFiles(m_strRoot + "/Failed").empty());
    const std::vector<std::string> back = TmpFiles(m_strRoot);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(NumbersIn(back[0]), std::vector<std::string>{kB});
}

// The late answer exceeds the shortest answer wait, so the connection ends. kA is sent again on a
// new connection, hence the at-least counts, and the refused kB still ends in Failed.
TEST_F(SimulatorSendTest, LateAnswerEndsTheConnectionAndIsNeverTakenForTheNextAnswer) {
    // Later than the shortest answer wait, which no timing profile goes below.
    m_Peer.AnswerLate(kShortestPeerAnswerWait + std::chrono::milliseconds(1500), 1,
                      simulator_peer::kPeerCommandTextEnd);
    m_Peer.RefuseNumber(kB);
    Hand(WriteMessageFile(Priority(1), {kA}, "one"));
    Hand(WriteMessageFile(Priority(1), {kB}, "two"));
    EXPECT_GE(m_Peer.ConnectionCount(), 2) << "the late answer ended the connection";
    EXPECT_GE(AcceptedFor(kA), 1u);
    EXPECT_TRUE(Noticed("3|Size: 3 Mobile: " + kA + ", Msgref |4")) << "sent again on the new connection";
    EXPECT_FALSE(Noticed("3|Size: 3 Mobile: " + kB + ", Msgref |4"));
    EXPECT_EQ(FailedNumbers(), std::vector<std::string>{kB});
}

// Even at a thousandth of the timing, the answer wait stays at least kShortestPeerAnswerWait. A
// one-second answer is therefore awaited and the message is sent once on one connection.
TEST_F(SimulatorSendTest, ShortenedProfileKeepsWaitingForASlowAnswerAndSendsOnce) {
    ScopedTimingScale fast(0.001);  // pauses a thousandfold shorter, as in the benchmarks
    m_Peer.AnswerLate(std::chrono::milliseconds(1000), 1, simulator_peer::kPeerCommandTextEnd);
    Hand(WriteMessageFile(Priority(1), {kA}, "one"));
    EXPECT_EQ(AcceptedFor(kA), 1u) << "a slow answer taken for none sends the message twice";
    EXPECT_EQ(m_Peer.ConnectionCount(), 1);
    EXPECT_TRUE(Noticed("3|Size: 3 Mobile: " + kA + ", Msgref |4"));
    EXPECT_TRUE(TmpFiles(m_strRoot + "/Failed").empty());
    EXPECT_TRUE(TmpFiles(m_strRoot).empty());
}

// At full timing the peer stays silent after MOBILE. The stopper sets Stopping once three lines
// have arrived, which must cut the 60 s wait to under two seconds. No failure is reported, and the
// file goes back to the root with both numbers.
TEST_F(SimulatorSendTest, StopCutsAWaitOnASilentPeerShortAndTheFileWaitsForTheNextStart) {
    ScopedTimingScale full(1.0);  // the real 60 s answer wait
    m_Peer.StaySilent(1, simulator_peer::kPeerCommandMobile);
    std::thread stopper([&] {
        m_Peer.WaitForLines(3, std::chrono::milliseconds(5000));  // USER, PASS, MOBILE
        m_pContext->Stopping->Set();
    });
    const auto start = std::chrono::steady_clock::now();
    Hand(WriteMessageFile(Priority(1), {kA, kB}, "hi"));
    const auto took = std::chrono::steady_clock::now() - start;
    stopper.join();
    EXPECT_LT(took, std::chrono::seconds(2));
    EXPECT_TRUE(Notices().empty()) << "a stop is no failure";
    EXPECT_TRUE(TmpFiles(m_strRoot + "/Failed").empty());
    const std::vector<std::string> back = TmpFiles(m_strRoot);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(NumbersIn(back[0]), (std::vector<std::string>{kA, kB}));
    // Files handed over after the stop are not taken at all.
    const std::string queued = WriteMessageFile(Priority(1), {kC}, "later");
    // Take sees Stopping and leaves this file in its priority folder.
    Hand(queued);
    EXPECT_EQ(TmpFiles(Priority(1)), std::vector<std::string>{queued});
}

// This runs the whole spooler with one thread against a peer that never answers USER. Start-up
// must post its first notice within two seconds instead of waiting for the login.
TEST_F(SendPathTest, SilentPeerHoldsUpNeitherTheSpoolersStartNorItsStop) {
    using namespace std::chrono_literals;
    ScopedTimingScale scale(0.2);  // a 12 s answer wait, far beyond what start and stop may take
    m_pScript.reset();
    simulator_peer::SimulatorPeer peer;
    ASSERT_TRUE(peer.Start());
    peer.StaySilent(-1, simulator_peer::kPeerCommandUser);
    ActiveFeederSettings().IpAddress = "127.0.0.1";
    ActiveFeederSettings().Port = peer.Port();
    ActiveFeederSettings().UserId = "simulator";
    ActiveFeederSettings().Password = "simulator";

    auto* spooler = new CSMSMessageSpooler();
    spooler->SetSpoolDir(m_strRoot);
    spooler->SetThreadCount(1);
    ThreadHandle thread = spooler->Handle();
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(spooler->CreateThread());
    ASSERT_TRUE(m_Sink.AwaitCount(1, 10s));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s) << "start-up waited for the peer";
    EXPECT_EQ(Notices().at(0).substr(0, 3), "11|");
    ASSERT_TRUE(peer.WaitForLines(1, 5s));  // the sending thread now waits for the login answer

    const auto stopping = std::chrono::steady_clock::now();
    // The stop must end the login wait early, well before the 12 s answer wait. The test's own
    // message counts any line starting "20|" as a login failure, and a stop must post none.
    spooler->StopRunning();
    thread.PostThreadMessage(WM_QUIT);
    thread.Join();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 2s) << "the stop waited for the peer";
    for (const std::string& line : Notices()) {
        EXPECT_NE(line.substr(0, 3), "20|") << "a stop is no login failure: " << line;
    }
}
