/*
 * Tests CCSFParser on real files written under a temporary home. A table of file contents is read
 * into maps, a damaged file must keep the debug log small, a missing file must leave the map
 * alone, and Substitute's handling of marks is checked.
 */
#include "common/csf_parser.h"

#include <gtest/gtest.h>

#include "common/debug_log.h"
#include "common/registry_layout.h"
#include "platform/registry_store.h"
#include "testing/support/temp_home.h"

namespace {

using Map = std::map<std::string, std::string>;

TEST(CSFParserTest, ReadsEntriesContinuationsAndRepeatsAsTheFileHasThem) {
    const struct {
        const char* name;
        std::string file;
        Map expected;
    } cases[] = {
        {"plain entries", "A:=1\nB:=two\n", {{"A", "1"}, {"B", "two"}}},
        {"blanks belong to name and value", "A := 1\n", {{"A ", " 1"}}},
        {"first := splits, the rest is value", "A:=b:=c\n", {{"A", "b:=c"}}},
        {"continuation appended without separator", "A:=one\ntwo\nthree\n", {{"A", "onetwothree"}}},
        {"lines before any entry go to the empty name", "lead\nA:=1\n", {{"", "lead"}, {"A", "1"}}},
        {"later entry replaces", "A:=1\nA:=2\n", {{"A", "2"}}},
        {"CR LF line ends", "A:=1\r\nB:=2\r\n", {{"A", "1"}, {"B", "2"}}},
        {"no final line end", "A:=1", {{"A", "1"}}},
        {"names count case", "a:=1\nA:=2\n", {{"a", "1"}, {"A", "2"}}},
        {"empty value", "A:=\n", {{"A", ""}}},
    };
    for (const auto& c : cases) {
        // Each case gets its own TempHome, so a file from one case cannot be read by the next.
        TempHome home;
        const std::string path = home.Write("p.cfg", c.file);
        Map values;
        CCSFParser().Parse(path, values);
        EXPECT_EQ(values, c.expected) << c.name;
    }
}

// A damaged file of many lines without ":=" is read whole, and the debug log stays small: each such
// line is logged at most once, and only the first few at all.
TEST(CSFParserTest, ADamagedFileOfManyLinesKeepsTheDebugLogSmall) {
    TempHome home;
    const std::string key = std::string(RegistryLayout::kRoot) + "\\Debug Logs\\Params";
    const std::string log_file = home.Path() + "/params.log";
    ASSERT_EQ(RegistryStore::CreateKey(key), kRegistrySuccess);
    ASSERT_EQ(RegistryStore::WriteString(key, "LogDir", log_file), kRegistrySuccess);
    ASSERT_EQ(RegistryStore::WriteDword(key, "LoggingLevel", 1), kRegistrySuccess);
    // One entry of 5000 bytes is followed by 2000 lines with no ":=", and every one of those lines
    // is appended to A.
    std::string file = "A:=" + std::string(5000, 'v') + "\n";
    for (int i = 0; i < 2000; ++i) {
        file += "no mark on this line " + std::to_string(i) + "\n";
    }
    const std::string path = home.Write("p.cfg", file);
    Map values;
    {
        // The inner block ends the log object's life before its file is read back.
        CDebugLog log;
        log.Open(RegistryLayout::kRoot, "Params", true);
        ASSERT_TRUE(log.IsOpen());
        CCSFParser(&log).Parse(path, values);
    }
    EXPECT_EQ(values.size(), 1u);
    // A holds the 5000 bytes plus each continuation line without its line end, which is the file's
    // size less the 3 bytes of "A:=" and the 2001 line feeds.
    EXPECT_EQ(values["A"].size(), file.size() - 3 - 2001);
    const std::string logged = TempHome::Read(log_file);
    EXPECT_LT(logged.size(), 32u * 1024) << "the log grows with the damage";
    EXPECT_EQ(logged.find("no mark on this line 1999"), std::string::npos);
    EXPECT_NE(logged.find("more lines without \":=\" were read and not logged"), std::string::npos);
}

TEST(CSFParserTest, MissingFileLeavesTheMapAsItWas) {
    TempHome home;
    Map values{{"keep", "1"}};
    CCSFParser().Parse(home.Path() + "/missing.cfg", values);
    EXPECT_EQ(values, (Map{{"keep", "1"}}));
}

TEST(CSFParserTest, SubstituteReplacesKnownMarksAndRemovesUnknownOnes) {
    const struct {
        const char* name;
        std::string text;
        std::string expected;
    } cases[] = {
        {"known and unknown", "a<#x#>b<#y#>c", "a1bc"},
        {"no closing mark", "a<#x#>b<#x", "a1b<#x"},
        {"value holding a mark is not read again", "<#m#>", "<#x#>"},
        {"no marks", "plain", "plain"},
    };
    // "m" holds a whole mark, so "<#m#>" becomes "<#x#>" and stays that way, because the search
    // goes on after the value put in; "a<#x#>b<#x" stops at the mark that is never closed.
    const Map values{{"x", "1"}, {"m", "<#x#>"}};
    for (const auto& c : cases) {
        std::string text = c.text;
        CCSFParser().Substitute(text, values);
        EXPECT_EQ(text, c.expected) << c.name;
    }
}

}  // namespace
