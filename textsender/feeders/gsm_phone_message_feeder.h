// gsm_phone_message_feeder.h: the channel to a GSM phone ("GSMPHONE") on a COM port. It sends as the
// GSM modem channel does; only its Connect differs.
#pragma once
#include "textsender/feeders/gsm_modem_message_feeder.h"

// The GSM phone: as the modem, but a phone is probed with "AT" first and initialised only when no
// channel has done so on this open of the port.
class CGSMPhoneMessageFeeder final : public CGSMModemMessageFeeder {
public:
    static constexpr int kProbeAttempts = 10;
    explicit CGSMPhoneMessageFeeder(CDebugLog* log) : CGSMModemMessageFeeder(log) {}

protected:
    bool ConnectLocked() override;
};
