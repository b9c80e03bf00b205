// plugin_registration_test.cpp: the plug-in menu's registry list as the console edits it.
#include "host/console/plugin_registration.h"

#include <sys/stat.h>

#include "common/numbered_list.h"
#include "common/registry_key.h"
#include "host/console/console_registry_list.h"
#include "host/console/console_test_support.h"
#include "platform/registry_store.h"

namespace {

// The list path as the console builds it; the tests seed and read it directly through
// RegistryStore, not through the models.
const std::string kPlugins = ConsoleKeyPath("Plugins");

class PluginRegistrationTest : public ::testing::Test {
protected:
    // Every test starts with an existing but empty list; AMissingListSaysSo deletes it to reach
    // the error path.
    void SetUp() override { ASSERT_EQ(RegistryStore::CreateKey(kPlugins), kRegistrySuccess); }
    // Any number may be given, so a test can build gaps and duplicate names that the dialog would
    // not create.
    void MakeEntry(int n, const std::string& name, const std::string& path) {
        const std::string entry = kPlugins + "\\" + NumberedEntryName(n);
        ASSERT_EQ(RegistryStore::CreateKey(entry), kRegistrySuccess);
        ASSERT_EQ(RegistryStore::WriteString(entry, "Name", name), kRegistrySuccess);
        ASSERT_EQ(RegistryStore::WriteString(entry, "Path", path), kRegistrySuccess);
    }
    // "#n=name" of every subkey #1..#N, "#n=-" for one that does not open.
    std::vector<std::string> Entries() {
        std::vector<std::string> entries;
        CRegistryKey key(HKEY_LOCAL_MACHINE);
        DWORD count = 0;
        if (!key.OpenKey(kPlugins) || !key.QuerySubKeyCount(count)) {
            return entries;
        }
        for (int n = 1; n <= static_cast<int>(count); ++n) {
            entries.push_back(NumberedEntryName(n) + "=" +
                              (key.OpenSubKey(NumberedEntryName(n)) ? key.QueryStringValue("Name") : "-"));
        }
        return entries;
    }
    // An executable file; `executable` false leaves it readable only.
    std::string Program(const std::string& name, bool executable = true) {
        // A small shell script in the temporary home; mode 0755 makes it runnable, 0644 leaves it
        // readable only.
        const std::string path = m_Home.Write(name, "#!/bin/sh\necho\n");
        ::chmod(path.c_str(), executable ? 0755 : 0644);
        return path;
    }

    TempHome m_Home;
    RecordingPrompt m_Prompt;
};

// Row 1 is p2 (#2); after the delete #4 takes number 2, so #4 is gone and p4 is listed second.
TEST_F(PluginRegistrationTest, DeletingAMiddleEntryMovesTheLastIntoItsNumber) {
    for (int n = 1; n <= 4; ++n) {
        MakeEntry(n, "p" + std::to_string(n), "/bin/p" + std::to_string(n) + ".exe");
    }
    CPluginManagerModel model(m_Prompt);
    model.PopulateList();
    ASSERT_EQ(model.List().Count(), 4);
    model.List().Select(1);
    EXPECT_TRUE(model.Delete());
    EXPECT_EQ(m_Prompt.m_Asked.back(), "Confirm Deletion: Are you sure you want to delete this plugin?");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"#1=p1", "#2=p4", "#3=p3"}));
    // PopulateList only appends rows, so the list is cleared first, or the old rows would stay in
    // front.
    model.List().Clear();
    model.PopulateList();
    EXPECT_EQ(model.List().Row(1), (ManagerRow{"p4", "/bin/p4.exe", ""}));
}

// #3 exists with a name, yet it is not listed because #2 has an empty one.
TEST_F(PluginRegistrationTest, ListingStopsAtAnEmptyName) {
    MakeEntry(1, "one", "/a.exe");
    MakeEntry(2, "", "/b.exe");
    MakeEntry(3, "three", "/c.exe");
    CPluginManagerModel model(m_Prompt);
    model.PopulateList();
    EXPECT_EQ(model.List().Count(), 1);
}

TEST_F(PluginRegistrationTest, NamesUpToTwentyCharactersAndAnExistingProgramAreAccepted) {
    const struct {
        const char* name;
        std::string plugin;
        bool with_path;
        const char* message;  // "" when accepted
    } cases[] = {
        {"twenty characters", std::string(20, 'n'), true, ""},
        {"twenty-one characters", std::string(21, 'n'), true,
         "Vantrell Message: You can not enter more than 20 characters in Plugin Name"},
        {"blank name", "   ", true, "Vantrell Message: Please Enter Plugin Name"},
        {"no file", "tool", false, "Vantrell Message: Please Select File"},
    };
    // Each case gets a fresh create-mode dialog; m_Told is cleared first so the last message seen
    // belongs to this case.
    for (const auto& c : cases) {
        CPluginEntryModel entry(m_Prompt, CPluginEntryModel::kCreate);
        entry.m_strName = c.plugin;
        entry.m_strPath = c.with_path ? Program("tool.exe") : "";
        m_Prompt.m_Told.clear();
        EXPECT_EQ(entry.Done(), std::string(c.message).empty()) << c.name;
        EXPECT_EQ(m_Prompt.m_Told.empty() ? "" : m_Prompt.m_Told.back(), c.message) << c.name;
    }
    // Only the 20-character case passed validation, so exactly one entry, #1, was written.
    EXPECT_EQ(Entries(), std::vector<std::string>{"#1=" + std::string(20, 'n')});
}

// The suffix never decides: "run.BAT" that may run counts as a program, "old.exe" without the run
// permission does not.
TEST_F(PluginRegistrationTest, AnyExecutableRegularFileIsAProgram) {
    const struct {
        const char* name;
        std::string path;
        bool program;
    } cases[] = {
        {"system program", "/bin/ls", true},
        {"shell script", Program("tool.sh"), true},
        {"program without a suffix", Program("report"), true},
        {"old batch name", Program("run.BAT"), true},
        {"file that cannot be run", Program("notes.txt", false), false},
        {"exe name that cannot be run", Program("old.exe", false), false},
        {"folder", m_Home.Path(), false},
        {"missing file", m_Home.Path() + "/missing.exe", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CPluginEntryModel::IsProgramFile(c.path), c.program) << c.name;
    }
}

// With entries #1 and #3 (N = 2), a new entry used to take #3 and overwrite it.
TEST_F(PluginRegistrationTest, AddingNeverOverwritesAnEntryWhenTheNumberingHasAGap) {
    MakeEntry(1, "one", "/a.exe");
    MakeEntry(3, "three", "/c.exe");
    CPluginEntryModel entry(m_Prompt, CPluginEntryModel::kCreate);
    entry.m_strName = "new";
    entry.m_strPath = Program("new.exe");
    EXPECT_TRUE(entry.Done());
    EXPECT_EQ(Entries(), (std::vector<std::string>{"#1=one", "#2=new", "#3=three"}));
}

// Both entries carry the name "tool"; only #1's path is read and only #1's path is changed, #2
// keeps "/other.exe".
TEST_F(PluginRegistrationTest, ModifyChangesThePathOfTheFirstEntryWithTheName) {
    MakeEntry(1, "tool", "/old.exe");
    MakeEntry(2, "tool", "/other.exe");
    CPluginEntryModel entry(m_Prompt, CPluginEntryModel::kModify, "tool");
    entry.Load();
    EXPECT_EQ(entry.m_strPath, "/old.exe");
    entry.m_strPath = "/new.exe";
    EXPECT_TRUE(entry.Done());
    CPluginManagerModel model(m_Prompt);
    model.PopulateList();
    EXPECT_EQ(model.List().Row(0).Second, "/new.exe");
    EXPECT_EQ(model.List().Row(1).Second, "/other.exe");
}

// With the key gone the count cannot be read; the title is empty, so the told line begins with ":
// ".
TEST_F(PluginRegistrationTest, AMissingListSaysSo) {
    ASSERT_EQ(RegistryStore::DeleteKey(kPlugins), kRegistrySuccess);
    CPluginManagerModel model(m_Prompt);
    model.PopulateList();
    EXPECT_EQ(m_Prompt.m_Told.back(), ": Error in Reading Registry Key");
}

}  // namespace
