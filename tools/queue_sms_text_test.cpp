// vantrell-queue-sms as a user in a terminal meets it: the text is typed in the locale's charset and
// reaches the spool in the gateway's Windows-1252.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/message.h"
#include "testing/support/child_process.h"
#include "testing/support/instance_paths.h"
#include "testing/support/temp_home.h"

namespace {

using namespace std::chrono_literals;

// The text of the message file that the program wrote into `folder` and named on its output.
std::string QueuedText(const std::string& locale, const std::string& typed, const std::string& folder) {
    ChildProcess child({kBinDir + "/vantrell-queue-sms", "--folder", folder, "+15550100002", "--", typed},
                       {"LC_ALL=" + locale});
    if (!child.Started()) {
        return "not started";
    }
    child.AwaitOutput("\n", 30s);
    if (child.Wait() != 0) {
        return "failed: " + child.Output();
    }
    std::string path = child.Output();
    path.erase(path.find_last_not_of('\n') + 1);
    CMessage message;
    if (!message.ReadMessage(path)) {
        return "unreadable: " + path;
    }
    std::string text;
    char buffer[256];
    for (int got; (got = message.GetMessageContentChunk(buffer, sizeof(buffer))) > 0;) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    message.RemoveMessage();
    return text;
}

}  // namespace

TEST(QueueSmsTextTest, TheTextIsTakenInTheLocalesCharset) {
    TempHome home;
    const std::string utf8 =
        "Gr\xC3\xBC\xC3\x9F"
        "e aus K\xC3\xB6ln: 10 \xE2\x82\xAC";
    const struct {
        const char* name;
        const char* locale;
        std::string typed;
        std::string text;
    } cases[] = {
        {"a UTF-8 terminal", "C.UTF-8", utf8,
         "Gr\xFC\xDF"
         "e aus K\xF6ln: 10 \x80"},
        {"a character Windows-1252 lacks", "C.UTF-8", "\xCE\xA9 ok", "? ok"},
        {"a UTF-8 locale that is not installed", "xx_XX.UTF-8", utf8,
         "Gr\xFC\xDF"
         "e aus K\xF6ln: 10 \x80"},
        {"the C locale takes the bytes as they stand", "C",
         "Gr\xFC\xDF"
         "e \x80",
         "Gr\xFC\xDF"
         "e \x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QueuedText(c.locale, c.typed, home.Path()), c.text) << c.name;
    }
}
