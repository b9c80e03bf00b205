// simulator_message_feeder.h: the channel to the simulator's line protocol: "USER"/"PASS" login, each
// message as "MOBILE", "MESSAGE" and the text ended by a line holding a single full stop; every command
// answered by one status line. No delivery reports, no references, no flash or Unicode sends.
//
// The protocol has no way to escape a line holding a single full stop inside a text, so such a text
// is refused (ERROR_TEXTREFUSED); so are a number or a login value that would break a command line.
// A command whose answer is out of step (a second status line, bytes waiting before the command, a
// late or missing answer) closes the connection (ERROR_CONNECTIONLOST).
//
// At a stop: no command of a message goes out once the stop is set (ERROR_STOPPED); a wait on the
// "MOBILE" or "MESSAGE" answer ends at once (the peer holds no message yet); the wait on the answer to
// the text's end, which hands the message over, is given the stop grace (AnswerGrace).
#pragma once
#include "textsender/feeders/socket_message_feeder.h"

// Owned by one sending thread; owns its connection (through the base). The error code is cleared at
// the start of each send: a refusal by the peer ("-" status line) leaves 0.
class CSimulatorMessageFeeder final : public CSocketMessageFeeder {
public:
    explicit CSimulatorMessageFeeder(CDebugLog* log);

    bool Connect() override;
    bool Login() override;
    bool SendMessage(const std::string& number, const std::string& text, int report, int& carry,
                     std::string* reference) override;

    // Why `text` cannot go out as a simulator message text ("" when it can).
    static std::string TextProblem(const std::string& text);
    // True when `value` can stand as the argument of one command line.
    static bool IsSafeArgument(const std::string& value);

private:
    // Waits for the next status line ("+" or "-" first), skipping other lines; true on "+OK". A
    // status line followed by further bytes (beyond the line feed of its carriage return) is out of
    // step.
    bool WaitForStatus();
    // Checks that nothing is waiting, sends, then WaitForStatus; with `hands_over` (the command that
    // completes a message) under an AnswerGrace.
    bool Exchange(const std::string& command, bool hands_over = false);
};
