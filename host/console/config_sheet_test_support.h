// config_sheet_test_support.h: what the configuration page tests share (header only): a prompt that
// records what it was told, a registry seeded value by value below the configuration root, the restart
// and thread-count messages a page sent, as text, and the host's settings restored after each test.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/main_window_port.h"
#include "common/registry_key.h"
#include "common/registry_layout.h"
#include "common/vantrell_settings.h"
#include "host/console/channel_page_model.h"
#include "host/console/console_prompt.h"
#include "platform/registry_store.h"
#include "testing/support/recording_main_window_sink.h"
#include "testing/support/temp_home.h"

// Records every message; answers questions with m_bAnswer.
class SheetRecordingPrompt final : public IConsolePrompt {
public:
    bool AskYesNo(const std::string& title, const std::string& text) override {
        m_Told.push_back(title + ": " + text);
        return m_bAnswer;
    }
    void Tell(const std::string& title, const std::string& text) override {
        m_Told.push_back(title + ": " + text);
    }

    std::vector<std::string> m_Told;
    bool m_bAnswer = true;
};

inline std::string KeyPath(const std::string& key) {
    return std::string(RegistryLayout::kRoot) + (key.empty() ? "" : "\\" + key);
}
inline void SeedString(const std::string& key, const std::string& name, const std::string& text) {
    RegistryStore::CreateKey(KeyPath(key));
    RegistryStore::WriteString(KeyPath(key), name, text);
}
inline void SeedDword(const std::string& key, const std::string& name, DWORD number) {
    RegistryStore::CreateKey(KeyPath(key));
    RegistryStore::WriteDword(KeyPath(key), name, number);
}
// A protected value, as the console stores passwords.
inline void SeedSecret(const std::string& key, const std::string& name, const std::string& clear) {
    CRegistryKey registry(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(registry.OpenKey(RegistryLayout::kRoot));
    registry.CreateSubKey(key);
    registry.SetProtectedValue(name, clear);
}
inline DWORD StoredDword(const std::string& key, const std::string& name) {
    RegistryValue value;
    return RegistryStore::ReadValue(KeyPath(key), name, value) == kRegistrySuccess ? value.number
                                                                                   : 0xFFFFFFFFu;
}
inline std::string StoredString(const std::string& key, const std::string& name) {
    RegistryValue value;
    return RegistryStore::ReadValue(KeyPath(key), name, value) == kRegistrySuccess ? value.data : "<missing>";
}

// "restart spooler <name>", "restart server <name>", "server threads <name> <n>", "spooler threads ...".
inline std::vector<std::string> SentLines(RecordingMainWindowSink& sink) {
    std::vector<std::string> lines;
    for (const MainWindowMessage& message : sink.Take()) {
        const std::string name = message.Text.value_or("<null>");
        switch (message.Id) {
            case WM_RESTART_SPOOLER:
                lines.push_back("restart spooler " + name);
                break;
            case WM_RESTART_SERVER:
                lines.push_back("restart server " + name);
                break;
            case WM_SET_SERVER_THREADS:
                lines.push_back("server threads " + name + " " + std::to_string(message.Number));
                break;
            case WM_SET_SPOOLER_THREADS:
                lines.push_back("spooler threads " + name + " " + std::to_string(message.Number));
                break;
            default:
                lines.push_back("message " + std::to_string(message.Id));
        }
    }
    return lines;
}

// A fresh instance folder with the main window's messages recorded; the host's settings, which the
// pages update, are put back when the test ends.
class ConfigPageTest : public ::testing::Test {
protected:
    ~ConfigPageTest() override { AppSettings() = m_SavedSettings; }

    CVantrellSettings m_SavedSettings = AppSettings();
    TempHome m_Home;
    RecordingMainWindowSink m_Sink;
    ScopedMainWindowSink m_Installed{m_Sink};
    SheetRecordingPrompt m_Prompt;
};

// A channel page applied with a protocol that has no key below `parent` ("Feeders", "Receivers"): refused,
// the key named once and the stored choice ("SMPP") kept.
// A protocol typed without a key of its own: its name is stored and nothing else, and the operator is
// told so in one message that names the key and runs no setup for a channel the gateway lacks.
inline void ExpectProtocolWithoutKeyStoredAlone(CChannelPageModel& model, SheetRecordingPrompt& prompt,
                                                const std::string& parent, const std::string& protocol) {
    model.Load();
    model.m_strProtocol = protocol;
    model.m_strAddress = "10.0.0.9";
    EXPECT_TRUE(model.Apply(prompt));
    ASSERT_EQ(prompt.m_Told.size(), 1u);
    EXPECT_NE(prompt.m_Told[0].find(parent + "\\" + protocol), std::string::npos) << prompt.m_Told[0];
    EXPECT_EQ(prompt.m_Told[0].find("vantrell-setup"), std::string::npos) << prompt.m_Told[0];
    EXPECT_EQ(StoredString(parent, "Protocol"), protocol);
    EXPECT_EQ(model.Journal(), (std::vector<std::string>{parent + "\\Protocol=" + protocol}));
}
