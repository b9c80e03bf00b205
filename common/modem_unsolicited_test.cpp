/*
 * Checks how modem lines are classified against fixed tables: which whole lines are unsolicited
 * and which of those bring a line of their own, which line starts may still become one, and how
 * UnsolicitedLines tags a run of lines fed through Take. The first two tests call the stateless
 * functions one case at a time. The third drives one object in order, so each expectation depends
 * on the lines taken before it.
 */
#include "common/modem_unsolicited.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(ModemUnsolicitedTest, TellsUnsolicitedLinesAndTheLinesTheyBring) {
    const struct {
        std::string line;
        bool unsolicited;
        bool brings_line;
    } cases[] = {
        {"+CMTI: \"SM\",1", true, false},
        {"+CDSI: \"SR\",3", true, false},
        {"+CDS: 25", true, true},                          // a status report in PDU mode: its PDU follows
        {"+CDS: 6,45,\"+12345\",145,\"x\"", true, false},  // in text mode: one line
        {"+CMT: ,24", true, true},
        {"+CMT: \"+4917\",,\"26/12/14,23:50:00+00\"", true, true},
        {"+CBM: 88", true, true},
        {"RING", true, false},
        {"RING  ", true, false},
        {"NO CARRIER", true, false},
        {"+CRING: VOICE", true, false},
        {"+CLIP: \"+4917\",145", true, false},
        {"+CREG: 1", true, false},
        {"+CGREG: 0,1", true, false},
        {"^RSSI: 17", true, false},
        {"^BOOT:12345,0,0,0,75", true, false},
        {"OK", false, false},
        {"ERROR", false, false},
        {"+CMS ERROR: 500", false, false},
        {"+CMGS: 7", false, false},
        {"AT+CMGS=23", false, false},
        {"> ", false, false},
        {"RINGING", false, false},
        {"+CMTX: 1", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ModemUnsolicited::IsUnsolicited(c.line), c.unsolicited) << c.line;
        // HasDataLine is asked only for lines IsUnsolicited accepts, since it is declared for
        // unsolicited lines. For every other line the `&&` skips the call and the expected value
        // is false.
        EXPECT_EQ(c.unsolicited && ModemUnsolicited::HasDataLine(c.line), c.brings_line) << c.line;
    }
}

TEST(ModemUnsolicitedTest, APartLineMayStillBecomeUnsolicited) {
    // Each part is the start of a line the table above accepts, e.g. "+CDS: 2" can still grow into
    // "+CDS: 25".
    for (const char* part : {"+", "+C", "+CMT", "+CMTI: \"S", "R", "RIN", "RING", "NO CAR", "^", "+CDS: 2"}) {
        EXPECT_TRUE(ModemUnsolicited::MayBecomeUnsolicited(part)) << part;
    }
    // "RINGS" already leaves "RING" at its fifth byte, and "+CMS" starts the error answer, so
    // neither may still become unsolicited.
    for (const char* part : {"O", "OK", "> ", "A", "AT+CM", "+CMS", "ERR", "0011", "RINGS", ""}) {
        EXPECT_FALSE(ModemUnsolicited::MayBecomeUnsolicited(part)) << part;
    }
    // A "^" start alone does not keep a part open without bound: 5000 bytes after it give false.
    EXPECT_FALSE(ModemUnsolicited::MayBecomeUnsolicited("^" + std::string(5000, 'x'))) << "too long";
}

// A reader knows the line an incoming message or a status report brings, whatever it holds.
TEST(ModemUnsolicitedTest, FollowsTheLineAnUnsolicitedLineBrings) {
    // One object is used across all steps below, so the order of the Take calls is part of the
    // test.
    UnsolicitedLines lines;
    using Line = UnsolicitedLines::Line;
    EXPECT_EQ(lines.Take("+CMGS: 7"), Line::kOther);
    EXPECT_EQ(lines.Take("+CMT: \"+4917\",,\"t\""), Line::kUnsolicited);
    EXPECT_TRUE(lines.BringsLine());
    // The "OK" right after "+CMT:" is the message line it brought, not an answer.
    EXPECT_EQ(lines.Take("OK"), Line::kBrought);
    EXPECT_EQ(lines.BroughtBy(), "+CMT: \"+4917\",,\"t\"");
    // The due line was consumed by the previous Take, so this "OK" is an ordinary line again.
    EXPECT_EQ(lines.Take("OK"), Line::kOther);
    EXPECT_EQ(lines.Take("RING"), Line::kUnsolicited);
    EXPECT_FALSE(lines.BringsLine());
    EXPECT_EQ(lines.Take("+CDS: 25"), Line::kUnsolicited);
    // Drops the PDU line that "+CDS: 25" left due, so "ERROR" comes back as kOther rather than
    // kBrought.
    lines.Forget();
    EXPECT_EQ(lines.Take("ERROR"), Line::kOther);
}
