// mail_spool_test_support.h: an instance with a SQLite data source, spool folders, a recording main
// window and shortened waits, for the tests of the mail spooler; and readers of what it produced.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "common/db/db_connection.h"
#include "common/db/db_statement.h"
#include "common/error_message.h"
#include "common/message.h"
#include "common/vantrell_settings.h"
#include "mailconvert/mail_database.h"
#include "mailconvert/mail_message_file.h"
#include "platform/locked_file.h"
#include "platform/registry_store.h"
#include "platform/spool_file_ops.h"
#include "platform/timing_profile.h"
#include "testing/support/recording_main_window_sink.h"
#include "testing/support/temp_home.h"
#include "testing/support/test_database.h"

// A full disk as a writer meets it: while the object lives, no file of this process may grow beyond
// `bytes` (writes past it fail with EFBIG instead of raising SIGXFSZ). Owned by one test.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        EXPECT_EQ(getrlimit(RLIMIT_FSIZE, &m_Old), 0);
        m_OldHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_Old;
        limit.rlim_cur = bytes;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_Old);
        signal(SIGXFSZ, m_OldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_Old{};
    sighandler_t m_OldHandler = SIG_DFL;
};

// One text-message file as the text-message spooler would read it.
struct SpooledText {
    std::string Id;
    int Kind = 0;
    std::vector<std::string> Numbers;
    std::string Text;
};

// One notification file as the error processor would read it.
struct SpooledNotification {
    int Code = -1;
    std::string Address;
    std::string Extra;
    bool HasExtra = false;
};

// Owned by one test: its own instance folder, database, spool folders and main-window sink.
class MailSpoolFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_Database.Open(m_Connection)) << m_Database.Error();
        m_MailDb.SetConnection(&m_Connection);
        m_strMailDir = m_Home.File("spool/mail/x");
        m_strMailDir.resize(m_strMailDir.size() - 2);
        m_strTextDir = m_Home.File("spool/Kestlebury/x");
        m_strTextDir.resize(m_strTextDir.size() - 2);
        m_strErrorDir = m_Home.File("spool/error/x");
        m_strErrorDir.resize(m_strErrorDir.size() - 2);
        m_OldSettings = AppSettings();
        AppSettings().m_strSMSSpoolDir = m_strTextDir;
        AppSettings().m_strErrorSpoolDir = m_strErrorDir;
        AppSettings().m_bCheckSubscriber = 1;
    }
    void TearDown() override { AppSettings() = m_OldSettings; }

    static std::string Key(const std::string& below) {
        return std::string("SOFTWARE\\Dunmarrow\\Vantrell\\") + below;
    }
    static void SetDomains(const std::vector<std::string>& domains) {
        ASSERT_EQ(RegistryStore::CreateKey(Key("Domains")), kRegistrySuccess);
        for (std::size_t i = 0; i < domains.size(); ++i) {
            ASSERT_EQ(RegistryStore::WriteString(Key("Domains"), std::to_string(i + 1), domains[i]),
                      kRegistrySuccess);
        }
    }
    static void SetFilter(const std::string& name, DWORD value) {
        ASSERT_EQ(RegistryStore::CreateKey(Key("System\\Filter")), kRegistrySuccess);
        ASSERT_EQ(RegistryStore::WriteDword(Key("System\\Filter"), name, value), kRegistrySuccess);
    }
    void AddSubscriber(const std::string& number, int enabled) {
        DbStatement statement(m_Connection);
        ASSERT_TRUE(statement.Execute("INSERT INTO SubscriberMaster (MobileNumber, SMSEnabled) VALUES (?, ?)",
                                      {number, enabled}))
            << statement.ErrorText();
    }
    void AddBlocked(const std::string& content) {
        DbStatement statement(m_Connection);
        ASSERT_TRUE(statement.Execute("INSERT INTO Blocked (Content, Category) VALUES (?, 0)", {content}))
            << statement.ErrorText();
    }

    // Writes a complete mail file into `folder` (the mail spool folder by default); its path.
    std::string DropMail(const std::string& sender, const std::string& raw, int max_recipients = 0,
                         std::string folder = "") {
        CMailMessageFile mail;
        if (!mail.CreateMailFile(folder.empty() ? m_strMailDir : folder)) {
            ADD_FAILURE() << "cannot create a mail file";
            return "";
        }
        mail.SetSenderAddress(sender);
        mail.SetMaxRecipients(max_recipients);
        EXPECT_TRUE(mail.WriteMailContentChunk(raw.data(), static_cast<int>(raw.size())));
        std::string path = mail.GetFilePath();
        mail.CloseMailFile();
        return path;
    }

    static std::vector<std::string> Files(const std::string& folder) {
        std::vector<std::string> names;
        ListTmpFiles(folder, names);
        return names;
    }
    std::vector<SpooledText> Texts() const {
        std::vector<SpooledText> texts;
        for (const std::string& name : Files(m_strTextDir)) {
            CMessage message;
            SpooledText text;
            if (!message.ReadMessage(m_strTextDir + "/" + name)) {
                // A file its writer still holds is not done yet: it is read at a later look.
                if (LockedFile().Open(m_strTextDir + "/" + name, O_RDONLY) != SpoolFileResult::kBusy) {
                    ADD_FAILURE() << "unreadable text-message file " << name;
                }
                continue;
            }
            text.Id = message.GetMessageID();
            text.Kind = message.GetMessageKind();
            for (int i = 0; i < message.GetTotalDestinationPhones(); ++i) {
                text.Numbers.push_back(message.GetDestinationPhone(i));
            }
            char buffer[4096];
            int n;
            while ((n = message.GetMessageContentChunk(buffer, sizeof buffer)) > 0) {
                text.Text.append(buffer, static_cast<std::size_t>(n));
            }
            texts.push_back(text);
        }
        return texts;
    }
    std::vector<SpooledNotification> Notifications() const {
        std::vector<SpooledNotification> notes;
        for (const std::string& name : Files(m_strErrorDir)) {
            CErrorMessage file;
            if (!file.ReadMessageFile(m_strErrorDir + "/" + name)) {
                ADD_FAILURE() << "unreadable notification " << name;
                continue;
            }
            notes.push_back(
                {file.GetErrorCode(), file.GetNotifyAddress(), file.GetExtraInfo(), file.HasExtraInfo()});
        }
        return notes;
    }
    // "number|status|count" of every RequestMobile row, in insertion order.
    std::vector<std::string> MobileRows() const {
        return m_Database.ShellQuery(
            "SELECT DestMobile, Status, MessageCount FROM RequestMobile ORDER BY rowid");
    }
    // Rows the repeat filter counted.
    std::size_t FrequencyRows() const {
        const auto rows = m_Database.ShellQuery("SELECT COUNT(*) FROM Frequency");
        return rows.size() == 1 ? static_cast<std::size_t>(std::stoul(rows[0])) : 0;
    }
    std::vector<std::string> RequestRows() const {
        return m_Database.ShellQuery(
            "SELECT RequestId, RequestType, Source, MessageLength FROM RequestLog ORDER BY rowid");
    }

    TempHome m_Home;
    TestDatabase m_Database{DbDialect::kSqlite};
    DbConnection m_Connection;
    MailDatabase m_MailDb;
    RecordingMainWindowSink m_Sink;
    ScopedMainWindowSink m_UseSink{m_Sink};
    ScopedTimingScale m_Fast{0.001};
    std::string m_strMailDir;
    std::string m_strTextDir;
    std::string m_strErrorDir;
    CVantrellSettings m_OldSettings;
};

// A plain mail with the given header lines (each without its line end) and body.
inline std::string RawMail(const std::vector<std::string>& header, const std::string& body) {
    std::string raw;
    for (const std::string& line : header) {
        raw += line + "\r\n";
    }
    return raw + "\r\n" + body;
}
