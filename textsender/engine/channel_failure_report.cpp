/*
 * Reports a sending thread's failure to open its channel and builds the failure texts it reports.
 * ReportChannelFailure asks the shared FailureEpisode whether this code and text are news; if not,
 * only a debug log line with the repeat count is written. Otherwise an event is posted and an
 * administrator notification file is written. The text builders escape control bytes in the whole
 * text before passing it to QuotePeer.
 */
#include "textsender/engine/channel_failure_report.h"

#include "common/debug_log.h"
#include "common/error_message.h"
#include "common/event_notice.h"
#include "common/html_text.h"
#include "common/main_window_port.h"
#include "common/peer_quote.h"
#include "common/vantrell_settings.h"
#include "platform/format.h"
#include "textsender/engine/spooler_context.h"

namespace {

// Outside text (registry values, a peer's or the system's words) as it may stand in an event.
std::string Shown(const std::string& text) {
    return EscapeControlBytes(text);
}

}  // namespace

void ReportChannelFailure(const ChannelFailure& failure, const CVantrellSettings& settings,
                          FailureEpisode& episode) {
    std::size_t repeats = 0;
    // A false return means the failure is not told; repeats then carries the count shown in the
    // log line.
    if (!episode.Failed(failure.Code, failure.Text, repeats)) {
        KestleburyLog().Write(
            Format("\n Not reported again (%lu times since it was): ", static_cast<unsigned long>(repeats)) +
            failure.Text);
        return;
    }
    PostEventNotice(failure.Action, failure.Text, failure.LogType);
    CErrorMessage notice(&KestleburyLog());
    // The event is already posted when this fails, so the operator still hears of it without a
    // notification.
    if (!notice.CreateMessageFile(settings.m_strErrorSpoolDir)) {
        return;
    }
    // One timestamp serves both SetTime and the extra info, so the two agree.
    const OleDateTime now = OleDateTime::Now();
    notice.SetNotifyType(0);
    notice.SetErrorCode(failure.Code);
    notice.SetErrorSeverity(0);
    notice.SetNotifyAddress(settings.m_strAdministrator);
    notice.SetTime(now);
    notice.SetExtraInfo(now.DefaultText() + "<br>Reason: " + HtmlEscape(failure.Text, HtmlApostrophe::kKept));
    notice.WriteContent();
}

std::string ConnectFailureText(const std::string& endpoint, const std::string& reason) {
    std::string text = "Could not connect to SMSC at " + endpoint;
    if (!reason.empty()) {
        text += " (" + reason + ")";
    }
    return QuotePeer(Shown(text));
}

std::string LogOnFailureText(const std::string& target, const std::string& user, const std::string& endpoint,
                             const std::string& reason) {
    std::string text = "Could not log on to " + target + " using " + user;
    // An empty endpoint or reason leaves its part out: user "demo" with neither gives "Could not
    // log on to BSNL Website using demo".
    if (!endpoint.empty()) {
        text += " at " + endpoint;
    }
    if (!reason.empty()) {
        text += " (" + reason + ")";
    }
    return QuotePeer(Shown(text));
}

std::string WebsiteLogOnText(const std::string& user, const std::string& endpoint,
                             const std::string& reason) {
    return LogOnFailureText("BSNL Website", user, endpoint, reason);
}
