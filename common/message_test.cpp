/*
 * Checks CMessage, the spool-file record: a writer creates a locked, empty file, and the first
 * WriteMessageContentChunk writes the header from the values set so far, followed by the text.
 * Readers open a complete file with ReadMessage, or take it into another folder under its lock
 * with TakeMessage and then read it with ReadTakenMessage; RemoveMessage deletes the file and
 * closes it. The expected bytes are built from ArchiveInt and Str, so each case shows the exact
 * layout. Installed fake file systems and clocks make sync order, write failures, refused opens
 * and the pause after a removal observable.
 */
#include "common/message.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <thread>

#include "common/debug_log.h"
#include "common/registry_layout.h"
#include "platform/registry_store.h"
#include "platform/timing_profile.h"
#include "testing/support/archive_bytes.h"
#include "testing/support/failing_file_system.h"
#include "testing/support/fake_clock.h"
#include "testing/support/recording_file_system.h"
#include "testing/support/temp_home.h"

namespace fs = std::filesystem;

namespace {

std::string Str(const std::string& text) {
    // One length byte, then the text, e.g. Str("ABC") is 0x03 followed by "ABC", four bytes; texts
    // of 256 bytes or more do not fit that byte.
    return std::string(1, static_cast<char>(text.size())) + text;
}

// 46000.5 days (2025-12-09 12:00), valid.
std::string Time() {
    // Twelve bytes in all, a zero ArchiveInt and eight more bytes, which the 12 in the size check
    // below counts on.
    return ArchiveInt(0) + std::string("\x00\x00\x00\x00\x10\x76\xE6\x40", 8);
}

}  // namespace

class MessageTest : public ::testing::Test {
protected:
    std::string Folder() {
        std::string folder = m_Home.Path() + "/spool";
        fs::create_directories(folder);
        return folder;
    }
    // Writes a message the way the mail spooler does and returns the file's path.
    std::string WriteMessage(int kind, const std::vector<std::string>& numbers, const std::string& text) {
        // A fresh object per call, so every message gets its own file in the spool folder.
        CMessage message;
        EXPECT_TRUE(message.CreateMessage(Folder()));
        message.SetMessageKind(kind);
        message.SetMessageID("ABC");
        message.SetMessageTime(OleDateTime(46000.5));
        // Only kinds above 9 carry the four flags and send mode 3; kind 9 and below use send mode
        // 0.
        if (kind > 9) {
            message.SetUnicodeFlag(1);
            message.SetFlashFlag(0);
            message.SetMultipartFlag(1);
            message.SetDeliveryReportFlag(1);
        }
        message.SetSendMode(kind > 9 ? 3 : 0);
        for (const std::string& number : numbers) {
            message.AddDestinationPhone(number);
        }
        // Two chunks: the header is written with the first only, and the second is appended as
        // more text.
        EXPECT_TRUE(message.WriteMessageContentChunk(text.substr(0, text.size() / 2)));
        EXPECT_TRUE(message.WriteMessageContentChunk(text.substr(text.size() / 2)));
        return message.GetFilePath();
    }

    TempHome m_Home;
    // Shrinks every Timing() pause that CMessage makes, so removals and retries in these tests end
    // quickly.
    ScopedTimingScale m_FastTiming{0.001};
};

TEST_F(MessageTest, KindNineAndTenFilesHaveTheExactBytes) {
    const struct {
        const char* name;
        int kind;
        std::string flags;
        std::int32_t send_mode;
    } cases[] = {
        {"kind 9 carries no flags", 9, "", 0},
        {"kind 10 carries four flags", 10, ArchiveInt(1) + ArchiveInt(0) + ArchiveInt(1) + ArchiveInt(1), 3},
    };
    for (const auto& c : cases) {
        std::string path = WriteMessage(c.kind, {"+49151234567", "0170"}, "Hello");
        // Layout: kind, the flags only for kind 10, id, time, send mode, number count, each
        // number, then the text with no length of its own; for kind 9 and "Hello" that is 4 + 4 +
        // 12 + 4 + 4 + 13 + 5 + 5 bytes.
        std::string expected = ArchiveInt(c.kind) + c.flags + Str("ABC") + Time() + ArchiveInt(c.send_mode) +
                               ArchiveInt(2) + Str("+49151234567") + Str("0170") + "Hello";
        EXPECT_EQ(TempHome::Read(path), expected) << c.name;

        CMessage read;
        ASSERT_TRUE(read.ReadMessage(path)) << c.name;
        EXPECT_EQ(read.GetMessageKind(), c.kind);
        EXPECT_EQ(read.GetUnicodeFlag(), c.kind > 9 ? 1 : 0);
        EXPECT_EQ(read.GetFlashFlag(), 0);
        EXPECT_EQ(read.GetMultipartFlag(), c.kind > 9 ? 1 : 0);
        EXPECT_EQ(read.GetDeliveryReportFlag(), c.kind > 9 ? 1 : 0);
        EXPECT_EQ(read.GetMessageID(), "ABC");
        EXPECT_EQ(read.GetMessageTime(), OleDateTime(46000.5));
        EXPECT_EQ(read.GetSendMode(), c.send_mode);
        ASSERT_EQ(read.GetTotalDestinationPhones(), 2);
        EXPECT_EQ(read.GetDestinationPhone(0), "+49151234567");
        EXPECT_EQ(read.GetDestinationPhone(1), "0170");
        // A freshly read number has delivery status 1.
        EXPECT_EQ(read.GetPhoneDeliveryStatus(1), 1u);
        EXPECT_EQ(read.GetMessageLength(), 5);
        // Zero-filled, so the pieces read below form a terminated string.
        char text[16] = {};
        // Reads continue where the last one stopped: 3 bytes, then the 2 left, then 0 at the end
        // of the text.
        EXPECT_EQ(read.GetMessageContentChunk(text, 3), 3);
        EXPECT_EQ(read.GetMessageContentChunk(text + 3, 10), 2);
        EXPECT_EQ(read.GetMessageContentChunk(text + 5, 10), 0);
        EXPECT_EQ(std::string(text), "Hello");
    }
}

TEST_F(MessageTest, EmptyTextAndNoNumbersStillCarryTheHeader) {
    std::string path = WriteMessage(1, {}, "");
    // Kind 1 has no flags: kind 4, id "ABC" 4, time 12, send mode 4 and count 4 give 28 bytes,
    // with no text after them.
    EXPECT_EQ(fs::file_size(path), 4u + 4u + 12u + 4u + 4u);
    CMessage read;
    ASSERT_TRUE(read.ReadMessage(path));
    EXPECT_EQ(read.GetMessageLength(), 0);
    EXPECT_EQ(read.GetTotalDestinationPhones(), 0);
}

TEST_F(MessageTest, DefaultsAreWrittenWhenNothingIsSet) {
    CMessage message;
    ASSERT_TRUE(message.CreateMessage(Folder()));
    ASSERT_TRUE(message.WriteMessageContentChunk("", 0));
    // With nothing set, the header holds kind 0, the id "0", eight zero time bytes, send mode 0
    // and no numbers.
    std::string expected =
        ArchiveInt(0) + Str("0") + ArchiveInt(0) + std::string(8, '\0') + ArchiveInt(0) + ArchiveInt(0);
    EXPECT_EQ(TempHome::Read(message.GetFilePath()), expected);
}

TEST_F(MessageTest, CreatedButUnwrittenFileStaysEmpty) {
    std::string path;
    {
        CMessage message;
        // The header is only written by the first chunk, so a writer that is destroyed before one
        // leaves a zero-length file.
        ASSERT_TRUE(message.CreateMessage(Folder()));
        message.SetMessageKind(1);
        message.AddDestinationPhone("0170");
        path = message.GetFilePath();
    }
    ASSERT_TRUE(fs::exists(path));
    EXPECT_EQ(fs::file_size(path), 0u);
    // A folder that does not exist makes CreateMessage fail.
    EXPECT_FALSE(CMessage().CreateMessage(m_Home.Path() + "/missing"));
}

// A file made in place is new in its folder: putting it on disk takes the file and then the folder.
TEST_F(MessageTest, SyncMessagePutsTheWrittenFileAndThenItsFolderOnDisk) {
    RecordingFileSystem disk;
    ScopedFileSystem installed(disk);
    CMessage message;
    // SyncMessage fails both without a file and before the first chunk put the header in it.
    EXPECT_FALSE(message.SyncMessage()) << "no file";
    ASSERT_TRUE(message.CreateMessage(Folder()));
    EXPECT_FALSE(message.SyncMessage()) << "nothing written";
    message.AddDestinationPhone("0170");
    ASSERT_TRUE(message.WriteMessageContentChunk("hi"));
    // Calls made while writing are skipped; only the ones made by SyncMessage are compared.
    const std::size_t written = disk.Calls().size();
    ASSERT_TRUE(message.SyncMessage());
    const std::vector<std::string> calls = disk.Calls();
    const std::string name = fs::path(message.GetFilePath()).filename().string();
    // First the file, then its folder, so the new name in the folder reaches the disk too.
    EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(written), calls.end()),
              (std::vector<std::string>{"fsync " + name, "fsync folder " + Folder()}));
    // Syncing neither closes the file nor gives up its lock.
    EXPECT_TRUE(message.IsOpen()) << "still held by its writer";
}

TEST_F(MessageTest, ValuesSetAfterTheFirstChunkAreNotWritten) {
    CMessage message;
    ASSERT_TRUE(message.CreateMessage(Folder()));
    message.SetMessageKind(1);
    ASSERT_TRUE(message.WriteMessageContentChunk("a", 1));
    message.AddDestinationPhone("0170");
    // These come after the first chunk, so the header keeps kind 1 and a count of 0; only "b" is
    // appended.
    message.SetMessageKind(10);
    ASSERT_TRUE(message.WriteMessageContentChunk("b", 1));
    EXPECT_EQ(TempHome::Read(message.GetFilePath()), ArchiveInt(1) + Str("0") + ArchiveInt(0) +
                                                         std::string(8, '\0') + ArchiveInt(0) +
                                                         ArchiveInt(0) + "ab");
}

TEST_F(MessageTest, DamagedHeaderFailsTheRead) {
    std::string good = ArchiveInt(9) + Str("ABC") + Time() + ArchiveInt(0) + ArchiveInt(1) + Str("0170");
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"cut inside the id", ArchiveInt(9) + "\x03"
                                              "AB"},
        {"cut inside the time", ArchiveInt(9) + Str("ABC") + ArchiveInt(0) + "\x01"},
        {"count far beyond the file",
         ArchiveInt(9) + Str("ABC") + Time() + ArchiveInt(0) + ArchiveInt(0x7fffffff)},
        {"negative count", ArchiveInt(9) + Str("ABC") + Time() + ArchiveInt(0) + ArchiveInt(-1)},
        {"count larger than the numbers",
         ArchiveInt(9) + Str("ABC") + Time() + ArchiveInt(0) + ArchiveInt(2) + Str("0170")},
        {"number length beyond the file", ArchiveInt(9) + Str("ABC") + Time() + ArchiveInt(0) +
                                              ArchiveInt(1) + std::string("\xFF\xFF\xFF\xF0\xFF\xFF\x7F", 7)},
    };
    for (const auto& c : cases) {
        std::string path = m_Home.Write("spool/bad.tmp", c.bytes);
        CMessage message;
        EXPECT_FALSE(message.ReadMessage(path)) << c.name;
    }
    CMessage message;
    // With a valid header, every byte after the numbers is text: "text" gives a length of 4.
    ASSERT_TRUE(message.ReadMessage(m_Home.Write("spool/good.tmp", good + "text")));
    EXPECT_EQ(message.GetMessageLength(), 4);
}

TEST_F(MessageTest, OutOfRangeIndexesGiveEmptyResults) {
    std::string path = WriteMessage(9, {"1", "2"}, "x");
    CMessage message;
    // With no file read yet, counts and numbers are empty and a content read gives -1.
    EXPECT_EQ(message.GetTotalDestinationPhones(), 0) << "no file open";
    EXPECT_EQ(message.GetDestinationPhone(0), "");
    char buffer[4];
    EXPECT_EQ(message.GetMessageContentChunk(buffer, 4), -1);
    ASSERT_TRUE(message.ReadMessage(path));
    const struct {
        const char* name;
        int index;
    } cases[] = {{"index -1", -1}, {"index = count", 2}, {"far beyond", 1000}};
    // Each out-of-range index reads as empty or 0, and setting or removing at it changes nothing,
    // so the count stays 2 afterwards.
    for (const auto& c : cases) {
        EXPECT_EQ(message.GetDestinationPhone(c.index), "") << c.name;
        EXPECT_EQ(message.GetPhoneDeliveryStatus(c.index), 0u) << c.name;
        message.SetPhoneDeliveryStatus(c.index, 5);
        message.RemoveDestinationPhone(c.index);
    }
    EXPECT_EQ(message.GetTotalDestinationPhones(), 2);
    message.SetPhoneDeliveryStatus(1, 7);
    // Removing the first number moves "2", and the status 7 given to it, down to index 0.
    message.RemoveDestinationPhone(0);
    ASSERT_EQ(message.GetTotalDestinationPhones(), 1);
    EXPECT_EQ(message.GetDestinationPhone(0), "2");
    EXPECT_EQ(message.GetPhoneDeliveryStatus(0), 7u);
}

TEST_F(MessageTest, ReaderCannotOpenAFileWhileItsWriterHoldsIt) {
    auto writer = std::make_unique<CMessage>();
    ASSERT_TRUE(writer->CreateMessage(Folder()));
    writer->AddDestinationPhone("0170");
    ASSERT_TRUE(writer->WriteMessageContentChunk("half"));
    std::string path = writer->GetFilePath();

    CMessage early;
    // The writer still holds the lock, so a reader fails and is left closed.
    EXPECT_FALSE(early.ReadMessage(path));
    EXPECT_FALSE(early.IsOpen());

    writer.reset();  // the file is complete once its writer is gone
    CMessage reader;
    ASSERT_TRUE(reader.ReadMessage(path));
    CMessage second;
    // A reader holds the lock too, so a second reader of the same file fails.
    EXPECT_FALSE(second.ReadMessage(path)) << "the reader holds it now";
    reader.RemoveMessage();
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(MessageTest, FailedHeaderWriteLeavesNoPartialHeader) {
    CMessage message;
    ASSERT_TRUE(message.CreateMessage(Folder()));
    // A 300-byte id makes the header longer than the 100-byte size limit set below, so its write
    // fails part way.
    message.SetMessageID(std::string(300, 'i'));
    // A file-size limit makes the write fail part way, as a full disk would.
    FailingFileSystem full;
    full.LimitFileSize(100);
    bool written = false;
    {
        ScopedFileSystem installed(full);
        written = message.WriteMessageContentChunk("text");
    }

    EXPECT_FALSE(written);
    // The file is back to zero bytes, so no pass can see half a header.
    EXPECT_EQ(fs::file_size(message.GetFilePath()), 0u);
    message.SetMessageID("ok");
    // The retry writes the whole header again from the start; kind stays 0 because it was never
    // set.
    EXPECT_TRUE(message.WriteMessageContentChunk("text")) << "a later try starts afresh";
    EXPECT_EQ(TempHome::Read(message.GetFilePath()), ArchiveInt(0) + Str("ok") + ArchiveInt(0) +
                                                         std::string(8, '\0') + ArchiveInt(0) +
                                                         ArchiveInt(0) + "text");
}

TEST_F(MessageTest, EachStepWritesItsLineToTheModuleLog) {
    const std::string key = std::string(RegistryLayout::kRoot) + "\\Debug Logs\\Kestlebury";
    fs::create_directories(m_Home.Path() + "/logs");
    ASSERT_EQ(RegistryStore::CreateKey(key), kRegistrySuccess);
    ASSERT_EQ(RegistryStore::WriteString(key, "LogDir", m_Home.Path() + "/logs"), kRegistrySuccess);
    ASSERT_EQ(RegistryStore::WriteDword(key, "LoggingLevel", 1), kRegistrySuccess);
    CDebugLog log;
    log.Open(RegistryLayout::kRoot, "Kestlebury");
    ASSERT_TRUE(log.IsOpen());

    std::string path;
    {
        CMessage writer(&log);
        ASSERT_TRUE(writer.CreateMessage(Folder()));
        writer.AddDestinationPhone("0170");
        ASSERT_TRUE(writer.WriteMessageContentChunk("x"));
        path = writer.GetFilePath();
        // Read while the writer still holds the file, which produces the "*** Error in
        // ReadMessage" line checked below.
        EXPECT_FALSE(CMessage(&log).ReadMessage(path));
    }
    CMessage reader(&log);
    ASSERT_TRUE(reader.ReadMessage(path));
    reader.GetMessageLength();
    reader.RemoveMessage();
    log.Close();

    std::string text = TempHome::Read(log.LogFilePath());
    // Each step leaves its own line, from the creation that names the file and folder to the
    // deletion.
    for (const std::string& line :
         {"\n temporary File has been created named = " + path + "\n In Directory = " + Folder(),
          std::string("\n Adding Destination Phone in CMessage"), "Reading file: " + path,
          std::string("*** Error in ReadMessage "), std::string("readmessage returns true"),
          std::string("\n Getting message length"), std::string("Removing Message File\n"),
          "\n Deleting File = " + path}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
}

TEST_F(MessageTest, TakingMovesTheLockedFileAndReadsItWithEveryTextSize) {
    const std::string taking = m_Home.Path() + "/taking";
    fs::create_directories(taking);
    // Sizes around the one-read limit of a small file; the last reads through the file itself.
    const struct {
        const char* name;
        std::size_t text;
    } cases[] = {{"no text", 0},
                 {"short text", 17},
                 {"just under 64 KiB", 64 * 1024 - 40},
                 {"just over 64 KiB", 64 * 1024},
                 {"a megabyte", 1024 * 1024}};
    for (const auto& c : cases) {
        std::string text(c.text, 'x');
        for (std::size_t i = 0; i < text.size(); ++i) {
            text[i] = static_cast<char>('a' + i % 26);
        }
        // Kind 10, so the four flags and send mode 3 must survive the move as well.
        const std::string path = WriteMessage(10, {"0170", "0171"}, text);
        CMessage message;
        ASSERT_TRUE(message.TakeMessage(path, taking)) << c.name;
        const std::string taken = message.GetFilePath();
        // Taking keeps the file's name when it is free in the target folder and removes it from
        // the spool folder.
        EXPECT_EQ(taken, taking + "/" + fs::path(path).filename().string()) << c.name;
        EXPECT_FALSE(fs::exists(path)) << c.name;
        EXPECT_TRUE(fs::exists(taken)) << c.name;
        // The taken file stays locked by the taker, so ReadMessage on it fails.
        EXPECT_FALSE(CMessage().ReadMessage(taken)) << c.name << ": the taker holds the lock";

        ASSERT_TRUE(message.ReadTakenMessage()) << c.name;
        EXPECT_EQ(message.GetMessageKind(), 10) << c.name;
        EXPECT_EQ(message.GetMessageID(), "ABC") << c.name;
        EXPECT_EQ(message.GetSendMode(), 3) << c.name;
        EXPECT_EQ(message.GetMultipartFlag(), 1) << c.name;
        ASSERT_EQ(message.GetTotalDestinationPhones(), 2) << c.name;
        EXPECT_EQ(message.GetDestinationPhone(1), "0171") << c.name;
        EXPECT_EQ(message.GetMessageLength(), static_cast<int>(c.text)) << c.name;
        std::string read;
        char chunk[4096];
        // Reads in 4096-byte pieces until a read returns 0; for the 1 MiB case that is 256 reads.
        for (int got = 0; (got = message.GetMessageContentChunk(chunk, sizeof(chunk))) > 0;) {
            read.append(chunk, static_cast<std::size_t>(got));
        }
        EXPECT_EQ(read, text) << c.name;

        CMessage again;
        // The same text through ReadMessage, so both read paths are compared at each size.
        ASSERT_TRUE(again.ReadMessage(WriteMessage(9, {"0172"}, text))) << c.name;
        EXPECT_EQ(again.GetMessageLength(), static_cast<int>(c.text)) << c.name;
        again.RemoveMessage();
        message.RemoveMessage();
        // Removing a taken message deletes the file at its new path.
        EXPECT_FALSE(fs::exists(taken)) << c.name;
    }
}

TEST_F(MessageTest, AFileThatCannotBeTakenStaysWhereItIs) {
    const std::string taking = m_Home.Path() + "/taking";
    fs::create_directories(taking);
    auto writer = std::make_unique<CMessage>();
    ASSERT_TRUE(writer->CreateMessage(Folder()));
    ASSERT_TRUE(writer->WriteMessageContentChunk("half"));
    const std::string held = writer->GetFilePath();
    const std::string missing = Folder() + "/SMSGONE.tmp";
    const std::string no_folder = WriteMessage(9, {"0170"}, "text");
    const struct {
        const char* name;
        std::string path;
        std::string folder;
    } cases[] = {{"held by its writer", held, taking},
                 {"missing", missing, taking},
                 {"target folder missing", no_folder, m_Home.Path() + "/nowhere"}};
    for (const auto& c : cases) {
        CMessage message;
        EXPECT_FALSE(message.TakeMessage(c.path, c.folder)) << c.name;
        // A failed take leaves the object closed, so ReadTakenMessage has nothing to read.
        EXPECT_FALSE(message.IsOpen()) << c.name;
        EXPECT_FALSE(message.ReadTakenMessage()) << c.name;
    }
    EXPECT_TRUE(fs::exists(held));
    EXPECT_TRUE(fs::exists(no_folder));
    // No case put anything in the taking folder.
    EXPECT_TRUE(fs::is_empty(taking));
    writer.reset();
    CMessage reader;
    // The failed take into a missing folder left no lock, so a plain reader can open the file.
    EXPECT_TRUE(reader.ReadMessage(no_folder)) << "nothing stays locked";
}

TEST_F(MessageTest, AFileThatMayOnlyBeReadIsTakenReadAndDeletedOneThatMayNotBeReadSaysWhy) {
    const std::string taking = m_Home.Path() + "/taking";
    fs::create_directories(taking);
    const std::string read_only = WriteMessage(9, {"0170"}, "read only");
    const std::string hidden = WriteMessage(9, {"0171"}, "hidden");
    FailingFileSystem permissions;
    // One file may be opened but not for writing; the other may not be opened at all.
    permissions.RefuseOpens(fs::path(read_only).filename().string(), FailingFileSystem::OpenAccess::kWriting);
    permissions.RefuseOpens(fs::path(hidden).filename().string(), FailingFileSystem::OpenAccess::kAny);
    ScopedFileSystem installed(permissions);

    CMessage message;
    ASSERT_TRUE(message.TakeMessage(read_only, taking));
    // Being read-only does not stop the take: OpenError stays 0.
    EXPECT_EQ(message.OpenError(), 0);
    const std::string taken = message.GetFilePath();
    EXPECT_FALSE(CMessage().ReadMessage(taken)) << "taken under its lock";
    ASSERT_TRUE(message.ReadTakenMessage());
    EXPECT_EQ(message.GetDestinationPhone(0), "0170");
    char chunk[64];
    EXPECT_EQ(message.GetMessageContentChunk(chunk, sizeof(chunk)), 9);
    message.RemoveMessage();
    EXPECT_FALSE(fs::exists(taken));

    CMessage refused;
    EXPECT_FALSE(refused.TakeMessage(hidden, taking));
    // A file that cannot be opened at all is not taken, and OpenError gives the reason, EACCES.
    EXPECT_EQ(refused.OpenError(), EACCES);
    EXPECT_TRUE(fs::exists(hidden));
    EXPECT_TRUE(fs::is_empty(taking));
}

TEST_F(MessageTest, TakingIntoATakenNameUsesAFreshSMSNameAndPutsBackLikewise) {
    const std::string taking = m_Home.Path() + "/taking";
    fs::create_directories(taking);
    const std::string path = WriteMessage(9, {"0170"}, "text");
    const std::string name = fs::path(path).filename().string();
    m_Home.Write("taking/" + name, "another file");

    CMessage message;
    ASSERT_TRUE(message.TakeMessage(path, taking));
    const std::string taken = message.GetFilePath();
    // The name is already used in the target folder, so the take picks another name that starts
    // with "SMS" and leaves the other file alone.
    EXPECT_NE(taken, taking + "/" + name);
    EXPECT_EQ(fs::path(taken).parent_path(), fs::path(taking));
    EXPECT_EQ(fs::path(taken).filename().string().rfind("SMS", 0), 0u);
    EXPECT_EQ(TempHome::Read(taking + "/" + name), "another file");
    EXPECT_FALSE(fs::exists(path));

    // A file with the taken name is put in the spool folder, so moving the message back must pick
    // yet another name.
    m_Home.Write("spool/" + fs::path(taken).filename().string(), "in the way");
    ASSERT_TRUE(message.MoveMessage(Folder()));
    EXPECT_FALSE(fs::exists(taken));
    EXPECT_EQ(fs::path(message.GetFilePath()).parent_path(), fs::path(Folder()));
    ASSERT_TRUE(message.ReadTakenMessage());
    EXPECT_EQ(message.GetDestinationPhone(0), "0170");
    // Only the unrelated file is left in the taking folder after the move.
    EXPECT_EQ(std::distance(fs::directory_iterator(taking), fs::directory_iterator{}), 1);
}

TEST_F(MessageTest, RemovedFileIsGoneBeforeThePauseThatEndsTheRemoval) {
    const std::string path = WriteMessage(9, {"0170"}, "text");
    CMessage message;
    ASSERT_TRUE(message.ReadMessage(path));
    // Waits block until the clock is advanced, so the test can look at the disk while
    // RemoveMessage is paused.
    FakeClock clock(FakeClock::kWaitsBlock);
    ScopedClock use_clock(clock);
    std::thread removing([&] { message.RemoveMessage(); });
    // Once the removal's pause is pending, the file must already be gone.
    ASSERT_TRUE(clock.AwaitPendingWaits(1, std::chrono::seconds(10)));
    // A stop or a crash now finds no file to send a second time.
    EXPECT_FALSE(fs::exists(path));
    // Advancing the clock by one second ends the pause, so RemoveMessage can return.
    clock.Advance(std::chrono::seconds(1));
    removing.join();
    EXPECT_FALSE(message.IsOpen());
    ASSERT_EQ(clock.WaitCount(), 1u);
    // Exactly one pause, of Timing(500 ms).
    EXPECT_EQ(clock.Waits()[0], Timing(std::chrono::milliseconds(500)));
}
