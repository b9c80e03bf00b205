// config_page_texts_test.cpp: every configuration page shows a stored text, kept as the system's
// single-byte Windows-1252 characters, as the letters it stands for, and stores what the operator types
// in those same single bytes, not as UTF-8.
#include <QLineEdit>
#include <QTest>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "host/console/admin_settings_page.h"
#include "host/console/config_sheet_test_support.h"
#include "host/console/outbound_channel_page.h"
#include "host/console/poll_settings_page.h"
#include "host/console/system_properties_page.h"
#include "host/gui/gui_test_support.h"
#include "platform/instance_home.h"

namespace {

enum class PageKind { kAdmin, kSystem, kOutbound, kPoll };

// One text field: the page, what the page needs stored beside the text, where the text is stored and
// the field's accessible name.
struct PageTextCase {
    const char* Name;
    PageKind Page;
    // Seed runs before the tested text is stored, so it sets up only what the page needs besides
    // that text.
    void (*Seed)();
    const char* Key;
    const char* Value;
    const char* Field;
};

void SeedNothing() {}

// The log folder must exist: the typed name, relative to the current folder (the instance's).
void SeedTypedLogFolder() {
    // The folder name holds "Café €5" in the single bytes that the test later expects to be
    // stored. The literal is split after "\x80" because a following "5" would otherwise be read as
    // part of the hex escape.
    std::filesystem::create_directory(InstanceHome() +
                                      "/Caf\xe9 \x80"
                                      "5");
}

void SeedAuthentication() {
    // The case for the "User" field uses this seed. The test requires the field to be enabled
    // before it types into it.
    SeedDword("System", "IsAuthenticated", 1);
}

// The outbound channel `protocol` with a valid priority range, port and message size.
void SeedOutbound(const std::string& protocol) {
    SeedDword("Servers\\MessageServer", "MinPriority", 1);
    SeedDword("Servers\\MessageServer", "MaxPriority", 3);
    SeedString("System", "MSISDN", "+4915100000");
    // The "Protocol" value under "Feeders" picks which protocol's key the page loads and shows.
    SeedString("Feeders", "Protocol", protocol);
    SeedDword("Feeders\\" + protocol, "Port", 2775);
    SeedDword("Feeders\\" + protocol, "MsgSize", 160);
    SeedDword("Feeders\\" + protocol, "SenderIDSupported", 1);
}
void SeedOutboundSmpp() {
    SeedOutbound("SMPP");
}
void SeedOutboundWeb() {
    SeedOutbound("BSNLWEB");
}
void SeedOutboundDatabase() {
    SeedOutbound("DATABASE");
    // DbDefault 0 leaves "use default" unchecked. CDatabaseGroup::UpdateEnabled then enables the
    // database fields, which the typing step needs.
    SeedDword("Feeders\\DATABASE", "DbDefault", 0);
}

void SeedPoll(const std::string& protocol) {
    SeedString("Receivers", "Protocol", protocol);
    SeedDword("Receivers\\" + protocol, "Port", 2775);
    SeedDword("Receivers\\" + protocol, "MsgSize", 160);
}
void SeedPollSmpp() {
    SeedPoll("SMPP");
}
void SeedPollDatabase() {
    SeedPoll("DATABASE");
    SeedDword("Receivers\\DATABASE", "DbDefault", 0);
}

const PageTextCase kCases[] = {
    {"AdminAddress", PageKind::kAdmin, SeedNothing, "System", "Administrator",
     "Administrator's Email Address"},
    {"AdminDaemon", PageKind::kAdmin, SeedNothing, "System", "VantrellDeamon",
     "Alternative Error Deamon Mail Address"},
    {"SystemSmtpServer", PageKind::kSystem, SeedNothing, "System", "SmtpServer", "SMTP Server Address"},
    {"SystemSmtpUser", PageKind::kSystem, SeedAuthentication, "System", "SmtpUser", "User"},
    {"SystemLocalDomain", PageKind::kSystem, SeedNothing, "System", "LocalDomain", "Local Mailing Domain"},
    {"SystemLogFolder", PageKind::kSystem, SeedTypedLogFolder, "System", "LogDir", "Log Directory"},
    {"OutboundMsisdn", PageKind::kOutbound, SeedOutboundSmpp, "System", "MSISDN", "MSISDN Number"},
    {"OutboundAddress", PageKind::kOutbound, SeedOutboundSmpp, "Feeders\\SMPP", "IpAddress",
     "Address (IP or Phone)"},
    {"OutboundLogin", PageKind::kOutbound, SeedOutboundSmpp, "Feeders\\SMPP", "UserId", "Login Id"},
    {"OutboundParams", PageKind::kOutbound, SeedOutboundSmpp, "Feeders\\SMPP", "Params",
     "Parameters (if any)"},
    {"OutboundSenderId", PageKind::kOutbound, SeedOutboundSmpp, "Feeders\\SMPP", "SenderID", "Sender Id"},
    {"OutboundWebSite", PageKind::kOutbound, SeedOutboundWeb, "Feeders\\BSNLWEB", "IpAddress",
     "Website Name"},
    {"OutboundWebUser", PageKind::kOutbound, SeedOutboundWeb, "Feeders\\BSNLWEB", "UserId",
     "Website User Id"},
    {"OutboundDbTable", PageKind::kOutbound, SeedOutboundDatabase, "Feeders\\DATABASE", "DbTable",
     "Table Name"},
    {"PollAddress", PageKind::kPoll, SeedPollSmpp, "Receivers\\SMPP", "IpAddress", "Address (IP or Phone)"},
    {"PollLogin", PageKind::kPoll, SeedPollSmpp, "Receivers\\SMPP", "UserId", "Login Id"},
    {"PollParams", PageKind::kPoll, SeedPollSmpp, "Receivers\\SMPP", "Params", "Parameters (if any)"},
    {"PollDbTable", PageKind::kPoll, SeedPollDatabase, "Receivers\\DATABASE", "DbTable", "TableName"},
};

// The returned page is handed to the sheet's AddPage, which adds it to the tab widget. The final
// nullptr is reached only for a value outside the enum.
CConfigPage* MakePage(PageKind kind) {
    switch (kind) {
        case PageKind::kAdmin:
            return new CAdminSettingsPage(nullptr);  // the login is left alone: no database needed
        case PageKind::kSystem:
            return new CSystemPropertiesPage;
        case PageKind::kOutbound:
            return new COutboundChannelPage;
        case PageKind::kPoll:
            return new CPollSettingsPage;
    }
    return nullptr;
}

// Returns the first edit whose accessible name equals `accessible`, or nullptr when none matches.
// The test asserts that a match exists.
QLineEdit* Edit(QWidget& root, const char* accessible) {
    for (QLineEdit* edit : root.findChildren<QLineEdit*>()) {
        if (edit->accessibleName() == QString::fromLatin1(accessible)) {
            return edit;
        }
    }
    return nullptr;
}

// Types `text` key by key, letters outside Latin-1 too.
void Type(QLineEdit* edit, const QString& text) {
    for (const QChar letter : text) {
        // Each character goes as its own key click with Key_unknown and the character as the event
        // text. The edit inserts that text, so characters with no key of their own, such as "€",
        // can be typed.
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(letter), Qt::NoModifier);
    }
}

// gtest prints a failing parameter by its case name instead of its raw bytes.
void PrintTo(const PageTextCase& param, std::ostream* out) {
    *out << param.Name;
}

class PageTextTest : public ConfigPageTest, public ::testing::WithParamInterface<PageTextCase> {};

// Each case seeds "M\xfcller", expects it shown as "Müller", types "Café €5", and expects the
// single bytes "Caf\xe9 \x80" "5" to be stored with no message.
TEST_P(PageTextTest, ShowsStoredSingleByteTextAndStoresTypedTextAsSingleBytes) {
    const PageTextCase& param = GetParam();
    GuiApplication();
    // Relative paths typed into the page resolve in the instance folder, whatever happens below.
    struct CurrentFolder {
        std::filesystem::path before = std::filesystem::current_path();
        ~CurrentFolder() { std::filesystem::current_path(before); }
    } restore;
    std::filesystem::current_path(m_Home.Path());
    param.Seed();
    SeedString(param.Key, param.Value, "M\xfcller");

    CConfigSheet sheet(&m_Prompt);
    sheet.AddPage(MakePage(param.Page));
    sheet.show();
    ASSERT_TRUE(ProcessEventsUntil([&] { return sheet.isVisible(); }));
    QLineEdit* edit = Edit(sheet, param.Field);
    ASSERT_NE(edit, nullptr);
    // toStdString gives UTF-8, so the shown text is compared with a UTF-8 literal. The stored
    // single byte 0xFC must appear as "ü".
    EXPECT_EQ(edit->text().toStdString(), "Müller");

    ASSERT_TRUE(edit->isEnabled());
    edit->setFocus();
    edit->selectAll();
    Type(edit, QString::fromUtf8("Café €5"));
    ASSERT_EQ(edit->text().toStdString(), "Café €5");
    EXPECT_TRUE(sheet.ApplyAll());
    EXPECT_EQ(m_Prompt.m_Told, std::vector<std::string>{});
    // In Windows-1252, "é" is the byte 0xE9 and "€" is 0x80, so each character is stored in one
    // byte instead of its multi-byte UTF-8 form.
    EXPECT_EQ(StoredString(param.Key, param.Value),
              "Caf\xe9 \x80"
              "5");
    // ApplyPage shows the model's values again after applying, so the stored bytes must come back
    // as the same letters.
    EXPECT_EQ(edit->text().toStdString(), "Café €5");  // shown again after applying
    sheet.close();
}

INSTANTIATE_TEST_SUITE_P(Pages, PageTextTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PageTextCase>& info) { return info.param.Name; });

}  // namespace
