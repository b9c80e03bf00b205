/*
 * Checks that SettingsText gives the text the serial library reads. It also checks that
 * IsValidSettingsText accepts every combination of the offered choices and refuses malformed
 * texts.
 */
#include "wizard/port_settings.h"

#include <gtest/gtest.h>

TEST(PortSettingsTest, SettingsTextIsWhatTheSerialLibraryReads) {
    PortSettings settings;
    EXPECT_EQ(settings.SettingsText(), "9600,8,N,1,H");
    EXPECT_TRUE(IsValidSettingsText(settings.SettingsText()));
    settings = {"115200", "7", "Space", "2", "Software"};
    EXPECT_EQ(settings.SettingsText(), "115200,7,S,2,S");
    EXPECT_TRUE(IsValidSettingsText(settings.SettingsText()));
}

// The nested loops cover 13 × 4 × 5 × 2 × 2 = 1040 combinations.
TEST(PortSettingsTest, EveryOfferedChoiceMakesAUsableSettingsText) {
    for (const std::string& bits : PortSettings::BitsPerSecondChoices()) {
        for (const std::string& data : PortSettings::DataBitsChoices()) {
            for (const std::string& parity : PortSettings::ParityChoices()) {
                for (const std::string& stop : PortSettings::StopBitsChoices()) {
                    for (const std::string& flow : PortSettings::FlowControlChoices()) {
                        const PortSettings settings{bits, data, parity, stop, flow};
                        EXPECT_TRUE(IsValidSettingsText(settings.SettingsText())) << settings.SettingsText();
                    }
                }
            }
        }
    }
    // Pins the stop-bit list, so a "1.5" entry added to it fails here even though it would not
    // appear in the loops above.
    EXPECT_EQ(PortSettings::StopBitsChoices(), (std::vector<std::string>{"1", "2"}));
}

// For "9600,8,N,1.5,S", %d stops at '.', the next ',' in the format does not match, and sscanf
// returns 3.
TEST(PortSettingsTest, TextsTheSerialLibraryCannotApplyAreRefused) {
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"stop bits 1.5 end the parse early", "9600,8,N,1.5,S"},
        {"stop bits 3", "9600,8,N,3,H"},
        {"four fields", "9600,8,N,1"},
        {"trailing text", "9600,8,N,1,H,X"},
        {"no speed", ",8,N,1,H"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(IsValidSettingsText(c.text)) << c.name;
    }
}
