/*
 * Drives one CSharedSerialObject per test against the bench's modem, linked as COM3 in a private
 * instance folder, and checks both what the caller gets back and what reaches the device. The
 * tests cover open counting and the last close, port names and failure texts, settings parsed and
 * then read back with tcgetattr, lines and bytes read, writes, a hang-up, and the text-entry flag.
 * Tests that wait through silence use ScopedTimingScale, so a 60 s limit takes milliseconds. The
 * library's debug log is checked through the bench's LogText.
 */
#include "serial/shared_serial_object.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/timing_profile.h"
#include "serial/serial_test_support.h"

namespace {

// The next line, or "(none)".
std::string NextLine(CSharedSerialObject& object) {
    // A null ReadLine result becomes "(none)", so a missing line compares as text in EXPECT_EQ.
    SerialLine line(object.ReadLine());
    return line ? std::string(line.get()) : std::string("(none)");
}

}  // namespace

class SharedSerialObjectTest : public ::testing::Test {
protected:
    // This assert ends the test before its body when the modem did not start or link, and prints
    // why.
    void SetUp() override { ASSERT_TRUE(m_Bench.Ready()) << m_Bench.Error(); }

    // Opens COM3 and applies 9600,8,N,1,N.
    void OpenConfigured(CSharedSerialObject& object) {
        ASSERT_EQ(object.OpenPort(SerialTestBench::kPort), 1);
        ASSERT_EQ(object.SetConnectParameter("9600,8,N,1,N"), 1);
    }

    // A member, so each test gets its own home, log settings and modem, torn down after the object
    // the test made on its stack.
    SerialTestBench m_Bench;
};

TEST_F(SharedSerialObjectTest, OpenCountsEveryCallAndTheLastCloseClosesThePort) {
    CSharedSerialObject object;
    ASSERT_EQ(object.OpenPort(3), 1);
    EXPECT_EQ(object.DeviceName(), "COM3");
    ASSERT_EQ(object.SetConnectParameter("9600,8,N,1,H"), 1);
    // SetPortInitialised marks the port initialised whatever its argument, so passing 0 still
    // reads back 1.
    object.SetPortInitialised(0);
    EXPECT_EQ(object.IsPortInitialised(), 1);

    EXPECT_EQ(object.OpenPort(5), 1);  // already open: counted, COM3 stays
    EXPECT_EQ(object.OpenCount(), 2u);
    EXPECT_EQ(object.DeviceName(), "COM3");
    // The count goes from 2 to 1: the port stays open and keeps its settings.
    object.ClosePort();
    EXPECT_TRUE(object.Port().IsOpen());
    EXPECT_TRUE(object.IsConfigured());
    object.ClosePort();
    EXPECT_FALSE(object.Port().IsOpen());
    EXPECT_FALSE(object.IsConfigured());
    EXPECT_EQ(object.IsPortInitialised(), 1);  // kept until the next real open
    // A close with the count already at 0 changes nothing.
    object.ClosePort();
    EXPECT_EQ(object.OpenCount(), 0u);

    ASSERT_EQ(object.OpenPort(3), 1);
    EXPECT_EQ(object.IsPortInitialised(), 0);
    object.ClosePort();
}

TEST_F(SharedSerialObjectTest, PortAboveNineUsesTheLongNameAndAFailedOpenIsNotCounted) {
    // COM12 links to the same modem device, so the open succeeds and only the name differs.
    std::filesystem::create_symlink(m_Bench.Modem().DevicePath(), m_Bench.Home().Path() + "/dev/COM12");
    CSharedSerialObject object;
    ASSERT_EQ(object.OpenPort(12), 1);
    EXPECT_EQ(object.DeviceName(), "\\\\.\\COM12");
    object.ClosePort();

    // COM8 has no link in dev, while 0 and -4 fail the range check before any open. Each failure
    // takes its count back, leaving 0.
    EXPECT_EQ(object.OpenPort(8), 0);  // nothing behind COM8
    EXPECT_EQ(object.OpenPort(0), 0);
    EXPECT_EQ(object.OpenPort(-4), 0);
    EXPECT_EQ(object.OpenCount(), 0u);
}

// Why a port did not open or took no settings, in words that name the device or the settings; an
// operation that succeeds leaves no reason behind.
TEST_F(SharedSerialObjectTest, AFailedOpenOrSettingsSayWhy) {
    const std::string missing = m_Bench.Home().Path() + "/dev/COM8";
    // A link to nothing, so the open fails in the device layer and that layer's own text, the path
    // plus errno, is passed through.
    std::filesystem::create_symlink(m_Bench.Home().Path() + "/dev/no-such-device", missing);
    CSharedSerialObject object;
    EXPECT_STREQ(object.LastFailure(), "");
    EXPECT_EQ(object.OpenPort(8), 0);
    EXPECT_EQ(std::string(object.LastFailure()), missing + ": No such file or directory (2)");
    EXPECT_EQ(object.OpenPort(0), 0);
    EXPECT_STREQ(object.LastFailure(), "0 is not a COM port number");
    // Settings are refused before any parsing while nothing is open.
    EXPECT_EQ(object.SetConnectParameter("9600,8,N,1,N"), 0);
    EXPECT_STREQ(object.LastFailure(), "the port is not open");

    ASSERT_EQ(object.OpenPort(3), 1);
    EXPECT_STREQ(object.LastFailure(), "");
    // The port is open with no settings yet, so this text is parsed and refused; the next valid
    // call clears the reason.
    EXPECT_EQ(object.SetConnectParameter("fast"), 0);
    EXPECT_STREQ(object.LastFailure(), "port settings \"fast\" refused: no bits per second");
    EXPECT_EQ(object.SetConnectParameter("9600,8,N,1,N"), 1);
    EXPECT_STREQ(object.LastFailure(), "");
    object.ClosePort();
}

TEST_F(SharedSerialObjectTest, SettingsAreAppliedOncePerRealOpen) {
    CSharedSerialObject object;
    EXPECT_EQ(object.SetConnectParameter("9600,8,N,1,H"), 0);  // not open
    ASSERT_EQ(object.OpenPort(3), 1);
    ASSERT_EQ(object.SetConnectParameter("9600,8,N,1,H"), 1);
    // Returns 1 because the port is already configured; the tcgetattr read below shows 9600 and 8
    // bits still in force.
    EXPECT_EQ(object.SetConnectParameter("115200,7,E,2,S"), 1);  // no effect until the last close
    termios settings = DeviceSettings(m_Bench.Modem().DevicePath());
    EXPECT_EQ(cfgetospeed(&settings), speed_t(B9600));
    EXPECT_EQ(settings.c_cflag & CSIZE, tcflag_t(CS8));
    object.ClosePort();
    // After the last close, the next real open takes the new settings.
    ASSERT_EQ(object.OpenPort(3), 1);
    EXPECT_EQ(object.SetConnectParameter("115200,7,E,2,S"), 1);
    settings = DeviceSettings(m_Bench.Modem().DevicePath());
    EXPECT_EQ(cfgetospeed(&settings), speed_t(B115200));
    object.ClosePort();
}

// The settings text as the kernel holds it afterwards; the parity letter counts. A pseudo-terminal
// always reports 8 data bits and clears PARENB, so parity shows in INPCK, PARODD and CMSPAR here.
TEST_F(SharedSerialObjectTest, SettingsTextReadBackWithTcgetattr) {
    // Rows cover each parity letter in both cases, 1.5 stop bits, a missing flow field, blanks
    // around fields, and flow or parity letters outside the lists, which give none.
    const struct {
        const char* text;
        speed_t speed;
        tcflag_t size;
        tcflag_t parity;  // PARODD, CMSPAR bits
        bool check;       // INPCK
        bool two_stop;
        bool rtscts;
        bool xonxoff;
    } cases[] = {
        {"9600,8,N,1,H", B9600, CS8, 0, false, false, true, false},
        {"115200,8,E,2,s", B115200, CS8, 0, true, true, false, true},
        {"9600,8,N,1,X", B9600, CS8, 0, false, false, false, false},
        {"19200,8,O,1,N", B19200, CS8, PARODD, true, false, false, false},
        {"9600,8,M,1,N", B9600, CS8, PARODD | CMSPAR, true, false, false, false},
        {"9600,8,s,1,N", B9600, CS8, CMSPAR, true, false, false, false},
        {"9600,8,N,1.5,H", B9600, CS8, 0, false, true, true, false},
        {"38400,8,N,1", B38400, CS8, 0, false, false, false, false},
        {" 57600 , 8 , e , 1 , h ", B57600, CS8, 0, true, false, true, false},
        {"9600,8,Q,1,H", B9600, CS8, 0, false, false, true, false},  // any other letter: no parity
        {"9600,8,x,1,N", B9600, CS8, 0, false, false, false, false},
    };
    // A fresh object per row, opened and closed, so each row's text is applied on a real open
    // instead of being ignored as a repeat.
    for (const auto& c : cases) {
        CSharedSerialObject object;
        ASSERT_EQ(object.OpenPort(3), 1) << c.text;
        ASSERT_EQ(object.SetConnectParameter(c.text), 1) << c.text;
        const termios s = DeviceSettings(m_Bench.Modem().DevicePath());
        EXPECT_EQ(cfgetospeed(&s), c.speed) << c.text;
        EXPECT_EQ(s.c_cflag & CSIZE, c.size) << c.text;
        EXPECT_EQ(s.c_cflag & (PARODD | CMSPAR), c.parity) << c.text;
        EXPECT_EQ((s.c_iflag & INPCK) != 0, c.check) << c.text;
        EXPECT_EQ((s.c_cflag & CSTOPB) != 0, c.two_stop) << c.text;
        EXPECT_EQ((s.c_cflag & CRTSCTS) != 0, c.rtscts) << c.text;
        // Software handshaking counts only when IXON and IXOFF are both set.
        EXPECT_EQ((s.c_iflag & (IXON | IXOFF)) == (IXON | IXOFF), c.xonxoff) << c.text;
        object.ClosePort();
    }
    // Refused texts: empty, a word for the rate, only the rate, 9 data bits, a parity word, a
    // digit as parity, 3 stop bits, and 12345, which passes the parser so its refusal comes from
    // the port's Setup.
    for (const char* text : {"", "fast,8,N,1,H", "9600", "9600,9,N,1,H", "9600,8,None,1,H", "9600,8,1,1,H",
                             "9600,8,N,3,H", "12345,8,N,1,H"}) {
        CSharedSerialObject object;
        ASSERT_EQ(object.OpenPort(3), 1) << text;
        EXPECT_EQ(object.SetConnectParameter(text), 0) << text;
        // A refused text leaves the object unconfigured, so reads and writes stay refused.
        EXPECT_FALSE(object.IsConfigured()) << text;
        object.ClosePort();
    }
}

// Any parity letter is taken: N, O, E, M and S give their parity, any other letter none, said once
// in the library's debug log.
TEST_F(SharedSerialObjectTest, ParityLetterOutsideTheListMeansNoParityAndIsLoggedOnce) {
    CSharedSerialObject object;
    ASSERT_EQ(object.OpenPort(3), 1);
    ASSERT_EQ(object.SetConnectParameter("9600,8,Q,1,H"), 1);
    EXPECT_TRUE(object.IsConfigured());
    const termios s = DeviceSettings(m_Bench.Modem().DevicePath());
    EXPECT_EQ(s.c_iflag & INPCK, tcflag_t(0));
    EXPECT_EQ(s.c_cflag & (PARODD | CMSPAR), tcflag_t(0));
    const std::string log = m_Bench.LogText();
    const std::string note = "parity letter Q is none of N, O, E, M, S: no parity";
    ASSERT_NE(log.find(note), std::string::npos) << log;
    // A second search from just after the first hit must find nothing, so the remark was written
    // once.
    EXPECT_EQ(log.find(note, log.find(note) + 1), std::string::npos) << "one line";
    object.ClosePort();
}

TEST_F(SharedSerialObjectTest, ReadLineKeepsTheCrAndDropsLeadingBlanks) {
    ScopedTimingScale fast(0.001);  // the 60 s line time-out becomes 60 ms
    CSharedSerialObject object;
    OpenConfigured(object);
    // A lone CR is a blank line and is cleared, so only the idle limit ends that read. Text
    // without a CR is lost the same way.
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"modem answer", "\r\nOK\r\n", {"OK\r"}},
        {"blanks and feeds before", " \t\n\v\f\r+CMGS: 17\r", {"+CMGS: 17\r"}},
        {"blank lines skipped", "\r\n\r\n  \r\nERROR\r", {"ERROR\r"}},
        {"two lines at once", "A\rB\r", {"A\r", "B\r"}},
        {"600 bytes", std::string(600, 'x') + "\r", {std::string(600, 'x') + "\r"}},
        {"lone CR then silence", "\r", {"(none)"}},
        {"silence", "", {"(none)"}},
        {"text without CR then silence", "OK", {"(none)"}},
    };
    // Cases run in order on one object, so bytes a case leaves queued, such as the "\n" after
    // "OK\r", become leading blanks of the next case's line.
    for (const auto& c : cases) {
        m_Bench.Modem().Send(c.bytes);
        for (const std::string& expected : c.lines) {
            EXPECT_EQ(NextLine(object), expected) << c.name;
        }
    }
    const std::string log = m_Bench.LogText();
    EXPECT_NE(log.find("\n Read From COM Port : OK\r"), std::string::npos);
}

TEST_F(SharedSerialObjectTest, LineWithoutEndIsDroppedAtItsLimit) {
    ScopedTimingScale fast(0.01);
    CSharedSerialObject object;
    OpenConfigured(object);
    // Sent from a second thread, so the 65 546 bytes can go out while ReadLine is draining them.
    std::thread sender(
        [&] { m_Bench.Modem().Send(std::string(CSharedSerialObject::kMaxLineBytes + 10, 'y') + "\rOK\r"); });
    // ReadLine gives up once the line reaches kMaxLineBytes bytes without a CR.
    EXPECT_EQ(NextLine(object), "(none)");
    sender.join();
    EXPECT_EQ(NextLine(object), std::string(10, 'y') + "\r");  // what came after the limit
    EXPECT_EQ(NextLine(object), "OK\r");
}

TEST_F(SharedSerialObjectTest, ReadBytesAndWriteStringNeedAnOpenConfiguredPort) {
    CSharedSerialObject object;
    char buffer[8] = {};
    EXPECT_EQ(object.ReadBytes(buffer, 8, 0), -1);
    EXPECT_EQ(object.WriteString("AT\r"), 0);
    ASSERT_EQ(object.OpenPort(3), 1);
    EXPECT_EQ(object.ReadBytes(buffer, 8, 0), -1);  // open but not configured
    EXPECT_EQ(object.WriteString("AT\r"), 0);
    ASSERT_EQ(object.SetConnectParameter("9600,8,N,1,N"), 1);
    EXPECT_EQ(object.ReadBytes(buffer, 0, 0), -1);
    EXPECT_EQ(object.ReadBytes(nullptr, 8, 0), -1);
    // The read is non-blocking, so an empty queue gives 0 at once instead of waiting.
    EXPECT_EQ(object.ReadBytes(buffer, 8, 0), 0);  // nothing waiting
    EXPECT_EQ(object.WriteString(nullptr), 0);
    // An empty text has nothing to write and still succeeds.
    EXPECT_EQ(object.WriteString(""), 1);
    EXPECT_EQ(object.WriteString("AT+CMGF=0\r"), 1);
    // The modem may see the bytes after WriteString returns, so the test waits up to 5 s for them.
    EXPECT_TRUE(m_Bench.Modem().AwaitReceived("AT+CMGF=0\r", std::chrono::seconds(5)));
    EXPECT_EQ(m_Bench.Modem().Received(), "AT+CMGF=0\r");
    EXPECT_NE(m_Bench.LogText().find("\n Written To COM Port : AT+CMGF=0\r"), std::string::npos);
}

TEST_F(SharedSerialObjectTest, ModemDialogueThroughTheObject) {
    ScopedTimingScale fast(0.01);
    std::string error;
    ASSERT_TRUE(m_Bench.Modem().AddRules("AT+CMGS=* => >\nPDU => +CMGS: 17 | OK\nAT* => OK", &error));
    CSharedSerialObject object;
    // The lock is taken before the open and released only after the close, so the whole exchange
    // runs under it.
    ASSERT_EQ(object.Lock(kSerialWaitInfinite), 1);
    OpenConfigured(object);
    ASSERT_EQ(object.WriteString("AT+CMGS=16\r"), 1);
    // The prompt has no CR: it is read with ReadBytes.
    std::string prompt;
    // Polls ReadBytes, sleeping 2 ms after an empty read, for at most 500 tries until the "> "
    // prompt shows.
    for (int tries = 0; tries < 500 && prompt.find("> ") == std::string::npos; ++tries) {
        char buffer[4] = {};
        const int n = object.ReadBytes(buffer, 4, 0);
        ASSERT_GE(n, 0);
        prompt.append(buffer, static_cast<std::size_t>(n));
        if (n == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    EXPECT_EQ(prompt, "\r\n> ");
    // The PDU ends with Ctrl-Z (0x1A); the last check shows the modem records it without that
    // byte.
    ASSERT_EQ(object.WriteString("00110005912143F50000AA05E8329BFD06\x1A"), 1);
    EXPECT_EQ(NextLine(object), "+CMGS: 17\r");
    EXPECT_EQ(NextLine(object), "OK\r");
    object.ClosePort();
    object.Unlock();
    EXPECT_EQ(m_Bench.Modem().Pdus(), std::vector<std::string>{"00110005912143F50000AA05E8329BFD06"});
}

TEST_F(SharedSerialObjectTest, DeviceThatHangsUpEndsTheReadAtOnce) {
    CSharedSerialObject object;
    OpenConfigured(object);
    m_Bench.Modem().Send("OK\r");
    EXPECT_EQ(NextLine(object), "OK\r");
    m_Bench.Modem().Stop();  // the other side of the pair goes away
    // No ScopedTimingScale in this test, so only the hang-up path can end the read well inside 30
    // s; the idle limit would take 60 s.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(NextLine(object), "(none)");
    // Not the 60 s line time-out: a hang-up is a read error.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    char buffer[4];
    // After the hang-up, a plain read also fails with -1.
    EXPECT_EQ(object.ReadBytes(buffer, 4, 0), -1);
}

// The one port the object drives (an open of another number only counts), a wait that sleeps until a
// byte comes, and what is known of a text entry left open: nothing at the start or on another port,
// what the channels said on the same port.
TEST_F(SharedSerialObjectTest, NamesItsOnePortWaitsForBytesAndKeepsWhatIsKnownOfATextEntry) {
    // The same modem under a second number, so that a port of another number opens.
    std::filesystem::create_symlink(m_Bench.Modem().DevicePath(), m_Bench.Home().Path() + "/dev/COM4");
    CSharedSerialObject object;
    EXPECT_EQ(object.OpenPortNumber(), 0);
    // Before any open, WaitForBytes refuses at once, and the flag starts at 1 because nothing is
    // known yet.
    EXPECT_EQ(object.WaitForBytes(0), -1);
    EXPECT_EQ(object.TextEntryMayBeOpen(), 1);
    OpenConfigured(object);
    EXPECT_EQ(object.OpenPortNumber(), 3);
    // Only counted: the object keeps driving COM3.
    ASSERT_EQ(object.OpenPort(4), 1);
    EXPECT_EQ(object.OpenPortNumber(), 3);
    object.ClosePort();

    // Nothing is queued, so the 20 ms wait times out with 0.
    EXPECT_EQ(object.WaitForBytes(20), 0);
    ASSERT_TRUE(m_Bench.Modem().Send("x"));
    EXPECT_EQ(object.WaitForBytes(10000), 1);
    char byte = 0;
    // The byte that woke the wait is still there to read.
    EXPECT_EQ(object.ReadBytes(&byte, 1, 0), 1);

    object.SetTextEntryMayBeOpen(0);
    object.ClosePort();
    EXPECT_EQ(object.OpenPortNumber(), 0);
    OpenConfigured(object);
    EXPECT_EQ(object.TextEntryMayBeOpen(), 0) << "the same modem";
    object.SetTextEntryMayBeOpen(1);
    EXPECT_EQ(object.TextEntryMayBeOpen(), 1);
    object.SetTextEntryMayBeOpen(0);
    object.ClosePort();
    // A real open of another number resets the flag to 1, whatever was set on COM3.
    ASSERT_EQ(object.OpenPort(4), 1);
    EXPECT_EQ(object.OpenPortNumber(), 4);
    EXPECT_EQ(object.TextEntryMayBeOpen(), 1) << "another modem";
    object.ClosePort();
}
