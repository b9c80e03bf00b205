// http_gateway_test_fixture.h: the fixture of the HTTP gateway channel tests: a recording HTTP peer
// that every gateway address points at, the channel settings and the error spool folder of a test home.
#pragma once
#include "textsender/feeders/http_gateway_feeder.h"

#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/debug_log.h"
#include "common/error_message.h"
#include "common/event_notice.h"
#include "common/peer_quote.h"
#include "common/registry_layout.h"
#include "common/vantrell_settings.h"
#include "platform/deployment_config.h"
#include "platform/registry_store.h"
#include "platform/timing_profile.h"
#include "platform/wake_event.h"
#include "testing/http_peer/http_peer.h"
#include "testing/support/debug_log_file.h"
#include "testing/support/recording_main_window_sink.h"
#include "testing/support/temp_home.h"
#include "textsender/feeders/feeder_factory.h"
#include "textsender/feeders/http_message_feeder.h"

namespace http_gateway_test {

using namespace std::chrono_literals;

// Registry key under which each protocol has its own subkey; SetValue writes to
// kFeeders\<protocol>.
const std::string kFeeders = std::string(RegistryLayout::kRoot) + "\\Feeders";
// A body that holds the success word of every gateway.
const std::string kAllWords = "Send Successful SUCCESS +OK DebitOk";

// The error code and extra text read back from one file in the error spool folder.
struct Notice {
    int code = 0;
    std::string extra;
};

// Each test gets its own TempHome and a started HttpPeer. SetUp changes process-wide state (the
// deployment file, the registry values, ActiveFeederSettings and AppSettings), and TearDown puts
// the saved values back so that later tests start from the defaults.
class HttpGatewayTest : public ::testing::Test {
protected:
    // The peer must be started before its BaseUrl is read, and deployment.conf must be written and
    // reloaded before any channel is made, so that every gateway base in use already points at
    // this peer.
    void SetUp() override {
        // The loopback peer must never be reached through a proxy of the machine running the tests.
        for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
            ::unsetenv(name);
        }
        ::setenv("no_proxy", "127.0.0.1,localhost", 1);
        std::string error;
        // A failed ASSERT returns from SetUp at once, so the test body is skipped and the error
        // from Start is shown.
        ASSERT_TRUE(m_Peer.Start(&error)) << error;
        // Any path without its own handler gets an answer holding every gateway's success word, so
        // it counts as accepted.
        m_Peer.SetDefaultReply(HttpPeerReply::Ok(kAllWords));

        const std::string base = m_Peer.BaseUrl();
        // All four gateway bases name the same recording peer, so every request a channel makes
        // lands on it.
        m_Home.Write("deployment.conf", "HttpGatewayBase=" + base + "\nHttp3GatewayBase=" + base +
                                            "\nHttp4GatewayBase=" + base + "\nClickatellGatewayBase=" + base +
                                            "\n");
        ReloadDeployment();
        // Channels read these values when they are made, so they must be in the registry before
        // Make is called.
        SetValue("HTTP6", "ID_URL_HTTP6", base + "/h6");
        SetValue("HTTP6", "ID_GET_DATA_HTTP6", "send6.asp");
        SetValue("HTTP6", "AlternativeURL", base + "/alt6");
        SetValue("HTTP7", "ID_URL_HTTP7", base + "/h7/go.asp");
        SetValue("HTTP7", "ID_GET_DATA_HTTP7", "page7.asp");
        SetValue("HTTP7", "AlternativeURL", base + "/alt7");
        SetValue("HTTP9", "ID_URL_HTTP9", base + "/h9/");
        SetValue("HTTP9", "ID_GET_DATA_HTTP9", "push.php");
        SetValue("HTTP9", "AlternativeURL", base + "/alt9");
        SetValue("HTTP9", "MessageType", "text plain");
        SetValue("HTTP9", "Sender", "Info&Co");
        SetValue("HTTP", "ID_GET_DATA_HTTP", "page.asp");
        SetValue("HTTP", "AlternativeURL", base + "/althttp");

        // Saved before the edits below. The reference is to the one shared settings object, so the
        // edits reach every channel made later in the test.
        m_SavedSettings = ActiveFeederSettings();
        ChannelSettings& settings = ActiveFeederSettings();
        // Values that would break a query unless encoded.
        settings.UserId = "user one";
        settings.Password = "p&ss=1#";
        settings.SenderID = "VANT+R";
        // AppSettings is process-wide, so both values are saved here and restored in TearDown.
        m_strSavedErrorDir = AppSettings().m_strErrorSpoolDir;
        m_strSavedAdministrator = AppSettings().m_strAdministrator;
        // Error notices are spooled inside the test home; Notices reads this same folder.
        AppSettings().m_strErrorSpoolDir = m_Home.Path() + "/errors";
        ::mkdir(AppSettings().m_strErrorSpoolDir.c_str(), 0700);
        AppSettings().m_strAdministrator = "admin@example.org";
    }

    // Removing deployment.conf and reloading brings back the default gateway bases for the tests
    // that run next.
    void TearDown() override {
        ActiveFeederSettings() = m_SavedSettings;
        AppSettings().m_strErrorSpoolDir = m_strSavedErrorDir;
        AppSettings().m_strAdministrator = m_strSavedAdministrator;
        std::remove(m_Home.File("deployment.conf").c_str());
        ReloadDeployment();  // the defaults for the tests that follow
    }

    // ASSERT_EQ inside a void helper only returns from the helper, not from the calling test. A
    // result of 0 is what both registry calls must give.
    static void SetValue(const std::string& protocol, const std::string& name, const std::string& value) {
        ASSERT_EQ(RegistryStore::CreateKey(kFeeders + "\\" + protocol), 0u);
        ASSERT_EQ(RegistryStore::WriteString(kFeeders + "\\" + protocol, name, value), 0u);
    }

    // Uses no debug log. A null result is recorded as a failure naming the protocol and is still
    // returned to the caller.
    std::unique_ptr<CMessageFeeder> Make(const std::string& protocol) {
        std::unique_ptr<CMessageFeeder> feeder = MakeMessageFeeder(protocol, nullptr);
        EXPECT_NE(feeder, nullptr) << protocol;
        return feeder;
    }

    // Each call uses a fresh carry of 0, report 0 and no reference; the result is the channel's
    // own true or false.
    static bool Send(CMessageFeeder& feeder, const std::string& number, const std::string& text) {
        int carry = 0;
        return feeder.SendMessage(number, text, 0, carry, nullptr);
    }

    // Returns an empty list when the folder is missing. Files that CErrorMessage cannot read are
    // skipped. Results come in readdir order, which is not fixed, so tests sort them before
    // comparing.
    std::vector<Notice> Notices() const {
        std::vector<Notice> notices;
        const std::string folder = m_Home.Path() + "/errors";
        DIR* dir = ::opendir(folder.c_str());
        if (dir == nullptr) {
            return notices;
        }
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") {
                continue;
            }
            CErrorMessage file;
            if (file.ReadMessageFile(folder + "/" + name)) {
                notices.push_back({file.GetErrorCode(), file.GetExtraInfo()});
            }
        }
        ::closedir(dir);
        return notices;
    }

    // The reason and phone part of a notification (after the time).
    static std::string ReasonAndPhone(const Notice& notice) {
        // For example, "10:01<br>Reason: X<br>Destination Phone: 1" gives "<br>Reason:
        // X<br>Destination Phone: 1". Text without "<br>" is returned whole.
        const std::size_t reason = notice.extra.find("<br>");
        return reason == std::string::npos ? notice.extra : notice.extra.substr(reason);
    }

    TempHome m_Home;
    HttpPeer m_Peer;
    // These are the copies taken in SetUp and written back in TearDown.
    ChannelSettings m_SavedSettings;
    std::string m_strSavedErrorDir;
    std::string m_strSavedAdministrator;
};

}  // namespace http_gateway_test
