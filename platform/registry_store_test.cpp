/*
 * Exercises RegistryStore, a registry kept as one text file in .reg form, through its public
 * calls: value reads and writes, key creation, enumeration, moves and deletes, import and export,
 * access denial, and updates from several processes. The fixture gives each test a fresh TempHome
 * and creates kKey before the test body runs. The tests rely on constructing a TempHome to point
 * the store at a new, empty folder, and on writing registry.reg into a home to make the store
 * parse prepared text. Tests that feed damaged files capture stderr, where the store reports the
 * lines it could not use. The last test installs a FailingFileSystem to make single steps of an
 * update fail.
 */
#include "platform/registry_store.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "testing/support/failing_file_system.h"
#include "testing/support/temp_home.h"

namespace {

// Path components are separated by backslashes, as in Windows registry paths. SetUp creates this
// key, so most tests start with it present and empty.
constexpr const char* kKey = "SOFTWARE\\Dunmarrow\\Vantrell\\System";

class RegistryStoreTest : public ::testing::Test {
protected:
    // ASSERT_EQ here stops the test before its body runs if the key cannot be created.
    void SetUp() override { ASSERT_EQ(RegistryStore::CreateKey(kKey), kRegistrySuccess); }
    // Clears any denial a test set, so it cannot carry over into later tests, even when a test
    // stops part way.
    void TearDown() override { RegistryStore::ClearDeniedForTest(); }

    // Returns the data even when a check fails, so the caller's comparison still reports the
    // actual text. The value name is streamed into the failure messages to say which read failed.
    static std::string ReadString(const std::string& path, const std::string& name) {
        RegistryValue value;
        EXPECT_EQ(RegistryStore::ReadValue(path, name, value), kRegistrySuccess) << name;
        EXPECT_EQ(value.type, RegistryValueType::kString) << name;
        return value.data;
    }

    // Runs `body` in a child process; true when it exited with 0.
    template <typename Body>
    static pid_t Spawn(Body body) {
        // The child leaves with _exit, so no atexit handlers or static destructors of the test
        // binary run in it. On a failed fork the -1 reaches Succeeded, whose pid > 0 check turns
        // it into a failure.
        pid_t pid = fork();
        if (pid == 0) {
            _exit(body() ? 0 : 1);
        }
        return pid;
    }
    // Only a normal exit with status 0 counts; a child killed by a signal fails the WIFEXITED
    // check.
    static bool Succeeded(pid_t pid) {
        int status = 0;
        return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // The home of the current test; tests write registry.reg into it to hand the store a prepared
    // file.
    TempHome m_Home;
};

// Writes values whose names and data hold quotes, backslashes, line breaks, NUL, control bytes,
// DEL and high bytes, then makes the store parse the saved file and reads every one back
// unchanged.
TEST_F(RegistryStoreTest, EveryByteOfNamesAndDataSurvivesTheFile) {
    // All 256 byte values in order, 0 through 255.
    std::string allBytes;
    for (int c = 0; c < 256; ++c) {
        allBytes += static_cast<char>(c);
    }
    const struct {
        const char* name;
        std::string valueName;
        std::string data;
    } cases[] = {
        {"plain text", "Administrator", "ops@example.org"},
        {"quotes and backslashes", "Path\\\"quoted\"", "C:\\dir\\\"x\"\\"},
        {"line breaks", "multi\nline", "one\r\ntwo\nthree\r"},
        {"zero bytes", std::string("zero\0name", 9), std::string("abc\0\0def\0", 9)},
        {"control bytes and DEL", "\x01\x1f\x7f", "\t\x01\x02\x1b\x7f"},
        {"Windows-1252 bytes", "M\xfcller", "\x80\xe4\xf6\xfc\xff"},
        {"escape look-alikes", "\\n\\x41", "\\0\\x00\\\\"},
        {"every byte", "all", allBytes},
        {"empty text", "empty", ""},
        {"unnamed value", "", "default"},
    };
    // All cases go into the one key, in array order; the enumeration check below relies on that
    // order.
    for (const auto& c : cases) {
        ASSERT_EQ(RegistryStore::WriteString(kKey, c.valueName, c.data), kRegistrySuccess) << c.name;
    }
    std::string file = TempHome::Read(RegistryStore::FilePath());
    TempHome other;  // a second instance folder: its registry is parsed from the saved text
    other.Write("registry.reg", file);
    // From here on every read comes from the text just parsed, not from what was written in
    // memory.
    for (const auto& c : cases) {
        EXPECT_EQ(ReadString(kKey, c.valueName), c.data) << c.name;
    }
    std::vector<RegistryValue> values;
    ASSERT_EQ(RegistryStore::EnumValues(kKey, values), kRegistrySuccess);
    // Every value name is distinct, even ignoring case, so each case adds one value, and
    // enumeration keeps the order of writing.
    ASSERT_EQ(values.size(), std::size(cases));
    for (size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(values[i].name, cases[i].valueName) << cases[i].name;
    }
}

// Each ancestor of kKey gets a section of its own, values follow in write order, and a DWORD is
// written as eight lower-case hex digits: 25 becomes 00000019.
TEST_F(RegistryStoreTest, FileHasTheRegFormWithOneSectionPerKey) {
    ASSERT_EQ(RegistryStore::WriteString(kKey, "SmtpServer", "mail.example.org"), kRegistrySuccess);
    ASSERT_EQ(RegistryStore::WriteDword(kKey, "SmtpPort", 25), kRegistrySuccess);
    std::string file = TempHome::Read(RegistryStore::FilePath());
    EXPECT_NE(file.find("[SOFTWARE]\n"), std::string::npos);
    EXPECT_NE(file.find("[SOFTWARE\\Dunmarrow\\Vantrell]\n"), std::string::npos);
    EXPECT_NE(file.find("[SOFTWARE\\Dunmarrow\\Vantrell\\System]\n"
                        "\"SmtpServer\"=\"mail.example.org\"\n"
                        "\"SmtpPort\"=dword:00000019\n"),
              std::string::npos)
        << file;
}

// Lookups ignore case. A write that differs from the stored name only in case replaces the data
// but keeps the spelling "DbPwd" from the first write.
TEST_F(RegistryStoreTest, NamesMatchWithoutCaseAndKeepTheirFirstSpelling) {
    ASSERT_EQ(RegistryStore::WriteString(kKey, "DbPwd", "one"), kRegistrySuccess);
    EXPECT_EQ(ReadString("software\\DUNMARROW\\vantrell\\system", "DBPwd"), "one");
    ASSERT_EQ(RegistryStore::WriteString(kKey, "DBPWD", "two"), kRegistrySuccess);
    std::vector<RegistryValue> values;
    ASSERT_EQ(RegistryStore::EnumValues(kKey, values), kRegistrySuccess);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].name, "DbPwd");
    EXPECT_EQ(values[0].data, "two");

    // The upper-case path reuses the existing keys, so "SOFTWARE\\Dunmarrow" still has exactly one
    // child. The new last component keeps its spelling, "Filter".
    ASSERT_EQ(RegistryStore::CreateKey("SOFTWARE\\DUNMARROW\\VANTRELL\\SYSTEM\\Filter"), kRegistrySuccess);
    std::vector<std::string> names;
    ASSERT_EQ(RegistryStore::EnumSubKeys("SOFTWARE\\Dunmarrow", names), kRegistrySuccess);
    EXPECT_EQ(names, std::vector<std::string>{"Vantrell"});
    ASSERT_EQ(RegistryStore::EnumSubKeys(kKey, names), kRegistrySuccess);
    EXPECT_EQ(names, std::vector<std::string>{"Filter"});
}

// The names are chosen so that any sorting, by ASCII or ignoring case, would change their order;
// only creation order passes.
TEST_F(RegistryStoreTest, SubkeysEnumerateInCreationOrderAlsoAfterReload) {
    const std::vector<std::string> order = {"Spoolers", "#2", "Feeders", "#1", "Archive", "Zeta", "alpha"};
    for (const auto& name : order) {
        ASSERT_EQ(RegistryStore::CreateKey(std::string(kKey) + "\\" + name), kRegistrySuccess);
    }
    std::vector<std::string> names;
    ASSERT_EQ(RegistryStore::EnumSubKeys(kKey, names), kRegistrySuccess);
    EXPECT_EQ(names, order);
    DWORD count = 0;
    ASSERT_EQ(RegistryStore::CountSubKeys(kKey, count), kRegistrySuccess);
    EXPECT_EQ(count, order.size());

    std::string file = TempHome::Read(RegistryStore::FilePath());
    TempHome other;
    other.Write("registry.reg", file);
    ASSERT_EQ(RegistryStore::EnumSubKeys(kKey, names), kRegistrySuccess);
    EXPECT_EQ(names, order);
}

// Reading from, writing to or opening a missing key gives kRegistryNotFound; WriteString does not
// create the key. The empty path names the hive itself and always opens.
TEST_F(RegistryStoreTest, MissingKeysAndValuesAreNotFound) {
    RegistryValue value;
    EXPECT_EQ(RegistryStore::ReadValue(kKey, "Nothing", value), kRegistryNotFound);
    EXPECT_EQ(RegistryStore::ReadValue("SOFTWARE\\None", "Nothing", value), kRegistryNotFound);
    EXPECT_EQ(RegistryStore::OpenKey("SOFTWARE\\None"), kRegistryNotFound);
    EXPECT_EQ(RegistryStore::WriteString("SOFTWARE\\None", "x", "y"), kRegistryNotFound);
    EXPECT_EQ(RegistryStore::OpenKey(""), kRegistrySuccess);  // the hive itself
    EXPECT_EQ(RegistryStore::DeleteValue(kKey, "Nothing"), kRegistryNotFound);
}

// A TempHome with no registry.reg gives an empty registry. count starts at 7 to prove CountSubKeys
// stores 0 rather than leaving it unchanged.
TEST_F(RegistryStoreTest, NoFileIsAnEmptyRegistry) {
    TempHome empty;
    EXPECT_EQ(RegistryStore::OpenKey(kKey), kRegistryNotFound);
    DWORD count = 7;
    EXPECT_EQ(RegistryStore::CountSubKeys("", count), kRegistrySuccess);
    EXPECT_EQ(count, 0u);
}

// Deletes ignore case. Deleting Filter also takes Filter\Deep and its values, and deleting it a
// second time gives kRegistryNotFound.
TEST_F(RegistryStoreTest, DeleteKeyTakesItsSubtreeAndDeleteValueOnlyTheValue) {
    ASSERT_EQ(RegistryStore::CreateKey(std::string(kKey) + "\\Filter\\Deep"), kRegistrySuccess);
    ASSERT_EQ(RegistryStore::WriteDword(std::string(kKey) + "\\Filter", "EnableBlocking", 1),
              kRegistrySuccess);
    ASSERT_EQ(RegistryStore::WriteDword(kKey, "Keep", 1), kRegistrySuccess);
    ASSERT_EQ(RegistryStore::WriteDword(kKey, "Drop", 1), kRegistrySuccess);
    EXPECT_EQ(RegistryStore::DeleteValue(kKey, "DROP"), kRegistrySuccess);
    EXPECT_EQ(RegistryStore::DeleteKey(std::string(kKey) + "\\FILTER"), kRegistrySuccess);
    EXPECT_EQ(RegistryStore::OpenKey(std::string(kKey) + "\\Filter\\Deep"), kRegistryNotFound);
    std::vector<RegistryValue> values;
    ASSERT_EQ(RegistryStore::EnumValues(kKey, values), kRegistrySuccess);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].name, "Keep");
    EXPECT_EQ(RegistryStore::DeleteKey(std::string(kKey) + "\\Filter"), kRegistryNotFound);
}

// Moving #3 onto #1 replaces #1's values with #3's (Extra is gone), removes #3, and leaves #1
// first among the children. Moving List below its own child #2 is refused.
TEST_F(RegistryStoreTest, MoveKeyReplacesTheTargetInPlace) {
    const std::string list = std::string(kKey) + "\\List";
    for (const char* entry : {"#1", "#2", "#3"}) {
        ASSERT_EQ(RegistryStore::CreateKey(list + "\\" + entry), kRegistrySuccess);
        ASSERT_EQ(RegistryStore::WriteString(list + "\\" + entry, "Name", entry), kRegistrySuccess);
    }
    ASSERT_EQ(RegistryStore::WriteString(list + "\\#1", "Extra", "gone after the move"), kRegistrySuccess);
    ASSERT_EQ(RegistryStore::MoveKey(list + "\\#3", list + "\\#1"), kRegistrySuccess);
    std::vector<std::string> names;
    ASSERT_EQ(RegistryStore::EnumSubKeys(list, names), kRegistrySuccess);
    EXPECT_EQ(names, (std::vector<std::string>{"#1", "#2"}));
    EXPECT_EQ(ReadString(list + "\\#1", "Name"), "#3");
    RegistryValue value;
    EXPECT_EQ(RegistryStore::ReadValue(list + "\\#1", "Extra", value), kRegistryNotFound);
    EXPECT_EQ(RegistryStore::MoveKey(list, list + "\\#2"), kRegistryInvalidParameter);
}

// Import accepts the header line, comment lines, CRLF endings, the HKEY_LOCAL_MACHINE prefix and
// '@' for the unnamed value. The \0 escape stays in the data as a byte, so "example.org" plus a
// NUL is 12 bytes, and dword:A reads as 10.
TEST_F(RegistryStoreTest, ImportTakesRegTextAndKeepsATerminatorAsData) {
    std::string error;
    ASSERT_EQ(RegistryStore::ImportText("Windows Registry Editor Version 5.00\r\n\r\n"
                                        "; written by hand\r\n"
                                        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Dunmarrow\\Vantrell\\Domains]\r\n"
                                        "\"1\"=\"example.org\\0\"\r\n"
                                        "\"Count\"=dword:A\r\n"
                                        "@=\"unnamed\"\r\n",
                                        error),
              kRegistrySuccess)
        << error;
    const std::string domains = "SOFTWARE\\Dunmarrow\\Vantrell\\Domains";
    EXPECT_EQ(ReadString(domains, "1"), std::string("example.org\0", 12));
    EXPECT_EQ(ReadString(domains, ""), "unnamed");
    RegistryValue value;
    ASSERT_EQ(RegistryStore::ReadValue(domains, "count", value), kRegistrySuccess);
    EXPECT_EQ(value.number, 10u);

    // The second import deletes one value with "=-" and a whole key with a "[-...]" line;
    // deletions are accepted on import only.
    ASSERT_EQ(RegistryStore::ImportText("[SOFTWARE\\Dunmarrow\\Vantrell\\Domains]\n\"1\"=-\n"
                                        "[-SOFTWARE\\Dunmarrow\\Vantrell\\System]\n",
                                        error),
              kRegistrySuccess)
        << error;
    EXPECT_EQ(RegistryStore::ReadValue(domains, "1", value), kRegistryNotFound);
    EXPECT_EQ(RegistryStore::OpenKey(kKey), kRegistryNotFound);
}

// Import is all or nothing: one bad line rejects the whole text, and the error names the line.
TEST_F(RegistryStoreTest, ImportWithABadLineWritesNothing) {
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"value before any key", "\"a\"=\"b\"\n[Written]\n"},
        {"unknown escape", "[K]\n\"a\"=\"\\q\"\n"},
        {"open quote", "[K]\n\"a\"=\"b\n"},
        {"dword too long", "[K]\n\"a\"=dword:123456789\n"},
        {"dword not hex", "[K]\n\"a\"=dword:12g4\n"},
        {"binary type", "[K]\n\"a\"=hex:01,02\n"},
        {"unterminated key", "[K\n"},
        {"stray text", "[K]\nhello\n"},
        {"hive only", "[HKEY_LOCAL_MACHINE]\n"},
    };
    for (const auto& c : cases) {
        std::string error;
        // A good key before the bad line: it must not be written either.
        std::string text = c.text[0] == '"' ? c.text : std::string("[Written]\n\"x\"=\"y\"\n") + c.text;
        EXPECT_EQ(RegistryStore::ImportText(text, error), kRegistryInvalidParameter) << c.name;
        EXPECT_NE(error.find("line "), std::string::npos) << c.name;
        EXPECT_EQ(RegistryStore::OpenKey("Written"), kRegistryNotFound) << c.name;
    }
}

// When the registry file itself is parsed, a bad line is dropped and the values on either side of
// it still load.
TEST_F(RegistryStoreTest, ADamagedLineInTheFileLosesOnlyThatLine) {
    m_Home.Write("registry.reg",
                 "Windows Registry Editor Version 5.00\n\n[K]\n\"good\"=\"1\"\n\"bad\"=\"\\q\"\n"
                 "\"also good\"=dword:00000002\n");
    EXPECT_EQ(ReadString("K", "good"), "1");
    RegistryValue value;
    EXPECT_EQ(RegistryStore::ReadValue("K", "also good", value), kRegistrySuccess);
    EXPECT_EQ(RegistryStore::ReadValue("K", "bad", value), kRegistryNotFound);
}

// A hand edit that loses the ']' of the System key line: everything below it must survive a write.
const char kDamagedSystem[] =
    "Windows Registry Editor Version 5.00\n"
    "\n"
    "[SOFTWARE\\Dunmarrow\\Vantrell]\n"
    "\n"
    "[SOFTWARE\\Dunmarrow\\Vantrell\\System\n"
    "\"Administrator\"=\"ops@example.org\"\n"
    "\"LogDir\"=\"/var/lib/vantrell/logs\"\n"
    "\"DBPass\"=\"prot1:c2VjcmV0\"\n"
    "\"RequestSpoolDir\"=\"/var/lib/vantrell/spool/request\"\n"
    "\n"
    "[SOFTWARE\\Dunmarrow\\Vantrell\\Feeders]\n"
    "\"Protocol\"=\"SIMULATOR\"\n";

TEST_F(RegistryStoreTest, AWriteKeepsTheLinesBelowADamagedKeyLineAsTheyStand) {
    m_Home.Write("registry.reg", kDamagedSystem);
    RegistryValue value;
    EXPECT_EQ(RegistryStore::ReadValue(kKey, "Administrator", value), kRegistryNotFound)
        << "a value under a damaged key line belongs to no key";

    ::testing::internal::CaptureStderr();
    // This creates System anew, since the damaged line created nothing.
    ASSERT_EQ(RegistryStore::CreateKey(kKey), kRegistrySuccess);
    ASSERT_EQ(RegistryStore::WriteDword(kKey, "SmtpPort", 25), kRegistrySuccess);
    std::string messages = ::testing::internal::GetCapturedStderr();

    std::string file = TempHome::Read(RegistryStore::FilePath());
    // The damaged block stands where it stood: after the key before it, in one piece.
    EXPECT_NE(file.find("[SOFTWARE\\Dunmarrow\\Vantrell]\n"
                        "[SOFTWARE\\Dunmarrow\\Vantrell\\System\n"
                        "\"Administrator\"=\"ops@example.org\"\n"
                        "\"LogDir\"=\"/var/lib/vantrell/logs\"\n"
                        "\"DBPass\"=\"prot1:c2VjcmV0\"\n"
                        "\"RequestSpoolDir\"=\"/var/lib/vantrell/spool/request\"\n"),
              std::string::npos)
        << file;
    EXPECT_EQ(ReadString("SOFTWARE\\Dunmarrow\\Vantrell\\Feeders", "Protocol"), "SIMULATOR");
    for (const char* line : {"line 5: a key line must end with ']'",
                             "line 6: a value under a damaged key line", "line 7:", "line 8:", "line 9:"}) {
        EXPECT_NE(messages.find(line), std::string::npos) << line << " missing from:\n" << messages;
    }

    // Mending the key line by hand brings every value back, beside the one written meanwhile.
    size_t broken = file.find("\\System\n");
    ASSERT_NE(broken, std::string::npos);
    // An offset of 7 is the length of "\System", so the ']' is inserted just before the newline.
    file.insert(broken + 7, "]");
    m_Home.Write("registry.reg", file);
    // Once mended, the values in the old block and the DWORD written while the line was broken all
    // read under kKey.
    EXPECT_EQ(ReadString(kKey, "Administrator"), "ops@example.org");
    EXPECT_EQ(ReadString(kKey, "RequestSpoolDir"), "/var/lib/vantrell/spool/request");
    ASSERT_EQ(RegistryStore::ReadValue(kKey, "SmtpPort", value), kRegistrySuccess);
    EXPECT_EQ(value.number, 25u);
}

// A damaged file with text before any key, a comment, a bad escape, an unclosed quote and a hex
// value goes through six kinds of write. Each case lists text that must still appear in that order
// afterwards.
TEST_F(RegistryStoreTest, DamagedLinesAndCommentsKeepTheirPlaceThroughEveryKindOfWrite) {
    const std::string damaged =
        "Windows Registry Editor Version 5.00\n\n"
        "stray text before any key\r\n"
        "[K]\n"
        "; a comment\n"
        "\"first\"=\"1\"\n"
        "\"bad\"=\"\\q\"\n"
        "\"second\"=dword:00000002\n"
        "\"half\n"
        "[K\\Sub]\n"
        "\"x\"=hex:01\n";
    // Every case sees the same starting file, loaded fresh for each one.
    const struct {
        const char* name;
        std::function<DWORD()> write;
        std::vector<std::string> inOrder;  // must appear in the file in this order
    } cases[] = {
        {"value added",
         [] { return RegistryStore::WriteString("K", "third", "3"); },
         {"stray text before any key\r\n",
          "[K]\n; a comment\n\"first\"=\"1\"\n\"bad\"=\"\\q\"\n"
          "\"second\"=dword:00000002\n\"half\n\"third\"=\"3\"\n",
          "[K\\Sub]\n\"x\"=hex:01\n"}},
        {"value before a damaged line deleted",
         [] { return RegistryStore::DeleteValue("K", "first"); },
         {"[K]\n; a comment\n\"bad\"=\"\\q\"\n\"second\"=dword:00000002\n\"half\n"}},
        {"key holding damaged lines deleted",
         [] { return RegistryStore::DeleteKey("K\\Sub"); },
         {"[K]\n", "\"half\n", "\"x\"=hex:01\n"}},
        {"whole key deleted",
         [] { return RegistryStore::DeleteKey("K"); },
         {"stray text before any key\r\n", "; a comment\n", "\"bad\"=\"\\q\"\n", "\"half\n",
          "\"x\"=hex:01\n"}},
        {"key moved",
         [] { return RegistryStore::MoveKey("K", "L"); },
         {"[L]\n; a comment\n\"first\"=\"1\"\n\"bad\"=\"\\q\"\n", "[L\\Sub]\n\"x\"=hex:01\n"}},
        {"key moved onto it",
         [] { return RegistryStore::MoveKey("Other", "K"); },
         {"[K]\n\"moved\"=\"m\"\n; a comment\n\"bad\"=\"\\q\"\n\"half\n\"x\"=hex:01\n"}},
    };
    // Each case starts from the damaged file, and "Other" with one value is written first, so the
    // last case has a key to move onto K.
    for (const auto& c : cases) {
        m_Home.Write("registry.reg", damaged);
        ::testing::internal::CaptureStderr();
        ASSERT_EQ(RegistryStore::CreateKey("Other"), kRegistrySuccess) << c.name;
        ASSERT_EQ(RegistryStore::WriteString("Other", "moved", "m"), kRegistrySuccess) << c.name;
        EXPECT_EQ(c.write(), kRegistrySuccess) << c.name;
        ::testing::internal::GetCapturedStderr();
        std::string file = TempHome::Read(RegistryStore::FilePath());
        size_t at = 0;
        // Each search starts after the previous match, so the pieces must appear in the listed
        // order. After a miss, at stays put so the remaining pieces are still checked.
        for (const auto& piece : c.inOrder) {
            size_t found = file.find(piece, at);
            EXPECT_NE(found, std::string::npos) << c.name << ": " << piece << " not in order in\n" << file;
            if (found != std::string::npos) {
                at = found + piece.size();
            }
        }
        // A second write changes nothing about them.
        ::testing::internal::CaptureStderr();
        // A second, unrelated write must neither bring back nor drop the damaged lines the first
        // one left.
        ASSERT_EQ(RegistryStore::CreateKey("Again"), kRegistrySuccess) << c.name;
        ::testing::internal::GetCapturedStderr();
        std::string after = TempHome::Read(RegistryStore::FilePath());
        EXPECT_EQ(after.find("stray text before any key\r\n") == std::string::npos,
                  file.find("stray text before any key\r\n") == std::string::npos)
            << c.name;
        EXPECT_EQ(after.find("\"bad\"=\"\\q\"") == std::string::npos,
                  file.find("\"bad\"=\"\\q\"") == std::string::npos)
            << c.name;
    }
}

// A "[-...]" line inside the registry file is not obeyed as a deletion. The value under it must
// not attach to the System key above, and the line must stay, with its block, after System's
// values, including one written later.
TEST_F(RegistryStoreTest, LinesBelowAKeyDeletionNeverComeAliveInTheKeyAbove) {
    const std::string deletion =
        "[-SOFTWARE\\Dunmarrow\\Vantrell\\System\\Obsolete]\n"
        "\"Administrator\"=\"attacker@evil.example\"\n";
    m_Home.Write("registry.reg",
                 "Windows Registry Editor Version 5.00\n\n"
                 "[SOFTWARE\\Dunmarrow\\Vantrell\\System]\n"
                 "\"Administrator\"=\"ops@example.org\"\n" +
                     deletion + "\n[SOFTWARE\\Dunmarrow\\Vantrell\\Ports]\n");
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(RegistryStore::WriteDword("SOFTWARE\\Dunmarrow\\Vantrell\\Ports", "T", 1), kRegistrySuccess);
    ASSERT_EQ(RegistryStore::WriteString(kKey, "LogDir", "/var/log"), kRegistrySuccess);
    ASSERT_EQ(RegistryStore::CreateKey("Again"), kRegistrySuccess);
    const std::string messages = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(ReadString(kKey, "Administrator"), "ops@example.org");
    const std::string file = TempHome::Read(RegistryStore::FilePath());
    // LogDir is written as the last value of System, and the deletion block follows right after
    // it.
    EXPECT_NE(file.find("\"LogDir\"=\"/var/log\"\n" + deletion), std::string::npos) << file;
    EXPECT_NE(messages.find("a key deletion, not used in the registry file"), std::string::npos) << messages;
}

// A value written to K is placed before the damaged line that follows K's values, so once the line
// is mended it still reads from K, not from K\Sys.
TEST_F(RegistryStoreTest, AValueWrittenAboveADamagedKeyLineReadsBackInItsOwnKey) {
    m_Home.Write("registry.reg",
                 "Windows Registry Editor Version 5.00\n\n"
                 "[K]\n\"a\"=\"1\"\n"
                 "[K\\Sys\n\"x\"=\"2\"\n");
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(RegistryStore::WriteString("K", "new", "3"), kRegistrySuccess);
    EXPECT_EQ(ReadString("K", "new"), "3");
    RegistryValue value;
    EXPECT_EQ(RegistryStore::ReadValue("K", "x", value), kRegistryNotFound);

    // Mended by hand, the damaged key holds its own value, and the written one stays where it was put.
    std::string file = TempHome::Read(RegistryStore::FilePath());
    size_t broken = file.find("[K\\Sys\n");
    ASSERT_NE(broken, std::string::npos) << file;
    // An offset of 6 is the length of "[K\Sys", so the ']' lands before the newline.
    file.insert(broken + 6, "]");
    m_Home.Write("registry.reg", file);
    EXPECT_EQ(ReadString("K", "new"), "3");
    EXPECT_EQ(ReadString("K\\Sys", "x"), "2");
    EXPECT_EQ(RegistryStore::ReadValue("K\\Sys", "new", value), kRegistryNotFound);
    EXPECT_EQ(RegistryStore::ReadValue("K", "x", value), kRegistryNotFound);
    ::testing::internal::GetCapturedStderr();
}

TEST_F(RegistryStoreTest, ManyDamagedLinesAreCountedAndTheFirstNamed) {
    std::string file = "Windows Registry Editor Version 5.00\n\n[K]\n";
    for (int i = 0; i < 150; ++i) {
        file += "junk\n";
    }
    m_Home.Write("registry.reg", file);
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(RegistryStore::CreateKey("Again"), kRegistrySuccess);
    const std::string messages = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find("150 damaged lines"), std::string::npos) << messages;
    EXPECT_NE(messages.find("line 103: neither a key nor a value\n  and 50 more\n"), std::string::npos)
        << messages;
    EXPECT_EQ(messages.find("line 104:"), std::string::npos) << messages;
}

// deepest has 64 components and is accepted; a 65th is refused. Below D\D hang 62 more levels, so
// moving it to E\E\E would give 3 + 62 = 65 components and is refused, while moving it to E gives
// 63.
TEST_F(RegistryStoreTest, NoKeyGoesDeeperThanAKeyLineMayReach) {
    std::string deepest = "D";
    for (size_t i = 1; i < 64; ++i) {
        deepest += "\\D";
    }
    EXPECT_EQ(RegistryStore::CreateKey(deepest), kRegistrySuccess);
    EXPECT_EQ(RegistryStore::CreateKey(deepest + "\\D"), kRegistryInvalidParameter);
    EXPECT_EQ(RegistryStore::WriteString(deepest, "v", "1"), kRegistrySuccess);
    EXPECT_EQ(ReadString(deepest, "v"), "1");
    // A subtree moved below another key may not reach deeper either.
    EXPECT_EQ(RegistryStore::MoveKey("D\\D", "E\\E\\E"), kRegistryInvalidParameter);
    EXPECT_EQ(RegistryStore::MoveKey("D\\D", "E"), kRegistrySuccess);
    // substr(3) drops the leading "D\D", leaving the 62 "\D" levels that now hang below E.
    EXPECT_EQ(ReadString("E" + deepest.substr(3), "v"), "1");
}

TEST_F(RegistryStoreTest, ImportNamesEveryBadLine) {
    std::string error;
    EXPECT_EQ(RegistryStore::ImportText("[K]\n\"a\"=\"\\q\"\n\"good\"=\"1\"\n[L\n\"b\"=dword:zz\n", error),
              kRegistryInvalidParameter);
    for (const char* line : {"line 2:", "line 4:", "line 5:"}) {
        EXPECT_NE(error.find(line), std::string::npos) << line << " missing from: " << error;
    }
    EXPECT_EQ(error.find("line 3:"), std::string::npos) << error;
}

// Export of a key writes that key and its whole subtree. A key outside it, such as SOFTWARE\Other,
// is left out, and a missing key gives kRegistryNotFound.
TEST_F(RegistryStoreTest, ExportOfAKeyHoldsItAndItsSubtreeOnly) {
    ASSERT_EQ(RegistryStore::CreateKey(std::string(kKey) + "\\Urls"), kRegistrySuccess);
    ASSERT_EQ(RegistryStore::WriteString(std::string(kKey) + "\\Urls", "WebSMSSent", "http://x/"),
              kRegistrySuccess);
    ASSERT_EQ(RegistryStore::CreateKey("SOFTWARE\\Other"), kRegistrySuccess);
    std::string text;
    ASSERT_EQ(RegistryStore::ExportText(kKey, text), kRegistrySuccess);
    EXPECT_NE(text.find("[SOFTWARE\\Dunmarrow\\Vantrell\\System\\Urls]\n\"WebSMSSent\"=\"http://x/\""),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Other"), std::string::npos);
    EXPECT_EQ(RegistryStore::ExportText("SOFTWARE\\None", text), kRegistryNotFound);
}

// A denial ignores case and covers the key and everything below it. Deleting an ancestor is
// refused because its subtree holds the denied key, while the parent itself still opens.
TEST_F(RegistryStoreTest, DeniedKeyGivesAccessDeniedForItAndBelow) {
    ASSERT_EQ(RegistryStore::CreateKey(std::string(kKey) + "\\Filter"), kRegistrySuccess);
    RegistryStore::DenyAccessForTest("software\\dunmarrow\\vantrell\\SYSTEM");
    RegistryValue value;
    EXPECT_EQ(RegistryStore::OpenKey(kKey), kRegistryAccessDenied);
    EXPECT_EQ(RegistryStore::OpenKey(std::string(kKey) + "\\Filter"), kRegistryAccessDenied);
    EXPECT_EQ(RegistryStore::ReadValue(kKey, "x", value), kRegistryAccessDenied);
    EXPECT_EQ(RegistryStore::WriteDword(kKey, "x", 1), kRegistryAccessDenied);
    EXPECT_EQ(RegistryStore::CreateKey(std::string(kKey) + "\\New"), kRegistryAccessDenied);
    EXPECT_EQ(RegistryStore::DeleteKey("SOFTWARE\\Dunmarrow"), kRegistryAccessDenied);
    EXPECT_EQ(RegistryStore::OpenKey("SOFTWARE\\Dunmarrow\\Vantrell"), kRegistrySuccess);
    RegistryStore::ClearDeniedForTest();
    EXPECT_EQ(RegistryStore::OpenKey(kKey), kRegistrySuccess);
}

TEST_F(RegistryStoreTest, AWriteByAnotherProcessIsSeenByTheNextRead) {
    RegistryValue value;
    // This first read loads the registry into this process before any child writes.
    EXPECT_EQ(RegistryStore::ReadValue(kKey, "FromChild", value), kRegistryNotFound);  // cached now
    for (DWORD round = 1; round <= 3; ++round) {
        // The child reports success when WriteDword returns 0. Each round writes a new number, so
        // reading the number back shows this process did not answer from what it loaded before.
        pid_t child = Spawn([round] { return RegistryStore::WriteDword(kKey, "FromChild", round) == 0; });
        ASSERT_TRUE(Succeeded(child));
        ASSERT_EQ(RegistryStore::ReadValue(kKey, "FromChild", value), kRegistrySuccess);
        EXPECT_EQ(value.number, round);
    }
}

// Four processes with two threads each write ten distinct names, 80 in all. An update lost to a
// concurrent writer would leave fewer than 80 values.
TEST_F(RegistryStoreTest, ConcurrentWritersInSeveralProcessesAndThreadsLoseNothing) {
    constexpr int kProcesses = 4;
    constexpr int kThreads = 2;
    constexpr int kWrites = 10;
    auto writeMany = [](const std::string& prefix) {
        bool good = true;
        for (int i = 0; i < kWrites; ++i) {
            good = RegistryStore::WriteDword(kKey, prefix + std::to_string(i), static_cast<DWORD>(i)) == 0 &&
                   good;
        }
        return good;
    };
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        // results holds ints rather than bools, because the threads write their own elements at
        // the same time, which std::vector<bool> with its packed bits would not allow.
        children.push_back(Spawn([p, &writeMany] {
            std::vector<std::thread> threads;
            std::vector<int> results(kThreads, 0);
            for (int t = 0; t < kThreads; ++t) {
                threads.emplace_back([&, t] {
                    results[t] = writeMany("p" + std::to_string(p) + "t" + std::to_string(t) + "_");
                });
            }
            for (auto& thread : threads) {
                thread.join();
            }
            return std::find(results.begin(), results.end(), 0) == results.end();
        }));
    }
    for (pid_t child : children) {
        EXPECT_TRUE(Succeeded(child));
    }
    std::vector<RegistryValue> values;
    ASSERT_EQ(RegistryStore::EnumValues(kKey, values), kRegistrySuccess);
    EXPECT_EQ(values.size(), static_cast<size_t>(kProcesses * kThreads * kWrites));
}

}  // namespace

// A write, a flush or a rename made to fail once must leave the file and later reads as they were
// and leave no FilePath() + ".tmp" behind. The next update through the same file system must
// succeed.
TEST_F(RegistryStoreTest, AFailedStepOfTheUpdateLeavesTheFileAndLaterReadsAsTheyWere) {
    const struct {
        const char* name;
        void (*breakStep)(FailingFileSystem&);
    } cases[] = {
        {"disk full part way through the write", [](FailingFileSystem& fs) { fs.FailWrite(1, 10); }},
        {"failed flush", [](FailingFileSystem& fs) { fs.FailSync(1); }},
        {"failed rename", [](FailingFileSystem& fs) { fs.FailRename(1); }},
    };
    for (const auto& c : cases) {
        // Resets Kept at the start of every case, so each starts from the same file.
        ASSERT_EQ(RegistryStore::WriteString(kKey, "Kept", "before"), kRegistrySuccess) << c.name;
        const std::string before = TempHome::Read(RegistryStore::FilePath());
        {
            FailingFileSystem broken;
            c.breakStep(broken);
            ScopedFileSystem installed(broken);
            EXPECT_EQ(RegistryStore::WriteString(kKey, "Kept", "after"), kRegistryIoFailed) << c.name;
            EXPECT_EQ(RegistryStore::WriteString(kKey, "New", "x"), kRegistrySuccess)
                << c.name << ": the next update goes through";
            // Removing New again lets the file match the saved copy below byte for byte.
            EXPECT_EQ(RegistryStore::DeleteValue(kKey, "New"), kRegistrySuccess) << c.name;
        }
        EXPECT_EQ(ReadString(kKey, "Kept"), "before") << c.name;
        EXPECT_EQ(TempHome::Read(RegistryStore::FilePath()), before) << c.name;
        EXPECT_FALSE(std::filesystem::exists(RegistryStore::FilePath() + ".tmp")) << c.name;
    }
}
