/*
 * Tests FolderChanges on real inotify events. Each kind of change in a watched folder marks it
 * changed while a second watched folder stays clean, and MarkClean makes it clean again. A folder
 * missing when marked clean stays changed until it exists.
 */
#include "platform/folder_changes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "testing/support/temp_home.h"

namespace {

// A failed ASSERT inside this void helper ends only the helper, not the test.
void WriteFile(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

}  // namespace

TEST(FolderChangesTest, WhatMakesAWatchedFolderCountAsChanged) {
    const struct {
        const char* what;
        std::function<void(const std::string& folder, const std::string& home)> change;
    } cases[] = {
        {"file made", [](const std::string& f, const std::string&) { WriteFile(f + "/a.tmp", ""); }},
        {"file written", [](const std::string& f, const std::string&) { WriteFile(f + "/old.tmp", "x"); }},
        {"file moved in",
         [](const std::string& f, const std::string& h) {
             WriteFile(h + "/b.tmp", "x");
             ASSERT_EQ(std::rename((h + "/b.tmp").c_str(), (f + "/b.tmp").c_str()), 0);
         }},
        {"folder made anew",
         [](const std::string& f, const std::string&) {
             // Deleting the folder drops its watch and marks it changed; the next MarkClean then
             // watches the new folder at the same path.
             std::filesystem::remove_all(f);
             ASSERT_EQ(::mkdir(f.c_str(), 0700), 0);
         }},
        {"folder moved away",
         [](const std::string& f, const std::string& h) {
             // The dropped watch would otherwise follow the folder to "gone"; a new folder takes
             // the old path.
             ASSERT_EQ(std::rename(f.c_str(), (h + "/gone").c_str()), 0);
             ASSERT_EQ(::mkdir(f.c_str(), 0700), 0);
         }},
    };
    // A fresh home and FolderChanges per case, so events from one case cannot leak into the next.
    for (const auto& c : cases) {
        TempHome home;
        const std::string folder = home.Path() + "/1";
        const std::string other = home.Path() + "/2";
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(other.c_str(), 0700), 0);
        // old.tmp exists before watching, so the "file written" case changes a file whose creation
        // the watch never saw.
        WriteFile(folder + "/old.tmp", "");
        FolderChanges changes;
        changes.Open({folder, other});
        changes.TakeEvents();
        EXPECT_TRUE(changes.MayHaveChanged(0)) << c.what << ": not yet looked at";
        // Marking clean is also what adds each folder's watch, here before any change is made.
        changes.MarkClean(0);
        changes.MarkClean(1);
        changes.TakeEvents();
        EXPECT_FALSE(changes.MayHaveChanged(0)) << c.what;
        c.change(folder, home.Path());
        changes.TakeEvents();
        EXPECT_TRUE(changes.MayHaveChanged(0)) << c.what;
        EXPECT_FALSE(changes.MayHaveChanged(1)) << c.what << ": only the folder that changed";
        // Looked at again, it is clean again, and its next change counts.
        changes.MarkClean(0);
        changes.TakeEvents();
        EXPECT_FALSE(changes.MayHaveChanged(0)) << c.what;
        // In the two cases that replace the folder, this change is seen only because MarkClean
        // above watched the new folder.
        WriteFile(folder + "/c.tmp", "x");
        changes.TakeEvents();
        EXPECT_TRUE(changes.MayHaveChanged(0)) << c.what;
    }
}

TEST(FolderChangesTest, AMissingFolderCountsAsChangedUntilItIsThereWhenMarkedClean) {
    TempHome home;
    const std::string folder = home.Path() + "/1";
    FolderChanges changes;
    changes.Open({folder});
    // The folder does not exist yet, so no watch can be added and it stays changed.
    changes.MarkClean(0);
    changes.TakeEvents();
    EXPECT_TRUE(changes.MayHaveChanged(0));
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    changes.MarkClean(0);
    changes.TakeEvents();
    EXPECT_FALSE(changes.MayHaveChanged(0));
    WriteFile(folder + "/a.tmp", "x");
    changes.TakeEvents();
    EXPECT_TRUE(changes.MayHaveChanged(0));
    // Index 1 is past the one folder given, which MayHaveChanged treats as changed.
    EXPECT_TRUE(changes.MayHaveChanged(1)) << "a folder it was not given";
}
