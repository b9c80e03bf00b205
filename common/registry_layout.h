// registry_layout.h: every key and value name of the configuration, and the defaults readers use.
//
// Everything lives below kRoot in the local-machine hive. Strings are REG_SZ of the string's length,
// numbers REG_DWORD. A missing string reads "" and a missing number 0 unless a k...Default below says
// otherwise. Names match without regard to case; the case written here is the case writers create.
// Password values (Feeders\<protocol>\Password, Receivers\<protocol>\Password, the DATABASE subkeys'
// DbPwd and System\DBPass) are read and written through CRegistryKey's protected-value calls;
// System\SmtpPassword stays plain, since mail components outside the system read it.
#pragma once

#include "platform/registry_hive.h"

namespace RegistryLayout {

inline constexpr const char* kRoot = "SOFTWARE\\Dunmarrow\\Vantrell";

// Full key paths of the host's string table, spelled as the table holds them (the registry ignores
// the case difference).
inline constexpr int kIdsServersKeyPath = 61216;
inline constexpr const char* kServersKeyPath = "SOFTWARE\\Dunmarrow\\Vantrell\\Servers";
inline constexpr int kIdsSpoolersKeyPath = 61241;
inline constexpr const char* kSpoolersKeyPath = "SOFTWARE\\DUNMARROW\\VANTRELL\\Spoolers";
inline constexpr int kIdsFeedersKeyPath = 61242;
inline constexpr const char* kFeedersKeyPath = "SOFTWARE\\DUNMARROW\\VANTRELL\\Feeders";
inline constexpr int kIdsReceiversKeyPath = 61243;
inline constexpr const char* kReceiversKeyPath = "SOFTWARE\\DUNMARROW\\VANTRELL\\Receivers";
inline constexpr int kIdsWizardsKeyPath = 61244;
inline constexpr const char* kWizardsKeyPath = "SOFTWARE\\Dunmarrow\\Vantrell\\Wizards";

// Numbered lists (Servers, Spoolers, Handlers, DbHandler, Plugins, Wizards): one subkey per entry,
// named by this format with 1..N, N the subkey count of the list key (common/numbered_list.h).
inline constexpr const char* kEntryNameFormat = "#%d";

// Key System: gateway-wide settings.
namespace System {
inline constexpr const char* kKey = "System";
inline constexpr const char* kAdministrator = "Administrator";  // the host does not start while empty
inline constexpr const char* kNotifyAllErrors = "NotifyAllErrors";
inline constexpr const char* kVantrellDeamon = "VantrellDeamon";
inline constexpr const char* kSmtpServer = "SmtpServer";
inline constexpr const char* kSmtpPort = "SmtpPort";
inline constexpr DWORD kSmtpPortPageStart = 25;  // the page's starting value
inline constexpr const char* kSmtpUser = "SmtpUser";
inline constexpr const char* kSmtpPassword = "SmtpPassword";  // plain form
inline constexpr const char* kIsAuthenticated = "isAuthenticated";
inline constexpr const char* kIsSSL = "isSSL";
inline constexpr const char* kLocalDomain = "LocalDomain";
inline constexpr const char* kLogDir = "LogDir";
inline constexpr const char* kLogCountLimit = "LogCountLimit";  // 0 = no limit
inline constexpr DWORD kLogCountLimitPageMin = 100;
inline constexpr DWORD kLogCountLimitPageMax = 5000;
inline constexpr const char* kSMSLimit = "SMSLimit";  // 0 acts as 1
inline constexpr const char* kCheckSubscriber = "CheckSubscriber";
inline constexpr const char* kServiceAccess = "ServiceAccess";  // 0, 1 or 2
inline constexpr const char* kMSISDN = "MSISDN";
inline constexpr const char* kFailureLimit = "FailureLimit";  // the host needs it above 0 (signed)
inline constexpr const char* kInactivationPeriodLimit = "InactivationPeriodLimit";
inline constexpr const char* kDeviceIdLen = "DeviceIdLen";
inline constexpr const char* kDeleteDifference = "DeleteDifference";
inline constexpr const char* kSessionDifference = "SessionDifference";
inline constexpr const char* kIdDialog = "IdDialog";
inline constexpr const char* kDBUser = "DBUser";
inline constexpr const char* kDBPass = "DBPass";  // protected form
inline constexpr const char* kSMSMaxAge = "SMSMaxAge";
// When System cannot be opened: SMSMaxAge reads 60; DBUser and DBPass fall back to the deployment's
// default login (deployment.conf; these are its defaults).
inline constexpr DWORD kSMSMaxAgeDefault = 60;
inline constexpr const char* kDBUserDefault = "sa";
inline constexpr const char* kDBPassDefault = "quilt";
// Folders of the error and request spools, written by setup.
inline constexpr const char* kErrorSpoolDir = "ErrorSpoolDir";
inline constexpr const char* kRequestSpoolDir = "RequestSpoolDir";
}  // namespace System

// Key System\Filter: repeat and blocking filters (counts of arrivals, periods in seconds).
namespace Filter {
inline constexpr const char* kKey = "System\\Filter";
inline constexpr const char* kEnableBlocking = "EnableBlocking";
inline constexpr const char* kEnableContentFiltering = "EnableContentFiltering";
inline constexpr const char* kEnableMailSenderFiltering = "EnableMailSenderFiltering";
inline constexpr const char* kEnableWebSenderFiltering = "EnableWebSenderFiltering";
inline constexpr const char* kEnableDestinationMobileFiltering = "EnableDestinationMobileFiltering";
inline constexpr const char* kMailContentRepeatationCount = "MailContentRepeatationCount";
inline constexpr const char* kMailContentRepeatationPeriod = "MailContentRepeatationPeriod";
inline constexpr const char* kMailSenderRepeatationCount = "MailSenderRepeatationCount";
inline constexpr const char* kMailSenderRepeatationPeriod = "MailSenderRepeatationPeriod";
inline constexpr const char* kMobileNumberRepeatationCount = "MobileNumberRepeatationCount";
inline constexpr const char* kMobileNumberRepeatationPeriod = "MobileNumberRepeatationPeriod";
inline constexpr const char* kWebContentRepeatationCount = "WebContentRepeatationCount";
inline constexpr const char* kWebContentRepeatationPeriod = "WebContentRepeatationPeriod";
inline constexpr const char* kWebSenderRepeatationCount = "WebSenderRepeatationCount";
inline constexpr const char* kWebSenderRepeatationPeriod = "WebSenderRepeatationPeriod";
// What the filter page shows when the key cannot be opened (readers elsewhere get 0).
inline constexpr DWORD kMailContentCountPageDefault = 2;
inline constexpr DWORD kMailSenderCountPageDefault = 5;
inline constexpr DWORD kMobileNumberCountPageDefault = 3;
inline constexpr DWORD kWebContentCountPageDefault = 2;
inline constexpr DWORD kWebSenderCountPageDefault = 1;
inline constexpr DWORD kPeriodPageDefault = 60;
}  // namespace Filter

// Key System\Urls: redirection addresses for components outside the system (strings).
namespace Urls {
inline constexpr const char* kKey = "System\\Urls";
inline constexpr const char* kWebSMSSent = "WebSMSSent";
inline constexpr const char* kWebSMSError = "WebSMSError";
inline constexpr const char* kWebSMSFilter = "WebSMSFilter";
inline constexpr const char* kRegistrationDone = "RegistrationDone";
inline constexpr const char* kRegistrationError = "RegistrationError";
inline constexpr const char* kWebChatError = "WebChatError";
inline constexpr const char* kWebChatCancelled = "WebChatCancelled";
inline constexpr const char* kWebChatDenied = "WebChatDenied";
inline constexpr const char* kWebChatCompleted = "WebChatCompleted";
}  // namespace Urls

// Key Domains: string values "1", "2", ... each one mail domain; reading stops at the first missing
// or empty value (common/numbered_list.h: ReadDomains).
namespace Domains {
inline constexpr const char* kKey = "Domains";
}

// Key Ports: DWORDs for server plug-ins outside the system, 1..32767 on the page.
namespace Ports {
inline constexpr const char* kKey = "Ports";
inline constexpr const char* kSmtpPort = "SMTP Port";
inline constexpr const char* kWebServerPort = "WebServer Port";
inline constexpr const char* kMessagePort = "Message Port";
inline constexpr DWORD kPageMin = 1;
inline constexpr DWORD kPageMax = 32767;
}  // namespace Ports

// Values of the Servers and Spoolers entries.
namespace PluginEntry {
inline constexpr const char* kName = "Name";
inline constexpr const char* kDLLLocation = "DLLLocation";
inline constexpr const char* kActive = "Active";
inline constexpr const char* kThreadCount = "ThreadCount";
inline constexpr const char* kSpoolDir = "SpoolDir";  // Spoolers only
inline constexpr int kNameMaxChars = 63;
inline constexpr int kDLLLocationMaxChars = 127;
inline constexpr int kSpoolDirMaxChars = 259;
}  // namespace PluginEntry

// Key Servers: entries "#n" and MessageServer.
namespace Servers {
inline constexpr const char* kKey = "Servers";
inline constexpr const char* kMessageServer = "MessageServer";
inline constexpr const char* kMessageFolder = "MessageFolder";  // MessageServer only
inline constexpr const char* kMinPriority = "MinPriority";      // MessageServer only
inline constexpr const char* kMaxPriority = "MaxPriority";      // MessageServer only
inline constexpr DWORD kMaxPriorityPageMin = 1;
inline constexpr DWORD kMaxPriorityPageMax = 50;
inline constexpr DWORD kThreadCountPageMin = 25;
inline constexpr DWORD kThreadCountPageMax = 150;
}  // namespace Servers

// Key Spoolers: entries "#n".
namespace Spoolers {
inline constexpr const char* kKey = "Spoolers";
inline constexpr DWORD kThreadCountPageMin = 15;
inline constexpr DWORD kThreadCountPageMax = 100;
}  // namespace Spoolers

// Values shared by the channel subkeys of Feeders and Receivers.
namespace Channel {
inline constexpr const char* kProtocol = "Protocol";  // on Feeders / Receivers themselves
inline constexpr const char* kIpAddress = "IpAddress";
inline constexpr const char* kUserId = "UserId";
inline constexpr const char* kPassword = "Password";  // protected form
inline constexpr const char* kParams = "Params";
inline constexpr const char* kPort = "Port";
inline constexpr const char* kMsgSize = "MsgSize";
inline constexpr const char* kQuenbridgeDll = "QuenbridgeDll";  // GSMMODEM, CDMAMODEM
// GSMMODEM: names "InitString0", "InitString1", ... read up to the first missing or empty one.
inline constexpr const char* kInitStringFormat = "InitString%d";
inline constexpr const char* kGSMModem = "GSMMODEM";
inline constexpr const char* kCDMAModem = "CDMAMODEM";
inline constexpr const char* kDatabase = "DATABASE";
inline constexpr DWORD kPortPageMin = 1;
inline constexpr DWORD kPortPageMax = 32767;
// DATABASE subkeys
inline constexpr const char* kDbDefault = "DbDefault";
inline constexpr const char* kDBDatabase = "DBDatabase";
inline constexpr const char* kDBDriver = "DBDriver";
inline constexpr const char* kDBServer = "DBServer";
inline constexpr const char* kDBUid = "DBUid";
inline constexpr const char* kDbPwd = "DbPwd";  // protected form; also read as kDBPwd
inline constexpr const char* kDBPwd = "DBPwd";  // the same value as kDbPwd under another case
inline constexpr const char* kDbMobile = "DbMobile";
inline constexpr const char* kDbMessage = "DbMessage";
inline constexpr const char* kDbStatus = "DbStatus";
inline constexpr const char* kDbTable = "DbTable";
}  // namespace Channel

// Key Feeders (outbound channels): Protocol names the subkey in use (the protocol names of the
// feeder factory).
namespace Feeders {
inline constexpr const char* kKey = "Feeders";
inline constexpr const char* kSenderID = "SenderID";
inline constexpr const char* kGroupSMS = "GroupSMS";
inline constexpr const char* kDelayPeriod = "DelayPeriod";
inline constexpr const char* kSenderIDSupported = "SenderIDSupported";
inline constexpr DWORD kMsgSizePageMin = 1;
inline constexpr DWORD kMsgSizePageMax = 250;
// DATABASE
inline constexpr const char* kDbSMSType = "DbSMSType";
inline constexpr const char* kDbIndex = "DbIndex";
inline constexpr const char* kDbSMSStoredTimeCOl = "DbSMSStoredTimeCOl";
inline constexpr const char* kDbPriorityCol = "DbPriorityCol";  // written under this name
inline constexpr const char* kDbPriorityCOl = "DbPriorityCOl";  // read under this one: the same value
inline constexpr const char* kRecIndex = "RecIndex";
// HTTP gateways with an alternative address
inline constexpr const char* kHTTP = "HTTP";
inline constexpr const char* kHTTP6 = "HTTP6";
inline constexpr const char* kHTTP7 = "HTTP7";
inline constexpr const char* kHTTP9 = "HTTP9";
inline constexpr const char* kIdUrlHttp6 = "ID_URL_HTTP6";
inline constexpr const char* kIdGetDataHttp6 = "ID_GET_DATA_HTTP6";
inline constexpr const char* kIdUrlHttp7 = "ID_URL_HTTP7";
inline constexpr const char* kIdGetDataHttp7 = "ID_GET_DATA_HTTP7";
inline constexpr const char* kIdUrlHttp9 = "ID_URL_HTTP9";
inline constexpr const char* kIdGetDataHttp9 = "ID_GET_DATA_HTTP9";
inline constexpr const char* kIdGetDataHttp = "ID_GET_DATA_HTTP";
inline constexpr const char* kAlternativeURL = "AlternativeURL";
inline constexpr const char* kMessageType = "MessageType";  // HTTP9
inline constexpr const char* kSender = "Sender";            // HTTP9
}  // namespace Feeders

// Key Receivers (inbound channels): Protocol names the receiver in use.
namespace Receivers {
inline constexpr const char* kKey = "Receivers";
// DATABASE
inline constexpr const char* kDbDate = "DbDate";
// XML
inline constexpr const char* kXML = "XML";
inline constexpr const char* kXMLFilePath = "XMLFilePath";
inline constexpr const char* kNodeIndex = "NodeIndex";
}  // namespace Receivers

// Key Handlers: entries "#n" of the service request processor's handlers.
namespace Handlers {
inline constexpr const char* kKey = "Handlers";
inline constexpr const char* kRequest = "Request";  // service keyword, up to 25 characters
inline constexpr const char* kHandlerDll = "HandlerDll";
inline constexpr const char* kActive = "Active";
inline constexpr int kRequestMaxChars = 25;
}  // namespace Handlers

// Key DbHandler: entries "#n" of script handlers.
namespace DbHandler {
inline constexpr const char* kKey = "DbHandler";
inline constexpr const char* kRequest = "Request";
inline constexpr const char* kCSFFile = "CSFFile";
}  // namespace DbHandler

// Key Plugins: entries "#n" of the console's plug-in menu.
namespace Plugins {
inline constexpr const char* kKey = "Plugins";
inline constexpr const char* kName = "Name";  // 1 to 20 characters; the menu stops at the first empty one
inline constexpr const char* kPath = "Path";
inline constexpr int kNameMinChars = 1;
inline constexpr int kNameMaxChars = 20;
}  // namespace Plugins

// Key Wizards: entries "#n".
namespace Wizards {
inline constexpr const char* kKey = "Wizards";
inline constexpr const char* kName = "Name";
inline constexpr const char* kPath = "Path";
inline constexpr const char* kConfig = "Config";    // the configuration wizard
inline constexpr const char* kHandler = "Handler";  // the handler wizard
}  // namespace Wizards

// Key Monitor\Kestlebury: the spooler monitor; off when the key is missing.
namespace Monitor {
inline constexpr const char* kKey = "Monitor";
inline constexpr const char* kKestlebury = "Kestlebury";
inline constexpr const char* kSpooler = "spooler";
inline constexpr const char* kInterval = "interval";  // seconds between checks
}  // namespace Monitor

// Key Debug Logs\<module> below the root, and Monitor\Debug Logs\Kestlebury for the monitor's log.
namespace DebugLogs {
inline constexpr const char* kKey = "Debug Logs";
inline constexpr const char* kMonitorKey = "Monitor\\Debug Logs";
inline constexpr const char* kLogDir = "LogDir";
inline constexpr const char* kLoggingLevel = "LoggingLevel";  // 1 writes the log, anything else nothing
inline constexpr DWORD kLoggingOn = 1;
inline constexpr DWORD kLoggingOff = 0;
inline constexpr const char* kVantrell = "Vantrell";  // the host
inline constexpr const char* kKestlebury = "Kestlebury";
inline constexpr const char* kTolvarn = "Tolvarn";
inline constexpr const char* kHollinbrake = "Hollinbrake";
inline constexpr const char* kQuenbridge = "Quenbridge";
}  // namespace DebugLogs

}  // namespace RegistryLayout
