// A text longer than the parts System\SMSLimit allows: the parts that fit go out as they always did,
// and the message is told once, naming its numbers, the parts sent of those needed and the setting.
#include <algorithm>
#include <string>
#include <vector>

#include "textsender/test_support/send_path_fixture.h"

namespace {

int Count(const std::vector<std::string>& lines, const std::string& part) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(part) != std::string::npos;
    }));
}

}  // namespace

// Each case sends one message to a fresh channel script with System\SMSLimit set to its limit,
// then checks the sends, the folders, the notices and the error file.
TEST_F(SendPathTest, TextBeyondTheLastAllowedPartIsToldOnceForTheMessage) {
    // At 156 characters a part, as the first send shows, 400 characters need 3 parts: 2 × 156 =
    // 312 falls short, 3 × 156 = 468 holds it.
    const std::string text_400(400, 'x');
    const struct {
        const char* name;
        int limit;
        std::vector<std::string> numbers;
        std::string text;
        std::size_t sends;
        // The whole notice line expected once for the cut, naming every number together.
        std::string told;  // "" when nothing is cut
    } cases[] = {
        {"no SMSLimit: one part of three",
         0,
         {kA},
         text_400,
         1,
         "21|Message cut short: Size: 400 Mobile: " + kA +
             ": 1 of 3 parts sent, as System\\SMSLimit is 0 (counts as 1); the rest was not sent|4"},
        {"SMSLimit 2, two numbers: one report naming both",
         2,
         {kA, kB},
         text_400,
         4,
         "21|Message cut short: Size: 400 Mobile: " + kA + ", " + kB +
             ": 2 of 3 parts sent, as System\\SMSLimit is 2; the rest was not sent|4"},
        {"SMSLimit 3: the whole text fits", 3, {kA}, text_400, 3, ""},
        {"one part and no limit set", 0, {kA}, std::string(160, 'y'), 1, ""},
    };
    for (const auto& c : cases) {
        m_Sink.Take();
        // Error files from an earlier case are removed so the count below sees only this case's
        // report.
        for (const std::string& old : TmpFiles(m_Home.Path() + "/errors")) {
            std::remove(old.c_str());
        }
        m_pScript = std::make_shared<FakeChannelScript>();
        m_nSMSLimit = c.limit;
        Send(WriteMessageFile(Priority(1), c.numbers, c.text));

        EXPECT_EQ(m_pScript->sends.size(), c.sends) << c.name;
        // Only the long text has a first part to check: the number, the "1/3" header and the first
        // 156 characters.
        if (c.text == text_400) {
            EXPECT_EQ(m_pScript->sends[0], kA + "|1/3\n" + c.text.substr(0, 156)) << c.name;
        }
        // A cut text still leaves nothing behind in Failed or in the taking folder.
        EXPECT_TRUE(TmpFiles(m_strRoot + "/Failed").empty()) << c.name;
        EXPECT_TRUE(TmpFiles(m_strRoot + "/InProccess").empty()) << c.name;
        const std::vector<std::string> notices = Notices();
        // Each number still gets exactly one sent notice; the comma after the number stops it from
        // matching a longer number that starts with it.
        for (const std::string& number : c.numbers) {
            EXPECT_EQ(Count(notices, "3|Size: " + std::to_string(c.text.size()) + " Mobile: " + number + ","),
                      1)
                << c.name;
        }
        const std::vector<std::string> errors = TmpFiles(m_Home.Path() + "/errors");
        // When nothing is cut, there is neither a "cut short" notice nor an error file.
        if (c.told.empty()) {
            EXPECT_EQ(Count(notices, "cut short"), 0) << c.name;
            EXPECT_TRUE(errors.empty()) << c.name;
            continue;
        }
        EXPECT_EQ(Count(notices, c.told), 1) << c.name;
        EXPECT_EQ(Count(notices, "cut short"), 1) << c.name;
        ASSERT_EQ(errors.size(), 1u) << c.name;
        CErrorMessage notice;
        ASSERT_TRUE(notice.ReadMessageFile(errors[0])) << c.name;
        EXPECT_EQ(notice.GetErrorCode(), CErrorMessage::kSMSCError) << c.name;
        EXPECT_EQ(notice.GetNotifyAddress(), "admin@localhost") << c.name;
        const std::string info = notice.GetExtraInfo();
        // A limit of 0 counts as 1, so one part goes out; a limit of 2 sends two.
        const std::string parts = c.limit == 2 ? "2 of 3 parts sent" : "1 of 3 parts sent";
        // The match stops at "is " because the limit that follows may carry "(counts as 1)".
        EXPECT_NE(info.find("<br>Reason: Message cut short: " + parts + ", as System\\SMSLimit is "),
                  std::string::npos)
            << c.name << ": " << info;
        EXPECT_NE(info.find("Raise SMSLimit"), std::string::npos) << c.name << ": " << info;
        for (const std::string& number : c.numbers) {
            EXPECT_NE(info.find(number), std::string::npos) << c.name << ": " << info;
        }
    }
}
