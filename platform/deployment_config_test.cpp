/*
 * Tests LoadDeploymentConfig on files that the TempHome fixture writes into a temporary home. They
 * cover the defaults, the parsing rules, rejected values with their single warning, protected
 * passwords, the template, and the process-wide copy across reloads.
 */
#include "platform/deployment_config.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "platform/protected_value.h"
#include "testing/support/temp_home.h"

class DeploymentConfigTest : public ::testing::Test {
protected:
    TempHome m_Home;

    DeploymentConfig Load(const std::string& text) {
        return LoadDeploymentConfig(m_Home.Write("deployment.conf", text));
    }
};

TEST_F(DeploymentConfigTest, MissingFileGivesTheDefaultsWithoutWarnings) {
    // The path is never written, so stat reports ENOENT and no warning is added.
    DeploymentConfig config = LoadDeploymentConfig(m_Home.Path() + "/deployment.conf");
    EXPECT_EQ(config.DbUser, "sa");
    EXPECT_EQ(config.DbPassword, "quilt");
    EXPECT_EQ(config.ScrambleKey, "TORBLENK");
    EXPECT_FALSE(config.HttpGatewayBase.empty());
    EXPECT_TRUE(config.Warnings.empty());
}

TEST_F(DeploymentConfigTest, ReadsValuesAndSkipsComments) {
    // Each line exercises one rule: the indented comment must not set DbUser, " gateway \r" is
    // trimmed, and "dbpassword" matches regardless of case. The password value keeps "=" and "#",
    // and the trailing "/" is dropped while a port stays.
    DeploymentConfig config = Load(
        "# a comment\n"
        "   # an indented comment: DbUser=nobody\n"
        "\n"
        "DbUser = gateway \r\n"
        "dbpassword=pa=ss#word\n"
        "Http3GatewayBase=http://sms.example.org/\n"
        "ClickatellGatewayBase=http://api.example.net:8080\n");
    EXPECT_EQ(config.DbUser, "gateway");
    EXPECT_EQ(config.DbPassword, "pa=ss#word");
    EXPECT_EQ(config.Http3GatewayBase, "http://sms.example.org");
    EXPECT_EQ(config.ClickatellGatewayBase, "http://api.example.net:8080");
    EXPECT_EQ(config.ScrambleKey, "TORBLENK");  // not named: default
    EXPECT_TRUE(config.Warnings.empty());
}

TEST_F(DeploymentConfigTest, UnusableLinesKeepTheDefaultAndAreReported) {
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"scramble key too short", "ScrambleKey=ABC\n"},
        {"scramble key in lower case", "ScrambleKey=torblenk\n"},
        {"empty base address", "HttpGatewayBase=/\n"},
        {"line without equals sign", "DbUser\n"},
        {"unknown name", "DbHost=db.example.org\n"},
        {"protected password from another machine", "DbPassword=prot1:AAAAAAAA\n"},
    };
    const DeploymentConfig defaults = DefaultDeploymentConfig();
    for (const auto& c : cases) {
        DeploymentConfig config = Load(c.text);
        // Exactly one warning each; the protected value can only produce one through Apply's
        // decryption failure, the only warning of a password.
        EXPECT_EQ(config.Warnings.size(), 1u) << c.name;
        EXPECT_EQ(config.DbUser, defaults.DbUser) << c.name;
        EXPECT_EQ(config.DbPassword, defaults.DbPassword) << c.name;
        EXPECT_EQ(config.ScrambleKey, defaults.ScrambleKey) << c.name;
        EXPECT_EQ(config.HttpGatewayBase, defaults.HttpGatewayBase) << c.name;
    }
}

TEST_F(DeploymentConfigTest, ProtectedPasswordIsTakenBackInClear) {
    ASSERT_TRUE(EnsureMachineKey());
    // The clear text contains "=", which comes back whole after the split at the first "=".
    std::string stored = ProtectValue("s3cret=1");
    ASSERT_TRUE(IsProtectedValue(stored));
    DeploymentConfig config = Load("DbPassword=" + stored + "\n");
    EXPECT_EQ(config.DbPassword, "s3cret=1");
    EXPECT_TRUE(config.Warnings.empty());
}

TEST_F(DeploymentConfigTest, TemplateNamesEveryDefaultAndReadsBackAsTheDefaults) {
    std::string text = DeploymentConfigTemplate();
    for (const char* name : {"DbUser=sa", "DbPassword=quilt", "ScrambleKey=TORBLENK", "HttpGatewayBase=",
                             "Http3GatewayBase=", "Http4GatewayBase=", "ClickatellGatewayBase="}) {
        // The leading "\n" matches only Name=value lines, since each comment line starts with "#
        // ".
        EXPECT_NE(text.find(std::string("\n") + name), std::string::npos) << name;
    }
    DeploymentConfig config = Load(text);
    const DeploymentConfig defaults = DefaultDeploymentConfig();
    EXPECT_TRUE(config.Warnings.empty());
    EXPECT_EQ(config.DbUser, defaults.DbUser);
    EXPECT_EQ(config.DbPassword, defaults.DbPassword);
    EXPECT_EQ(config.ScrambleKey, defaults.ScrambleKey);
    EXPECT_EQ(config.Http4GatewayBase, defaults.Http4GatewayBase);
}

TEST_F(DeploymentConfigTest, ProcessConfigurationFollowsTheInstanceOnReload) {
    m_Home.Write("deployment.conf", "DbUser=first\n");
    ReloadDeployment();
    // This relies on DeploymentConfigPath() naming the file m_Home writes; the reference is kept
    // to show that it sees each reload's values.
    const DeploymentConfig& config = Deployment();
    EXPECT_EQ(config.DbUser, "first");
    m_Home.Write("deployment.conf", "DbUser=second\n");
    EXPECT_EQ(Deployment().DbUser, "first");  // loaded once
    ReloadDeployment();
    EXPECT_EQ(config.DbUser, "second");

    // Removing the file makes the next load hit ENOENT and give the defaults without a warning.
    std::remove(m_Home.File("deployment.conf").c_str());
    ReloadDeployment();  // leave the defaults for the tests that follow
    EXPECT_EQ(config.DbUser, "sa");
}
