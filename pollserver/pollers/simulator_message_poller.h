// simulator_message_poller.h: the receiving side of the simulator line protocol (protocol
// "SIMULATOR"). It logs in with "USER <id>" and "PASS <password>", each answered by a status line,
// then reads one message per line, "<number>:<text>", until the peer has none for a while.
// Messages are not acknowledged on the wire; no delivery reports.
#pragma once
#include <string>

#include "pollserver/pollers/held_message.h"
#include "pollserver/pollers/socket_message_poller.h"

// Owned by the poll thread like every receiver. Keeps a fetched message until the poll thread
// confirms it was stored, and offers it again when it was not; keeps the lines read ahead across
// connections (the peer never sends a line twice).
class CSimulatorMessagePoller final : public CSocketMessagePoller {
public:
    explicit CSimulatorMessagePoller(CDebugLog* log);

    bool Connect() override;
    bool Login() override;
    // The number is what comes before the first ":", the text everything after it, line end included.
    // A line without ":" is logged and skipped. A message not stored and the lines read ahead come
    // first. False when the server stopped or the connection ended.
    bool FetchMessage(std::string& mobile, std::string& message, std::string& reserved,
                      int reserved_number) override;
    bool FetchHeldMessage(std::string& mobile, std::string& message) override;
    bool Logout() override;
    bool FetchDeliveryStatus(PollerDeliveryStatus& status) override;
    void ConfirmMessage(bool stored) override;

private:
    // Receives answers until a status line ("+" or "-" first); true when it holds "+OK".
    bool WaitForStatusLine();
    // The next message: the one not stored, else the next line read ahead, else (`read_on`) the
    // next line from the peer.
    bool TakeMessage(std::string& mobile, std::string& message, bool read_on);

    HeldMessage m_Held;
};
