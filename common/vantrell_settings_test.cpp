// vantrell_settings_test.cpp: a snapshot taken while the console changes the settings is never torn.
#include "common/vantrell_settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(VantrellSettingsTest, SnapshotsTakenDuringUpdatesSeeWholeValues) {
    // Saved by a snapshot and restored at the end, so the process-wide record is left as the test
    // found it.
    const CVantrellSettings saved = AppSettingsSnapshot();
    const std::string first(64, 'a');
    const std::string second(200, 'b');
    UpdateAppSettings([&](CVantrellSettings& settings) { settings.m_strAdministrator = first; });
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!stop) {
            const std::string seen = AppSettingsSnapshot().m_strAdministrator;
            // A torn read would be a string equal to neither value. Every snapshot must see either
            // the 64 'a's or the 200 'b's whole.
            torn += seen != first && seen != second ? 1 : 0;
        }
    });
    for (int i = 0; i < 2000; ++i) {
        UpdateAppSettings(
            [&](CVantrellSettings& settings) { settings.m_strAdministrator = i % 2 == 0 ? second : first; });
    }
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    UpdateAppSettings([&](CVantrellSettings& settings) { settings = saved; });
}

}  // namespace
