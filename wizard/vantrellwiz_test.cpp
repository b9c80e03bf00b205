/*
 * Checks the lookup over temporary smsc.ini files: how cities are merged, that a missing file
 * gives empty lists and no number, how SearchSmsc picks a number, and that long sections are read
 * whole. It also parses the sample file found at VANTRELL_BIN_DIR.
 */
#include "wizard/vantrellwiz.h"

#include <gtest/gtest.h>

#include "testing/support/temp_home.h"

namespace {

class SmscLookupTest : public ::testing::Test {
protected:
    // Write's return value is used as the file path.
    CINIFILE Ini(const std::string& text) {
        CINIFILE ini;
        ini.Path = m_Home.Write("smsc.ini", text);
        return ini;
    }
    TempHome m_Home;
};

using Names = std::vector<std::string>;

}  // namespace

TEST_F(SmscLookupTest, CitiesAtTheSamePlaceUnderSeveralProvidersShowOnce) {
    const struct {
        const char* name;
        std::string file;
        Names providers;
        Names cities;
    } cases[] = {
        {"same city at the same place",
         "[ProviderA]\nPune=111\nDelhi=222\n[ProviderB]\nPune=333\n",
         {"ProviderA", "ProviderB"},
         {"Pune", "Delhi"}},
        {"same cities at other places",
         "[ProviderA]\nPune=111\nDelhi=222\n[ProviderB]\nDelhi=444\nPune=333\n",
         {"ProviderA", "ProviderB"},
         {"Pune", "Delhi", "Delhi", "Pune"}},
        {"blanks, comments and CR LF",
         "; numbers\r\n[ ProviderA ]\r\n Pune = 111 \r\n\r\n;Delhi=1\r\n",
         {"ProviderA"},
         {"Pune"}},
        {"empty section", "[ProviderA]\n[ProviderB]\nGoa=5\n", {"ProviderA", "ProviderB"}, {"Goa"}},
        {"lines before the first section", "Pune=1\n[ProviderA]\nGoa=5\n", {"ProviderA"}, {"Goa"}},
        {"empty file", "", {}, {}},
    };
    // Example: in the first case ProviderB's Pune sits at position 1, where the list already holds
    // Pune, so it is skipped. In "empty section" ProviderA adds nothing and ProviderB's Goa is
    // appended.
    for (const auto& c : cases) {
        const SmscChoices choices = FillSmscChoices(Ini(c.file));
        EXPECT_EQ(choices.Providers, c.providers) << c.name;
        EXPECT_EQ(choices.Cities, c.cities) << c.name;
    }
}

TEST_F(SmscLookupTest, MissingFileGivesEmptyListsAndNoNumber) {
    CINIFILE ini;
    ini.Path = m_Home.Path() + "/smsc.ini";
    const SmscChoices choices = FillSmscChoices(ini);
    EXPECT_TRUE(choices.Providers.empty());
    EXPECT_TRUE(choices.Cities.empty());
    std::string number = "unchanged";
    EXPECT_FALSE(SearchSmsc(ini.Path, "ProviderA", "Pune", number));
    EXPECT_EQ(number, "unchanged");
    // GetSection returns one empty line here, not an empty vector.
    EXPECT_EQ(vantrellwiz::GetSection(ini.Path, "ProviderA"), Names{""});
}

TEST_F(SmscLookupTest, SearchTakesTheNumberOfTheChosenProviderAndCity) {
    // "Goa=44=5" followed by "Goa=444" tests both the split at the first "=" and the last-match
    // rule.
    const std::string path =
        Ini("[ProviderA]\nPune=111\nDelhi=222\n[ProviderB]\nPune=333\nGoa=44=5\nGoa=444\n").Path;
    const struct {
        const char* name;
        const char* provider;
        const char* city;
        bool found;
        const char* number;
    } cases[] = {
        {"provider B, Pune", "ProviderB", "Pune", true, "333"},
        {"provider A, Delhi", "ProviderA", "Delhi", true, "222"},
        {"the last matching line wins", "ProviderB", "Goa", true, "444"},
        {"provider names ignore case", "providerb", "Pune", true, "333"},
        {"city not under the provider", "ProviderB", "Delhi", false, ""},
        {"no city chosen", "ProviderA", "", false, ""},
        {"no provider chosen", "", "Pune", false, ""},
        {"city names keep their case", "ProviderA", "pune", false, ""},
    };
    for (const auto& c : cases) {
        std::string number;
        EXPECT_EQ(SearchSmsc(path, c.provider, c.city, number), c.found) << c.name;
        EXPECT_EQ(number, c.number) << c.name;
    }
}

TEST_F(SmscLookupTest, LongSectionsAreReadWhole) {
    std::string file = "[ProviderA]\n";
    // 200 distinct keys, each at a new position, so every one is appended.
    for (int n = 0; n < 200; ++n) {
        file += "City" + std::to_string(n) + "=+9198" + std::to_string(n) + "\n";
    }
    const CINIFILE ini = Ini(file);
    EXPECT_EQ(FillSmscChoices(ini).Cities.size(), 200u);
    std::string number;
    // City199 is the last line of the section.
    EXPECT_TRUE(SearchSmsc(ini.Path, "ProviderA", "City199", number));
    EXPECT_EQ(number, "+9198199");
}

TEST(VantrellWizTest, LoadTakesTheTextAfterTheFirstEquals) {
    EXPECT_EQ(vantrellwiz::Load("Pune=111"), "111");
    EXPECT_EQ(vantrellwiz::Load("Pune=1=2"), "1=2");
    EXPECT_EQ(vantrellwiz::Load("Pune"), "");
    EXPECT_EQ(SmscIniPath("/opt/vantrell/bin"), "/opt/vantrell/bin/smsc.ini");
}

// The sample that ships beside the program: the wizard's own reader takes it as it finds it there.
TEST(VantrellWizTest, TheShippedSampleListsItsOperatorsAndCities) {
    CINIFILE ini;
    // The path comes from the VANTRELL_BIN_DIR macro, so this test reads the file found there.
    ini.Path = SmscIniPath(VANTRELL_BIN_DIR);
    const SmscChoices choices = FillSmscChoices(ini);
    EXPECT_EQ(choices.Providers, (Names{"Example Mobile", "Sample Telecom"}));
    EXPECT_EQ(choices.Cities, (Names{"Springfield", "Riverton", "Lakeside"}));
    std::string number;
    ASSERT_TRUE(SearchSmsc(ini.Path, "Sample Telecom", "Lakeside", number));
    EXPECT_EQ(number, "+15550200002");
}
