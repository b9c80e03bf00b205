/*
 * Exercises the status-report decoder with gtest: the hex-pair helpers, address decoding with its
 * step-over count, one worked report and lines that are cut short or garbled. kReport is shared:
 * the short-line test cuts it at every length, and the queue test feeds it through ScriptedLines.
 * ScriptedLines replaces the serial port so ParseStatusReport runs without hardware, returning
 * null once its lines run out, as a time-out would.
 */
#include "textsender/feeders/delivery_report.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>

#include "serial/serial_library_object.h"

namespace {

// Centre information, first octet, reference 0x45, recipient +12345, two time stamps, status 0.
const std::string kReport =
    "07911326040000F0"
    "06"
    "45"
    "05912143F5"
    "90307041154480"
    "90307041154480"
    "00";

// Hands out scripted lines as ReadLine does; null once they are used up (the line time-out).
class ScriptedLines : public CSerialLibraryObject {
public:
    explicit ScriptedLines(std::deque<std::string> lines) : m_Lines(std::move(lines)) {}
    char* ReadLine() override {
        if (m_Lines.empty()) {
            return nullptr;
        }
        // Each call hands out a fresh heap copy with its terminator and removes the line, so the
        // next call returns the next one.
        char* line = static_cast<char*>(std::malloc(m_Lines.front().size() + 1));
        std::memcpy(line, m_Lines.front().c_str(), m_Lines.front().size() + 1);
        m_Lines.pop_front();
        return line;
    }
    int ReadBytes(char*, unsigned int, std::uint32_t) override { return -1; }
    int WriteString(const char*) override { return 0; }
    int SetConnectParameter(const char*) override { return 0; }
    void ClosePort() override {}
    int OpenPort(short) override { return 0; }
    void Unlock() override {}
    int Lock(std::uint32_t) override { return 0; }
    int IsPortInitialised() override { return 0; }
    void SetPortInitialised(int) override {}

private:
    std::deque<std::string> m_Lines;
};

}  // namespace

TEST(DeliveryReportTest, HexHelpersTakeExactlyTwoDigits) {
    const struct {
        const char* text;
        int value;
    } cases[] = {{"00", 0},   {"45", 69}, {"fF", 255}, {"A0", 160}, {"4", -1},
                 {"456", -1}, {"G1", -1}, {"", -1},    {" 1", -1}};
    // Only exactly two hex digits of either case parse; one digit, three digits, a space or a
    // non-hex letter give -1.
    for (const auto& c : cases) {
        EXPECT_EQ(HexPairToInt(c.text), c.value) << c.text;
    }
    EXPECT_EQ(HexDigitValue('7'), 7);
    EXPECT_EQ(HexDigitValue('c'), 12);
    EXPECT_EQ(HexDigitValue('x'), -1);
}

TEST(DeliveryReportTest, DecodeAddressReportsTheDigitsToStepOver) {
    // "digits cut short" expects used to be 10 although the field is malformed, because the count
    // is set before the field is found too short.
    const struct {
        const char* name;
        std::string hex;
        std::string number;
        std::size_t used;
        bool malformed;
    } cases[] = {
        {"international, odd", "05912143F5", "+12345", 6, false},
        {"national, even", "0481103200", "0123", 4, false},
        {"length zero", "0091", "", 0, false},
        {"length not a value", "ZZ91", "", 0, true},
        {"digits cut short", "0A91214365", "", 10, true},
        {"not digits", "0491A1B2", "", 4, true},
        {"nothing at all", "", "", 0, true},
    };
    for (const auto& c : cases) {
        // Both outputs are preset to wrong values, so each expectation proves the function wrote
        // them.
        std::size_t used = 99;
        bool malformed = !c.malformed;
        EXPECT_EQ(DecodeAddress(c.hex, used, nullptr, &malformed), c.number) << c.name;
        EXPECT_EQ(used, c.used) << c.name;
        EXPECT_EQ(malformed, c.malformed) << c.name;
    }
}

TEST(DeliveryReportTest, WorkedStatusReportDecodes) {
    // The trailing CR is appended as the modem sends it; "90307041154480" swaps to yy 09, mm 03,
    // dd 07.
    auto report = DecodeStatusReport(kReport + "\r", nullptr);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->m_strReference, "69");
    EXPECT_EQ(report->m_strRecipient, "+12345");
    EXPECT_EQ(report->m_strSentTime, "07/03/2009 14:51:44");
    EXPECT_EQ(report->m_strDeliveredTime, "07/03/2009 14:51:44");
    EXPECT_EQ(report->m_nStatus, 0);
    EXPECT_EQ(report->m_strText, "");
}

TEST(DeliveryReportTest, MissingRecipientStillGivesAReport) {
    // A centre length of 0 puts the reference at 4, and the empty address "0091" moves on to the
    // stamps at 10; the status 41 is hex 0x41.
    auto report = DecodeStatusReport(
        "00"
        "06"
        "01"
        "0091"
        "90307041154480"
        "90307041154480"
        "41",
        nullptr);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->m_strRecipient, "");
    EXPECT_EQ(report->m_strReference, "1");
    EXPECT_EQ(report->m_nStatus, 0x41);
}

// Lines shorter than their fields say, or garbled, are dropped, never read past their end.
TEST(DeliveryReportTest, ShortOrGarbledLineIsDroppedWithoutOverRead) {
    // Every prefix, from empty to one digit short of the status pair, lacks at least one field and
    // must be dropped.
    for (std::size_t length = 0; length < kReport.size(); ++length) {
        // A copy of exactly `length` bytes on the heap: an over-read is caught by the sanitizer.
        std::string cut = kReport.substr(0, length);
        EXPECT_EQ(DecodeStatusReport(cut, nullptr), nullptr) << "length " << length;
    }
    // FF claims 255 centre octets; 0F claims 16 recipient digits where the tail holds 10; 9A swaps
    // to A9, which is not decimal.
    const struct {
        const char* name;
        std::string line;
    } cases[] = {
        {"centre length beyond the line", "FF91"},
        {"recipient length beyond the line", "0006450F91214365"},
        {"letters in the time stamp",
         "000645"
         "05912143F5"
         "9A307041154480"
         "90307041154480"
         "00"},
        {"not hex", "hello world"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecodeStatusReport(c.line, nullptr), nullptr) << c.name;
    }
}

TEST(DeliveryReportTest, ParseStatusReportQueuesWhatItReads) {
    // The second line, "0006", ends before its reference pair at 4.
    ScriptedLines comm({kReport + "\r", "0006\r"});
    DeliveryReportQueue reports;
    EXPECT_TRUE(ParseStatusReport(comm, reports, nullptr));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports.front()->m_strReference, "69");
    EXPECT_TRUE(ParseStatusReport(comm, reports, nullptr));  // read, but malformed: dropped
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_FALSE(ParseStatusReport(comm, reports, nullptr));  // nothing came
}
