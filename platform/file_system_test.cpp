/*
 * Tests the real file system's calls, the nesting of ScopedFileSystem, and the FailingFileSystem
 * double: which numbered call it breaks and with what errno, how it counts calls, how it refuses
 * opens by file name and access, and how a size limit cuts writes.
 */
#include "platform/file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/locked_file.h"
#include "testing/support/failing_file_system.h"
#include "testing/support/temp_home.h"

namespace {

class FileSystemTest : public ::testing::Test {
protected:
    // `flags` adds to the base flags, as O_APPEND for the appended case below.
    int OpenNew(const std::string& name, int flags = 0) {
        return ::open(m_Home.File(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | flags, 0600);
    }

    TempHome m_Home;
};

TEST_F(FileSystemTest, RealWritesEverythingAndRenamesOnlyWhereAsked) {
    FileSystem& real = SystemFileSystem();
    const int fd = OpenNew("a");
    ASSERT_GE(fd, 0);
    // One mebibyte, large enough that Write may need several write calls to put it all down.
    const std::string big(1 << 20, 'b');
    EXPECT_TRUE(real.Write(fd, big));
    EXPECT_TRUE(real.Sync(fd));
    ::close(fd);
    EXPECT_EQ(TempHome::Read(m_Home.File("a")), big);

    m_Home.Write("b", "other");
    EXPECT_FALSE(real.RenameNoReplace(m_Home.File("a"), m_Home.File("b")));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(TempHome::Read(m_Home.File("b")), "other") << "never replaced";
    EXPECT_TRUE(real.Rename(m_Home.File("a"), m_Home.File("b")));
    EXPECT_EQ(TempHome::Read(m_Home.File("b")), big);
    EXPECT_FALSE(real.Write(-1, "x"));
    EXPECT_EQ(errno, EBADF);

    EXPECT_TRUE(real.SyncFolder(m_Home.Path()));
    EXPECT_FALSE(real.SyncFolder(m_Home.File("absent")));
    EXPECT_EQ(errno, ENOENT);
    // A regular file fails with ENOTDIR because SyncFolder opens with O_DIRECTORY.
    EXPECT_FALSE(real.SyncFolder(m_Home.File("b")));
    EXPECT_EQ(errno, ENOTDIR) << "a file is no folder";
}

TEST_F(FileSystemTest, ScopedFileSystemReplacesTheActiveOneForItsLifeOnly) {
    EXPECT_EQ(&ActiveFileSystem(), &SystemFileSystem());
    {
        FailingFileSystem outer;
        // The inner scope below ends before this one, so each destructor puts back exactly what
        // its own constructor replaced.
        ScopedFileSystem installOuter(outer);
        EXPECT_EQ(&ActiveFileSystem(), &outer);
        {
            FailingFileSystem inner;
            ScopedFileSystem installInner(inner);
            EXPECT_EQ(&ActiveFileSystem(), &inner);
        }
        EXPECT_EQ(&ActiveFileSystem(), &outer);
    }
    EXPECT_EQ(&ActiveFileSystem(), &SystemFileSystem());
}

TEST_F(FileSystemTest, FailingFileSystemBreaksOnlyTheChosenCall) {
    FailingFileSystem broken;
    // Breaks the second write, which keeps 3 bytes: of "two," only "two" reaches the file, hence
    // "one,twothree" below, with ENOSPC as its error.
    broken.FailWrite(2, 3);
    broken.FailSync(1, EROFS);
    // Breaks only the first rename, with EIO; the RenameNoReplace after it counts as the second
    // rename and succeeds.
    broken.FailRename(1);
    const int fd = OpenNew("w");
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(broken.Write(fd, "one,"));
    EXPECT_FALSE(broken.Write(fd, "two,"));
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_TRUE(broken.Write(fd, "three"));
    EXPECT_FALSE(broken.Sync(fd));
    EXPECT_EQ(errno, EROFS);
    EXPECT_TRUE(broken.Sync(fd));
    ::close(fd);
    EXPECT_EQ(TempHome::Read(m_Home.File("w")), "one,twothree") << "the failed write kept 3 bytes";

    EXPECT_FALSE(broken.Rename(m_Home.File("w"), m_Home.File("x")));
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(TempHome::Read(m_Home.File("w")), "one,twothree") << "nothing moved";
    EXPECT_TRUE(broken.RenameNoReplace(m_Home.File("w"), m_Home.File("x")));
    // Syncs are numbered from the start across Sync and SyncFolder: two Syncs ran, so the third
    // call, the SyncFolder below, is the one that fails.
    broken.FailSync(3, EIO);
    EXPECT_FALSE(broken.SyncFolder(m_Home.Path())) << "a folder's fsync counts with the files'";
    EXPECT_EQ(errno, EIO);
    EXPECT_TRUE(broken.SyncFolder(m_Home.Path()));
    // 3 writes, 4 syncs (two Syncs, two SyncFolders) and 2 renames (Rename and RenameNoReplace),
    // failed calls included.
    EXPECT_EQ((std::vector<int>{broken.Writes(), broken.Syncs(), broken.Renames()}),
              (std::vector<int>{3, 4, 2}));
}

TEST_F(FileSystemTest, RefusedOpensFailAsForAFileOfAnotherOwnerAndFollowItsName) {
    const std::string readable = m_Home.Write("spool/R.tmp", "r");
    const std::string unreadable = m_Home.Write("spool/U.tmp", "u");
    const std::string plain = m_Home.Write("spool/P.tmp", "p");
    const std::string moved = m_Home.Write("elsewhere/R.tmp", "r");  // as after a move
    FailingFileSystem refusing;
    // No errno is given for R.tmp, and the cases expect EACCES for its refused opens.
    refusing.RefuseOpens("R.tmp", FailingFileSystem::OpenAccess::kWriting);
    refusing.RefuseOpens("U.tmp", FailingFileSystem::OpenAccess::kAny, EPERM);
    // LockedFile sees the refusals only because this makes `refusing` the active file system.
    ScopedFileSystem use(refusing);
    // Refusal follows the file name, not the folder: R.tmp under elsewhere is still refused, while
    // P.tmp opens read-write.
    const struct {
        std::string path;
        int flags;
        int error;  // 0: opens
    } cases[] = {
        {readable, O_RDWR, EACCES},    {readable, O_WRONLY, EACCES}, {readable, O_RDONLY, 0},
        {unreadable, O_RDONLY, EPERM}, {plain, O_RDWR, 0},           {moved, O_RDWR, EACCES},
    };
    for (const auto& c : cases) {
        LockedFile file;
        const SpoolFileResult result = file.Open(c.path, c.flags);
        if (c.error == 0) {
            EXPECT_EQ(result, SpoolFileResult::kDone) << c.path << " " << c.flags;
        } else {
            EXPECT_EQ(result, SpoolFileResult::kFailed) << c.path << " " << c.flags;
            EXPECT_EQ(file.LastError(), c.error) << c.path << " " << c.flags;
            EXPECT_FALSE(file.IsOpen());
        }
    }
}

TEST_F(FileSystemTest, FileSizeLimitCutsTheWriteThatCrossesIt) {
    const struct {
        const char* name;
        int flags;
    } cases[] = {
        {"written at the position", 0},
        {"appended", O_APPEND},
    };
    // Both a positioned write and an append must stop at the limit.
    for (const auto& c : cases) {
        FailingFileSystem full;
        // Each file may grow to 6 bytes: "1234" fits, "5678" gets only "56" before ENOSPC, and "9"
        // finds no room left.
        full.LimitFileSize(6);
        const int fd = OpenNew(c.name, c.flags);
        ASSERT_GE(fd, 0) << c.name;
        EXPECT_TRUE(full.Write(fd, "1234")) << c.name;
        EXPECT_FALSE(full.Write(fd, "5678")) << c.name;
        EXPECT_EQ(errno, ENOSPC) << c.name;
        EXPECT_FALSE(full.Write(fd, "9")) << c.name;
        ::close(fd);
        EXPECT_EQ(TempHome::Read(m_Home.File(c.name)), "123456") << c.name;
    }
}

}  // namespace
