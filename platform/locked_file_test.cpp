/*
 * Tests LockedFile against a real spool folder under a temporary home. They cover the shape and
 * uniqueness of temporary names, creation in a missing folder, and the lock that turns a second
 * opener away. They also check removal and moves under the lock, a folder crowded with names, the
 * file mode under a tight umask, and the refusal of links, folders and pipes. The last test covers
 * a path that no longer names the open file. MoveLocked and DeleteLocked from the spool file
 * operations are checked to refuse a link as well.
 */
#include "platform/locked_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>

#include "platform/spool_file_ops.h"
#include "testing/support/temp_home.h"

namespace fs = std::filesystem;

namespace {

// `prefix` + 1 to 8 upper-case hex digits + ".tmp".
bool IsPrefixHexTmp(const std::string& name, const std::string& prefix) {
    if (!name.starts_with(prefix) || !name.ends_with(".tmp")) {
        return false;
    }
    // Takes what lies between the prefix and ".tmp": "SMS1A2.tmp" gives "1A2", while "SMS.tmp"
    // gives an empty string and is rejected.
    std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    // Lower-case digits are rejected, since CreateTemp writes upper-case hex.
    return !digits.empty() && digits.size() <= 8 &&
           digits.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

}  // namespace

class LockedFileTest : public ::testing::Test {
protected:
    // Made on each call; create_directories does nothing when the folder already exists.
    std::string Folder() {
        std::string folder = m_Home.Path() + "/spool";
        fs::create_directories(folder);
        return folder;
    }

    TempHome m_Home;
};

TEST_F(LockedFileTest, TemporaryNamesArePrefixHexDigitsAndTmpAndNeverShared) {
    std::string folder = Folder();
    std::set<std::string> names;
    // All 50 files stay open together, so no file is closed and its name freed before the next one
    // is made; the set's size then proves every name was distinct.
    std::vector<LockedFile> files(50);
    for (LockedFile& file : files) {
        ASSERT_EQ(file.CreateTemp(folder, "SMS"), SpoolFileResult::kDone);
        std::string name = fs::path(file.Path()).filename().string();
        EXPECT_TRUE(IsPrefixHexTmp(name, "SMS")) << name;
        EXPECT_EQ(fs::file_size(file.Path()), 0u);
        names.insert(name);
    }
    EXPECT_EQ(names.size(), files.size());
}

TEST_F(LockedFileTest, CreateInMissingFolderFails) {
    LockedFile file;
    EXPECT_EQ(file.CreateTemp(m_Home.Path() + "/missing", "ERR"), SpoolFileResult::kFailed);
    EXPECT_EQ(file.LastError(), ENOENT);
    EXPECT_FALSE(file.IsOpen());
}

TEST_F(LockedFileTest, ReaderCannotOpenWhileTheWriterHoldsTheFile) {
    LockedFile writer;
    ASSERT_EQ(writer.CreateTemp(Folder(), "SMS"), SpoolFileResult::kDone);
    // The writer keeps the lock until Close, so the reader's Open returns kBusy at once instead of
    // waiting, and leaves the reader closed.
    ASSERT_TRUE(writer.WriteAll("half"));

    LockedFile reader;
    EXPECT_EQ(reader.Open(writer.Path(), O_RDWR), SpoolFileResult::kBusy);
    EXPECT_FALSE(reader.IsOpen());

    writer.Close();
    // Closing the writer dropped the lock, so the same path now opens and shows the four bytes
    // written earlier.
    ASSERT_EQ(reader.Open(writer.Path(), O_RDWR), SpoolFileResult::kDone);
    char buffer[8] = {};
    // The buffer has room for 8 bytes, but the read stops at the end of the file after 4.
    EXPECT_EQ(reader.Read(buffer, sizeof(buffer)), 4);
    EXPECT_EQ(std::string(buffer, 4), "half");
    EXPECT_EQ(reader.Length(), 4);
}

TEST_F(LockedFileTest, OpenOfMissingFileSaysMissing) {
    LockedFile file;
    EXPECT_EQ(file.Open(Folder() + "/none.tmp", O_RDONLY), SpoolFileResult::kMissing);
}

TEST_F(LockedFileTest, RemoveDeletesThePathWhileTheLockIsHeld) {
    LockedFile file;
    ASSERT_EQ(file.CreateTemp(Folder(), "REQ"), SpoolFileResult::kDone);
    std::string path = file.Path();
    EXPECT_TRUE(file.StillLinked());
    EXPECT_TRUE(file.Remove());
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(file.StillLinked());
    // The path is already gone, so a second Remove finds nothing to delete.
    EXPECT_FALSE(file.Remove()) << "gone already";
}

TEST_F(LockedFileTest, MoveToRefusesAnExistingTargetAndFollowsTheFile) {
    std::string folder = Folder();
    std::string taken = m_Home.Write("spool/taken.tmp", "other");
    LockedFile file;
    ASSERT_EQ(file.CreateTemp(folder, "MLF"), SpoolFileResult::kDone);
    std::string old_path = file.Path();
    // MoveTo refuses an existing target with EEXIST and leaves that target's content intact.
    EXPECT_FALSE(file.MoveTo(taken));
    EXPECT_EQ(file.LastError(), EEXIST);
    EXPECT_EQ(TempHome::Read(taken), "other");
    EXPECT_TRUE(file.MoveTo(folder + "/moved.tmp"));
    EXPECT_EQ(file.Path(), folder + "/moved.tmp");
    // After the move, Path() follows the file, the old name is gone, and StillLinked checks the
    // new name.
    EXPECT_FALSE(fs::exists(old_path));
    EXPECT_TRUE(file.StillLinked());
}

TEST_F(LockedFileTest, FolderHoldingEverySixteenBitNameStillTakesANewFile) {
    // 65,535 files: made in memory when the machine has a memory file system, which is several times
    // faster than a disk for this many creates.
    std::string folder = m_Home.Path() + "/names-XXXXXX";
    // mkdtemp rewrites the X's in place, so the chosen string holds the real folder name. The
    // folder in /dev/shm is used when it can be made; otherwise the test falls back to the
    // temporary home.
    std::string in_memory = "/dev/shm/vantrell-names-XXXXXX";
    if (::mkdtemp(in_memory.data()) != nullptr) {
        folder = in_memory;
    } else {
        ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    }
    // Removes the folder even when an ASSERT returns early, which matters because the /dev/shm
    // folder lies outside the temporary home.
    struct Cleanup {
        std::string path;
        ~Cleanup() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } cleanup{folder};
    // Takes every name with one to four hex digits (SMS1.tmp to SMSFFFF.tmp), so CreateTemp must
    // find a free name among numbers that need five to eight digits.
    for (unsigned unique = 1; unique <= 0xFFFF; ++unique) {
        char name[16];
        std::snprintf(name, sizeof(name), "SMS%X.tmp", unique);
        // O_EXCL makes any clash between two made-up names fail the assert.
        int fd = ::open((folder + "/" + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << name;
        ::close(fd);
    }
    LockedFile file;
    ASSERT_EQ(file.CreateTemp(folder, "SMS"), SpoolFileResult::kDone) << file.LastError();
    EXPECT_TRUE(IsPrefixHexTmp(fs::path(file.Path()).filename().string(), "SMS")) << file.Path();
}

TEST_F(LockedFileTest, NewFileModeIsSetWhateverTheUmask) {
    // A 0077 umask would strip the group bits. It is restored before any assert, so a failure
    // cannot leave it set for later tests.
    const mode_t old_mask = ::umask(0077);
    LockedFile file;
    const SpoolFileResult made = file.CreateTemp(Folder(), "ERR");
    ::umask(old_mask);
    ASSERT_EQ(made, SpoolFileResult::kDone);
    struct stat status {};
    ASSERT_EQ(::stat(file.Path().c_str(), &status), 0);
    // The 07777 mask drops the file-type bits and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(status.st_mode & 07777, 0660u);
}

TEST_F(LockedFileTest, OpenRefusesAnythingButARegularFileAndLeavesItAlone) {
    std::string folder = Folder();
    std::string outside = m_Home.Write("outside/secret.txt", "not a message");
    fs::create_symlink(outside, folder + "/link.tmp");
    fs::create_symlink(folder + "/gone", folder + "/dangling.tmp");
    fs::create_directories(folder + "/folder.tmp");
    ASSERT_EQ(::mkfifo((folder + "/pipe.tmp").c_str(), 0600), 0);
    const struct {
        const char* name;
        int flags;
    } cases[] = {
        {"link.tmp", O_RDWR},     {"link.tmp", O_RDONLY}, {"dangling.tmp", O_RDWR}, {"folder.tmp", O_RDWR},
        {"folder.tmp", O_RDONLY}, {"pipe.tmp", O_RDWR},   {"pipe.tmp", O_RDONLY},
    };
    for (const auto& c : cases) {
        LockedFile file;
        EXPECT_EQ(file.Open(folder + "/" + c.name, c.flags), SpoolFileResult::kNotRegular)
            << c.name << " flags " << c.flags;
        EXPECT_FALSE(file.IsOpen()) << c.name;
    }
    // The spool file operations must refuse the link as well. Afterwards the link is still in
    // place, no moved.tmp exists, and the outside file is unchanged.
    EXPECT_EQ(MoveLocked(folder + "/link.tmp", folder + "/moved.tmp"), SpoolFileResult::kNotRegular);
    EXPECT_EQ(DeleteLocked(folder + "/link.tmp"), SpoolFileResult::kNotRegular);
    EXPECT_TRUE(fs::is_symlink(folder + "/link.tmp"));
    // symlink_status is used so that a link made at moved.tmp would count as existing even if it
    // dangled.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder + "/moved.tmp")));
    EXPECT_EQ(TempHome::Read(outside), "not a message");
}

TEST_F(LockedFileTest, APathThatNoLongerNamesTheOpenFileIsLeftAlone) {
    const std::string folder = Folder();
    const struct {
        const char* name;
        bool link;  // the path becomes a link to the open file; else another file takes its name
    } cases[] = {{"another file", false}, {"a link to the open file", true}};
    for (const auto& c : cases) {
        LockedFile file;
        ASSERT_EQ(file.CreateTemp(folder, "SMS"), SpoolFileResult::kDone) << c.name;
        ASSERT_TRUE(file.WriteAll("mine")) << c.name;
        const std::string path = file.Path();
        const std::string aside = folder + "/aside";
        // The open file is renamed away. Its old path then becomes either a link back to it or a
        // different regular file.
        fs::rename(path, aside);
        if (c.link) {
            fs::create_symlink(aside, path);
        } else {
            m_Home.Write("spool/" + fs::path(path).filename().string(), "other");
        }
        EXPECT_FALSE(file.StillLinked()) << c.name;
        EXPECT_FALSE(file.Remove()) << c.name;
        // The entry at the path survives the refused Remove, and the renamed file still holds
        // "mine".
        EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << c.name;
        EXPECT_EQ(TempHome::Read(aside), "mine") << c.name;
        // Reopening the path takes the other regular file (kDone) but refuses the link
        // (kNotRegular).
        EXPECT_EQ(file.Open(path, O_RDONLY), c.link ? SpoolFileResult::kNotRegular : SpoolFileResult::kDone)
            << c.name;
        file.Close();
        fs::remove(path);
        // The "aside" name is reused by the next case, so both entries are cleared here.
        fs::remove(aside);
    }
}
