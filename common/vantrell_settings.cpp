/*
 * Keeps the one settings record of the process in a function-local static. Copies and changes go
 * through one shared mutex, so a copy never overlaps a change.
 */
#include "common/vantrell_settings.h"

#include <mutex>

namespace {
std::mutex& SettingsLock() {
    static std::mutex lock;
    return lock;
}
}  // namespace

CVantrellSettings& AppSettings() {
    static CVantrellSettings settings;
    return settings;
}

CVantrellSettings AppSettingsSnapshot() {
    std::lock_guard lock(SettingsLock());
    return AppSettings();
}

void UpdateAppSettings(const std::function<void(CVantrellSettings&)>& change) {
    std::lock_guard lock(SettingsLock());
    change(AppSettings());
}
