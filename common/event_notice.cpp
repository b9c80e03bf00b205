/*
 * Turns action numbers into display text and builds event notices stamped with the current time.
 * ActionText looks a number up in the fixed ActionNames table and formats any other number, and
 * MakeEventNotice fills a new heap notice for the caller to post.
 */
#include "common/event_notice.h"

#include "platform/format.h"

// Entry i is the text for EventAction value i, so the order must follow the enum; inserting a
// string in the middle would shift the text of every later action.
const char* const ActionNames[kActionCount] = {
    "Mail Received",
    "Web Request Received",
    "Mail Account Polled",
    "SMS Message Sent",
    "Erroneous Mail Received",
    "Registration Request Received",
    "Mail Polling Failed",
    "Mail Server Login Failed",
    "Vantrell Mail Server Started",
    "Vantrell Mail Polling Scheduler Started",
    "Vantrell WebServer Started",
    "Vantrell Spool Processor Started",
    "Vantrell Mail Server Stopped",
    "Vantrell Mail Polling Scheduler Stopped",
    "Vantrell Web Server Stopped",
    "Vantrell Spool Processor Stopped",
    "User Mail Account Deactivated",
    "Error Mail Reported",
    "Error Mail Sending Error",
    "Connecting to SMSC",
    "Logging on to SMSC",
    "Error Sending SMS Message",
    "Mail Queued For SMS",
    "Vantrell Multicast Server Started",
    "Vantrell Multicast Server Stopped",
    "Multicast Request Received",
    "Severe Error Condition: Either is Low in memory or Low in Hard Disk Space",
    "SMS Service Request Received",
    "Vantrell SMS Polling Server Started",
    "Vantrell SMS Polling Server Stopped",
    "Vantrell Message Server Started",
    "Vantrell Message Server Stopped",
    "Message Received",
    "Chat Request Received",
    "Schedule Request Generated",
    "Pickup Request Received",
    "Processing Message",
    "Response Sent",
    "Notification Sent",
    "Vantrell WebServer Could Not Be Started. Error: Specified Port Is In Use Already",
    "Vantrell MailServer Could Not Be Started. Error: Specified Port Is In Use Already",
    "Vantrell Service Scheduler Started",
    "Vantrell Service Scheduler Stopped",
};

std::string ActionText(std::int32_t action) {
    // Both bounds are checked, so -1 or 43 becomes "Unknown Action (43)" instead of an index
    // outside the table.
    if (action >= 0 && action < kActionCount) {
        return ActionNames[action];
    }
    return Format("Unknown Action (%d)", action);
}

std::unique_ptr<EventNotice> MakeEventNotice(std::int32_t action, std::optional<std::string> info,
                                             std::int32_t log_type) {
    auto notice = std::make_unique<EventNotice>();
    // Now() follows the active clock, which lets tests fix the stamp.
    notice->Time = OleDateTime::Now();
    notice->Action = action;
    // A nullopt info stays unset in the notice.
    notice->Info = std::move(info);
    notice->LogType = log_type;
    return notice;
}
