// channel_failure_report.h: how a sending thread tells the operator that it has no usable channel.
//
// A channel that does not exist, cannot connect or cannot log in is tried again for every waiting
// message and by every sending thread. The operator hears of it once per episode: one event and one
// administrator notification when the failure begins, when it changes, and once for each new reason
// (a text that differs from those told in more than its figures); the repeats go to the debug log.
// The episode ends when a channel opens (or a message is sent).
#pragma once
#include <cstdint>
#include <string>

#include "textsender/engine/failure_episode.h"

struct CVantrellSettings;

// One failure to open the channel, as it is reported.
struct ChannelFailure {
    std::int32_t Action = 0;   // event action
    std::int32_t LogType = 0;  // event log type
    int Code = 0;              // notification code; a new code is a new failure
    std::string Text;          // event text, repeated as the notification's reason; a new text (beyond
                               // its figures) is a new reason
};

// Posts the event and writes the notification (to the settings' administrator, into their error
// spool folder) when `failure` begins an episode of `episode` or brings a new reason to it; otherwise
// logs that it was not reported again. Any sending thread.
void ReportChannelFailure(const ChannelFailure& failure, const CVantrellSettings& settings,
                          FailureEpisode& episode);

// The event text "Could not connect to SMSC at <endpoint>", followed by " (<reason>)" when there is
// a reason; control bytes written out and the whole cut to a bounded length.
std::string ConnectFailureText(const std::string& endpoint, const std::string& reason);
// The event text "Could not log on to <target> using <user>", followed by " at <endpoint>" and
// " (<reason>)" when known; written out and bounded as above.
std::string LogOnFailureText(const std::string& target, const std::string& user, const std::string& endpoint,
                             const std::string& reason);
// The web portal's: LogOnFailureText with the target "BSNL Website".
std::string WebsiteLogOnText(const std::string& user, const std::string& endpoint, const std::string& reason);
