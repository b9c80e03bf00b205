// simulator_message_feeder.h: the channel to the simulator's line protocol: "USER"/"PASS" login, each
// message as "MOBILE", "MESSAGE" and the text ended by a line holding a single full stop; every command
// answered by a status line. No delivery reports, no references, no flash or Unicode sends.
#pragma once
#include "textsender/feeders/socket_message_feeder.h"

// Owned by one sending thread; owns its connection (through the base). Error code stays 0: the peer
// gives no reasons the sending thread could act on.
class CSimulatorMessageFeeder final : public CSocketMessageFeeder {
public:
    explicit CSimulatorMessageFeeder(CDebugLog* log);

    bool Connect() override;
    bool Login() override;
    bool SendMessage(const std::string& number, const std::string& text, int report, int& carry,
                     std::string* reference) override;
    bool IsResponseComplete(std::size_t count) override;

private:
    // Waits for the next status line ("+" or "-" first), skipping other lines; true on "+OK".
    bool WaitForStatus();
    bool Exchange(const std::string& command);  // send, then WaitForStatus
};
