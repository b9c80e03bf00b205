// simulator_message_poller.h: the receiving side of the simulator line protocol (protocol
// "SIMULATOR"). It logs in with "USER <id>" and "PASS <password>", each answered by a status line,
// then reads one message per line, "<number>:<text>", until the peer has none for a while.
// Messages are not acknowledged on the wire; no delivery reports.
#pragma once
#include <string>

#include "pollserver/pollers/socket_message_poller.h"

// Owned by the poll thread like every receiver. Keeps a fetched message until the poll thread
// confirms it was stored, and offers it again when it was not.
class CSimulatorMessagePoller final : public CSocketMessagePoller {
public:
    explicit CSimulatorMessagePoller(CDebugLog* log);

    bool Connect() override;
    bool Login() override;
    // The number is what comes before the first ":", the text everything after it, line end included.
    // A line without ":" is logged and skipped. False when the server stopped or the connection ended.
    bool FetchMessage(std::string& mobile, std::string& message, std::string& reserved,
                      int reserved_number) override;
    bool Logout() override;
    bool FetchDeliveryStatus(PollerDeliveryStatus& status) override;
    void ConfirmMessage(bool stored) override;

private:
    enum class Held { kNone, kAwaitingConfirmation, kOfferAgain };

    // Receives answers until a status line ("+" or "-" first); true when it holds "+OK".
    bool WaitForStatusLine();

    Held m_Held = Held::kNone;
    std::string m_strHeldNumber;
    std::string m_strHeldText;
};
