/*
 * Checks that a FolderWatch sets its WakeEvent when a file is written into a watched folder or
 * renamed into it, and when a file lands in a folder added after Open. Also checks that a missing
 * folder or a plain file cannot be watched. Each test works inside its own TempHome.
 */
#include "platform/folder_watch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "platform/wake_event.h"
#include "testing/support/temp_home.h"

namespace {

// A generous ceiling for the watcher thread to set the event; a passing Wait returns as soon as it
// is set.
constexpr std::chrono::milliseconds kLimit{5000};

}  // namespace

TEST(FolderWatchTest, FinishedWriteAndMoveIntoTheFolderSetTheEvent) {
    TempHome home;
    std::string folder = home.File("spool/x");
    std::filesystem::create_directories(folder);
    // Written outside the watched folder before Open, so its creation is not seen; only the later
    // rename brings it in.
    std::string outside = home.Write("elsewhere.tmp", "moved in");

    WakeEvent changed;
    FolderWatch watch;
    ASSERT_TRUE(watch.Open(folder, changed));
    // Nothing has changed yet, so the event stays clear: Open alone does not set it.
    EXPECT_FALSE(changed.Wait(std::chrono::milliseconds(20)));

    home.Write("spool/x/SMS1.tmp", "text");
    EXPECT_TRUE(changed.Wait(kLimit));

    // Re-arms the event, so the next Wait can succeed only through the rename.
    changed.Reset();
    ASSERT_EQ(std::rename(outside.c_str(), (folder + "/SMS2.tmp").c_str()), 0);
    EXPECT_TRUE(changed.Wait(kLimit));
    watch.Close();
    watch.Close();  // twice is harmless
}

TEST(FolderWatchTest, MissingFolderOrPlainFileCannotBeWatched) {
    TempHome home;
    WakeEvent changed;
    FolderWatch watch;
    EXPECT_FALSE(watch.Open(home.Path() + "/missing", changed));
    EXPECT_EQ(watch.LastError(), ENOENT);
    EXPECT_FALSE(watch.IsOpen());
    // For the plain file only the failure is checked, not the error number.
    EXPECT_FALSE(watch.Open(home.Write("plain.tmp", "x"), changed));
    EXPECT_FALSE(watch.IsOpen());
}

TEST(FolderWatchTest, AddedFolderReportsToTheSameEvent) {
    TempHome home;
    std::filesystem::create_directories(home.Path() + "/a");
    std::filesystem::create_directories(home.Path() + "/b");
    WakeEvent changed;
    FolderWatch watch;
    ASSERT_TRUE(watch.Open(home.Path() + "/a", changed));
    ASSERT_TRUE(watch.AddFolder(home.Path() + "/b"));
    home.Write("b/SMS3.tmp", "text");
    EXPECT_TRUE(changed.Wait(kLimit));
}
