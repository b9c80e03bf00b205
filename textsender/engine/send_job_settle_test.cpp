// The settle step of a send: where a file, or a new one holding the numbers still to serve, goes once
// its numbers have been tried.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "testing/support/failing_file_system.h"
#include "testing/support/recording_file_system.h"
#include "textsender/test_support/send_path_fixture.h"

namespace {

// Notes at each folder flush whether a watched file (the taken original) is still there.
class TakenOriginalWatch : public RecordingFileSystem {
public:
    explicit TakenOriginalWatch(std::string path) : m_strPath(std::move(path)) {}
    bool SyncFolder(const std::string& folder) override {
        Note(std::filesystem::exists(m_strPath) ? "original there" : "original gone");
        return RecordingFileSystem::SyncFolder(folder);
    }

private:
    std::string m_strPath;
};

std::string NameIn(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

}  // namespace

TEST_F(SendPathTest, RequestNotSentAfterOneServedNumberRequeuesOnlyTheRest) {
    m_pScript->fail_number[kB] = CMessageFeeder::ERROR_HTTPSENDGETREQFAILED;
    Send(WriteMessageFile(Priority(1), {kA, kB, kC}, "hi"));
    EXPECT_EQ(m_pScript->connects, 2) << "reconnected";
    const std::vector<std::string> back = TmpFiles(m_strRoot);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(NumbersIn(back[0]), (std::vector<std::string>{kB, kC}));
    EXPECT_EQ(Notices(), (std::vector<std::string>{"3|Size: 2 Mobile: " + kA + ", Msgref |4"}));
    EXPECT_TRUE(TmpFiles(m_strRoot + "/InProccess").empty());
}

// The numbers still to serve go into a new file, and the file they came from is deleted: the new file
// must be on disk, name and all, before that, or a power cut could keep the delete and lose the new
// file. A flush that fails is a failed write: the new file goes and the original is kept whole.
TEST_F(SendPathTest, TheRestOfAPartlyServedFileIsOnDiskBeforeTheFileItCameFromGoes) {
    const std::string taking = m_strRoot + "/InProccess";
    {
        m_pScript->fail_number[kB] = CMessageFeeder::ERROR_HTTPSENDGETREQFAILED;
        const std::string path = WriteMessageFile(Priority(1), {kA, kB, kC}, "hi");
        TakenOriginalWatch disk(taking + "/" + NameIn(path));
        {
            ScopedFileSystem installed(disk);
            Send(path);
        }
        const std::vector<std::string> back = TmpFiles(m_strRoot);
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(NumbersIn(back[0]), (std::vector<std::string>{kB, kC}));
        std::vector<std::string> flushes;
        for (const std::string& call : disk.Calls()) {
            if (call.rfind("fsync", 0) == 0 || call.rfind("original", 0) == 0) {
                flushes.push_back(call);
            }
        }
        EXPECT_EQ(flushes, (std::vector<std::string>{"fsync " + NameIn(back[0]), "original there",
                                                     "fsync folder " + taking}));
        ::unlink(back[0].c_str());
    }
    const struct {
        const char* name;
        int sync;
    } cases[] = {
        {"flush of the new file", 1},
        {"flush of its folder", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_pScript = std::make_shared<FakeChannelScript>();
        m_pScript->fail_number[kB] = CMessageFeeder::ERROR_HTTPSENDGETREQFAILED;
        const std::string path = WriteMessageFile(Priority(1), {kA, kB, kC}, "hi");
        {
            FailingFileSystem broken;
            broken.FailSync(c.sync);
            ScopedFileSystem installed(broken);
            Send(path);
        }
        EXPECT_TRUE(TmpFiles(taking).empty());
        const std::vector<std::string> back = TmpFiles(m_strRoot);
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(NumbersIn(back[0]), (std::vector<std::string>{kA, kB, kC}));
        ::unlink(back[0].c_str());
    }
}

// The settle step moves the file (or a new one holding the numbers still to serve) out of the taking
// folder. When that rename fails the file must stay there whole, for the spooler to take back on its next
// start, and a served number must not be in it.
TEST_F(SendPathTest, FailedRenameInTheSettleStepLeavesTheFileInTheTakingFolder) {
    const struct {
        const char* name;
        std::vector<std::string> numbers;
        std::string text;
        void (*script)(FakeChannelScript&);
        std::vector<std::string> left;
    } cases[] = {
        {"rest of a partly served file back to the spool",
         {kA, kB, kC},
         "hi",
         [](FakeChannelScript& s) { s.fail_number[kB] = CMessageFeeder::ERROR_HTTPSENDGETREQFAILED; },
         {kB, kC}},
        {"whole file to the failed folder",
         {kA},
         std::string(300, 'x'),
         [](FakeChannelScript& s) {
             s.fail_call = 1;
             s.fail_call_code = CMessageFeeder::ERROR_NETWORKFAILED;
         },
         {kA}},
    };
    for (const auto& c : cases) {
        m_pScript = std::make_shared<FakeChannelScript>();
        c.script(*m_pScript);
        const std::string path = WriteMessageFile(Priority(1), c.numbers, c.text);
        {
            FailingFileSystem broken;
            broken.FailRename(2, true);  // the first rename takes the file, every later one fails
            ScopedFileSystem installed(broken);
            Send(path);
            EXPECT_GE(broken.Renames(), 2) << c.name;
        }
        EXPECT_TRUE(TmpFiles(Priority(1)).empty()) << c.name;
        EXPECT_TRUE(TmpFiles(m_strRoot).empty()) << c.name;
        EXPECT_TRUE(TmpFiles(m_strRoot + "/Failed").empty()) << c.name;
        const std::vector<std::string> taking = TmpFiles(m_strRoot + "/InProccess");
        ASSERT_EQ(taking.size(), 1u) << c.name;
        EXPECT_EQ(NumbersIn(taking[0]), c.left) << c.name;
        ::unlink(taking[0].c_str());
    }
}
