/*
 * Checks the settings reader end to end. Each test makes a temporary instance folder and may write
 * the settings file there as "Name:=value" lines. It then builds CSMPPParams and compares the
 * fields with what the file should give.
 */
#include "common/smpp_params.h"

#include <gtest/gtest.h>

#include "testing/support/temp_home.h"

namespace {

TEST(SMPPParamsTest, MissingFileKeepsEveryDefault) {
    TempHome home;
    // No file is written in this folder, so every field must keep its initial value.
    CSMPPParams params;
    EXPECT_EQ(params.m_nInterfaceVersion, 0x33);
    EXPECT_EQ(params.m_nAddrTON, 0);
    EXPECT_EQ(params.m_nDataCoding, 0);
    EXPECT_EQ(params.m_strSystemType, "");
    EXPECT_EQ(params.m_strAddressRange, "");
    EXPECT_EQ(params.m_strSourceAddress, "");
    EXPECT_EQ(params.m_strServiceType, "");
}

TEST(SMPPParamsTest, ReadsTheOperatorsFileFromTheInstanceFolder) {
    TempHome home;
    // Only the two names written change; Priority and Service Type must keep their defaults.
    home.Write("SMPP_Params.cfg", "Interface Version:=52\nSystem Type:=ABC\n");
    CSMPPParams params;
    EXPECT_EQ(params.m_nInterfaceVersion, 52);
    EXPECT_EQ(params.m_strSystemType, "ABC");
    EXPECT_EQ(params.m_nPriority, 0);
    EXPECT_EQ(params.m_strServiceType, "");
}

// Each case sets one name. The other fields checked must keep their defaults, which shows a value
// lands only in its own field.
TEST(SMPPParamsTest, ValuesAreReadAsTheFileGivesThem) {
    const struct {
        const char* name;
        std::string file;
        std::uint8_t interface_version, priority, data_coding, dest_ton;
        std::string address_range, service_type, source_address;
    } cases[] = {
        {"blanks around := make an unknown name", "Interface Version := 52\n", 0x33, 0, 0, 0, "", "", ""},
        {"digit then letter", "Priority:=1x\n", 0x33, 1, 0, 0, "", "", ""},
        {"hexadecimal reads as 0", "Data Coding:=0x08\n", 0x33, 0, 0, 0, "", "", ""},
        {"leading blanks skipped", "Dest Addr TON:=  5\n", 0x33, 0, 0, 5, "", "", ""},
        {"low 8 bits kept", "Dest Addr TON:=257\n", 0x33, 0, 0, 1, "", "", ""},
        {"empty text keeps default", "Service Type:=\n", 0x33, 0, 0, 0, "", "", ""},
        {"continuation appended to address range", "Address Range:=12\n34\n", 0x33, 0, 0, 0, "1234", "", ""},
        {"over-long text cut to its field", "Source Address:=" + std::string(30, '7') + "\n", 0x33, 0, 0, 0,
         "", "", std::string(21, '7')},
    };
    for (const auto& c : cases) {
        // A fresh folder per case keeps one case's file from being read by the next.
        TempHome home;
        home.Write("SMPP_Params.cfg", c.file);
        CSMPPParams params;
        EXPECT_EQ(params.m_nInterfaceVersion, c.interface_version) << c.name;
        EXPECT_EQ(params.m_nPriority, c.priority) << c.name;
        EXPECT_EQ(params.m_nDataCoding, c.data_coding) << c.name;
        EXPECT_EQ(params.m_nDestAddrTON, c.dest_ton) << c.name;
        EXPECT_EQ(params.m_strAddressRange, c.address_range) << c.name;
        EXPECT_EQ(params.m_strServiceType, c.service_type) << c.name;
        EXPECT_EQ(params.m_strSourceAddress, c.source_address) << c.name;
    }
    // More digits than any integer holds: still the low 8 bits of the number (10^20 - 1).
    EXPECT_EQ(CSMPPParams::ReadNumber("99999999999999999999"), 255);
    // With "-1", the one digit gives 1, and negating gives 256 - 1 = 255.
    EXPECT_EQ(CSMPPParams::ReadNumber("-1"), 0xFF);
    // With no digit at all, the digit loop never runs and 0 comes back.
    EXPECT_EQ(CSMPPParams::ReadNumber("abc"), 0);
}

}  // namespace
