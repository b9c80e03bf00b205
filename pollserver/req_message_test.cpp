#include "pollserver/req_message.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/debug_log.h"
#include "platform/file_system.h"
#include "platform/locked_file.h"
#include "platform/spool_file_ops.h"
#include "testing/support/debug_log_file.h"
#include "testing/support/failing_file_system.h"
#include "testing/support/recording_file_system.h"
#include "testing/support/temp_home.h"

namespace fs = std::filesystem;

namespace {

// "REQ" + 1 to 8 upper-case hex digits + ".tmp".
bool IsRequestFileName(const std::string& name) {
    if (name.size() < 8 || name.size() > 15 || name.rfind("REQ", 0) != 0 ||
        name.substr(name.size() - 4) != ".tmp") {
        return false;
    }
    return name.find_first_not_of("0123456789ABCDEF", 3) == name.size() - 4;
}

class ReqMessageTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(Folder()); }
    std::string Folder() const { return m_Home.Path() + "/spool/request"; }
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(Folder())) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }
    // The names a reader of the folder takes ("*.tmp").
    std::vector<std::string> RequestNames() const {
        std::vector<std::string> names;
        EXPECT_TRUE(ListTmpFiles(Folder(), names));
        return names;
    }
    // Writes a request as the poll thread does and returns the file's path.
    std::string WriteRequest(const std::string& number, const std::string& text) {
        CReqMessage request;
        EXPECT_TRUE(request.CreateRequestMessage(Folder()));
        request.SetRequestingMobileNumber(number);
        EXPECT_TRUE(request.WriteMessageContentChunk(text.data(), static_cast<int>(text.size())));
        EXPECT_TRUE(request.CompleteRequestMessage());
        return request.GetFilePath();
    }

    TempHome m_Home;
};

}  // namespace

TEST_F(ReqMessageTest, FileHoldsTheNumberAsArchiveStringThenTheRawTextByteForByte) {
    const struct {
        const char* name;
        std::string number;
        std::string text;
        std::string bytes;
    } cases[] = {
        {"12-digit number, 4-byte text (17 bytes)", "491701234567", "Ping",
         "\x0C"
         "491701234567Ping"},
        {"empty text", "+4915", "", "\x05+4915"},
        {"empty number", "", "hi", std::string("\0hi", 3)},
        {"20-character number", "+4915112345678901234", "x", "\x14+4915112345678901234x"},
        {"text with line end, colon, zero byte and high bytes", "123", std::string("a:b\0\xE4\r\n", 7),
         std::string("\x03"
                     "123a:b\0\xE4\r\n",
                     11)},
    };
    for (const auto& c : cases) {
        const std::string path = WriteRequest(c.number, c.text);
        EXPECT_EQ(TempHome::Read(path), c.bytes) << c.name;
    }
}

// A reader of the folder sees no request until it is whole: it is written under a name readers do
// not take and renamed in, by CompleteRequestMessage or, for a writer that only lets the object go,
// by the destructor.
TEST_F(ReqMessageTest, ARequestAppearsUnderItsREQNameOnlyOnceWhole) {
    for (const bool explicit_complete : {true, false}) {
        SCOPED_TRACE(explicit_complete ? "completed" : "destroyed");
        std::string path;
        {
            CReqMessage request;
            ASSERT_TRUE(request.CreateRequestMessage(Folder()));
            request.SetRequestingMobileNumber("491701234567");
            ASSERT_TRUE(request.WriteMessageContentChunk("Pi", 2));
            ASSERT_TRUE(request.WriteMessageContentChunk("ng", 2));
            EXPECT_TRUE(RequestNames().empty());
            EXPECT_EQ(Files().size(), 1u);
            if (explicit_complete) {
                ASSERT_TRUE(request.CompleteRequestMessage());
                EXPECT_FALSE(request.IsOpen());
                path = request.GetFilePath();
            }
        }
        const std::vector<std::string> names = RequestNames();
        ASSERT_EQ(names.size(), 1u);
        EXPECT_TRUE(IsRequestFileName(names[0])) << names[0];
        EXPECT_EQ(Files(), names);
        if (explicit_complete) {
            EXPECT_EQ(fs::path(path).filename().string(), names[0]);
        }
        EXPECT_EQ(TempHome::Read(Folder() + "/" + names[0]),
                  "\x0C"
                  "491701234567Ping");
        fs::remove(Folder() + "/" + names[0]);
    }
}

// The request's own name taken by then (another writer of the folder): a fresh one, and the file
// already there is left as it was.
TEST_F(ReqMessageTest, ATakenNameGetsAFreshOneAndTheFileThereStays) {
    const std::string other = std::string(1, '\x01') + "9other";
    CReqMessage request;
    ASSERT_TRUE(request.CreateRequestMessage(Folder()));
    std::string taken = request.GetFilePath();
    ASSERT_EQ(taken.substr(taken.size() - 5), ".part");
    taken = taken.substr(0, taken.size() - 5) + ".tmp";
    m_Home.Write("spool/request/" + fs::path(taken).filename().string(), other);
    request.SetRequestingMobileNumber("1");
    ASSERT_TRUE(request.WriteMessageContentChunk("x", 1));
    ASSERT_TRUE(request.CompleteRequestMessage());
    EXPECT_NE(request.GetFilePath(), taken);
    EXPECT_EQ(TempHome::Read(taken), other);
    EXPECT_EQ(TempHome::Read(request.GetFilePath()), std::string(1, '\x01') + "1x");
    EXPECT_EQ(RequestNames().size(), 2u);
}

// A request that cannot be put on disk whole or renamed in leaves nothing a reader could take.
TEST_F(ReqMessageTest, ARequestNotPutOnDiskOrRenamedInLeavesNothing) {
    const struct {
        const char* name;
        void (*breaks)(FailingFileSystem&);
    } cases[] = {
        {"write of the text", [](FailingFileSystem& disk) { disk.FailWrite(2, 3); }},
        {"flush", [](FailingFileSystem& disk) { disk.FailSync(1); }},
        {"rename", [](FailingFileSystem& disk) { disk.FailRename(1, true); }},
        {"flush of the folder after the rename", [](FailingFileSystem& disk) { disk.FailSync(2); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FailingFileSystem disk;
        c.breaks(disk);
        ScopedFileSystem installed(disk);
        CReqMessage request;
        ASSERT_TRUE(request.CreateRequestMessage(Folder()));
        request.SetRequestingMobileNumber("491701234567");
        request.WriteMessageContentChunk("Ping", 4);
        EXPECT_FALSE(request.CompleteRequestMessage());
        EXPECT_FALSE(request.IsOpen());
        EXPECT_TRUE(Files().empty());
    }
}

// The source lets go of a message once the request counts as stored: by then its new name must be on
// disk, or a power cut could undo the rename and leave a ".part" that the next start clears as
// unfinished. Each way of finishing a request ends with the folder's flush, after the rename.
TEST_F(ReqMessageTest, TheFolderIsFlushedAfterTheRenameBeforeTheRequestCountsAsStored) {
    for (const bool explicit_complete : {true, false}) {
        SCOPED_TRACE(explicit_complete ? "completed" : "destroyed");
        RecordingFileSystem disk;
        ScopedFileSystem installed(disk);
        std::string working;
        std::vector<std::string> calls_when_stored;
        {
            CReqMessage request;
            ASSERT_TRUE(request.CreateRequestMessage(Folder()));
            working = fs::path(request.GetFilePath()).filename().string();
            request.SetRequestingMobileNumber("491701234567");
            ASSERT_TRUE(request.WriteMessageContentChunk("Ping", 4));
            if (explicit_complete) {
                ASSERT_TRUE(request.CompleteRequestMessage());
                calls_when_stored = disk.Calls();
            }
        }
        if (!explicit_complete) {
            calls_when_stored = disk.Calls();
        }
        const std::vector<std::string> names = RequestNames();
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(calls_when_stored, (std::vector<std::string>{
                                         "write " + working, "write " + working, "fsync " + working,
                                         "rename " + working + " " + names[0], "fsync folder " + Folder()}));
        EXPECT_EQ(disk.Calls(), calls_when_stored) << "nothing after the folder's flush";
        fs::remove(Folder() + "/" + names[0]);
    }
}

// What an earlier run left unfinished is cleared, one debug-log line each; whole requests (an empty
// text too), other files and files another process holds stay.
TEST_F(ReqMessageTest, UnfinishedRequestFilesOfAnEarlierRunAreCleared) {
    // The number as the file starts with it: its length byte, then its characters.
    const std::string number = std::string(1, '\x0C') + "491701234567";
    const struct {
        const char* name;
        std::string bytes;
        bool cleared;
    } cases[] = {
        {"REQ1.tmp", "", true},                          // made, nothing written
        {"REQ2.tmp", number.substr(0, 8), true},         // cut inside the number
        {"REQ3.tmp", std::string("\xFF\x10", 2), true},  // cut inside the length
        {"REQ4.part", number + "Ping", true},            // a working file, however far written
        {"REQ5.tmp", number, false},                     // a whole request with an empty text
        {"REQ6.tmp", number + "Ping", false},            // a whole request
        {"SMS7.tmp", "", false},                         // not a request file
        {"REQ8.txt", "", false},                         // nor this
    };
    for (const auto& c : cases) {
        m_Home.Write(std::string("spool/request/") + c.name, c.bytes);
    }
    const std::string held_path = m_Home.Write("spool/request/REQ9.tmp", "");
    LockedFile held;
    ASSERT_EQ(held.Open(held_path, O_RDONLY), SpoolFileResult::kDone);

    CDebugLog log;
    const std::string log_path = m_Home.Path() + "/clear.log";
    ASSERT_TRUE(OpenDebugLogFile(log, "Tolvarn", log_path));
    EXPECT_EQ(ClearPartialRequests(Folder(), &log), 4);
    log.Close();

    const std::string written = TempHome::Read(log_path);
    for (const auto& c : cases) {
        const std::string path = Folder() + "/" + c.name;
        EXPECT_EQ(fs::exists(path), !c.cleared) << c.name;
        const std::string line = "Removed an unfinished request file left by an earlier run: " + path + " (" +
                                 std::to_string(c.bytes.size()) + " bytes)";
        std::size_t count = 0;
        for (std::size_t at = written.find(line); at != std::string::npos; at = written.find(line, at + 1)) {
            ++count;
        }
        EXPECT_EQ(count, c.cleared ? 1u : 0u) << c.name;
    }
    EXPECT_TRUE(fs::exists(held_path));
}

TEST_F(ReqMessageTest, FailuresLeaveNoFileBehind) {
    CReqMessage missing_folder;
    EXPECT_FALSE(missing_folder.CreateRequestMessage(Folder() + "/absent"));
    EXPECT_FALSE(fs::exists(Folder() + "/absent"));

    CReqMessage never_opened;
    never_opened.SetRequestingMobileNumber("123");
    EXPECT_FALSE(never_opened.WriteMessageContentChunk("text", 4));
    EXPECT_EQ(never_opened.GetMessageContentChunk(nullptr, 0), -1);
    char buffer[8];
    EXPECT_EQ(never_opened.GetMessageContentChunk(buffer, 8), -1);

    CReqMessage discarded;
    ASSERT_TRUE(discarded.CreateRequestMessage(Folder()));
    discarded.SetRequestingMobileNumber("123");
    ASSERT_TRUE(discarded.WriteMessageContentChunk("part", 4));
    discarded.Discard();
    EXPECT_FALSE(discarded.IsOpen());
    EXPECT_TRUE(Files().empty());
}

TEST_F(ReqMessageTest, ReaderGetsNumberAndTextBackAndRemovesTheFile) {
    const std::string text = "Hello: world\r\n";
    const std::string path = WriteRequest("+491511234567", text);
    CReqMessage reader;
    ASSERT_TRUE(reader.ReadRequestMessage(path));
    EXPECT_EQ(reader.GetRequestingMobileNumber(), "+491511234567");
    EXPECT_EQ(reader.GetMessageLength(), text.size());
    std::string back;
    char chunk[5];
    for (int got; (got = reader.GetMessageContentChunk(chunk, sizeof(chunk))) > 0;) {
        back.append(chunk, static_cast<std::size_t>(got));
    }
    EXPECT_EQ(back, text);
    reader.RemoveRequestMessage();
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(ReqMessageTest, DamagedFileIsRefusedAndLeftAlone) {
    const std::string path = m_Home.Write("spool/request/REQ1.tmp",
                                          "\x09"
                                          "123");  // claims 9, holds 3
    CReqMessage reader;
    EXPECT_FALSE(reader.ReadRequestMessage(path));
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_TRUE(fs::exists(path));
}
