// manager_list_test.cpp: rows, order, selection and the prefix search of a manager's list.
#include "host/console/manager_list.h"

#include <gtest/gtest.h>

namespace {

// Collects the keys in row order for the comparisons below.
std::vector<std::string> Keys(const CManagerList& list) {
    std::vector<std::string> keys;
    for (const auto& row : list.Rows()) {
        keys.push_back(row.Key);
    }
    return keys;
}

// Each key is placed on arrival by a case-blind comparison, so the insertion order carol, Alice,
// bob does not show in the result.
TEST(ManagerList, SortedListsPlaceEachRowByItsKeyWithoutRegardToCase) {
    CManagerList list(/*sorted=*/true);
    list.AddItem("carol");
    list.AddItem("Alice");
    list.AddItem("bob");
    EXPECT_EQ(Keys(list), (std::vector<std::string>{"Alice", "bob", "carol"}));
}

// With trim_key set, blanks leave the key as well as the second text. The default list trims only
// the second text.
TEST(ManagerList, UnsortedListsKeepTheOrderOfInsertionAndTrimAsTold) {
    CManagerList list(/*sorted=*/false, /*trim_key=*/true);
    list.AddItem("pop2  ", "mail.example.org   ");
    list.AddItem("pop1", "other");
    EXPECT_EQ(list.Row(0), (ManagerRow{"pop2", "mail.example.org", ""}));
    EXPECT_EQ(list.Row(1).Key, "pop1");
    CManagerList keep;
    keep.AddItem("key  ", "x ");
    EXPECT_EQ(keep.Row(0), (ManagerRow{"key  ", "x", ""}));
}

// The sorted order is 9177, 9198100, 9198200. After "9195" finds nothing, the row still selected
// from the last search is dropped.
TEST(ManagerList, SearchSelectsTheUpperOfTwoMatchesAndClearsWhenNothingMatches) {
    CManagerList list(true);
    list.AddItem("9198100");
    list.AddItem("9198200");
    list.AddItem("9177");
    list.Search("919");
    EXPECT_EQ(list.Selected(), 1);  // "9177" sorts first, "9198100" is the upper match
    EXPECT_EQ(list.LastFoundRow(), 1);
    list.Search("9195");
    EXPECT_EQ(list.Selected(), -1);
    EXPECT_EQ(list.LastFoundRow(), -1);
}

TEST(ManagerList, SearchIgnoresCaseAndAnEmptyTextLeavesTheSelection) {
    CManagerList list(true);
    list.AddItem("Admin");
    list.AddItem("operator");
    list.Search("OP");
    EXPECT_EQ(list.Selected(), 1);
    list.Search("");
    EXPECT_EQ(list.Selected(), 1);
}

// No search has found anything yet, so the hand selection is not the last-found row and stays.
TEST(ManagerList, ASelectionMadeByHandSurvivesASearchThatFindsNothing) {
    CManagerList list;
    list.AddItem("a");
    list.AddItem("b");
    list.Select(1);
    list.Search("z");
    EXPECT_EQ(list.Selected(), 1);
}

// Removing row 0 moves the selection from 2 to 1. Removing the selected row clears it.
TEST(ManagerList, RemovingARowKeepsTheOtherIndicesRight) {
    CManagerList list;
    list.AddItem("a");
    list.AddItem("b");
    list.AddItem("c");
    list.Select(2);
    list.RemoveRow(0);
    EXPECT_EQ(list.Selected(), 1);
    list.RemoveRow(1);
    EXPECT_EQ(list.Selected(), -1);
    EXPECT_EQ(Keys(list), (std::vector<std::string>{"b"}));
}

}  // namespace
