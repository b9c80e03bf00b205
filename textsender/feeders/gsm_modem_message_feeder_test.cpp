/*
 * Drives CGSMModemMessageFeeder and CGSMPhoneMessageFeeder against a scripted modem on a
 * ModemTestBench. Rule lines map a command, or the text written after the prompt ("PDU"), to the
 * lines the modem answers; "[n]" limits a rule to its first n matches, and "{ref}" answers with a
 * reference counting up from 1. Each test builds its rule text, calls Start to replace bench and
 * feeder, calls Connect, then sends. It checks what the bench recorded: commands, written PDUs,
 * references and error codes.
 */
#include "textsender/feeders/gsm_modem_message_feeder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/quenbridge_binding.h"
#include "platform/wake_event.h"
#include "serial/serial_library_object.h"
#include "textsender/feeders/gsm_phone_message_feeder.h"
#include "textsender/feeders/modem_test_bench.h"
#include "textsender/test_support/test_numbers.h"

namespace {

using namespace std::chrono_literals;

// A modem in PDU mode that accepts every message.
const std::string kAcceptingModem =
    "ATZ => OK\n"
    "AT+CMGF=0 => OK\n"
    "AT+CMGS=* => >\n";

// The status report of the delivery-report tests: reference 69 for +12345, both times 07/03/2009
// 14:51:44, status 0.
const std::string kReportPdu = "07911326040000F0064505912143F5903070411544809030704115448000";

// Holds the rule text that the next Start hands to a fresh bench. A test may overwrite m_strRules
// wholesale before calling Start, for a modem that answers differently from the accepting default.
class GsmModemFeederTest : public ::testing::Test {
protected:
    // The default answers every written PDU with a counted reference and OK, so a single send gets
    // "1" and a second PDU gets "2".
    explicit GsmModemFeederTest(const std::string& pdu_rule = "PDU => +CMGS: {ref} | OK")
        : m_strRules(kAcceptingModem + pdu_rule + "\n") {}

    // Rules passed here go ahead of m_strRules, so a specific rule such as "PDU [1] => ..." is met
    // before the general one it overrides. The feeder is reset before the bench it talks to.
    void Start(const std::string& more_rules = "") {
        m_pFeeder.reset();
        m_pBench.reset();  // one instance at a time: each points VANTRELL_HOME at its own folder
        m_pBench = std::make_unique<ModemTestBench>(more_rules + m_strRules);
        ASSERT_TRUE(m_pBench->Ready()) << m_pBench->Error();
        // The feeder is built only once the bench is ready, with no debug log.
        m_pFeeder = std::make_unique<CGSMModemMessageFeeder>(nullptr);
    }
    // report 0 asks for no status report; the carry count is a throwaway, so tests that check it
    // call SendMultipartMessage themselves.
    bool Send(const std::string& number, const std::string& text, std::string* reference = nullptr,
              int report = 0) {
        int carry = 0;
        return m_pFeeder->SendMessage(number, text, report, carry, reference);
    }
    ModemTestBench& Bench() { return *m_pBench; }

    // Declared first, so the scale is in force while the bench and feeder are built and is undone
    // only after both are gone.
    ScopedTimingScale m_Scale{0.01};  // the 60 s answer wait becomes 600 ms
    std::string m_strRules;
    std::unique_ptr<ModemTestBench> m_pBench;
    std::unique_ptr<CGSMModemMessageFeeder> m_pFeeder;
};

}  // namespace

TEST_F(GsmModemFeederTest, ConnectResetsTheModemAndRunsTheInitStringsWhateverTheirAnswer) {
    // The first init string is answered ERROR, yet the next one must still be written and Connect
    // must succeed.
    Start("AT+CNMI=* => ERROR\nATE0 => OK\n");
    Bench().SetInitStrings({"AT+CNMI=2,1,0,2,0", "ATE0"});
    ASSERT_TRUE(m_pFeeder->Connect());
    // No AT+CMGF here: the message format is set at send time, not on connect.
    EXPECT_EQ(Bench().Modem().Commands(), (std::vector<std::string>{"ATZ", "AT+CNMI=2,1,0,2,0", "ATE0"}));
    m_pFeeder->Disconnect();
    m_pFeeder->Disconnect();  // safe on a closed channel
}

TEST_F(GsmModemFeederTest, ConnectWithoutInitStringsSendsOnlyATZAndFailsOnItsError) {
    Start();
    ASSERT_TRUE(m_pFeeder->Connect());
    EXPECT_EQ(Bench().Modem().Commands(), (std::vector<std::string>{"ATZ"}));
    m_pFeeder->Disconnect();

    // Replaces the whole rule set, so ATZ itself is refused and Connect has nothing to fall back
    // on.
    m_strRules = "ATZ => ERROR\n";
    Start();
    EXPECT_FALSE(m_pFeeder->Connect());
}

TEST_F(GsmModemFeederTest, InitStringWithALineBreakIsNotWritten) {
    Start("ATE0 => OK\n");
    // A line break inside an init string could smuggle in a second command, so that string is
    // skipped whole; the one after it still runs.
    Bench().SetInitStrings({"ATE0\rAT+CMGD=1,4", "ATE0"});
    ASSERT_TRUE(m_pFeeder->Connect());
    EXPECT_EQ(Bench().Modem().Commands(), (std::vector<std::string>{"ATZ", "ATE0"}));
}

TEST_F(GsmModemFeederTest, ConnectWithoutTheModemFailsWithThePortCode) {
    Start();
    // Connect reads the active settings each time, so changing them after Start takes effect on
    // the next Connect.
    ActiveFeederSettings().Port = 7;  // nothing linked there
    EXPECT_FALSE(m_pFeeder->Connect());
    EXPECT_EQ(m_pFeeder->GetErrorCode(), CMessageFeeder::ERROR_PORTOPENFAILED);
    ActiveFeederSettings().Port = ModemTestBench::kPort;
    // A parameter string that does not parse gives a different code from a port that will not
    // open.
    ActiveFeederSettings().Params = "fast";
    EXPECT_FALSE(m_pFeeder->Connect());
    EXPECT_EQ(m_pFeeder->GetErrorCode(), CMessageFeeder::ERROR_PORTSETTINGSFAILED);
}

// A parity letter other than N, O, E, M, S used to fail Connect with code 5: it means no parity.
TEST_F(GsmModemFeederTest, ParityLetterOutsideTheListConnects) {
    Start();
    ActiveFeederSettings().Params = "9600,8,X,1,N";
    ASSERT_TRUE(m_pFeeder->Connect());
    EXPECT_EQ(m_pFeeder->GetErrorCode(), CMessageFeeder::ERROR_NONE);
    EXPECT_TRUE(Send(kFeederNumber, "no parity"));
}

TEST_F(GsmModemFeederTest, SingleSendWritesThePduTheDecoderReadsBackAndGivesTheReference) {
    Start();
    ASSERT_TRUE(m_pFeeder->Connect());
    std::string reference;
    // "@", "[", "]" and "$" need GSM escapes or remapping in the 7-bit alphabet; the decoded text
    // proves the conversion round-trips. A report is asked (1).
    ASSERT_TRUE(Send(kFeederNumber, "Hello @ [home] 100$", &reference, 1));
    EXPECT_EQ(reference, "1");
    const std::vector<std::string> pdus = Bench().Modem().Pdus();
    ASSERT_EQ(pdus.size(), 1u);
    // "0031" is the Prefix for a report without a user-data header; without a report it would
    // start "0011".
    EXPECT_EQ(pdus[0].substr(0, 4), "0031") << "a report was asked";
    const std::vector<std::string> commands = Bench().Modem().Commands();
    EXPECT_EQ(commands[1], "AT+CMGF=0");
    // The length given to AT+CMGS leaves out the leading SMSC octet: a PDU of 50 hex digits is 25
    // octets, so the command is "AT+CMGS=24".
    EXPECT_EQ(commands[2], Format("AT+CMGS=%d", static_cast<int>(pdus[0].size() / 2 - 1)));
    const std::vector<GammuPdu> decoded = DecodeModemPdus(pdus);
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_EQ(decoded[0].number, kFeederNumber);
    EXPECT_EQ(decoded[0].coding, "Default_No_Compression");
    EXPECT_EQ(decoded[0].text_hex, ModemUtf8Hex("Hello @ [home] 100$"));
}

TEST_F(GsmModemFeederTest, AnswerAfterCtrlZDecidesTheOutcomeAndTheCode) {
    // Each row is one modem answer after Ctrl-Z and the outcome and error code it must produce.
    // CMS 193 maps to the same code as 512, but it also triggers a reconnect, tested below.
    const struct {
        const char* name;
        const char* answer;
        bool sent;
        int code;
    } cases[] = {
        {"accepted", "+CMGS: 17 | OK", true, CMessageFeeder::ERROR_NONE},
        {"no SIM", "+CMS ERROR: 310", false, CMessageFeeder::ERROR_SIMFAILED},
        {"SIM not ready", "+CMS ERROR: 515", false, CMessageFeeder::ERROR_SIMNOTINITIALISED},
        {"no network", "+CMS ERROR: 512", false, CMessageFeeder::ERROR_NETWORKFAILED},
        {"no network, reconnected", "+CMS ERROR: 193", false, CMessageFeeder::ERROR_NETWORKFAILED},
        {"other error", "+CMS ERROR: 500", false, CMessageFeeder::ERROR_MODEMERROR},
        {"plain error", "ERROR", false, CMessageFeeder::ERROR_MODEMERROR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh rule set per case, so an earlier case's answer never leaks into the next.
        m_strRules = kAcceptingModem + "PDU => " + c.answer + "\n";
        Start();
        ASSERT_TRUE(m_pFeeder->Connect());
        std::string reference;
        EXPECT_EQ(Send(kFeederNumber, "hi", &reference), c.sent);
        EXPECT_EQ(m_pFeeder->GetErrorCode(), c.code);
        // On failure the reference is left empty, never half-filled.
        EXPECT_EQ(reference, c.sent ? "17" : "");
        m_pFeeder.reset();
    }
}

// The reconnect after "+CMS ERROR: 193" runs under the port lock the send already holds.
TEST_F(GsmModemFeederTest, NoNetworkAnswerReconnectsUnderTheHeldLockAndTheNextSendGoesOut) {
    // Only the first PDU is refused with 193; the one after the reconnect is accepted.
    Start("PDU [1] => +CMS ERROR: 193\n");
    ASSERT_TRUE(m_pFeeder->Connect());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Send(kFeederNumber, "one"));
    // The reconnect must not wait for the lock it already holds: a deadlock would run past this
    // bound.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_EQ(m_pFeeder->GetErrorCode(), CMessageFeeder::ERROR_NETWORKFAILED);
    // One ATZ from Connect and one from the reconnect inside the failed send.
    EXPECT_EQ(Bench().CommandCount("ATZ"), 2u) << "the modem was initialised again";
    EXPECT_TRUE(Send(kFeederNumber, "two"));
}

TEST_F(GsmModemFeederTest, ModemRefusingPduModeGetsTheMessageInTextMode) {
    // AT+CMGF=0 is refused, so the feeder must switch to text mode (AT+CMGF=1). There, AT+CMGS
    // takes the quoted number and the bytes written after the prompt are the plain text.
    m_strRules = "ATZ => OK\nAT+CMGF=0 => ERROR\nAT+CMGF=1 => OK\nAT+CMGS=* => >\nPDU => +CMGS: 5 | OK\n";
    Start();
    ASSERT_TRUE(m_pFeeder->Connect());
    std::string reference;
    ASSERT_TRUE(Send("+0123", "Hi there", &reference));
    EXPECT_EQ(reference, "5");
    const std::vector<std::string> commands = Bench().Modem().Commands();
    EXPECT_EQ(commands, (std::vector<std::string>{"ATZ", "AT+CMGF=0", "AT+CMGF=1", "AT+CMGS=\"+0123\""}));
    EXPECT_EQ(Bench().Modem().Pdus(), (std::vector<std::string>{"Hi there"}));
}

// Text mode carries GSM codes as bytes: "@" is code 0, which would end the write early, and the
// escape code of "[" would cancel the send. Such a text is refused, never sent cut short.
TEST_F(GsmModemFeederTest, TextModeRefusesWhatItCannotCarryAndStaysInStep) {
    m_strRules = "ATZ => OK\nAT+CMGF=0 => ERROR\nAT+CMGF=1 => OK\nAT+CMGS=* => >\nPDU => +CMGS: 5 | OK\n";
    Start();
    ASSERT_TRUE(m_pFeeder->Connect());
    // Both texts are refused before anything is written, and the error text explains why.
    for (const char* text : {"mail me@home please", "list [1]"}) {
        EXPECT_FALSE(Send(kFeederNumber, text)) << text;
        EXPECT_EQ(m_pFeeder->GetErrorCode(), CMessageFeeder::ERROR_TEXTREFUSED) << text;
        EXPECT_FALSE(m_pFeeder->GetErrorText().empty());
    }
    EXPECT_TRUE(Bench().Modem().Pdus().empty());
    // A carryable text right after the refusals still goes out, so the refusals left no
    // half-finished dialogue behind.
    EXPECT_TRUE(Send(kFeederNumber, "plain"));
    EXPECT_EQ(Bench().Modem().Pdus(), (std::vector<std::string>{"plain"}));
}

TEST_F(GsmModemFeederTest, NumberThatIsNotDigitsNeverReachesTheModem) {
    Start();
    ASSERT_TRUE(m_pFeeder->Connect());
    const std::size_t before = Bench().Modem().Commands().size();
    // A number carrying a line break and a second command, one with a space, and an empty one.
    // DestinationField accepts only an optional "+" followed by digits.
    for (const std::string& number :
         {std::string("+4917\r\nATD112;"), std::string("+49 170"), std::string("")}) {
        EXPECT_FALSE(Send(number, "hi"));
        EXPECT_EQ(m_pFeeder->GetErrorCode(), CMessageFeeder::ERROR_TEXTREFUSED);
    }
    // Not even AT+CMGF is written: the number is checked before the dialogue starts.
    EXPECT_EQ(Bench().Modem().Commands().size(), before);
    EXPECT_TRUE(Send(kFeederNumber, "next"));
}

TEST_F(GsmModemFeederTest, MultipartIsSentOnlyWhenEveryPartIsAccepted) {
    // 300 septets of 'x' are more than one message holds, so the text is cut into two concatenated
    // parts.
    const std::string text(300, 'x');
    for (const bool first_refused : {false, true}) {
        SCOPED_TRACE(first_refused ? "first part refused" : "all accepted");
        // In the refused case only the first part is refused; the second still meets the accepting
        // rule.
        m_strRules = kAcceptingModem + (first_refused ? "PDU [1] => +CMS ERROR: 500\n" : "") +
                     "PDU => +CMGS: {ref} | OK\n";
        Start();
        ASSERT_TRUE(m_pFeeder->Connect());
        int carry = 0;
        std::string reference;
        EXPECT_EQ(m_pFeeder->SendMultipartMessage(kFeederNumber, text, 1, carry, &reference), !first_refused);
        // The carry count stays 0 because the multipart send takes the whole text, with nothing
        // left over.
        EXPECT_EQ(carry, 0);
        const std::vector<std::string> pdus = Bench().Modem().Pdus();
        ASSERT_EQ(pdus.size(), 2u) << "the parts go out whatever the outcome of the one before";
        // Report was asked (1), but Prefix sets it only on the last part: "0051" carries a header
        // and no report, "0071" a header and a report.
        EXPECT_EQ(pdus[0].substr(0, 4), "0051");
        EXPECT_EQ(pdus[1].substr(0, 4), "0071");
        if (first_refused) {
            EXPECT_EQ(m_pFeeder->GetErrorCode(), CMessageFeeder::ERROR_MODEMERROR);
        } else {
            // With "{ref}" the second PDU gets "2", so the reference handed back is the last
            // part's.
            EXPECT_EQ(reference, "2") << "the last part's reference";
            const std::vector<GammuPdu> decoded = DecodeModemPdus(pdus);
            ASSERT_EQ(decoded.size(), 2u);
            EXPECT_EQ(decoded[0].header, "ConcatenatedMessages16bit");
            EXPECT_EQ(decoded[0].part, "1");
            EXPECT_EQ(decoded[1].part, "2");
            EXPECT_EQ(decoded[1].parts, "2");
            // Joined, the two parts' text gives back the whole text, so the cut lost or doubled
            // nothing.
            EXPECT_EQ(decoded[0].text_hex + decoded[1].text_hex, ModemUtf8Hex(text));
        }
        m_pFeeder.reset();
    }
}

TEST_F(GsmModemFeederTest, FlashIsSentOnlyWhenEveryPartIsAccepted) {
    // 124 characters are more than one flash PDU carries, so it goes out as two UCS-2 parts with a
    // concatenation header.
    const std::string text(124, 'f');
    for (const bool last_refused : {false, true}) {
        SCOPED_TRACE(last_refused ? "last part refused" : "all accepted");
        // The first part is always accepted; the second is accepted or refused as the case says,
        // and either way both PDUs are written.
        m_strRules = kAcceptingModem + "PDU [1] => +CMGS: 1 | OK\n" +
                     (last_refused ? "PDU => ERROR\n" : "PDU => +CMGS: {ref} | OK\n");
        Start();
        ASSERT_TRUE(m_pFeeder->Connect());
        EXPECT_EQ(m_pFeeder->SendFlashMessage(kFeederNumber, text, 0, nullptr), !last_refused);
        const std::vector<std::string> pdus = Bench().Modem().Pdus();
        ASSERT_EQ(pdus.size(), 2u);
        const std::vector<GammuPdu> decoded = DecodeModemPdus(pdus);
        ASSERT_EQ(decoded.size(), 2u);
        // Class 0 is the flash class; the coding is UCS-2 whatever the characters.
        EXPECT_EQ(decoded[0].message_class, "0");
        EXPECT_EQ(decoded[0].coding, "Unicode_No_Compression");
        EXPECT_EQ(decoded[0].text_hex + decoded[1].text_hex, ModemUtf8Hex(text));
        m_pFeeder.reset();
    }
}

TEST_F(GsmModemFeederTest, FlashOnAModemRefusingPduModeFailsWithCode9) {
    // PDU mode is refused and no text-mode rule exists; a flash message has no text-mode fallback,
    // so it fails with the write code.
    m_strRules = "ATZ => OK\nAT+CMGF=0 => ERROR\n";
    Start();
    ASSERT_TRUE(m_pFeeder->Connect());
    EXPECT_FALSE(m_pFeeder->SendFlashMessage(kFeederNumber, "flash", 0, nullptr));
    EXPECT_EQ(m_pFeeder->GetErrorCode(), CMessageFeeder::ERROR_PORTWRITEFAILED);
}

TEST_F(GsmModemFeederTest, UnicodeGoesOutAsOneUcs2Message) {
    Start();
    ASSERT_TRUE(m_pFeeder->Connect());
    std::string reference;
    ASSERT_TRUE(m_pFeeder->SendUnicodeMessage(kFeederNumber, u"Привет, мир", 0, &reference));
    EXPECT_EQ(reference, "1");
    const std::vector<GammuPdu> decoded = DecodeModemPdus(Bench().Modem().Pdus());
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_EQ(decoded[0].coding, "Unicode_No_Compression");
    EXPECT_EQ(decoded[0].text_hex, ModemUtf8Hex("Привет, мир"));

    // 71 UCS-2 units are refused outright rather than cut or split into parts.
    EXPECT_FALSE(m_pFeeder->SendUnicodeMessage(kFeederNumber, std::u16string(71, u'я'), 0, nullptr));
    EXPECT_EQ(m_pFeeder->GetErrorCode(), CMessageFeeder::ERROR_TEXTREFUSED) << "never cut";
}

TEST_F(GsmModemFeederTest, StatusReportArrivingDuringASendIsQueuedAndHandedOut) {
    // The modem slips a +CDS status report in ahead of the +CMGS answer. The feeder must queue the
    // report and still read "3" as the reference.
    m_strRules = kAcceptingModem + "PDU => +CDS: 25 | " + kReportPdu + " | +CMGS: 3 | OK\n";
    // The rule for the status question is there so the empty-queue fetch at the end gets an
    // answer.
    Start("AT+CSMS? => +CSMS: 0,1,1,1 | OK\n");
    ASSERT_TRUE(m_pFeeder->Connect());
    std::string reference;
    ASSERT_TRUE(Send(kFeederNumber, "report please", &reference, 1));
    EXPECT_EQ(reference, "3");
    EXPECT_EQ(m_pFeeder->QueuedReports(), 1u);
    DeliveryStatus status;
    ASSERT_TRUE(m_pFeeder->FetchDeliveryStatus(status));
    EXPECT_EQ(status.Reference, "69");
    EXPECT_EQ(status.Number, "+12345");
    EXPECT_EQ(status.SentTime, "07/03/2009 14:51:44");
    EXPECT_EQ(status.DeliveredTime, "07/03/2009 14:51:44");
    EXPECT_EQ(status.Status, 0);
    EXPECT_EQ(Bench().CommandCount("AT+CSMS?"), 0u) << "a queued report needs no question";

    // With the queue empty, FetchDeliveryStatus asks AT+CSMS? once and finds no report.
    EXPECT_FALSE(m_pFeeder->FetchDeliveryStatus(status)) << "empty queue, no report arriving";
    EXPECT_EQ(Bench().CommandCount("AT+CSMS?"), 1u);
}

TEST_F(GsmModemFeederTest, StatusReportWaitingBeforeACommandIsQueuedNotTakenForAnAnswer) {
    Start();
    ASSERT_TRUE(m_pFeeder->Connect());
    // Unsolicited lines pushed before any command: a +CDS report, then a +CMTI notice.
    // AwaitAnswered waits until the bench has sent the notice, so both lie in the buffer before
    // the send starts.
    ASSERT_TRUE(Bench().Modem().Send("\r\n+CDS: 25\r\n" + kReportPdu + "\r\n\r\n+CMTI: \"SM\",3\r\n"));
    ASSERT_TRUE(Bench().AwaitAnswered("+CMTI: \"SM\",3", 1, 2s));
    EXPECT_TRUE(Send(kFeederNumber, "after the report"));
    // The report is queued while its lines are skipped; the send's own answer is read after them.
    EXPECT_EQ(m_pFeeder->QueuedReports(), 1u);
}

TEST_F(GsmModemFeederTest, SurplusAnswerClosesTheConnectionAndAReconnectSendsAgain) {
    // The first PDU is answered with one OK too many.
    Start("PDU [1] => +CMGS: 1 | OK | OK\n");
    ASSERT_TRUE(m_pFeeder->Connect());
    EXPECT_TRUE(Send(kFeederNumber, "one"));
    ASSERT_TRUE(Bench().AwaitAnswered("OK", 4, 2s));  // ATZ, CMGF, and the two after the PDU
    // Before writing, the feeder finds the stray OK waiting and drops the connection instead of
    // taking it as the next answer.
    EXPECT_FALSE(Send(kFeederNumber, "two")) << "the surplus OK would have answered the next command";
    EXPECT_EQ(m_pFeeder->GetErrorCode(), CMessageFeeder::ERROR_CONNECTIONLOST);
    EXPECT_FALSE(Send(kFeederNumber, "two")) << "closed until the next Connect";
    ASSERT_TRUE(m_pFeeder->Connect());
    EXPECT_TRUE(Send(kFeederNumber, "two"));
    EXPECT_EQ(Bench().Modem().Pdus().size(), 2u);
}

TEST_F(GsmModemFeederTest, SilentModemFailsTheSendWithinTheAnswerWaitAndFreesTheLock) {
    // An empty answer is a modem that stays silent after the PDU.
    Start("PDU [1] =>\n");
    ASSERT_TRUE(m_pFeeder->Connect());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Send(kFeederNumber, "one"));
    // With the 0.01 scale the answer wait is 600 ms; the bound leaves room but catches a wait that
    // ignores the scale.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(m_pFeeder->GetErrorCode(), CMessageFeeder::ERROR_CONNECTIONLOST);
    ASSERT_TRUE(m_pFeeder->Connect());
    EXPECT_TRUE(Send(kFeederNumber, "two"));
}

// An AT answer names no command, so an answer that comes after its wait ended must never be taken for
// a later command's. A modem answers in order: the late answer comes before the answer to whatever is
// asked next, and the dialogue finds it out of step before a message to another number goes out.
TEST_F(GsmModemFeederTest, LateAnswerIsNeverTakenForALaterMessage) {
    const std::string refused = "+491709999999";
    Start();
    Bench().Modem().RefuseNumber(refused);
    // The answer to the first send comes only once the modem is asked something else, so it lands
    // where a later command's answer is expected.
    Bench().Modem().AnswerLate(10s, 1, true);  // held until the modem answers the next command
    ASSERT_TRUE(m_pFeeder->Connect());
    EXPECT_FALSE(Send(kFeederNumber, "one"));
    EXPECT_EQ(m_pFeeder->GetErrorCode(), CMessageFeeder::ERROR_CONNECTIONLOST);
    bool refused_sent = false;
    bool sent = false;
    // Up to four reconnect rounds, each trying the refused number first; the loop stops once the
    // second number goes out.
    for (int attempt = 0; attempt < 4 && !sent; ++attempt) {
        // As the sending thread does: reconnect, the refused number, then another.
        if (m_pFeeder->Connect()) {
            refused_sent = refused_sent || Send(refused, "refused");
            sent = Send(kFeederNumber, "two");
        }
    }
    EXPECT_FALSE(refused_sent) << "the late \"+CMGS: 1\" and \"OK\" answered it";
    EXPECT_TRUE(sent) << "the channel came back in step";
}

// A send given up while its prompt may still come leaves the modem waiting for a message: the prompt
// is cancelled (ESC), so the modem answers commands again after the reconnect.
TEST_F(GsmModemFeederTest, SendGivenUpBeforeItsPromptCancelsThePrompt) {
    // The first AT+CMGS gets an OK where the prompt should be, and its ">" only after that.
    Start("AT+CMGS=* [1] => OK | >\n");
    ASSERT_TRUE(m_pFeeder->Connect());
    EXPECT_FALSE(Send(kFeederNumber, "one")) << "an answer where the prompt was due";
    EXPECT_EQ(m_pFeeder->GetErrorCode(), CMessageFeeder::ERROR_CONNECTIONLOST);
    // The first ESC is the connect's, for a text entry a crash may have left open.
    ASSERT_TRUE(Bench().Modem().AwaitReceived("\x1B", 2s, 2)) << "the prompt was not cancelled";
    // The four OKs show the modem left text entry and answers commands again.
    ASSERT_TRUE(Bench().AwaitAnswered("OK", 4, 2s));  // ATZ, CMGF, the odd one, the cancel
    // SendReconnecting comes from the test support and is given the feeder and the message to
    // send.
    EXPECT_TRUE(SendReconnecting(*m_pFeeder, kFeederNumber, "two"));
    EXPECT_TRUE(Bench().Modem().Pdus().size() == 1u);
}

TEST_F(GsmModemFeederTest, NoPromptFailsWithCode10) {
    // AT+CMGS gets no answer at all, so the prompt never comes.
    m_strRules = "ATZ => OK\nAT+CMGF=0 => OK\nAT+CMGS=* =>\n";
    Start();
    ASSERT_TRUE(m_pFeeder->Connect());
    EXPECT_FALSE(Send(kFeederNumber, "one"));
    EXPECT_EQ(m_pFeeder->GetErrorCode(), CMessageFeeder::ERROR_NOPROMPT);
    // A missing prompt counts as a connection-level failure, not as a refusal of this one message.
    EXPECT_TRUE(CMessageFeeder::IsConnectionLevel(m_pFeeder->GetErrorCode()));
}

TEST_F(GsmModemFeederTest, NoAnswerToTheFormatCommandFailsWithCode8) {
    // The format command itself goes unanswered, which has a code of its own.
    m_strRules = "ATZ => OK\nAT+CMGF=0 =>\n";
    Start();
    ASSERT_TRUE(m_pFeeder->Connect());
    EXPECT_FALSE(Send(kFeederNumber, "one"));
    EXPECT_EQ(m_pFeeder->GetErrorCode(), CMessageFeeder::ERROR_NOFORMATANSWER);
}

TEST_F(GsmModemFeederTest, StopSignalEndsAWaitOnASilentModemWithinASecondOrTwo) {
    // The answer wait is 6 s; the grace the written message gets after the stop, 200 ms.
    ScopedTimingScale tenth(0.1);
    Start("PDU [1] =>\n");
    WakeEvent stop;
    // The feeder holds a pointer to the event, so stop must outlive every send.
    m_pFeeder->SetStopSignal(&stop);
    ASSERT_TRUE(m_pFeeder->Connect());
    std::thread stopper([&] {
        // Ctrl-Z (0x1A) ends the written message; the stop is set only once the feeder is waiting
        // for the modem's answer.
        Bench().Modem().AwaitReceived("\x1A", 5000ms);
        stop.Set();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Send(kFeederNumber, "one"));
    const auto took = std::chrono::steady_clock::now() - start;
    stopper.join();
    // Without the stop the wait would run its full 6 s.
    EXPECT_LT(took, 2s);
    // A stop gives its own code, apart from a lost connection.
    EXPECT_EQ(m_pFeeder->GetErrorCode(), CMessageFeeder::ERROR_STOPPED);
}

// A poll thread's receiver shares the port with the sending thread under the port lock: neither
// ever reads the other's answer.
TEST_F(GsmModemFeederTest, AnotherChannelOnThePortUnderTheLockNeverTakesAnAnswerOfASend) {
    // The poller's command is answered with one listing line and OK, two lines in all.
    Start("AT+CMGL=4 => +CMGL: 0 | OK\n");
    ASSERT_TRUE(m_pFeeder->Connect());
    QuenbridgeBinding receiver;
    // A second channel bound to the modem feeder's serial object, used as a poll thread would use
    // it.
    ASSERT_TRUE(receiver.Bind("Feeders", "GSMMODEM", nullptr));
    CSerialLibraryObject* comm = receiver.Comm();
    std::atomic<bool> done{false};
    std::atomic<int> polls_answered{0};
    std::thread poller([&] {
        // The port is opened under the lock, as every use of the shared channel must be.
        ASSERT_EQ(comm->Lock(kSerialWaitInfinite), 1);
        const bool opened = comm->OpenPort(ModemTestBench::kPort) == 1;
        comm->Unlock();
        ASSERT_TRUE(opened);
        while (!done) {
            ASSERT_EQ(comm->Lock(kSerialWaitInfinite), 1);
            comm->WriteString("AT+CMGL=4\r");
            bool ok = false;
            // Reads the two answer lines; ok reflects the second, so a poll counts only when its
            // own OK came back.
            for (int lines = 0; lines < 2; ++lines) {
                SerialLine line(comm->ReadLine());
                ok = line && std::string(line.get()) == "OK\r";
            }
            comm->Unlock();
            // Counted outside the lock, so the sending thread can take the port as soon as the
            // poll is done.
            polls_answered += ok ? 1 : 0;
        }
        ASSERT_EQ(comm->Lock(kSerialWaitInfinite), 1);
        comm->ClosePort();
        comm->Unlock();
    });
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(Send(kFeederNumber, "message " + std::to_string(i))) << i;
        // Waits up to 10 s for one answered poll, so the rest of the loop really interleaves sends
        // with polls.
        if (i == 4) {
            // Half way, the poller has had its turn at the port (however the lock was handed out so far).
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            while (polls_answered.load() == 0 && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(1ms);
            }
        }
    }
    done = true;
    poller.join();
    EXPECT_GT(polls_answered.load(), 0);
    // All ten sends got their own answers; a poll that took one would fail a send.
    EXPECT_EQ(Bench().Modem().Pdus().size(), 10u);
}

TEST_F(GsmModemFeederTest, PhoneIsProbedWithATUntilItAnswers) {
    // The first two probes go unanswered and the third gets OK, so three AT in all. ATZ is sent
    // once, by the initialisation after the probe.
    Start("AT [2] =>\nAT => OK\n");
    CGSMPhoneMessageFeeder phone(nullptr);
    ASSERT_TRUE(phone.Connect());
    EXPECT_EQ(Bench().CommandCount("AT"), 3u);
    EXPECT_EQ(Bench().CommandCount("ATZ"), 1u);
    int carry = 0;
    EXPECT_TRUE(phone.SendMessage(kFeederNumber, "from the phone", 0, carry, nullptr));
}

TEST_F(GsmModemFeederTest, PhoneThatNeverAnswersFailsAfterTenProbes) {
    // Scale 0.001 so the ten unanswered waits finish quickly.
    ScopedTimingScale fast(0.001);
    Start("AT =>\n");
    CGSMPhoneMessageFeeder phone(nullptr);
    EXPECT_FALSE(phone.Connect());
    EXPECT_EQ(Bench().CommandCount("AT"), 10u);
    // No answer means no initialisation, so ATZ is never sent.
    EXPECT_EQ(Bench().CommandCount("ATZ"), 0u);
}

TEST_F(GsmModemFeederTest, PhoneOnAPortAnotherChannelInitialisedSendsNothingToConnect) {
    Start("AT => OK\n");
    ASSERT_TRUE(m_pFeeder->Connect());  // initialises the modem and keeps the port open
    CGSMPhoneMessageFeeder phone(nullptr);
    // The port is already initialised on this open, so the phone connects without writing
    // anything.
    ASSERT_TRUE(phone.Connect());
    EXPECT_EQ(Bench().Modem().Commands(), (std::vector<std::string>{"ATZ"}));
    phone.Disconnect();
}

// With echo on the modem sends back every byte written before it answers; a text holding "OK" or
// "ERROR" must never pass for the answer, and the channel stays in step for the next message.
TEST_F(GsmModemFeederTest, EchoOfTheTextIsNeverTakenForTheModemsAnswer) {
    const std::string pdu_mode = kAcceptingModem;
    const std::string text_mode = "ATZ => OK\nAT+CMGF=0 => ERROR\nAT+CMGF=1 => OK\nAT+CMGS=* => >\n";
    // Each row pairs a modem, a text that looks like an answer, and what the modem really answers.
    // The feeder must tell the echo apart from the answer.
    const struct {
        const char* name;
        const std::string& modem;
        const char* text;
        const char* answer;
        bool sent;
        int code;
        bool echo_control = true;  // false: the modem leaves Ctrl-Z out of its echo
    } cases[] = {
        {"text mode, OK in a refused text", text_mode, "Meet OK", "+CMS ERROR: 500", false,
         CMessageFeeder::ERROR_MODEMERROR},
        {"text mode, the text is OK", text_mode, "OK", "+CMS ERROR: 500", false,
         CMessageFeeder::ERROR_MODEMERROR},
        {"text mode, ERROR in a sent text", text_mode, "ERROR 404 fixed", "+CMGS: 7 | OK", true,
         CMessageFeeder::ERROR_NONE},
        {"text mode, the text is ERROR", text_mode, "ERROR", "+CMGS: 7 | OK", true,
         CMessageFeeder::ERROR_NONE},
        {"text mode, the text is a refusal", text_mode, "+CMS ERROR: 500", "+CMGS: 7 | OK", true,
         CMessageFeeder::ERROR_NONE},
        {"PDU mode, OK in a refused text", pdu_mode, "OK", "+CMS ERROR: 500", false,
         CMessageFeeder::ERROR_MODEMERROR},
        {"PDU mode, ERROR in a sent text", pdu_mode, "ERROR", "+CMGS: 7 | OK", true,
         CMessageFeeder::ERROR_NONE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the first PDU gets the case's answer; the next one is always accepted with 8, which
        // checks that the dialogue is still in step.
        m_strRules = c.modem + "PDU [1] => " + c.answer + "\nPDU => +CMGS: 8 | OK\n";
        Start();
        Bench().Modem().SetEcho(true, c.echo_control);
        ASSERT_TRUE(m_pFeeder->Connect());
        std::string reference;
        EXPECT_EQ(Send(kFeederNumber, c.text, &reference), c.sent);
        EXPECT_EQ(m_pFeeder->GetErrorCode(), c.code);
        EXPECT_EQ(reference, c.sent ? "7" : "");
        // "next OK" puts a lookalike in the echo again, on a dialogue that must still be in step.
        EXPECT_TRUE(Send(kFeederNumber, "next OK", &reference)) << "in step after the echo";
        EXPECT_EQ(reference, "8");
        // Exactly two messages reached the modem: no retry and no extra write.
        EXPECT_EQ(Bench().Modem().Messages().size(), 2u);
        m_pFeeder.reset();
    }
}

TEST_F(GsmModemFeederTest, EchoOnEveryOtherSendAndTheStatusQuestionStaysInStep) {
    // Echo is on for every kind of send, for the status question and for the phone, each text
    // holding "OK" or "ERROR".
    Start("AT+CSMS? => +CSMS: 0,1,1,1 | OK\n");
    Bench().Modem().SetEcho(true);
    ASSERT_TRUE(m_pFeeder->Connect());
    int carry = 0;
    std::string reference;
    EXPECT_TRUE(
        m_pFeeder->SendMultipartMessage(kFeederNumber, "OK " + std::string(200, 'x'), 0, carry, &reference));
    EXPECT_TRUE(m_pFeeder->SendFlashMessage(kFeederNumber, "ERROR", 0, nullptr));
    EXPECT_TRUE(m_pFeeder->SendUnicodeMessage(kFeederNumber, u"OK ERROR", 0, nullptr));
    DeliveryStatus status;
    // No report arrives, and that is not an error: the code stays ERROR_NONE.
    EXPECT_FALSE(m_pFeeder->FetchDeliveryStatus(status));
    EXPECT_EQ(m_pFeeder->GetErrorCode(), CMessageFeeder::ERROR_NONE);
    EXPECT_TRUE(Send(kFeederNumber, "last"));
    // Five PDUs: two multipart parts, the flash, the unicode and the last plain message.
    EXPECT_EQ(Bench().Modem().Pdus().size(), 5u);
    CGSMPhoneMessageFeeder phone(nullptr);
    // The modem feeder goes before the phone connects, so the phone does its own connect with echo
    // on.
    m_pFeeder.reset();
    ASSERT_TRUE(phone.Connect());
    EXPECT_TRUE(phone.SendMessage(kFeederNumber, "from the phone: OK", 0, carry, nullptr));
}
