/*
 * Exercises NumberedList on the Plugins list key, checking entry naming, how a gap in the
 * numbering is read, how deletion moves an entry into the gap, how Add skips taken numbers, and
 * how ReadDomains stops. The fixture writes entries through RegistryStore and reads them back
 * through CRegistryKey, so the tests check what the list code leaves in the store and not only
 * what its calls return. Each entry's Name equals its entry name, which lets a test tell after a
 * move which entry ended up under which number.
 */
#include "common/numbered_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/registry_key.h"
#include "common/registry_layout.h"
#include "platform/registry_store.h"
#include "testing/support/temp_home.h"

namespace {

// Full path of the list key, built the same way the tests build every other path below the root.
const std::string kPlugins = std::string(RegistryLayout::kRoot) + "\\" + RegistryLayout::Plugins::kKey;

class NumberedListTest : public ::testing::Test {
protected:
    // Creates the named entries, each with Name = its entry name and Path = "p" + entry name.
    void MakeEntries(const std::vector<std::string>& entries) {
        // Each entry gets Name = entry name and Path = "p" + entry name, which lets the deletion
        // test recognise a moved entry by its values.
        for (const auto& entry : entries) {
            ASSERT_EQ(RegistryStore::CreateKey(kPlugins + "\\" + entry), kRegistrySuccess);
            ASSERT_EQ(RegistryStore::WriteString(kPlugins + "\\" + entry, "Name", entry), kRegistrySuccess);
            ASSERT_EQ(RegistryStore::WriteString(kPlugins + "\\" + entry, "Path", "p" + entry),
                      kRegistrySuccess);
        }
    }
    // "name" of every entry #1..#N in order, "-" for one that does not open.
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        CRegistryKey key(HKEY_LOCAL_MACHINE);
        DWORD count = 0;
        // A list key that is missing or not counted gives an empty vector, not an error.
        if (!key.OpenKey(kPlugins) || !key.QuerySubKeyCount(count)) {
            return names;
        }
        for (int n = 1; n <= static_cast<int>(count); ++n) {
            // A number that does not open is shown as "-", so a gap keeps its place in the
            // compared vector.
            names.push_back(key.OpenSubKey(NumberedEntryName(n)) ? key.QueryStringValue("Name") : "-");
        }
        return names;
    }

    TempHome m_Home;
    NumberedList m_List{kPlugins};
};

TEST_F(NumberedListTest, EntryNamesCountFromOne) {
    EXPECT_EQ(NumberedEntryName(1), "#1");
    EXPECT_EQ(NumberedEntryName(12), "#12");
    EXPECT_EQ(m_List.EntryPath(3), kPlugins + "\\#3");
}

TEST_F(NumberedListTest, AGapGivesTheEntriesBeforeItThenAFailure) {
    MakeEntries({"#1", "#2", "#4"});
    int failedAt = 0;
    // N is 3, so the walk stops at the missing #3 and #4 is never read.
    EXPECT_EQ(m_List.ReadableEntries(&failedAt), (std::vector<int>{1, 2}));
    EXPECT_EQ(failedAt, 3);
    EXPECT_EQ(Names(), (std::vector<std::string>{"#1", "#2", "-"}));
}

TEST_F(NumberedListTest, MissingListKeyHasNoEntries) {
    DWORD count = 5;
    DWORD error = 0;
    // The count starts at 5 and is not checked afterwards; only the false result and the not-found
    // error are.
    EXPECT_FALSE(m_List.Count(count, &error));
    EXPECT_EQ(error, kRegistryNotFound);
    EXPECT_TRUE(m_List.ReadableEntries().empty());
}

TEST_F(NumberedListTest, DeleteMovesTheLastEntryIntoTheGap) {
    const struct {
        const char* name;
        int remove;
        std::vector<std::string> after;
    } cases[] = {
        {"middle entry", 2, {"#1", "#4", "#3"}},
        {"first entry", 1, {"#4", "#2", "#3"}},
        {"last entry", 4, {"#1", "#2", "#3"}},
    };
    for (const auto& c : cases) {
        // Each case opens its own TempHome before making its four entries.
        TempHome home;
        MakeEntries({"#1", "#2", "#3", "#4"});
        // A marker value in the entry about to go shows that none of its values survive in the
        // number the moved entry takes.
        ASSERT_EQ(RegistryStore::WriteString(m_List.EntryPath(c.remove), "Only", "removed"),
                  kRegistrySuccess);
        EXPECT_TRUE(m_List.Remove(c.remove)) << c.name;
        EXPECT_EQ(Names(), c.after) << c.name;
        // The moved entry brings its own values and none of the deleted one's.
        RegistryValue value;
        EXPECT_EQ(RegistryStore::ReadValue(m_List.EntryPath(c.remove), "Only", value), kRegistryNotFound)
            << c.name;
        // After removing #4 nothing is moved, so only the other cases can find #4's Path under the
        // removed number.
        if (c.remove != 4) {
            ASSERT_EQ(RegistryStore::ReadValue(m_List.EntryPath(c.remove), "Path", value), kRegistrySuccess);
            EXPECT_EQ(value.data, "p#4") << c.name;
        }
    }
}

TEST_F(NumberedListTest, DeletingTheOnlyEntryLeavesAnEmptyList) {
    MakeEntries({"#1"});
    EXPECT_TRUE(m_List.Remove(1));
    // Seeded with 9 so the check shows Count overwrote it.
    DWORD count = 9;
    ASSERT_TRUE(m_List.Count(count));
    EXPECT_EQ(count, 0u);
    // With N = 0 every n is out of range, and 0 is out of range in any list.
    EXPECT_FALSE(m_List.Remove(1));
    EXPECT_FALSE(m_List.Remove(0));
}

TEST_F(NumberedListTest, AddTakesCountPlusOneAndNeverOverwrites) {
    // The list key does not exist yet; Add creates it and the first entry gets 1.
    EXPECT_EQ(m_List.Add(), 1);  // makes the list key too
    EXPECT_EQ(m_List.Add(), 2);
    DWORD count = 0;
    ASSERT_TRUE(m_List.Count(count));
    EXPECT_EQ(count, 2u);

    TempHome gap;
    MakeEntries({"#1", "#2", "#4"});
    // N is 3 and #4 already exists, so the scan from 1 takes the free number 3.
    EXPECT_EQ(m_List.Add(), 3);  // N + 1 = 4 is taken: the gap is filled instead
    RegistryValue value;
    ASSERT_EQ(RegistryStore::ReadValue(m_List.EntryPath(4), "Name", value), kRegistrySuccess);
    // #4 still holds its own Name, so Add did not overwrite it.
    EXPECT_EQ(value.data, "#4");
}

TEST_F(NumberedListTest, DomainsStopAtTheFirstMissingOrEmptyValue) {
    const std::string domains = std::string(RegistryLayout::kRoot) + "\\" + RegistryLayout::Domains::kKey;
    EXPECT_TRUE(ReadDomains(RegistryLayout::kRoot).empty());  // no key, no domain
    ASSERT_EQ(RegistryStore::CreateKey(domains), kRegistrySuccess);
    ASSERT_EQ(RegistryStore::WriteString(domains, "1", "a.example"), kRegistrySuccess);
    // Value "3" is written before "2" exists, so it stays unreachable at first.
    ASSERT_EQ(RegistryStore::WriteString(domains, "3", "c.example"), kRegistrySuccess);
    EXPECT_EQ(ReadDomains(RegistryLayout::kRoot), std::vector<std::string>{"a.example"});
    // A 10-byte value ending in a NUL; the reader cuts at the NUL and then reaches "3" as well.
    ASSERT_EQ(RegistryStore::WriteString(domains, "2", std::string("b.example\0", 10)), kRegistrySuccess);
    EXPECT_EQ(ReadDomains(RegistryLayout::kRoot),
              (std::vector<std::string>{"a.example", "b.example", "c.example"}));
    // An empty "2" ends the list again, hiding "3".
    ASSERT_EQ(RegistryStore::WriteString(domains, "2", ""), kRegistrySuccess);
    EXPECT_EQ(ReadDomains(RegistryLayout::kRoot), std::vector<std::string>{"a.example"});
}

}  // namespace
