/*
 * Drives FakeModem from the port user's side. Each test writes bytes to the device path the modem
 * gives, or to a link to it, then reads until an expected terminator and compares the exact bytes,
 * framing CR LFs included. In-process tests set rules, echo, held messages, unsolicited
 * injections, late answers and hang-ups on a FakeModem object, then check what it recorded through
 * Commands, Pdus, Received and Messages. Program tests start the built program with ChildProcess
 * inside a TempHome, wait for its ready line, open the linked COM port and stop the program with
 * SIGTERM.
 */
#include "testing/fake_modem/fake_modem.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "testing/fake_modem/fake_modem_wire.h"
#include "testing/support/child_process.h"
#include "testing/support/temp_home.h"

namespace {

using std::chrono::milliseconds;
// Upper bound for each wait on the port or the modem; a read that times out returns what it has,
// and the comparison after it then fails.
constexpr milliseconds kLimit{5000};

// The other side of the pair, as a serial port user sees it. Closes on destruction.
class PortSide {
public:
    // O_NOCTTY keeps the port from becoming the test's controlling terminal; a failed open leaves
    // -1, which IsOpen reports.
    explicit PortSide(const std::string& path) : m_nFd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
    ~PortSide() {
        if (m_nFd >= 0) {
            ::close(m_nFd);
        }
    }
    bool IsOpen() const { return m_nFd >= 0; }
    // True once the other side has hung up.
    bool HungUp() const {
        pollfd state{m_nFd, POLLIN, 0};
        // Waits up to a second; a timeout, or readiness without POLLHUP, counts as not hung up.
        return ::poll(&state, 1, 1000) > 0 && (state.revents & POLLHUP) != 0;
    }
    void Write(const std::string& bytes) {
        // A fatal assertion here returns from Write only, so the test goes on and fails at its
        // next check.
        ASSERT_EQ(::write(m_nFd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // Reads until the bytes read hold `until` or the limit ran out.
    std::string ReadUntil(const std::string& until) {
        const auto end = std::chrono::steady_clock::now() + kLimit;
        // Polls in 100 ms slices, so the deadline is checked even when no byte arrives.
        while (m_strPending.find(until) == std::string::npos && std::chrono::steady_clock::now() < end) {
            pollfd in{m_nFd, POLLIN, 0};
            if (::poll(&in, 1, 100) > 0) {
                char buffer[256];
                const ssize_t n = ::read(m_nFd, buffer, sizeof buffer);
                if (n > 0) {
                    m_strPending.append(buffer, static_cast<std::size_t>(n));
                }
            }
        }
        // On timeout everything pending is returned but also kept, so a later call sees it again.
        const std::size_t at = m_strPending.find(until);
        if (at == std::string::npos) {
            return m_strPending;
        }
        // Bytes after the match stay pending: from "\r\nOK\r\n\r\n> " with until "OK\r\n" it
        // returns "\r\nOK\r\n" and keeps "\r\n> " for the next call.
        std::string taken = m_strPending.substr(0, at + until.size());
        m_strPending.erase(0, at + until.size());
        return taken;
    }

private:
    // -1 when the open failed; otherwise closed by the destructor.
    int m_nFd;
    // Bytes read from the port but not yet returned by ReadUntil.
    std::string m_strPending;
};

}  // namespace

// Comment and blank lines are skipped, "[2]" sets how often a rule answers, nothing after "=>"
// means no answer, and " | " splits answer lines; a line without "=>" fails, and the error quotes
// that line.
TEST(FakeModemTest, ParsesRulesWithCountsPrefixesAndSilence) {
    std::vector<FakeModemRule> rules;
    std::string error;
    ASSERT_TRUE(ParseFakeModemRules("# comment\nAT [2] =>\nAT+CMGS=* => >\nPDU => +CMGS: {ref} | OK\n\n",
                                    rules, &error));
    ASSERT_EQ(rules.size(), 3u);
    EXPECT_EQ(rules[0].command, "AT");
    EXPECT_EQ(rules[0].times, 2);
    EXPECT_TRUE(rules[0].answers.empty());
    EXPECT_EQ(rules[1].command, "AT+CMGS=*");
    EXPECT_EQ(rules[2].answers, (std::vector<std::string>{"+CMGS: {ref}", "OK"}));
    EXPECT_FALSE(ParseFakeModemRules("ATZ OK", rules, &error));
    EXPECT_NE(error.find("ATZ OK"), std::string::npos);
}

TEST(FakeModemTest, AnswersCommandsTakesAPduAndRecordsEveryByte) {
    FakeModem modem;
    std::string error;
    // The first AT matches the one-time silent rule; later ones fall through to "AT => OK".
    ASSERT_TRUE(modem.AddRules("AT [1] =>\nAT => OK\nAT+CMGS=* => >\nPDU => +CMGS: {ref} | OK", &error));
    ASSERT_TRUE(modem.Start(&error)) << error;
    PortSide port(modem.DevicePath());
    ASSERT_TRUE(port.IsOpen());

    port.Write("AT\r");
    ASSERT_TRUE(modem.AwaitReceived("AT\r", kLimit));
    port.Write("AT\r");
    EXPECT_EQ(port.ReadUntil("OK\r\n"), "\r\nOK\r\n");  // the first AT got no answer
    port.Write("AT+CMGS=17\r");
    // The prompt goes out as CR LF, '>' and a space, with no line end after it.
    EXPECT_EQ(port.ReadUntil("> "), "\r\n> ");
    // Ctrl-Z ends the PDU; {ref} becomes 1 for the first message sent.
    port.Write("0011000591\x1A");
    EXPECT_EQ(port.ReadUntil("OK\r\n"), "\r\n+CMGS: 1\r\n\r\nOK\r\n");
    port.Write("ATI\r");
    // A command that no rule matches gets ERROR.
    EXPECT_EQ(port.ReadUntil("ERROR\r\n"), "\r\nERROR\r\n");

    // Pdus keeps the hex without its Ctrl-Z, Commands keeps each command without its CR, and
    // Received keeps every byte as written.
    EXPECT_EQ(modem.Pdus(), std::vector<std::string>{"0011000591"});
    EXPECT_EQ(modem.Commands(), (std::vector<std::string>{"AT", "AT", "AT+CMGS=17", "ATI"}));
    EXPECT_EQ(modem.Received(),
              "AT\rAT\rAT+CMGS=17\r0011000591\x1A"
              "ATI\r");
}

TEST(FakeModemTest, EscapeCancelsThePduAndUnsolicitedLinesGoOut) {
    FakeModem modem;
    std::string error;
    ASSERT_TRUE(modem.AddRules("AT+CMGS=* => >", &error));
    ASSERT_TRUE(modem.Start(&error)) << error;
    PortSide port(modem.DevicePath());
    port.Write("AT+CMGS=5\r");
    port.ReadUntil("> ");
    // ESC ends the entry as a cancel: OK comes back and no PDU is recorded.
    port.Write("00\x1B");
    EXPECT_EQ(port.ReadUntil("OK\r\n"), "\r\nOK\r\n");
    EXPECT_TRUE(modem.Pdus().empty());
    // Send writes the given bytes as they are, adding no framing of its own.
    ASSERT_TRUE(modem.Send("\r\n+CDS: 24\r\n"));
    EXPECT_EQ(port.ReadUntil("24\r\n"), "\r\n+CDS: 24\r\n");
}

// Left at the send prompt, as a sender that died after "AT+CMGS" leaves it, the modem takes every byte
// as message text: a command gets no answer, ESC cancels it all, Ctrl-Z sends it all.
TEST(FakeModemTest, LeftAtThePromptItTakesCommandsAsTextUntilEscOrCtrlZ) {
    struct Case {
        bool cancel_answered;
        const char* end;  // what ends the text entry
    };
    // Three cases: ESC with an OK for the cancel, ESC with no answer, and Ctrl-Z, which sends the
    // held text.
    for (const Case& c : {Case{true, "\x1B"}, Case{false, "\x1B"}, Case{true, "\x1A"}}) {
        SCOPED_TRACE(std::string(c.cancel_answered ? "answered " : "silent ") +
                     fake_modem_wire::Visible(c.end));
        FakeModem modem;
        std::string error;
        ASSERT_TRUE(modem.AddRules("AT+CSQ => +CSQ: 20,0 | OK\nAT* => OK\nPDU => +CMGS: {ref} | OK", &error));
        modem.SetCancelAnswer(c.cancel_answered);
        ASSERT_TRUE(modem.Start(&error)) << error;
        PortSide port(modem.DevicePath());
        // Starts with "0011" already taken as text, as if an AT+CMGS had come before.
        modem.LeaveAtPrompt("0011");
        port.Write("ATZ\r");
        ASSERT_TRUE(modem.AwaitReceived("ATZ\r", kLimit));
        port.Write(c.end);
        port.Write("AT+CSQ\r");
        // The CSQ answer follows whatever ended the text: Ctrl-Z brings +CMGS with reference 1, an
        // answered ESC brings OK, and a silent ESC brings nothing.
        const bool sent = c.end[0] == '\x1A';
        const std::string csq = "\r\n+CSQ: 20,0\r\n\r\nOK\r\n";
        EXPECT_EQ(port.ReadUntil(csq), (sent                ? "\r\n+CMGS: 1\r\n\r\nOK\r\n"
                                        : c.cancel_answered ? "\r\nOK\r\n"
                                                            : "") +
                                           csq);
        EXPECT_EQ(modem.Commands(), std::vector<std::string>{"AT+CSQ"}) << "ATZ went into the text";
        // The sent PDU is the held "0011" followed by "ATZ\r", byte for byte.
        EXPECT_EQ(modem.Pdus(), sent ? std::vector<std::string>{"0011ATZ\r"} : std::vector<std::string>{});
    }
}

// Unsolicited lines go out where they were asked for: before the echo, inside it (after a line end
// within it, else in its middle), after it, and before the last line of an answer.
TEST(FakeModemTest, UnsolicitedLinesGoOutAtTheirSpots) {
    FakeModem modem;
    std::string error;
    ASSERT_TRUE(modem.AddRules("AT+CMGS=* => >\nPDU => +CMGS: {ref} | OK", &error));
    modem.SetEcho(true, false);
    ASSERT_TRUE(modem.Start(&error)) << error;
    PortSide port(modem.DevicePath());
    const std::string ring = "\r\nRING\r\n";
    const std::string cmti = "\r\n+CMTI: \"SM\",1\r\n";

    // A count of 1 makes each injection go out once, so the first command shows RING before its
    // echo and the CMTI line after it, ahead of the prompt.
    modem.InjectUnsolicited(FakeModemSpot::kBeforeEcho, {ring}, 1);
    modem.InjectUnsolicited(FakeModemSpot::kAfterEcho, {cmti}, 1);
    port.Write("AT+CMGS=5\r");
    EXPECT_EQ(port.ReadUntil("> "), ring + "AT+CMGS=5\r" + cmti + "\r\n> ");

    // With no count given, the two bursts keep coming in turn: RING at the next cut, then the CMTI
    // line at the cut after that.
    modem.InjectUnsolicited(FakeModemSpot::kInsideEcho, {ring, cmti});
    modem.InjectUnsolicited(FakeModemSpot::kBeforeAnswer, {cmti}, 1);
    // "00AB" has no line end, so its echo is cut in the middle, after "00"; the before-answer line
    // lands ahead of the final OK.
    port.Write("00AB\x1A");
    EXPECT_EQ(port.ReadUntil("OK\r\n"), "00" + ring + "AB" + "\r\n+CMGS: 1\r\n" + cmti + "\r\nOK\r\n");
    port.Write("AT\rAT+CMGS=7\r");
    // Both commands are written at once and come back as one echo, cut after its inner CR; the
    // plain AT has no rule here and is answered OK by AnswerFromStore.
    EXPECT_EQ(port.ReadUntil("> "), "AT\r" + cmti + "AT+CMGS=7\r" + "\r\nOK\r\n\r\n> ");
    // Each spot counts the bursts it sent: two inside the echo, one at each other spot.
    EXPECT_EQ(modem.InjectedCount(FakeModemSpot::kBeforeEcho), 1);
    EXPECT_EQ(modem.InjectedCount(FakeModemSpot::kInsideEcho), 2);
    EXPECT_EQ(modem.InjectedCount(FakeModemSpot::kAfterEcho), 1);
    EXPECT_EQ(modem.InjectedCount(FakeModemSpot::kBeforeAnswer), 1);
    // An empty list stops injections at that spot, so the cancel's OK comes back alone.
    modem.InjectUnsolicited(FakeModemSpot::kInsideEcho, {});
    port.Write("\x1B");
    EXPECT_EQ(port.ReadUntil("OK\r\n"), "\r\nOK\r\n");
}

TEST(FakeModemTest, ProgramLinksTheComPortAndSaysWhenReady) {
    TempHome home;
    home.Write("registry.reg", "");  // --com links into an instance folder only
    // --com 3 links the port as dev/COM3 under the temporary home, and --record writes every
    // received byte to bytes.txt.
    ChildProcess program({FAKE_MODEM_PROGRAM, "--com", "3", "--record", home.File("bytes.txt")}, {});
    ASSERT_TRUE(program.AwaitOutput("ready /dev/", std::chrono::seconds(5))) << program.Output();
    ASSERT_TRUE(program.AwaitOutput("\n", std::chrono::seconds(5)));
    PortSide port(home.Path() + "/dev/COM3");
    ASSERT_TRUE(port.IsOpen());
    port.Write("ATZ\r");
    EXPECT_EQ(port.ReadUntil("OK\r\n"), "\r\nOK\r\n");
    port.Write("AT+CMGS=3\r");
    EXPECT_EQ(port.ReadUntil("> "), "\r\n> ");
    port.Write("ABCD\x1A");
    EXPECT_EQ(port.ReadUntil("OK\r\n"), "\r\n+CMGS: 1\r\n\r\nOK\r\n");
    // SIGTERM ends the program with exit 0; after that the record holds the raw bytes and the COM3
    // link is gone.
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(), 0) << program.Output();
    EXPECT_EQ(TempHome::Read(home.Path() + "/bytes.txt"), "ATZ\rAT+CMGS=3\rABCD\x1A");
    EXPECT_FALSE(access((home.Path() + "/dev/COM3").c_str(), F_OK) == 0);
    // The log shows received bytes with CR written out as a visible \r.
    EXPECT_NE(program.Output().find("<< ATZ\\r"), std::string::npos) << program.Output();
}

// The program without rules answers as a GSM and a CDMA modem do, and holds the incoming messages it
// was given for a receiving channel.
TEST(FakeModemTest, ProgramDefaultsAnswerAGsmAndACdmaSendAndHoldIncomingMessages) {
    TempHome home;
    home.Write("registry.reg", "");  // --com links into an instance folder only
    // --incoming splits at the first colon: the number is "+15550100001" and the text is "HELLO:
    // AGAIN", 12 bytes long, which becomes held message 1.
    ChildProcess program({FAKE_MODEM_PROGRAM, "--com", "4", "--incoming", "+15550100001:HELLO: AGAIN"}, {});
    ASSERT_TRUE(program.AwaitOutput("ready /dev/", std::chrono::seconds(5))) << program.Output();
    ASSERT_TRUE(program.AwaitOutput("\n", std::chrono::seconds(5)));
    PortSide port(home.Path() + "/dev/COM4");
    ASSERT_TRUE(port.IsOpen());
    // The second field, 2, is the text's length, so "Hi" is taken without a terminator; the
    // default rule answers OK, then "$HSMSSD: OK".
    port.Write("AT$HSMSSD=12345,2,0,1\rHi");
    EXPECT_EQ(port.ReadUntil("$HSMSSD: OK\r\n"), "\r\nOK\r\n\r\n$HSMSSD: OK\r\n");
    port.Write("AT+CMGS=3\r");
    EXPECT_EQ(port.ReadUntil("> "), "\r\n> ");
    port.Write("ABCD\x1A");
    EXPECT_EQ(port.ReadUntil("OK\r\n"), "\r\n+CMGS: 1\r\n\r\nOK\r\n");
    port.Write("AT+CSQ\r");
    EXPECT_EQ(port.ReadUntil("OK\r\n"), "\r\nOK\r\n") << "any other command";
    port.Write("AT$HSMSML=1\r");
    // The held message is still unread, so the unread list names index 1.
    EXPECT_EQ(port.ReadUntil("1\r\n"), "\r\n$HSMSML: 1,1\r\n");
    port.Write("AT$HSMSRD=1\r");
    // The answer gives the number, 0 and the text's 12 bytes, then the text itself, with no OK
    // after it.
    EXPECT_EQ(port.ReadUntil("AGAIN\r\n"), "\r\n$HSMSRD: +15550100001,0,12\r\n\r\nHELLO: AGAIN\r\n");
    // The space after '=' brings the "+CMGD: OK" reply.
    port.Write("AT+CMGD= 1 \r");
    EXPECT_EQ(port.ReadUntil("OK\r\n"), "\r\n+CMGD: OK\r\n");
    port.Write("AT+CMGL=4\r");
    EXPECT_EQ(port.ReadUntil("OK\r\n"), "\r\nOK\r\n") << "nothing held any more";
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(), 0) << program.Output();
}

TEST(FakeModemTest, ProgramStartsAtThePromptWhenAsked) {
    TempHome home;
    home.Write("registry.reg", "");  // --com links into an instance folder only
    // The program starts at the send prompt holding "0011", and --silent-cancel makes ESC end the
    // text with no answer.
    ChildProcess program({FAKE_MODEM_PROGRAM, "--com", "3", "--at-prompt", "0011", "--silent-cancel",
                          "--answer", "AT+CSQ => +CSQ: 20,0 | OK"},
                         {});
    ASSERT_TRUE(program.AwaitOutput("ready /dev/", std::chrono::seconds(5))) << program.Output();
    ASSERT_TRUE(program.AwaitOutput("\n", std::chrono::seconds(5)));
    PortSide port(home.Path() + "/dev/COM3");
    ASSERT_TRUE(port.IsOpen());
    port.Write(
        "ATZ\r\x1B"
        "AT+CSQ\r");
    EXPECT_EQ(port.ReadUntil("OK\r\n"), "\r\n+CSQ: 20,0\r\n\r\nOK\r\n")
        << "the ATZ was text, the ESC got no answer";
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(), 0) << program.Output();
    // The log names the starting state and the cancel.
    EXPECT_NE(program.Output().find("-- starts at the send prompt holding: 0011"), std::string::npos)
        << program.Output();
    EXPECT_NE(program.Output().find("-- PDU cancelled"), std::string::npos) << program.Output();
}

TEST(FakeModemTest, ProgramShowsItsDefaultsAndNamesAWrongIncomingMessage) {
    ChildProcess help({FAKE_MODEM_PROGRAM, "--help"}, {});
    EXPECT_EQ(help.Wait(), 0);
    // --help prints the default rules, the else rule last, and exits 0.
    EXPECT_NE(help.Output().find("  AT$HSMSSD=* => OK | $HSMSSD: OK\n  else AT* => OK\n"), std::string::npos)
        << help.Output();
    // An --incoming value without a colon ends with exit 2, and the error names the value.
    ChildProcess wrong({FAKE_MODEM_PROGRAM, "--incoming", "HELLO"}, {});
    EXPECT_EQ(wrong.Wait(), 2);
    EXPECT_NE(wrong.Output().find("not NUMBER:TEXT: HELLO"), std::string::npos) << wrong.Output();
}

// "else" rules come after the held messages' commands; the other rules before them.
TEST(FakeModemTest, ElseRulesAnswerOnlyWhatNoRuleAndNoHeldMessageAnswers) {
    std::vector<FakeModemRule> rules;
    std::string error;
    // The "else" prefix sets after_store and is dropped from the command pattern.
    ASSERT_TRUE(ParseFakeModemRules("else AT* => OK\nAT+CSQ => +CSQ: 20,0 | OK", rules, &error));
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_TRUE(rules[0].after_store);
    EXPECT_EQ(rules[0].command, "AT*");
    EXPECT_FALSE(rules[1].after_store);

    FakeModem modem;
    ASSERT_TRUE(modem.AddRules("else AT* => OK\nAT+CSQ => +CSQ: 20,0 | OK\nAT$HSMSML=2 => ERROR", &error));
    ASSERT_TRUE(modem.Start(&error)) << error;
    // One unread message at index 1, held behind the rules.
    modem.StoreMessage("4711", "hi");
    PortSide port(modem.DevicePath());
    // No rule placed before the store matches "=1", so the store answers it; the "=2" form is
    // caught by the rule first.
    port.Write("AT$HSMSML=1\r");
    EXPECT_EQ(port.ReadUntil("1\r\n"), "\r\n$HSMSML: 1,1\r\n") << "a held message's command";
    port.Write("AT$HSMSML=2\r");
    EXPECT_EQ(port.ReadUntil("ERROR\r\n"), "\r\nERROR\r\n") << "a rule before the held messages";
    port.Write("AT+CSQ\r");
    EXPECT_EQ(port.ReadUntil("OK\r\n"), "\r\n+CSQ: 20,0\r\n\r\nOK\r\n");
    port.Write("AT+CGMI\r");
    EXPECT_EQ(port.ReadUntil("OK\r\n"), "\r\nOK\r\n") << "the else rule";
    port.Write("XYZ\r");
    EXPECT_EQ(port.ReadUntil("ERROR\r\n"), "\r\nERROR\r\n") << "nothing answers it";
}

TEST(FakeModemTest, ProgramSendsUnsolicitedLinesWhereAsked) {
    TempHome home;
    home.Write("registry.reg", "");  // --com links into an instance folder only
    // Each --unsolicited takes a spot name and a text, with " | " separating the lines of one
    // burst.
    ChildProcess program(
        {FAKE_MODEM_PROGRAM, "--com", "3", "--unsolicited",
         "before-answer:+CMT: \"+4711\",,\"26/12/14,23:50:00+00\" | OK", "--unsolicited", "before-echo:RING"},
        {});
    ASSERT_TRUE(program.AwaitOutput("ready /dev/", std::chrono::seconds(5))) << program.Output();
    ASSERT_TRUE(program.AwaitOutput("\n", std::chrono::seconds(5)));
    PortSide port(home.Path() + "/dev/COM3");
    ASSERT_TRUE(port.IsOpen());
    port.Write("ATZ\r");
    // Echo is off here: RING goes out first, and the CMT burst, ending in its own OK line, sits
    // before the final OK of the ATZ answer.
    EXPECT_EQ(port.ReadUntil("OK\r\n\r\nOK\r\n"),
              "\r\nRING\r\n\r\n+CMT: \"+4711\",,\"26/12/14,23:50:00+00\"\r\nOK\r\n\r\nOK\r\n");
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(), 0) << program.Output();

    // An unknown spot name ends with exit 2, and the error quotes the argument.
    ChildProcess wrong({FAKE_MODEM_PROGRAM, "--unsolicited", "sometime:RING"}, {});
    EXPECT_EQ(wrong.Wait(), 2);
    EXPECT_NE(wrong.Output().find("sometime:RING"), std::string::npos) << wrong.Output();
}

TEST(FakeModemTest, MessagesAreKeptWithTheirNumberAndARefusedNumberIsRefused) {
    FakeModem modem;
    std::string error;
    ASSERT_TRUE(
        modem.AddRules("AT+CMGS=* => >\nPDU => +CMGS: {ref} | OK\nAT$HSMSSD=* => $HSMSSD: OK", &error));
    // AddRulesFirst puts this one-time rule ahead of the others, so only the first PDU gets error
    // 310.
    ASSERT_TRUE(modem.AddRulesFirst("PDU [1] => +CMS ERROR: 310", &error));
    // A message to this number is refused with error 500, in PDU mode and in text mode alike.
    modem.RefuseNumber("+4917099");
    ASSERT_TRUE(modem.Start(&error)) << error;
    PortSide port(modem.DevicePath());

    // International 491701234567 ("0C 91" and swapped digits), then 4917099, then the same again.
    const std::string to_first = "0011000C9194711032547600000003E8329B";
    const std::string to_refused = "0011000791947190F900000003E8329B";
    port.Write("AT+CMGS=18\r");
    port.ReadUntil("> ");
    port.Write(to_first + "\x1A");
    EXPECT_EQ(port.ReadUntil("310\r\n"), "\r\n+CMS ERROR: 310\r\n") << "the rule added first";
    port.Write("AT+CMGS=16\r");
    port.ReadUntil("> ");
    port.Write(to_refused + "\x1A");
    EXPECT_EQ(port.ReadUntil("500\r\n"), "\r\n+CMS ERROR: 500\r\n");
    port.Write("AT+CMGS=\"+4917099\"\r");  // text mode names the number in the command
    port.ReadUntil("> ");
    port.Write("text\x1A");
    EXPECT_EQ(port.ReadUntil("500\r\n"), "\r\n+CMS ERROR: 500\r\n");
    port.Write("AT+CMGS=18\r");
    port.ReadUntil("> ");
    port.Write(to_first + "\x1A");
    // Reference 4: the three refused attempts before it took references 1 to 3.
    EXPECT_EQ(port.ReadUntil("OK\r\n"), "\r\n+CMGS: 4\r\n\r\nOK\r\n");
    // A CDMA text is taken by its length, line ends and all, and answered after it.
    port.Write("AT$HSMSSD=12345,9,0,1\rhi\r\nAT+X\r");
    EXPECT_EQ(port.ReadUntil("OK\r\n"), "\r\n$HSMSSD: OK\r\n");

    // Every attempt is recorded, refused or not, with its number taken from the PDU or from the
    // command.
    const std::vector<FakeModemMessage> messages = modem.Messages();
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_EQ(messages[0].number, "+491701234567");
    EXPECT_FALSE(messages[0].accepted);
    EXPECT_EQ(messages[1].number, "+4917099");
    EXPECT_FALSE(messages[1].accepted);
    EXPECT_EQ(messages[2].body, "text");
    EXPECT_FALSE(messages[2].accepted);
    EXPECT_TRUE(messages[3].accepted);
    EXPECT_EQ(messages[4].number, "12345");
    EXPECT_EQ(messages[4].body, "hi\r\nAT+X\r");
    EXPECT_TRUE(messages[4].accepted);
}

TEST(FakeModemTest, LateAnswerInOrderGoesOutBeforeTheNextAnswer) {
    FakeModem modem;
    std::string error;
    ASSERT_TRUE(modem.AddRules("AT => OK\nAT+CMGS=* => >\nPDU => +CMGS: {ref} | OK", &error));
    // Set so that the answer to the PDU is held back; the test shows it going out ahead of the
    // next command's answer.
    modem.AnswerLate(std::chrono::seconds(30), 1, true);
    // Answers go out in pieces, and ReadUntil joins them back together.
    modem.SplitAnswers(1);
    ASSERT_TRUE(modem.Start(&error)) << error;
    PortSide port(modem.DevicePath());
    port.Write("AT+CMGS=3\r");
    EXPECT_EQ(port.ReadUntil("> "), "\r\n> ") << "written in pieces, read whole";
    port.Write("ABC\x1A");
    // The PDU has arrived, yet no +CMGS is sent within 100 ms.
    ASSERT_TRUE(modem.AwaitReceived("\x1A", kLimit));
    EXPECT_FALSE(modem.AwaitSent("+CMGS: 1", 1, milliseconds(100))) << "held back";
    port.Write("AT\r");
    // The held answer goes out before the OK for AT.
    EXPECT_EQ(port.ReadUntil("OK\r\n\r\nOK\r\n"), "\r\n+CMGS: 1\r\n\r\nOK\r\n\r\nOK\r\n");
}

TEST(FakeModemTest, HangUpAndRestartComeBackUnderTheLinkAndOpensAreCounted) {
    TempHome home;
    FakeModem modem;
    std::string error;
    ASSERT_TRUE(modem.AddRules("AT => OK", &error));
    ASSERT_TRUE(modem.Start(&error)) << error;
    const std::string link = home.Path() + "/COM3";
    // LinkAs gives a path to the modem's port that stays usable across restarts.
    ASSERT_TRUE(modem.LinkAs(link, &error)) << error;
    // Connections counts opens of the port; there are none yet.
    EXPECT_EQ(modem.Connections(), 0);
    {
        PortSide port(link);
        port.Write("AT\r");
        EXPECT_EQ(port.ReadUntil("OK\r\n"), "\r\nOK\r\n");
        // From here on, a command such as ATD112 makes the modem hang up and restart.
        modem.HangUpOn("ATD");
        port.Write("ATD112\r");
        ASSERT_TRUE(modem.AwaitRestarts(1, kLimit));
        EXPECT_TRUE(port.HungUp());
    }
    {
        PortSide port(link);
        port.Write("AT\r");
        EXPECT_EQ(port.ReadUntil("OK\r\n"), "\r\nOK\r\n") << "back under the link";
        // Restart also hangs up on the open side, and a new open through the link then works.
        ASSERT_TRUE(modem.Restart());
        EXPECT_TRUE(port.HungUp());
        PortSide again(link);
        EXPECT_TRUE(again.IsOpen());
    }
    // Three opens: the first port, the second one, and again.
    EXPECT_EQ(modem.Connections(), 3);
    // Commands are kept across restarts.
    EXPECT_EQ(modem.Commands(), (std::vector<std::string>{"AT", "ATD112", "AT"}));
}

TEST(FakeModemTest, StoredMessagesAreListedReadAndDeleted) {
    FakeModem modem;
    std::string error;
    // No rules: every answer comes from the held messages and from the plain commands
    // AnswerFromStore covers.
    ASSERT_TRUE(modem.Start(&error)) << error;
    PortSide port(modem.DevicePath());
    // Indexes start at 1 and grow by one per message.
    EXPECT_EQ(modem.StoreMessage("+4915112345678", "hello"), 1);
    EXPECT_EQ(modem.StoreMessage("4711", "ref \x03"), 2);
    const std::string hello = "00040D91945111325476F800006221422212040005E8329BFD06";
    const std::string raw =
        "0004048174110004622142221204000572656620"
        "03";

    // AT+CMGL=4 lists in PDU form, a header and then a hex line per message; 25 and 20 come from
    // 52 and 42 hex digits halved, less one.
    port.Write("AT+CMGL=4\r");
    EXPECT_EQ(port.ReadUntil("OK\r\n"), "\r\n+CMGL: 1,0,,25\r\n\r\n" + hello +
                                            "\r\n\r\n+CMGL: 2,0,,20\r\n\r\n" + raw + "\r\n\r\nOK\r\n");
    // Text mode from here on, which changes the form of the AT+CMGR answer.
    port.Write("AT+CMGF=1\r");
    port.ReadUntil("OK\r\n");
    port.Write("AT+CMGR=2\r");
    // The answer still says unread; the read itself marks the message read.
    EXPECT_EQ(port.ReadUntil("OK\r\n"),
              "\r\n+CMGR: 2,\"REC UNREAD\",\"4711\",,\"26/12/14,23:50:00+00\"\r\n\r\nref \x03\r\n\r\nOK\r\n");
    port.Write("AT+CMGD=1\r");
    EXPECT_EQ(port.ReadUntil("OK\r\n"), "\r\nOK\r\n");
    port.Write("AT+CMGL=\"ALL\"\r");
    // Message 1 is gone, and message 2 now shows as read.
    EXPECT_EQ(port.ReadUntil("OK\r\n"),
              "\r\n+CMGL: 2,\"REC READ\",\"4711\",,\"26/12/14,23:50:00+00\"\r\nref \x03\r\n\r\nOK\r\n");
    EXPECT_EQ(modem.StoredIndexes(), std::vector<int>{2});

    // The CDMA modem's list, read and delete.
    port.Write("AT$HSMSML=1\r");
    EXPECT_EQ(port.ReadUntil(",\r\n"), "\r\n$HSMSML: ,\r\n") << "no unread one left";
    port.Write("AT$HSMSML=2\r");
    // "=2" lists read messages, and message 2 was read above.
    EXPECT_EQ(port.ReadUntil("1\r\n"), "\r\n$HSMSML: 2,1\r\n");
    port.Write("AT$HSMSRD=2\r");
    // 5 is the byte count of "ref \x03".
    EXPECT_EQ(port.ReadUntil("\x03\r\n"), "\r\n$HSMSRD: 4711,0,5\r\n\r\nref \x03\r\n");
    port.Write("AT+CMGD= 2 \r");
    EXPECT_EQ(port.ReadUntil("OK\r\n"), "\r\n+CMGD: OK\r\n");
    EXPECT_TRUE(modem.StoredIndexes().empty());
}

// A text-mode listing is framed as a modem frames it, each text as stored; after "AT+CSDH=1" (taken,
// not refused by a rule) and until "ATZ", each header ends in the type of address and the length.
TEST(FakeModemTest, TextModeListingKeepsLineBreaksAndGivesLengthsAfterCSDH) {
    FakeModem modem;
    std::string error;
    // The first AT+CSDH=1 is refused by this rule, so lengths stay off; the second one falls
    // through to the built-in OK.
    ASSERT_TRUE(modem.AddRules("AT+CSDH=1 [1] => ERROR\n", &error)) << error;
    ASSERT_TRUE(modem.Start(&error)) << error;
    PortSide port(modem.DevicePath());
    modem.StoreMessage("+4917012", "Meet at\nOK\r\n");
    modem.StoreMessage("Bank", "x");
    const std::string first = "\r\n+CMGL: 1,\"REC UNREAD\",\"+4917012\",,\"26/12/14,23:50:00+00\"";
    const std::string second = "\r\n+CMGL: 2,\"REC UNREAD\",\"Bank\",,\"26/12/14,23:50:00+00\"";
    const std::string listing = first + "\r\nMeet at\nOK\r\n" + second + "\r\nx\r\n\r\nOK\r\n";
    // "+4917012" gets type 145 and the 12 bytes of its text; "Bank" gets type 208 and length 1.
    const std::string counted = first + ",145,12\r\nMeet at\nOK\r\n" + second + ",208,1\r\nx\r\n\r\nOK\r\n";

    port.Write("AT+CSDH=1\r");
    EXPECT_EQ(port.ReadUntil("ERROR\r\n"), "\r\nERROR\r\n");
    port.Write("AT+CMGL=\"ALL\"\r");
    EXPECT_EQ(port.ReadUntil("x\r\n\r\nOK\r\n"), listing) << "refused: no lengths";
    port.Write("AT+CSDH=1\r");
    EXPECT_EQ(port.ReadUntil("OK\r\n"), "\r\nOK\r\n");
    port.Write("AT+CMGL=\"ALL\"\r");
    EXPECT_EQ(port.ReadUntil("x\r\n\r\nOK\r\n"), counted);
    // ATZ turns the lengths off again.
    port.Write("ATZ\r");
    EXPECT_EQ(port.ReadUntil("OK\r\n"), "\r\nOK\r\n");
    port.Write("AT+CMGL=\"ALL\"\r");
    EXPECT_EQ(port.ReadUntil("x\r\n\r\nOK\r\n"), listing) << "ATZ: no lengths";
}
