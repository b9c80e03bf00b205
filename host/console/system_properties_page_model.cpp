// system_properties_page_model.cpp: loading and applying the system page.
#include "host/console/system_properties_page_model.h"

#include <sys/stat.h>

#include <limits>

#include "common/registry_layout.h"
#include "common/vantrell_settings.h"
#include "host/console/console_prompt.h"
#include "platform/text_case.h"

namespace S = RegistryLayout::System;

namespace {

// This is the largest DWORD, used as the upper bound so that the cast in CheckUnsigned cannot wrap
// a larger typed number.
constexpr std::int64_t kDwordMax = std::numeric_limits<DWORD>::max();

// The text is parsed as a typed number, and anything invalid or outside [low, high] gets the range
// message and false; value is assigned only on success.
bool CheckUnsigned(const std::string& text, std::int64_t low, std::int64_t high, IConsolePrompt& prompt,
                   DWORD& value) {
    const TypedNumber number = ParseTypedNumber(text);
    if (!number.Valid || number.Value < low || number.Value > high) {
        prompt.Tell(kConsoleMessageTitle, RangeMessage(low, high));
        return false;
    }
    value = static_cast<DWORD>(number.Value);
    return true;
}

}  // namespace

// When the restrict box is cleared, the radio buttons are ignored. For example, restrict set with
// neither button gives 2, because only m_bAllServices is tested.
DWORD CSystemPropertiesPageModel::ServiceAccess() const {
    if (!m_bRestrict) {
        return 0;
    }
    return m_bAllServices ? 1 : 2;
}

void CSystemPropertiesPageModel::Load() {
    // No journal is passed here, so Load records nothing; Apply passes m_Journal so that its
    // writes are listed.
    CPageRegistry registry(nullptr);
    if (!registry.Open(S::kKey)) {
        return;  // the page keeps what it showed
    }
    m_strMailServer = registry.ReadString(S::kSmtpServer);
    m_strLocalDomain = registry.ReadString(S::kLocalDomain);
    // Numbers are kept as typed text, so a stored 1000 loads as "1000" and goes back through
    // ParseTypedNumber in Apply.
    m_strRowsInLog = std::to_string(registry.ReadDWORD(S::kLogCountLimit));
    m_strLogFolder = registry.ReadString(S::kLogDir);
    m_strSegments = std::to_string(registry.ReadDWORD(S::kSMSLimit));
    m_strMailPort = std::to_string(registry.ReadDWORD(S::kSmtpPort));
    m_strMailUser = registry.ReadString(S::kSmtpUser);
    m_strMailPassword = registry.ReadString(S::kSmtpPassword);
    m_bAuthentication = registry.ReadDWORD(S::kIsAuthenticated) != 0;
    m_bSSL = registry.ReadDWORD(S::kIsSSL) != 0;
    // The stored flag is inverted: 0 means any mobile may use the gateway, so a stored 1 clears
    // the box.
    m_bAnyMobile = registry.ReadDWORD(S::kCheckSubscriber) == 0;
    // All three boxes are set together so that ServiceAccess() returns the stored value again. For
    // example, 1 sets restrict and all, which gives back 1.
    switch (registry.ReadDWORD(S::kServiceAccess)) {
        case 0:
            m_bRestrict = m_bAllServices = m_bSpecificServices = false;
            break;
        case 1:
            m_bRestrict = m_bAllServices = true;
            m_bSpecificServices = false;
            break;
        case 2:
            m_bRestrict = m_bSpecificServices = true;
            m_bAllServices = false;
            break;
        default:
            break;  // an unknown value leaves the boxes as they were
    }
}

namespace {

// An empty path is refused without calling stat. Otherwise stat must succeed and report a
// directory, so a regular file at that path fails.
bool IsExistingFolder(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

bool CSystemPropertiesPageModel::Apply(IConsolePrompt& prompt) {
    // 0 is the stored "no limit"; any other count must lie in the page's range.
    const TypedNumber rows = ParseTypedNumber(m_strRowsInLog);
    // For example, "50" parses but is nonzero and below 100, so it is refused. "0" passes as no
    // limit, and "" is not valid.
    if (!rows.Valid || (rows.Value != 0 && (rows.Value < kRowsLow || rows.Value > kRowsHigh))) {
        prompt.Tell(kConsoleMessageTitle,
                    "Please enter an integer between 100 and 5000, or 0 for no limit of rows in the log.");
        return false;
    }
    // Both numbers are checked before the registry is opened, so a bad value stops Apply before
    // anything is written.
    DWORD segments = 0;
    DWORD port = 0;
    if (!CheckUnsigned(m_strSegments, 0, kDwordMax, prompt, segments) ||
        !CheckUnsigned(m_strMailPort, 0, kDwordMax, prompt, port)) {
        return false;
    }
    CPageRegistry registry(&m_Journal);
    if (!OpenForApply(registry, S::kKey, prompt)) {
        return false;
    }
    // The host does not start unless the folder exists: a changed one is checked before it is stored.
    if (!EqualNoCase(m_strLogFolder, AppSettings().m_strLogDir) && !IsExistingFolder(m_strLogFolder)) {
        prompt.Tell(kConsoleMessageTitle,
                    "The Log Directory \"" + m_strLogFolder +
                        "\" is not an existing folder. The gateway keeps its daily statistics file there and "
                        "does not start without it: please create the folder or enter another one.");
        return false;
    }
    CVantrellSettings& host = AppSettings();
    // Each write first, then the host's copy, so a failed write leaves the copy telling what is stored.
    auto write_text = [&](const std::string& value, std::string& copy, const char* name, bool ignore_case) {
        const bool same = ignore_case ? EqualNoCase(value, copy) : value == copy;
        if (!same && registry.FirstFailure().empty() && registry.WriteString(name, value)) {
            UpdateAppSettings([&](CVantrellSettings&) { copy = value; });
        }
    };
    auto write_number = [&](DWORD value, DWORD& copy, const char* name) {
        if (value != copy && registry.FirstFailure().empty() && registry.WriteDWORD(name, value)) {
            UpdateAppSettings([&](CVantrellSettings&) { copy = value; });
        }
    };
    // Server, domain and folder are compared ignoring case. User and password compare exactly, so
    // "Gateway" against "gateway" is a change.
    write_text(m_strMailServer, host.m_strSmtpServer, S::kSmtpServer, true);
    write_number(port, host.m_nSmtpPort, S::kSmtpPort);
    write_text(m_strMailUser, host.m_strSmtpUser, S::kSmtpUser, false);
    write_text(m_strMailPassword, host.m_strSmtpPassword, S::kSmtpPassword, false);
    write_number(m_bAuthentication ? 1 : 0, host.m_bIsAuthenticated, S::kIsAuthenticated);
    write_number(m_bSSL ? 1 : 0, host.m_bIsSSL, S::kIsSSL);
    write_text(m_strLocalDomain, host.m_strLocalDomain, S::kLocalDomain, true);
    write_text(m_strLogFolder, host.m_strLogDir, S::kLogDir, true);
    // These three values are written on every Apply, whether or not they changed. The host copies
    // change only if all three writes succeed, and SMSLimit has no host copy updated here.
    if (registry.FirstFailure().empty()) {
        const DWORD check_subscriber = m_bAnyMobile ? 0 : 1;
        const DWORD access = ServiceAccess();
        if (registry.WriteDWORD(S::kSMSLimit, segments) &&
            registry.WriteDWORD(S::kCheckSubscriber, check_subscriber) &&
            registry.WriteDWORD(S::kServiceAccess, access)) {
            UpdateAppSettings([&](CVantrellSettings&) { host.m_bCheckSubscriber = check_subscriber; });
            UpdateAppSettings([&](CVantrellSettings&) { host.m_nServiceAccess = access; });
        }
    }
    // The row limit is read by the host at its next start.
    if (registry.FirstFailure().empty() && registry.ReadDWORD(S::kLogCountLimit) != rows.Value) {
        registry.WriteDWORD(S::kLogCountLimit, static_cast<DWORD>(rows.Value));
    }
    return ApplyResult(registry, prompt);
}
