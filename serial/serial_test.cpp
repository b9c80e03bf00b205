/*
 * Tests the mapping of COM names to devices, then CSerial against the test bench, whose modem sits
 * at the far end of COM3. Each CSerial test needs the bench ready. Through the bench the test
 * sends bytes from the modem side, awaits what the port wrote, reads the device's settings back
 * and reads the library's debug log. The log lines are checked word for word because callers match
 * them as they stand.
 */
#include "serial/serial.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "serial/serial_test_support.h"

// A name with a link under the instance home resolves to the link itself; otherwise "COM<n>" gives
// /dev/ttyS<n-1>, so COM4 gives ttyS3 and COM9999, the upper edge, gives ttyS9998. Numbers 0 and
// 10000, a leading zero, a missing or trailing part, another prefix and any path all give "", so
// no name reaches outside these two places.
TEST(ResolveComDeviceTest, ComNamesReachTheInstanceLinkOrTheSerialDevice) {
    TempHome home;
    std::filesystem::create_directories(home.Path() + "/dev");
    // The links' target does not matter: the expected result is the link's path, not where it
    // points.
    std::filesystem::create_symlink("/dev/null", home.Path() + "/dev/COM3");
    std::filesystem::create_symlink("/dev/null", home.Path() + "/dev/COM12");
    const struct {
        const char* name;
        std::string expected;
    } cases[] = {
        {"COM3", home.Path() + "/dev/COM3"},
        {"\\\\.\\COM12", home.Path() + "/dev/COM12"},
        {"COM12", home.Path() + "/dev/COM12"},
        {"COM4", "/dev/ttyS3"},
        {"\\\\.\\COM9999", "/dev/ttyS9998"},
        {"COM0", ""},
        {"COM03", ""},
        {"COM10000", ""},
        {"COM", ""},
        {"COM3x", ""},
        {"LPT1", ""},
        {"/dev/ttyS0", ""},
        {"COM1/../../etc", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ResolveComDevice(c.name), c.expected) << c.name;
    }
}

class SerialTest : public ::testing::Test {
protected:
    // Stops each test at once with the bench's own error when the bench could not be set up.
    void SetUp() override { ASSERT_TRUE(m_Bench.Ready()) << m_Bench.Error(); }

    SerialTestBench m_Bench;
};

// Close on a closed port answers 0, not an error, and only logs. A second Open is refused with
// kAlreadyInitialized but leaves the first open usable, as the write reaching the modem shows.
TEST_F(SerialTest, CloseOfAClosedPortAndASecondOpenAreRefusedAndLogged) {
    CSerial port;
    EXPECT_EQ(port.Close(), 0);
    ASSERT_EQ(port.Open("COM3"), SerialError::kSuccess);
    EXPECT_EQ(port.Open("COM3"), SerialError::kAlreadyInitialized);
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(port.Write("AT\r"), SerialError::kSuccess);
    EXPECT_TRUE(m_Bench.Modem().AwaitReceived("AT\r", std::chrono::seconds(5)));
    const std::string log = m_Bench.LogText();
    EXPECT_NE(log.find("CSerial::Close - Method called when device is not open."), std::string::npos) << log;
    EXPECT_NE(log.find("CSerial::Open - Port already opened."), std::string::npos) << log;
}

TEST_F(SerialTest, MissingDeviceAndPortInUseAreRefused) {
    CSerial port;
    // COM7 has no link, so it resolves to /dev/ttyS6, which does not exist here: kFileNotFound,
    // logged as "open error: 2".
    EXPECT_EQ(port.Open("COM7"), SerialError::kFileNotFound);  // no link, and /dev/ttyS6 is none here
    EXPECT_FALSE(port.IsOpen());
    ASSERT_EQ(port.Open("COM3"), SerialError::kSuccess);
    CSerial second;
    // The open is exclusive, so a second object on the same device gets kAccessDenied, logged as
    // "open error: 5".
    EXPECT_EQ(second.Open("COM3"), SerialError::kAccessDenied);
    EXPECT_FALSE(second.IsOpen());
    const std::string log = m_Bench.LogText();
    EXPECT_NE(log.find("CSerial::Open - Unable to open port."), std::string::npos) << log;
    EXPECT_NE(log.find("open error: 2"), std::string::npos) << log;
    EXPECT_NE(log.find("open error: 5"), std::string::npos) << log;
}

TEST_F(SerialTest, ClosedPortRefusesEveryMethodWithErrorSix) {
    CSerial port;
    EXPECT_EQ(port.Setup(9600, 8, 0, 0), SerialError::kInvalidHandle);
    EXPECT_EQ(port.SetupHandshaking(0), SerialError::kInvalidHandle);
    EXPECT_EQ(port.SetupReadTimeouts(0), SerialError::kInvalidHandle);
    EXPECT_EQ(port.Write("x"), SerialError::kInvalidHandle);
    char byte = 0;
    EXPECT_EQ(port.Read(&byte, 1), SerialError::kInvalidHandle);
    // Getters that return long answer -1 on a closed port; GetEventMask, a DWORD, answers 0.
    EXPECT_EQ(port.GetBaudrate(), -1);
    EXPECT_EQ(port.GetStopBits(), -1);
    EXPECT_EQ(port.GetEventMask(), 0u);
    const std::string log = m_Bench.LogText();
    for (const char* text :
         {"CSerial::Setup - Device is not opened.", "CSerial::SetupHandshaking - Device is not opened.",
          "CSerial::Write - Device is not opened.", "CSerial::Read - Device is not opened.",
          "CSerial::GetBaudrate - Device is not opened.", "CSerial::GetEventMask - Device is not opened."}) {
        EXPECT_NE(log.find(text), std::string::npos) << text;
    }
}

// Callers match these lines as they stand: three of them end without a full stop.
TEST_F(SerialTest, EachCallOnAClosedPortLogsItsOwnLine) {
    CSerial port;
    char byte = 0;
    const struct {
        const char* line;
        std::function<void()> call;
    } cases[] = {
        {"CSerial::Setup - Device is not opened.\n", [&] { port.Setup(9600, 8, 0, 0); }},
        {"CSerial::SetEventChar - Device is not opened\n", [&] { port.SetEventChar('\n'); }},
        {"CSerial::SetMask - Device is not opened\n", [&] { port.SetMask(SerialEvent::kRxChar); }},
        {"CSerial::WaitEvent - Device is not opened\n", [&] { port.WaitEvent(0); }},
        {"CSerial::SetupHandshaking - Device is not opened.\n", [&] { port.SetupHandshaking(0); }},
        {"CSerial::SetupReadTimeouts - Device is not opened.\n", [&] { port.SetupReadTimeouts(0); }},
        {"CSerial::GetBaudrate - Device is not opened.\n", [&] { port.GetBaudrate(); }},
        {"CSerial::GetDataBits - Device is not opened.\n", [&] { port.GetDataBits(); }},
        {"CSerial::GetParity - Device is not opened.\n", [&] { port.GetParity(); }},
        {"CSerial::GetStopBits - Device is not opened.\n", [&] { port.GetStopBits(); }},
        {"CSerial::GetHandshaking - Device is not opened.\n", [&] { port.GetHandshaking(); }},
        {"CSerial::GetEventMask - Device is not opened.\n", [&] { port.GetEventMask(); }},
        {"CSerial::GetEventChar - Device is not opened.\n", [&] { port.GetEventChar(); }},
        {"CSerial::Write - Device is not opened.\n", [&] { port.Write("x"); }},
        {"CSerial::Read - Device is not opened.\n", [&] { port.Read(&byte, 1); }},
    };
    // Each case sets kInvalidHandle, whatever its return type, and logs its own line; the lambdas
    // capture `port` and `byte` by reference, so every case acts on the same closed port.
    for (const auto& c : cases) {
        c.call();
        EXPECT_EQ(port.GetLastError(), SerialError::kInvalidHandle) << c.line;
        // Each line begins with "\n": the next one's start ends this one.
        port.GetEventMask();
        EXPECT_NE(m_Bench.LogText().find(c.line), std::string::npos) << c.line;
    }
}

// Handshake mode 3 and read mode 2 lie outside their enums and fail with kInvalidArg before the
// device is touched. GetHandshaking still reports hardware, so the earlier setting stands.
TEST_F(SerialTest, UnknownModesAreRefusedWithoutTouchingThePort) {
    CSerial port;
    ASSERT_EQ(port.Open("COM3"), SerialError::kSuccess);
    ASSERT_EQ(port.SetupHandshaking(CSerial::kHandshakeHardware), SerialError::kSuccess);
    EXPECT_EQ(port.SetupHandshaking(3), SerialError::kInvalidArg);
    EXPECT_EQ(port.GetHandshaking(), CSerial::kHandshakeHardware);
    EXPECT_EQ(port.SetupReadTimeouts(2), SerialError::kInvalidArg);
}

TEST_F(SerialTest, TimeOutOnAPortOpenedWithoutOverlappedIsRefused) {
    CSerial port;
    ASSERT_EQ(port.Open("COM3", 0, 0, false), SerialError::kSuccess);
    // Any time-out other than kInfinite counts as overlapped use, so 1000 ms is refused on a port
    // opened without it.
    EXPECT_EQ(port.Write("AT\r", nullptr, 1000), SerialError::kInvalidFunction);
    char byte = 0;
    EXPECT_EQ(port.Read(&byte, 1, nullptr, 1000), SerialError::kInvalidFunction);
    const std::string log = m_Bench.LogText();
    EXPECT_NE(log.find("CSerial::Write - Overlapped I/O is disabled, specified parameters are illegal."),
              std::string::npos);
    EXPECT_NE(log.find("CSerial::Read - Overlapped I/O is disabled, specified parameters are illegal."),
              std::string::npos);
}

// Opened overlapped, so a 50 ms time-out is allowed. In blocking mode a read of 4 bytes gets only
// the 2 sent and ends with kTimeout, with `read` set to 2.
TEST_F(SerialTest, BlockingReadThatDoesNotCompleteInTimeReturns1460) {
    CSerial port;
    ASSERT_EQ(port.Open("COM3", 200, 200, true), SerialError::kSuccess);
    ASSERT_EQ(port.SetupReadTimeouts(CSerial::kReadBlocking), SerialError::kSuccess);
    m_Bench.Modem().Send("ab");
    char buffer[4] = {};
    std::size_t read = 0;
    EXPECT_EQ(port.Read(buffer, 4, &read, 50), SerialError::kTimeout);
    EXPECT_EQ(read, 2u);
    ASSERT_EQ(port.SetupReadTimeouts(CSerial::kReadNonBlocking), SerialError::kSuccess);
    // The same read in non-blocking mode returns at once with success and 0 bytes, because nothing
    // more waits.
    EXPECT_EQ(port.Read(buffer, 4, &read, 50), SerialError::kSuccess);
    EXPECT_EQ(read, 0u);
}

TEST_F(SerialTest, SetupSwitchesParityCheckingAndStopBitsAsTheKernelReadsThem) {
    CSerial port;
    ASSERT_EQ(port.Open("COM3"), SerialError::kSuccess);
    ASSERT_EQ(port.Setup(9600, 8, CSerial::kParityEven, CSerial::kStopOne), SerialError::kSuccess);
    termios settings = DeviceSettings(m_Bench.Modem().DevicePath());
    EXPECT_EQ(cfgetospeed(&settings), speed_t(B9600));
    // INPCK shows that parity checking is on. Even parity is checked only as PARODD and CMSPAR
    // being clear, because PARENB is not kept on this device.
    EXPECT_EQ(settings.c_cflag & (PARODD | CMSPAR), 0u);  // even (a pseudo-terminal clears PARENB itself)
    EXPECT_NE(settings.c_iflag & INPCK, 0u);
    EXPECT_EQ(settings.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(port.GetParity(), CSerial::kParityEven);

    ASSERT_EQ(port.Setup(9600, 8, CSerial::kParityNone, CSerial::kStopTwo), SerialError::kSuccess);
    settings = DeviceSettings(m_Bench.Modem().DevicePath());
    EXPECT_EQ(settings.c_iflag & INPCK, 0u);
    EXPECT_NE(settings.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(port.GetStopBits(), CSerial::kStopTwo);
    EXPECT_EQ(port.GetBaudrate(), 9600);
    EXPECT_EQ(port.GetDataBits(), 8);

    // 12345 is no supported speed and 9 data bits are out of range, so both give
    // kInvalidParameter. The following check shows that a refused Setup keeps 9600.
    EXPECT_EQ(port.Setup(12345, 8, 0, 0), SerialError::kInvalidParameter);
    EXPECT_EQ(port.Setup(9600, 9, 0, 0), SerialError::kInvalidParameter);
    EXPECT_EQ(port.GetBaudrate(), 9600);
}
