/*
 * Tests the spool folder functions on real files under a TempHome: name matching, listings that
 * leave out non-regular entries and links, moves that refuse to replace, and moves and deletes
 * that respect a file's lock. The lock is held through a LockedFile made with CreateTemp, so the
 * busy cases meet the same lock that the functions take.
 */
#include "platform/spool_file_ops.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "testing/support/temp_home.h"

namespace fs = std::filesystem;

// Only the suffix is tested: ".tmp" alone fails because nothing comes before it, and "tmp" or
// "SMS1Atmp" fail because the dot is missing.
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
    // A folder with a tmp-like name must be left out, because only regular files count.
    fs::create_directories(home.Path() + "/spool/folder.tmp");
    std::vector<std::string> names;
    ASSERT_TRUE(ListTmpFiles(home.Path() + "/spool", names));
    // The sort is by upper-cased name, so "a.tmp" comes before "b.TMP"; c.txt and d.tmpx fail the
    // name test.
    EXPECT_EQ(names, (std::vector<std::string>{"a.tmp", "b.TMP"}));

    int error = 0;
    // The vector still holds the two names from the first listing, so this also checks that a
    // failed listing empties it.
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

    // The locked move takes the lock of `from` first, and a target that is already taken still
    // gives kFailed with EEXIST, not kBusy.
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
    // While `writer` stays open it holds the file's lock, so each take below that does not wait
    // finds the file busy.
    ASSERT_EQ(writer.CreateTemp(home.Path() + "/spool", "SMS"), SpoolFileResult::kDone);
    std::string path = writer.Path();

    EXPECT_EQ(MoveLocked(path, home.Path() + "/spool/elsewhere.tmp"), SpoolFileResult::kBusy);
    EXPECT_EQ(DeleteLocked(path), SpoolFileResult::kBusy);
    EXPECT_TRUE(fs::exists(path));

    // Closing frees the lock; the second delete then finds no file and answers kMissing rather
    // than kDone.
    writer.Close();
    EXPECT_EQ(DeleteLocked(path), SpoolFileResult::kDone);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(DeleteLocked(path), SpoolFileResult::kMissing);
}

TEST(SpoolFileOpsTest, DeleteOfAnEmptyFileLeavesAFileThatGotContent) {
    TempHome home;
    std::string full = home.Write("spool/full.tmp", "content");
    std::string empty = home.Write("spool/empty.tmp", "");
    // With only_if_empty a file that has content is kept; FileSize below gives its 7 bytes, and -1
    // for the file that was deleted.
    EXPECT_EQ(DeleteLocked(full, true), SpoolFileResult::kNotEmpty);
    EXPECT_TRUE(fs::exists(full));
    EXPECT_EQ(DeleteLocked(empty, true), SpoolFileResult::kDone);
    EXPECT_FALSE(fs::exists(empty));
    EXPECT_EQ(FileSize(full), 7);
    EXPECT_EQ(FileSize(empty), -1);
}

TEST(SpoolFileOpsTest, ListingNeverFollowsALinkAndNamesWhatItLeftOut) {
    TempHome home;
    const std::string folder = home.Path() + "/spool";
    home.Write("spool/SMS1.tmp", "message");
    home.Write("spool/plain", "message");
    const std::string outside = home.Write("outside/target.tmp", "not a message");
    // One link points to a tmp file outside the folder, one to SMS1.tmp in this folder, and one to
    // a path that does not exist; none may be listed as a file.
    fs::create_symlink(outside, folder + "/SMS2.tmp");
    fs::create_symlink(folder + "/SMS1.tmp", folder + "/SMS3.tmp");
    fs::create_symlink(folder + "/gone", folder + "/SMS4.tmp");
    fs::create_directories(folder + "/folder.tmp");
    ASSERT_EQ(::mkfifo((folder + "/pipe.tmp").c_str(), 0600), 0);

    std::vector<std::string> names;
    std::vector<std::string> others;
    ASSERT_TRUE(ListTmpFiles(folder, names, nullptr, &others));
    EXPECT_EQ(names, (std::vector<std::string>{"SMS1.tmp"}));
    // The left-out entries are sorted by upper-cased name too: FOLDER, PIPE, then SMS2 to SMS4.
    EXPECT_EQ(others,
              (std::vector<std::string>{"folder.tmp", "pipe.tmp", "SMS2.tmp", "SMS3.tmp", "SMS4.tmp"}));

    ASSERT_TRUE(ListRegularFiles(folder, names, nullptr, &others));
    // Both vectors are refilled, not appended to; "plain" now counts as a file, and the same five
    // entries are left out.
    EXPECT_EQ(names, (std::vector<std::string>{"plain", "SMS1.tmp"}));
    EXPECT_EQ(others.size(), 5u);

    EXPECT_EQ(FileSize(folder + "/SMS2.tmp"), -1) << "the size of a link's target is not the link's";
    EXPECT_EQ(FileSize(folder + "/SMS1.tmp"), 7);
}

TEST(SpoolFileOpsTest, AbandonedEmptyFileGoesOnlyWhenOldEmptyAndUnlocked) {
    TempHome home;
    const std::string folder = home.Path() + "/spool";
    const WallTimePoint now = std::chrono::system_clock::now();
    // Sets the access and modification time of `path` to `by` seconds in the past, so a file can
    // look abandoned without waiting.
    const auto age = [](const std::string& path, std::chrono::seconds by) {
        const auto when = std::chrono::system_clock::now() - by;
        const timespec times[2] = {{std::chrono::system_clock::to_time_t(when), 0},
                                   {std::chrono::system_clock::to_time_t(when), 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    };
    const std::string old_empty = home.Write("spool/old.tmp", "");
    age(old_empty, std::chrono::seconds(120));
    const std::string new_empty = home.Write("spool/new.tmp", "");
    const std::string old_full = home.Write("spool/full.tmp", "content");
    age(old_full, std::chrono::seconds(120));
    LockedFile writer;
    ASSERT_EQ(writer.CreateTemp(folder, "SMS"), SpoolFileResult::kDone);
    // The writer's file is empty and old, so only its held lock can keep it.
    age(writer.Path(), std::chrono::seconds(120));

    // The cutoff is 60 seconds before a `now` taken before any file was written: new.tmp is newer
    // than that, and the aged files are 120 seconds old.
    const WallTimePoint cutoff = now - std::chrono::seconds(60);
    EXPECT_EQ(DeleteAbandonedEmpty(new_empty, cutoff), SpoolFileResult::kTooRecent);
    EXPECT_EQ(DeleteAbandonedEmpty(old_full, cutoff), SpoolFileResult::kNotEmpty);
    EXPECT_EQ(DeleteAbandonedEmpty(writer.Path(), cutoff), SpoolFileResult::kBusy);
    EXPECT_EQ(DeleteAbandonedEmpty(old_empty, cutoff), SpoolFileResult::kDone);
    EXPECT_FALSE(fs::exists(old_empty));
    EXPECT_TRUE(fs::exists(new_empty));
    EXPECT_TRUE(fs::exists(old_full));
    EXPECT_TRUE(fs::exists(writer.Path()));
}
