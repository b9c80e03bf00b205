// console_file_picker_test.cpp: the console's file pickers, offscreen, while the host writes to its
// database: they must not touch the database files, whose POSIX locks a stray close would drop.
#include "host/console/console_file_picker.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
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
    // A missing file yields "", which the caller skips, so absent WAL or shared-memory files are
    // not an error.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return "";
    }
    std::ostringstream id;
    // Device major and minor in two-digit hex, inode in decimal, as /proc/locks prints them:
    // device 8:1, inode 1234 gives "08:01:1234".
    id << std::hex << std::setfill('0') << std::setw(2) << major(info.st_dev) << ':' << std::setw(2)
       << minor(info.st_dev) << ':' << std::dec << info.st_ino;
    return id.str();
}

// One reading of this process's POSIX lock entries on the given files, one line each.
std::set<std::string> ReadPosixLocksOn(const std::vector<std::string>& paths) {
    // Ids of the files that exist now; only locks on these are kept.
    std::set<std::string> ids;
    for (const std::string& path : paths) {
        const std::string id = LockId(path);
        if (!id.empty()) {
            ids.insert(id);
        }
    }
    std::set<std::string> held;
    // A line reads like "1: POSIX ADVISORY WRITE pid id start end": number, kind, mode, access,
    // owner, file id and byte range.
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, pid, id, start, end;
        fields >> number >> kind;
        // Waiter lines carry an extra "->" field that would shift every later field, so they are
        // skipped.
        if (kind == "->") {  // a waiter, listed under the lock it waits for
            continue;
        }
        fields >> mode >> access >> pid >> id >> start >> end;
        // Only POSIX record locks of this process on the given files count; flock locks and other
        // processes' locks are left out.
        if (kind == "POSIX" && pid == std::to_string(::getpid()) && ids.count(id) != 0) {
            // Access and range are part of each entry, so a lock turning from READ to WRITE or
            // changing its range shows as a difference.
            held.insert(access + " " + id + " " + start + " " + end);
        }
    }
    return held;
}

// The kernel writes /proc/locks a page at a time, and other processes take and drop locks between
// pages, so one reading may show an entry twice or miss one: take two readings that agree.
std::set<std::string> PosixLocksOn(const std::vector<std::string>& paths) {
    // At most 21 readings; when no two successive ones agree, the last is returned.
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
    // Builds the dialog under the given parent and calls its Browse(), which blocks until the
    // picker closes.
    std::function<void(QWidget*)> open;  // shows the picker modally, as its "..." button does
};

class ConsoleFilePickerTest : public ConsoleDatabaseTest {
protected:
    // Each test works on the fixture's database in write-ahead mode, with two extra plain files in
    // the instance folder.
    void SetUp() override {
        GuiApplication();
        ConsoleDatabaseTest::SetUp();
        // Write-ahead mode makes a write lock the -wal and -shm files too, so more descriptors are
        // at stake.
        ASSERT_TRUE(UseWriteAheadLog(m_Connection));
        m_Database = m_Home.Path() + "/vantrell.db";
        // With the database these give the instance folder at least three entries, the count the
        // wait in OpenAndCancel needs.
        m_Home.Write("registry.reg.lock", "");
        m_Home.Write("plain.txt", "text");
    }

    // Opens one picker through its dialog, walks it into the instance folder, waits until every
    // file there has its icon and type, and presses Escape.
    void OpenAndCancel(const PickerCase& picker) {
        // Set only when the timer finds a file dialog, so a picker that never opened fails the
        // test.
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
            // The picker must not start inside the instance folder: rfind at 0 is 0 only when
            // start begins with that path.
            EXPECT_NE(start.rfind(m_Home.Path(), 0), 0u) << picker.name << " starts in " << start;
            // The test then walks in on purpose, since listing the folder is when icons and types
            // are looked up for the locked files.
            dialog->setDirectory(QString::fromStdString(m_Home.Path()));
            auto* model = dialog->findChild<QFileSystemModel*>();
            ASSERT_NE(model, nullptr);
            // Lists every file, the database files included, whatever filters the picker was built
            // with.
            dialog->setNameFilter(QStringLiteral("All (*)"));
            const QModelIndex folder = model->index(QString::fromStdString(m_Home.Path()));
            EXPECT_TRUE(ProcessEventsUntil([&] {
                if (model->rowCount(folder) < 3) {
                    return false;
                }
                for (int row = 0; row < model->rowCount(folder); ++row) {
                    const QModelIndex entry = model->index(row, 0, folder);
                    // Asking for the icon and type of every entry makes the dialog's icon provider
                    // look at each file, as drawing the view would.
                    model->data(entry, Qt::DecorationRole);
                    if (model->type(entry).isEmpty()) {
                        return false;
                    }
                }
                return true;
            })) << picker.name;
            // Escape rejects the picker, so Browse and picker.open return.
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
        QWidget owner;
        picker.open(&owner);
        EXPECT_TRUE(seen) << picker.name;
    }

    // The database and its write-ahead and shared-memory files, whose locks must survive each
    // picker.
    std::vector<std::string> DatabaseFiles() const {
        return {m_Database, m_Database + "-wal", m_Database + "-shm"};
    }

    std::string m_Database;
};

// With an insert pending in an open transaction, opening and cancelling each picker must leave
// this process's locks exactly as they were, and the commit must still succeed.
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
                // Returning false makes RunInTransaction roll back and report failure.
                return false;
            }
            const std::set<std::string> held = PosixLocksOn(DatabaseFiles());
            // A write that held no lock would make the later comparisons prove nothing.
            EXPECT_FALSE(held.empty()) << "the write holds no lock";
            for (const PickerCase& picker : pickers) {
                OpenAndCancel(picker);
                EXPECT_EQ(PosixLocksOn(DatabaseFiles()), held) << "after the " << picker.name << " picker";
            }
            return true;
        },
        &failure);
    ASSERT_TRUE(committed) << failure;
    // The committed row is read back through SqliteShellQuery, given the database file's path.
    EXPECT_EQ(SqliteShellQuery(m_Database, "SELECT Service FROM ServiceList"),
              std::vector<std::string>{"NEWS"});
}

// Drives one picker: waits until `folder` shows `expected` entries, hands the names shown there and the
// dialog's filters to `look`, then chooses `chosen` (or cancels when it is empty).
void PickIn(const std::string& folder, int expected, const std::string& chosen,
            const std::function<void(const QStringList& shown, const QStringList& filters)>& look) {
    // Captured by value because PickIn returns before the timer fires; the callers' `look`
    // functions capture locals that stay alive until their Browse() returns.
    QTimer::singleShot(0, [=] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            ADD_FAILURE() << "no file picker shown";
            return;
        }
        dialog->setDirectory(QString::fromStdString(folder));
        auto* files = dialog->findChild<QFileSystemModel*>();
        const QModelIndex source = files->index(QString::fromStdString(folder));
        // What the dialog shows: through its filter when it has one.
        QAbstractProxyModel* filter = dialog->proxyModel();
        auto index = [&] { return filter != nullptr ? filter->mapFromSource(source) : source; };
        auto rows = [&] { return filter != nullptr ? filter->rowCount(index()) : files->rowCount(source); };
        // Every file of the folder that the filters let through is listed before anything is chosen.
        ProcessEventsUntil([&] { return rows() >= expected; });
        QStringList shown;
        for (int row = 0; row < rows(); ++row) {
            shown << (filter != nullptr ? filter->index(row, 0, index()) : files->index(row, 0, source))
                         .data()
                         .toString();
        }
        look(shown, dialog->nameFilters());
        if (chosen.empty()) {
            dialog->reject();
        } else {
            // "fileNameEdit" is the file name field of Qt's own dialog, which these pickers always
            // use.
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            name->setText(QString::fromStdString(chosen));
            QTest::keyClick(name, Qt::Key_Return);  // as typing the path and pressing Enter does
            // A dialog still open after Return did not take the typed path.
            if (dialog->isVisible()) {
                ADD_FAILURE() << chosen << " could not be chosen";
                dialog->reject();
            }
        }
    });
}

TEST_F(ConsoleFilePickerTest, PlugInsAreAnyProgramAndHandlersTheFilesTheHostLoads) {
    // Beside the instance folder, not in it: where an operator keeps programs.
    const std::string tools = std::filesystem::path(m_Home.Path()).parent_path() /
                              ("vantrell-picker-tools-" + std::to_string(::getpid()));
    ASSERT_EQ(::mkdir(tools.c_str(), 0755), 0);
    const std::string script = tools + "/tool.sh";
    std::ofstream(script) << "#!/bin/sh\n";
    // Only tool.sh gets execute bits; notes.txt keeps the default mode, so the executables picker
    // hides it.
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    std::ofstream(tools + "/notes.txt") << "text\n";
    // The libraries are empty: the pickers never read contents, only names and modes.
    std::ofstream(tools + "/news.so") << "";
    std::ofstream(tools + "/news.dll") << "";

    CPluginEntryModel plugin(m_Prompt, CPluginEntryModel::kCreate);
    CPluginDialog plugin_dialog(plugin);
    // One entry is awaited: tool.sh is the only file in the folder with execute bits.
    PickIn(tools, 1, script, [&](const QStringList& shown, const QStringList&) {
        EXPECT_TRUE(shown.contains("tool.sh")) << shown.join(QLatin1Char(',')).toStdString();
        EXPECT_FALSE(shown.contains("notes.txt")) << "not a program";
    });
    plugin_dialog.Browse();
    EXPECT_EQ(plugin_dialog.PathField()->text().toStdString(), script);
    QTest::keyClicks(plugin_dialog.NameField(), "Tool");
    plugin_dialog.Done();
    EXPECT_EQ(plugin_dialog.result(), QDialog::Accepted);
    // The plug-in is accepted without any message.
    EXPECT_TRUE(m_Prompt.m_Told.empty());

    CServiceHandlerEntryModel library(&m_Connection, m_Prompt, kRequestHandlers,
                                      CServiceHandlerEntryModel::kAdd);
    CServiceHandlerDialog library_dialog(library);
    // The request-handler picker offers only shared libraries; news.dll is chosen by neither test.
    PickIn(tools, 1, tools + "/news.so", [&](const QStringList&, const QStringList& filters) {
        EXPECT_EQ(filters, QStringList{"Shared Libraries (*.so)"});
    });
    library_dialog.Browse();
    EXPECT_EQ(library_dialog.FileField()->text().toStdString(), tools + "/news.so");

    CServiceHandlerEntryModel script_model(&m_Connection, m_Prompt, kScriptHandlers,
                                           CServiceHandlerEntryModel::kAdd);
    CServiceHandlerDialog script_dialog(script_model);
    // No .csf file exists, so no entry is awaited and an empty choice cancels, which leaves the
    // file field empty.
    PickIn(tools, 0, "", [&](const QStringList&, const QStringList& filters) {
        EXPECT_EQ(filters, QStringList{"CSF Files (*.csf)"});
    });
    script_dialog.Browse();
    EXPECT_TRUE(script_dialog.FileField()->text().isEmpty());
    std::filesystem::remove_all(tools);
}

TEST(PickerStartFolderTest, StartsOutsideTheInstanceFolder) {
    TempHome home;
    const std::string instance = home.Path();
    // Worked cases: "/bin/sh" is a file, so its folder "/bin" is used; a current file inside the
    // instance falls back to home; "/usr/" is cleaned to "/usr"; a home inside or equal to the
    // instance gives "/"; a missing folder falls back to home.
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
    // An instance given with a trailing slash is cleaned before comparing, so a home beneath it is
    // still refused and "/" comes back.
    EXPECT_EQ(PickerStartFolder("", instance + "/", instance + "/bin"), "/") << "instance with a slash";
}

}  // namespace
