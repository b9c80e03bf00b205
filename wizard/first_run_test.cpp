// The host's first run against the real programs: vantrell-setup registers pendlewick as the "Config"
// wizard, and the host's first-run check starts it and records the configuration as done only when it
// ends with exit code 0.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "host/core/vantrell_app.h"
#include "platform/program_launcher.h"
#include "platform/registry_store.h"
#include "testing/support/instance_paths.h"
#include "testing/support/temp_home.h"

#ifndef VANTRELL_BIN_DIR
#error "the first-run test needs VANTRELL_BIN_DIR"
#endif

namespace {

// The pid of a child of this process running `name`, 0 while there is none.
pid_t FindChild(const std::string& name) {
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end;
         it.increment(error)) {
        const std::string pid = it->path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream stat(it->path() / "stat");
        std::string line;
        std::getline(stat, line);
        // "pid (comm) state ppid ..."
        const size_t open = line.find('(');
        const size_t close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) {
            continue;
        }
        std::istringstream rest(line.substr(close + 1));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == ::getpid() && line.substr(open + 1, close - open - 1) == name) {
            return static_cast<pid_t>(std::stol(pid));
        }
    }
    return 0;
}

std::string WizardPath() {
    std::vector<std::string> entries;
    RegistryStore::EnumSubKeys(kRoot + "\\Wizards", entries);
    for (const std::string& entry : entries) {
        RegistryValue name;
        RegistryValue path;
        if (RegistryStore::ReadValue(kRoot + "\\Wizards\\" + entry, "Name", name) == kRegistrySuccess &&
            name.data == "Config" &&
            RegistryStore::ReadValue(kRoot + "\\Wizards\\" + entry, "Path", path) == kRegistrySuccess) {
            return path.data;
        }
    }
    return "";
}

}  // namespace

TEST(FirstRunTest, SetupRegistersPendlewickAndTheHostStartsItUntilItIsFinished) {
    TempHome home;
    const std::string setup = std::string(VANTRELL_BIN_DIR) + "/vantrell-setup";
    int exit_code = -1;
    std::string error;
    ASSERT_TRUE(ProgramLauncher::RunAndWait(setup, {setup, "--home", home.Path()}, exit_code, error))
        << error;
    ASSERT_EQ(exit_code, 0);

    const std::string wizard = WizardPath();
    EXPECT_EQ(wizard, std::string(VANTRELL_BIN_DIR) + "/pendlewick");
    EXPECT_EQ(ProgramLauncher::CheckProgram(wizard), "");

    // A first run: the host waits for the wizard; a wizard that ends without finishing leaves the
    // configuration undone, so it is offered again at the next start.
    RegistryStore::WriteDword(kRoot + "\\System", "IdDialog", 0);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::future<bool> run = std::async(std::launch::async, [] { return CVantrellApp::RunFirstWizard(); });
    pid_t child = 0;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (child == 0 && std::chrono::steady_clock::now() < limit &&
           run.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        child = FindChild("pendlewick");
    }
    ASSERT_NE(child, 0) << "the host did not start the wizard";
    EXPECT_NE(run.wait_for(std::chrono::milliseconds(200)), std::future_status::ready)
        << "the host must wait";
    ::kill(child, SIGTERM);
    EXPECT_FALSE(run.get());
    RegistryValue id;
    ASSERT_EQ(RegistryStore::ReadValue(kRoot + "\\System", "IdDialog", id), kRegistrySuccess);
    EXPECT_EQ(id.number, 0u);
}
