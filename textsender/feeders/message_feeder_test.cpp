/*
 * Tests shared CMessageFeeder code: GSM conversion within a size limit, the group send that stops
 * at the first refusal, the check on number characters, and GroupSMS loaded from the registry. A
 * subclass whose SendMessage records each number and fails from the second lets the group test see
 * which numbers were tried.
 */
#include "textsender/feeders/message_feeder.h"

#include <gtest/gtest.h>

#include "common/registry_key.h"
#include "common/registry_layout.h"
#include "platform/registry_store.h"
#include "testing/support/temp_home.h"

// Each row gives the text, the limit, the expected codes and how many input characters were left.
// 200 plain characters in 160 places give 160 codes and 40 left. 159 characters plus one needing
// an escape pair give 159 codes and 1 left, because the pair needs two places and only one is
// free.
TEST(ConvertToGSMTest, ConvertsWithinTheSizeAndCountsWhatIsLeft) {
    const struct {
        const char* name;
        std::string text;
        std::size_t limit;
        std::string codes;
        int left;
    } cases[] = {
        {"200 plain in 160", std::string(200, 'a'), 160, std::string(160, 'a'), 40},
        {"escape pair does not fit the last place", std::string(159, 'a') + "[", 160, std::string(159, 'a'),
         1},
        {"at, pound and dollar", "\x40\xA3\x24", 160, std::string("\x00\x01\x02", 3), 0},
        {"euro sign is an escape pair", "\x80", 160, "\x1B\x65", 0},
        {"e acute and C cedilla", "\xE9\xC7", 160, "\x05\x09", 0},
        {"unmapped byte becomes a space", "\x9C", 160, " ", 0},
        {"empty text", "", 160, "", 0},
        {"brackets and tilde", "{|}~", 160, "\x1B\x28\x1B\x40\x1B\x29\x1B\x3D", 0},
    };
    for (const auto& c : cases) {
        std::string out;
        // Starts at -1 so a call that never sets the count fails the check.
        int left = -1;
        EXPECT_TRUE(CMessageFeeder::ConvertToGSM(c.text, out, left, c.limit)) << c.name;
        EXPECT_EQ(out, c.codes) << c.name;
        EXPECT_EQ(left, c.left) << c.name;
    }
}

namespace {

// A channel that fails from the second number on.
class SecondFails : public CMessageFeeder {
public:
    bool Connect() override { return true; }
    void Disconnect() override {}
    bool Login() override { return true; }
    bool SendMessage(const std::string& number, const std::string&, int, int&, std::string*) override {
        tried.push_back(number);
        // The first call sees one tried number and succeeds; the second sees two and fails.
        return tried.size() < 2;
    }
    std::vector<std::string> tried;
};

// Creates the Feeders and Feeders\\<protocol> subkeys under the root key and sets Protocol and the
// DWORD `name`.
void SetFeeder(const std::string& protocol, const std::string& name, DWORD value) {
    RegistryStore::CreateKey(RegistryLayout::kRoot);
    CRegistryKey key(HKEY_LOCAL_MACHINE);
    key.OpenKey(RegistryLayout::kRoot);
    key.CreateSubKey("Feeders");
    key.SetStringValue("Protocol", protocol);
    key.CreateSubKey("Feeders\\" + protocol);
    key.SetDWORDValue(name, value);
}

}  // namespace

TEST(MessageFeederTest, SharedGroupSendStopsAtTheFirstFailureAndSaysWhatItDidPerNumber) {
    using Outcome = CMessageFeeder::GroupOutcome;
    SecondFails feeder;
    int carry = 0;
    std::vector<Outcome> outcomes;
    EXPECT_FALSE(feeder.SendGroupMessage({"1", "2", "3"}, "hi", 0, carry, nullptr, outcomes));
    EXPECT_EQ(feeder.tried, (std::vector<std::string>{"1", "2"}));
    // Number 1 is served, 2 is refused, and 3 comes after the failure and is never tried; a list
    // with no numbers succeeds and leaves no outcomes.
    EXPECT_EQ(outcomes, (std::vector<Outcome>{Outcome::kServed, Outcome::kRefused, Outcome::kNotTried}));
    EXPECT_TRUE(feeder.SendGroupMessage({}, "hi", 0, carry, nullptr, outcomes));
    EXPECT_TRUE(outcomes.empty());
}

// Only digits after at most one leading plus pass: empty, a bare plus, two pluses, and any space,
// line break, NUL or hyphen are refused.
TEST(MessageFeederTest, NumbersMayHoldOnlyDigitsAfterOneLeadingPlus) {
    const struct {
        std::string number;
        bool allowed;
    } cases[] = {
        {"+491701234567", true},
        {"12345", true},
        {"", false},
        {"+", false},
        {"++4917", false},
        {"+49170\r\nMOBILE 1", false},
        {"4917 0123", false},
        {"4917\n", false},
        {std::string("49\0"
                     "17",
                     5),
         false},
        {"49-170", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CMessageFeeder::HasOnlyNumberCharacters(c.number), c.allowed) << c.number;
    }
}

TEST(MessageFeederTest, GroupSMSStoredAsZeroReadsAsOne) {
    TempHome home;
    // Settings are reset before and after so values loaded here reach no other test.
    ActiveFeederSettings() = ChannelSettings{};
    SetFeeder("SIMULATOR", "GroupSMS", 0);
    LoadFeederSettings();
    EXPECT_EQ(ActiveFeederSettings().GroupSMS, 1u);
    SetFeeder("SIMULATOR", "GroupSMS", 3);
    LoadFeederSettings();
    EXPECT_EQ(ActiveFeederSettings().GroupSMS, 3u);
    ActiveFeederSettings() = ChannelSettings{};
}
