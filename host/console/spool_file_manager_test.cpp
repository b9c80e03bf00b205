// spool_file_manager_test.cpp: the spool folder file manager on a live spool folder.
#include "host/console/spool_file_manager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/console/console_test_support.h"
#include "platform/locked_file.h"
#include "platform/registry_store.h"

namespace {

// Load reads the spool root and the priority range from this key.
const std::string kMessageServer = "SOFTWARE\\Dunmarrow\\Vantrell\\Servers\\MessageServer";

class SpoolFileManagerTest : public ::testing::Test {
protected:
    // Writing a .keep file creates the folders 1, 2, InProccess and Failed. The range is 1 to 3,
    // so priority 3 has no folder and must not be offered.
    void SetUp() override {
        m_Root = m_Home.Path() + "/spool/Kestlebury";
        for (const char* folder : {"1", "2", "InProccess", "Failed"}) {
            m_Home.Write(std::string("spool/Kestlebury/") + folder + "/.keep", "");
        }
        ASSERT_EQ(RegistryStore::CreateKey(kMessageServer), kRegistrySuccess);
        ASSERT_EQ(RegistryStore::WriteString(kMessageServer, "MessageFolder", m_Root), kRegistrySuccess);
        ASSERT_EQ(RegistryStore::WriteDword(kMessageServer, "MinPriority", 1), kRegistrySuccess);
        ASSERT_EQ(RegistryStore::WriteDword(kMessageServer, "MaxPriority", 3), kRegistrySuccess);
    }
    // Writes a file under the spool root and returns its full path, with a default body when no
    // bytes are given.
    std::string Spool(const std::string& relative, const std::string& bytes = "To: 9001\n") {
        return m_Home.Write("spool/Kestlebury/" + relative, bytes);
    }
    // lstat checks the path itself, so a link counts as existing even when its target does not.
    static bool Exists(const std::string& path) {
        struct stat info {};
        return ::lstat(path.c_str(), &info) == 0;
    }
    std::vector<std::string> Names(const CSpoolFileModel& model) {
        std::vector<std::string> names;
        for (const auto& row : model.m_Files) {
            names.push_back(row.Name);
        }
        return names;
    }

    TempHome m_Home;
    std::string m_Root;
    RecordingPrompt m_Prompt;
};

TEST_F(SpoolFileManagerTest, OffersExistingPriorityFoldersAndTheFixedOnes) {
    CSpoolFileModel model(m_Prompt);
    model.Load();
    // Sorting puts "Kestlebury" before "Kestlebury\1", and Kestlebury\3 is missing because it has
    // no folder.
    EXPECT_EQ(model.Entries(), (std::vector<std::string>{"Failed", "InProccess", "Kestlebury",
                                                         "Kestlebury\\1", "Kestlebury\\2"}));
    EXPECT_EQ(model.FolderOf("Kestlebury\\2"), m_Root + "/2");
    EXPECT_EQ(model.FolderOf("failed"), m_Root + "/Failed");
    EXPECT_EQ(model.FolderOf("Kestlebury"), m_Root);
    EXPECT_EQ(model.FolderOf("Kestlebury\\3"), "");  // not offered: names no folder
    EXPECT_EQ(model.FolderOf("Kestlebury\\..\\.."), "");
}

TEST_F(SpoolFileManagerTest, ListsOnlyPlainTmpFilesWithSizeAndTime) {
    Spool("Failed/B1.tmp", "12345");
    Spool("Failed/A2.tmp");
    Spool("Failed/notes.txt");
    // link.tmp has the right suffix but is a symlink, so the lstat check keeps it out. notes.txt
    // and .keep fail the suffix check.
    ASSERT_EQ(::symlink((m_Root + "/Failed/B1.tmp").c_str(), (m_Root + "/Failed/link.tmp").c_str()), 0);
    CSpoolFileModel model(m_Prompt);
    model.Load();
    model.ChooseSource("Failed");
    EXPECT_EQ(Names(model), (std::vector<std::string>{"A2.tmp", "B1.tmp"}));
    // After sorting, row 1 is B1.tmp, whose five bytes show as "5 bytes".
    EXPECT_EQ(model.m_Files[1].Size, "5 bytes");
    // The time depends on when the test runs, so only the width of the format is checked, using a
    // sample string of that width.
    EXPECT_EQ(model.m_Files[1].Modified.size(), std::string("12/14/2026  21:00:00").size());
}

// A2 is locked and counted busy. A1 already exists in folder 1, so it stays in Failed without
// being counted. Only A3 moves.
TEST_F(SpoolFileManagerTest, MoveSendsFailedFilesBackButSkipsALockedOne) {
    Spool("Failed/A1.tmp");
    const std::string held_path = Spool("Failed/A2.tmp");
    Spool("1/A1.tmp", "already there");
    // Holding the lock with O_RDWR here stands in for a sending thread that has the file.
    LockedFile held;  // a sending thread has this one open
    ASSERT_EQ(held.Open(held_path, O_RDWR), SpoolFileResult::kDone);
    Spool("Failed/A3.tmp");
    CSpoolFileModel model(m_Prompt);
    model.Load();
    model.ChooseSource("Failed");
    model.ChooseDestination("Kestlebury\\1");
    model.CheckAll(true);
    EXPECT_TRUE(model.Move());
    EXPECT_EQ(model.Busy(), 1);
    EXPECT_EQ(Names(model), (std::vector<std::string>{"A1.tmp", "A2.tmp"}));  // A1 would replace a file
    EXPECT_TRUE(Exists(m_Root + "/1/A3.tmp"));
    EXPECT_EQ(TempHome::Read(m_Root + "/1/A1.tmp"), "already there");
}

TEST_F(SpoolFileManagerTest, DeleteRemovesTickedFilesButNotALockedOne) {
    Spool("2/A1.tmp");
    const std::string held_path = Spool("2/A2.tmp");
    LockedFile held;
    ASSERT_EQ(held.Open(held_path, O_RDWR), SpoolFileResult::kDone);
    CSpoolFileModel model(m_Prompt);
    model.Load();
    model.ChooseSource("Kestlebury\\2");
    // ChooseSource left every row unticked, so the first Delete is refused.
    EXPECT_FALSE(model.Delete());
    EXPECT_EQ(m_Prompt.m_Told.back(), "Error: Select the file(s) to delete");
    model.CheckAll(true);
    EXPECT_TRUE(model.Delete());
    EXPECT_EQ(model.Busy(), 1);
    // A1 is gone, while the locked A2 is still listed and still on disk.
    EXPECT_EQ(Names(model), std::vector<std::string>{"A2.tmp"});
    EXPECT_TRUE(Exists(held_path));
}

TEST_F(SpoolFileManagerTest, RefusalsSaySoAndTouchNothing) {
    Spool("Failed/A1.tmp");
    CSpoolFileModel model(m_Prompt);
    model.Load();
    const struct {
        const char* name;
        const char* source;
        const char* destination;
        bool move;
        const char* message;
    } cases[] = {
        {"delete without source", "", "", false, "Error: Select the source directory."},
        {"move without source", "", "", true, "Error: Select the source directory."},
        {"move without destination", "Failed", "", true, "Vantrell: Destination directory not selected"},
        {"same folders", "Failed", "Failed", true, "Error: Source and destination are same."},
        {"empty folder delete", "InProccess", "", false, ": No file found to delete"},
        {"empty folder move", "InProccess", "Failed", true, ": No file found to move"},
    };
    // An empty entry maps to an empty folder, which is how the cases without a source or
    // destination are set up. InProccess holds only .keep, so it lists no files.
    for (const auto& c : cases) {
        model.ChooseSource(c.source);
        model.ChooseDestination(c.destination);
        model.CheckAll(true);
        EXPECT_FALSE(c.move ? model.Move() : model.Delete()) << c.name;
        EXPECT_EQ(m_Prompt.m_Told.back(), c.message) << c.name;
    }
    // None of the refusals touched the one spooled file.
    EXPECT_TRUE(Exists(m_Root + "/Failed/A1.tmp"));
}

}  // namespace
