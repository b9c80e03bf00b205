// send_path_fixture.h: the fixture of the send path's tests: a spool with its priority, taking and
// failed folders, and a sending thread that is handed one file, as the spooler would, over the fake
// channel.
#pragma once
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/error_message.h"
#include "common/main_window_port.h"
#include "common/vantrell_settings.h"
#include "platform/timing_profile.h"
#include "testing/support/recording_main_window_sink.h"
#include "testing/support/temp_home.h"
#include "textsender/engine/feeder_thread.h"
#include "textsender/test_support/fake_channel.h"

// Owned by one test: its own instance folder, settings (restored after it), main-window sink and
// fake channel script.
class SendPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_strRoot = m_Home.Path() + "/spool/Kestlebury";
        for (const char* folder : {"InProccess", "Failed", "1"}) {
            ::mkdir(m_Home.File(std::string("spool/Kestlebury/") + folder).c_str(), 0775);
        }
        ::mkdir(m_Home.File("errors").c_str(), 0775);
        m_SavedApp = AppSettings();
        m_SavedFeeder = ActiveFeederSettings();
        AppSettings().m_strFeederProtocol = "SIMULATOR";
        AppSettings().m_strErrorSpoolDir = m_Home.Path() + "/errors";
        AppSettings().m_strAdministrator = "admin@localhost";
        ActiveFeederSettings() = ChannelSettings{};
        ActiveFeederSettings().MsgSize = 160;
        ActiveFeederSettings().GroupSMS = 1;
    }
    void TearDown() override {
        AppSettings() = m_SavedApp;
        ActiveFeederSettings() = m_SavedFeeder;
    }

    // Hands `path` to a sending thread that is not started, as the spooler would.
    std::unique_ptr<CFeederThread> Send(const std::string& path) {
        m_pContext = HandedOverContext(m_pScript);
        m_pContext->SMSLimit = m_nSMSLimit;
        auto thread = std::make_unique<CFeederThread>(m_pContext);
        thread->CreateFeeder();
        thread->OnSendMessage(path);
        return thread;
    }
    std::string Priority(int p) { return m_strRoot + "/" + std::to_string(p); }
    std::vector<std::string> Notices() { return m_Sink.NoticeLines(); }
    std::vector<int> NotificationCodes() {
        std::vector<int> codes;
        for (const std::string& path : TmpFiles(m_Home.Path() + "/errors")) {
            CErrorMessage notice;
            EXPECT_TRUE(notice.ReadMessageFile(path));
            codes.push_back(notice.GetErrorCode());
        }
        std::sort(codes.begin(), codes.end());
        return codes;
    }

    TempHome m_Home;
    RecordingMainWindowSink m_Sink;
    ScopedMainWindowSink m_Installed{m_Sink};
    ScopedTimingScale m_Scale{0.001};
    std::string m_strRoot;
    CVantrellSettings m_SavedApp;
    ChannelSettings m_SavedFeeder;
    std::shared_ptr<FakeChannelScript> m_pScript = std::make_shared<FakeChannelScript>();
    std::shared_ptr<SpoolerContext> m_pContext;
    int m_nSMSLimit = 5;  // System\SMSLimit as the spooler read it

    // Numbers the channel takes as valid.
    static inline const std::string kA = "+491701111111";
    static inline const std::string kB = "+491702222222";
    static inline const std::string kC = "+491703333333";
};
