// manager_trace_test.cpp: the steps the managers write to the host's debug log, in order, as an
// operator's actions in their windows produce them.
#include <QApplication>

#include <functional>
#include <sstream>

#include "common/debug_log.h"
#include "common/registry_layout.h"
#include "host/console/console_test_support.h"
#include "host/console/plugin_registration.h"
#include "host/console/registry_list_dialogs.h"
#include "host/console/service_access_manager.h"
#include "host/console/subscriber_manager_dialog.h"
#include "host/console/user_manager_dialog.h"
#include "host/core/host_log.h"
#include "host/gui/gui_test_support.h"
#include "platform/registry_store.h"

namespace {

// Only the order of the expected lines is checked, so unrelated lines may appear between them.
struct TraceCase {
    const char* name;
    std::function<void()> act;
    std::vector<std::string> lines;  // expected in this order, other lines between them allowed
};

// Each test stores the log folder and a logging level of 1 under the Vantrell debug-log key before
// any log is opened. The log files are written to the test's home directory.
class ManagerTraceTest : public ConsoleDatabaseTest {
protected:
    void SetUp() override {
        GuiApplication();
        ConsoleDatabaseTest::SetUp();
        const std::string key = std::string(RegistryLayout::kRoot) + "\\Debug Logs\\Vantrell";
        ASSERT_EQ(RegistryStore::CreateKey(key), kRegistrySuccess);
        ASSERT_EQ(RegistryStore::WriteString(key, "LogDir", m_Home.Path()), kRegistrySuccess);
        ASSERT_EQ(RegistryStore::WriteDword(key, "LoggingLevel", 1), kRegistrySuccess);
        m_Context.Database = &m_Connection;
    }
    // Closing here leaves no log open for the next test.
    void TearDown() override { HostDebugLog().Close(); }

    // The log's lines written while `act` ran (line breaks inside a text split it).
    std::vector<std::string> Traced(const std::function<void()>& act) {
        // Closing and reopening gives each action its own log file. The file's path is read before
        // the log is closed.
        HostDebugLog().Close();
        HostDebugLog().Open(RegistryLayout::kRoot, "Vantrell");
        act();
        const std::string path = HostDebugLog().LogFilePath();
        HostDebugLog().Close();
        std::vector<std::string> lines;
        std::istringstream text(TempHome::Read(path));
        std::string line;
        while (std::getline(text, line)) {
            // A line that starts with '[' loses everything up to and including the first "] ". For
            // example, "[x] Adding Number" becomes "Adding Number". Lines continued after an
            // embedded line break carry no tag and are kept whole.
            const std::size_t tag = line.find("] ");
            lines.push_back(line.rfind('[', 0) == 0 && tag != std::string::npos ? line.substr(tag + 2)
                                                                                : line);
        }
        return lines;
    }
    // Each expected line is searched for after the previous match. The check stops at the first
    // miss, so one absent line does not also report every line after it.
    static void ExpectInOrder(const std::vector<std::string>& lines, const TraceCase& c) {
        std::size_t at = 0;
        for (const std::string& expected : c.lines) {
            // A text that begins with a line break shows on the line after the thread's tag.
            const std::string shown = expected.rfind("\n", 0) == 0 ? expected.substr(1) : expected;
            while (at < lines.size() && lines[at] != shown) {
                ++at;
            }
            EXPECT_LT(at, lines.size()) << c.name << ": \"" << shown << "\" missing or out of order";
            if (at == lines.size()) {
                return;
            }
            ++at;
        }
    }

    ConsoleContext m_Context;
};

TEST_F(ManagerTraceTest, TheManagersWriteTheirStepsToTheDebugLog) {
    Exec("INSERT INTO SubscriberMaster (MobileNumber, SMSEnabled) VALUES ('9001', 1)");
    Exec("INSERT INTO Administrators (UserId, Passwd, IsAdmin) VALUES ('clerk', 'x', 0)");
    Exec(
        "INSERT INTO MulticastUsers (UserId, UserName, Password, MailLimit, SMSCount, UnlimitedSMSCount) "
        "VALUES (4, 'group', 'x', 1, 1, 0)");
    // AddItem writes this 45-character rule twice before its own trace line.
    const std::string equals(45, '=');
    // The expected texts are compared exactly, with their spelling and doubled blanks as written.
    const TraceCase cases[] = {
        {"mobile number manager opened",
         [&] {
             CMobileUserManagerModel model(&m_Connection, m_Prompt);
             MakeMobileUserManagerDialog(model, m_Context, m_Prompt)->Populate();
         },
         {"after CDialog::OnInitDialog();", "make a call of populatelist",
          "=======================enter in PopulateList()", "before call of additem", equals, equals,
          "enter in AddItem() for 9001 mobile number", "end of try block in additem", "after call of additem",
          "end of try block in populatelist", "after  successfully return of populatelist()"}},
        {"number added and edited",
         [&] {
             CSubscriberEntryModel add(&m_Connection, m_Prompt, CSubscriberEntryModel::kAdd);
             add.m_strNumber = "9001";
             // "9001" is already stored, so the add traces "Already Exists". The edit that follows
             // loads and rewrites the same number.
             add.Add();
             CSubscriberEntryModel edit(&m_Connection, m_Prompt, CSubscriberEntryModel::kModify, "9001");
             edit.Load();
             edit.Edit();
         },
         {"\n Adding Number", "\n Validating Data", "\n Checking Subsriber",
          "\n Query Result = Mobile Number Already Exists",
          "\n Modifying Data in CSubscriberDbDlg::OnInitDialog()", "\n Allocating SQL Statement",
          "\n Freeing SQL Statement", "\n Editing Number", "\n Validating Data", "\n Checking Subscriber",
          "\n Query Result = Mobile Number Updated"}},
        {"console user manager opened and a user modified",
         [&] {
             CUserManagerModel model(&m_Connection, m_Prompt, kConsoleUsers);
             MakeUserManagerDialog(model, m_Context, m_Prompt)->Populate();
             // The existing user "clerk" is loaded and given a new password, which traces the
             // password lookup and the encryption.
             CUserEntryModel entry(&m_Connection, m_Prompt, kConsoleUsers, CUserEntryModel::kModify, "clerk");
             entry.Load();
             entry.m_strPassword = "counter";
             entry.Done();
         },
         {"=======================enter in PopulateList()", "before call of additem",
          "enter in AddItem() for clerk username", "after call of additem",
          "end of try block in populatelist", "\n Modifying User",
          "\n Executing query = SELECT Passwd FROM Administrators WHERE UserId = ?", "\n Result returned",
          "\n Modifying Data", "\n Encrypting password"}},
        {"multicast user created",
         [&] {
             // The largest stored multicast UserId is 4, so the next-value step traces "Returning
             // = 5".
             CUserEntryModel entry(&m_Connection, m_Prompt, kMulticastUsers, CUserEntryModel::kCreate);
             entry.m_strName = "team";
             entry.m_strPassword = "pw";
             entry.Done();
         },
         {"\n In Next Value ", " Table Name = MulticastUsers", " Field Name = UserId",
          "\n Executing query = SELECT MAX(UserId) FROM MulticastUsers", "\n Freeing SQL statement",
          "\n Returning = 5", "\n Adding User", "\n Encrypting Password", "\n User Account Created"}},
        {"service access dialog filled",
         [&] {
             CAddUserAccessModel model(&m_Connection, m_Prompt);
             model.Load();
         },
         {"\n Initiallizing Add User Access Dialog",
          "\n Executing Query = SELECT MobileNumber FROM SubscriberMaster", "\n Query Executed successfully",
          "\n Adding Mobile No = 9001"}},
        {"plug-in created",
         [&] {
             // The plug-in cases run in array order and share one registry. The modify case
             // therefore finds the "ls" entry that the create case made.
             CPluginEntryModel entry(m_Prompt, CPluginEntryModel::kCreate);
             entry.m_strName = "ls";
             entry.m_strPath = "/bin/ls";
             entry.Done();
         },
         {"\n Updating Data in Plugin Dialog", "\n Validating Data", "\n ValidateData() Returned True",
          "\n Adding New Value", "\n Quering Plugin Count", "\n Setting Plugin values in registry",
          "\n Closing Registry"}},
        {"plug-in modified",
         [&] {
             CPluginEntryModel entry(m_Prompt, CPluginEntryModel::kModify, "ls");
             entry.Load();
             entry.m_strPath = "/bin/cat";
             entry.Done();
         },
         {"\n Initializing the Plugin Entry Dialog", "\n Modifying the entry", "\n Closing Registry",
          "\n Getting Plugin Count", "\n Closing Registry Key", "\n Updating Data",
          "\n Updating Data in Plugin Dialog", "\n ValidateData() Returned True", "\n Modifying Data",
          "\n Getting Plugin Count", "\n Closing Registry", "\n Closing Registry Key"}},
    };
    // Each case runs inside its own Traced call, so one case's lines can never satisfy another
    // case.
    for (const TraceCase& c : cases) {
        ExpectInOrder(Traced(c.act), c);
    }
}

}  // namespace
