// The README's mail example, run as it stands: its commands write a mail file into the mail spool
// folder, and that file converts into the text message the README shows.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mailconvert/mail_conversion.h"
#include "mailconvert/mail_spool_test_support.h"
#include "mailconvert/mail_spooler_settings.h"
#include "testing/support/child_process.h"

namespace {

constexpr const char* kMarker = "ReadmeMailExampleTest runs this block";

// The first fenced block after the line that holds `marker`, without its fences; "" when none.
std::string BlockAfter(const std::string& text, const std::string& marker) {
    const std::size_t mark = text.find(marker);
    if (mark == std::string::npos) {
        return "";
    }
    const std::size_t open = text.find("\n```\n", mark);
    if (open == std::string::npos) {
        return "";
    }
    const std::size_t start = open + 5;
    const std::size_t close = text.find("\n```", start);
    return close == std::string::npos ? "" : text.substr(start, close - start + 1);
}

class ReadmeMailExampleTest : public MailSpoolFixture {};

}  // namespace

TEST_F(ReadmeMailExampleTest, TheMailFileOfTheReadmeBecomesTheTextMessageItShows) {
    const std::string block = BlockAfter(TempHome::Read(VANTRELL_README), kMarker);
    ASSERT_FALSE(block.empty()) << "no block after \"" << kMarker << "\" in " << VANTRELL_README;
    // The block runs in the clone's folder on its instance, ".instance": here a folder whose
    // ".instance" is this test's instance.
    std::string clone = m_Home.File("clone/x");
    clone.resize(clone.size() - 2);
    ASSERT_EQ(::symlink(m_Home.Path().c_str(), (clone + "/.instance").c_str()), 0);
    ChildProcess shell({"/bin/bash", "-e", "-c", "cd \"$README_CLONE\"\n" + block},
                       {"README_CLONE=" + clone});
    ASSERT_EQ(shell.Wait(), 0) << shell.Output();

    ASSERT_EQ(Files(m_strMailDir), std::vector<std::string>{"MLF1.tmp"});
    {
        CMailMessageFile mail;
        ASSERT_TRUE(mail.OpenMailFile(m_strMailDir + "/MLF1.tmp"));
        EXPECT_EQ(mail.GetSender(), "ann@example.com");
        EXPECT_EQ(mail.GetMaxRecipients(), 0);
        // As a new instance has it: setup lists the domain "localhost" and writes no subscriber check.
        MailSpoolerSettings settings;
        settings.Domains = "~localhost~";
        AppSettings().m_bCheckSubscriber = 0;
        MailConversion conversion(mail, settings, m_MailDb, nullptr);
        EXPECT_EQ(conversion.Convert(), MailConversionResult::kConverted);
    }  // the text-message file is complete once the conversion is gone

    EXPECT_TRUE(Files(m_strMailDir).empty());
    const std::vector<SpooledText> texts = Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].Numbers, std::vector<std::string>{"5550100002"});
    EXPECT_EQ(texts[0].Text, "FRM:Ann \nSUB:Hi\r\nSee you at ten.\r\n");
    const std::vector<SpooledNotification> notes = Notifications();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].Code, 0);
    EXPECT_EQ(notes[0].Address, "ann@example.com");
    EXPECT_EQ(m_Sink.NoticeLines(), std::vector<std::string>{"22|From: ann@example.com To: 5550100002|1"});
}
