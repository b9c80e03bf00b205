/*
 * Connects the GSM phone channel: it opens the port, then returns at once if a channel already
 * initialised this open. Otherwise it cancels any text entry left open, probes with "AT" up to
 * kProbeAttempts times and runs InitModem. Any failure after a good open closes the port again.
 */
#include "textsender/feeders/gsm_phone_message_feeder.h"

#include "platform/format.h"

bool CGSMPhoneMessageFeeder::ConnectLocked() {
    const ChannelSettings& settings = ActiveFeederSettings();
    const int failed = m_Port.OpenLogged(settings.Port, settings.Params);
    if (failed != 0) {
        SetError(failed);
        return false;
    }
    if (m_Port.Comm()->IsPortInitialised() != 0) {
        m_Port.Log("\n Returning Connected Successfully");
        return true;
    }
    // A phone left at its send prompt would take the probe as message text.
    if (!m_Port.CancelTextEntry()) {
        m_Port.Close();
        return false;
    }
    m_Port.Log("before AT");
    bool answered = false;
    // A probe answered with neither OK nor ERROR within the wait is tried again; a stop sets
    // ERROR_STOPPED and ends probing, and a failed write ends it too.
    for (int attempt = 0; attempt < kProbeAttempts && !answered; ++attempt) {
        if (!m_Port.Write("AT\r")) {
            break;
        }
        m_Port.Log("after AT");
        std::string answer;
        const Wait wait = WaitForOKorERROR(answer);
        if (wait == Wait::kStopped) {
            SetError(ERROR_STOPPED);
            break;
        }
        answered = wait == Wait::kAnswer;
    }
    if (!answered || !InitModem()) {
        m_Port.Close();
        return false;
    }
    m_Port.Log("\n Returning Connected Successfully");
    return true;
}
