// The .reg text form on its own: text in, tree and text out, no file anywhere.
#include "platform/registry_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace RegistryInternal;

const std::string kHeader = std::string(kFileHeader) + "\n\n";

// What the registry file's reader does: tolerant parse, apply, then the text a write puts back.
std::string Rewritten(const std::string& text, std::vector<std::string>& errors) {
    std::vector<Operation> ops;
    errors.clear();
    EXPECT_TRUE(ParseText(text, false, ops, errors));
    Node root;
    bool changed = false;
    Apply(root, ops, changed);
    return Serialize(root);
}

TEST(RegistryTextTest, TheFileComesBackAsWrittenWithItsDamagedLinesInPlace) {
    const struct {
        const char* name;
        std::string text;
        std::string rewritten;
        std::vector<std::string> errors;
    } cases[] = {
        {"clean file",
         kHeader + "[K]\n\"a\"=\"1\"\n\"n\"=dword:0000000a\n\n",
         kHeader + "[K]\n\"a\"=\"1\"\n\"n\"=dword:0000000a\n\n",
         {}},
        {"usual .reg forms are normalised",
         "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\K]\r\n@=\"u\"\r\n\"n\"=dword:A\r\n",
         kHeader + "[K]\n@=\"u\"\n\"n\"=dword:0000000a\n\n",
         {}},
        {"comment kept where it stood",
         kHeader + "[K]\n\"a\"=\"1\"\n; why a is 1\n\"b\"=\"2\"\n",
         kHeader + "[K]\n\"a\"=\"1\"\n; why a is 1\n\"b\"=\"2\"\n\n",
         {}},
        {"bad value between good ones",
         kHeader + "[K]\n\"a\"=\"1\"\n\"bad\"=\"\\q\"\n\"b\"=\"2\"\n",
         kHeader + "[K]\n\"a\"=\"1\"\n\"bad\"=\"\\q\"\n\"b\"=\"2\"\n\n",
         {"line 5: the value must be \"text\", dword:XXXXXXXX or -"}},
        {"key line without ']' and the values under it",
         kHeader + "[K]\n\"a\"=\"1\"\n[K\\Sys\n\"x\"=\"1\"\n\"y\"=dword:00000002\n[L]\n",
         kHeader + "[K]\n\"a\"=\"1\"\n[K\\Sys\n\"x\"=\"1\"\n\"y\"=dword:00000002\n\n[L]\n\n",
         {"line 5: a key line must end with ']'", "line 6: a value under a damaged key line",
          "line 7: a value under a damaged key line"}},
        {"stray text before any key",
         "junk\r\n" + kHeader + "[K]\n",
         kHeader + "junk\r\n\n[K]\n\n",
         {"line 1: neither a key nor a value"}},
        {"value before any key",
         kHeader + "\"a\"=\"1\"\n[K]\n",
         kHeader + "\"a\"=\"1\"\n\n[K]\n\n",
         {"line 3: a value before any key"}},
        {"lines of a deleted key stay with the key before it",
         kHeader + "[K]\n[K\\Sub]\n\"a\"=\"1\"\n[-K\\Sub]\n\"orphan\"=hex:00\n",
         kHeader + "[K]\n\"orphan\"=hex:00\n\n",
         {"line 7: a value before any key"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> errors;
        EXPECT_EQ(Rewritten(c.text, errors), c.rewritten) << c.name;
        EXPECT_EQ(errors, c.errors) << c.name;
        // A second round changes nothing more: what was kept stays kept, in the same place.
        std::vector<std::string> again;
        EXPECT_EQ(Rewritten(c.rewritten, again), c.rewritten) << c.name;
    }
}

TEST(RegistryTextTest, StrictParseRefusesAndNamesEveryBadLineButKeepsNothing) {
    std::vector<Operation> ops;
    std::vector<std::string> errors;
    EXPECT_FALSE(
        ParseText("[K]\n; note\n\"a\"=\"\\q\"\n\"b\"=\"1\"\n[L\n\"c\"=dword:zz\n", true, ops, errors));
    EXPECT_EQ(errors, (std::vector<std::string>{"line 3: the value must be \"text\", dword:XXXXXXXX or -",
                                                "line 5: a key line must end with ']'",
                                                "line 6: a value under a damaged key line"}));
    for (const auto& op : ops) {
        EXPECT_NE(op.kind, Operation::kKeepLine);
    }
    ops.clear();
    errors.clear();
    EXPECT_TRUE(ParseText("[K]\n; note\n\"a\"=\"1\"\n", true, ops, errors));
    EXPECT_TRUE(errors.empty());
}

TEST(RegistryTextTest, EscapingRoundTripsEveryByte) {
    const struct {
        const char* name;
        std::string bytes;
        std::string escaped;
    } cases[] = {
        {"plain", "ops@example.org", "ops@example.org"},
        {"quote and backslash", "C:\\\"x\"", "C:\\\\\\\"x\\\""},
        {"line breaks and tab", "a\r\nb\t", "a\\r\\nb\\t"},
        {"zero, other controls, DEL", std::string("\0\x01\x1b\x7f", 4), "\\0\\x01\\x1B\\x7F"},
        {"Windows-1252 stays", "M\xfcller \x80", "M\xfcller \x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EscapeText(c.bytes), c.escaped) << c.name;
        std::vector<Operation> ops;
        std::vector<std::string> errors;
        ASSERT_TRUE(ParseText("[K]\n\"v\"=\"" + c.escaped + "\"\n", true, ops, errors)) << c.name;
        ASSERT_EQ(ops.size(), 2u) << c.name;
        EXPECT_EQ(ops[1].value.data, c.bytes) << c.name;
    }
}

}  // namespace
