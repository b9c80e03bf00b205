/*
 * Tests the mail spool file's round trip and its refusals. Files made with the write side are read
 * back, removed and checked on disk; damaged or locked files are refused; and destroying an open
 * object leaves its file untouched. Each test runs in a temporary home folder, with timing scaled
 * down so the remove retries do not slow it.
 */
#include "mailconvert/mail_message_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include "common/archive.h"
#include "platform/locked_file.h"
#include "platform/timing_profile.h"
#include "testing/support/temp_home.h"

namespace {

class MailMessageFileTest : public ::testing::Test {
protected:
    // Builds the three header values in archive encoding in memory. Tests can then write spool
    // files without the write side, or cut a header short on purpose.
    std::string Header(const std::string& sender, std::int32_t max, const std::string& extra) {
        ArchiveWriter archive;
        archive.WriteString(sender);
        archive.WriteInt32(max);
        archive.WriteString(extra);
        archive.Close();
        return archive.Bytes();
    }
    // Reads in `step`-sized chunks until a call returns 0 or -1, then expects the loop to have
    // ended at 0, the clean end of the file.
    std::string ReadAll(CMailMessageFile& mail, int step) {
        std::string raw;
        std::string buffer(static_cast<std::size_t>(step), '\0');
        int n;
        while ((n = mail.ReadMailContentChunk(buffer.data(), step)) > 0) {
            raw.append(buffer.data(), static_cast<std::size_t>(n));
        }
        EXPECT_EQ(n, 0);
        return raw;
    }

    TempHome m_Home;
    // Runs pauses such as kRemovePause at a thousandth of their length for as long as the fixture
    // lives.
    ScopedTimingScale m_Fast{0.001};
};

TEST_F(MailMessageFileTest, WrittenFileReadsBackWithBodyLengthAndRawMail) {
    const struct {
        const char* name;
        std::string sender;
        int max;
        std::string raw;
    } cases[] = {
        {"only the three values", "a@b.example", 1, ""},
        {"long sender takes the 3-byte length", std::string(255, 's'), 3, "To: x@y\r\n\r\nhi"},
        {"mail larger than the read buffer", "a@b", 0, "Subject: big\r\n\r\n" + std::string(10000, 'b')},
    };
    for (const auto& c : cases) {
        CMailMessageFile writer;
        // Each case uses a fresh writer and reader, so no state carries over from the case before.
        ASSERT_TRUE(writer.CreateMailFile(m_Home.Path())) << c.name;
        EXPECT_EQ(writer.GetFilePath().substr(m_Home.Path().size() + 1, 3), "MLF") << c.name;
        writer.SetSenderAddress(c.sender);
        writer.SetMaxRecipients(c.max);
        writer.SetExtraText("extra");
        ASSERT_TRUE(writer.WriteMailContentChunk(c.raw.data(), static_cast<int>(c.raw.size()))) << c.name;
        const std::string path = writer.GetFilePath();
        writer.CloseMailFile();
        // Only the 255-byte sender gets this check: its length prefix takes three bytes, and the
        // file's first bytes are compared with them directly.
        if (c.sender.size() == 255) {
            EXPECT_EQ(TempHome::Read(path).substr(0, 3), std::string("\xff\xff\x00", 3)) << c.name;
        }

        CMailMessageFile reader;
        ASSERT_TRUE(reader.OpenMailFile(path)) << c.name;
        EXPECT_EQ(reader.GetSender(), c.sender) << c.name;
        EXPECT_EQ(reader.GetMaxRecipients(), c.max) << c.name;
        EXPECT_EQ(reader.GetExtraText(), "extra") << c.name;
        EXPECT_EQ(reader.GetBodyLength(), static_cast<int>(c.raw.size())) << c.name;
        EXPECT_EQ(ReadAll(reader, 4096), c.raw) << c.name;
        EXPECT_TRUE(reader.RemoveMailFile()) << c.name;
        EXPECT_EQ(TempHome::Read(path), "") << c.name;
        EXPECT_FALSE(reader.IsOpen());
        // After removal the object holds no file, so a read fails with -1 even for a zero count
        // and a null buffer.
        EXPECT_EQ(reader.ReadMailContentChunk(nullptr, 0), -1);
    }
}

TEST_F(MailMessageFileTest, DamagedHeaderOrHeldFileIsNotOpened) {
    // The first five bytes of a header are too few for the three values, so the open itself
    // succeeds and the header read fails.
    const std::string damaged = m_Home.Write("spool/MLF1.tmp", Header("a@b", 1, "").substr(0, 5));
    CMailMessageFile mail;
    EXPECT_FALSE(mail.OpenMailFile(damaged));
    EXPECT_TRUE(mail.IsOpen());  // the caller destroys it, which closes the file

    const std::string whole = m_Home.Write("spool/MLF2.tmp", Header("a@b", 1, "") + "x");
    // While another holder has the file locked, OpenMailFile fails. Once it closes, the same
    // object opens the file, because a failed open sets no state.
    LockedFile holder;
    ASSERT_EQ(holder.Open(whole, O_RDONLY), SpoolFileResult::kDone);
    CMailMessageFile busy;
    EXPECT_FALSE(busy.OpenMailFile(whole));
    holder.Close();
    EXPECT_TRUE(busy.OpenMailFile(whole));
    // The body length counts only the "x" that follows the header.
    EXPECT_EQ(busy.GetBodyLength(), 1);

    CMailMessageFile missing;
    EXPECT_FALSE(missing.OpenMailFile(m_Home.File("spool/none.tmp")));
    // The failed open left the object without a file, so RemoveMailFile refuses.
    EXPECT_FALSE(missing.RemoveMailFile());
}

// The inner scope ends the object's life while its file is open; the file's bytes must be the same
// afterwards.
TEST_F(MailMessageFileTest, DestroyingTheObjectKeepsTheFile) {
    const std::string path = m_Home.Write("spool/MLF3.tmp", Header("a@b", 1, "") + "body");
    {
        CMailMessageFile mail;
        ASSERT_TRUE(mail.OpenMailFile(path));
    }
    EXPECT_EQ(TempHome::Read(path), Header("a@b", 1, "") + "body");
}

}  // namespace
