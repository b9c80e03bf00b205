// console_file_picker_test.cpp: the console's file pickers, offscreen, while the host writes to its
// database: they must not touch the database files, whose POSIX locks a stray close would drop.
#include "host/console/console_file_picker.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iomanip>
#include <set>
#include <sstream>

#include "common/db/vantrell_data_source.h"
#include "host/console/console_test_support.h"
#include "host/console/console_transaction.h"
#include "host/console/registry_list_dialogs.h"
#include "host/gui/gui_test_support.h"

namespace {

// "major:minor:inode" as /proc/locks writes it, "" when the file is missing.
std::string LockId(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return "";
    }
    std::ostringstream id;
    id << std::hex << std::setfill('0') << std::setw(2) << major(info.st_dev) << ':' << std::setw(2)
       << minor(info.st_dev) << ':' << std::dec << info.st_ino;
    return id.str();
}

// One reading of this process's POSIX lock entries on the given files, one line each.
std::set<std::string> ReadPosixLocksOn(const std::vector<std::string>& paths) {
    std::set<std::string> ids;
    for (const std::string& path : paths) {
        const std::string id = LockId(path);
        if (!id.empty()) {
            ids.insert(id);
        }
    }
    std::set<std::string> held;
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, pid, id, start, end;
        fields >> number >> kind;
        if (kind == "->") {  // a waiter, listed under the lock it waits for
            continue;
        }
        fields >> mode >> access >> pid >> id >> start >> end;
        if (kind == "POSIX" && pid == std::to_string(::getpid()) && ids.count(id) != 0) {
            held.insert(access + " " + id + " " + start + " " + end);
        }
    }
    return held;
}

// The kernel writes /proc/locks a page at a time, and other processes take and drop locks between
// pages, so one reading may show an entry twice or miss one: take two readings that agree.
std::set<std::string> PosixLocksOn(const std::vector<std::string>& paths) {
    std::set<std::string> last = ReadPosixLocksOn(paths);
    for (int reading = 0; reading < 20; ++reading) {
        std::set<std::string> next = ReadPosixLocksOn(paths);
        if (next == last) {
            break;
        }
        last = std::move(next);
    }
    return last;
}

struct PickerCase {
    const char* name;
    std::function<void(QWidget*)> open;  // shows the picker modally, as its "..." button does
};

class ConsoleFilePickerTest : public ConsoleDatabaseTest {
protected:
    void SetUp() override {
        GuiApplication();
        ConsoleDatabaseTest::SetUp();
        ASSERT_TRUE(UseWriteAheadLog(m_Connection));
        m_Database = m_Home.Path() + "/vantrell.db";
        m_Home.Write("registry.reg.lock", "");
        m_Home.Write("plain.txt", "text");
    }

    // Opens one picker through its dialog, walks it into the instance folder, waits until every
    // file there has its icon and type, and presses Escape.
    void OpenAndCancel(const PickerCase& picker) {
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr) {
                ADD_FAILURE() << picker.name << ": no file picker shown";
                if (QApplication::activeModalWidget() != nullptr) {
                    QApplication::activeModalWidget()->close();
                }
                return;
            }
            seen = true;
            const std::string start = dialog->directory().absolutePath().toStdString();
            EXPECT_NE(start.rfind(m_Home.Path(), 0), 0u) << picker.name << " starts in " << start;
            dialog->setDirectory(QString::fromStdString(m_Home.Path()));
            auto* model = dialog->findChild<QFileSystemModel*>();
            ASSERT_NE(model, nullptr);
            dialog->setNameFilter(QStringLiteral("All (*)"));
            const QModelIndex folder = model->index(QString::fromStdString(m_Home.Path()));
            EXPECT_TRUE(ProcessEventsUntil([&] {
                if (model->rowCount(folder) < 3) {
                    return false;
                }
                for (int row = 0; row < model->rowCount(folder); ++row) {
                    const QModelIndex entry = model->index(row, 0, folder);
                    model->data(entry, Qt::DecorationRole);
                    if (model->type(entry).isEmpty()) {
                        return false;
                    }
                }
                return true;
            })) << picker.name;
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
        QWidget owner;
        picker.open(&owner);
        EXPECT_TRUE(seen) << picker.name;
    }

    std::vector<std::string> DatabaseFiles() const {
        return {m_Database, m_Database + "-wal", m_Database + "-shm"};
    }

    std::string m_Database;
};

TEST_F(ConsoleFilePickerTest, EveryPickerLeavesTheDatabaseLocksAndTheWriteInFlight) {
    CPluginEntryModel plugin(m_Prompt, CPluginEntryModel::kCreate);
    CServiceHandlerEntryModel library(&m_Connection, m_Prompt, kRequestHandlers,
                                      CServiceHandlerEntryModel::kAdd);
    CServiceHandlerEntryModel script(&m_Connection, m_Prompt, kScriptHandlers,
                                     CServiceHandlerEntryModel::kAdd);
    const PickerCase pickers[] = {
        {"plug-in program", [&](QWidget* parent) { CPluginDialog(plugin, parent).Browse(); }},
        {"request handler", [&](QWidget* parent) { CServiceHandlerDialog(library, parent).Browse(); }},
        {"script handler", [&](QWidget* parent) { CServiceHandlerDialog(script, parent).Browse(); }},
    };
    std::string failure;
    const bool committed = RunInTransaction(
        m_Connection,
        [&] {
            DbStatement insert(m_Connection);
            if (!insert.Execute("INSERT INTO ServiceList (Service) VALUES ('NEWS')")) {
                return false;
            }
            const std::set<std::string> held = PosixLocksOn(DatabaseFiles());
            EXPECT_FALSE(held.empty()) << "the write holds no lock";
            for (const PickerCase& picker : pickers) {
                OpenAndCancel(picker);
                EXPECT_EQ(PosixLocksOn(DatabaseFiles()), held) << "after the " << picker.name << " picker";
            }
            return true;
        },
        &failure);
    ASSERT_TRUE(committed) << failure;
    EXPECT_EQ(SqliteShellQuery(m_Database, "SELECT Service FROM ServiceList"),
              std::vector<std::string>{"NEWS"});
}

TEST(PickerStartFolderTest, StartsOutsideTheInstanceFolder) {
    TempHome home;
    const std::string instance = home.Path();
    struct Case {
        const char* name;
        std::string current;
        std::string home;
        std::string expected;
    } cases[] = {
        {"folder of the current file", "/bin/sh", instance, "/bin"},
        {"current file inside the instance", home.Write("bin/tool", ""), "/usr", "/usr"},
        {"instance given with a trailing slash", instance + "/bin/tool", "/usr/", "/usr"},
        {"home inside the instance", "", instance + "/bin", "/"},
        {"home is the instance", "", instance, "/"},
        {"nothing chosen yet", "", "/usr", "/usr"},
        {"a missing folder", "/no/such/folder/tool", "/usr", "/usr"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PickerStartFolder(c.current, instance, c.home), c.expected) << c.name;
    }
    EXPECT_EQ(PickerStartFolder("", instance + "/", instance + "/bin"), "/") << "instance with a slash";
}

}  // namespace
