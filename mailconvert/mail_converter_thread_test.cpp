/*
 * Drives the mail spooler on the fixture's spool folders. A started spooler finds and converts
 * dropped mails on its own thread and is stopped through its handle. An unstarted spooler lets the
 * test offer each mail itself, and Offer then waits on the shared in-flight count. The tests check
 * that no mail is converted twice or lost across a stop, that damaged and busy files are handled,
 * that failed passes repeat no side effects, that low thread counts still work, that a stop ends
 * the wait for a slot, and how the settings are read.
 */
#include "mailconvert/mail_converter_thread.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <thread>

#include "mailconvert/mail_retry_memory.h"
#include "mailconvert/mail_spool_test_support.h"
#include "mailconvert/mail_spooler_settings.h"

namespace {

// Polls `done` until it holds or `limit` of real time ran out.
bool WaitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    // Polls every 5 ms. The condition is checked before the deadline, so one that first holds just
    // at the limit still counts as success.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class MailConverterThreadTest : public MailSpoolFixture {
protected:
    void SetUp() override {
        MailSpoolFixture::SetUp();
        // Subscriber checking is off by default here, so any number at an accepted domain is
        // converted; lower-case "sms.example" addresses match "SMS.example".
        AppSettings().m_bCheckSubscriber = 0;
        SetDomains({"SMS.example"});
    }

    // Starts a spooler on the mail folder; its thread owns it from then on.
    ThreadHandle Start(CMailConverterThread*& spooler, int threads) {
        // The object is made with new because the spooler's own thread deletes it once it ends.
        spooler = new CMailConverterThread(nullptr, &m_MailDb, &m_Retries);
        spooler->SetSpoolDir(m_strMailDir);
        spooler->SetThreadCount(threads);
        // The handle is taken before the thread starts, since from then on the object may be gone
        // and only the handle stays valid for waiting.
        ThreadHandle handle = spooler->Handle();
        EXPECT_TRUE(spooler->CreateThread());
        return handle;
    }
    static void Stop(CMailConverterThread* spooler, const ThreadHandle& handle,
                     std::chrono::seconds limit = std::chrono::seconds(30)) {
        // After StopRunning returns the spool thread may delete the spooler, so only the handle is
        // used from here on.
        spooler->StopRunning();
        EXPECT_TRUE(handle.WaitForEnd(limit));
    }

    // A spooler whose thread is not started: the test offers each mail itself, as a pass would.
    std::unique_ptr<CMailConverterThread> Unstarted(int threads) {
        // No spool thread calls Initialize here, so the test calls it to create the worker slots
        // and shared state.
        auto spooler = std::make_unique<CMailConverterThread>(nullptr, &m_MailDb, &m_Retries);
        spooler->SetSpoolDir(m_strMailDir);
        spooler->SetThreadCount(threads);
        spooler->Initialize();
        return spooler;
    }
    // Offers the mail at `path` once and waits until the worker it started (if any) has ended.
    static void Offer(CMailConverterThread& spooler, const std::string& path) {
        spooler.ProcessMessage(path);
        // A copy of the shared state keeps the count readable while workers still run. InFlight is
        // read under the mutex that also guards m_bStopping and CountIn. If no worker started, the
        // count is already 0.
        const std::shared_ptr<MailWorkerShared> shared = spooler.Shared();
        EXPECT_TRUE(WaitUntil([&] {
            std::lock_guard<std::timed_mutex> guard(*shared->CountMutex);
            return shared->InFlight == 0;
        }));
    }
    std::vector<int> NotificationCodes() const {
        std::vector<int> codes;
        for (const auto& note : Notifications()) {
            codes.push_back(note.Code);
        }
        // Sorted so the comparison does not depend on the order in which workers notified.
        std::sort(codes.begin(), codes.end());
        return codes;
    }
    MailRetryMemory m_Retries;

    static std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }
    static std::string Content(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

TEST_F(MailConverterThreadTest, FiftyMailsWithFourWorkersOnOneConnectionAreEachConvertedOnce) {
    constexpr int kMails = 50;
    // Each mail i gets its own sender, subject and number 1000000000+i, so every text can be
    // matched to its mail.
    for (int i = 0; i < kMails; ++i) {
        DropMail("sender" + std::to_string(i) + "@corp.example",
                 RawMail({"To: " + std::to_string(1000000000 + i) + "@sms.example",
                          "Subject: n" + std::to_string(i), "Content-Type: text/plain"},
                         "mail " + std::to_string(i)));
    }
    CMailConverterThread* spooler = nullptr;
    const ThreadHandle handle = Start(spooler, 4);
    // SetSpoolDir also published the folder in the application settings.
    EXPECT_EQ(AppSettings().m_strMailSpoolDir, m_strMailDir);
    ASSERT_TRUE(WaitUntil([&] { return Files(m_strMailDir).empty(); }))
        << Files(m_strMailDir).size() << " left";
    Stop(spooler, handle);

    const auto texts = Texts();
    ASSERT_EQ(texts.size(), static_cast<std::size_t>(kMails));
    std::set<std::string> bodies;
    std::set<std::string> ids;
    for (const auto& text : texts) {
        ASSERT_EQ(text.Numbers.size(), 1u);
        const std::string n = std::to_string(std::stoi(text.Numbers[0]) - 1000000000);
        EXPECT_EQ(text.Text, "FRM:sender" + n + "@corp.example\nSUB:n" + n + "\r\nmail " + n);
        bodies.insert(text.Text);
        ids.insert(text.Id);
    }
    // With exactly 50 texts, 50 distinct bodies and ids mean each mail was converted once.
    EXPECT_EQ(bodies.size(), static_cast<std::size_t>(kMails));
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(kMails));
    EXPECT_EQ(RequestRows().size(), static_cast<std::size_t>(kMails));
    EXPECT_EQ(MobileRows().size(), static_cast<std::size_t>(kMails));
    EXPECT_EQ(Notifications().size(), static_cast<std::size_t>(kMails));
    EXPECT_EQ(m_Sink.NoticeLines().size(), static_cast<std::size_t>(kMails));
}

TEST_F(MailConverterThreadTest, StopWhileWorkersRunLeavesEachMailConvertedOrWaitingNeverBoth) {
    constexpr int kMails = 20;
    for (int i = 0; i < kMails; ++i) {
        // Bodies of 200000 bytes keep the three workers busy long enough for the stop to catch
        // some of them mid-conversion.
        DropMail("s@corp.example", RawMail({"To: " + std::to_string(1000000000 + i) + "@sms.example"},
                                           std::string(200000, 'a' + static_cast<char>(i % 26))));
    }
    CMailConverterThread* spooler = nullptr;
    ThreadHandle handle = Start(spooler, 3);
    // The stop comes only after the first text appears, so conversion is under way.
    ASSERT_TRUE(WaitUntil([&] { return !Files(m_strTextDir).empty(); }));
    Stop(spooler, handle);
    // Every text-message file is complete (none is still held by a worker) once the stop returned.
    const std::size_t converted = Texts().size();
    // Every mail is counted once: either as a text or as a file still waiting, never both and
    // never neither.
    EXPECT_EQ(converted + Files(m_strMailDir).size(), static_cast<std::size_t>(kMails));

    // A second start picks up the mails left over. 20 distinct numbers across 20 texts show that
    // none of the first run's mails was converted again.
    handle = Start(spooler, 3);
    ASSERT_TRUE(WaitUntil([&] { return Files(m_strMailDir).empty(); }));
    Stop(spooler, handle);
    std::set<std::string> numbers;
    for (const auto& text : Texts()) {
        numbers.insert(text.Numbers.at(0));
    }
    EXPECT_EQ(numbers.size(), static_cast<std::size_t>(kMails));
    EXPECT_EQ(Texts().size(), static_cast<std::size_t>(kMails));
}

TEST_F(MailConverterThreadTest, DamagedMailFileIsMovedToFailedWithAnEvent) {
    const std::string damaged_bytes = std::string("\x05", 1) + "ab";
    // The file is written complete and is not held by any writer, so it opens but its header
    // cannot be read.
    m_Home.Write("spool/mail/MLFBAD.tmp", damaged_bytes);
    DropMail("s@corp.example", RawMail({"To: 1000000001@sms.example"}, "ok"));
    CMailConverterThread* spooler = nullptr;
    const ThreadHandle handle = Start(spooler, 2);
    // All three conditions are awaited together because the good and the damaged mail are handled
    // in either order.
    ASSERT_TRUE(WaitUntil([&] {
        return Files(m_strMailDir).empty() && Texts().size() == 1 &&
               Files(m_strMailDir + "/Failed").size() == 1;
    }));
    Stop(spooler, handle);
    EXPECT_EQ(Files(m_strMailDir + "/Failed"), std::vector<std::string>{"MLFBAD.tmp"});
    // The file is moved with its bytes unchanged, not rewritten.
    EXPECT_EQ(Content(m_strMailDir + "/Failed/MLFBAD.tmp"), damaged_bytes);
    const auto lines = m_Sink.NoticeLines();
    // Exactly one notice is expected, so the move is not reported twice.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "4|Unreadable Mail File MLFBAD.tmp Moved To Failed|1"),
              1)
        << ::testing::PrintToString(lines);
}

// A mail still held by its writer is not damaged, only unfinished: it waits for a later pass. A damaged
// file whose name is already taken in Failed gets a name of its own there.
TEST_F(MailConverterThreadTest, BusyMailWaitsAndDamagedMailsNeverReplaceEachOther) {
    auto spooler = Unstarted(2);
    CMailMessageFile writing;
    // The writer keeps the file open and locked while it is offered, so the spooler cannot open
    // it; the file must stay put and Failed stays empty.
    ASSERT_TRUE(writing.CreateMailFile(m_strMailDir));
    writing.SetSenderAddress("s@corp.example");
    writing.SetMaxRecipients(0);
    const std::string raw = RawMail({"To: 1000000001@sms.example"}, "late");
    ASSERT_TRUE(writing.WriteMailContentChunk(raw.data(), static_cast<int>(raw.size())));
    const std::string busy = writing.GetFilePath();
    Offer(*spooler, busy);
    EXPECT_EQ(Files(m_strMailDir), std::vector<std::string>{NameOf(busy)});
    EXPECT_TRUE(Files(m_strMailDir + "/Failed").empty());
    // Once the writer closes the file, the same path converts on the next offer.
    writing.CloseMailFile();
    Offer(*spooler, busy);
    EXPECT_TRUE(Files(m_strMailDir).empty());
    EXPECT_EQ(Texts().size(), 1u);

    // A restrictive umask shows that the Failed folder gets mode 0755 regardless of the process
    // mask.
    const mode_t old_mask = umask(077);
    // Both damaged files use the same name in turn, so the second move finds MLFBAD.tmp already
    // taken in Failed.
    for (const char* bytes : {"\x01", "\x02x"}) {
        Offer(*spooler, m_Home.Write("spool/mail/MLFBAD.tmp", bytes));
    }
    umask(old_mask);
    struct stat status {};
    ASSERT_EQ(stat((m_strMailDir + "/Failed").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0755u);  // whatever the umask
    const auto failed = Files(m_strMailDir + "/Failed");
    ASSERT_EQ(failed.size(), 2u);
    std::set<std::string> contents;
    for (const auto& name : failed) {
        contents.insert(Content(m_strMailDir + "/Failed/" + name));
    }
    EXPECT_EQ(contents, (std::set<std::string>{"\x01", "\x02x"}));
    EXPECT_TRUE(Files(m_strMailDir).empty());
}

// A disk too full for the text makes every pass fail at the same step. The passes after the first must
// not log, notify or count again what it did, so the repeat filter never takes the mail for a repeat of
// itself, and once there is space the mail is converted under its first request.
TEST_F(MailConverterThreadTest, FailedTextWriteIsRetriedWithoutNewRowsNoticesOrRepeatCounts) {
    // Subscriber checking, content filtering and a repeat limit of 2 within 3600 s are turned on,
    // so repeated counting on each pass would show up.
    AppSettings().m_bCheckSubscriber = 1;
    AddSubscriber("1000000001", 1);
    AddSubscriber("1000000002", 0);
    SetFilter("EnableContentFiltering", 1);
    SetFilter("MailContentRepeatationCount", 2);
    SetFilter("MailContentRepeatationPeriod", 3600);
    const std::string path = DropMail(
        "ann@corp.example",
        RawMail(
            {"To: 1000000001@sms.example, 1000000002@sms.example, 1000000003@sms.example", "Subject: Report"},
            std::string(600000, 'x')));
    auto spooler = Unstarted(2);
    {
        // The size limit is below the 600000-byte body, so the text write fails on each of the
        // four passes.
        FileSizeLimit full(300000);
        for (int pass = 0; pass < 4; ++pass) {
            Offer(*spooler, path);
        }
    }
    EXPECT_EQ(Files(m_strMailDir), std::vector<std::string>{NameOf(path)});
    EXPECT_TRUE(Files(m_strTextDir).empty());
    const auto requests = RequestRows();
    ASSERT_EQ(requests.size(), 1u);
    // The request id is the field before the first '|'.
    const std::string request_id = requests[0].substr(0, requests[0].find('|'));
    EXPECT_EQ(MobileRows(), std::vector<std::string>{"1000000001|1|1"});
    EXPECT_EQ(FrequencyRows(), 2u);  // the sender and the subject, once each
    EXPECT_EQ(NotificationCodes(), (std::vector<int>{CErrorMessage::kInvalidMobile, CErrorMessage::kNoSMS}));
    EXPECT_EQ(m_Sink.NoticeLines(),
              std::vector<std::string>{
                  "26|Unable to Create Message File. Check Hard Disk Space and Spooler Directory|1"});

    // m_Retries is a fixture member given to both spoolers, so what the failed passes left in it
    // outlives the first spooler.
    spooler.reset();  // a restart of the spooler in between forgets nothing
    spooler = Unstarted(2);
    Offer(*spooler, path);  // space again
    EXPECT_TRUE(Files(m_strMailDir).empty());
    const auto texts = Texts();
    ASSERT_EQ(texts.size(), 1u);
    // The converted text carries the request id from the first failed pass, so no new request was
    // made.
    EXPECT_EQ(texts[0].Id, request_id);
    EXPECT_EQ(texts[0].Numbers, std::vector<std::string>{"1000000001"});
    EXPECT_EQ(RequestRows().size(), 1u);
    EXPECT_EQ(MobileRows(), std::vector<std::string>{"1000000001|1|1"});
    EXPECT_EQ(FrequencyRows(), 2u);
    EXPECT_EQ(NotificationCodes(), (std::vector<int>{CErrorMessage::kSuccess, CErrorMessage::kInvalidMobile,
                                                     CErrorMessage::kNoSMS}));
}

TEST_F(MailConverterThreadTest, ThreadCountBelowOneStillConvertsMails) {
    for (const int count : {0, -3}) {
        // Numbers 1000000000 and 1000000003 keep the two mails apart. Initialize raises either
        // count to one slot.
        DropMail("s@corp.example",
                 RawMail({"To: " + std::to_string(1000000000 - count) + "@sms.example"}, "x"));
        CMailConverterThread* spooler = nullptr;
        const ThreadHandle handle = Start(spooler, count);
        EXPECT_TRUE(WaitUntil([&] { return Files(m_strMailDir).empty(); }, std::chrono::seconds(10)))
            << count;
        Stop(spooler, handle, std::chrono::seconds(10));
    }
    EXPECT_EQ(Texts().size(), 2u);
}

TEST_F(MailConverterThreadTest, StopEndsTheWaitForAWorkerSlot) {
    // This test holds the only slot, so the spooler waits for one with the mail in hand.
    const std::shared_ptr<CountingSemaphore> slots =
        OpenNamedSemaphore(CMailConverterThread::kSemaphoreName, 0, 1);
    DropMail("s@corp.example", RawMail({"To: 1000000001@sms.example"}, "x"));
    CMailConverterThread* spooler = nullptr;
    const ThreadHandle handle = Start(spooler, 1);
    // The use count rises once Initialize stores the semaphore in m_pSemaphore and in the shared
    // state.
    EXPECT_TRUE(WaitUntil([&] { return slots.use_count() >= 3; }));  // the spooler took the semaphore
    // The stop has to break WaitForSlot's polling loop within the limit; the mail stays and no
    // text is written.
    Stop(spooler, handle, std::chrono::seconds(10));
    EXPECT_EQ(Files(m_strMailDir).size(), 1u);
    EXPECT_TRUE(Files(m_strTextDir).empty());
}

TEST_F(MailConverterThreadTest, SettingsComeFromDomainsAndTheFilterKey) {
    RegistryStore::DeleteKey(Key("Domains"));
    // The empty middle value ends the list, so only "One.Example" is read, lower-cased and framed
    // by '~'.
    SetDomains({"One.Example", "", "three.example"});
    RegistryStore::DeleteKey(Key("System\\Filter"));
    MailSpoolerSettings settings = MailSpoolerSettings::Read();
    EXPECT_EQ(settings.Domains, "~one.example~");  // stops at the empty value
    EXPECT_TRUE(settings.AcceptsDomain("ONE.example"));
    EXPECT_FALSE(settings.AcceptsDomain("three.example"));
    EXPECT_FALSE(settings.Blocking);
    EXPECT_FALSE(settings.ContentFiltering);

    SetFilter("MailContentRepeatationCount", 3);
    SetFilter("MailContentRepeatationPeriod", 90);
    SetFilter("EnableBlocking", 1);
    SetFilter("EnableContentFiltering", 1);
    settings = MailSpoolerSettings::Read();
    EXPECT_EQ(settings.RepeatCount, 3);
    EXPECT_EQ(settings.RepeatPeriod, 90);
    EXPECT_TRUE(settings.Blocking);
    EXPECT_TRUE(settings.ContentFiltering);

    // Without the filter key the switches are off and the repeat values of the last read stay.
    ASSERT_EQ(RegistryStore::DeleteKey(Key("System\\Filter")), kRegistrySuccess);
    settings = MailSpoolerSettings::Read();
    EXPECT_EQ(settings.RepeatCount, 3);
    EXPECT_EQ(settings.RepeatPeriod, 90);
    EXPECT_FALSE(settings.Blocking);
    EXPECT_FALSE(settings.ContentFiltering);

    RegistryStore::DeleteKey(Key("Domains"));
    // Without the Domains key the domain list is empty.
    EXPECT_EQ(MailSpoolerSettings::Read().Domains, "");
}

}  // namespace
