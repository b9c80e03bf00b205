/*
 * Tests the menu model, the lookups from commands to components and log slots, and the plug-in
 * program list. MenuStatePerRole feeds one CMainFrameMenus a sequence of login results (0, 1, 2,
 * then 2 again). After each one it checks which popups are enabled, which items and buttons
 * appear, and that a repeated administrator login adds no duplicates. The status-text test walks a
 * table of start/stop commands through ComponentOfCommand and CommandStatusText, first with the
 * running flags cleared and then with one set. The plug-in tests write numbered registry entries,
 * run small shell scripts from a temporary home and poll for the files they write.
 */
#include "host/core/main_frame_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "host/core/host_programs.h"
#include "host/core/host_test_support.h"
#include "testing/support/temp_home.h"

namespace {

using namespace Command;
using namespace MenuPosition;

// Collects the item ids in popup order, so a whole popup can be compared against one expected
// vector.
std::vector<int> Ids(const MenuPopup& popup) {
    std::vector<int> ids;
    for (const auto& item : popup.Items) {
        ids.push_back(item.Id);
    }
    return ids;
}

TEST(MainFrameCommandsTest, MenuStatePerRole) {
    CMainFrameMenus menus;
    EXPECT_EQ(Ids(menus.Popup(kProperties)),
              (std::vector<int>{kSystemProperties, kServersAndSpoolers, kSmsServices, kScriptRegistration,
                                kUserServiceAccess}));

    // Role 0 disables Properties, Maintenance, Spool Processors, Servers and the exit item, and
    // leaves the view, tools, plug-in, wizard and help popups usable. The server toolbar and the
    // plug-in manager are absent.
    menus.ApplyLoginResult(0, {});
    for (int position : {kProperties, kMaintenance, kSpoolProcessors, kServers, kExitItem}) {
        EXPECT_FALSE(menus.Popup(position).Enabled) << position;
    }
    for (int position : {kViewLog, kTools, kPlugins, kConfigWizards, kHelp}) {
        EXPECT_TRUE(menus.Popup(position).Enabled) << position;
    }
    EXPECT_FALSE(menus.IsMainButtonVisible(kMulticastUsers));
    EXPECT_FALSE(menus.IsMainButtonVisible(kPropertiesDropDown));
    EXPECT_FALSE(menus.IsServerToolbarVisible());
    EXPECT_FALSE(menus.HasItem(kTools, kPluginManager));

    // Role 1 trims Properties down to SMS Services and enables it together with the server popups.
    // Maintenance stays disabled and the multicast-users button stays hidden.
    menus.ApplyLoginResult(1, {});
    EXPECT_EQ(Ids(menus.Popup(kProperties)), (std::vector<int>{kSmsServices})) << "only SMS Services stays";
    EXPECT_FALSE(menus.Popup(kMaintenance).Enabled);
    for (int position : {kProperties, kSpoolProcessors, kServers, kExitItem}) {
        EXPECT_TRUE(menus.Popup(position).Enabled) << position;
    }
    EXPECT_TRUE(menus.IsMainButtonVisible(kPropertiesDropDown));
    EXPECT_FALSE(menus.IsMainButtonVisible(kMulticastUsers));
    EXPECT_TRUE(menus.IsServerToolbarVisible());

    // Role 2 with one plug-in entry restores all five Properties items, puts the plug-in manager
    // as the second Tools item and fills Plugins with that single entry's id.
    menus.ApplyLoginResult(2, {{kFirstPluginProgram, "Reports"}});
    EXPECT_EQ(Ids(menus.Popup(kProperties)),
              (std::vector<int>{kSystemProperties, kServersAndSpoolers, kSmsServices, kScriptRegistration,
                                kUserServiceAccess}));
    // The restored first item's text is compared exactly, so it must carry no access-key marks.
    EXPECT_EQ(menus.Popup(kProperties).Items[0].Text, "System Properties") << "back without access keys";
    EXPECT_TRUE(menus.Popup(kMaintenance).Enabled);
    EXPECT_TRUE(menus.HasItem(kTools, kPluginManager));
    EXPECT_EQ(menus.Popup(kTools).Items[1].Id, kPluginManager);
    EXPECT_TRUE(menus.IsMainButtonVisible(kMulticastUsers));
    EXPECT_EQ(Ids(menus.Popup(kPlugins)), (std::vector<int>{kFirstPluginProgram}));

    // Repeating the administrator login must not duplicate anything: Properties still has five
    // items and Tools still has two.
    menus.ApplyLoginResult(2, {});
    EXPECT_EQ(menus.Popup(kProperties).Items.size(), 5u) << "a second administrator login adds nothing";
    EXPECT_EQ(menus.Popup(kTools).Items.size(), 2u);
}

// Each row pairs a start/stop command with the running-flag index it maps to and the status texts
// for both states.
TEST(MainFrameCommandsTest, StatusBarTextsFollowTheRunningFlags) {
    std::array<bool, kComponentCount> running{};
    const struct {
        int id;
        int flag;
        const char* running;
        const char* stopped;
    } cases[] = {
        {kStartStopWebServer, 4, "Stop Web Server", "Start Web Server"},
        {kStartStopMailServer, 5, "Stop Mail Server", "Start Mail Server"},
        {kStartStopMailPollScheduler, 1, "Stop Mail Poll Scheduler", "Start Mail Poll Scheduler"},
        {kStartStopSmsSpooler, 2, "Stop SMS Spooler Processor", "Start SMS Spooler Processor"},
        {kStartStopErrorSpooler, 0, "Stop Error Spool Processor", "Start Error Spool Processor"},
        {kStartStopMailSpooler, 3, "Stop Mail Spool Processor", "Start Mail Spool Processor"},
        {kStartStopMulticastServer, 6, "Stop Multicast Server", "Start Multicast Server"},
        {kStartStopPollServer, 7, "Stop SMS Polling Server", "Start SMS Polling Server"},
        {kStartStopServiceRequestSpoolerToolbar, 8, "Stop SMS Service Request Processor",
         "Start SMS Service Request Processor"},
    };
    // For each row the command must map to its flag, show the start text with every flag clear,
    // and show the stop text once its own flag is set.
    for (const auto& c : cases) {
        EXPECT_EQ(ComponentOfCommand(c.id), c.flag) << c.id;
        // Clearing every flag first stops a flag set by an earlier row from leaking into this
        // row's stopped case.
        running.fill(false);
        EXPECT_EQ(CommandStatusText(c.id, running), c.stopped);
        running[static_cast<std::size_t>(c.flag)] = true;
        EXPECT_EQ(CommandStatusText(c.id, running), c.running);
    }
    // A second command for each of components 7 and 8 maps to the same flag, and a log-view
    // command maps to no component (-1).
    EXPECT_EQ(ComponentOfCommand(kStartStopPollServerToo), 7);
    EXPECT_EQ(ComponentOfCommand(kStartStopServiceRequestSpooler), 8);
    EXPECT_EQ(ComponentOfCommand(kViewAllLog), -1);
    // Log-view commands map to log slots instead, and a command with no log gives -1.
    EXPECT_EQ(LogSlotOfCommand(kViewMulticastLog), 6);
    EXPECT_EQ(LogSlotOfCommand(kViewMailLog), 1);
    EXPECT_EQ(LogSlotOfCommand(kAbout), -1);
    // A command that is no start/stop toggle still yields some non-empty status text.
    EXPECT_FALSE(CommandStatusText(kViewAllLog, running).empty());
}

// The fixture provides a temporary home and recorded host messages. Its helpers write plug-in
// registry entries and executable marker scripts.
class PluginProgramsTest : public ::testing::Test {
protected:
    // Entries go under the Plugins key as "#n" subkeys holding Name and Path values; in these
    // tests n counts from 1.
    void WriteEntry(int n, const std::string& name, const std::string& path) {
        const std::string key = std::string(kTestRoot) + "\\Plugins\\#" + std::to_string(n);
        RegistryStore::CreateKey(key);
        RegistryStore::WriteString(key, "Name", name);
        RegistryStore::WriteString(key, "Path", path);
    }
    // Writes a shell script that records its working directory into a marker file in the home. The
    // script is made executable for its owner so it can be launched.
    std::string Program(const std::string& relative, const std::string& marker) {
        const std::string path =
            m_Home.Write(relative, "#!/bin/sh\npwd > \"" + m_Home.Path() + "/" + marker + "\"\n");
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    }
    // Polls up to 400 times at 5 ms (about two seconds), because the program starts
    // asynchronously. It waits for non-empty content, since the file can exist before pwd's output
    // lands in it.
    bool WaitFor(const std::string& marker) {
        for (int i = 0; i < 400; ++i) {
            if (std::filesystem::exists(m_Home.Path() + "/" + marker) &&
                !TempHome::Read(m_Home.Path() + "/" + marker).empty()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    TempHome m_Home;
    RecordingHostMessages m_Messages;
};

// Without the Plugins key the read reports exactly one registry message. Once the key exists but
// holds no entries, the result is empty and nothing is reported.
TEST_F(PluginProgramsTest, MissingListShowsTheRegistryMessage) {
    EXPECT_TRUE(ReadPluginPrograms().empty());
    EXPECT_EQ(m_Messages.m_Texts, (std::vector<std::string>{"Error in Reading Registry Key"}));
    RegistryStore::CreateKey(std::string(kTestRoot) + "\\Plugins");
    m_Messages.m_Texts.clear();
    EXPECT_TRUE(ReadPluginPrograms().empty());
    EXPECT_TRUE(m_Messages.m_Texts.empty()) << "an empty list is no error";
}

// Entry 2 has an empty name, so the list ends there and entry 3 is left out although it exists.
TEST_F(PluginProgramsTest, ListStopsAtTheFirstEmptyNameAndStartsInTheProgramsFolder) {
    const std::string first = Program("tools/one/first.sh", "first.out");
    const std::string last = Program("tools/two/last.sh", "last.out");
    WriteEntry(1, "First", first);
    WriteEntry(2, "", "/bin/true");
    WriteEntry(3, "Last", last);
    const auto items = ReadPluginPrograms();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].Id, kFirstPluginProgram);
    EXPECT_EQ(items[0].Text, "First");

    // The program runs in its own folder: first.sh records tools/one as its working directory.
    EXPECT_TRUE(StartPluginProgram(kFirstPluginProgram));
    ASSERT_TRUE(WaitFor("first.out"));
    EXPECT_EQ(TempHome::Read(m_Home.Path() + "/first.out"), m_Home.Path() + "/tools/one\n");
    // An id beyond the last entry starts the last entry.
    EXPECT_TRUE(StartPluginProgram(kFirstPluginProgram + 40));
    // The menu list stopped at entry 2, yet this start reaches entry 3's program, which runs from
    // tools/two.
    ASSERT_TRUE(WaitFor("last.out"));
    EXPECT_EQ(TempHome::Read(m_Home.Path() + "/last.out"), m_Home.Path() + "/tools/two\n");
}

// Each case overwrites entry 1 and must be refused. A relative path, a path with arguments, a
// missing file and a folder all fail to start.
TEST_F(PluginProgramsTest, OnlyAbsolutePathsOfExecutablesStart) {
    const struct {
        const char* name;
        std::string path;
    } cases[] = {
        {"relative path", "first.sh"},
        {"command line in the path", "/bin/sh -c 'touch /tmp/x'"},
        {"missing file", "/nonexistent/program"},
        {"folder", "/tmp"},
    };
    for (const auto& c : cases) {
        WriteEntry(1, "Entry", c.path);
        EXPECT_FALSE(StartPluginProgram(kFirstPluginProgram)) << c.name;
    }
}

}  // namespace
