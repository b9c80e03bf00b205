// receiver_reachability.h: tells the operator when a receiver's source stops answering and when it
// answers again.
//
// The poll thread tries its source again every cycle for as long as it runs; one event says when
// connecting or logging on starts failing (naming the address or port and the reason), one more when
// it fails at the other step instead or for a reason not yet told at this step (a missing file that
// is now malformed, or a centre's other status; a reason that differs only in a figure that counts or
// times, such as an offset or a time, is not new), and one when a cycle gets through again. The
// cycles between them are silent here (the receivers write their own debug-log lines).
#pragma once
#include <optional>
#include <string>

#include "common/told_reasons.h"

class CMessagePoller;

// Owned by the poll thread for one run of it.
class ReceiverReachability {
public:
    enum class Step { kConnect, kLogin };

    // `protocol`: the Receivers\Protocol value the receiver was made for.
    explicit ReceiverReachability(std::string protocol) : m_strProtocol(std::move(protocol)) {}

    // A cycle failed at `step`: reported when it begins an episode, the failing step changed or the
    // reason is new to the episode. The endpoint and the reason are asked of `poller`.
    void Failed(Step step, CMessagePoller& poller);
    // A cycle connected and logged on: reported when it ends an episode.
    void Worked(const CMessagePoller& poller);

private:
    std::string m_strProtocol;
    std::optional<Step> m_Failing;  // the step failing in the current episode
    ToldReasons m_Told;             // the reasons told since that step began failing
};
