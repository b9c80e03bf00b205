/*
 * Table test of HtmlEscape over empty, plain and markup text, both apostrophe modes, and control,
 * zero and high bytes.
 */
#include "common/html_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct EscapeCase {
    const char* name;
    std::string text;
    HtmlApostrophe apostrophe;
    std::string expected;
};

TEST(HtmlTextTest, MarkupBytesBecomeEntitiesAndEveryOtherByteStays) {
    // Input that already holds "&amp;" is escaped again to "&amp;amp;". The string with an
    // embedded zero byte is built with an explicit length of 5, so the zero is kept.
    const EscapeCase cases[] = {
        {"empty", "", HtmlApostrophe::kEscaped, ""},
        {"plain", "+4512 34", HtmlApostrophe::kEscaped, "+4512 34"},
        {"markup", "<b a=\"x\">&amp;</b>", HtmlApostrophe::kEscaped,
         "&lt;b a=&quot;x&quot;&gt;&amp;amp;&lt;/b&gt;"},
        {"apostrophe escaped", "it's", HtmlApostrophe::kEscaped, "it&#39;s"},
        {"apostrophe kept", "it's <", HtmlApostrophe::kKept, "it's &lt;"},
        {"other bytes", std::string("\x1b\0\xe9\r\n", 5), HtmlApostrophe::kEscaped,
         std::string("\x1b\0\xe9\r\n", 5)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HtmlEscape(c.text, c.apostrophe), c.expected) << c.name;
    }
}

}  // namespace
