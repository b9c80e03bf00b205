#include "platform/instance_home.h"

#include <gtest/gtest.h>

#include "testing/support/temp_home.h"

TEST(InstanceHomeTest, FollowsTheEnvironmentAndJoinsRelativePaths) {
    TempHome home;
    EXPECT_EQ(InstanceHome(), home.Path());
    EXPECT_EQ(InstancePath("run/x.lock"), home.Path() + "/run/x.lock");
}
