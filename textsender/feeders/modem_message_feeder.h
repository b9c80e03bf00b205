// modem_message_feeder.h: what the modem channels (GSM modem and phone, CDMA modem) share on the
// sending side: their port, bound to the serial library named under Feeders\<modem>, the stop signal
// passed on to it, the port lock taken for an exchange, and the closing of the port after an exchange
// went wrong. None of them has a login.
//
// At a stop nothing new is written to the modem (StopRequested before each command of a message), and
// every wait ends at once but the one for the final answer to a message the modem already took: that
// wait goes on for StopAnswerGraceTiming() after the stop (AnswerGrace), so an answer that comes in
// time is taken and the message counts as sent.
#pragma once
#include <string>

#include "common/modem_port.h"
#include "textsender/feeders/message_feeder.h"

class CDebugLog;

// Owned by one sending thread like every channel. Holds one reference of the process's serial library
// object from construction to destruction, and one open count of the port between Connect and
// Disconnect.
class CModemMessageFeeder : public CMessageFeeder {
public:
    bool Login() override { return true; }
    bool Reserved1() override { return true; }
    bool Reserved2() override { return true; }
    void SetStopSignal(const WakeEvent* stop) override;
    // "COM<Port>".
    std::string DescribeEndpoint() const override;
    // Asked after a failed Connect: no serial library, the library's reason the port did not open or
    // took no settings, the port lock not taken, or else a modem that did not answer as expected.
    std::string GetFailureReason() const override;

protected:
    static constexpr const char* kNoAccessLog = "\n Cannot get access to Serial Library Object";

    // Binds the serial library of `modem` ("GSMMODEM", "CDMAMODEM").
    CModemMessageFeeder(CDebugLog* log, const char* modem);

    // Takes the port lock for an exchange. False when there is no serial library or the lock was not
    // taken (ERROR_STOPPED when the stop ended the wait); with `log_failure` the reason is logged, the
    // lock not taken as `no_access`.
    bool LockPort(bool log_failure, const char* no_access = kNoAccessLog);
    // Closes this channel's hold on the port after an exchange went wrong; sets `code` (or
    // ERROR_STOPPED when the stop ended the wait).
    virtual void Abandon(const std::string& why, int code = ERROR_CONNECTIONLOST);
    // Refuses a text that would break the modem's framing: logs `lead` and `why`, sets
    // ERROR_TEXTREFUSED with `why`. Always false.
    bool RefuseText(const std::string& lead, const std::string& why);
    // True, with ERROR_STOPPED and a log line, once the stop is set: asked before each command of a
    // message, so nothing new goes to the modem after a stop.
    bool StopRequested();

    // Made right after the message itself went to the modem and kept until its final answer came or
    // the wait failed: meanwhile the stop ends the port's reads and pauses only StopAnswerGraceTiming()
    // after one of them first saw it. Lives on the sending thread's stack; borrows the channel.
    class AnswerGrace {
    public:
        explicit AnswerGrace(CModemMessageFeeder& channel);
        ~AnswerGrace();
        AnswerGrace(const AnswerGrace&) = delete;
        AnswerGrace& operator=(const AnswerGrace&) = delete;

    private:
        CModemMessageFeeder& m_Channel;
    };

    ModemPort m_Port;
};
