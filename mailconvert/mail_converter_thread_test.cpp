#include "mailconvert/mail_converter_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <set>
#include <thread>

#include "mailconvert/mail_spool_test_support.h"
#include "mailconvert/mail_spooler_settings.h"

namespace {

// Polls `done` until it holds or `limit` of real time ran out.
bool WaitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(60)) {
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
        AppSettings().m_bCheckSubscriber = 0;
        SetDomains({"SMS.example"});
    }

    // Starts a spooler on the mail folder; its thread owns it from then on.
    ThreadHandle Start(CMailConverterThread*& spooler, int threads) {
        spooler = new CMailConverterThread(nullptr, &m_MailDb);
        spooler->SetSpoolDir(m_strMailDir);
        spooler->SetThreadCount(threads);
        ThreadHandle handle = spooler->Handle();
        EXPECT_TRUE(spooler->CreateThread());
        return handle;
    }
    static void Stop(CMailConverterThread* spooler, const ThreadHandle& handle) {
        spooler->StopRunning();
        EXPECT_TRUE(handle.WaitForEnd(std::chrono::seconds(30)));
    }
};

TEST_F(MailConverterThreadTest, FiftyMailsWithFourWorkersOnOneConnectionAreEachConvertedOnce) {
    constexpr int kMails = 50;
    for (int i = 0; i < kMails; ++i) {
        DropMail("sender" + std::to_string(i) + "@corp.example",
                 RawMail({"To: " + std::to_string(1000000000 + i) + "@sms.example",
                          "Subject: n" + std::to_string(i), "Content-Type: text/plain"},
                         "mail " + std::to_string(i)));
    }
    CMailConverterThread* spooler = nullptr;
    const ThreadHandle handle = Start(spooler, 4);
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
        DropMail("s@corp.example", RawMail({"To: " + std::to_string(1000000000 + i) + "@sms.example"},
                                           std::string(200000, 'a' + static_cast<char>(i % 26))));
    }
    CMailConverterThread* spooler = nullptr;
    ThreadHandle handle = Start(spooler, 3);
    ASSERT_TRUE(WaitUntil([&] { return !Files(m_strTextDir).empty(); }));
    Stop(spooler, handle);
    // Every text-message file is complete (none is still held by a worker) once the stop returned.
    const std::size_t converted = Texts().size();
    EXPECT_EQ(converted + Files(m_strMailDir).size(), static_cast<std::size_t>(kMails));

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

TEST_F(MailConverterThreadTest, UnopenableMailStaysInTheFolder) {
    const std::string damaged = m_Home.Write("spool/mail/MLFBAD.tmp", std::string("\x05", 1) + "ab");
    DropMail("s@corp.example", RawMail({"To: 1000000001@sms.example"}, "ok"));
    CMailConverterThread* spooler = nullptr;
    const ThreadHandle handle = Start(spooler, 2);
    ASSERT_TRUE(WaitUntil([&] { return Files(m_strMailDir).size() == 1 && Texts().size() == 1; }));
    Stop(spooler, handle);
    EXPECT_EQ(Files(m_strMailDir), std::vector<std::string>{"MLFBAD.tmp"});
}

TEST_F(MailConverterThreadTest, SettingsComeFromDomainsAndTheFilterKey) {
    RegistryStore::DeleteKey(Key("Domains"));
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
    EXPECT_EQ(MailSpoolerSettings::Read().Domains, "");
}

}  // namespace
