/*
 * Builds the spooler's settings from the registry and counts running workers. Read joins the
 * configured domains into one lower-case, "~"-delimited string for substring matching. It takes
 * the repeat values and filter switches from System\Filter, keeping the repeat values in
 * file-level globals so a later read whose key fails to open reuses them. CountIn and CountOut
 * keep InFlight and the AllDone event in step under CountMutex.
 */
#include "mailconvert/mail_spooler_settings.h"

#include "common/numbered_list.h"
#include "common/registry_key.h"
#include "common/registry_layout.h"
#include "mailconvert/mail_header.h"

namespace {

// The repeat values outlive one start: a later start whose filter key does not open keeps them.
std::mutex g_RepeatLock;
std::int32_t g_nRepeatCount = 0;   // guarded by g_RepeatLock
std::int32_t g_nRepeatPeriod = 0;  // guarded by g_RepeatLock

}  // namespace

bool MailSpoolerSettings::AcceptsDomain(const std::string& domain) const {
    // Wrapping the name in "~" makes the match whole-name: "ample.com" does not match inside
    // "~example.com~".
    return Domains.find("~" + mail_text::ToLower(domain) + "~") != std::string::npos;
}

MailSpoolerSettings MailSpoolerSettings::Read() {
    MailSpoolerSettings settings;
    for (const std::string& domain : ReadDomains(RegistryLayout::kRoot)) {
        settings.Domains += "~" + domain + "~";
    }
    settings.Domains = mail_text::ToLower(settings.Domains);

    std::lock_guard<std::mutex> guard(g_RepeatLock);
    CRegistryKey key(HKEY_LOCAL_MACHINE);
    // When either key fails to open, the globals keep their last values and both switches stay at
    // their false defaults.
    if (key.OpenKey(RegistryLayout::kRoot) && key.OpenSubKey(RegistryLayout::Filter::kKey)) {
        using namespace RegistryLayout::Filter;
        g_nRepeatCount = static_cast<std::int32_t>(key.QueryDWORDValue(kMailContentRepeatationCount));
        g_nRepeatPeriod = static_cast<std::int32_t>(key.QueryDWORDValue(kMailContentRepeatationPeriod));
        settings.ContentFiltering = key.QueryDWORDValue(kEnableContentFiltering) != 0;
        settings.Blocking = key.QueryDWORDValue(kEnableBlocking) != 0;
    }
    settings.RepeatCount = g_nRepeatCount;
    settings.RepeatPeriod = g_nRepeatPeriod;
    return settings;
}

bool MailWorkerShared::CountIn(const bool& stopping) {
    std::lock_guard<std::timed_mutex> guard(*CountMutex);
    if (stopping) {
        return false;
    }
    ++InFlight;
    if (AllDone) {
        AllDone->Reset();
    }
    return true;
}

void MailWorkerShared::CountOut() {
    std::lock_guard<std::timed_mutex> guard(*CountMutex);
    if (InFlight > 0) {
        --InFlight;
    }
    if (InFlight == 0 && AllDone) {
        AllDone->Set();
    }
}
