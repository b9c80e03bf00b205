/*
 * Checks that new files and folders get exactly the requested mode under any umask, that existing
 * ones keep their mode and content, and that a file standing where a folder is wanted makes the
 * folder calls fail.
 */
#include "platform/file_mode.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "testing/support/file_modes.h"
#include "testing/support/temp_home.h"

namespace {

TEST(FileModeTest, WhatIsCreatedHasTheModeAskedForUnderAnyUmask) {
    // Umask 0777 strips every bit at creation, so passing it shows the final mode comes from the
    // fchmod after creation and not from the umask.
    for (mode_t mask : {mode_t{000}, mode_t{022}, mode_t{077}, mode_t{0777}}) {
        TempHome home;
        ScopedUmask scoped(mask);
        const std::string file = home.Path() + "/file";
        int fd = OpenCreatingWithMode(file, O_WRONLY | O_APPEND, 0640);
        ASSERT_GE(fd, 0) << std::oct << mask;
        ::close(fd);
        EXPECT_EQ(ModeOf(file), 0640u) << std::oct << mask;

        bool created = false;
        const std::string deep = home.Path() + "/a/b/c";
        ASSERT_TRUE(MakeFoldersWithMode(deep, 0755, &created)) << std::oct << mask;
        EXPECT_TRUE(created);
        // Every missing level must get 0755, not just the deepest.
        for (const std::string& folder : {home.Path() + "/a", home.Path() + "/a/b", deep}) {
            EXPECT_EQ(ModeOf(folder), 0755u) << folder << " umask " << std::oct << mask;
        }
        ASSERT_TRUE(MakeFolderWithMode(home.Path() + "/keys", 0700, &created));
        EXPECT_TRUE(created);
        EXPECT_EQ(ModeOf(home.Path() + "/keys"), 0700u) << std::oct << mask;
    }
}

TEST(FileModeTest, ExistingFilesAndFoldersKeepTheirModeAndContent) {
    TempHome home;
    const std::string file = home.Write("kept.log", "old line\n");
    // 0604 differs from the 0640 asked for below, so any change of mode by the open would show.
    ASSERT_EQ(::chmod(file.c_str(), 0604), 0);
    int fd = OpenCreatingWithMode(file, O_WRONLY | O_APPEND, 0640);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "new\n", 4), 4);
    ::close(fd);
    EXPECT_EQ(ModeOf(file), 0604u);
    EXPECT_EQ(TempHome::Read(file), "old line\nnew\n");

    const std::string folder = home.Path() + "/open";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0770), 0);
    // Starts true so the check below shows the call cleared it for a folder that already existed.
    bool created = true;
    EXPECT_TRUE(MakeFoldersWithMode(folder, 0755, &created));
    EXPECT_FALSE(created);
    EXPECT_EQ(ModeOf(folder), 0770u);
}

TEST(FileModeTest, AFileWhereAFolderShouldBeFails) {
    TempHome home;
    const std::string file = home.Write("taken", "x");
    EXPECT_FALSE(MakeFolderWithMode(file, 0755));
    EXPECT_EQ(errno, ENOTDIR);
    // The parent here is a file, so the walk up fails with ENOTDIR before any mkdir runs.
    EXPECT_FALSE(MakeFoldersWithMode(file + "/below", 0755));
}

}  // namespace
