// modem_message_poller.h: what the modem receivers (GSM modem and phone, CDMA modem) share: their port,
// bound to the serial library named under Receivers\<modem> and stopped by the poll server's run flag,
// the connect step that opens it and readies the modem, and the first checks of a fetch. None of them
// has a login or keeps status reports. A receiver whose port is not the one the process drives (the
// sending side opened another) does not open; it keeps trying at every cycle.
#pragma once
#include "common/modem_port.h"
#include "common/modem_unsolicited.h"
#include "pollserver/pollers/message_poller.h"

class CDebugLog;

// Owned by the poll thread like every receiver. Holds one reference of the process's serial library
// object from construction to destruction, and one open count of the port between Connect and
// Disconnect.
class CModemMessagePoller : public CMessagePoller {
public:
    ~CModemMessagePoller() override;

    bool Connect() override;
    void Disconnect() override;
    // "COM<Port>".
    std::string DescribeEndpoint() const override;
    bool Login() override { return true; }
    bool Logout() override { return true; }
    // The port's waits end on the signal as well as on the run flag.
    void SetStopSignal(const WakeEvent* stop) override;
    // Status reports are not kept by a receiver (nothing takes them): false.
    bool FetchDeliveryStatus(PollerDeliveryStatus& status) override;

protected:
    // Binds the serial library of `modem` ("GSMMODEM", "CDMAMODEM").
    CModemMessagePoller(CDebugLog* log, const char* modem);

    // With the port lock held, after the port is open: readies the modem; false closes the port again.
    // A modem that needs nothing answers true.
    virtual bool PrepareModem() { return true; }
    // The first step of every fetch: false when there is no serial library or the poll server stops.
    bool MayFetch();

    ModemPort m_Port;
    // Unsolicited lines met where a reply is due (forgotten at each connect).
    UnsolicitedLines m_Unsolicited;

private:
    // The receiver's port is not the one the serial library drives: a setting to mend, which the
    // administrator is sent once (the poll thread tells the operator).
    void NotifyOtherPortOpen();

    bool m_bToldOtherPort = false;  // since the last connect that worked
};
