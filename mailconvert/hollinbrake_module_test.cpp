// The plug-in module as the host loads it: entry points found by name, a mail dropped into the mail
// spool folder comes out as a text-message file with its rows, notification and event.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "common/message_server.h"
#include "common/message_spooler.h"
#include "mailconvert/mail_spool_test_support.h"

namespace {

// TearDown closes the module handle, if the test opened one, before the base fixture's own
// teardown runs.
class HollinbrakeModuleTest : public MailSpoolFixture {
protected:
    void TearDown() override {
        if (m_pModule != nullptr) {
            dlclose(m_pModule);
        }
        MailSpoolFixture::TearDown();
    }
    void* m_pModule = nullptr;
};

TEST_F(HollinbrakeModuleTest, LoadedModuleTurnsADroppedMailIntoATextMessage) {
    AppSettings().m_bCheckSubscriber = 1;
    AddSubscriber("5112345678", 1);
    SetDomains({"sms.example"});
    const std::string log_dir = m_Home.Path() + "/logs";
    std::filesystem::create_directories(log_dir);
    // Written before dlopen: the module opens its debug log while it is being loaded, which the
    // last check of the test relies on.
    ASSERT_EQ(RegistryStore::CreateKey(Key("Debug Logs\\Hollinbrake")), kRegistrySuccess);
    ASSERT_EQ(RegistryStore::WriteString(Key("Debug Logs\\Hollinbrake"), "LogDir", log_dir),
              kRegistrySuccess);
    ASSERT_EQ(RegistryStore::WriteDword(Key("Debug Logs\\Hollinbrake"), "LoggingLevel", 1), kRegistrySuccess);

    // RTLD_NOW resolves every symbol at load, so an unresolved one fails here and dlerror explains
    // why.
    m_pModule = dlopen(HOLLINBRAKE_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(m_pModule, nullptr) << dlerror();
    // Both entry points are looked up by their exported names, as the host does; the test needs
    // both.
    auto init = reinterpret_cast<InitSpoolerProc>(dlsym(m_pModule, kInitSpoolerExport));
    auto set_database = reinterpret_cast<SetDatabaseHandleProc>(dlsym(m_pModule, kSetDatabaseHandleExport));
    ASSERT_NE(init, nullptr);
    ASSERT_NE(set_database, nullptr);
    // Nothing else leaves the module: not its own classes, nor the parser linked into it.
    EXPECT_EQ(dlsym(m_pModule, "_ZN19MailSpoolerSettings4ReadEv"), nullptr);
    EXPECT_EQ(dlsym(m_pModule,
                    "_ZNK10CMailParser9GetHeaderERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE"),
              nullptr);

    // The connection is handed over before InitSpooler, so the module's database object already
    // holds it when the spooler's thread starts.
    set_database(&m_Connection);
    CMessageSpooler* spooler = init();
    ASSERT_NE(spooler, nullptr);
    spooler->SetSpoolDir(m_strMailDir);
    spooler->SetThreadCount(2);
    // The handle is taken before CreateThread, because once started the spooler belongs to its
    // thread; it is joined through this handle.
    const ThreadHandle handle = spooler->Handle();
    ASSERT_TRUE(spooler->CreateThread());

    const std::string raw =
        RawMail({"From: Ann <ann@corp.example>", "To: 4915112345678@sms.example", "Subject: Hi",
                 "Content-Type: text/plain; charset=us-ascii", "Content-Transfer-Encoding: quoted-printable"},
                "See you at=\r\n ten.\r\n");
    DropMail("ann@corp.example", raw);
    // Polls for up to 30 s until the mail folder is empty and a text-message file exists. On
    // timeout, the checks below show what is missing.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((!Files(m_strMailDir).empty() || Files(m_strTextDir).empty()) &&
           std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // StopRunning asks the thread to end, and Join waits for it, so files, rows and notices are
    // final before they are checked.
    spooler->StopRunning();
    handle.Join();

    const auto texts = Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].Numbers, std::vector<std::string>{"5112345678"});
    // rfind at position 0 is a prefix test. The quoted-printable soft break "=\r\n" joins the body
    // into "See you at ten.". The name before '<' keeps its trailing space ("Ann "). FRM ends in
    // LF only, SUB in CRLF.
    EXPECT_EQ(texts[0].Text.rfind("FRM:Ann \nSUB:Hi\r\nSee you at ten.", 0), 0u) << texts[0].Text;
    EXPECT_TRUE(Files(m_strMailDir).empty());
    EXPECT_EQ(RequestRows().size(), 1u);
    EXPECT_EQ(MobileRows(), std::vector<std::string>{"5112345678|1|1"});
    const auto notes = Notifications();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].Code, CErrorMessage::kSuccess);
    EXPECT_EQ(m_Sink.NoticeLines(), std::vector<std::string>{"22|From: ann@corp.example To: 5112345678|1"});
    EXPECT_FALSE(std::filesystem::is_empty(log_dir));  // the module's debug log was opened at load
}

}  // namespace
