// vantrell_settings.h: the application's settings members that the host and every plug-in read.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

using DWORD = std::uint32_t;

// One record per process, owned by the shared library and reached through AppSettings(). The host fills it
// at start-up and the console updates it on its own thread; the spooler plug-ins store their spool folders
// here when the host creates their objects. Plug-in threads only read it. The member order is the one every
// deliverable is built against.
struct CVantrellSettings {
    std::string m_strFeederProtocol;
    std::string m_strReceiverProtocol;
    DWORD m_nDeviceIdLen = 0;
    DWORD m_bNotifyAllErrors = 0;
    std::string m_strLogDir;
    DWORD m_nInactivationPeriodLimit = 0;
    DWORD m_nLogCountLimit = 0;
    std::string m_strMSISDN;
    std::string m_strSMSSpoolDir;
    std::string m_strMailSpoolDir;
    std::string m_strErrorSpoolDir;
    std::string m_strAdministrator;
    std::string m_strRequestSpoolDir;
    std::string m_strLocalDomain;
    std::string m_strSmtpServer;
    std::string m_strVantrellDeamon;
    DWORD m_nSmtpPort = 0;
    std::string m_strSmtpUser;
    std::string m_strSmtpPassword;
    DWORD m_bIsAuthenticated = 0;
    DWORD m_bIsSSL = 0;
    DWORD m_nDeleteDifference = 0;
    DWORD m_nSessionDifference = 0;
    DWORD m_nFailureLimit = 0;
    DWORD m_bCheckSubscriber = 0;
    DWORD m_nServiceAccess = 0;
    DWORD m_bIdDialog = 0;
    DWORD m_nMinPriority = 0;
    DWORD m_nMaxPriority = 0;
};

// The process-wide settings record; never deleted.
CVantrellSettings& AppSettings();

// A copy of the settings taken under the settings lock: what a plug-in thread reads while the console
// may be changing them. Any thread.
CVantrellSettings AppSettingsSnapshot();
// Changes the settings under the same lock. The user-interface thread (the console's pages, start-up),
// which may also read AppSettings() directly, since no other thread writes.
void UpdateAppSettings(const std::function<void(CVantrellSettings&)>& change);
