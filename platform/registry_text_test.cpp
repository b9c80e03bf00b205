// The .reg text form on its own: text in, tree and text out, no file anywhere.
#include "platform/registry_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace RegistryInternal;

// The header line and then a blank line: every expected text below begins this way, since that is
// how Serialize starts its output.
const std::string kHeader = std::string(kFileHeader) + "\n\n";

// What the registry file's reader does: tolerant parse, apply, then the text a write puts back.
std::string Rewritten(const std::string& text, std::vector<std::string>& errors) {
    std::vector<Operation> ops;
    errors.clear();
    // A tolerant parse returns true even when it records errors, so every case must pass here; the
    // errors themselves are compared by the caller, and `changed` is never looked at.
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
        {"a deletion in the file is not used, and neither is what stands below it",
         kHeader + "[K]\n[K\\Sub]\n\"a\"=\"1\"\n[-K\\Sub]\n\"orphan\"=\"o\"\n\"gone\"=-\n",
         kHeader + "[K]\n\n[K\\Sub]\n\"a\"=\"1\"\n[-K\\Sub]\n\"orphan\"=\"o\"\n\"gone\"=-\n\n",
         {"line 6: a key deletion, not used in the registry file",
          "line 7: a value under a key deletion line", "line 8: a value under a key deletion line"}},
        {"a value deletion in the file is not used",
         kHeader + "[K]\n\"a\"=\"1\"\n\"a\"=-\n",
         kHeader + "[K]\n\"a\"=\"1\"\n\"a\"=-\n\n",
         {"line 5: a value deletion, not used in the registry file"}},
        {"a damaged block stays after the key's values, and a value after it too",
         kHeader + "[K]\n\"a\"=\"1\"\n[K\\Sys\n\"x\"=\"1\"\n; note\n[K]\n\"b\"=\"2\"\n",
         kHeader + "[K]\n\"a\"=\"1\"\n\"b\"=\"2\"\n[K\\Sys\n\"x\"=\"1\"\n; note\n\n",
         {"line 5: a key line must end with ']'", "line 6: a value under a damaged key line"}},
        {"a top-level key named like the hive",
         kHeader + "[HKLM\\HKLM\\K]\n\"a\"=\"1\"\n[\\HKEY_LOCAL_MACHINE\\K]\n",
         kHeader + "[HKLM\\HKLM\\K]\n\"a\"=\"1\"\n[\\HKEY_LOCAL_MACHINE\\K]\n\n",
         {"line 3: not a usable key path", "line 4: a value under a damaged key line",
          "line 5: not a usable key path"}},
        {"only the first header line is the header",
         "REGEDIT4\n" + kHeader + "[K]\n",
         kHeader + std::string(kFileHeader) + "\n\n[K]\n\n",
         {"line 2: neither a key nor a value"}},
    };
    // The rewritten text must match byte for byte: kept lines come back in their places, and each
    // section ends with a blank line.
    for (const auto& c : cases) {
        std::vector<std::string> errors;
        EXPECT_EQ(Rewritten(c.text, errors), c.rewritten) << c.name;
        EXPECT_EQ(errors, c.errors) << c.name;
        // A second round changes nothing more: what was kept stays kept, in the same place.
        std::vector<std::string> again;
        // Only the text is compared on the second round; the errors in `again` are not checked,
        // because the kept bad lines are parsed again.
        EXPECT_EQ(Rewritten(c.rewritten, again), c.rewritten) << c.name;
    }
}

// A key line with `depth` components, each named K: depth 1 gives "[K]" and depth 3 gives
// "[K\K\K]"; depth 0 also gives "[K]".
std::string KeyLine(size_t depth) {
    std::string line = "[K";
    for (size_t i = 1; i < depth; ++i) {
        line += "\\K";
    }
    return line + "]";
}

TEST(RegistryTextTest, AKeyLineNestedTooDeepIsADamagedLine) {
    const struct {
        size_t depth;
        bool usable;
    } cases[] = {{kMaxKeyDepth, true}, {kMaxKeyDepth + 1, false}, {100000, false}};
    for (const auto& c : cases) {
        const std::string text = kHeader + KeyLine(c.depth) + "\n\"a\"=\"1\"\n";
        std::vector<std::string> errors;
        const std::string rewritten = Rewritten(text, errors);
        if (c.usable) {
            EXPECT_TRUE(errors.empty()) << c.depth;
            // Only a search within the output, since the deep key's parents also get section lines
            // of their own.
            EXPECT_NE(rewritten.find(KeyLine(c.depth) + "\n\"a\"=\"1\"\n"), std::string::npos) << c.depth;
        } else {
            EXPECT_EQ(errors, (std::vector<std::string>{"line 3: not a usable key path",
                                                        "line 4: a value under a damaged key line"}))
                << c.depth;
            // The damaged key line and its value are kept as one unused block at the hive, so the
            // text comes back unchanged apart from the blank line that closes the output.
            EXPECT_EQ(rewritten, text + "\n") << c.depth;
        }
    }
}

// 100000 values and 100000 subkeys under one key, looked up in another case ("many", "K", "V") to
// show that the indexes fold names. The checks after the erase and the remove show that the
// remaining entries close up in creation order while the name index still points at them.
TEST(RegistryTextTest, ManySiblingKeysAndValuesAreFoundByName) {
    constexpr int kCount = 100000;
    std::string text = kHeader + "[Many]\n";
    for (int i = 0; i < kCount; ++i) {
        text += "\"v" + std::to_string(i) + "\"=dword:00000001\n";
    }
    text += "\n";
    for (int i = 0; i < kCount; ++i) {
        text += "[Many\\k" + std::to_string(i) + "]\n\n";
    }
    std::vector<Operation> ops;
    std::vector<std::string> errors;
    ASSERT_TRUE(ParseText(text, false, ops, errors));
    Node root;
    bool changed = false;
    Apply(root, ops, changed);
    Node* many = Find(root, {"many"});
    ASSERT_NE(many, nullptr);
    EXPECT_EQ(many->Children().size(), static_cast<size_t>(kCount));
    EXPECT_EQ(many->Values().size(), static_cast<size_t>(kCount));
    for (int i = 0; i < kCount; i += 997) {
        EXPECT_NE(many->Child("K" + std::to_string(i)), nullptr) << i;
        EXPECT_NE(many->Value("V" + std::to_string(i)), nullptr) << i;
    }
    // After "v5" leaves slot 5, the index entries above it are shifted down, so "v6" is now found
    // at slot 5.
    ASSERT_TRUE(many->EraseValue("v5"));
    EXPECT_EQ(many->Value("v5"), nullptr);
    EXPECT_EQ(many->Value("v6"), &many->Values()[5]);
    EXPECT_TRUE(Remove(root, {"Many", "k7"}));
    EXPECT_EQ(many->Child("k7"), nullptr);
    // Removing "k7" closes the gap: "k8" moves into slot 7, and looking it up by name still
    // reaches the same node.
    EXPECT_EQ(many->Children()[7]->name, "k8");
    EXPECT_EQ(many->Child("k8"), many->Children()[7].get());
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
        EXPECT_NE(op.kind, Operation::kKeepUnusedLine);
    }
    ops.clear();
    errors.clear();
    EXPECT_TRUE(ParseText("[K]\n; note\n\"a\"=\"1\"\n", true, ops, errors));
    EXPECT_TRUE(errors.empty());
}

// Each case is escaped, put inside a value line and parsed strictly, and it must give back the
// same bytes. Control bytes and DEL become "\0" or "\xNN" in upper-case hex, while bytes from 0x80
// up are left as they are.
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
        // One kCreateKey for "[K]" and one kSetValue, so the value is at ops[1].
        ASSERT_EQ(ops.size(), 2u) << c.name;
        EXPECT_EQ(ops[1].value.data, c.bytes) << c.name;
    }
}

}  // namespace
