/*
 * Checks that DescribeStatus writes a command_status as "0x" and eight upper-case hex digits, then
 * ", " and the meaning when the SMPP table names the value, and the hex alone otherwise. It also
 * checks that StatusMeaning returns the bare meaning, or an empty view for an unnamed value.
 */
#include "common/channel/smpp_status.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SmppStatusTest, AStatusOfTheTableIsToldWithItsMeaningAndAnyOtherBare) {
    const struct {
        const char* name;
        std::uint32_t status;
        std::string told;
    } cases[] = {
        {"a wrong password", 0x0000000E, "0x0000000E, invalid password"},
        {"a bind failed", 0x0000000D, "0x0000000D, bind failed"},
        {"already bound", 0x00000005, "0x00000005, already in bound state"},
        {"the centre's own fault", 0x00000008, "0x00000008, system error"},
        {"a full queue", 0x00000014, "0x00000014, message queue full"},
        {"a failed submit", 0x00000045, "0x00000045, submit_sm or submit_multi failed"},
        {"throttled", 0x00000058, "0x00000058, throttling error, message limits exceeded"},
        {"the table's first", 0x00000000, "0x00000000, no error"},
        {"the table's last", 0x000000FF, "0x000000FF, unknown error"},
        {"a reserved value between two known ones", 0x00000009, "0x00000009"},
        {"a reserved value past the table", 0x00000100, "0x00000100"},
        {"a vendor-specific value", 0x00000400, "0x00000400"},
        {"the largest value", 0xFFFFFFFF, "0xFFFFFFFF"},
    };
    for (const auto& c : cases) {
        // Each case streams its name into the failure message, so a failing row of the table can
        // be told apart inside the loop.
        EXPECT_EQ(smpp::DescribeStatus(c.status), c.told) << c.name;
    }
    EXPECT_EQ(smpp::StatusMeaning(0x00000058), "throttling error, message limits exceeded");
    EXPECT_EQ(smpp::StatusMeaning(0x00000099), "");
}

}  // namespace
