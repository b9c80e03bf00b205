/*
 * Checks the ini reader on one sample text: which lines count as headers, entries or other;
 * finding a section whose name differs in case and has blanks inside its brackets; where that
 * section ends; how values are trimmed and split; and which driver names and value spellings count
 * as SQLite and true.
 */
#include "common/db/odbc_ini.h"

#include <gtest/gtest.h>

TEST(OdbcIniTest, LinesSectionsAndValuesAsTheDriverManagerReadsThem) {
    const std::string text =
        "# comment\r\n"
        "[Other]\n"
        "Database=/other.db\n"
        "  [ vantrell ]  \n"
        "; Database=/commented.db\n"
        "DRIVER = SQLite3 \r\n"
        "not an entry\n"
        "Database=/a=b.db\n"
        "[Next]";
    const std::vector<OdbcIniLine> lines = SplitOdbcIni(text);
    // Nine lines: the last, "[Next]", has no line break but still counts, and the carriage-return
    // endings add no lines.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0].kind, OdbcIniLine::Kind::kOther);
    EXPECT_EQ(lines[6].kind, OdbcIniLine::Kind::kOther);
    const int header = FindOdbcIniSection(lines, "Vantrell");
    ASSERT_EQ(header, 3);
    EXPECT_EQ(OdbcIniSectionEnd(lines, header), 8);
    std::string value;
    ASSERT_TRUE(OdbcIniValue(lines, header, "driver", value));
    EXPECT_EQ(value, "SQLite3");
    // The value is split at the first "=" only. The commented Database line and the one in [Other]
    // are not picked up.
    ASSERT_TRUE(OdbcIniValue(lines, header, "Database", value));
    EXPECT_EQ(value, "/a=b.db");
    EXPECT_FALSE(OdbcIniValue(lines, header, "NoCreat", value));
    EXPECT_EQ(FindOdbcIniSection(lines, "Missing"), -1);
    EXPECT_EQ(OdbcIniSectionEnd(lines, FindOdbcIniSection(lines, "Next")), 9);
}

TEST(OdbcIniTest, SqliteDriversAndTrueValuesAsTheDriverTakesThem) {
    EXPECT_TRUE(IsSqliteDriver("SQLite3"));
    EXPECT_TRUE(IsSqliteDriver("/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so"));
    EXPECT_FALSE(IsSqliteDriver("PostgreSQL Unicode"));
    EXPECT_FALSE(IsSqliteDriver(""));
    for (const char* yes : {"1", "yes", "Y", "true", "T", "9"}) {
        EXPECT_TRUE(IsOdbcIniTrue(yes)) << yes;
    }
    for (const char* no : {"0", "no", "false", "", "off"}) {
        EXPECT_FALSE(IsOdbcIniTrue(no)) << no;
    }
}
