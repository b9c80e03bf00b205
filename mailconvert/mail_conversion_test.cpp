/*
 * Checks MailConversion end to end against the fixture's spool folders and mail database. Each
 * test drops a raw mail with a given envelope sender, opens it as a CMailMessageFile and runs one
 * conversion. It then checks the result, the files left in the mail and text folders, the request
 * and number rows, the notifications to the sender and the events posted for the mail log. Disk
 * failures are made with missing folders, a lowered file-size limit or a replaced file system, to
 * show that the mail stays whenever its text-message file is not whole and flushed. Multi-case
 * tests clear folders between cases so each case counts only its own files.
 */
#include "mailconvert/mail_conversion.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <utility>

#include "common/peer_text_quote.h"
#include "mailconvert/mail_spool_test_support.h"
#include "mailconvert/mail_spooler_settings.h"
#include "testing/support/failing_file_system.h"
#include "testing/support/recording_file_system.h"

namespace {

// Default envelope sender handed to DropMail; it reappears as the request row's sender, the
// notification address and the name in event lines.
const std::string kSender = "ann@corp.example";

// Every test starts with one accepted domain; tests that need no subscriber rows switch the
// subscriber check off through AppSettings().
class MailConversionTest : public MailSpoolFixture {
protected:
    void SetUp() override {
        MailSpoolFixture::SetUp();
        // Each domain is wrapped in tildes; the recipient test joins two entries as "~a~~b~".
        // Recipients in any other domain are skipped.
        m_Settings.Domains = "~sms.example~";
    }

    // Runs one first pass with no pass record. A max_recipients of zero means no limit. The
    // conversion is declared after the mail, so it is destroyed first, closing its text-message
    // file while the borrowed mail object still exists.
    MailConversionResult Convert(const std::string& raw, int max_recipients = 0,
                                 const std::string& sender = kSender) {
        const std::string path = DropMail(sender, raw, max_recipients);
        CMailMessageFile mail;
        EXPECT_TRUE(mail.OpenMailFile(path));
        MailConversion conversion(mail, m_Settings, m_MailDb, nullptr);
        return conversion.Convert();
    }
    // Sorted so that checks do not depend on the order in which notifications were written.
    std::vector<int> NotificationCodes() const {
        std::vector<int> codes;
        for (const auto& note : Notifications()) {
            codes.push_back(note.Code);
        }
        std::sort(codes.begin(), codes.end());
        return codes;
    }

    MailSpoolerSettings m_Settings;
};

TEST_F(MailConversionTest, MailBecomesTextMessageWithRowsNotificationAndEvent) {
    // With the check off, a number needs no subscriber row to be accepted.
    AppSettings().m_bCheckSubscriber = 0;
    const std::string raw =
        RawMail({"From: \"Ann Smith\" <ann@corp.example>", "To: 4915112345678@sms.example",
                 "Subject: Meeting", "Content-Type: text/plain"},
                "Room 4 at ten.\r\n");
    EXPECT_EQ(Convert(raw), MailConversionResult::kConverted);

    EXPECT_TRUE(Files(m_strMailDir).empty());
    const auto texts = Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].Kind, 1);
    // The recipient part has 13 characters, so only the last ten (kNumberChars) are kept: the
    // leading three are dropped.
    EXPECT_EQ(texts[0].Numbers, std::vector<std::string>{"5112345678"});
    // Only a last quote is removed from the display name, so the one before the space stays.
    EXPECT_EQ(texts[0].Text.rfind("FRM:Ann Smith\" \nSUB:Meeting\r\nRoom 4 at ten.", 0), 0u) << texts[0].Text;

    const auto requests = RequestRows();
    ASSERT_EQ(requests.size(), 1u);
    // A request row is the text-message id, the request type (kMailRequestType), the envelope
    // sender and the size of the raw mail in bytes.
    EXPECT_EQ(requests[0], texts[0].Id + "|1|" + kSender + "|" + std::to_string(raw.size()));
    // An accepted number is logged as number, status 1 and flag 1. The other tests show status 15
    // or 7 with flag 0 for filtered or textless mails.
    EXPECT_EQ(MobileRows(), std::vector<std::string>{"5112345678|1|1"});

    const auto notes = Notifications();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].Code, CErrorMessage::kSuccess);
    EXPECT_EQ(notes[0].Address, kSender);
    EXPECT_EQ(notes[0].Extra, "5112345678");
    // A converted mail posts event 22 naming the sender and the accepted numbers.
    EXPECT_EQ(m_Sink.NoticeLines(), std::vector<std::string>{"22|From: ann@corp.example To: 5112345678|1"});
}

TEST_F(MailConversionTest, FromLineTakesTheDisplayNameOrTheSender) {
    AppSettings().m_bCheckSubscriber = 0;
    // The From line keeps a name that precedes the address, including its trailing blank. Quotes
    // are stripped only when the closing quote sits right before the angle bracket. A bare address
    // is trimmed, and a missing header falls back to the envelope sender.
    const struct {
        const char* name;
        const char* from;  // nullptr: no From header
        const char* line;
    } cases[] = {
        {"no From header", nullptr, "FRM:ann@corp.example\n"},
        {"quoted name right before the address", "\"Ann\"<ann@corp.example>", "FRM:Ann\n"},
        {"bare address", "  bob@corp.example  ", "FRM:bob@corp.example\n"},
        {"plain name", "Bob Brown <bob@corp.example>", "FRM:Bob Brown \n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> header = {"To: 1234567@sms.example"};
        if (c.from != nullptr) {
            header.push_back(std::string("From: ") + c.from);
        }
        ASSERT_EQ(Convert(RawMail(header, "x")), MailConversionResult::kConverted) << c.name;
        const auto texts = Texts();
        ASSERT_EQ(texts.size(), 1u) << c.name;
        EXPECT_EQ(texts[0].Text.substr(0, std::string(c.line).size()), c.line) << c.name;
        // Removing the text-message file makes the next case's Texts() see one file; the mail
        // folder is already emptied by the conversion.
        for (const auto& name : Files(m_strTextDir)) {
            std::remove((m_strTextDir + "/" + name).c_str());
        }
    }
}

TEST_F(MailConversionTest, TextSubjectAndSenderNameGoOutAsWrittenInTheirCharset) {
    AppSettings().m_bCheckSubscriber = 0;
    // The text, the subject and the sender name all come out in the single-byte set named by the
    // third case. Characters it lacks become '?'. An unknown charset leaves the body bytes as they
    // are and the encoded-word subject undecoded.
    const struct {
        const char* name;
        std::vector<std::string> header;
        std::string body;
        std::string text;
    } cases[] = {
        {"UTF-8, quoted-printable",
         {"From: =?UTF-8?Q?J=C3=BCrgen_M=C3=BCller?= <jm@corp.example>", "Subject: =?UTF-8?Q?K=C3=B6ln?=",
          "Content-Type: text/plain; charset=utf-8", "Content-Transfer-Encoding: quoted-printable"},
         "Gr=C3=BC=C3=9Fe 10 =E2=82=AC\r\n",
         "FRM:J\xFCrgen M\xFCller \nSUB:K\xF6ln\r\nGr\xFC\xDF"
         "e 10 \x80\r\n"},
        {"quoted display name, ISO-8859-15 text part",
         {"From: \"=?ISO-8859-15?Q?=A4_Desk?=\" <desk@corp.example>", "Subject: Prix",
          "Content-Type: multipart/mixed; boundary=\"b1\""},
         "--b1\r\nContent-Type: text/plain; charset=\"ISO-8859-15\"\r\n"
         "Content-Transfer-Encoding: 8bit\r\n\r\n5\xA4 l'\xBDuvre\r\n--b1--\r\n",
         "FRM:\x80 Desk\" \nSUB:Prix\r\n5\x80 l'\x9Cuvre"},  // the quote before a blank stays
        {"UTF-8 characters Windows-1252 lacks",
         {"Subject: =?utf-8?b?zqkgzrE=?=", "Content-Type: text/plain; charset=\"UTF-8\"",
          "Content-Transfer-Encoding: 8bit"},
         "\xE2\x9C\x93 ok \xCE\xA9\r\n",
         "FRM:ann@corp.example\nSUB:? ?\r\n? ok ?\r\n"},
        {"a charset nobody knows keeps the bytes",
         {"Subject: =?x-nobody?Q?=E4?=", "Content-Type: text/plain; charset=x-nobody"},
         "\xC3\xBC\r\n",
         "FRM:ann@corp.example\nSUB:=?x-nobody?Q?=E4?=\r\n\xC3\xBC\r\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> header = c.header;
        header.push_back("To: 1234567@sms.example");
        ASSERT_EQ(Convert(RawMail(header, c.body)), MailConversionResult::kConverted) << c.name;
        const auto texts = Texts();
        ASSERT_EQ(texts.size(), 1u) << c.name;
        EXPECT_EQ(texts[0].Text, c.text) << c.name;
        for (const auto& name : Files(m_strTextDir)) {
            std::remove((m_strTextDir + "/" + name).c_str());
        }
    }
}

TEST_F(MailConversionTest, RecipientsNeedAListedDomainAndGiveTheirLastTenCharacters) {
    AppSettings().m_bCheckSubscriber = 0;
    // The second domain lets a Cc recipient count as well.
    m_Settings.Domains = "~sms.example~~mixed.example~";
    // Worked through: the 16-character local part keeps its last ten characters. The other.example
    // address has no listed domain and is skipped, and "plainname" has no at sign. The quoted
    // local part is shorter than ten, so it is kept whole, quotes and blanks included. Its domain
    // matches despite the different case.
    const std::string raw = RawMail(
        {"To: 0049151234567890@sms.example, 5550001@other.example, plainname, \" 12345 \"@SMS.Example",
         "Cc: 77777@Mixed.Example"},
        "hello");
    ASSERT_EQ(Convert(raw), MailConversionResult::kConverted);
    const auto texts = Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].Numbers, (std::vector<std::string>{"1234567890", "\" 12345 \"", "77777"}));
    // Number rows follow the order of the recipients, To before Cc.
    EXPECT_EQ(MobileRows(), (std::vector<std::string>{"1234567890|1|1", "\" 12345 \"|1|1", "77777|1|1"}));
    EXPECT_EQ(NotificationCodes(), std::vector<int>{CErrorMessage::kSuccess});
}

TEST_F(MailConversionTest, SubscriberCheckSortsNumbersIntoDisabledUnregisteredAndDestinations) {
    // A subscriber flagged 1 is accepted and one flagged 0 counts as disabled (kNoSMS). A number
    // with no subscriber row counts as unregistered (kInvalidMobile).
    AddSubscriber("1111111111", 1);
    AddSubscriber("2222222222", 0);
    const std::string raw =
        RawMail({"To: 1111111111@sms.example, 2222222222@sms.example, 3333333333@sms.example"}, "hi");
    ASSERT_EQ(Convert(raw), MailConversionResult::kConverted);
    const auto texts = Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].Numbers, std::vector<std::string>{"1111111111"});
    EXPECT_EQ(MobileRows(), std::vector<std::string>{"1111111111|1|1"});
    // Refusal notifications list their numbers each followed by a blank, while the success
    // notification lists the accepted numbers without one.
    std::map<int, std::string> extra;
    for (const auto& note : Notifications()) {
        extra[note.Code] = note.Extra;
    }
    EXPECT_EQ(extra, (std::map<int, std::string>{{CErrorMessage::kSuccess, "1111111111"},
                                                 {CErrorMessage::kInvalidMobile, "3333333333 "},
                                                 {CErrorMessage::kNoSMS, "2222222222 "}}));
}

TEST_F(MailConversionTest, MailWithoutAcceptedNumberLeavesNoTextMessage) {
    AddSubscriber("2222222222", 0);
    ASSERT_EQ(Convert(RawMail({"To: 2222222222@sms.example, 4@elsewhere.example"}, "hi")),
              MailConversionResult::kRefused);
    EXPECT_TRUE(Files(m_strTextDir).empty());
    EXPECT_TRUE(Files(m_strMailDir).empty());
    // A refused mail writes no number row at all, though the disabled subscriber is still
    // notified.
    EXPECT_TRUE(MobileRows().empty());
    EXPECT_EQ(NotificationCodes(), std::vector<int>{CErrorMessage::kNoSMS});
}

TEST_F(MailConversionTest, MaxRecipientsStopsTakingNumbers) {
    AppSettings().m_bCheckSubscriber = 1;
    for (const char* number : {"1000000001", "1000000002", "1000000004", "1000000005"}) {
        AddSubscriber(number, 1);
    }
    AddSubscriber("1000000003", 0);  // disabled: only noticed when the loop gets that far
    const std::string raw =
        RawMail({"To: 1000000001@sms.example, 1000000002@sms.example, 1000000003@sms.example, "
                 "1000000004@sms.example, 1000000005@sms.example"},
                "hi");
    // The limit counts accepted numbers and stops the loop. With a limit of two, the disabled
    // third number is never reached, so no kNoSMS is sent. Zero and a negative limit both take all
    // four enabled numbers and report the disabled one.
    const struct {
        const char* name;
        int max;
        std::vector<std::string> numbers;
        std::vector<int> codes;
    } cases[] = {
        {"two", 2, {"1000000001", "1000000002"}, {CErrorMessage::kSuccess}},
        {"one", 1, {"1000000001"}, {CErrorMessage::kSuccess}},
        {"zero means no limit",
         0,
         {"1000000001", "1000000002", "1000000004", "1000000005"},
         {CErrorMessage::kSuccess, CErrorMessage::kNoSMS}},
        {"negative means no limit",
         -1,
         {"1000000001", "1000000002", "1000000004", "1000000005"},
         {CErrorMessage::kSuccess, CErrorMessage::kNoSMS}},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(Convert(raw, c.max), MailConversionResult::kConverted) << c.name;
        const auto texts = Texts();
        ASSERT_EQ(texts.size(), 1u) << c.name;
        EXPECT_EQ(texts[0].Numbers, c.numbers) << c.name;
        EXPECT_EQ(NotificationCodes(), c.codes) << c.name;
        // The error folder is cleared as well, so that the notification codes counted are only
        // this case's.
        for (const std::string& folder : {m_strTextDir, m_strErrorDir}) {
            for (const auto& name : Files(folder)) {
                std::remove((folder + "/" + name).c_str());
            }
        }
    }
}

// Cc alone does not count as a recipient.
TEST_F(MailConversionTest, CcWithoutToCountsAsNoRecipient) {
    ASSERT_EQ(Convert(RawMail({"Cc: 1111111111@sms.example", "Subject: x"}, "hi")),
              MailConversionResult::kRefused);
    EXPECT_TRUE(Files(m_strTextDir).empty());
    EXPECT_TRUE(Files(m_strMailDir).empty());
    // The refused mail still leaves one number row with number 0, status 6 and flag 1.
    EXPECT_EQ(MobileRows(), std::vector<std::string>{"0|6|1"});
    EXPECT_EQ(NotificationCodes(), std::vector<int>{CErrorMessage::kToFieldError});
    // Event 4 names the missing To field and quotes the sender.
    EXPECT_EQ(m_Sink.NoticeLines(),
              std::vector<std::string>{"4|Header Without To Field From: ann@corp.example|1"});
}

// A sender of random bytes or of thousands of characters is quoted in one bounded line: control bytes
// and 0x80-0x9F (shown by the character set as unrelated signs) escaped, the rest counted, not printed.
TEST_F(MailConversionTest, ASenderOfRandomOrManyBytesIsQuotedEscapedAndBounded) {
    std::string random_sender;
    std::string random_raw;
    std::uint32_t state = 2463534242u;  // xorshift: the same bytes on every run
    // The first 300 bytes become the envelope sender and the other 2000 the raw mail, which may
    // therefore lack any header. That is why both event texts are accepted below.
    for (int i = 0; i < 2300; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        (i < 300 ? random_sender : random_raw).push_back(static_cast<char>(state & 0xFF));
    }
    // A 3000-byte sender shows its first 256 bytes and counts the other 2744. In the third case,
    // CR, LF and the bytes from 0x80 to 0x9F become \xNN escapes, while the byte above 0x9F passes
    // unchanged.
    const struct {
        const char* name;
        std::string sender;
        std::string raw;
        std::string shown;
    } cases[] = {
        {"random bytes", random_sender, random_raw, QuotePeerText(random_sender, kSenderQuoteBytes)},
        {"3,000 printable bytes", std::string(3000, 'a'), RawMail({"Subject: x"}, "hi"),
         std::string(256, 'a') + " ... (2744 more bytes left out)"},
        {"control bytes and 0x80-0x9F", "a\r\nb\x83\x86\x89\x8C\xE9@x", RawMail({"Subject: x"}, "hi"),
         "a\\x0D\\x0Ab\\x83\\x86\\x89\\x8C\xE9@x"},
    };
    for (const auto& c : cases) {
        // Draining the sink leaves only this case's events for the single-line check.
        m_Sink.Take();
        EXPECT_EQ(Convert(c.raw, 0, c.sender), MailConversionResult::kRefused) << c.name;
        const std::vector<std::string> lines = m_Sink.NoticeLines();
        ASSERT_EQ(lines.size(), 1u) << c.name;
        EXPECT_TRUE(lines[0] == "4|Header Without To Field From: " + c.shown + "|1" ||
                    lines[0] == "4|Without Header From: " + c.shown + "|1")
            << c.name << ": " << lines[0];
        // Escaping makes a byte at most four characters, so the line stays within four times the
        // quote bound plus the fixed event text.
        EXPECT_LE(lines[0].size(), 4 * kSenderQuoteBytes + 80) << c.name;
        // Checks that no raw control byte, DEL or 0x80-0x9F byte reaches the event line.
        for (const char byte : lines[0]) {
            const auto value = static_cast<unsigned char>(byte);
            EXPECT_FALSE(value < 0x20 || value == 0x7F || (value >= 0x80 && value <= 0x9F))
                << c.name << ": byte " << static_cast<int>(value);
        }
    }
}

TEST_F(MailConversionTest, BlockedContentDropsTheMailSilentlyAndMarksItsRowsFiltered) {
    AppSettings().m_bCheckSubscriber = 0;
    // Blocking enables the block list checks. The cases block the envelope sender, its domain, the
    // From address, and a subject matched after its two encoded words are decoded and joined.
    m_Settings.Blocking = true;
    AddBlocked("spam@bad.example");
    AddBlocked("junkdomain.example");
    AddBlocked("Win a prize");
    const struct {
        const char* name;
        std::string sender;
        std::vector<std::string> header;
        MailConversionResult result;
    } cases[] = {
        {"blocked sender", "spam@bad.example", {}, MailConversionResult::kDropped},
        {"blocked sender domain", "joe@junkdomain.example", {}, MailConversionResult::kDropped},
        {"blocked From address", kSender, {"From: Spam <spam@bad.example>"}, MailConversionResult::kDropped},
        {"blocked subject", kSender, {"Subject: Win a prize"}, MailConversionResult::kDropped},
        {"blocked subject in encoded words",
         kSender,
         {"Subject: =?UTF-8?Q?Win_a?= =?UTF-8?B?IHByaXpl?="},
         MailConversionResult::kDropped},
        {"nothing blocked", kSender, {"Subject: Lunch"}, MailConversionResult::kConverted},
    };
    for (const auto& c : cases) {
        std::vector<std::string> header = c.header;
        header.push_back("To: 1111111111@sms.example");
        // Drains earlier cases' events so that a silent drop can be checked as no event at all.
        m_Sink.Take();
        ASSERT_EQ(Convert(RawMail(header, "hi"), 0, c.sender), c.result) << c.name;
        EXPECT_TRUE(Files(m_strMailDir).empty()) << c.name;
        if (c.result == MailConversionResult::kDropped) {
            EXPECT_TRUE(Files(m_strTextDir).empty()) << c.name;
            EXPECT_TRUE(Notifications().empty()) << c.name;
            EXPECT_TRUE(m_Sink.NoticeLines().empty()) << c.name;
            // Number rows accumulate over the cases, so only the last one belongs to this case. A
            // blocked mail still logs its number, with status 15 and flag 0.
            EXPECT_EQ(MobileRows().back(), "1111111111|15|0") << c.name;
        } else {
            EXPECT_EQ(Texts().size(), 1u) << c.name;
            EXPECT_EQ(MobileRows().back(), "1111111111|1|1") << c.name;
        }
    }
}

TEST_F(MailConversionTest, RepeatedContentIsRefusedWithNotification15) {
    AppSettings().m_bCheckSubscriber = 0;
    m_Settings.ContentFiltering = true;
    // One counted mail within the hour is the allowance.
    m_Settings.RepeatCount = 1;
    m_Settings.RepeatPeriod = 3600;
    const std::string to = "To: 1111111111@sms.example";
    // The From address differs from the sender only in case: it is not counted a second time.
    ASSERT_EQ(Convert(RawMail({to, "From: ANN@Corp.Example", "Subject: Buy now"}, "a")),
              MailConversionResult::kConverted);
    // The subject differs only in case and punctuation, yet the mail counts as repeated content.
    // It is dropped with a notification, unlike a blocked mail.
    ASSERT_EQ(Convert(RawMail({to, "Subject: buy, NOW!"}, "b"), 0, "bob@corp.example"),
              MailConversionResult::kDropped);
    // A further mail from the same sender is refused as well, though its subject differs.
    ASSERT_EQ(Convert(RawMail({to, "Subject: other"}, "c"), 0, "bob@corp.example"),
              MailConversionResult::kDropped);

    EXPECT_EQ(Texts().size(), 1u);
    EXPECT_TRUE(Files(m_strMailDir).empty());
    EXPECT_EQ(MobileRows(),
              (std::vector<std::string>{"1111111111|1|1", "1111111111|15|0", "1111111111|15|0"}));
    std::vector<std::string> refused;
    for (const auto& note : Notifications()) {
        if (note.Code == CErrorMessage::kMailFiltered) {
            refused.push_back(note.Address + " " + note.Extra);
        }
    }
    // Each refused mail sends kMailFiltered to its envelope sender with the number it was meant
    // for.
    EXPECT_EQ(refused,
              (std::vector<std::string>{"bob@corp.example 1111111111", "bob@corp.example 1111111111"}));
}

// A multipart mail whose boundary is never found has no text part.
TEST_F(MailConversionTest, MailWithoutTextPartTellsTheSenderAndLeavesNoTextMessage) {
    AppSettings().m_bCheckSubscriber = 0;
    const std::string raw = RawMail({"To: 1111111111@sms.example, 2222222222@sms.example", "Subject: Files",
                                     "MIME-Version: 1.0", "Content-Type: multipart/mixed; boundary=\"XX\""},
                                    "The delimiter named in the header never comes.\r\n");
    ASSERT_EQ(Convert(raw), MailConversionResult::kNoText);
    EXPECT_TRUE(Files(m_strTextDir).empty());
    EXPECT_TRUE(Files(m_strMailDir).empty());
    // A mail without text logs every recipient with status 7 and flag 0.
    EXPECT_EQ(MobileRows(), (std::vector<std::string>{"1111111111|7|0", "2222222222|7|0"}));
    const auto notes = Notifications();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].Code, CErrorMessage::kTextError);
    // One kTextError notification lists all recipients, and event 4 quotes the sender and the
    // numbers.
    EXPECT_EQ(notes[0].Extra, "1111111111 2222222222 ");
    EXPECT_EQ(
        m_Sink.NoticeLines(),
        std::vector<std::string>{"4|No Text Portion. From: ann@corp.example To: 1111111111 2222222222 |1"});
}

TEST_F(MailConversionTest, MissingTextSpoolFolderKeepsTheMailAndReportsSevereError) {
    AppSettings().m_bCheckSubscriber = 0;
    // The text-message file cannot be created, so the mail is kept for a later pass.
    AppSettings().m_strSMSSpoolDir = m_Home.Path() + "/no-such-folder";
    ASSERT_EQ(Convert(RawMail({"To: 1111111111@sms.example"}, "hi")), MailConversionResult::kMailKept);
    EXPECT_EQ(Files(m_strMailDir).size(), 1u);
    // The request row is written before the text-message file is tried, so it exists although
    // nothing was converted.
    EXPECT_EQ(RequestRows().size(), 1u);
    EXPECT_EQ(m_Sink.NoticeLines(),
              std::vector<std::string>{
                  "26|Unable to Create Message File. Check Hard Disk Space and Spooler Directory|1"});
}

// A disk that fills while the text is written: the half-written text-message file must go, and the
// mail stay for a later pass, so it is neither sent half nor sent twice.
TEST_F(MailConversionTest, FailedTextWriteRemovesTheHalfWrittenFileAndKeepsTheMail) {
    AppSettings().m_bCheckSubscriber = 0;
    const std::string raw = RawMail({"To: 1111111111@sms.example"}, std::string(300000, 'x'));
    const std::string path = DropMail(kSender, raw);
    CMailMessageFile mail;
    ASSERT_TRUE(mail.OpenMailFile(path));
    MailConversionResult result;
    {
        // The soft file-size limit is lowered to 100000 bytes, so the 300000-byte text fails part
        // way. SIGXFSZ is ignored so that the write fails with an error instead of ending the
        // process.
        rlimit old_limit{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
        const auto old_handler = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_limit;
        limit.rlim_cur = 100000;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        {
            // The inner scope destroys the conversion, and so closes or removes its text-message
            // file, while the limit is still in force.
            MailConversion conversion(mail, m_Settings, m_MailDb, nullptr);
            result = conversion.Convert();
        }
        // The old limit and handler come back so later tests can write files of any size.
        setrlimit(RLIMIT_FSIZE, &old_limit);
        signal(SIGXFSZ, old_handler);
    }
    EXPECT_EQ(result, MailConversionResult::kMailKept);
    EXPECT_TRUE(Files(m_strTextDir).empty());
    // The conversion neither closed nor deleted the mail it borrows; it stays for a later pass.
    EXPECT_TRUE(mail.IsOpen());
    mail.CloseMailFile();
    EXPECT_EQ(Files(m_strMailDir).size(), 1u);
    const auto lines = m_Sink.NoticeLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().substr(0, 3), "26|");
}

// Three passes over one mail: the first cannot create the text-message file, the second can neither
// write the notifications nor the whole text, the third can. The request, its number rows and the
// severe-error event come once; each notification is written by the first pass that can.
TEST_F(MailConversionTest, LaterPassesReuseTheRequestAndWriteOnlyWhatEarlierOnesCouldNot) {
    AddSubscriber("1111111111", 1);
    AddSubscriber("2222222222", 0);
    const std::string path = DropMail(
        kSender, RawMail({"To: 1111111111@sms.example, 2222222222@sms.example, 3333333333@sms.example"},
                         std::string(600000, 'x')));
    // One record is shared by all three passes, so each pass sees what the earlier ones did.
    MailPassRecord record;
    // Each pass opens the mail afresh and builds a new conversion, as a worker would.
    const auto pass = [&] {
        CMailMessageFile mail;
        EXPECT_TRUE(mail.OpenMailFile(path));
        MailConversion conversion(mail, m_Settings, m_MailDb, nullptr, &record);
        return conversion.Convert();
    };
    const std::string text_dir = AppSettings().m_strSMSSpoolDir;
    const std::string error_dir = AppSettings().m_strErrorSpoolDir;

    AppSettings().m_strSMSSpoolDir = m_Home.Path() + "/no-such-folder";
    ASSERT_EQ(pass(), MailConversionResult::kMailKept);
    const auto requests = RequestRows();
    ASSERT_EQ(requests.size(), 1u);
    // The first pass wrote the request, but no number row yet.
    EXPECT_TRUE(MobileRows().empty());

    AppSettings().m_strSMSSpoolDir = text_dir;
    // With the error folder missing, no notification can be written. The 600000-byte text is cut
    // off by the 300000-byte file limit.
    AppSettings().m_strErrorSpoolDir = m_Home.Path() + "/no-such-folder";
    {
        FileSizeLimit full(300000);
        ASSERT_EQ(pass(), MailConversionResult::kMailKept);
    }
    // The accepted number is logged by the second pass and not again by the third.
    EXPECT_EQ(MobileRows(), std::vector<std::string>{"1111111111|1|1"});

    AppSettings().m_strErrorSpoolDir = error_dir;
    ASSERT_EQ(pass(), MailConversionResult::kConverted);
    EXPECT_TRUE(Files(m_strMailDir).empty());
    const auto texts = Texts();
    ASSERT_EQ(texts.size(), 1u);
    // The third pass reuses the first pass's request id for its text-message file.
    EXPECT_EQ(requests[0].rfind(texts[0].Id + "|", 0), 0u) << requests[0];
    EXPECT_EQ(texts[0].Numbers, std::vector<std::string>{"1111111111"});
    EXPECT_EQ(RequestRows(), requests);
    EXPECT_EQ(MobileRows(), std::vector<std::string>{"1111111111|1|1"});
    // All three notifications are written by the third pass, the first able to.
    EXPECT_EQ(NotificationCodes(), (std::vector<int>{CErrorMessage::kSuccess, CErrorMessage::kInvalidMobile,
                                                     CErrorMessage::kNoSMS}));
    // Event 26 appears once although two passes failed; the second pass found it already reported.
    EXPECT_EQ(m_Sink.NoticeLines(),
              (std::vector<std::string>{
                  "26|Unable to Create Message File. Check Hard Disk Space and Spooler Directory|1",
                  "22|From: ann@corp.example To: 1111111111|1"}));
}

// Notes at each folder flush whether the mail file is still there.
class MailWatchingFileSystem : public RecordingFileSystem {
public:
    explicit MailWatchingFileSystem(std::string mail) : m_strMail(std::move(mail)) {}
    bool SyncFolder(const std::string& folder) override {
        Note(std::filesystem::exists(m_strMail) ? "mail there" : "mail gone");
        // Delegating keeps the flush recorded and returns its real result.
        return RecordingFileSystem::SyncFolder(folder);
    }

private:
    std::string m_strMail;
};

// The mail goes only once its text-message file is on disk, name and all: a power cut must not keep
// the delete and lose the text. A flush that fails keeps the mail for a later pass, as a failed write.
TEST_F(MailConversionTest, TheMailGoesOnlyOnceItsTextMessageFileAndItsNameAreOnDisk) {
    AppSettings().m_bCheckSubscriber = 0;
    const std::string raw = RawMail({"To: 1111111111@sms.example"}, "hi");
    {
        const std::string path = DropMail(kSender, raw);
        // The installed file system records every file call made during the conversion.
        MailWatchingFileSystem disk(path);
        ScopedFileSystem installed(disk);
        CMailMessageFile mail;
        ASSERT_TRUE(mail.OpenMailFile(path));
        std::vector<std::string> flushes;
        {
            MailConversion conversion(mail, m_Settings, m_MailDb, nullptr);
            ASSERT_EQ(conversion.Convert(), MailConversionResult::kConverted);
        }
        const std::vector<std::string> texts = Files(m_strTextDir);
        ASSERT_EQ(texts.size(), 1u);
        for (const std::string& call : disk.Calls()) {
            // Only flushes and this class's notes about the mail are kept, so their order can be
            // compared.
            if (call.rfind("fsync", 0) == 0 || call.rfind("mail", 0) == 0) {
                flushes.push_back(call);
            }
        }
        // The text-message file is flushed, and then its folder. The mail is still present when
        // the folder flush starts, so the delete comes only after the name is on disk.
        EXPECT_EQ(flushes, (std::vector<std::string>{"fsync " + texts[0], "mail there",
                                                     "fsync folder " + m_strTextDir}));
        EXPECT_TRUE(Files(m_strMailDir).empty());
        std::remove((m_strTextDir + "/" + texts[0]).c_str());
    }
    const struct {
        const char* name;
        int sync;
    } cases[] = {
        {"flush of the text-message file", 1},
        {"flush of its folder", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = DropMail(kSender, raw);
        FailingFileSystem disk;
        // FailSync(n) fails the n-th flush: the first is the text-message file and the second its
        // folder, as the order checked above shows.
        disk.FailSync(c.sync);
        ScopedFileSystem installed(disk);
        CMailMessageFile mail;
        ASSERT_TRUE(mail.OpenMailFile(path));
        {
            MailConversion conversion(mail, m_Settings, m_MailDb, nullptr);
            EXPECT_EQ(conversion.Convert(), MailConversionResult::kMailKept);
        }
        // The unflushed text-message file is removed again, so the spooler cannot take it.
        EXPECT_TRUE(Files(m_strTextDir).empty());
        mail.CloseMailFile();
        EXPECT_EQ(Files(m_strMailDir),
                  std::vector<std::string>{std::filesystem::path(path).filename().string()});
        const auto lines = m_Sink.NoticeLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().substr(0, 3), "26|");
        // The kept mail is removed so that the next case's folder check sees only its own mail.
        std::remove(path.c_str());
    }
}

}  // namespace
