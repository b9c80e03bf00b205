#include "platform/spool_file_ops.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "testing/support/temp_home.h"

namespace fs = std::filesystem;

TEST(SpoolFileOpsTest, TmpNamesMatchWithoutRegardToCase) {
    const struct {
        const char* name;
        bool matches;
    } cases[] = {
        {"SMS1A.tmp", true},   {"SMS1A.TMP", true},  {"x.Tmp", true}, {".tmp", false},
        {"SMS1A.tmpx", false}, {"SMS1A.txt", false}, {"tmp", false},  {"SMS1Atmp", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsTmpFileName(c.name), c.matches) << c.name;
    }
}

TEST(SpoolFileOpsTest, ListingHoldsOnlyTmpFilesSortedAndFailsForAMissingFolder) {
    TempHome home;
    home.Write("spool/b.TMP", "1");
    home.Write("spool/a.tmp", "1");
    home.Write("spool/c.txt", "1");
    home.Write("spool/d.tmpx", "1");
    fs::create_directories(home.Path() + "/spool/folder.tmp");
    std::vector<std::string> names;
    ASSERT_TRUE(ListTmpFiles(home.Path() + "/spool", names));
    EXPECT_EQ(names, (std::vector<std::string>{"a.tmp", "b.TMP"}));

    int error = 0;
    EXPECT_FALSE(ListTmpFiles(home.Path() + "/missing", names, &error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_TRUE(names.empty());
}

TEST(SpoolFileOpsTest, MoveNeverReplacesAnExistingFile) {
    TempHome home;
    std::string from = home.Write("spool/SMS1.tmp", "mine");
    std::string to = home.Write("spool/1/SMS1.tmp", "theirs");
    int error = 0;
    EXPECT_FALSE(MoveNoReplace(from, to, &error));
    EXPECT_EQ(error, EEXIST);
    EXPECT_EQ(TempHome::Read(to), "theirs");
    EXPECT_EQ(TempHome::Read(from), "mine");

    EXPECT_EQ(MoveLocked(from, to, &error), SpoolFileResult::kFailed);
    EXPECT_EQ(error, EEXIST);
    fs::remove(to);
    EXPECT_EQ(MoveLocked(from, to), SpoolFileResult::kDone);
    EXPECT_EQ(TempHome::Read(to), "mine");
    EXPECT_FALSE(fs::exists(from));
}

TEST(SpoolFileOpsTest, MoveAndDeleteSkipAFileWhoseLockIsHeld) {
    TempHome home;
    fs::create_directories(home.Path() + "/spool");
    LockedFile writer;
    ASSERT_EQ(writer.CreateTemp(home.Path() + "/spool", "SMS"), SpoolFileResult::kDone);
    std::string path = writer.Path();

    EXPECT_EQ(MoveLocked(path, home.Path() + "/spool/elsewhere.tmp"), SpoolFileResult::kBusy);
    EXPECT_EQ(DeleteLocked(path), SpoolFileResult::kBusy);
    EXPECT_TRUE(fs::exists(path));

    writer.Close();
    EXPECT_EQ(DeleteLocked(path), SpoolFileResult::kDone);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(DeleteLocked(path), SpoolFileResult::kMissing);
}

TEST(SpoolFileOpsTest, DeleteOfAnEmptyFileLeavesAFileThatGotContent) {
    TempHome home;
    std::string full = home.Write("spool/full.tmp", "content");
    std::string empty = home.Write("spool/empty.tmp", "");
    EXPECT_EQ(DeleteLocked(full, true), SpoolFileResult::kNotEmpty);
    EXPECT_TRUE(fs::exists(full));
    EXPECT_EQ(DeleteLocked(empty, true), SpoolFileResult::kDone);
    EXPECT_FALSE(fs::exists(empty));
    EXPECT_EQ(FileSize(full), 7);
    EXPECT_EQ(FileSize(empty), -1);
}
