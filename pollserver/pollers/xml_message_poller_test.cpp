/*
 * Exercises CXMLMessagePoller against the registry store and a temporary home directory. The
 * fixture points XMLFilePath at a file there, replaces that file whole by renaming, and runs
 * cycles of connect, fetch and confirm, checking the messages handed out and NodeIndex. Further
 * cases delete the poller's key mid-cycle, feed files in many encodings and check the single-byte
 * text that comes out, and check the failure reasons. The last fixture runs the whole poll server
 * with a wrapper that counts cycles and reads the reach notices (action 19) it raises.
 */
#include "pollserver/pollers/xml_message_poller.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/main_window_port.h"
#include "common/registry_key.h"
#include "common/registry_layout.h"
#include "common/vantrell_settings.h"
#include "platform/registry_store.h"
#include "platform/timing_profile.h"
#include "pollserver/poll_server.h"
#include "pollserver/polling_flag.h"
#include "pollserver/receiver_settings.h"
#include "testing/support/recording_main_window_sink.h"
#include "testing/support/temp_home.h"

namespace {

// The full key path, for the RegistryStore calls that take one path instead of opening the root
// and then the subkey.
const std::string kXmlKey = std::string(RegistryLayout::kRoot) + "\\Receivers\\XML";

// All bits set when the key is missing: none of these cases stores that value, so a missing key
// fails a comparison instead of passing for index 0.
DWORD StoredIndex() {
    CRegistryKey key(HKEY_LOCAL_MACHINE);
    if (!key.OpenKey(RegistryLayout::kRoot) || !key.OpenSubKey("Receivers\\XML")) {
        return 0xFFFFFFFFu;
    }
    return key.QueryDWORDValue("NodeIndex");
}

class XmlPollerTest : public ::testing::Test {
protected:
    // The XML subkey and the file path are set for each case; NodeIndex is left for each case to
    // set or leave unwritten.
    void SetUp() override {
        RegistryStore::CreateKey(RegistryLayout::kRoot);
        m_Key.OpenKey(RegistryLayout::kRoot);
        m_Key.CreateSubKey("Receivers\\XML");
        m_Key.SetStringValue("XMLFilePath", m_Home.Path() + "/messages.xml");
    }
    // Written whole under another name and renamed: a poll cycle never reads half a file.
    void File(const std::string& xml) {
        // The new file is renamed over the old one, so each call replaces the whole file at once.
        std::filesystem::rename(m_Home.Write("messages.xml.new", xml), m_Home.File("messages.xml"));
    }
    DWORD NodeIndex() { return m_Key.QueryDWORDValue("NodeIndex"); }
    // One cycle: connect, then fetch and confirm until nothing is left; "number|text" per message.
    std::vector<std::string> Cycle(bool store = true) {
        CXMLMessagePoller poller(nullptr);
        std::vector<std::string> messages;
        if (!poller.Connect()) {
            return {"not connected"};
        }
        std::string mobile, text, reserved;
        // The cap of 20 ends the loop should the same entry keep coming back, so the case fails on
        // its comparison and does not hang.
        while (messages.size() < 20 && poller.FetchMessage(mobile, text, reserved, 0)) {
            messages.push_back(mobile + "|" + text);
            poller.ConfirmMessage(store);
            // An entry not stored is offered again at the next fetch, so one fetch is the whole
            // cycle here.
            if (!store) {
                break;
            }
        }
        poller.Disconnect();
        return messages;
    }

    TempHome m_Home;
    CRegistryKey m_Key{HKEY_LOCAL_MACHINE};
};

TEST_F(XmlPollerTest, EntriesBecomeMessagesInOrderPastCommentsAndWhitespace) {
    File(
        "<?xml version=\"1.0\"?>\n<Messages>\n  <!-- from the web form -->\n"
        "  <SMS MobileNo=\"111\" Message=\"first &amp; best\"/>\n\n"
        "  <SMS Message=\"ignored\" MobileNo=\"222\" Extra=\"x\" Message=\"second\"/>\n"
        "  <?note skip?>\n  <SMS MobileNo=\"333\" Message=\"third\"></SMS>\n</Messages>\n");
    // The second entry names Message twice, and the later "second" wins; the comment, the blank
    // line and the processing instruction are not entries, so the three elements leave NodeIndex
    // at 3.
    EXPECT_EQ(Cycle(), (std::vector<std::string>{"111|first & best", "222|second", "333|third"}));
    EXPECT_EQ(NodeIndex(), 3u);
    // A second cycle on the same file starts at 3, finds nothing and leaves the index as it was.
    EXPECT_TRUE(Cycle().empty());
    EXPECT_EQ(NodeIndex(), 3u);
}

// Entries with no Message, with a lower-case attribute name or with an empty Message are each
// passed over with the index written past them; only the fourth is handed out, and storing it
// leaves NodeIndex at 4.
TEST_F(XmlPollerTest, AnEntryWithoutBothAttributesIsPassedOverAndTheNextOnesCome) {
    File(
        "<M><SMS MobileNo=\"111\"/><SMS mobileno=\"2\" Message=\"wrong case\"/><SMS MobileNo=\"3\" "
        "Message=\"\"/><SMS MobileNo=\"444\" Message=\"after\"/></M>");
    EXPECT_EQ(Cycle(), std::vector<std::string>{"444|after"});
    EXPECT_EQ(NodeIndex(), 4u);
}

TEST_F(XmlPollerTest, AMessageNotStoredIsOfferedAgain) {
    File("<M><SMS MobileNo=\"111\" Message=\"a\"/><SMS MobileNo=\"222\" Message=\"b\"/></M>");
    // Confirming as not stored writes nothing, so the next cycle starts at the first entry again.
    EXPECT_EQ(Cycle(false), std::vector<std::string>{"111|a"});
    EXPECT_EQ(NodeIndex(), 0u);
    EXPECT_EQ(Cycle(), (std::vector<std::string>{"111|a", "222|b"}));
}

// Index 2 skips the first two elements; index 7, past the three entries, yields nothing and is not
// lowered.
TEST_F(XmlPollerTest, TheStoredIndexIsWhereTheNextCycleStarts) {
    File(
        "<M><SMS MobileNo=\"1\" Message=\"a\"/><SMS MobileNo=\"2\" Message=\"b\"/><SMS MobileNo=\"3\" "
        "Message=\"c\"/></M>");
    m_Key.SetDWORDValue("NodeIndex", 2);
    EXPECT_EQ(Cycle(), std::vector<std::string>{"3|c"});
    m_Key.SetDWORDValue("NodeIndex", 7);
    EXPECT_TRUE(Cycle().empty());
    EXPECT_EQ(NodeIndex(), 7u);
}

TEST_F(XmlPollerTest, FilesThatCannotBeReadLeaveTheCycleUnconnected) {
    // An empty file, an element left open and bytes that are not XML all fail to parse; a missing
    // file fails to open; each gives Cycle's "not connected" result.
    const char* cases[] = {"", "<M><SMS MobileNo=\"1\" Message=\"a\"></M>", "\x01\x02 not xml"};
    for (const char* content : cases) {
        SCOPED_TRACE(content);
        File(content);
        EXPECT_EQ(Cycle(), std::vector<std::string>{"not connected"});
    }
    m_Key.SetStringValue("XMLFilePath", m_Home.Path() + "/missing.xml");
    EXPECT_EQ(Cycle(), std::vector<std::string>{"not connected"});
}

TEST_F(XmlPollerTest, DocumentTypesAndExternalEntitiesReachNothing) {
    m_Home.Write("secret.txt", "secret");
    File("<?xml version=\"1.0\"?>\n<!DOCTYPE M [<!ENTITY x SYSTEM \"file://" + m_Home.Path() +
         "/secret.txt\">]>\n<M><SMS MobileNo=\"1\" Message=\"&x;\"/></M>");
    // Whether or not the entry that uses the entity is handed out, no message may hold the other
    // file's contents.
    const std::vector<std::string> messages = Cycle();
    for (const std::string& message : messages) {
        EXPECT_EQ(message.find("secret"), std::string::npos);
    }
}

// The poller's key goes away under a running cycle (an operator's tool, a restore) and comes back.
TEST_F(XmlPollerTest, WithoutItsKeyThePollerTakesNothingAndStartsWhereTheIndexStands) {
    File(
        "<M><SMS MobileNo=\"1\" Message=\"a\"/><SMS MobileNo=\"2\" Message=\"b\"/><SMS MobileNo=\"3\" "
        "Message=\"c\"/></M>");
    m_Key.SetDWORDValue("NodeIndex", 2);
    CXMLMessagePoller poller(nullptr);
    // Connected with the document loaded; only then is the key deleted, so the fetch must fail on
    // the missing key instead of counting from entry 0, which would give "1|a".
    ASSERT_TRUE(poller.Connect());
    ASSERT_EQ(RegistryStore::DeleteKey(kXmlKey), 0u);
    std::string mobile, text, reserved;
    EXPECT_FALSE(poller.FetchMessage(mobile, text, reserved, 0))
        << "counted from the first entry: " << mobile;

    ASSERT_EQ(RegistryStore::CreateKey(kXmlKey), 0u);
    ASSERT_EQ(RegistryStore::WriteDword(kXmlKey, "NodeIndex", 2), 0u);
    // The same poller, not connected again, resumes at the third entry, because the index is read
    // anew at each fetch.
    ASSERT_TRUE(poller.FetchMessage(mobile, text, reserved, 0));
    EXPECT_EQ(mobile + "|" + text, "3|c");
}

TEST_F(XmlPollerTest, AStoredEntryWhoseIndexCannotBeWrittenIsNotHandedOutAgain) {
    File(
        "<M><SMS MobileNo=\"1\" Message=\"a\"/><SMS MobileNo=\"2\" Message=\"b\"/><SMS MobileNo=\"3\" "
        "Message=\"c\"/></M>");
    CXMLMessagePoller poller(nullptr);
    ASSERT_TRUE(poller.Connect());
    std::string mobile, text, reserved;
    ASSERT_TRUE(poller.FetchMessage(mobile, text, reserved, 0));
    EXPECT_EQ(mobile + "|" + text, "1|a");
    // The key goes between the fetch and the confirm, so the confirm's write fails and the poller
    // keeps the stored entry's index to write later.
    ASSERT_EQ(RegistryStore::DeleteKey(kXmlKey), 0u);
    poller.ConfirmMessage(true);  // the request file is stored; the index cannot follow
    for (int fetch = 0; fetch < 3; ++fetch) {
        mobile.clear();
        EXPECT_FALSE(poller.FetchMessage(mobile, text, reserved, 0)) << "handed out again: " << mobile;
    }

    // Once the key is back, the index of the stored entry is written first, then the next one comes.
    ASSERT_EQ(RegistryStore::CreateKey(kXmlKey), 0u);
    // The recreated key has no NodeIndex; this fetch first writes 1, the index the failed confirm
    // could not write, then reads it and hands out the second entry; the confirm moves it to 2.
    ASSERT_TRUE(poller.FetchMessage(mobile, text, reserved, 0));
    EXPECT_EQ(mobile + "|" + text, "2|b");
    EXPECT_EQ(StoredIndex(), 1u);
    poller.ConfirmMessage(true);
    EXPECT_EQ(StoredIndex(), 2u);
}

}  // namespace

// Whatever the file's encoding, the request holds the system's single-byte characters (Windows-1252),
// "?" for a character the code page lacks.
TEST_F(XmlPollerTest, ValuesReachTheRequestAsSingleByteTextWhateverTheFileEncoding) {
    const std::string utf16le_bom = "\xFF\xFE";
    std::string utf16;
    // Each ASCII character becomes two bytes, the character first and a zero byte after, which is
    // UTF-16 little-endian.
    for (char c : std::string("<M><SMS MobileNo=\"4\" Message=\"Caf")) {
        utf16 += std::string{c, '\0'};
    }
    utf16 += std::string("\xE9\x00\x20\x00\xAC\x20", 6);  // é, blank, €
    for (char c : std::string("\"/></M>")) {
        utf16 += std::string{c, '\0'};
    }
    const struct {
        const char* name;
        std::string file;
        std::string message;
    } cases[] = {
        {"character references", "<M><SMS MobileNo=\"1\" Message=\"Caf&#233; &#8364;5\"/></M>",
         "1|Caf\xE9 \x80"
         "5"},
        {"UTF-8",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><M><SMS MobileNo=\"2\" Message=\"Caf\xC3\xA9 "
         "\xE2\x82\xAC\"/></M>",
         "2|Caf\xE9 \x80"},
        {"not in the code page", "<M><SMS MobileNo=\"3\" Message=\"&#1055;&#1088;&#1080; ok\"/></M>",
         "3|??? ok"},
        {"UTF-16 with its mark", utf16le_bom + utf16, "4|Caf\xE9 \x80"},
        {"Windows-1252",
         "<?xml version=\"1.0\" encoding=\"windows-1252\"?><M><SMS MobileNo=\"5\" Message=\"Caf\xE9 \x80 "
         "&#8364;\"/></M>",
         "5|Caf\xE9 \x80 \x80"},
        {"Latin-1",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><M><SMS MobileNo=\"6\" Message=\"Caf\xE9\"/></M>",
         "6|Caf\xE9"},
        // café à 5€: ISO-8859-15 puts the euro sign at 0xA4.
        {"ISO-8859-15",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?><M><SMS MobileNo=\"7\" Message=\"caf\xE9 \xE0 "
         "5\xA4\"/></M>",
         "7|caf\xE9 \xE0 5\x80"},
        {"ISO-8859-15 declared in lower case with single quotes and blanks",
         "<?xml version='1.0' encoding = 'iso-8859-15' ?>\n<M><SMS MobileNo=\"8\" Message=\"\xBD\xA4\"/></M>",
         "8|\x9C\x80"},
        {"no declaration, single-byte text", "<M><SMS MobileNo=\"9\" Message=\"M\xFCller\"/></M>",
         "9|M\xFCller"},
        {"declaration without an encoding, single-byte text",
         "<?xml version=\"1.0\"?>\n<M><SMS MobileNo=\"10\" Message=\"Gr\xFC\xDF\x85\"/></M>",
         "10|Gr\xFC\xDF\x85"},
        {"no declaration, UTF-8 text", "<M><SMS MobileNo=\"11\" Message=\"M\xC3\xBCller\"/></M>",
         "11|M\xFCller"},
        {"UTF-8 with its mark", "\xEF\xBB\xBF<M><SMS MobileNo=\"12\" Message=\"\xC3\xA0\"/></M>", "12|\xE0"},
        {"UTF-16 big-endian without a mark",
         [] {
             std::string big;
             for (char c : std::string("<?xml version=\"1.0\" encoding=\"UTF-16\"?><M><SMS MobileNo=\"13\" "
                                       "Message=\"\xE9\"/></M>")) {
                 // A zero byte before each character is big-endian UTF-16 with no mark; the file
                 // starts with 0 then "<", which IsWideEncoding takes for a wide encoding, leaving
                 // pugixml to detect it.
                 big += std::string{'\0', c};
             }
             return big;
         }(),
         "13|\xE9"},
        // Š (0xA9 in ISO-8859-2) is in the code page, Ł (0xA3) is not.
        {"ISO-8859-2",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?><M><SMS MobileNo=\"14\" "
         "Message=\"\xA9\xA3\xE4\"/></M>",
         "14|\x8A?\xE4"},
        {"windows-1250",
         "<?xml version=\"1.0\" encoding=\"windows-1250\"?><M><SMS MobileNo=\"15\" "
         "Message=\"\x8A\xA3\"/></M>",
         "15|\x8A?"},
        {"an ISO-8859-1 file with Windows-1252 quotes",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><M><SMS MobileNo=\"16\" "
         "Message=\"\x84ja\x93\"/></M>",
         "16|\x84ja\x93"},
        {"an encoding not read here",
         "<?xml version=\"1.0\" encoding=\"KOI8-R\"?><M><SMS MobileNo=\"17\" Message=\"\xFC\"/></M>",
         "17|\xFC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // NodeIndex goes back to 0 before each file, so every case's single entry is taken.
        ASSERT_EQ(RegistryStore::WriteDword(kXmlKey, "NodeIndex", 0), 0u);
        File(c.file);
        EXPECT_EQ(Cycle(), std::vector<std::string>{c.message});
    }
}

// A file that cannot be read leaves the receiver unconnected, naming the file and saying why.
TEST_F(XmlPollerTest, AFileThatCannotBeReadIsNamedWithTheReason) {
    // The reasons come from three places: the system's text for a file that cannot be opened, the
    // check for an empty path, and pugixml's description with its offset for a file that does not
    // parse.
    const std::string file = m_Home.Path() + "/messages.xml";
    const struct {
        const char* name;
        const char* content;  // null: no file at all
        std::string path;
        std::string reason;
    } cases[] = {
        {"no file", nullptr, m_Home.Path() + "/missing.xml", "No such file or directory (2)"},
        {"no path", nullptr, "", "XMLFilePath (Receivers\\XML) names no message file"},
        {"an empty file", "", file, "not a well-formed XML document: No document element found at offset 0"},
        {"an element left open", "<M><SMS MobileNo=\"1\" Message=\"a\"></M>", file,
         "not a well-formed XML document: Start-end tags mismatch at offset 35"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.content != nullptr) {
            File(c.content);
        }
        // Written before the poller is made, because the constructor reads the path only once.
        m_Key.SetStringValue("XMLFilePath", c.path);
        CXMLMessagePoller poller(nullptr);
        EXPECT_FALSE(poller.Connect());
        // The path is described even when Connect fails, and is "" when none is set.
        EXPECT_EQ(poller.DescribeEndpoint(), c.path);
        EXPECT_EQ(poller.TakeFailureReason(), c.reason);
    }
}

namespace {

// The XML receiver, every call passed on, counting its poll cycles (its Connect calls).
class CountedXmlPoller : public CMessagePoller {
public:
    explicit CountedXmlPoller(std::atomic<int>& cycles) : m_Cycles(cycles) {}

    // The count goes up after the inner Connect returns, so a cycle counts whether or not the file
    // was reached.
    bool Connect() override {
        const bool connected = m_Poller.Connect();
        ++m_Cycles;
        return connected;
    }
    void Disconnect() override { m_Poller.Disconnect(); }
    bool Login() override { return m_Poller.Login(); }
    bool FetchMessage(std::string& mobile, std::string& message, std::string& reserved, int number) override {
        return m_Poller.FetchMessage(mobile, message, reserved, number);
    }
    bool Logout() override { return m_Poller.Logout(); }
    bool FetchDeliveryStatus(PollerDeliveryStatus& status) override {
        return m_Poller.FetchDeliveryStatus(status);
    }
    void ConfirmMessage(bool stored) override { m_Poller.ConfirmMessage(stored); }
    std::string DescribeEndpoint() const override { return m_Poller.DescribeEndpoint(); }
    std::string TakeFailureReason() override { return m_Poller.TakeFailureReason(); }

private:
    CXMLMessagePoller m_Poller{nullptr};
    std::atomic<int>& m_Cycles;
};

// The poll server with the XML receiver; the notices about reaching the file (action 19).
class XmlReceiverReachTest : public XmlPollerTest {
protected:
    // No message file exists when the server starts, so the first cycles all fail with a missing
    // file.
    void SetUp() override {
        XmlPollerTest::SetUp();
        std::filesystem::create_directories(m_Home.Path() + "/spool/request");
        AppSettings().m_strRequestSpoolDir = m_Home.Path() + "/spool/request";
        RegistryStore::WriteString(std::string(RegistryLayout::kRoot) + "\\Receivers", "Protocol", "XML");
        m_pServer = std::make_unique<CPollServer>([this](const std::string&, std::string&) {
            return std::make_unique<CountedXmlPoller>(m_nCycles);
        });
        ASSERT_TRUE(m_pServer->Start().IsValid());
    }
    void TearDown() override {
        // Stopped only while it still runs, since some cases stop it themselves; the global
        // settings are then restored from the copies taken when the fixture was built.
        if (m_pServer && g_bPolling.load()) {
            m_pServer->Stop();
        }
        AppSettings() = m_SavedApp;
        ActiveReceiverSettings() = m_SavedReceiver;
    }
    // Waits until `more` further cycles have run.
    bool AwaitCycles(int more) {
        using namespace std::chrono_literals;
        // The target is counted from now, so the wait is for cycles after this call, not for a
        // total.
        const int target = m_nCycles.load() + more;
        // The deadline returns false instead of waiting on, so an ASSERT fails rather than hanging
        // the run.
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (m_nCycles.load() < target) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    std::vector<std::string> ReachNotices() {
        std::vector<std::string> reach;
        for (const std::string& line : m_Sink.NoticeLines()) {
            // Keeps only the notice lines for action 19.
            if (line.rfind("19|", 0) == 0) {
                reach.push_back(line);
            }
        }
        return reach;
    }
    // Built from the home path, so it matches the path SetUp wrote into XMLFilePath.
    std::string Failing(const std::string& reason) const {
        return "19|Receiver XML could not connect to " + m_Home.Path() + "/messages.xml (" + reason +
               "); trying again every 5 seconds|5";
    }
    std::string WorksAgain() const {
        return "19|Receiver XML works again: connected to " + m_Home.Path() + "/messages.xml|4";
    }

    const CVantrellSettings m_SavedApp = AppSettings();
    const ChannelSettings m_SavedReceiver = ActiveReceiverSettings();
    ScopedTimingScale m_Scale{0.001};
    RecordingMainWindowSink m_Sink;
    ScopedMainWindowSink m_Installed{m_Sink};
    std::atomic<int> m_nCycles{0};
    std::unique_ptr<CPollServer> m_pServer;
};

}  // namespace

// No file: the operator reads once which file and why, however many cycles find it missing, and once
// that it works when the file is there.
TEST_F(XmlReceiverReachTest, AMissingFileIsSaidOnceWithItsNameAndReasonAndSoIsItsArrival) {
    // Five cycles with no file raise a single failure notice, and three cycles after the file
    // comes raise a single notice that it works again.
    ASSERT_TRUE(AwaitCycles(5));
    File("<M><SMS MobileNo=\"4711\" Message=\"here\"/></M>");
    ASSERT_TRUE(AwaitCycles(3));
    m_pServer->Stop();
    EXPECT_EQ(ReachNotices(),
              (std::vector<std::string>{Failing("No such file or directory (2)"), WorksAgain()}));
}

// A missing file that turns up malformed is a new reason, said once more; a file malformed the same
// way at another place (only the offset differs) is not, nor is the first reason coming back.
TEST_F(XmlReceiverReachTest, ANewReasonForTheFileIsSaidOnceMore) {
    // The file goes from missing to malformed, to malformed at another offset, to missing again,
    // and then to well-formed; only the first missing reason, the first malformed reason and the
    // recovery are noticed.
    ASSERT_TRUE(AwaitCycles(3));
    File("<M><SMS MobileNo=\"1\" Message=\"a\"></M>");
    ASSERT_TRUE(AwaitCycles(3));
    File("<M><SMS MobileNo=\"12345\" Message=\"abcdef\"></M>");
    ASSERT_TRUE(AwaitCycles(3));
    std::filesystem::remove(m_Home.File("messages.xml"));
    ASSERT_TRUE(AwaitCycles(3));
    File("<M><SMS MobileNo=\"4711\" Message=\"here\"/></M>");
    ASSERT_TRUE(AwaitCycles(3));
    m_pServer->Stop();
    EXPECT_EQ(
        ReachNotices(),
        (std::vector<std::string>{
            Failing("No such file or directory (2)"),
            Failing("not a well-formed XML document: Start-end tags mismatch at offset 35"), WorksAgain()}));
}
