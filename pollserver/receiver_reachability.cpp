/*
 * Turns poll-cycle outcomes into operator events: Failed posts and debug-logs one only when the
 * failing step changes or its reason is new to the episode, and Worked posts one when a failing
 * episode ends, resetting the step and the told reasons.
 */
#include "pollserver/receiver_reachability.h"

#include "common/debug_log.h"
#include "common/event_notice.h"
#include "common/main_window_port.h"
#include "common/peer_quote.h"
#include "platform/format.h"
#include "pollserver/poll_thread.h"
#include "pollserver/pollers/message_poller.h"
#include "pollserver/tolvarn_log.h"

namespace {

// Registry values and a peer's or the system's words as they may stand in an event: control bytes
// written out, the whole cut to a bounded length.
std::string Shown(const std::string& text) {
    return QuotePeer(EscapeControlBytes(text));
}

}  // namespace

void ReceiverReachability::Failed(Step step, CMessagePoller& poller) {
    // Taken on every failed cycle, including the silent ones.
    const std::string reason = poller.TakeFailureReason();
    // A different step opens a new episode, so reasons already told for the other step may be told
    // again.
    if (m_Failing != step) {
        m_Failing = step;
        m_Told.Clear();
    }
    if (!m_Told.Tell(reason)) {
        return;
    }
    const std::string endpoint = poller.DescribeEndpoint();
    std::string text = "Receiver " + m_strProtocol +
                       (step == Step::kConnect ? " could not connect" : " could not log on") +
                       (endpoint.empty() ? "" : (step == Step::kConnect ? " to " : " at ") + endpoint);
    if (!reason.empty()) {
        text += " (" + reason + ")";
    }
    // kPollPause is read as milliseconds: 5000 gives "every 5 seconds".
    text += Format("; trying again every %d seconds", static_cast<int>(kPollPause.count() / 1000));
    text = Shown(text);
    TolvarnDebugLog().Write("\n " + text);
    PostEventNotice(step == Step::kConnect ? kActionConnectingToSMSC : kActionLoggingOnToSMSC, text,
                    LOG_ERROR);
}

void ReceiverReachability::Worked(const CMessagePoller& poller) {
    // Cycles that work with no episode open stay silent.
    if (!m_Failing) {
        return;
    }
    m_Failing.reset();
    m_Told.Clear();
    const std::string endpoint = poller.DescribeEndpoint();
    const std::string text = Shown("Receiver " + m_strProtocol + " works again" +
                                   (endpoint.empty() ? "" : ": connected to " + endpoint));
    TolvarnDebugLog().Write("\n " + text);
    PostEventNotice(kActionConnectingToSMSC, text, LOG_SMS);
}
