/*
 * Tests the process-wide serial library object. Repeated acquires must return one shared object,
 * and only releases of that object may change its count. The built module is loaded by path, must
 * expose just the two C exports, and must carry a scripted modem exchange over a port. When a
 * set-up program is configured, its registry output must name the module's canonical path for each
 * modem channel.
 */
#include "serial/quenbridge_library.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include "platform/timing_profile.h"
#include "serial/serial_test_support.h"
#include "testing/support/child_process.h"

TEST(QuenbridgeLibraryTest, OneObjectPerProcessLivesUntilItsLastReference) {
    SerialTestBench bench;
    // The second acquire must return the same pointer, so the count goes 0→1→2; the log lines
    // checked at the end record both steps.
    CSerialLibraryObject* first = AcquireQuenbridge();
    ASSERT_NE(first, nullptr);
    CSerialLibraryObject* second = AcquireQuenbridge();
    EXPECT_EQ(first, second);
    EXPECT_EQ(QuenbridgeReferenceCount(), 2);

    int stranger = 0;
    ReleaseQuenbridge(reinterpret_cast<CSerialLibraryObject*>(&stranger));  // not the object: ignored
    ReleaseQuenbridge(nullptr);
    EXPECT_EQ(QuenbridgeReferenceCount(), 2);
    // This release takes the count from 2 to 1, so the object must survive for the port call
    // below.
    ReleaseQuenbridge(first);
    EXPECT_EQ(QuenbridgeReferenceCount(), 1);
    EXPECT_EQ(second->OpenPort(3), 1);  // still alive
    second->ClosePort();
    ReleaseQuenbridge(second);
    EXPECT_EQ(QuenbridgeReferenceCount(), 0);
    ReleaseQuenbridge(second);  // gone: ignored
    EXPECT_EQ(QuenbridgeReferenceCount(), 0);

    const std::string log = bench.LogText();
    EXPECT_NE(log.find("libRefCount:1"), std::string::npos) << log;
    EXPECT_NE(log.find("libRefCount:2"), std::string::npos) << log;
}

// The module as the channels load it: by path, two plain C exports, nothing else.
TEST(QuenbridgeLibraryTest, ModuleExportsTheTwoEntriesAndReachesTheModem) {
    SerialTestBench bench;
    ASSERT_TRUE(bench.Ready()) << bench.Error();
    std::string error;
    ASSERT_TRUE(bench.Modem().AddRules("AT => OK", &error));
    ScopedTimingScale fast(0.01);

    // RTLD_LOCAL keeps the module's symbols out of the global scope, so the exports are reachable
    // only through dlsym, as a channel reaches them.
    void* module = ::dlopen(QUENBRIDGE_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << ::dlerror();
    auto get = reinterpret_cast<GetQuenbridgeFunction>(::dlsym(module, kGetQuenbridgeExport));
    auto release = reinterpret_cast<FreeQuenbridgeFunction>(::dlsym(module, kFreeQuenbridgeExport));
    ASSERT_NE(get, nullptr);
    ASSERT_NE(release, nullptr);
    EXPECT_EQ(::dlsym(module, "_Z17AcquireQuenbridgev"), nullptr);  // the library's insides stay hidden

    CSerialLibraryObject* comm = get();
    ASSERT_NE(comm, nullptr);
    // The port is locked with no time limit before it is opened, and it is unlocked only after it
    // is closed.
    ASSERT_EQ(comm->Lock(kSerialWaitInfinite), 1);
    ASSERT_EQ(comm->OpenPort(3), 1);
    ASSERT_EQ(comm->SetConnectParameter("9600,8,N,1,H"), 1);
    ASSERT_EQ(comm->WriteString("AT\r"), 1);
    // The modem rule answers AT with OK, and the line comes back with its carriage return, so the
    // expected text is OK followed by \r.
    SerialLine line(comm->ReadLine());
    ASSERT_TRUE(line);
    EXPECT_STREQ(line.get(), "OK\r");
    comm->ClosePort();
    comm->Unlock();
    // The object is released before dlclose, because after unloading no code of the module may
    // run.
    release(comm);
    ::dlclose(module);
}

#ifdef VANTRELL_SETUP_PROGRAM
// The instance set-up points every modem channel at the library built beside it, and finds it there.
TEST(QuenbridgeLibraryTest, SetupNamesTheBuiltLibraryForEveryModemChannelWithoutAWarning) {
    TempHome home;
    // The set-up program runs in a child process against a temporary home and must exit with 0.
    ChildProcess setup({VANTRELL_SETUP_PROGRAM, "--home", home.Path() + "/instance"}, {});
    ASSERT_EQ(setup.Wait(), 0) << setup.Output();
    EXPECT_EQ(setup.Output().find("Quenbridge.so is not there"), std::string::npos) << setup.Output();
    const std::string registry = TempHome::Read(home.Path() + "/instance/registry.reg");
    const std::string module = std::filesystem::canonical(QUENBRIDGE_MODULE).string();
    // Each of the four channel keys is matched with its closing bracket, so only the section
    // header itself can match.
    for (const char* key :
         {"Feeders\\GSMMODEM]", "Feeders\\CDMAMODEM]", "Receivers\\GSMMODEM]", "Receivers\\CDMAMODEM]"}) {
        const std::size_t at = registry.find(key);
        ASSERT_NE(at, std::string::npos) << key << "\n" << registry;
        // The QuenbridgeDll value must be the first line after the key's header: the offset of the
        // value found from the key must equal the offset just past that line's newline.
        EXPECT_EQ(registry.find("\"QuenbridgeDll\"=\"" + module + "\"", at), registry.find('\n', at) + 1)
            << key << "\n"
            << registry;
    }
}
#endif
