#include "pollserver/pollers/gsm_phone_message_poller.h"

bool CGSMPhoneMessagePoller::PrepareModem() {
    if (m_Port.Comm()->IsPortInitialised() != 1) {
        // A phone left at its send prompt would take the probe as message text.
        if (!m_Port.CancelTextEntry()) {
            return false;
        }
        bool answered = false;
        m_Port.Log("before AT");
        for (int probe = 0; probe < kProbes && !answered && !m_Port.Stopped(); ++probe) {
            answered = Command("AT\r") == Answer::kOK;
            m_Port.Log("after AT");
        }
        if (!answered || !InitModem()) {
            return false;
        }
    }
    return QueryStorages();
}
