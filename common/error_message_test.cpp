/*
 * Tests CErrorMessage, the notification file written into an error spool folder and read back by
 * an error processor. The fixture's Write follows the order the writer needs: CreateMessageFile
 * opens a file in a folder, the setters fill the fields, and WriteContent puts them out. The tests
 * then compare exact bytes, read every field back, and check the fallback folder and its modes,
 * cleanup after a failed write, bounded debug logging, and that a reader is refused while the
 * writer lives. Settings and the umask are process-wide, so the tests that change them put them
 * back.
 */
#include "common/error_message.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "common/debug_log.h"
#include "common/peer_quote.h"
#include "common/registry_layout.h"
#include "common/vantrell_settings.h"
#include "platform/registry_store.h"
#include "testing/support/archive_bytes.h"
#include "testing/support/failing_file_system.h"
#include "testing/support/temp_home.h"

namespace fs = std::filesystem;

namespace {

// Counts matches that do not overlap, because the search resumes after the whole match: "aaaa"
// holds "aa" twice, not three times.
std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

}  // namespace

class ErrorMessageTest : public ::testing::Test {
protected:
    // Makes <home>/error on each call if it is missing; create_directories leaves an existing
    // folder as it is.
    std::string Folder() {
        std::string folder = m_Home.Path() + "/error";
        fs::create_directories(folder);
        return folder;
    }
    // One notification written start to end; returns the file's path ("" when it failed).
    std::string Write(const std::string& address, const std::optional<std::string>& extra,
                      const std::optional<OleDateTime>& when) {
        CErrorMessage message;
        // A failed open gives "" at once, so the setters only ever run on an opened message.
        if (!message.CreateMessageFile(Folder())) {
            return "";
        }
        message.SetNotifyType(0);
        message.SetErrorCode(CErrorMessage::kSMSCError);
        message.SetErrorSeverity(0);
        // With no time given, SetTime is skipped and the file carries the zero date, as the third
        // byte case shows.
        if (when) {
            message.SetTime(*when);
        }
        message.SetNotifyAddress(address);
        if (extra) {
            message.SetExtraInfo(*extra);
        }
        // The path is returned only after a successful WriteContent; a failed write gives "" just
        // like a failed open.
        return message.WriteContent() ? message.GetFilePath() : "";
    }

    TempHome m_Home;
};

TEST_F(ErrorMessageTest, NotificationFileHasTheExactBytes) {
    // The layout the cases trace is: two archive ints (notify type 0, error code 12), an int and
    // eight time bytes, one more int, the address behind its length, then the extra text behind an
    // archive-int length.
    std::string head = ArchiveInt(0) + ArchiveInt(12);
    std::string tail_of_time = ArchiveInt(0) + std::string("\x00\x00\x00\x00\x08\x76\xE6\x40", 8);
    // With no time set, eight zero bytes stand where the time goes.
    std::string zero_time = ArchiveInt(0) + std::string(8, '\0');
    const struct {
        const char* name;
        std::string address;
        std::optional<std::string> extra;
        std::optional<OleDateTime> when;
        std::string expected;
    } cases[] = {
        {"with extra info", "admin@example.com", "Modem down", OleDateTime(46000.25),
         head + tail_of_time + ArchiveInt(0) +
             "\x11"
             "admin@example.com" +
             ArchiveInt(10) + "Modem down"},
        {"empty extra info is none", "a@b", "", OleDateTime(46000.25),
         head + tail_of_time + ArchiveInt(0) +
             "\x03"
             "a@b" +
             ArchiveInt(0)},
        {"no extra info, no time: the zero date", "a@b", std::nullopt, std::nullopt,
         head + zero_time + ArchiveInt(0) +
             "\x03"
             "a@b" +
             ArchiveInt(0)},
        {"300-character address takes the 3-byte form", std::string(300, 'm'), std::nullopt, std::nullopt,
         head + zero_time + ArchiveInt(0) + "\xFF\x2C\x01" + std::string(300, 'm') + ArchiveInt(0)},
    };
    for (const auto& c : cases) {
        std::string path = Write(c.address, c.extra, c.when);
        ASSERT_FALSE(path.empty()) << c.name;
        // Every created file name starts with "ERR".
        EXPECT_TRUE(fs::path(path).filename().string().starts_with("ERR")) << c.name;
        EXPECT_EQ(TempHome::Read(path), c.expected) << c.name;
    }
}

TEST_F(ErrorMessageTest, ReaderGetsEveryFieldBackAndRemovesTheFile) {
    // The extra text holds a newline, to show it comes back whole and is not cut at the end of the
    // line.
    std::string path = Write("admin@example.com", "Line one\nLine two", OleDateTime(46000.25));
    CErrorMessage read;
    ASSERT_TRUE(read.ReadMessageFile(path));
    EXPECT_EQ(read.GetNotifyType(), 0);
    // 12 is the kSMSCError that Write sets, and the same code picks the report template.
    EXPECT_EQ(read.GetErrorCode(), 12);
    EXPECT_STREQ(CErrorMessage::ReportTemplateName(read.GetErrorCode()), "SMSCError.rep");
    EXPECT_EQ(read.GetErrorSeverity(), 0);
    EXPECT_EQ(read.GetTime(), OleDateTime(46000.25));
    EXPECT_EQ(read.GetNotifyAddress(), "admin@example.com");
    EXPECT_EQ(read.GetExtraInfo(), "Line one\nLine two");
    // The file that was just read is deleted and can no longer be found.
    EXPECT_TRUE(read.RemoveMessageFile());
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(ErrorMessageTest, ExtraLengthBeyondTheFileFailsTheRead) {
    // A valid head with error code 2 and the one-byte address "a", then an extra length of
    // 0x7fffffff with a single byte behind it. The read must fail rather than trust the length.
    std::string bytes = ArchiveInt(0) + ArchiveInt(2) + ArchiveInt(0) + std::string(8, '\0') + ArchiveInt(0) +
                        "\x01"
                        "a" +
                        ArchiveInt(0x7fffffff) + "x";
    CErrorMessage read;
    EXPECT_FALSE(read.ReadMessageFile(m_Home.Write("error/ERR1.tmp", bytes)));
}

TEST_F(ErrorMessageTest, ReportTemplatesCoverTheEighteenCodes) {
    // Codes 0 to 17 have templates; 18 and negative codes give nullptr.
    EXPECT_STREQ(CErrorMessage::ReportTemplateName(0), "Success.rep");
    EXPECT_STREQ(CErrorMessage::ReportTemplateName(9), "MailLoginError.rep");
    EXPECT_STREQ(CErrorMessage::ReportTemplateName(17), "HTTPSendFailed.rep");
    EXPECT_EQ(CErrorMessage::ReportTemplateName(18), nullptr);
    EXPECT_EQ(CErrorMessage::ReportTemplateName(-1), nullptr);
}

TEST_F(ErrorMessageTest, EmptyFolderSettingFallsBackToTheInstanceErrorSpool) {
    // AppSettings is shared by all tests, so the spool setting is saved here and put back at the
    // end.
    std::string saved = AppSettings().m_strErrorSpoolDir;
    AppSettings().m_strErrorSpoolDir.clear();
    CErrorMessage message;
    ASSERT_TRUE(message.CreateMessageFile(""));
    // With both the argument and the setting empty, the file lands in <home>/spool/error, which
    // CreateMessageFile creates.
    EXPECT_EQ(fs::path(message.GetFilePath()).parent_path().string(), m_Home.Path() + "/spool/error");
    AppSettings().m_strErrorSpoolDir = saved;
}

TEST_F(ErrorMessageTest, TheInstanceErrorSpoolIsMadeWithItsOwnModeUnderAnyUmask) {
    std::string saved = AppSettings().m_strErrorSpoolDir;
    AppSettings().m_strErrorSpoolDir.clear();
    // Under umask 0, a folder made with a default mode would come out 0777. Seeing 0755 on both
    // spool and spool/error shows that the mode is set explicitly.
    const mode_t old = ::umask(0);
    CErrorMessage message;
    const bool created = message.CreateMessageFile("");
    ::umask(old);
    AppSettings().m_strErrorSpoolDir = saved;
    ASSERT_TRUE(created);
    struct stat status {};
    ASSERT_EQ(::stat((m_Home.Path() + "/spool").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0755u);
    ASSERT_EQ(::stat((m_Home.Path() + "/spool/error").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0755u);
}

TEST_F(ErrorMessageTest, FailedContentWriteDeletesThePartialFile) {
    CErrorMessage message;
    ASSERT_TRUE(message.CreateMessageFile(Folder()));
    std::string path = message.GetFilePath();
    message.SetNotifyAddress("admin@example.com");
    // 20000 bytes overrun the 1000-byte limit set below, so the write fails part way.
    message.SetExtraInfo(std::string(20000, 'e'));
    // A file-size limit makes the write fail part way, as a full disk would.
    FailingFileSystem full;
    full.LimitFileSize(1000);
    bool written = false;
    {
        // The failing file system is installed only around the write, so the checks below use the
        // real one.
        ScopedFileSystem installed(full);
        written = message.WriteContent();
    }

    EXPECT_FALSE(written);
    EXPECT_FALSE(fs::exists(path)) << "the error processor must never see half a notification";
    // After the failure the file is gone and the message is closed.
    EXPECT_FALSE(message.IsOpen());
}

// However long the text (a peer's answer may be megabytes), the debug log quotes it once, bounded.
TEST_F(ErrorMessageTest, TheTextIsLoggedOnceAndBounded) {
    // CDebugLog takes its settings from this registry key, so the log path and level 1 are written
    // before Open.
    const std::string key = std::string(RegistryLayout::kRoot) + "\\Debug Logs\\Notices";
    const std::string log_file = m_Home.Path() + "/notices.log";
    ASSERT_EQ(RegistryStore::CreateKey(key), kRegistrySuccess);
    ASSERT_EQ(RegistryStore::WriteString(key, "LogDir", log_file), kRegistrySuccess);
    ASSERT_EQ(RegistryStore::WriteDword(key, "LoggingLevel", 1), kRegistrySuccess);
    CDebugLog log;
    log.Open(RegistryLayout::kRoot, "Notices", true);
    ASSERT_TRUE(log.IsOpen());
    const std::string text = "Reason: " + std::string(200000, 'r');
    {
        // The message holds a pointer to log and is destroyed in this scope, before log.Close().
        CErrorMessage message(&log);
        ASSERT_TRUE(message.CreateMessageFile(Folder()));
        message.SetExtraInfo(text);
        ASSERT_TRUE(message.WriteContent());
    }
    log.Close();
    const std::string logged = TempHome::Read(log_file);
    // The text is 200008 bytes, yet the log stays under four quote lengths and reports 200008 -
    // kPeerQuoteBytes bytes as left out.
    EXPECT_LT(logged.size(), 4 * kPeerQuoteBytes);
    EXPECT_EQ(Occurrences(logged, "Reason: "), 1u);
    EXPECT_NE(logged.find(std::to_string(text.size() - kPeerQuoteBytes) + " more bytes left out"),
              std::string::npos);
}

TEST_F(ErrorMessageTest, ReaderIsKeptOutUntilTheWriterIsGone) {
    auto writer = std::make_unique<CErrorMessage>();
    ASSERT_TRUE(writer->CreateMessageFile(Folder()));
    ASSERT_TRUE(writer->WriteContent());
    std::string path = writer->GetFilePath();
    // While the writer exists the reader is refused; after reset the same path reads.
    EXPECT_FALSE(CErrorMessage().ReadMessageFile(path));
    writer.reset();
    EXPECT_TRUE(CErrorMessage().ReadMessageFile(path));
}
