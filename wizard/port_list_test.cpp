#include "wizard/port_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "testing/support/temp_home.h"

namespace {

// A dev folder of COM links and a stand-in for /sys/class/tty.
class PortListTest : public ::testing::Test {
protected:
    PortListTest() : m_Dev(m_Home.Path() + "/dev"), m_Sys(m_Home.Path() + "/sys") {
        std::filesystem::create_directories(m_Dev);
        std::filesystem::create_directories(m_Sys);
    }
    void Link(const std::string& name, const std::string& target) {
        ASSERT_EQ(::symlink(target.c_str(), (m_Dev + "/" + name).c_str()), 0);
    }
    void Tty(const std::string& name, const char* type = nullptr) {
        std::filesystem::create_directories(m_Sys + "/" + name);
        if (type != nullptr) {
            m_Home.Write("sys/" + name + "/type", type);
        }
    }
    std::vector<std::string> Ports() const { return ListSerialPorts(m_Dev, m_Sys); }

    TempHome m_Home;
    std::string m_Dev;
    std::string m_Sys;
};

using Names = std::vector<std::string>;

}  // namespace

TEST_F(PortListTest, ComLinksAndSerialDevicesAreListedAsTheSerialLibraryOpensThem) {
    Link("COM12", "/dev/pts/7");
    Link("COM3", "/dev/ttyUSB1");
    Link("COM2", "/dev/ttyS4");
    Tty("ttyS0", "4\n");  // a UART: COM1
    Tty("ttyS1", "0\n");  // no UART behind it
    Tty("ttyS4", "4\n");  // reached through COM2 already
    Tty("ttyS2", "4\n");  // COM3 is a link elsewhere: only its own name reaches it
    Tty("ttyUSB1");       // reached through COM3
    Tty("ttyUSB0");
    Tty("ttyACM10");
    Tty("ttyACM2");
    Tty("tty5");  // a console, not a port
    Tty("ttyUSBx");
    EXPECT_EQ(Ports(), (Names{"COM1", "COM2", "COM3", "COM12", "ttyACM2", "ttyACM10", "ttyS2", "ttyUSB0"}));
}

TEST_F(PortListTest, OnlyComLinksWithANumberCount) {
    Link("COM0", "/dev/null");
    Link("COM07", "/dev/null");
    Link("COMX", "/dev/null");
    Link("LPT1", "/dev/null");
    m_Home.Write("dev/COM4", "a plain file is no link");
    Link("COM5", "/dev/ttyUSB9");  // a dangling link still names the port the gateway opens
    EXPECT_EQ(Ports(), Names{"COM5"});
}

TEST_F(PortListTest, MissingFoldersListNothing) {
    EXPECT_TRUE(ListSerialPorts(m_Home.Path() + "/none", m_Home.Path() + "/none").empty());
}

TEST_F(PortListTest, EveryListedDeviceGetsTheComNumberItIsStoredUnder) {
    Link("COM1", "/dev/pts/7");
    Link("COM3", "/dev/ttyUSB1");
    Tty("ttyS1", "4\n");  // COM2 opens it
    Tty("ttyUSB0");
    Tty("ttyACM0");
    const struct {
        const char* label;
        const char* com;
    } cases[] = {
        {"COM12", "COM12"},                        // a COM label is stored as it is
        {"ttyUSB1", "COM3"},                       // linked before
        {"ttyUSB0", "COM4"},                       // the lowest number no link or UART holds
        {"ttyACM0", "COM5"}, {"ttyUSB0", "COM4"},  // once mapped, the same
        {"../ttyUSB0", ""},  {"ttyUSB0/x", ""},   {"lp0", ""}, {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MapPortToCom(c.label, m_Dev, m_Sys), c.com) << c.label;
    }
    EXPECT_EQ(std::filesystem::read_symlink(m_Dev + "/COM4"), "/dev/ttyUSB0");
    EXPECT_EQ(std::filesystem::read_symlink(m_Dev + "/COM5"), "/dev/ttyACM0");
    // What the list shows afterwards names each device by its COM number.
    EXPECT_EQ(Ports(), (Names{"COM1", "COM2", "COM3", "COM4", "COM5"}));
}
