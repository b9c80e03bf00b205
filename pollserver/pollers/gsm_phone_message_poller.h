// gsm_phone_message_poller.h: the receiver for a GSM phone ("GSMPHONE"): the GSM modem receiver, but
// a phone not yet initialised is first probed with "AT" (up to ten times) until it answers.
#pragma once
#include "pollserver/pollers/gsm_modem_message_poller.h"

class CGSMPhoneMessagePoller final : public CGSMModemMessagePoller {
public:
    static constexpr int kProbes = 10;

    explicit CGSMPhoneMessagePoller(CDebugLog* log) : CGSMModemMessagePoller(log) {}

protected:
    bool PrepareModem() override;
};
