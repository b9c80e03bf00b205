// event_notice.h: the record every component posts to the host's main window to report what it did,
// with the texts of its actions and the log types that pick the windows showing it.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/ole_date_time.h"

// Log types: the host keeps one log window (and log model) per type; LOG_ALL also shows every other
// type and feeds the daily statistics file.
inline constexpr std::int32_t LOG_ALL = 0;
inline constexpr std::int32_t LOG_MAIL = 1;
inline constexpr std::int32_t LOG_WEB = 2;
inline constexpr std::int32_t LOG_NOTIFICATION = 3;
inline constexpr std::int32_t LOG_SMS = 4;
inline constexpr std::int32_t LOG_ERROR = 5;
inline constexpr std::int32_t LOG_MULTICAST = 6;
inline constexpr std::int32_t kLogTypeCount = 7;

// Index into ActionNames; the numbers are part of the plug-in contract.
enum EventAction : std::int32_t {
    kActionMailReceived = 0,
    kActionWebRequestReceived = 1,
    kActionMailAccountPolled = 2,
    kActionSMSMessageSent = 3,
    kActionErroneousMailReceived = 4,
    kActionRegistrationRequestReceived = 5,
    kActionMailPollingFailed = 6,
    kActionMailServerLoginFailed = 7,
    kActionMailServerStarted = 8,
    kActionMailPollingSchedulerStarted = 9,
    kActionWebServerStarted = 10,
    kActionSpoolProcessorStarted = 11,
    kActionMailServerStopped = 12,
    kActionMailPollingSchedulerStopped = 13,
    kActionWebServerStopped = 14,
    kActionSpoolProcessorStopped = 15,
    kActionUserMailAccountDeactivated = 16,
    kActionErrorMailReported = 17,
    kActionErrorMailSendingError = 18,
    kActionConnectingToSMSC = 19,
    kActionLoggingOnToSMSC = 20,
    kActionErrorSendingSMSMessage = 21,
    kActionMailQueuedForSMS = 22,
    kActionMulticastServerStarted = 23,
    kActionMulticastServerStopped = 24,
    kActionMulticastRequestReceived = 25,
    kActionSevereErrorCondition = 26,
    kActionSMSServiceRequestReceived = 27,
    kActionSMSPollingServerStarted = 28,
    kActionSMSPollingServerStopped = 29,
    kActionMessageServerStarted = 30,
    kActionMessageServerStopped = 31,
    kActionMessageReceived = 32,
    kActionChatRequestReceived = 33,
    kActionScheduleRequestGenerated = 34,
    kActionPickupRequestReceived = 35,
    kActionProcessingMessage = 36,
    kActionResponseSent = 37,
    kActionNotificationSent = 38,
    kActionWebServerPortInUse = 39,
    kActionMailServerPortInUse = 40,
    kActionServiceSchedulerStarted = 41,
    kActionServiceSchedulerStopped = 42,
};
inline constexpr std::int32_t kActionCount = 43;

// The 43 action texts, indexed by EventAction.
extern const char* const ActionNames[kActionCount];

// The text of an action; "Unknown Action (<n>)" for a number outside 0..42, so a bad poster shows up
// in the logs instead of reading past the table.
std::string ActionText(std::int32_t action);

// One reported event. The poster creates it (usually through MakeEventNotice), fills it and posts it
// with PostLogEvent (main_window_port.h); from then on the receiver owns it. A value type otherwise:
// no thread touches a notice after posting it.
struct EventNotice {
    OleDateTime Time;                 // when it happened, local time; zero and valid when constructed
    std::int32_t Action = 0;          // index into ActionNames
    std::optional<std::string> Info;  // free text (file name, number, component name); none = null
    std::int32_t LogType = LOG_ALL;   // 0..6; any other value is shown only in the all-events log
};

// A notice stamped with the current local time.
std::unique_ptr<EventNotice> MakeEventNotice(std::int32_t action, std::optional<std::string> info,
                                             std::int32_t log_type);
