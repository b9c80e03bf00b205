/*
 * Checks EqualNoCase over a table of pairs: letters match across case, while a shorter string,
 * neighbouring punctuation and differing bytes outside ASCII do not.
 */
#include "platform/text_case.h"

#include <gtest/gtest.h>

TEST(TextCaseTest, OnlyAsciiLettersMatchAcrossCase) {
    // In "a[" and "A{", '[' and '{' lie 32 apart like a letter pair, but they are not letters and
    // so are never folded.
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    } const cases[] = {
        {"Kestlebury", "KESTLEBURY", true},
        {"InProccess", "inproccess", true},
        {"", "", true},
        {"Failed", "Faile", false},
        {"a[", "A{", false},
        {"\xe4", "\xc4", false},
        {"\xe4", "\xe4", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EqualNoCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    }
}
