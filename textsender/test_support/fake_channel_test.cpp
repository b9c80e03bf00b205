#include "textsender/test_support/fake_channel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "testing/support/temp_home.h"

// A file on its way through a running spooler is counted wherever it is while it moves: the
// end-to-end tests take an empty count as the spooler being done with it.
TEST(SpoolFilesLeftTest, AFileMovingBetweenTheSpoolFoldersIsNeverMissed) {
    TempHome home;
    const std::string spool = home.Path() + "/spool";
    for (const std::string folder : {"", "/InProccess", "/0", "/1", "/2", "/3", "/4", "/5", "/Failed"}) {
        ASSERT_EQ(::mkdir((spool + folder).c_str(), 0755), 0) << folder;
    }
    ASSERT_FALSE(WriteMessageFile(spool, {"+491701234567"}, "on its way").empty());
    ASSERT_EQ(SpoolFilesLeft(spool), 1u);

    // The moves a spooler makes, over and over: into the lowest priority, taken, put back when there
    // is no channel.
    std::atomic<bool> moving{true};
    std::atomic<int> moves{0};
    std::thread mover([&] {
        const std::string name = TmpFiles(spool).front().substr(spool.size() + 1);
        const std::string places[] = {spool, spool + "/5", spool + "/InProccess"};
        for (std::size_t at = 0; moving; at = (at + 1) % 3) {
            std::rename((places[at] + "/" + name).c_str(), (places[(at + 1) % 3] + "/" + name).c_str());
            ++moves;
        }
    });
    while (moves < 3) {
        std::this_thread::yield();
    }
    // Counted twice while it moves would do no harm; counted nowhere, it looks sent.
    int missed = 0;
    for (int count = 0; count < 60; ++count) {
        missed += SpoolFilesLeft(spool) == 0u ? 1 : 0;
    }
    moving = false;
    mover.join();
    EXPECT_EQ(missed, 0);
    EXPECT_EQ(SpoolFilesLeft(spool), 1u);
}
