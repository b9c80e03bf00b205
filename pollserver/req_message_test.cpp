#include "pollserver/req_message.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/locked_file.h"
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
    // Writes a request as the poll thread does and returns the file's path.
    std::string WriteRequest(const std::string& number, const std::string& text) {
        CReqMessage request;
        EXPECT_TRUE(request.CreateRequestMessage(Folder()));
        request.SetRequestingMobileNumber(number);
        EXPECT_TRUE(request.WriteMessageContentChunk(text.data(), static_cast<int>(text.size())));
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

TEST_F(ReqMessageTest, NamesAreREQWithHexDigitsAndLockedUntilTheWriterIsDone) {
    std::string path;
    {
        CReqMessage request;
        ASSERT_TRUE(request.CreateRequestMessage(Folder()));
        path = request.GetFilePath();
        const std::string name = fs::path(path).filename().string();
        EXPECT_TRUE(IsRequestFileName(name)) << name;
        request.SetRequestingMobileNumber("1");
        ASSERT_TRUE(request.WriteMessageContentChunk("x", 1));
        LockedFile reader;
        EXPECT_EQ(reader.Open(path, O_RDONLY), SpoolFileResult::kBusy);
    }
    LockedFile reader;
    EXPECT_EQ(reader.Open(path, O_RDONLY), SpoolFileResult::kDone);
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
