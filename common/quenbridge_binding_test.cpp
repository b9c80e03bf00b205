/*
 * Binds QuenbridgeBinding to real files whose paths are written into the channel's registry value
 * before each Bind: this build's Quenbridge.so, a system maths library, a file that is not a
 * library, missing paths and a folder. The tests check the object pointer, the texts passed to the
 * report callback, and the wording of FailureDetail. The last test goes through ModemPort,
 * checking that it keeps the binding's reason and that a control byte in the path appears escaped.
 */
#include "common/quenbridge_binding.h"

#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "common/modem_port.h"
#include "common/registry_layout.h"
#include "platform/registry_store.h"
#include "testing/support/temp_home.h"

namespace {

namespace RL = RegistryLayout;

// Quenbridge.so of this build: lib/ beside the tests' folder.
std::string ModulePath() {
    // /proc/self/exe names the running test binary; two levels up, then lib/, is where the test
    // expects Quenbridge.so.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    return (self.parent_path().parent_path() / "lib" / "Quenbridge.so").string();
}

// A library that loads but is not the serial library (the C library's maths).
std::string OtherLibraryPath() {
    Dl_info info{};
    // dladdr names the shared object that holds cos: a library that loads but has no
    // GetQuenbridge. An empty path comes back when no file name is found.
    double (*cosine)(double) = &::cos;
    ::dladdr(reinterpret_cast<void*>(cosine), &info);
    return info.dli_fname != nullptr ? info.dli_fname : "";
}

void SetQuenbridgeDll(const std::string& channels, const std::string& modem, const std::string& path) {
    const std::string key = std::string(RL::kRoot) + "\\" + channels + "\\" + modem;
    // Return codes are not checked here; a failed write shows up in the later expectations.
    RegistryStore::CreateKey(key);
    RegistryStore::WriteString(key, RL::Channel::kQuenbridgeDll, path);
}

}  // namespace

TEST(QuenbridgeBindingTest, FeedersAndReceiversShareTheOneObjectOfTheProcess) {
    TempHome home;
    ASSERT_TRUE(std::filesystem::exists(ModulePath())) << ModulePath();
    SetQuenbridgeDll(RL::Feeders::kKey, RL::Channel::kGSMModem, ModulePath());
    SetQuenbridgeDll(RL::Receivers::kKey, RL::Channel::kCDMAModem, ModulePath());
    std::vector<std::string> reports;
    auto report = [&](const std::string& text) { reports.push_back(text); };
    {
        QuenbridgeBinding feeder;
        ASSERT_TRUE(feeder.Bind(RL::Feeders::kKey, RL::Channel::kGSMModem, report)) << feeder.FailureDetail();
        QuenbridgeBinding receiver;
        ASSERT_TRUE(receiver.Bind(RL::Receivers::kKey, RL::Channel::kCDMAModem, report));
        // Both channels got the same pointer from GetQuenbridge.
        EXPECT_EQ(feeder.Comm(), receiver.Comm());
        EXPECT_EQ(feeder.Comm()->IsPortInitialised(), 0);
        // After a change made through the feeder's pointer, the receiver's pointer reads 1,
        // showing it is one object.
        feeder.Comm()->SetPortInitialised(0);
        EXPECT_EQ(receiver.Comm()->IsPortInitialised(), 1);
    }
    // Both destructors found FreeQuenbridge, so nothing was reported.
    EXPECT_TRUE(reports.empty());
}

TEST(QuenbridgeBindingTest, MissingOrForeignLibraryLeavesNoObjectAndSaysWhy) {
    TempHome home;
    const struct {
        const char* name;
        // "(none)" makes a case skip the write, which only works because that case runs first in
        // this test's home: later cases leave a value behind.
        std::string path;  // "(none)": the value is not written
        const char* report;
        const char* why;  // in the detail, after the value's name and the path
    } cases[] = {
        {"no value", "(none)", QuenbridgeBinding::kLoadFailed, "names no serial library"},
        {"empty", "", QuenbridgeBinding::kLoadFailed, "names no serial library"},
        {"bare name", "Quenbridge.so", QuenbridgeBinding::kLoadFailed, "is not an absolute path"},
        {"missing file", home.Path() + "/Quenbridge.so", QuenbridgeBinding::kLoadFailed,
         "No such file or directory"},
        {"a folder", home.Path(), QuenbridgeBinding::kLoadFailed, "is not a file"},
        {"not a library", home.Write("fake.so", "not an ELF file"), QuenbridgeBinding::kLoadFailed,
         "does not load"},
        {"another library", OtherLibraryPath(), QuenbridgeBinding::kNoFunction, "has no GetQuenbridge"},
    };
    for (const auto& c : cases) {
        if (c.path != "(none)") {
            SetQuenbridgeDll(RL::Feeders::kKey, RL::Channel::kGSMModem, c.path);
        }
        std::vector<std::string> reports;
        QuenbridgeBinding binding;
        EXPECT_FALSE(binding.Bind(RL::Feeders::kKey, RL::Channel::kGSMModem, [&](const std::string& text) {
            reports.push_back(text);
        })) << c.name;
        EXPECT_EQ(binding.Comm(), nullptr) << c.name;
        // Each failure is reported exactly once.
        EXPECT_EQ(reports, std::vector<std::string>{c.report}) << c.name;
        const std::string& detail = binding.FailureDetail();
        EXPECT_NE(detail.find("QuenbridgeDll of Feeders\\GSMMODEM"), std::string::npos) << detail;
        EXPECT_NE(detail.find(c.why), std::string::npos) << detail;
        if (c.path != "(none)" && !c.path.empty()) {
            // These paths hold no control bytes, so the detail shows them quoted as written.
            EXPECT_NE(detail.find("\"" + c.path + "\""), std::string::npos) << detail;
        }
        // Only the bare-name case may mention "absolute"; no other failure's detail does.
        if (std::string(c.why) != "is not an absolute path") {
            EXPECT_EQ(detail.find("absolute"), std::string::npos) << detail;
        }
    }
}

// A modem channel whose serial library cannot be bound keeps the reason for its report, and a path
// holding control bytes is shown escaped.
TEST(QuenbridgeBindingTest, ModemPortKeepsWhyItHasNoSerialLibrary) {
    TempHome home;
    // The path holds a line feed and does not exist; the detail must show it as "\x0A".
    SetQuenbridgeDll(RL::Receivers::kKey, RL::Channel::kCDMAModem, home.Path() + "/gone\n/Quenbridge.so");
    ModemPort port(nullptr);
    // ModemPort::Bind takes the modem first and the channels key second, the reverse of
    // QuenbridgeBinding::Bind.
    EXPECT_FALSE(port.Bind(RL::Channel::kCDMAModem, RL::Receivers::kKey));
    EXPECT_EQ(port.Comm(), nullptr);
    const std::string& why = port.BindFailure();
    EXPECT_NE(why.find("QuenbridgeDll of Receivers\\CDMAMODEM"), std::string::npos) << why;
    EXPECT_NE(why.find(home.Path() + "/gone\\x0A/Quenbridge.so"), std::string::npos) << why;
    EXPECT_NE(why.find("No such file or directory"), std::string::npos) << why;

    SetQuenbridgeDll(RL::Receivers::kKey, RL::Channel::kCDMAModem, ModulePath());
    ModemPort bound(nullptr);
    EXPECT_TRUE(bound.Bind(RL::Channel::kCDMAModem, RL::Receivers::kKey));
    // A successful bind leaves the reason empty.
    EXPECT_EQ(bound.BindFailure(), "");
}
