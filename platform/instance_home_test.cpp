/*
 * Tests the instance folder lookup against temporary folders from TempHome. It checks that the
 * home follows the environment variable, that only a regular marker file makes a folder an
 * instance, and how the missing-instance message reads, including for an empty folder name.
 */
#include "platform/instance_home.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "testing/support/temp_home.h"

TEST(InstanceHomeTest, FollowsTheEnvironmentAndJoinsRelativePaths) {
    TempHome home;
    EXPECT_EQ(InstanceHome(), home.Path());
    EXPECT_EQ(InstancePath("run/x.lock"), home.Path() + "/run/x.lock");
}

TEST(InstanceHomeTest, AFolderHoldsAnInstanceOnlyWithItsRegistryFile) {
    TempHome home;
    EXPECT_FALSE(IsInstanceFolder(home.Path()));
    EXPECT_FALSE(IsInstanceFolder(""));
    const std::string text = NoInstanceText(home.Path());
    EXPECT_NE(text.find("no instance at " + home.Path() + " (it holds no registry.reg)"), std::string::npos)
        << text;
    EXPECT_NE(text.find("`vantrell-setup --home " + home.Path() + "`"), std::string::npos) << text;
    EXPECT_NE(text.find("VANTRELL_HOME"), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_NE(NoInstanceText("").find("is VANTRELL_HOME set"), std::string::npos);

    home.File("registry.reg/x");  // a folder of that name is no registry
    EXPECT_FALSE(IsInstanceFolder(home.Path()));
    TempHome instance;
    instance.Write("registry.reg", "");
    EXPECT_TRUE(IsInstanceFolder(instance.Path()));
    EXPECT_TRUE(IsInstanceFolder(instance.Path() + "/"));
    EXPECT_EQ(NoInstanceText(instance.Path()), "");
}

TEST(InstanceHomeTest, TheDefaultFolderIsNamedAsTheDefault) {
    TempHome home;
    ::unsetenv("VANTRELL_HOME");  // TempHome puts back what was there
    EXPECT_EQ(InstanceHome(), "/var/lib/vantrell");
    // The message is checked only when this machine has no instance at the default folder, since
    // NoInstanceText returns an empty string for a folder that holds one.
    if (!IsInstanceFolder("/var/lib/vantrell")) {
        EXPECT_NE(NoInstanceText("/var/lib/vantrell").find("VANTRELL_HOME is not set"), std::string::npos);
    }
}
