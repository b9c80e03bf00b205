#include "common/db/configured_database.h"

#include <gtest/gtest.h>

#include <string>

TEST(ConfiguredDatabaseTest, ServerPortBecomesThePortAttributeAndOtherServerTextStaysAsWritten) {
    const struct {
        const char* name;
        const char* server;
        const char* expected;
    } cases[] = {
        {"host alone", "db.example", "SERVER=db.example;Database"},
        {"host and port", "127.0.0.1:5433", "SERVER=127.0.0.1;PORT=5433;Database"},
        {"bracketed IPv6 address and port", "[::1]:5433", "SERVER=::1;PORT=5433;Database"},
        {"bare IPv6 address", "fe80::1", "SERVER=fe80::1;Database"},
        {"named instance", "db\\SQLEXPRESS", "SERVER=db\\SQLEXPRESS;Database"},
        {"comma port of other drivers", "db,1433", "SERVER=db,1433;Database"},
        {"port out of range", "db:65536", "SERVER=db:65536;Database"},
        {"port zero", "db:0", "SERVER=db:0;Database"},
        {"no host", ":5432", "SERVER=:5432;Database"},
        {"port with more than digits", "db:54;x", "SERVER={db:54;x};Database"},
        {"empty", "", "SERVER=;Database"},
    };
    for (const auto& c : cases) {
        std::string out;
        ASSERT_TRUE(BuildConfiguredConnectionString({"Driver", c.server, "queue", "user", "pw"}, out))
            << c.name;
        EXPECT_EQ(out, std::string("DRIVER=Driver;") + c.expected + "=queue;UID=user;PWD=pw") << c.name;
    }
}

TEST(ConfiguredDatabaseTest, AValueThatWouldAddAnAttributeIsQuotedAndAZeroByteIsRefused) {
    std::string out;
    ASSERT_TRUE(BuildConfiguredConnectionString({"Driver", "db:5432", "queue", "user", "pw;DSN=other"}, out));
    EXPECT_EQ(out, "DRIVER=Driver;SERVER=db;PORT=5432;Database=queue;UID=user;PWD={pw;DSN=other}");
    EXPECT_FALSE(
        BuildConfiguredConnectionString({"Driver", "db", std::string("qu\0eue", 6), "user", "pw"}, out));
    EXPECT_TRUE(out.empty());
}
