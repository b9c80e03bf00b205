/*
 * Checks the protocol table against the names and keys the configuration uses. Names must be
 * unique regardless of case, and each row must serve a direction. Every configured sending and
 * receiving name must have a row that serves that direction. Lookups must ignore case and match
 * whole names only, and traits must match per protocol. KeysOf must give the common keys plus the
 * row's own, with exactly the two secrets protected.
 */
#include "common/channel/protocol_table.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <set>
#include <string>

namespace {

using namespace ChannelProtocols;

// The cast to unsigned char keeps toupper defined for bytes above 0x7F.
std::string Upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

TEST(ProtocolTableTest, EachNameOnceWhateverItsCaseAndEachRowServesADirection) {
    std::set<std::string> seen;
    for (const ProtocolRow& row : Rows()) {
        // insert's second is false for a name already seen in another case, so two rows that
        // differ only in case fail here.
        EXPECT_TRUE(seen.insert(Upper(row.Name)).second) << row.Name;
        EXPECT_TRUE(row.Serves(Direction::kSend) || row.Serves(Direction::kReceive)) << row.Name;
    }
}

TEST(ProtocolTableTest, EveryNameTheConfigurationMayGiveIsARow) {
    const char* senders[] = {"SMPP",      "GSMMODEM",       "GSMPHONE", "BSNLWEB",   "TAP",
                             "SIMULATOR", "CIMD2",          "HTTP",     "GLOBALSMS", "HTTP3",
                             "HTTP4",     "CDMAMODEM",      "DATABASE", "HTTP6",     "HTTP7",
                             "HTTP9",     "Clickatell_HTTP"};
    const char* receivers[] = {"GSMMODEM", "SIMULATOR", "SMPP", "GSMPHONE", "CDMAMODEM", "DATABASE", "XML"};
    for (const char* name : senders) {
        const ProtocolRow* row = Find(name);
        ASSERT_NE(row, nullptr) << name;
        // STREQ checks that the row keeps the spelling the configuration uses, including the
        // mixed-case Clickatell_HTTP.
        EXPECT_STREQ(row->Name, name);
        EXPECT_TRUE(row->Serves(Direction::kSend)) << name;
    }
    for (const char* name : receivers) {
        const ProtocolRow* row = Find(name);
        ASSERT_NE(row, nullptr) << name;
        EXPECT_TRUE(row->Serves(Direction::kReceive)) << name;
    }
    // TAP and XML each serve only one direction.
    EXPECT_FALSE(Find("TAP")->Serves(Direction::kReceive));
    EXPECT_FALSE(Find("XML")->Serves(Direction::kSend));
}

// "HTTP" matches only itself, never the longer "HTTP33"; prefixes, names with extra bytes and the
// empty name find nothing.
TEST(ProtocolTableTest, NamesAreFoundWithoutRegardToCaseAndOnlyWhole) {
    const struct {
        const char* name;
        const char* row;  // null: none
    } cases[] = {
        {"gsmmodem", "GSMMODEM"}, {"CdmaModem", "CDMAMODEM"}, {"clickatell_http", "Clickatell_HTTP"},
        {"GSM", nullptr},         {"GSMMODEMX", nullptr},     {"", nullptr},
        {"HTTP", "HTTP"},         {"HTTP33", nullptr},
    };
    for (const auto& c : cases) {
        const ProtocolRow* row = Find(c.name);
        if (c.row == nullptr) {
            EXPECT_EQ(row, nullptr) << c.name;
        } else {
            ASSERT_NE(row, nullptr) << c.name;
            EXPECT_STREQ(row->Name, c.row);
        }
    }
}

// GsmPhone needs the modem lock like the two modems; unknown names, near misses such as GSMFOO and
// the empty name have every trait false.
TEST(ProtocolTableTest, TraitsWhateverTheCase) {
    const struct {
        const char* name;
        bool modem_lock;
        bool website;
        bool pool;
    } cases[] = {
        {"GSMMODEM", true, false, false},   {"gsmmodem", true, false, false},
        {"GsmPhone", true, false, false},   {"cdmamodem", true, false, false},
        {"BSNLWEB", false, true, false},    {"bsnlweb", false, true, false},
        {"HTTP3", false, false, true},      {"http9", false, false, true},
        {"GLOBALSMS", false, false, false}, {"Clickatell_HTTP", false, false, false},
        {"SIMULATOR", false, false, false}, {"GSMFOO", false, false, false},
        {"", false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NeedsModemLock(c.name), c.modem_lock) << c.name;
        EXPECT_EQ(UsesWebsiteWording(c.name), c.website) << c.name;
        EXPECT_EQ(UsesSendingThreadPool(c.name), c.pool) << c.name;
    }
}

bool HasKey(const std::vector<SettingKey>& keys, const char* name) {
    for (const SettingKey& key : keys) {
        // Compared with strcasecmp because the test spells names as literals, while the table
        // holds registry constants whose case this test does not fix.
        if (::strcasecmp(key.Name, name) == 0) {
            return true;
        }
    }
    return false;
}

TEST(ProtocolTableTest, KeysOfADirectionAreItsCommonOnesAndTheRowsOwn) {
    // SIMULATOR has no keys of its own, so its sending list is the ten common ones.
    const std::vector<SettingKey> simulator_send = KeysOf(*Find("SIMULATOR"), Direction::kSend);
    for (const char* name : {"IpAddress", "UserId", "Password", "Params", "SenderID", "Port", "MsgSize",
                             "GroupSMS", "DelayPeriod", "SenderIDSupported"}) {
        EXPECT_TRUE(HasKey(simulator_send, name)) << name;
    }
    const std::vector<SettingKey> simulator_receive = KeysOf(*Find("SIMULATOR"), Direction::kReceive);
    EXPECT_TRUE(HasKey(simulator_receive, "MsgSize"));
    // GroupSMS is a common key of the sending direction only.
    EXPECT_FALSE(HasKey(simulator_receive, "GroupSMS"));

    EXPECT_TRUE(HasKey(KeysOf(*Find("GSMMODEM"), Direction::kSend), "QuenbridgeDll"));
    EXPECT_TRUE(HasKey(KeysOf(*Find("CDMAMODEM"), Direction::kReceive), "QuenbridgeDll"));
    EXPECT_FALSE(HasKey(KeysOf(*Find("GSMPHONE"), Direction::kSend), "QuenbridgeDll"));
    EXPECT_TRUE(HasKey(KeysOf(*Find("DATABASE"), Direction::kSend), "DbPriorityCol"));
    EXPECT_TRUE(HasKey(KeysOf(*Find("DATABASE"), Direction::kReceive), "DbDate"));
    // DbIndex is among the sending database keys only.
    EXPECT_FALSE(HasKey(KeysOf(*Find("DATABASE"), Direction::kReceive), "DbIndex"));
    EXPECT_TRUE(HasKey(KeysOf(*Find("XML"), Direction::kReceive), "XMLFilePath"));
    // XML does not send, so KeysOf gives nothing at all, not even the common keys.
    EXPECT_TRUE(KeysOf(*Find("XML"), Direction::kSend).empty());
    EXPECT_TRUE(HasKey(KeysOf(*Find("HTTP9"), Direction::kSend), "Sender"));

    // Secrets are marked so: nobody stores them readable.
    for (const ProtocolRow& row : Rows()) {
        for (const auto direction : {Direction::kSend, Direction::kReceive}) {
            for (const SettingKey& key : KeysOf(row, direction)) {
                // The check runs both ways: the two secret names must be kProtected and no other
                // key may be, so a secret stored as kString fails, and so does a protected key
                // that is not a secret.
                const bool secret =
                    ::strcasecmp(key.Name, "Password") == 0 || ::strcasecmp(key.Name, "DbPwd") == 0;
                EXPECT_EQ(key.Kind == ValueKind::kProtected, secret) << row.Name << " " << key.Name;
            }
        }
    }
}

}  // namespace
