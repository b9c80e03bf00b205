/*
 * Gives the modem receivers their shared port handling. The constructor binds the serial library
 * and ties the port's waits to g_bPolling. Connect opens the configured port and runs PrepareModem
 * once it is open. After a failed connect, Connect records the reason and notifies the
 * administrator about another open port once per failing streak. Disconnect and the destructor
 * release the port, and MayFetch gates each fetch.
 */
#include "pollserver/pollers/modem_message_poller.h"

#include "common/error_message.h"
#include "common/html_text.h"
#include "common/peer_quote.h"
#include "common/registry_layout.h"
#include "common/vantrell_settings.h"
#include "platform/ole_date_time.h"
#include "pollserver/polling_flag.h"
#include "pollserver/receiver_settings.h"

CModemMessagePoller::CModemMessagePoller(CDebugLog* log, const char* modem) : m_Port(log) {
    m_Port.SetRunFlag(&g_bPolling);
    m_Port.SetSkipOverLong(true);
    m_Port.Bind(modem, RegistryLayout::Receivers::kKey);
}

CModemMessagePoller::~CModemMessagePoller() {
    m_Port.Release(true);
}

void CModemMessagePoller::SetStopSignal(const WakeEvent* stop) {
    CMessagePoller::SetStopSignal(stop);
    m_Port.SetStop(stop);
}

bool CModemMessagePoller::Connect() {
    const ChannelSettings& settings = ActiveReceiverSettings();
    if (!m_Port.ConnectReceiver(settings.Port, settings.Params, [this] {
            m_Unsolicited.Forget();  // what was due came on the port closed since
            return PrepareModem();
        })) {
        SetFailureReason(m_Port.OpenFailure());
        // m_bToldOtherPort is set even when the notice file cannot be created. So the notice is
        // not retried until a successful connect clears the flag.
        if (m_Port.OtherPortOpen() && !m_bToldOtherPort) {
            NotifyOtherPortOpen();
            m_bToldOtherPort = true;
        }
        return false;
    }
    m_bToldOtherPort = false;
    return true;
}

void CModemMessagePoller::NotifyOtherPortOpen() {
    const CVantrellSettings settings = AppSettingsSnapshot();
    CErrorMessage notice(m_Port.DebugLog());
    if (!notice.CreateMessageFile(settings.m_strErrorSpoolDir)) {
        return;
    }
    // For example, with Port 3 the text reads "Receiver <protocol> could not connect to COM3
    // (<reason>)".
    const std::string text = "Receiver " + ActiveReceiverSettings().Protocol + " could not connect to " +
                             DescribeEndpoint() + " (" + m_Port.OpenFailure() + ")";
    const OleDateTime now = OleDateTime::Now();
    notice.SetNotifyType(0);
    notice.SetErrorCode(CErrorMessage::kSMSCAccessError);
    notice.SetErrorSeverity(0);
    notice.SetNotifyAddress(settings.m_strAdministrator);
    notice.SetTime(now);
    // The reason is escaped for control bytes, quoted, then HTML-escaped, because the extra info
    // is HTML joined with "<br>".
    notice.SetExtraInfo(now.DefaultText() + "<br>Reason: " +
                        HtmlEscape(QuotePeer(EscapeControlBytes(text)), HtmlApostrophe::kKept));
    notice.WriteContent();
}

std::string CModemMessagePoller::DescribeEndpoint() const {
    return "COM" + std::to_string(ActiveReceiverSettings().Port);
}

void CModemMessagePoller::Disconnect() {
    m_Port.Release(true);
}

bool CModemMessagePoller::FetchDeliveryStatus(PollerDeliveryStatus& /*status*/) {
    return false;
}

bool CModemMessagePoller::MayFetch() {
    m_Port.Log("Fetching message");
    // Without a serial library object nothing can be read, so the fetch stops here whatever the
    // run flag says.
    if (m_Port.Comm() == nullptr) {
        m_Port.Log("\n No Serial Comm object available.");
        return false;
    }
    return g_bPolling.load() && !StopSignalled();
}
